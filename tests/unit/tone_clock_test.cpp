// The tone clock of the program (platform/tone_clock.hpp): its own thread,
// on real time, serving the console's tone queue.
#include "platform/tone_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "console/run/sound.hpp"
#include "tests/unit/fakes.hpp"

namespace {

using Event = fakes::RecordingSpeaker::Event;
using Events = std::vector<Event>;

// The program's own clock thread, on real time: the periods of each switch
// do not depend on how promptly the thread ran.
TEST(TonesOnTheClockThread, TwoRefusedKeysJoinAndStoppingEndsTheThread) {
    fakes::FakeConsole fake;
    console::play_tone(fake.console, 200, 6);
    console::play_tone(fake.console, 200, 6);
    console::wait_for_tones(fake.console);
    EXPECT_GE(fake.keys.pauses, 1) << "the wait for the tones is the keyboard's";
    EXPECT_EQ(fake.speaker.events, (Events{{1, 5965}, {199, 5965}, {397, 0}}));

    console::play_tone(fake.console, 400, 300);
    console::stop_tones(fake.console);
    EXPECT_FALSE(fake.console.tones.state().running) << "stopped at once";
    fake.console.tones.shut_down();
    EXPECT_EQ(fake.speaker.cuts, 1) << "cut by the clock's thread before it ended";
    EXPECT_FALSE(fake.console.tones.state().running);
    console::play_tone(fake.console, 800, 3);
    console::wait_for_tones(fake.console);
    EXPECT_EQ(fake.speaker.events.back(), (Event{100, 0})) << "a tone after stop_tones starts the clock again";
}

// A speaker one of whose calls blocks until the test lets it go: a device
// that takes its time to open, or to mend an underrun while sending.
class GatedSpeaker : public fakes::RecordingSpeaker {
public:
    enum class Call { Begin, PlayUntil };
    explicit GatedSpeaker(Call gated) : gated_(gated) {}
    void begin(std::int64_t startNs) override {
        if (gated_ == Call::Begin) hold();
        RecordingSpeaker::begin(startNs);
    }
    std::optional<std::int64_t> play_until(std::int64_t nowNs) override {
        if (gated_ == Call::PlayUntil) hold();
        return RecordingSpeaker::play_until(nowNs);
    }
    void cut() override {
        const std::lock_guard lock(mutex_);
        cutAfterRelease_ = released_;
        RecordingSpeaker::cut();
    }
    // True once the clock's thread sits in the gated call.
    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool cut_after_release() {
        const std::lock_guard lock(mutex_);
        return cutAfterRelease_;
    }

private:
    void hold() {
        std::unique_lock lock(mutex_);
        if (held_) return;  // once
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    Call gated_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    bool cutAfterRelease_ = false;
};

// The clock's thread calls the speaker without the queue's lock: while a
// call takes its time, the program looks at the queue and stops the tones
// without waiting for it; the cut follows once the call returns.
TEST(TonesOnTheClockThread, ASlowSpeakerCallHoldsUpNeitherTheQueueNorAStop) {
    struct Row {
        const char* note;
        GatedSpeaker::Call gated;
    };
    const Row rows[] = {
        {"the device's open", GatedSpeaker::Call::Begin},
        {"sending the sound (an underrun mended)", GatedSpeaker::Call::PlayUntil},
    };
    for (const Row& row : rows) {
        GatedSpeaker speaker(row.gated);
        fakes::FakeConsole fake;
        platform::ToneClock toneClock;
        console::Console console(
            console::Devices{fake.display, fake.keys, speaker, fake.printer, fake.streams, toneClock});
        console::play_tone(console, 400, 3);
        ASSERT_TRUE(speaker.wait_until_held()) << row.note << ": the clock never called the speaker";
        // Run on a helper thread, so that a stop that waits on the speaker
        // fails the test instead of hanging it.
        std::promise<console::ToneQueue::State> stopped;
        std::future<console::ToneQueue::State> done = stopped.get_future();
        std::thread program([&] {
            (void)console.tones.state();
            console::stop_tones(console);
            stopped.set_value(console.tones.state());
        });
        const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        speaker.release();
        program.join();
        ASSERT_TRUE(returned) << row.note << ": the program waited on the speaker's call";
        const console::ToneQueue::State state = done.get();
        EXPECT_FALSE(state.running) << row.note;
        EXPECT_EQ(state.waitingCount, 0u) << row.note;
        console.tones.shut_down();
        EXPECT_EQ(speaker.cuts, 1) << row.note;
        EXPECT_TRUE(speaker.cut_after_release()) << row.note << ": the cut came after the slow call, on the clock's thread";
    }
}

}  // namespace
