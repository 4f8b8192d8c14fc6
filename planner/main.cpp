// marquentis: a retirement savings planner for the terminal.
//
// The one place where the platform's devices are wired into the console.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/arithmetic.hpp"
#include "console/run/closing.hpp"
#include "console/console.hpp"
#include "console/message_text.hpp"
#include "console/null_devices.hpp"
#include "console/stream_keys.hpp"
#include "planner/batch.hpp"
#include "planner/dialogue.hpp"
#include "planner/modes.hpp"
#include "planner/options.hpp"
#include "planner/risk_mode.hpp"
#include "platform/printer_destination.hpp"
#if MARQUENTIS_SOUND
#include "platform/alsa_speaker.hpp"
#endif
#include "platform/signals.hpp"
#include "platform/standard_streams.hpp"
#include "platform/terminal.hpp"
#include "platform/tone_clock.hpp"
#include "platform/worker_threads.hpp"

#ifndef MARQUENTIS_PRINTER_DEVICE
#define MARQUENTIS_PRINTER_DEVICE "auto"
#endif

namespace {

// Where auto goes when CUPS has no default destination; the tests' builds
// point it into their own tree.
#ifdef MARQUENTIS_AUTO_FALLBACK_DEVICE
constexpr std::string_view kFallbackDevice = MARQUENTIS_AUTO_FALLBACK_DEVICE;
#else
constexpr std::string_view kFallbackDevice = platform::kAutoFallbackDevice;
#endif
// How long the printer may keep a report waiting (a device or a pipe a
// byte, a CUPS scheduler the report); a test's build shortens it.
#ifdef MARQUENTIS_PRINTER_STALL_LIMIT_MS
constexpr std::chrono::milliseconds kStallLimit{MARQUENTIS_PRINTER_STALL_LIMIT_MS};
#else
constexpr std::chrono::milliseconds kStallLimit = platform::kPrinterStallLimit;
#endif

std::string output_failure(int error) { return std::string("standard output: ") + std::strerror(error); }

// The exit status of a run that the exception in flight ended, for every
// mode: a break while standard output had no room, standard output lost, or
// a failure of the program itself. `failure` gets the line for standard
// error, when there is one.
int status_of_exception(std::string& failure) {
    try {
        throw;
    } catch (const platform::OutputInterrupted&) {
        return console::kBreakStatus;
    } catch (const console::OutputFailed& lost) {
        failure = output_failure(lost.error);
        return console::kRunErrorStatus;
    } catch (const std::exception& error) {
        failure = error.what();
        return console::kInternalErrorStatus;
    } catch (...) {
        failure = "unexpected failure";
        return console::kInternalErrorStatus;
    }
}

// The same, for the modes without a screen: the line goes out at once.
int report_exception() {
    std::string failure;
    const int status = status_of_exception(failure);
    if (!failure.empty()) std::fprintf(stderr, "marquentis: %s\n", failure.c_str());
    return status;
}

// The dialogue, then the one closing sequence, however the dialogue ended.
// `failure` is set when the ending must be told on standard error.
int run(console::Console& console, std::string& failure) {
    try {
        console::start_run(console);
        planner::run_dialogue(console);
    } catch (const console::ProgramEnd&) {
    } catch (const console::InputClosed& closed) {
        // A terminal that hung up, or a redirected input that cannot be
        // read: nothing more can come either way.
        console::note_hang_up(console);
        if (closed.error != 0) failure = std::string("standard input: ") + std::strerror(closed.error);
    } catch (const platform::OutputInterrupted&) {
        // Ctrl-Break while standard output had no room: a break, whose
        // "*Break*" could not be written either.
        console.run.errorCode = console::kBreakMark;
    } catch (const console::OutputFailed& lost) {
        if (console.run.stdoutIsConsole) {
            // The terminal itself went away.
            console::note_hang_up(console);
        } else {
            console::note_output_lost(console);
            failure = output_failure(lost.error);
        }
    }
    return console::close_run(console);
}

// --csv: no screen, no keys, the terminal's modes left alone.
int run_batch_mode() {
    std::signal(SIGPIPE, SIG_DFL);  // "| head" ends the run quietly, as filters do
    platform::ProcessStreams streams;
    platform::InterruptWatch interrupts;
    streams.watch_signals(interrupts.watch());
    planner::BatchSummary summary;
    try {
        summary = planner::run_batch(streams);
        streams.flush_out();
    } catch (...) {
        return report_exception();
    }
    if (summary.readError != 0) {
        std::fprintf(stderr, "marquentis: standard input: %s\n", std::strerror(summary.readError));
        return console::kRunErrorStatus;
    }
    if (summary.interrupted) return console::kBreakStatus;
    if (summary.failed == 0) return console::kEndStatus;
    std::fputs(planner::failed_plans_line(summary.failed, summary.plans).c_str(), stderr);
    return console::kRunErrorStatus;
}

// --risk: the runs on worker threads, stopped by `interrupts`' SIGINT; the
// output is written once they are all done, so an interrupt writes nothing.
int risk_report(const planner::Options& options, const platform::InterruptWatch& interrupts, std::string& out,
                std::string& err) {
    planner::RiskRequest request;
    if (!planner::read_risk_request(options, request, err)) return console::kUsageStatus;
    platform::WorkerThreads runner(request.threads.value_or(platform::usable_processors()), interrupts.watch());
    const auto output = options.csv     ? planner::RiskOutput::Csv
                        : options.chart ? planner::RiskOutput::Chart
                                        : planner::RiskOutput::Text;
    return planner::run_risk(request, output, platform::locale_is_utf8(), runner, out, err);
}

// --schedule, --sweep, --solve and --risk: computed away from the screen,
// written to standard output; the terminal's modes are left alone.
int run_report_mode(const planner::Options& options) {
    std::signal(SIGPIPE, SIG_DFL);  // "| head" ends the run quietly, as filters do
    platform::ProcessStreams streams;
    platform::InterruptWatch interrupts;
    streams.watch_signals(interrupts.watch(), platform::OutputBreak::AtEveryBlock);
    std::string err;
    int status = 0;
    try {
        if (options.risk) {
            std::string out;
            status = risk_report(options, interrupts, out, err);
            streams.write_out(out);
        } else if (options.solve) {
            std::string out;
            const auto output = options.solveSchedule ? planner::SolveOutput::Schedule
                                : options.csv         ? planner::SolveOutput::Csv
                                                      : planner::SolveOutput::Text;
            status = planner::run_solve(*options.solve, *options.solveFor, *options.figures, output, options.chart,
                                        platform::locale_is_utf8(), out, err);
            streams.write_out(out);
        } else if (options.schedule) {
            std::string out;
            const auto format = options.csv ? planner::ScheduleFormat::Csv : planner::ScheduleFormat::Text;
            status = planner::run_schedule(*options.schedule, format, options.chart, platform::locale_is_utf8(), out,
                                           err);
            streams.write_out(out);
        } else {
            // A table for the reader at a terminal; CSV for a script, as before.
            const auto format = options.csv || !streams.stdout_is_console() ? planner::SweepFormat::Csv
                                                                             : planner::SweepFormat::Text;
            status = planner::run_sweep(*options.sweep, *options.figures, format,
                                        [&streams](std::string_view piece) { streams.write_out(piece); }, err);
        }
        streams.flush_out();
    } catch (...) {
        return report_exception();
    }
    std::fputs(err.c_str(), stderr);
    return status;
}

// The refusal of a DEST that can name no printer, on standard error; the
// DEST it quotes is outside text, shown with escapes.
void tell_printer_refused(const platform::PrinterChoice& choice) {
    platform::PrinterChoice shown = choice;
    shown.reading.complaint = console::escaped_text(choice.reading.complaint);
    std::fputs(shown.usage_message().c_str(), stderr);
}

// The printer the run will use, read before anything is drawn: a DEST that
// can name no printer is a usage error now, not a failed report later, and
// so is one that would print over the screen (its terminal, or the
// transcript on standard output).
std::optional<platform::PrinterDestination> choose_printer(const planner::Options& options,
                                                          const std::optional<std::string>& environmentValue,
                                                          std::string& dest) {
    platform::PrinterChoice choice =
        platform::choose_printer(options.printer, environmentValue, MARQUENTIS_PRINTER_DEVICE);
    dest = choice.dest;
    if (choice.reading.destination) {
        std::string complaint = platform::printer_is_the_screen(*choice.reading.destination, kFallbackDevice,
                                                                STDOUT_FILENO);
        if (!complaint.empty()) choice.reading = {std::nullopt, std::move(complaint)};
    }
    if (!choice.reading.destination) tell_printer_refused(choice);
    return choice.reading.destination;
}

// The screen is drawn on standard output when that is a terminal; one that
// cannot place the cursor (TERM=dumb, a printing terminal) would get escape
// sequences it cannot show, so the run stops before anything is written.
bool screen_can_be_drawn() {
    if (::isatty(STDOUT_FILENO) != 1 || platform::terminal_caps_from_environment().placesCursor) return true;
    const char* term = std::getenv("TERM");
    std::fprintf(stderr,
                 "marquentis: the terminal (TERM=%s) cannot place the cursor, and the planner's screen needs one "
                 "that can;\nwith standard input or output redirected it runs as plain text instead "
                 "(see marquentis(1)).\n",
                 console::escaped_text(term ? term : "").c_str());
    return false;
}

int run_interactive(const planner::Options& options) {
    std::string failure;
    std::string printerFailure;
    std::vector<std::string> printerNotes;
    int status = 0;
    {
        std::string dest;
        const std::optional<platform::PrinterDestination> destination =
            choose_printer(options, platform::environment_value("MARQUENTIS_PRINTER"), dest);
        if (!destination) return console::kUsageStatus;
        if (!screen_can_be_drawn()) return console::kUsageStatus;
        platform::Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
        platform::TerminalDisplay display(terminal);
        platform::TerminalKeys terminalKeys(terminal, display);
        const bool terminalInput = terminal.input_is_terminal();
        // After what its watches refer to, so that it goes first.
        platform::ProcessStreams streams;
        // A resize, or the terminal taken again after a stop, while the keys
        // come from a stream: the whole screen is drawn again.
        const platform::SignalWatch signals{terminal.signal_fd(), [&terminal] { return terminal.take_signal(); },
                                            [&display](int) { display.redraw(); }};
        streams.watch_signals(signals);
        // Keys typed while the transcript waits for room keep their timing.
        if (terminalInput) streams.watch_keys(&terminalKeys.input_watch());
        console::StreamKeys streamKeys(streams);
        console::KeySource& keys = terminalInput ? static_cast<console::KeySource&>(terminalKeys) : streamKeys;
#if MARQUENTIS_SOUND
        platform::AlsaSpeaker speaker;
#else
        console::NullSpeaker speaker;
#endif
        // While a busy printer or scheduler holds the report, the run's
        // watch is served: on a terminal its keys (read with their times)
        // and signals; with keys from a stream the signals, where an
        // interrupt breaks the run.
        platform::InterruptingWatch interrupts(signals);
        platform::WaitWatch& printerWatch =
            terminalInput ? static_cast<platform::WaitWatch&>(terminalKeys) : interrupts;
        const std::unique_ptr<console::PrinterPort> printer =
            platform::make_printer_port(*destination, kFallbackDevice, &printerWatch, kStallLimit);
        platform::ToneClock toneClock;
        console::Console console(console::Devices{display, keys, speaker, *printer, streams, toneClock});
        try {
            status = run(console, failure);
            streams.flush_out();
        } catch (...) {
            // A failure the run already told of is the one shown.
            std::string thrown;
            status = status_of_exception(thrown);
            if (failure.empty()) failure = thrown;
        }
        // The DEST and the reason (a path, a queue, a scheduler's words) are
        // outside text: shown with escapes.
        if (console.printer.failed)
            printerFailure = platform::printer_failure_line(console::escaped_text(dest),
                                                            console::escaped_text(printer->failure_reason()));
        printerNotes = printer->after_run_notes();
    }
    // The terminal has been put back (Terminal's destructor) before a
    // message is shown, so it stands below the final screen.
    for (const std::string& note : printerNotes)
        std::fprintf(stderr, "marquentis: %s\n", console::escaped_text(note).c_str());
    std::fputs(printerFailure.c_str(), stderr);
    // An exception's words may quote what came from outside.
    if (!failure.empty()) std::fprintf(stderr, "marquentis: %s\n", console::escaped_text(failure).c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int error = platform::open_standard_descriptors()) {
        std::fprintf(stderr, "marquentis: %s\n", output_failure(error).c_str());
        return console::kRunErrorStatus;
    }
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const planner::CommandLine line = planner::parse_command_line(args);
    if (line.exitStatus) {
        // --help and --version: what they are for is the text, so a standard
        // output that refuses it is a failure like any other.
        try {
            platform::ProcessStreams streams;
            streams.write_out(line.out);
            streams.flush_out();
        } catch (...) {
            return report_exception();
        }
        std::fputs(line.err.c_str(), stderr);
        return *line.exitStatus;
    }
    const bool screenless =
        line.options.schedule || line.options.sweep || line.options.solve || line.options.csv || line.options.risk;
    if (line.options.printer && screenless) {
        // These modes print nothing, but a wrong --printer is still a wrong
        // command line (the interactive run checks it with its other choices).
        const platform::PrinterChoice choice = platform::choose_printer(line.options.printer, std::nullopt, "");
        if (!choice.reading.destination) {
            tell_printer_refused(choice);
            return console::kUsageStatus;
        }
    }
    console::establish_arithmetic();
    if (line.options.schedule || line.options.sweep || line.options.solve || line.options.risk)
        return run_report_mode(line.options);
    if (line.options.csv) return run_batch_mode();
    return run_interactive(line.options);
}
