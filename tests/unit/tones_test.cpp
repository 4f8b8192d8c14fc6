/*
 * Checks the pitch, length, order and timing of queued tones in simulated nanoseconds, so no test
 * waits in real time. A test plays through a Rig, which puts SimulatedTime in place of the
 * console's tone clock. A queued tone does not begin until that time is served, either by
 * advance_to or by a wait inside the console code. What the speaker was told is then compared as
 * pairs of a period number and a divisor, where divisor 0 means silence. With sound built in, the
 * same clock also drives the ALSA speaker into a WAV file, whose samples are measured.
 */
#include "console/tones.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "console/console.hpp"
#include "console/run/sound.hpp"
#include "tests/unit/fakes.hpp"

#if MARQUENTIS_SOUND
#include <unistd.h>

#include <filesystem>

#include "platform/alsa_speaker.hpp"
#include "tests/sound/recording.hpp"
#endif

namespace {

using console::tone_period_start_ns;
using Event = fakes::RecordingSpeaker::Event;
using Events = std::vector<Event>;

constexpr std::int64_t kMs = 1'000'000;

// Simulated time for the tone clock: it moves only when the test moves it,
// or when the program waits for the clock, which jumps it to the clock's
// next deadline. Every deadline on the way is served in order, as the clock
// thread would.
class SimulatedTime : public console::ToneTimer {
public:
    std::int64_t now_ns() override { return now_; }
    void start(console::ToneClockWork& work) override { queue_ = &work; }
    // Makes a step due at the present moment but does not serve it. That is why a tone queued at
    // time 0 has not begun when the next call is made, unless something waits or advances in
    // between.
    void wake() override { due_ = now_; }
    // Stands in for blocking: each pass serves the next deadline under the caller's lock until the
    // condition holds. With no deadline left the condition could never come true, so it throws
    // rather than hang the test.
    void wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, console::KeySource*) override {
        while (!ready()) {
            if (!due_) throw std::logic_error("waits for a tone clock that has nothing to do");
            serve_at(lock, *due_);
        }
    }
    // Once the queue is detached, advance_to moves the time and serves nothing.
    void finish() override {
        queue_ = nullptr;
        due_.reset();
    }
    // The clock has asked for no further wake-up.
    bool idle() const { return !due_; }

    // Serves the deadlines up to the given time in order, then makes one more step at that time
    // itself. Calling it with the present time therefore runs whatever is due now without moving
    // the clock.
    void advance_to(std::int64_t ns) {
        if (queue_ == nullptr) {
            now_ = ns;
            return;
        }
        // The queue's mutex must be held before serve is called, as it is when the queue itself
        // calls wait.
        std::unique_lock lock(queue_->mutex());
        while (due_ && *due_ <= ns) serve_at(lock, *due_);
        serve_at(lock, ns);
    }

private:
    void serve_at(std::unique_lock<std::mutex>& lock, std::int64_t ns) {
        // A deadline may already lie in the past, so the maximum keeps time from running
        // backwards.
        now_ = std::max(now_, ns);
        due_ = queue_->serve(lock, now_);
    }

    console::ToneClockWork* queue_ = nullptr;
    std::int64_t now_ = 0;
    std::optional<std::int64_t> due_;
};

// A console over fakes whose tone clock runs on simulated time from 0.
struct Rig {
    Rig() { console.tones.use_timer(time); }
    // Relies on the order of the members: fake and own are declared before the reference console,
    // so they exist when this initializer fills own and binds the reference to it.
    explicit Rig(console::Speaker& speaker) : console(own.emplace(devices_with(speaker))) { console.tones.use_timer(time); }
    // Plays and returns the simulated time at which play_tone returned.
    std::int64_t play(int frequency, float duration) {
        console::play_tone(console, frequency, duration);
        return time.now_ns();
    }
    // Waits until the queue is silent, so the events include the closing one with divisor 0. The
    // list covers the whole life of the Rig, not just the latest tone.
    Events played_out() {
        console::wait_for_tones(console);
        return fake.speaker.events;
    }

    console::Devices devices_with(console::Speaker& speaker) {
        // The clock of `fake`, never started: use_timer replaces it.
        return console::Devices{fake.display, fake.keys, speaker, fake.printer, fake.streams, fake.toneClock};
    }

    SimulatedTime time;  // outlives the console, whose queue it serves
    fakes::FakeConsole fake;
    std::optional<console::Console> own;
    console::Console& console = fake.console;
};

