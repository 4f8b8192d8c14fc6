// The key wait over descriptors that can never give a key again: each must
// end the wait at once as a closed input, never wake it for ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>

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

// Writes to a descriptor that is full for a while (a busy terminal, a slow
// pipe): waited out while it drains, given up once it takes nothing at all.
TEST(WriteAll, WaitsForRoomAndGivesUpWhenNoneComes) {
    for (const bool drained : {true, false}) {
        Pipe pipe;
        ::fcntl(pipe.fds[1], F_SETFL, ::fcntl(pipe.fds[1], F_GETFL) | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(pipe.fds[1], block.data(), block.size()) > 0) {
        }
        std::size_t read = 0;  // what the reader took, when it reads at all
        std::thread reader([&] {
            if (!drained) return;
            ::poll(nullptr, 0, 100);
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipe.fds[0], buffer, sizeof buffer)) > 0;) {
                read += static_cast<std::size_t>(n);
                if (read >= 65536 + 10) break;
            }
        });
        errno = 0;
        const bool written = platform::write_all(pipe.fds[1], "0123456789", 2000);
        const int error = errno;
        reader.join();
        EXPECT_EQ(written, drained) << (drained ? "room came" : "no room came");
        if (!drained) {
            EXPECT_EQ(error, ETIMEDOUT);
        }
    }
}

}  // namespace
