/*
 * Splits a count of items into ranges that a pool of threads claims from a shared atomic counter,
 * while the calling thread waits for the last to finish or for an interrupt. The threads use run's
 * local variables by reference, so run joins them before it returns.
 */
#include "platform/worker_threads.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/wait.hpp"
#include "platform/worker.hpp"

namespace platform {

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this thread may run on, which can be fewer than the machine has.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerThreads::WorkerThreads(unsigned threads, SignalWatch interrupts)
    : threads_(std::max(1u, threads)), interrupts_(std::move(interrupts)) {}

bool WorkerThreads::run(std::size_t count, std::size_t grain,
                        const std::function<void(std::size_t, std::size_t)>& task) {
    if (count == 0) return true;
    grain = std::max<std::size_t>(grain, 1);
    // Rounded up: 10 items with a grain of 4 give 3 ranges, 0-4, 4-8 and 8-10, so no more than 3
    // threads are made.
    const std::size_t ranges = (count + grain - 1) / grain;
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads_, ranges));

    // Each thread is a Worker (the program's signals blocked); the first's
    // wake-up tells the main thread that the last one has finished.
    std::vector<std::unique_ptr<Worker>> pool;
    pool.reserve(workers);
    for (unsigned k = 0; k < workers; ++k) pool.push_back(std::make_unique<Worker>());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<unsigned> running{workers};
    const Worker& waker = *pool.front();
    const auto finished = [&](unsigned threads) {
        // fetch_sub returns the value before the subtraction, so just the call that brings
        // `running` to zero wakes the waiter. With 4 asked and 2 started, the main thread
        // subtracts 2 and the workers 1 each, in whatever order.
        if (running.fetch_sub(threads, std::memory_order_acq_rel) == threads) waker.wake();
    };
    const auto work = [&] {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) break;
            const std::size_t begin = next.fetch_add(grain, std::memory_order_relaxed);
            if (begin >= count) break;
            task(begin, std::min(count, begin + grain));
        }
        finished(1);
    };
    unsigned started = 0;
    for (const auto& worker : pool) {
        if (!worker->start(work)) break;
        ++started;
    }
    if (started == 0) throw std::system_error(EAGAIN, std::generic_category(), "no thread for the runs");
    // Fewer threads than asked: those started do the work, and the count of
    // those still running is put right.
    if (started < workers) finished(workers - started);

    InterruptingWatch watch(interrupts_);
    bool interrupted = false;
    for (;;) {
        if (waker.wait_for_wake(std::nullopt, &watch) == Waited::Watch) {
            interrupted = true;
            // A thread sees this before claiming its next range; the range in hand is completed
            // first.
            stop.store(true, std::memory_order_relaxed);
            break;
        }
        if (running.load(std::memory_order_acquire) == 0) break;
    }
    for (const auto& worker : pool) worker->join();
    // False means that some ranges may not have been run.
    return !interrupted;
}

}  // namespace platform
