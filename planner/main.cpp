// marquentis: a retirement savings planner for the terminal.
//
// The one place where the platform's devices are wired into the console.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/arithmetic.hpp"
#include "console/console.hpp"
#include "console/stream_keys.hpp"
#include "planner/batch.hpp"
#include "planner/dialogue.hpp"
#include "planner/options.hpp"
#include "platform/printer_port.hpp"
#include "platform/speaker.hpp"
#include "platform/standard_streams.hpp"
#include "platform/terminal.hpp"

#ifndef MARQUENTIS_PRINTER_DEVICE
#define MARQUENTIS_PRINTER_DEVICE "/dev/lp0"
#endif

namespace {

// Exit status when the terminal went away under the program.
constexpr int kHangUpStatus = 129;
// Exit status after a failure of the program itself.
constexpr int kInternalErrorStatus = 70;
constexpr int kBreakStatus = 130;

// The printer port for a destination (--printer, MARQUENTIS_PRINTER or the
// build's default). Every destination is a character device's path.
std::unique_ptr<console::PrinterPort> printer_port_for(const std::string& destination) {
    return std::make_unique<platform::CharDevicePrinterPort>(destination);
}

int run(console::Console& console) {
    try {
        console::start_run(console);
        planner::run_dialogue(console);
    } catch (const console::ProgramEnd&) {
        return console::close_run(console);
    } catch (const console::InputClosed&) {
        // No key can come any more: end without waiting for one.
        console.run.stdinIsConsole = false;
        console::close_run(console);
        return kHangUpStatus;
    }
}

// --csv: no screen, no keys, the terminal's modes left alone.
int run_batch_mode() {
    platform::ProcessStreams streams;
    platform::InterruptWatch interrupts;
    streams.watch_signals(interrupts.watch());
    const planner::BatchSummary summary = planner::run_batch(streams);
    if (summary.interrupted) return kBreakStatus;
    if (summary.failed == 0) return 0;
    std::fprintf(stderr, "marquentis: %zu of %zu plans failed\n", summary.failed, summary.plans);
    return 1;
}

int run_interactive(const planner::Options& options) {
    std::string failure;
    int status = 0;
    {
        platform::ProcessStreams streams;
        platform::Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
        platform::TerminalDisplay display(terminal);
        streams.watch_signals(platform::SignalWatch{terminal.signal_fd(), [&terminal] { return terminal.take_signal(); },
                                                    [&display](int) { display.redraw(); }});
        platform::TerminalKeys terminalKeys(terminal, display);
        console::StreamKeys streamKeys(streams);
        console::ConsoleKeys keys(terminal.input_is_terminal() ? static_cast<console::KeySource&>(terminalKeys)
                                                               : streamKeys);
        platform::SilentSpeaker speaker;
        const std::unique_ptr<console::PrinterPort> printer = printer_port_for(planner::printer_destination(
            options, streams.environment("MARQUENTIS_PRINTER"), MARQUENTIS_PRINTER_DEVICE));
        platform::SleepPause pause;
        console::Console console(console::Devices{display, keys, speaker, *printer, streams, pause});
        keys.attach(console);
        try {
            status = run(console);
        } catch (const std::exception& error) {
            failure = error.what();
            status = kInternalErrorStatus;
        } catch (...) {
            failure = "unexpected failure";
            status = kInternalErrorStatus;
        }
        streams.flush_out();
    }
    // Nothing should get here; if it does, the terminal has been put back
    // (Terminal's destructor) before the message is shown.
    if (!failure.empty()) std::fprintf(stderr, "marquentis: %s\n", failure.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const planner::CommandLine line = planner::parse_command_line(args);
    if (line.exitStatus) {
        std::fputs(line.out.c_str(), stdout);
        std::fputs(line.err.c_str(), stderr);
        return *line.exitStatus;
    }
    console::establish_arithmetic();
    if (line.options.csv) return run_batch_mode();
    return run_interactive(line.options);
}
