#include "platform/worker_threads.hpp"

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/wait.hpp"

namespace platform {
namespace {

// Blocks every signal but the faults on the calling thread while it lives,
// so that the threads started meanwhile inherit that mask.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t blocked{};
        sigfillset(&blocked);
        for (const int fault : kFaultSignals) sigdelset(&blocked, fault);
        ::pthread_sigmask(SIG_SETMASK, &blocked, &before_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_{};
};

// The wait's watch: the signal pipe, whose SIGINT ends the wait.
class InterruptServed final : public WaitWatch {
public:
    explicit InterruptServed(const SignalWatch& signals) : signals_(signals) {}
    int watched(pollfd* fds) override {
        if (signals_.fd < 0) return 0;
        fds[0] = {signals_.fd, POLLIN, 0};
        return 1;
    }
    bool serve(const pollfd*, int) override {
        bool interrupted = false;
        while (const int signal = signals_.take ? signals_.take() : 0) {
            if (signal == SIGINT)
                interrupted = true;
            else if (signals_.other)
                signals_.other(signal);
        }
        return interrupted;
    }

private:
    const SignalWatch& signals_;
};

}  // namespace

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerThreads::WorkerThreads(unsigned threads, SignalWatch interrupts)
    : threads_(std::max(1u, threads)), interrupts_(std::move(interrupts)) {}

bool WorkerThreads::run(std::size_t count, std::size_t grain,
                        const std::function<void(std::size_t, std::size_t)>& task) {
    if (count == 0) return true;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t ranges = (count + grain - 1) / grain;
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads_, ranges));

    const int done = ::eventfd(0, EFD_CLOEXEC);
    if (done < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<unsigned> running{workers};
    const auto finished = [&](unsigned threads) {
        if (running.fetch_sub(threads, std::memory_order_acq_rel) == threads) {
            const std::uint64_t one = 1;
            // An eventfd's counter takes this at once.
            [[maybe_unused]] const ssize_t written = ::write(done, &one, sizeof one);
        }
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

    std::vector<std::thread> pool;
    pool.reserve(workers);
    {
        const SignalsBlocked blocked;
        try {
            for (unsigned k = 0; k < workers; ++k) pool.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than asked: those started do the work, and the
            // count of those still running is put right.
            if (pool.empty()) {
                ::close(done);
                throw;
            }
            finished(workers - static_cast<unsigned>(pool.size()));
        }
    }
    InterruptServed watch(interrupts_);
    bool interrupted = false;
    for (;;) {
        const WaitResult waited = wait_until(done, POLLIN, std::nullopt, &watch);
        if (waited.how == Waited::Watch) {
            interrupted = true;
            stop.store(true, std::memory_order_relaxed);
            break;
        }
        if (running.load(std::memory_order_acquire) == 0) break;
    }
    for (std::thread& thread : pool) thread.join();
    ::close(done);
    return !interrupted;
}

}  // namespace platform
