// A thread of the program's own beside the main thread, and the wake-up by
// which it tells a waiting thread that what it waits for has happened.
//
// Signals are the main thread's: a worker starts with every signal blocked
// (and so do the threads that libraries start from it, which inherit the
// mask), but for the faults of its own code (kFaultSignals), whose signal
// blocked would end the process at once without the handler that gives the
// terminal back. The wake-up is an event descriptor, so that the waiter
// waits for it in wait_until (platform/wait.hpp) with its watch, like any
// other wait: keys are read as they come and signals seen to meanwhile.
//
// Used by the tone clock (platform/tone_clock.hpp) and by the CUPS port's
// worker (platform/cups_printer_port.cpp), each with a thread of its own.
#pragma once

#include <functional>
#include <optional>
#include <thread>

#include "platform/wait.hpp"

namespace platform {

class Worker {
public:
    Worker();
    // Joins a thread still running (detach first to leave it).
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `body` on a thread of its own, started with the program's
    // signals blocked. False when the system gives no thread or no wake-up
    // descriptor.
    bool start(std::function<void()> body);
    bool running() const { return thread_.joinable(); }
    void join();
    // Leaves the thread to end by itself (what it uses must stay alive).
    void detach();

    // The wake-up: readable once wake() has been called since the last
    // clear(). Any thread may wake; the waiter clears.
    int wake_fd() const { return wakeFd_; }
    void wake() const;
    void clear() const;
    // Waits until woken (and clears), until `deadline` (none: no limit), or
    // until `watch` (may be null) ends the wait.
    Waited wait_for_wake(std::optional<WaitClock::time_point> deadline, WaitWatch* watch) const;

private:
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace platform
