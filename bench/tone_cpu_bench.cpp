// Prints what the tone clock's thread costs while tones sound: its CPU time
// over a 10-second sequence of back-to-back tones, as a share of one core,
// and how often it woke, with the silent speaker and with the ALSA speaker
// on the null device (every sample rendered and handed to libasound); then
// the wake-ups in one silent second after the tones.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "console/console.hpp"
#include "console/null_devices.hpp"
#include "console/run/sound.hpp"
#include "platform/tone_clock.hpp"
#include "platform/wait.hpp"
#if MARQUENTIS_SOUND
#include "platform/alsa_speaker.hpp"
#endif

namespace {

// Passes everything on and counts the tone clock's visits (one per wake-up).
class CountingSpeaker : public console::Speaker {
public:
    explicit CountingSpeaker(console::Speaker& inner) : inner_(inner) {}
    void begin(std::int64_t startNs) override { inner_.begin(startNs); }
    void sound(std::uint32_t period, std::uint16_t divisor) override { inner_.sound(period, divisor); }
    void silence(std::uint32_t period) override { inner_.silence(period); }
    void cut() override { inner_.cut(); }
    std::optional<std::int64_t> play_until(std::int64_t nowNs) override {
        ++visits;
        return inner_.play_until(nowNs);
    }
    long visits = 0;

private:
    console::Speaker& inner_;
};

// A keyboard that nobody types on; its pauses wait for the tone clock.
class NoKeys final : public console::KeySource {
public:
    bool key_waiting() override { return false; }
    console::KeyPress take_key() override { throw console::InputClosed{}; }
    void discard_typed_ahead() override {}
    console::Paused pause_until(std::optional<platform::WaitClock::time_point> deadline, int wake) override {
        if (deadline || wake >= 0) platform::wait_until(wake, POLLIN, deadline, nullptr);
        return console::Paused::Over;
    }
};

double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void measure(const char* name, console::Speaker& inner) {
    console::NullDisplay display;
    NoKeys keys;
    console::NullPrinter printer;
    console::NullStreams streams;
    CountingSpeaker speaker(inner);
    platform::ToneClock toneClock;
    console::Console console(console::Devices{display, keys, speaker, printer, streams, toneClock});
    const double processBefore = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double mainBefore = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    // The planner's three tones over and over, each call waiting for the
    // one before to reach its last period: about 10 seconds of sound.
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        console::play_tone(console, 200, 6);
        console::play_tone(console, 400, 3);
        console::play_tone(console, 800, 3);
    }
    console::wait_for_tones(console);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Once the last tone has played out, the thread should not wake at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long visitsWhenSilent = speaker.visits;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long idleVisits = speaker.visits - visitsWhenSilent;
    console::stop_tones(console);
    const double others = (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                          (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - mainBefore);
    std::printf("%-22s %.2f s of tones: tone thread %.4f s CPU = %.3f %% of one core, %ld wake-ups (%.0f a second)\n",
                name, seconds, others, 100 * others / seconds, speaker.visits,
                static_cast<double>(speaker.visits) / seconds);
    std::printf("%-22s silent afterwards: %ld wake-ups in 1 s\n", "", idleVisits);
}

}  // namespace

int main() {
    console::NullSpeaker silent;
    measure("silent speaker:", silent);
#if MARQUENTIS_SOUND
    platform::AlsaSpeaker null("null");
    measure("ALSA on \"null\":", null);
    if (!null.usable()) std::printf("(the null device could not be opened: measured silent)\n");
#endif
}
