// The wait primitive over real pipes: what ends a wait, and that the watch
// is served while the wait goes on.
#include "platform/wait.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace {

using platform::Waited;
using platform::WaitClock;
using std::chrono::milliseconds;

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int in() const { return fds[0]; }
    void put(char c) const { ASSERT_EQ(::write(fds[1], &c, 1), 1); }
};

// Watches one pipe; reads a byte each time it is readable and ends the wait
// on 'q'.
struct PipeWatch : platform::WaitWatch {
    int fd;
    int served = 0;
    explicit PipeWatch(int f) : fd(f) {}
    int watched(pollfd* fds) override {
        fds[0] = {fd, POLLIN, 0};
        return 1;
    }
    bool serve(const pollfd* fds, int count) override {
        if (count < 1 || !(fds[0].revents & POLLIN)) return false;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return false;
        ++served;
        return c == 'q';
    }
};

TEST(Wait, EndsOnTheDescriptorTheDeadlineOrTheWatch) {
    Pipe target, keys;
    PipeWatch watch(keys.in());

    // The deadline: nothing ready.
    const auto start = WaitClock::now();
    auto result = platform::wait_until(target.in(), POLLIN, start + milliseconds(30), &watch);
    EXPECT_EQ(result.how, Waited::Deadline);
    EXPECT_GE(WaitClock::now() - start, milliseconds(30));

    // A key that does not end the wait is served, and the wait goes on to
    // its descriptor.
    keys.put('a');
    target.put('x');
    result = platform::wait_until(target.in(), POLLIN, std::nullopt, &watch);
    EXPECT_EQ(result.how, Waited::Ready);
    EXPECT_TRUE(result.revents & POLLIN);
    EXPECT_EQ(watch.served, 1);

    // The watch ends a wait that has no deadline.
    char c;
    ASSERT_EQ(::read(target.in(), &c, 1), 1);
    keys.put('q');
    result = platform::wait_until(target.in(), POLLIN, std::nullopt, &watch);
    EXPECT_EQ(result.how, Waited::Watch);
}

TEST(Wait, APauseServesTheWatchUntilItsEnd) {
    Pipe keys;
    PipeWatch watch(keys.in());
    keys.put('a');
    keys.put('b');
    EXPECT_TRUE(platform::pause_until(WaitClock::now() + milliseconds(20), &watch));
    EXPECT_EQ(watch.served, 2) << "each key is read while the pause lasts";
    keys.put('q');
    EXPECT_FALSE(platform::pause_until(WaitClock::now() + std::chrono::seconds(30), &watch));
}

// A watched descriptor whose other end has gone reports POLLHUP at once and
// for ever; a watch that leaves it so must not make the wait spin.
TEST(Wait, AWatchedDescriptorThatHungUpIsNoLongerPolled) {
    struct HungUp : platform::WaitWatch {
        int fd;
        int served = 0;
        explicit HungUp(int f) : fd(f) {}
        int watched(pollfd* fds) override {
            fds[0] = {fd, POLLIN, 0};
            return 1;
        }
        bool serve(const pollfd*, int) override {
            ++served;
            return false;
        }
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    HungUp watch(fds[0]);
    const auto result = platform::wait_until(-1, 0, WaitClock::now() + milliseconds(50), &watch);
    EXPECT_EQ(result.how, Waited::Deadline);
    EXPECT_LE(watch.served, 2) << "the wait spun on a hung-up descriptor";
    ::close(fds[0]);
}

}  // namespace
