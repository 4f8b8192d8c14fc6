// The tones of the real program through the real ALSA library: the default
// device is a file device over the null device (a configuration in the build
// tree), so what the program plays lands in a WAV file, which the test reads
// back and measures: the tones, their pitches and their lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "tests/cups_scheduler.hpp"
#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/test_printer.hpp"
#include "tests/sound/recording.hpp"
#include "tests/stalling_scheduler.hpp"
#include "tests/worked_example.hpp"

namespace {

using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::kExampleFigures;
using e2e::PtySession;
using recording::find_tones;
using recording::read_wav;
using recording::Tone;
using recording::Wav;

const std::string kBinary = MARQUENTIS_BINARY;
using e2e::PrinterPath;
using e2e::PrinterPty;
const std::filesystem::path kWavPath = MARQUENTIS_TEST_SOUND_WAV;
const std::string kAlsaConfig = "/usr/share/alsa/alsa.conf";

constexpr double kReferenceHz = 1193180;
constexpr double kTonePeriodSeconds = 2048 / kReferenceHz;

std::string describe(const std::vector<Tone>& tones, unsigned rate) {
    std::string text;
    for (const Tone& tone : tones) {
        char line[160];
        std::snprintf(line, sizeof line, "  %s%.2f Hz for %.2f periods from sample %zu\n",
                      tone.joinsPrevious ? "joined: " : "", tone.pitch,
                      static_cast<double>(tone.length) / rate / kTonePeriodSeconds, tone.start);
        text += line;
    }
    return text;
}

// The recording holds at least `samples` samples of tone.
bool tone_recorded(std::size_t samples) {
    const std::optional<Wav> wav = read_wav(kWavPath);
    if (!wav) return false;
    const auto sounding = std::count_if(wav->samples.begin(), wav->samples.end(), [](std::int16_t v) { return v != 0; });
    return static_cast<std::size_t>(sounding) >= samples;
}

// The recording holds `count` tones and silence after the last.
bool recorded(std::size_t count) {
    const std::optional<Wav> wav = read_wav(kWavPath);
    if (!wav || wav->rate == 0 || wav->samples.empty() || wav->samples.back() != 0) return false;
    return find_tones(*wav).size() == count;
}

// The test printer is /dev/null, and the default sound device records to
// the WAV, for as long as the test runs.
class TonesThroughAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MARQUENTIS_SOUND_BUILT) GTEST_SKIP() << "built without sound";
        printerPath_.link_to("/dev/null");
        std::filesystem::remove(kWavPath, ignored_);
    }

    void start(const std::string& extraConfig) {
        e2e::StartOptions options;
        options.environment = {{"ALSA_CONFIG_PATH", kAlsaConfig + ":" + extraConfig}};
        session.start_command({kBinary, e2e::kPrinterOption}, options);
        ASSERT_TRUE(e2e::type_figures(session, kExampleFigures)) << "the form did not ask";
        ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << session.row_text(kPromptRow);
    }

    PrinterPath printerPath_;
    std::error_code ignored_;
    PtySession session;
};

struct Expected {
    const char* note;
    double pitch;
    double periods;
};

bool sound_library_mapped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    const std::string maps(std::istreambuf_iterator<char>(in), {});
    return maps.find("libasound.so") != std::string::npos;
}

TEST_F(TonesThroughAlsa, ARefusedKeyAndAPrintedReportSoundTheirThreeTones) {
    start(MARQUENTIS_TEST_SOUND_CONFIG);
    EXPECT_FALSE(sound_library_mapped(session.pid())) << "libasound is loaded only for the first tone";
    session.send("x");
    ASSERT_TRUE(session.wait_for([] { return recorded(1); })) << "no low tone recorded";
    EXPECT_TRUE(sound_library_mapped(session.pid())) << "loaded for the tone";
    session.send("P");
    ASSERT_TRUE(session.wait_for([] { return recorded(3); })) << "no print tones recorded";
    session.send("E");
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);

    const std::optional<Wav> wav = read_wav(kWavPath);
    ASSERT_TRUE(wav.has_value()) << "no WAV at " << kWavPath;
    EXPECT_EQ(wav->channels, 1u);
    EXPECT_EQ(wav->bits, 16u);
    ASSERT_GT(wav->rate, 0u);
    const std::vector<Tone> tones = find_tones(*wav);
    ASSERT_EQ(tones.size(), 3u) << describe(tones, wav->rate);

    const Expected expected[] = {
        {"the refused key", kReferenceHz / 5965, 198},
        {"before the report", kReferenceHz / 2982, 99},
        {"after the report", kReferenceHz / 1491, 99},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const double periods = static_cast<double>(tones[i].length) / wav->rate / kTonePeriodSeconds;
        const double pitchError = (tones[i].pitch - expected[i].pitch) / expected[i].pitch;
        EXPECT_LT(std::abs(pitchError), 0.01) << expected[i].note << ": " << tones[i].pitch << " Hz";
        EXPECT_LT(std::abs(periods - expected[i].periods), 2) << expected[i].note << ": " << periods << " periods";
        std::printf("%s: pitch %.3f Hz (error %+.4f %%), length %.3f periods (error %+.3f periods)\n",
                    expected[i].note, tones[i].pitch, 100 * pitchError, periods, periods - expected[i].periods);
    }
    EXPECT_FALSE(tones[1].joinsPrevious) << "the report's first tone began after the low tone had ended";
    EXPECT_TRUE(tones[2].joinsPrevious) << "nothing lay between the report's two tones:\n" << describe(tones, wav->rate);
}

