// The signal plumbing seen from inside the process: a noted signal arrives
// on the signal pipe, the handlers go when their owner goes and leave what
// was there before, a SIGINT the program was started to ignore stays
// ignored, and the terminal and the interrupt watch share one pipe without
// closing it under each other.
#include "platform/signals.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

#include "platform/terminal.hpp"

namespace {

volatile sig_atomic_t g_testHandlerRan = 0;
void test_handler(int) { g_testHandlerRan = 1; }

// Sets `sig` to `handler` for the test's time.
struct Disposition {
    int sig;
    struct sigaction before {};
    Disposition(int s, void (*handler)(int)) : sig(s) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &before);
    }
    ~Disposition() { ::sigaction(sig, &before, nullptr); }
};

void (*handler_of(int sig))(int) {
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    return current.sa_handler;
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(InterruptWatch, NotesSigintOnThePipeAndGivesTheHandlerBack) {
    const Disposition own(SIGINT, test_handler);
    {
        platform::InterruptWatch interrupts;
        const platform::SignalWatch watch = interrupts.watch();
        ASSERT_GE(watch.fd, 0);
        EXPECT_FALSE(readable(watch.fd));
        g_testHandlerRan = 0;
        ::raise(SIGINT);
        EXPECT_TRUE(readable(watch.fd));
        EXPECT_EQ(watch.take(), SIGINT);
        EXPECT_EQ(watch.take(), 0) << "one signal, one note";
        EXPECT_EQ(g_testHandlerRan, 0) << "the watch's handler, not the one before";
    }
    EXPECT_EQ(handler_of(SIGINT), &test_handler);
    ::raise(SIGINT);
    EXPECT_EQ(g_testHandlerRan, 1);
}

TEST(InterruptWatch, ASigintIgnoredAtStartStaysIgnored) {
    const Disposition ignored(SIGINT, SIG_IGN);
    {
        platform::InterruptWatch interrupts;
        const platform::SignalWatch watch = interrupts.watch();
        EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
        ::raise(SIGINT);
        EXPECT_FALSE(readable(watch.fd));
        if (watch.take) {
            EXPECT_EQ(watch.take(), 0);
        }
    }
    EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
}

// A terminal's run (over pipes: no modes to take) and an interrupt watch
// made and dropped inside it share the signal pipe: the watch's going
// neither closes the pipe nor takes the terminal's SIGINT away, and the
// terminal's going gives every noted signal its default again.
TEST(TerminalSignals, AnInterruptWatchInsideLeavesTheTerminalsPipeWorking) {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    {
        platform::Terminal terminal(input[0], output[1]);
        const int fd = terminal.signal_fd();
        ASSERT_GE(fd, 0);
        {
            platform::InterruptWatch interrupts;
            EXPECT_EQ(interrupts.watch().fd, fd) << "one signal pipe";
            ::raise(SIGINT);
            EXPECT_EQ(interrupts.watch().take(), SIGINT);
        }
        for (const int sig : {SIGWINCH, SIGINT, SIGCONT}) {
            ::raise(sig);
            EXPECT_TRUE(readable(terminal.signal_fd())) << strsignal(sig);
            EXPECT_EQ(terminal.take_signal(), sig) << strsignal(sig);
        }
        EXPECT_EQ(terminal.take_signal(), 0);
    }
    for (const int sig : {SIGWINCH, SIGINT, SIGCONT, SIGTSTP, SIGTERM, SIGHUP}) {
        EXPECT_EQ(handler_of(sig), SIG_DFL) << strsignal(sig);
    }
    for (const int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
}

}  // namespace
