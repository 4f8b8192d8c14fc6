// WorkerThreads: every piece done once on any number of threads, the
// program's signals blocked on the workers, and an interrupt on the signal
// pipe stopping the work between ranges.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/worker_threads.hpp"

namespace {

// The counts cover no work, less than one range, and totals that 7 does not divide: 1000 pieces
// make 142 full ranges and one of 6. One runner serves all four counts in turn, so it must be
// reusable after an empty run.
TEST(WorkerThreads, EveryPieceOnceOnAnyNumberOfThreads) {
    for (const unsigned threads : {1u, 3u, 16u}) {
        platform::WorkerThreads runner(threads, {});
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{4097}}) {
            // Workers write here at the same time, hence atomics. They cannot be copied or moved,
            // so the vector gets its full size at once.
            std::vector<std::atomic<int>> done(count);
            std::mutex lock;
            std::set<std::thread::id> seen;
            const bool finished = runner.run(count, 7, [&](std::size_t begin, std::size_t end) {
                EXPECT_LE(end - begin, 7u);
                for (std::size_t k = begin; k < end; ++k) done[k].fetch_add(1);
                const std::lock_guard<std::mutex> held(lock);
                seen.insert(std::this_thread::get_id());
            });
            EXPECT_TRUE(finished);
            for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(done[k].load(), 1) << threads << " threads, piece " << k;
            // Fewer threads may turn up, since a quick worker can take several ranges.
            EXPECT_LE(seen.size(), threads);
            EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
        }
    }
    EXPECT_GE(platform::usable_processors(), 1u);
}

TEST(WorkerThreads, WorkersBlockTheSignalsButTheirOwnFaults) {
    platform::WorkerThreads runner(4, {});
    std::atomic<int> blocked{0}, faultsOpen{0}, ranges{0};
    runner.run(64, 1, [&](std::size_t, std::size_t) {
        sigset_t mask;
        // With a null new set this just reads the mask, which belongs to the calling thread, so it
        // has to run inside a range.
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        blocked += sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                   sigismember(&mask, SIGWINCH) == 1 && sigismember(&mask, SIGHUP) == 1;
        faultsOpen += sigismember(&mask, SIGSEGV) == 0 && sigismember(&mask, SIGFPE) == 0 &&
                      sigismember(&mask, SIGBUS) == 0;
        ++ranges;
    });
    EXPECT_EQ(blocked.load(), ranges.load());
    EXPECT_EQ(faultsOpen.load(), ranges.load());
    // The calling thread's mask is as it was.
    sigset_t mine;
    // New threads inherit their creator's mask, so any blocking done here to start the workers
    // must have been undone.
    pthread_sigmask(SIG_SETMASK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGINT), 0);
}

TEST(WorkerThreads, AnInterruptOnTheSignalPipeStopsTheWork) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // One byte on the pipe is reported as SIGINT. The read end is made non-blocking so that an
    // empty pipe yields 0 instead of holding up the reader.
    platform::SignalWatch watch{pipeFds[0], [&] {
                                    char byte;
                                    return ::read(pipeFds[0], &byte, 1) == 1 ? SIGINT : 0;
                                },
                                {}};
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    platform::WorkerThreads runner(2, watch);
    constexpr std::size_t kCount = 100000;
    std::atomic<std::size_t> done{0};
    // fetch_add returns the count before adding, so exactly one range, the eleventh, writes the
    // byte. The full work would take two threads about 10 seconds or more, which leaves ample time
    // to stop early.
    const bool finished = runner.run(kCount, 1, [&](std::size_t, std::size_t) {
        // The interrupt comes while the work goes on; each range takes a
        // while, so that the work cannot be over before it is seen.
        if (done.fetch_add(1) == 10) {
            const char byte = 1;
            EXPECT_EQ(::write(pipeFds[1], &byte, 1), 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    EXPECT_FALSE(finished);
    EXPECT_GT(done.load(), 10u);
    EXPECT_LT(done.load(), kCount);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