// Keys typed while a tone waits for the one sounding are read as they come,
// each with its own time: Esc and then p, typed during the second low
// tone's wait, are a refused key (the third low tone) and then the print
// key (its two tones and the report), not one Alt-P.
TEST_F(TonesThroughAlsa, EscAndPTypedWhileAToneWaitsAreARefusedKeyAndThenTheReport) {
    PrinterPty printer;
    ASSERT_FALSE(printer.slave_path().empty());
    PrinterPath::clear();
    printerPath_.link_to(printer.slave_path());
    start(MARQUENTIS_TEST_SOUND_CONFIG);
    session.send("x");
    ASSERT_TRUE(session.wait_for([] { return tone_recorded(1000); })) << "no low tone began";
    session.send("x");
    ASSERT_TRUE(session.wait_for([&] { return e2e::waiting_for_tone(session.pid()); }))
        << "the second low tone does not wait for the first";
    ASSERT_TRUE(e2e::type_during_wait(session, "\x1b", [&] { return e2e::waiting_for_tone(session.pid()); }))
        << "the Esc was not read while the tone waited";
    session.send("p");
    ASSERT_TRUE(session.wait_for([&] { return printer.collect(), printer.bytes.size() >= worked_example::kReport.size(); }))
        << "no report printed: " << printer.bytes.size() << " bytes";
    ASSERT_TRUE(session.wait_for([] { return recorded(3); })) << "the report's tones were not recorded";
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    printer.collect();
    EXPECT_EQ(printer.bytes, worked_example::kReport);

    const std::optional<Wav> wav = read_wav(kWavPath);
    ASSERT_TRUE(wav.has_value());
    const std::vector<Tone> tones = find_tones(*wav);
    ASSERT_EQ(tones.size(), 3u) << describe(tones, wav->rate);
    // The three low tones join one another: one sound of three lengths.
    const Expected expected[] = {
        {"three refused keys", kReferenceHz / 5965, 3 * 198},
        {"before the report", kReferenceHz / 2982, 99},
        {"after the report", kReferenceHz / 1491, 99},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const double periods = static_cast<double>(tones[i].length) / wav->rate / kTonePeriodSeconds;
        EXPECT_LT(std::abs(tones[i].pitch - expected[i].pitch) / expected[i].pitch, 0.01)
            << expected[i].note << ": " << tones[i].pitch << " Hz";
        EXPECT_LT(std::abs(periods - expected[i].periods), 3) << expected[i].note << ": " << periods << " periods";
    }
}

// P, then, while the printer keeps the report waiting, Esc and 0.3 s
// later p, each read during the wait.
::testing::AssertionResult esc_then_p_during_the_wait(PtySession& session) {
    session.send("P");
    const auto waiting = [&] { return e2e::waiting_on_a_device(session.pid()); };
    if (!session.wait_for(waiting)) return ::testing::AssertionFailure() << "P does not wait for the printer";
    if (!e2e::type_during_wait(session, "\x1b", waiting))
        return ::testing::AssertionFailure() << "the Esc was not read while the printer waited";
    if (!session.pump_for(e2e::milliseconds(180))) return ::testing::AssertionFailure() << "the program ended";
    if (!e2e::type_during_wait(session, "p", waiting))
        return ::testing::AssertionFailure() << "the p was not read while the printer waited";
    return ::testing::AssertionSuccess();
}

