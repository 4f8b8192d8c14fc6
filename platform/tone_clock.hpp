// The tone clock on a thread of its own (a Worker, platform/worker.hpp).
//
// It sleeps until absolute deadlines on the monotonic clock (steady_clock
// waits are CLOCK_MONOTONIC waits), so however late it wakes, the periods
// it counts are the ones that have begun: the end of the sounding tone, the
// moment it enters its last period (when a waiting play_tone may go on), or
// the next chunk of sound the speaker asks for. When nothing sounds it
// waits without a deadline. It shares only the tone queue, under the
// queue's mutex, and calls the speaker without that mutex (the queue's
// serve lets it go); libasound's own threads are started from it.
//
// The program waits for the clock through its key source, in wait_until:
// the clock wakes it with the worker's event descriptor after each step
// that makes what it waits for hold, so keys typed meanwhile are read as
// they come and the terminal's signals (or a stream's interrupt) are seen.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "console/devices.hpp"
#include "platform/worker.hpp"

namespace platform {

class ToneClock final : public console::ToneTimer {
public:
    ToneClock() = default;
    ~ToneClock() override;
    ToneClock(const ToneClock&) = delete;
    ToneClock& operator=(const ToneClock&) = delete;

    std::int64_t now_ns() override;
    void start(console::ToneClockWork& work) override;
    void wake() override { wakeClock_.notify_one(); }
    void wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, console::KeySource* keys) override;
    void finish() override;

private:
    // With the queue's lock held.
    void stop_waiting();
    void wake_program();
    void run();

    console::ToneClockWork* work_ = nullptr;
    Worker worker_;
    bool quit_ = false;  // guarded by the queue's mutex
    // What the program waits for in poll(), if it does; likewise guarded.
    const std::function<bool()>* programWaiting_ = nullptr;
    std::condition_variable wakeClock_;
    std::condition_variable wakeProgram_;
};

}  // namespace platform
