// marquentis: a retirement savings planner for the terminal.
//
// The one place where the platform's devices are wired into the console.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "console/arithmetic.hpp"
#include "console/console.hpp"
#include "planner/dialogue.hpp"
#include "platform/printer_port.hpp"
#if MARQUENTIS_SOUND
#include "platform/alsa_speaker.hpp"
#endif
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
#if MARQUENTIS_SOUND
        platform::AlsaSpeaker speaker;
#else
        platform::SilentSpeaker speaker;
#endif
        platform::CharDevicePrinterPort printer(MARQUENTIS_PRINTER_DEVICE);
        platform::SleepPause pause;
        console::Console console(console::Devices{display, keys, speaker, printer, streams, pause});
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