// The tones of a report, a refused key and a second report.
void expect_report_refused_key_report() {
    ASSERT_TRUE(recorded(5)) << "not five tones recorded";
    const std::optional<Wav> wav = read_wav(kWavPath);
    ASSERT_TRUE(wav.has_value());
    const std::vector<Tone> tones = find_tones(*wav);
    ASSERT_EQ(tones.size(), 5u) << describe(tones, wav->rate);
    const double expected[] = {kReferenceHz / 2982, kReferenceHz / 1491, kReferenceHz / 5965, kReferenceHz / 2982,
                               kReferenceHz / 1491};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_LT(std::abs(tones[i].pitch - expected[i]) / expected[i], 0.01)
            << "tone " << i << ": " << tones[i].pitch << " Hz\n" << describe(tones, wav->rate);
}

// Keys typed while the printer holds the report are read as they come, each
// with its own time: P, then, while the stopped printer keeps its first byte
// waiting, Esc and 0.3 s later p: a refused key (its low tone) and a second
// report, not one Alt-P once the printer moves again.
TEST_F(TonesThroughAlsa, EscAndPTypedWhileThePrinterHoldsTheReportAreARefusedKeyAndASecondReport) {
    PrinterPty printer;
    ASSERT_FALSE(printer.slave_path().empty());
    ASSERT_EQ(::tcflow(printer.slave(), TCOOFF), 0);
    e2e::StartOptions options;
    options.environment = {{"ALSA_CONFIG_PATH", kAlsaConfig + ":" + MARQUENTIS_TEST_SOUND_CONFIG}};
    session.start_command({MARQUENTIS_BINARY, "--printer=" + printer.slave_path()}, options);
    ASSERT_TRUE(e2e::type_figures(session, kExampleFigures)) << "the form did not ask";
    ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << session.row_text(kPromptRow);
    ASSERT_TRUE(esc_then_p_during_the_wait(session));
    printer.collect();
    EXPECT_EQ(printer.bytes, "") << "the stopped printer took nothing";
    ASSERT_EQ(::tcflow(printer.slave(), TCOON), 0);
    const std::size_t total = 2 * worked_example::kReport.size();
    ASSERT_TRUE(session.wait_for([&] { return printer.collect(), printer.bytes.size() >= total; }))
        << "not two reports: " << printer.bytes.size() << " bytes";
    ASSERT_TRUE(session.wait_for([] { return recorded(5); })) << "not five tones recorded";
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    printer.collect();
    EXPECT_EQ(printer.bytes.size(), 1608u);
    EXPECT_EQ(printer.bytes, worked_example::kReport + worked_example::kReport);
    expect_report_refused_key_report();
}

// The same through a CUPS scheduler that holds each connection for 3 s
// before it answers.
TEST_F(TonesThroughAlsa, EscAndPTypedWhileASlowSchedulerHoldsTheReportAreARefusedKeyAndASecondReport) {
#if !MARQUENTIS_TEST_CUPS
    GTEST_SKIP() << "built without CUPS";
#endif
    cups_test::Scheduler scheduler;
    ASSERT_TRUE(scheduler.start()) << "cupsd did not start:\n" << scheduler.log();
    ASSERT_TRUE(scheduler.add_queue("q")) << scheduler.log();
    cups_test::StallingScheduler slow(scheduler.socket(), e2e::milliseconds(3000));
    ASSERT_TRUE(slow.listening());
    e2e::StartOptions options;
    options.environment = {{"ALSA_CONFIG_PATH", kAlsaConfig + ":" + MARQUENTIS_TEST_SOUND_CONFIG},
                           {"CUPS_SERVER", slow.server()},
                           {"CUPS_SERVERROOT", scheduler.client_root()}};
    session.start_command({MARQUENTIS_BINARY, "--printer=cups:q"}, options);
    ASSERT_TRUE(e2e::type_figures(session, kExampleFigures)) << "the form did not ask";
    ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << session.row_text(kPromptRow);
    ASSERT_TRUE(esc_then_p_during_the_wait(session));
    ASSERT_TRUE(scheduler.jobs().empty()) << "Esc and p were read while the scheduler still held the report";
    ASSERT_TRUE(session.wait_for([&] { return scheduler.jobs().size() >= 2; })) << "not two jobs:\n" << scheduler.log();
    ASSERT_TRUE(session.wait_for([] { return recorded(5); })) << "not five tones recorded";
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    const std::vector<cups_test::CapturedJob> jobs = scheduler.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].bytes.size() + jobs[1].bytes.size(), 1608u);
    EXPECT_EQ(jobs[0].bytes, worked_example::kReport);
    EXPECT_EQ(jobs[1].bytes, worked_example::kReport);
    expect_report_refused_key_report();
}

