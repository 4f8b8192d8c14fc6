// The descriptor writer over real pipes: it waits for room as long as it
// takes, blocking descriptor or not, without spinning, and an interrupt
// noted on the watch ends the wait.
#include "platform/descriptor_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using platform::WriteEnd;
using std::chrono::milliseconds;

enum class Blocking { Both, ReaderOnly, Neither };

struct Pipe {
    int fds[2] = {-1, -1};
    explicit Pipe(Blocking blocking = Blocking::Both) {
        EXPECT_EQ(::pipe2(fds, blocking == Blocking::Neither ? O_NONBLOCK : 0), 0);
        if (blocking == Blocking::ReaderOnly) ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    int out() const { return fds[0]; }
    int in() const { return fds[1]; }
    void put(char c) const { ASSERT_EQ(::write(fds[1], &c, 1), 1); }
    // Fills the pipe to the last byte it takes.
    void fill() const {
        const int flags = ::fcntl(fds[1], F_GETFL);
        ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'f');
        while (::write(fds[1], block.data(), block.size()) > 0) {
        }
        while (::write(fds[1], block.data(), 1) > 0) {
        }
        ::fcntl(fds[1], F_SETFL, flags);
    }
    std::size_t drain() const {
        std::size_t total = 0;
        const int flags = ::fcntl(fds[0], F_GETFL);
        ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
        char buffer[65536];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
        ::fcntl(fds[0], F_SETFL, flags);
        return total;
    }
};

// The signal pipe of the program, as a test sees it: 'i' is an interrupt,
// which ends the wait; any other byte (a resize, say) is served and the
// wait goes on.
struct SignalPipeWatch : platform::WaitWatch {
    int fd;
    std::atomic<int> wakeUps{0};
    std::atomic<int> served{0};
    explicit SignalPipeWatch(int f) : fd(f) {}
    int watched(pollfd* fds) override {
        ++wakeUps;
        fds[0] = {fd, POLLIN, 0};
        return 1;
    }
    bool serve(const pollfd* fds, int count) override {
        if (count < 1 || !(fds[0].revents & POLLIN)) return false;
        bool interrupted = false;
        char c = 0;
        while (::read(fd, &c, 1) == 1) {
            ++served;
            if (c == 'i') interrupted = true;
        }
        return interrupted;
    }
};

// The thread `tid` of this process is asleep in poll().
bool asleep_in_poll(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(task + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') return false;
    std::ifstream syscall(task + "/syscall");
    long number = -1;
    return (syscall >> number) && (number == SYS_poll || number == SYS_ppoll);
}

bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::poll(nullptr, 0, 2);
    }
    return true;
}

double thread_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

// SIGPIPE ignored for the test's time: a reader that has gone is EPIPE.
struct PipeSignalIgnored {
    struct sigaction before{};
    PipeSignalIgnored() {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &before);
    }
    ~PipeSignalIgnored() { ::sigaction(SIGPIPE, &before, nullptr); }
};

// The pipe is full and nobody reads it for a second. A resize meanwhile is
// served and the wait goes on; an interrupt ends it with its own result.
// Meanwhile the writer sleeps in poll(): a handful of wake-ups, next to no
// processor time.
TEST(WriteWaiting, AnInterruptWhileThePipeIsFullEndsTheWaitWhichNeverSpins) {
    for (const bool nonBlocking : {false, true}) {
        const char* note = nonBlocking ? "non-blocking" : "blocking";
        Pipe output(nonBlocking ? Blocking::ReaderOnly : Blocking::Both);
        Pipe signals(Blocking::Neither);
        output.fill();
        SignalPipeWatch watch(signals.out());
        std::atomic<bool> done{false};
        const pid_t writer = static_cast<pid_t>(::syscall(SYS_gettid));
        std::thread outside([&] {
            // Should a wait fail, the interrupt still comes, so that the
            // writer ends and the counts below tell what went wrong.
            if (wait_for([&] { return asleep_in_poll(writer); })) {
                signals.put('w');
                if (wait_for([&] { return watch.served.load() == 1 && asleep_in_poll(writer); })) {
                    // The pipe stays full for a second: the state under
                    // test, not a way to wait for something.
                    ::poll(nullptr, 0, 1000);
                }
            }
            signals.put('i');
            // A writer deaf to the interrupt is let go by reading the pipe,
            // so that it fails below instead of hanging.
            if (!wait_for([&] { return done.load(); }))
                while (!done.load()) output.drain();
        });
        const double cpuBefore = thread_cpu_seconds();
        platform::WriteWaiting how;
        how.watch = &watch;
        const platform::WriteOutcome outcome = platform::write_waiting(output.in(), pattern(100000), how);
        const double cpu = thread_cpu_seconds() - cpuBefore;
        done = true;
        outside.join();
        EXPECT_EQ(outcome.end, WriteEnd::Interrupted) << note;
        EXPECT_EQ(outcome.written, 0u) << note << ": the pipe never had room";
        EXPECT_EQ(watch.served.load(), 2) << note << ": the resize, then the interrupt";
        EXPECT_LE(watch.wakeUps.load(), 4) << note << ": one wait, woken by the resize and by the interrupt";
        EXPECT_LT(cpu, 0.1) << note << ": seconds of CPU while the pipe was full for one";
    }
}

