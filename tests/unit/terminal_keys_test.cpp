// The terminal's keyboard: a key wait over descriptors that can never give
// a key again ends at once as a closed input; keys typed during other waits
// are read with the time they came; the keys held are bounded.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal.hpp"

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void close(int end) {
        ::close(fds[end]);
        fds[end] = -1;
    }
};

TEST(TerminalKeys, AnInputThatCanGiveNoKeyEndsTheWait) {
    struct Row {
        const char* note;
        std::function<void(Pipe&)> spoil;
    };
    const Row rows[] = {
        {"the writer went away (end of input)", [](Pipe& p) { p.close(1); }},
        {"the descriptor itself is gone (poll reports it invalid)", [](Pipe& p) { p.close(0); }},
    };
    for (const Row& row : rows) {
        Pipe input;
        Pipe output;
        const int inputFd = input.fds[0];
        platform::Terminal terminal(inputFd, output.fds[1]);
        platform::TerminalDisplay display(terminal);
        platform::TerminalKeys keys(terminal, display);
        row.spoil(input);
        EXPECT_THROW(keys.take_key(), console::InputClosed) << row.note;
    }
}

// A key typed during a pause (a tone's wait, the bell's) is read when it
// comes, not when the pause is over: Esc, and p a while later, are two keys,
// where bytes read together after the pause would have made them Alt-P.
TEST(TerminalKeys, KeysTypedDuringAPauseKeepTheirOwnTimes) {
    Pipe input;
    Pipe output;
    platform::Terminal terminal(input.fds[0], output.fds[1]);
    platform::TerminalDisplay display(terminal);
    platform::TerminalKeys keys(terminal, display);
    ASSERT_EQ(::write(input.fds[1], "\x1b", 1), 1);
    keys.pause_until(platform::WaitClock::now() + std::chrono::milliseconds(3 * platform::kEscTimeoutMs));
    EXPECT_FALSE(keys.key_waiting() && keys.held() == 0);
    ASSERT_EQ(::write(input.fds[1], "p", 1), 1);
    keys.pause_until(platform::WaitClock::now());
    ASSERT_TRUE(keys.key_waiting());
    EXPECT_EQ(keys.take_key(), (console::KeyPress{27, 1})) << "Esc";
    EXPECT_EQ(keys.take_key(), (console::KeyPress{'p', 0}));
    EXPECT_FALSE(keys.key_waiting());

    // The same bytes arriving together are one key: the decoder is the same.
    ASSERT_EQ(::write(input.fds[1], "\x1bp", 2), 2);
    EXPECT_EQ(keys.take_key(), (console::KeyPress{0, 25})) << "Alt-P";
}

// A pseudo-terminal of a given size as the program's terminal: the test
// holds the master side, types into it and reads what the program wrote.
struct SmallPty {
    int master = -1;
    int slave = -1;
    SmallPty(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~SmallPty() {
        ::close(master);
        ::close(slave);
    }
    void resize(int rows, int columns) const {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ::ioctl(master, TIOCSWINSZ, &size);
    }
    std::string output() const {
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    int unread() const {
        int waiting = 0;
        ::ioctl(slave, FIONREAD, &waiting);
        return waiting;
    }
};

// While the terminal is too small, keys are held, up to a bound: the rest is
// refused, and once the grid is back the run hears one bell, then gets the
// keys held in order. A Ctrl-Break still gets through a full keyboard.
TEST(TerminalKeys, KeysHeldWhileTooSmallAreBoundedAndTheRefusedOnesRingOnce) {
    SmallPty pty(10, 20);
    platform::Terminal terminal(pty.slave, pty.slave);
    platform::TerminalDisplay display(terminal);
    platform::TerminalKeys keys(terminal, display);
    display.show(console::Frame{});
    ASSERT_TRUE(display.too_small());

    constexpr std::size_t kTyped = 3 * platform::TerminalKeys::kMaxHeldKeys;
    std::string typed;
    for (std::size_t i = 0; i < kTyped; ++i) typed += static_cast<char>('a' + i % 26);
    std::size_t sent = 0;
    while (sent < typed.size() || pty.unread() > 0) {
        if (sent < typed.size()) {
            const ssize_t n = ::write(pty.master, typed.data() + sent, std::min<std::size_t>(512, typed.size() - sent));
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        EXPECT_FALSE(keys.key_waiting()) << "no key is handed out while the grid is not shown";
    }
    EXPECT_EQ(keys.held(), platform::TerminalKeys::kMaxHeldKeys);
    ::raise(SIGINT);
    EXPECT_FALSE(keys.key_waiting());
    EXPECT_EQ(keys.held(), platform::TerminalKeys::kMaxHeldKeys + 1) << "Ctrl-Break is no key of the buffer";
    ::raise(SIGINT);
    EXPECT_FALSE(keys.key_waiting());
    EXPECT_EQ(keys.held(), platform::TerminalKeys::kMaxHeldKeys + 1) << "one Ctrl-Break for a run of them";

    pty.resize(25, 80);
    display.redraw();
    ASSERT_FALSE(display.too_small());
    (void)pty.output();
    ASSERT_TRUE(keys.key_waiting());
    EXPECT_EQ(pty.output(), "\a") << "one bell for the refused keys, once keys can be taken";
    for (std::size_t i = 0; i < platform::TerminalKeys::kMaxHeldKeys; ++i) {
        const console::KeyPress key = keys.take_key();
        ASSERT_EQ(key, (console::KeyPress{static_cast<std::uint8_t>(typed[i]), 0})) << "key " << i;
    }
    EXPECT_EQ(keys.take_key(), console::kCtrlBreak);
    EXPECT_FALSE(keys.key_waiting());
    ASSERT_EQ(::write(pty.master, "z", 1), 1);
    EXPECT_EQ(keys.take_key(), (console::KeyPress{'z', 0})) << "keys come again";
    EXPECT_EQ(pty.output(), "") << "no more bells";
}

TEST(KeyDecoder, ASequenceThatRunsOnKeepsAFewBytesAndTheNextKeyComes) {
    platform::KeyDecoder decoder;
    std::vector<console::KeyPress> out;
    decoder.feed(0x1B, 0, out);
    decoder.feed('[', 0, out);
    for (int i = 0; i < 1'000'000; ++i) decoder.feed('1', 0, out);
    EXPECT_LE(decoder.pending_bytes(), 17u);
    decoder.feed('A', 0, out);
    decoder.feed('x', 0, out);
    EXPECT_EQ(out, (std::vector<console::KeyPress>{{'x', 0}})) << "the long sequence is dropped whole";
    EXPECT_EQ(decoder.pending_bytes(), 0u);
}

}  // namespace