// A resize while a tone waits for the one sounding is drawn at once, not
// once the wait is over.
TEST_F(TonesThroughAlsa, AResizeWhileAToneWaitsIsDrawnBeforeTheToneEnds) {
    start(MARQUENTIS_TEST_SOUND_CONFIG);
    session.send("x");
    ASSERT_TRUE(session.wait_for([] { return tone_recorded(1000); })) << "no low tone began";
    session.send("x");
    ASSERT_TRUE(session.wait_for([&] { return e2e::waiting_for_tone(session.pid()); }))
        << "the second low tone does not wait for the first";
    session.resize(10, 60);
    const std::string notice = "Terminal 60x10: needs 80 columns and 24 rows";
    bool waitingWhenDrawn = false;
    ASSERT_TRUE(session.wait_for([&] {
        if (session.text_at(5, 9, static_cast<int>(notice.size())) != notice) return false;
        waitingWhenDrawn = e2e::waiting_for_tone(session.pid());
        return true;
    })) << e2e::screen_text(session);
    EXPECT_TRUE(waitingWhenDrawn) << "the notice was drawn only once the wait was over";
    session.resize(25, 80);
    ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << e2e::screen_text(session);
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
}

TEST_F(TonesThroughAlsa, ADeviceThatCannotBeOpenedLeavesTheScreenAlone) {
    start(MARQUENTIS_UNOPENABLE_SOUND_CONFIG);
    std::vector<std::string> before;
    for (int r = 1; r <= e2e::kRows; ++r) before.push_back(session.row_text(r));
    session.send("xx");
    // The two low tones last about 0.7 s: nothing of the sound library's
    // complaints may reach the terminal meanwhile.
    ASSERT_TRUE(session.pump_for(e2e::milliseconds(1000))) << "the program ended";
    for (int r = 1; r <= e2e::kRows; ++r) EXPECT_EQ(session.row_text(r), before[r - 1]) << "row " << r;
    session.send("E");
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);
    EXPECT_FALSE(std::filesystem::exists(kWavPath));
}

TEST_F(TonesThroughAlsa, AnEndingSignalWhileAToneSoundsCutsItShortAndGivesTheTerminalBack) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        std::filesystem::remove(kWavPath, ignored_);
        PtySession signalled;
        e2e::StartOptions options;
        options.environment = {{"ALSA_CONFIG_PATH", kAlsaConfig + ":" + MARQUENTIS_TEST_SOUND_CONFIG}};
        signalled.start_command({kBinary, e2e::kPrinterOption}, options);
        ASSERT_TRUE(e2e::type_figures(signalled, kExampleFigures)) << signal;
        ASSERT_TRUE(signalled.wait_for_text(kPromptRow, 1, kPrompt)) << signal;
        signalled.send("x");
        // Some 20 ms of the 340 ms tone have been played.
        ASSERT_TRUE(signalled.wait_for([] { return tone_recorded(1000); })) << signal << ": no tone began";
        signalled.send_signal(signal);
        const e2e::ProcessEnd end = signalled.wait_exit();
        EXPECT_TRUE(end.kind != e2e::ProcessEnd::Kind::StillRunning) << signal << ": " << e2e::describe(end);
        EXPECT_EQ(e2e::mode_difference(signalled.modes_at_start(), signalled.current_modes()), "") << signal;
        const std::optional<Wav> wav = read_wav(kWavPath);
        ASSERT_TRUE(wav.has_value()) << signal;
        const std::vector<Tone> tones = find_tones(*wav);
        ASSERT_EQ(tones.size(), 1u) << signal;
        EXPECT_LT(static_cast<double>(tones[0].length) / wav->rate / kTonePeriodSeconds, 190)
            << signal << ": the tone stopped short";
    }
}

// Signals are the main thread's business: while a tone sounds, every other
// thread (the tone clock's, and what the sound library started from it)
// blocks the signals that the program handles, but for the faults of its own
// code, which must reach the handler that gives the terminal back.
TEST_F(TonesThroughAlsa, WhileAToneSoundsOnlyTheMainThreadTakesSignals) {
    start(MARQUENTIS_TEST_SOUND_CONFIG);
    session.send("x");
    ASSERT_TRUE(session.wait_for([] { return tone_recorded(1000); })) << "no tone began";

    int otherThreads = 0;
    EXPECT_EQ(e2e::signal_mask_faults(session.pid(), otherThreads), "");
    EXPECT_GE(otherThreads, 1) << "no tone clock's thread";

    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
}

}  // namespace