std::int64_t period(std::uint64_t p) { return tone_period_start_ns(p); }

// The RunError that play_tone raised, or 0.
int run_error_of(int frequency, float duration) {
    // A new Rig for each call keeps a tone queued by one row from delaying the next.
    Rig rig;
    rig.console.run.errorTrap = true;
    try {
        rig.play(frequency, duration);
    } catch (const console::RunError& error) {
        return error.number;
    }
    return 0;
}

// The expected numbers follow from n = 22 x duration, rounded with halves going to the even
// number, and a length of 1.5 n periods, cut to a whole number and capped at 65535. For 200 Hz and
// 6 ticks, n is 132 and the length 198 periods: sound starts at period 1 and silence at 199. The
// divisor is 1193180 / 200 = 5965.9, cut to 5965. A pause is queued like a tone, with divisor 18.
TEST(Tones, ThePlannersTonesAndTheDurationScale) {
    struct Row {
        const char* note;
        int frequency;
        float duration;
        Events expected;
    };
    const std::vector<Row> rows = {
        {"refused key: 200 Hz for 6 ticks", 200, 6, {{1, 5965}, {199, 0}}},
        {"before the report: 400 Hz for 3 ticks", 400, 3, {{1, 2982}, {100, 0}}},
        {"after the report: 800 Hz for 3 ticks", 800, 3, {{1, 1491}, {100, 0}}},
        {"lowest pitch", 37, 1, {{1, 32248}, {34, 0}}},
        {"highest pitch", 32767, 1, {{1, 36}, {34, 0}}},
        {"a pause", 0, 1, {{1, 18}, {34, 0}}},
        {"22 x 0.25 = 5.5 goes to 6: 9 periods", 200, 0.25f, {{1, 5965}, {10, 0}}},
        {"22 x 0.75 = 16.5 goes to 16: 24 periods", 200, 0.75f, {{1, 5965}, {25, 0}}},
        {"22 x 0.023 = 0.506 goes to 1: one period", 200, 0.023f, {{1, 5965}, {2, 0}}},
        {"22 x 0.0227 = 0.4994 goes to 0: nothing sounds", 200, 0.0227f, {}},
        {"n = 43688: 65532 periods", 200, 1985.8f, {{1, 5965}, {65533, 0}}},
        {"n = 44000: the length stops at 65535", 200, 2000, {{1, 5965}, {65536, 0}}},
        {"n stops at 65535", 200, 65535, {{1, 5965}, {65536, 0}}},
        {"65534.5 rounds to 65534", 200, 65534.5f, {{1, 5965}, {65536, 0}}},
    };
    for (const Row& row : rows) {
        Rig rig;
        EXPECT_EQ(rig.play(row.frequency, row.duration), 0) << row.note << ": returns at once";
        EXPECT_EQ(rig.played_out(), row.expected) << row.note;
        EXPECT_TRUE(rig.time.idle()) << row.note << ": no wake-ups once silent";
    }
}

