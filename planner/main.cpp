// marquentis: a retirement savings planner for the terminal.
//
// The one place where the platform's devices are wired into the console.

#include <unistd.h>

#include <cstdio>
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

// Exit status when the terminal went away under the program.
constexpr int kHangUpStatus = 129;
// Exit status after a failure of the program itself.
constexpr int kInternalErrorStatus = 70;

// The printer named in the environment, else the one fixed at build time.
std::string printer_destination(const console::StandardStreams& streams) {
    const std::optional<std::string> named = streams.environment("MARQUENTIS_PRINTER");
    return named && !named->empty() ? *named : MARQUENTIS_PRINTER_DEVICE;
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

}  // namespace

int main() {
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
        const auto printer = platform::make_printer_port(printer_destination(streams));
        platform::SleepPause pause;
        console::Console console(console::Devices{display, keys, speaker, *printer, streams, pause});
        try {
            status = run(console);
        } catch (const std::exception& error) {
            failure = error.what();
            status = kInternalErrorStatus;
        } catch (...) {
            failure = "unexpected failure";
            status = kInternalErrorStatus;
        }
    }
    // Nothing should get here; if it does, the terminal has been put back
    // (Terminal's destructor) before the message is shown.
    if (!failure.empty()) std::fprintf(stderr, "marquentis: %s\n", failure.c_str());
    return status;
}
