/*
 * Serves a tone queue from a worker thread that holds the queue's mutex except while it sleeps or
 * the queue's serve lets it go. Each round serves the queue, wakes a program whose condition now
 * holds, then sleeps until the deadline serve returned. The program's side shares quit_ and
 * programWaiting_ under that same mutex.
 */
#include "platform/tone_clock.hpp"

#include <chrono>
#include <optional>
#include <system_error>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ToneClock::~ToneClock() { finish(); }

std::int64_t ToneClock::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void ToneClock::start(console::ToneClockWork& work) {
    work_ = &work;
    quit_ = false;
    if (!worker_.start([this] { run(); }))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no tone clock");
}

void ToneClock::wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, console::KeySource* keys) {
    while (!ready()) {
        if (keys == nullptr) {
            wakeProgram_.wait(lock);
            continue;
        }
        // Set under the lock, so that the clock's step that makes `ready`
        // hold, whenever it comes, wakes the wait below.
        programWaiting_ = &ready;
        // The clock needs this mutex to make `ready` hold. A wake between here and poll() is kept,
        // since the event descriptor stays readable until cleared.
        lock.unlock();
        try {
            (void)keys->pause_until(std::nullopt, worker_.wake_fd());
        } catch (...) {
            // Relocked before the exception leaves: programWaiting_ is guarded, and must not
            // outlive the caller's `ready`.
            lock.lock();
            stop_waiting();
            throw;
        }
        lock.lock();
        stop_waiting();
    }
}

void ToneClock::finish() {
    if (!worker_.running()) return;
    {
        const std::lock_guard lock(work_->mutex());
        // Set under the mutex, so it cannot fall between run's check of quit_ and its wait, which
        // may have no deadline.
        quit_ = true;
        wakeClock_.notify_one();
    }
    worker_.join();
}

void ToneClock::stop_waiting() {
    programWaiting_ = nullptr;
    worker_.clear();
}

void ToneClock::wake_program() {
    wakeProgram_.notify_all();
    if (programWaiting_ == nullptr || !(*programWaiting_)()) return;
    worker_.wake();
}

void ToneClock::run() {
    std::unique_lock lock(work_->mutex());
    for (;;) {
        const std::optional<std::int64_t> next = work_->serve(lock, now_ns());
        wake_program();
        // A cut asked for on the way out is made before the thread goes.
        if (work_->needs_serving()) continue;
        if (quit_) break;
        if (next)
            wakeClock_.wait_until(lock, Clock::time_point(std::chrono::nanoseconds(*next)));
        else
            wakeClock_.wait(lock);
    }
}

}  // namespace platform
