// WorkerThreads: console::WorkRunner on threads of the program's own, for
// the work that --risk cuts into runs.
//
// The threads are started for each run() and joined before it returns, each
// a Worker (platform/worker.hpp): as every thread of the program does, they
// start with every signal blocked but the faults of their own code, so that
// the handlers run on the main thread only. The main thread waits for them
// on the first Worker's wake-up, which the last one to finish gives, with
// the signal pipe watched: a SIGINT there stops the work between two ranges.
#pragma once

#include <cstddef>
#include <functional>

#include "console/devices.hpp"
#include "platform/signals.hpp"

namespace platform {

// The processors this process may run on (at least 1).
unsigned usable_processors();

class WorkerThreads final : public console::WorkRunner {
public:
    // `threads` at least 1; `interrupts` the watch of the signal pipe (its
    // fd may be -1: nothing stops the work).
    WorkerThreads(unsigned threads, SignalWatch interrupts);

    unsigned threads() const override { return threads_; }
    bool run(std::size_t count, std::size_t grain,
             const std::function<void(std::size_t begin, std::size_t end)>& task) override;

private:
    unsigned threads_;
    SignalWatch interrupts_;
};

}  // namespace platform