// A reader that takes a little at a time, pausing in between: every byte
// arrives in order, the same whether the descriptor blocks or not.
TEST(WriteWaiting, ASlowReaderGetsEveryByteBlockingOrNot) {
    const std::string bytes = pattern(300000);
    for (const bool nonBlocking : {false, true}) {
        const char* note = nonBlocking ? "non-blocking" : "blocking";
        Pipe output(nonBlocking ? Blocking::ReaderOnly : Blocking::Both);
        Pipe signals(Blocking::Neither);
        SignalPipeWatch watch(signals.out());
        std::string got;
        std::thread reader([&] {
            char buffer[3000];
            for (;;) {
                const ssize_t n = ::read(output.out(), buffer, sizeof buffer);
                if (n <= 0) return;
                got.append(buffer, static_cast<std::size_t>(n));
                ::poll(nullptr, 0, 1);  // the reader's own pace
            }
        });
        platform::WriteWaiting how;
        how.watch = &watch;
        const platform::WriteOutcome outcome = platform::write_waiting(output.in(), bytes, how);
        ::close(output.fds[1]);
        output.fds[1] = -1;
        reader.join();
        EXPECT_EQ(outcome.end, WriteEnd::Written) << note;
        EXPECT_EQ(outcome.written, bytes.size()) << note;
        EXPECT_TRUE(got == bytes) << note << ": " << got.size() << " of " << bytes.size() << " bytes, in order";
    }
}

TEST(WriteWaiting, AReaderThatHasGoneIsAFailure) {
    PipeSignalIgnored ignored;
    for (const bool full : {false, true}) {
        Pipe output;
        if (full) output.fill();
        ::close(output.fds[0]);
        output.fds[0] = -1;
        const platform::WriteOutcome outcome = platform::write_waiting(output.in(), pattern(10000), {});
        EXPECT_EQ(outcome.end, WriteEnd::Failed) << (full ? "full" : "empty");
        EXPECT_EQ(outcome.error, EPIPE) << (full ? "full" : "empty");
    }
}

