// The key wait over descriptors that can never give a key again: each must
// end the wait at once as a closed input, never wake it for ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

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

}  // namespace
