// marquentis: a retirement savings planner for the terminal.
//
// The one place where the platform's devices are wired into the console.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "console/arithmetic.hpp"
#include "console/console.hpp"
#include "planner/dialogue.hpp"
#include "platform/printer_destination.hpp"
#include "platform/speaker.hpp"
#include "platform/standard_streams.hpp"
#include "platform/terminal.hpp"

#ifndef MARQUENTIS_PRINTER_DEVICE
#define MARQUENTIS_PRINTER_DEVICE "/dev/lp0"
#endif

namespace {

// Exit status after a failure of the program itself.
constexpr int kInternalErrorStatus = 70;

std::string output_failure(int error) { return std::string("standard output: ") + std::strerror(error); }

// The printer named in the environment, else the one fixed at build time.
std::string printer_destination(const console::StandardStreams& streams) {
    const std::optional<std::string> named = streams.environment("MARQUENTIS_PRINTER");
    return named && !named->empty() ? *named : MARQUENTIS_PRINTER_DEVICE;
}

// The dialogue, then the one closing sequence, however the dialogue ended.
// `failure` is set when the ending must be told on standard error.
int run(console::Console& console, std::string& failure) {
    try {
        console::start_run(console);
        planner::run_dialogue(console);
    } catch (const console::ProgramEnd&) {
    } catch (const console::InputClosed&) {
        console::note_hang_up(console);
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

}  // namespace

int main() {
    if (const int error = platform::open_standard_descriptors()) {
        std::fprintf(stderr, "marquentis: %s\n", output_failure(error).c_str());
        return console::kRunErrorStatus;
    }
    console::establish_arithmetic();
    std::string failure;
    int status = 0;
    {
        platform::ProcessStreams streams;
        platform::Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
        platform::TerminalDisplay display(terminal);
        platform::TerminalKeys terminalKeys(terminal, display);
        platform::StreamKeys streamKeys(streams);
        console::KeySource& keys =
            terminal.input_is_terminal() ? static_cast<console::KeySource&>(terminalKeys) : streamKeys;
        platform::SilentSpeaker speaker;
        const auto printer = platform::make_printer_port(printer_destination(streams), terminal.signal_fd(),
                                                         [&terminalKeys] { terminalKeys.service_signals(); });
        platform::SleepPause pause;
        console::Console console(console::Devices{display, keys, speaker, *printer, streams, pause});
        try {
            status = run(console, failure);
        } catch (const std::exception& error) {
            failure = error.what();
            status = kInternalErrorStatus;
        } catch (...) {
            failure = "unexpected failure";
            status = kInternalErrorStatus;
        }
    }
    // The terminal has been put back (Terminal's destructor) before a
    // message is shown.
    if (!failure.empty()) std::fprintf(stderr, "marquentis: %s\n", failure.c_str());
    return status;
}