// The order of the checks matters here. The duration is judged first, and the frequency is looked
// at only if the tone would sound: 36 Hz passes with 0.02 ticks (22 x 0.02 = 0.44, rounds to 0)
// but raises error 5 with 0.023 (0.506, rounds to 1). Negative zero is refused although it
// compares equal to zero.
TEST(Tones, IllegalArgumentsRaiseIllegalFunctionCallAndQueueNothing) {
    struct Row {
        const char* note;
        int frequency;
        float duration;
        int error;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<Row> rows = {
        {"negative duration", 200, -1, 5},
        {"negative zero", 200, -0.0f, 5},
        {"65535.5 rounds to 65536", 200, 65535.5f, 5},
        {"infinite duration", 200, infinity, 5},
        {"not a number", 200, nan, 5},
        {"36 Hz", 36, 1, 5},
        {"1 Hz", 1, 1, 5},
        {"negative frequency", -1, 1, 5},
        {"below the 16-bit range", -32768, 1, 5},
        {"above the 16-bit range", 32768, 1, 5},
        {"zero duration stops without looking at the frequency", 36, 0, 0},
        {"a duration too short to sound never reaches the frequency", 36, 0.02f, 0},
        {"but one that sounds does", 36, 0.023f, 5},
    };
    for (const Row& row : rows) EXPECT_EQ(run_error_of(row.frequency, row.duration), row.error) << row.note;

    Rig rig;
    rig.console.run.errorTrap = true;
    EXPECT_THROW(rig.play(20, 6), console::RunError);
    EXPECT_EQ(rig.played_out(), Events{}) << "nothing queued";
    EXPECT_FALSE(rig.console.tones.state().running);
}

// The second call returns at the start of the first tone's last period, which leaves one period to
// queue the follower without a gap. A 200 Hz tone of 198 periods releases it at period 198 and the
// follower starts at 199. After 200 ms the 99 periods of the 400 Hz tone are over, as they end
// near 171.6 ms, so period numbers start again from 1.
TEST(Tones, ACallWhileAToneSoundsWaitsForItsLastPeriodAndFollowsWithoutAGap) {
    struct Row {
        const char* note;
        int first;
        float firstDuration;
        std::int64_t between;  // simulated time before the second call
        int second;
        std::int64_t returnsAt;
        Events expected;
    };
    const std::vector<Row> rows = {
        {"two refused keys", 200, 6, 10 * kMs, 200, period(198), {{1, 5965}, {199, 5965}, {397, 0}}},
        {"400 then 800 with nothing between: the clock has not begun the first", 400, 3, 0, 800, 0,
         {{1, 2982}, {100, 1491}, {199, 0}}},
        {"400, a report of 50 ms, 800", 400, 3, 50 * kMs, 800, period(99), {{1, 2982}, {100, 1491}, {199, 0}}},
        {"400, a report of 200 ms, 800: no wait, a new run", 400, 3, 200 * kMs, 800, 200 * kMs,
         {{1, 2982}, {100, 0}, {1, 1491}, {100, 0}}},
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.play(row.first, row.firstDuration);
        rig.time.advance_to(row.between);
        // Gives the 200 Hz row 6 ticks and the 800 Hz rows 3.
        EXPECT_EQ(rig.play(row.second, 3 * (row.second == 200 ? 2 : 1)), row.returnsAt) << row.note;
        EXPECT_EQ(rig.played_out(), row.expected) << row.note;
    }
}

TEST(Tones, BusyMeansTwoTonesWaitingOrTwoPeriodsLeft) {
    Rig rig;
    EXPECT_EQ(rig.play(200, 6), 0);
    EXPECT_EQ(rig.play(400, 3), 0) << "one tone waits, none sounds yet: not busy";
    // The wait passes through both conditions: the first tone begins and leaves one waiting, but
    // it then has 198 periods to go, so the call is held until one is left.
    EXPECT_EQ(rig.play(800, 3), period(198)) << "two wait; then the first sounds with two or more periods left";
    const console::ToneQueue::State state = rig.console.tones.state();
    EXPECT_EQ(state.periodsLeft, 1u) << "the first tone is in its last period";
    EXPECT_EQ(state.waitingCount, 2u);
    EXPECT_EQ(rig.played_out(), (Events{{1, 5965}, {199, 2982}, {298, 1491}, {397, 0}}));
}

// Stopping takes effect in two stages: the caller makes the request, and the clock carries it out
// at its next step. The second tone is queued at time 0 without waiting, so at 100 ms one tone
// sounds and one waits.
TEST(Tones, StoppingCutsTheSoundingToneAndDropsTheWaitingOnes) {
    struct Row {
        const char* note;
        void (*stop)(console::Console&);
    };
    const std::vector<Row> rows = {
        {"stop_tones", [](console::Console& c) { console::stop_tones(c); }},
        {"a zero duration, whatever the frequency", [](console::Console& c) { console::play_tone(c, -5, 0); }},
    };
    for (const Row& row : rows) {
        Rig rig;
        rig.play(200, 6);
        rig.play(400, 3);
        rig.time.advance_to(100 * kMs);
        row.stop(rig.console);
        EXPECT_EQ(rig.fake.speaker.cuts, 0) << row.note << ": the clock's thread cuts, not the caller";
        // Runs the pending step without moving the time.
        rig.time.advance_to(rig.time.now_ns());
        EXPECT_EQ(rig.fake.speaker.cuts, 1) << row.note << ": at the clock's next step";
        const console::ToneQueue::State state = rig.console.tones.state();
        EXPECT_EQ(state.waitingCount, 0u) << row.note;
        EXPECT_EQ(state.periodsLeft, 0u) << row.note;
        EXPECT_FALSE(state.running) << row.note;
        rig.time.advance_to(2000 * kMs);
        // A cut is counted in cuts and adds no event, so no closing divisor 0 appears for the tone
        // that was stopped.
        EXPECT_EQ(rig.fake.speaker.events, (Events{{1, 5965}})) << row.note << ": nothing sounds after the cut";
        EXPECT_EQ(rig.play(800, 3), 2000 * kMs) << row.note << ": a later tone starts a new run at once";
        EXPECT_EQ(rig.played_out(), (Events{{1, 5965}, {1, 1491}, {100, 0}})) << row.note;
    }
}

TEST(Tones, WaitingForTonesReturnsWhenTheLastHasEnded) {
    Rig rig;
    console::wait_for_tones(rig.console);
    EXPECT_EQ(rig.time.now_ns(), 0) << "nothing queued: at once";
    rig.play(200, 6);
    rig.play(400, 3);
    console::wait_for_tones(rig.console);
    // The lengths add up: 198 periods and 99 periods, starting at period 1, end where period 298
    // starts.
    EXPECT_EQ(rig.time.now_ns(), period(298));
    EXPECT_FALSE(rig.console.tones.state().running);
}

TEST(Tones, TheQueueHolds38TonesAndAFurtherAppendWaitsForOneToBeginAndLeave) {
    Rig rig;
    // Appends straight to the queue, as a divisor and a number of periods, because play_tone would
    // wait long before 38 tones were queued.
    for (std::size_t i = 0; i < console::kToneQueueCapacity; ++i) rig.console.tones.append({1000, 10});
    EXPECT_EQ(rig.time.now_ns(), 0);
    EXPECT_EQ(rig.console.tones.state().waitingCount, 38u);
    rig.console.tones.append({2000, 10});
    EXPECT_EQ(rig.time.now_ns(), period(1)) << "the first tone left the queue when it began";
    EXPECT_EQ(rig.console.tones.state().waitingCount, 38u);
    // The 38 tones of 10 periods fill periods 1 to 380, so the further one starts at 381 and ends
    // at 391. That makes 39 starts and one closing silence, 40 events, even though neighbouring
    // tones share a divisor.
    const Events events = rig.played_out();
    ASSERT_EQ(events.size(), 40u);
    EXPECT_EQ(events[38], (Event{381, 2000}));
    EXPECT_EQ(events[39], (Event{391, 0}));
}

TEST(Tones, PeriodsAreCountedFromTheStartOfTheRunOnTheReferenceClock) {
    EXPECT_EQ(tone_period_start_ns(0), 0);
    EXPECT_EQ(tone_period_start_ns(1), 1716422) << "2048 / 1193180 s = 1716421.66 ns, rounded up";
    EXPECT_EQ(tone_period_start_ns(1193180), 2048LL * 1'000'000'000) << "no drift over a long run";
    // Start times are rounded up so that the two functions stay inverse: at 1716421 ns period 1
    // has not quite begun, at 1716422 ns it has. For the largest row, 10,000,000 x 2048 x
    // 1,000,000,000 is more than 64 bits can hold.
    for (std::uint64_t p : {1ull, 99ull, 198ull, 65535ull, 10'000'000ull}) {
        EXPECT_EQ(console::tone_periods_begun(tone_period_start_ns(p)), p) << p;
        EXPECT_EQ(console::tone_periods_begun(tone_period_start_ns(p) - 1), p - 1) << p;
    }
}

#if MARQUENTIS_SOUND

// The ALSA speaker through the real library, on a file device over the null
// device, driven by the tone clock on simulated time: every sample is where
// the schedule puts it, however fast the device takes them.
class AlsaSpeakerOnAFile : public ::testing::Test {
protected:
    void TearDown() override {
        // With an error code, remove does not throw.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string device() const { return "file:'" + path_.string() + "',wav"; }
    // Lets the speaker play out and close, and reads what it wrote.
    recording::Wav finish(Rig& rig, std::optional<platform::AlsaSpeaker>& speaker) {
        rig.time.advance_to(rig.time.now_ns() + 200 * kMs);
        EXPECT_TRUE(rig.time.idle()) << "the stream stops once played out: no wake-ups";
        // The console refers to the speaker, so it goes first. After this rig.console refers to a
        // destroyed object and must not be used. The file is read once the speaker is gone too.
        rig.own.reset();
        speaker.reset();
        // A file that cannot be read gives an empty recording, so the caller's checks fail instead
        // of this line.
        return recording::read_wav(path_).value_or(recording::Wav{});
    }

    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("marquentis-tones-" + std::to_string(::getpid()) + ".wav");
};

// Frames from the start of a run to the start of its period p.
std::int64_t frames_to(std::uint64_t p, unsigned rate) {
    // Rounds down at each boundary, so lengths must be taken as differences of two positions. At
    // 48000 frames a second, periods 1 to 100 span 8238 - 82 = 8156 frames, but 100 to 199 span
    // 16395 - 8238 = 8157, though both are 99 periods.
    return static_cast<std::int64_t>(p * 2048 * rate / 1193180);
}

TEST_F(AlsaSpeakerOnAFile, EachToneIsExactlyItsPeriodsOfSamplesAndJoinedTonesMeet) {
    std::optional<platform::AlsaSpeaker> speaker(std::in_place, device());
    Rig rig(*speaker);
    rig.play(400, 3);
    rig.play(800, 3);
    console::wait_for_tones(rig.console);
    // Half a second of silence ends the first run, so the 200 Hz tone counts its periods from 1
    // again and does not join the 800 Hz one.
    rig.time.advance_to(rig.time.now_ns() + 500 * kMs);
    rig.play(200, 6);
    rig.play(0, 1);
    console::wait_for_tones(rig.console);
    EXPECT_TRUE(speaker->usable());
    const recording::Wav wav = finish(rig, speaker);
    ASSERT_EQ(wav.rate, 48000u);
    const std::vector<recording::Tone> tones = recording::find_tones(wav);
    ASSERT_EQ(tones.size(), 3u) << "the pause is silent";
    struct Row {
        const char* note;
        double pitch;
        std::int64_t frames;
        bool joins;
    };
    const Row rows[] = {
        {"400 Hz, periods 1 to 100", 1193180.0 / 2982, frames_to(100, wav.rate) - frames_to(1, wav.rate), false},
        {"800 Hz, periods 100 to 199", 1193180.0 / 1491, frames_to(199, wav.rate) - frames_to(100, wav.rate), true},
        {"200 Hz in a later run", 1193180.0 / 5965, frames_to(199, wav.rate) - frames_to(1, wav.rate), false},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(static_cast<double>(tones[i].length), static_cast<double>(rows[i].frames), 1) << rows[i].note;
        EXPECT_NEAR(tones[i].pitch, rows[i].pitch, rows[i].pitch / 1000) << rows[i].note;
        EXPECT_EQ(tones[i].joinsPrevious, rows[i].joins) << rows[i].note;
    }
    // One tick of pause is 33 periods, or 2718 frames at 48000 a second.
    const std::size_t pauseFrames = static_cast<std::size_t>(frames_to(33, wav.rate));
    EXPECT_EQ(wav.samples.back(), 0);
    EXPECT_GE(wav.samples.size() - (tones[2].start + tones[2].length), pauseFrames) << "the pause is played as silence";
}

TEST_F(AlsaSpeakerOnAFile, StoppingDropsWhatHasNotBeenSent) {
    std::optional<platform::AlsaSpeaker> speaker(std::in_place, device());
    Rig rig(*speaker);
    rig.play(200, 6);
    rig.time.advance_to(100 * kMs);
    console::stop_tones(rig.console);
    // The stop is due at 100 ms, and finish serves that deadline before moving on, so the cut
    // falls there. At 48000 frames a second the tone lasts 4800 - 82 = 4718 frames.
    const recording::Wav wav = finish(rig, speaker);
    const std::vector<recording::Tone> tones = recording::find_tones(wav);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(static_cast<double>(tones[0].length), 0.1 * wav.rate - static_cast<double>(frames_to(1, wav.rate)), 1)
        << "the tone stops where the clock stood";
    EXPECT_EQ(tones[0].start + tones[0].length, wav.samples.size()) << "nothing after the cut";
}

// Timing comes from the tone clock and not from the device, so 198 periods still end at period 199
// when nothing can be played.
TEST(AlsaSpeaker, ADeviceThatCannotBeOpenedIsSilentAndQuiet) {
    platform::AlsaSpeaker speaker("marquentis_no_such_device");
    Rig rig(speaker);
    ::testing::internal::CaptureStderr();
    rig.play(200, 6);
    console::wait_for_tones(rig.console);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(speaker.usable());
    EXPECT_EQ(rig.time.now_ns(), period(199)) << "the tone keeps its time";
}

#endif

}  // namespace
