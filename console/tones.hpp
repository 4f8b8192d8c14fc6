// Tones on the speaker, sounding in the background while the program goes on.
//
// play_tone (console/run/sound.hpp) puts a tone into the ToneQueue and returns; the tone clock takes
// the tones out one after another, at tone periods of 2048 / 1193180 s, and
// tells the speaker which divisor sounds from which period on. The clock is
// a device (ToneTimer, console/devices.hpp): in the program a thread of its
// own (platform/tone_clock.hpp) that sleeps until the deadlines serve()
// hands back. Periods are counted from the start of each run of tones, so a
// late wake-up never shortens or stretches a tone.
//
// The speaker is only ever called from the clock's thread, and never with
// the queue's mutex held: opening the device or mending an underrun can take
// a while, and the program must not wait on that to queue a tone or to stop
// them. The program's own waits (a tone while another sounds, the bell
// waiting for the tones) wait through the key source, so that keys typed
// meanwhile are read as they come and the terminal's signals (or a stream's
// interrupt) are seen to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "console/devices.hpp"

namespace console {

class ToneQueue;

inline constexpr std::int64_t kReferenceHz = 1193180;
inline constexpr std::int64_t kCyclesPerTonePeriod = 2048;
inline constexpr std::size_t kToneQueueCapacity = 38;

// Nanoseconds from the start of a run of tones to the start of its period p
// (rounded up, so that at that time the period has surely begun).
std::int64_t tone_period_start_ns(std::uint64_t period);
// How many periods have begun `elapsedNs` after the start of a run.
std::uint64_t tone_periods_begun(std::int64_t elapsedNs);

// The square wave's divisor of the reference clock for a frequency in Hz:
// 37 to 32767 Hz give floor(1193180 / f); 0, a pause, gives 18 (far above
// hearing); anything else has none.
std::optional<std::uint16_t> tone_divisor(int frequency);

struct ToneEntry {
    std::uint16_t divisor = 0;
    std::uint16_t length = 0;  // tone periods
};

// The tones waiting to sound and the state of the sounding one, shared by
// the program and the tone clock under one mutex.
class ToneQueue final : public ToneClockWork {
public:
    ToneQueue(Speaker& speaker, ToneTimer& timer);
    ~ToneQueue();
    ToneQueue(const ToneQueue&) = delete;
    ToneQueue& operator=(const ToneQueue&) = delete;

    // Keeps time with `timer` instead of the one it was built with; only
    // before the first tone is queued.
    void use_timer(ToneTimer& timer);

    // Returns once the speaker is no longer busy: fewer than two tones wait
    // and the sounding one, if any, is in its last period. The waits here
    // go through `keys` when given.
    void wait_while_busy(KeySource* keys = nullptr);
    // Appends a tone, waiting while the queue is full, and starts the clock
    // when it does not run.
    void append(ToneEntry entry, KeySource* keys = nullptr);
    // Returns once every queued tone has sounded.
    void wait_until_silent(KeySource* keys = nullptr);
    // Ends the sounding tone and drops the waiting ones at once. The clock's
    // thread cuts the sound as soon as it can; this does not wait for it
    // (the thread may be inside the device's open).
    void stop();
    // stop, and the clock's thread is gone when it returns (once the
    // speaker's call it is in, if any, has returned).
    void shut_down();

    // The tone clock's work: counts the periods that have begun by nowNs,
    // switching the speaker at each tone's first period, and lets the
    // speaker send its sound. Returns the next time it must be called, or
    // nothing while no tone sounds. `lock` holds the queue's mutex; it is let
    // go for every call of the speaker.
    std::optional<std::int64_t> serve(std::unique_lock<std::mutex>& lock, std::int64_t nowNs) override;
    // Something arrived while the clock was serving that wants serving now.
    bool needs_serving() const override { return cutPending_ || (running_ && !runAnnounced_); }

    std::mutex& mutex() override { return mutex_; }

    struct State {
        std::size_t waitingCount = 0;
        std::uint32_t periodsLeft = 0;
        bool running = false;
    };
    State state();

private:
    // A switch of the speaker counted under the lock, told to it after.
    struct Switch {
        std::uint32_t period;
        std::uint16_t divisor;  // 0: silence from this period on
    };

    bool busy() const { return count_ >= 2 || periodsLeft_ >= 2; }
    void count_period();
    void stop_clock();
    void cut_speaker(std::unique_lock<std::mutex>& lock);

    Speaker& speaker_;
    std::mutex mutex_;
    std::array<ToneEntry, kToneQueueCapacity> entries_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;  // the waiting count
    std::uint32_t periodsLeft_ = 0;
    bool running_ = false;
    // The run of tones the clock counts: its start, whether the speaker has
    // been told of it, and the periods counted so far.
    std::int64_t runStartNs_ = 0;
    bool runAnnounced_ = false;
    std::uint64_t period_ = 0;
    bool cutPending_ = false;
    bool cutSinceRun_ = false;  // no run of tones began since the last cut
    // Each switch takes a tone out of the queue, but the last, which stops it.
    std::array<Switch, kToneQueueCapacity + 1> switches_{};
    std::size_t switchCount_ = 0;

    ToneTimer* timer_;
    bool timerStarted_ = false;
};

}  // namespace console