// What the watch holds is looked at while the writer waits, or before every
// piece when asked; a writer that is not to wait takes what there is room for.
TEST(WriteWaiting, WhenTheWatchIsLookedAtAndWhatNotWaitingWrites) {
    {
        Pipe output;
        Pipe signals(Blocking::Neither);
        SignalPipeWatch watch(signals.out());
        signals.put('i');
        platform::WriteWaiting how;
        how.watch = &watch;
        platform::WriteOutcome outcome = platform::write_waiting(output.in(), "row\n", how);
        EXPECT_EQ(outcome.end, WriteEnd::Written) << "with room, the interrupt is left for the next wait";
        EXPECT_EQ(watch.served.load(), 0);
        how.watchAlways = true;
        outcome = platform::write_waiting(output.in(), "row\n", how);
        EXPECT_EQ(outcome.end, WriteEnd::Interrupted) << "looked at before the piece";
        EXPECT_EQ(outcome.written, 0u);
        EXPECT_EQ(output.drain(), 4u);
    }
    {
        Pipe output;
        const auto capacity = static_cast<std::size_t>(::fcntl(output.in(), F_GETPIPE_SZ));
        platform::WriteWaiting how;
        how.waitForRoom = false;
        const platform::WriteOutcome outcome = platform::write_waiting(output.in(), pattern(capacity + 5000), how);
        EXPECT_EQ(outcome.end, WriteEnd::NoRoom);
        EXPECT_EQ(outcome.written, capacity) << "the pipe filled, nothing waited for";
        EXPECT_EQ(output.drain(), capacity);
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

// While the terminal has no room, its watch is served (keys read as they
// come, a resize noted): a byte on the watched pipe is taken during the
// stall, before the reader makes room, and the write still ends with every
// byte once room comes.
TEST(WriteAll, ServesItsWatchWhileTheDescriptorHasNoRoom) {
    Pipe pipe(Blocking::ReaderOnly);
    pipe.fill();
    Pipe watched;
    struct Watch final : platform::WaitWatch {
        int fd = -1;
        std::atomic<bool> served{false};
        int watched(pollfd* fds) override {
            fds[0] = {fd, POLLIN, 0};
            return 1;
        }
        bool serve(const pollfd* fds, int) override {
            char c = 0;
            if ((fds[0].revents & POLLIN) && ::read(fd, &c, 1) == 1) served = true;
            return true;  // as a key wait would ask: no end of a write
        }
    } watch;
    watch.fd = watched.out();
    std::atomic<bool> servedBeforeRoom{false};
    std::thread reader([&] {
        watched.put('k');
        // Room comes only once the watch has been served, or after a while
        // when it never is.
        for (int i = 0; i < 500 && !watch.served; ++i) ::poll(nullptr, 0, 10);
        servedBeforeRoom = watch.served.load();
        pipe.drain();
    });
    const bool written = platform::write_all(pipe.in(), "0123456789", 20000, &watch);
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(servedBeforeRoom) << "the watch waited until the terminal took bytes again";
}

// The handlers' writer: what the descriptor takes at once goes out, the rest
// is dropped, and a blocking descriptor is blocking again afterwards (its
// file status is shared with the shell). A full pipe gets nothing; one with
// a page of room gets the start of the bytes, in order; and the write comes
// back either way (within a generous bound; were it to wait for room, the
// test's draining frees it and the test fails).
TEST(WriteAtOnce, TakesWhatFitsDropsTheRestAndLeavesTheDescriptorAsItWas) {
    struct Row {
        const char* note;
        std::size_t freed;  // bytes read back out of the full pipe first
        Blocking blocking;
    };
    const Row rows[] = {
        {"blocking, full", 0, Blocking::Both},
        {"blocking, a page of room", 4096, Blocking::Both},
        {"non-blocking, a page of room", 4096, Blocking::ReaderOnly},
    };
    const std::string bytes = pattern(3 * 4096);
    for (const Row& row : rows) {
        Pipe pipe(row.blocking);
        const int flagsBefore = ::fcntl(pipe.in(), F_GETFL);
        pipe.fill();
        std::string freed(row.freed, '\0');
        if (row.freed > 0) {
            ASSERT_EQ(::read(pipe.out(), freed.data(), row.freed), static_cast<ssize_t>(row.freed));
        }
        std::atomic<bool> done{false};
        std::thread writer([&] {
            platform::write_at_once(pipe.in(), bytes);
            done = true;
        });
        const bool returned = wait_for([&] { return done.load(); });
        std::string left;
        ::fcntl(pipe.out(), F_SETFL, ::fcntl(pipe.out(), F_GETFL) | O_NONBLOCK);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(pipe.out(), buffer, sizeof buffer);
            if (n > 0) {
                left.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (done) break;
            ::poll(nullptr, 0, 1);
        }
        writer.join();
        EXPECT_TRUE(returned) << row.note << ": the write waited for room";
        EXPECT_EQ(::fcntl(pipe.in(), F_GETFL), flagsBefore) << row.note;
        // After what the filling left: the start of the bytes, and no more
        // than the room there was.
        const std::size_t start = std::min(left.find_first_not_of('f'), left.size());
        const std::string taken = left.substr(start);
        EXPECT_EQ(taken, bytes.substr(0, taken.size())) << row.note;
        if (row.freed == 0)
            EXPECT_TRUE(taken.empty()) << row.note;
        else
            EXPECT_TRUE(!taken.empty() && taken.size() <= row.freed) << row.note << ": " << taken.size() << " bytes";
    }
}

}  // namespace
