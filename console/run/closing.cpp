#include "console/run/closing.hpp"

#include <chrono>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/run/output.hpp"
#include "console/run/sound.hpp"

namespace console {
namespace {

// The planner's module as the fatal report names it: 8 characters, blank-padded.
constexpr std::string_view kModuleName = "PLANNER ";
static_assert(kModuleName.size() == 8);

// How long the key prompt lets keys typed in a hurry go by before it waits.
constexpr std::chrono::milliseconds kKeyPromptPause{500};

constexpr std::string_view kLineEnd = "\r\n";

void append_hex4(std::string& out, std::uint16_t value) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

std::string fatal_report(std::uint16_t number, const Site& site) {
    const CodeAddress address = code_address(site);
    std::string report(kLineEnd);
    report += run_error_message(number);
    report += " in ";
    report += "module ";
    report += kModuleName;
    report += " at address ";
    append_hex4(report, address.segment);
    report += ':';
    append_hex4(report, address.offset);
    report += kLineEnd;
    return report;
}

// A terminal that hangs up (or stops taking output) at any step of the
// prompt ends it quietly: nobody is left to press a key.
void key_prompt(Console& console) {
    try {
        write_standard_output(console, kLineEnd);
        write_standard_output(console, "Hit any key to return to system");
        // The keyboard is watched meanwhile (a resize is drawn); what is
        // typed in the pause is then thrown away.
        console.keys.pause_until(std::chrono::steady_clock::now() + kKeyPromptPause);
        console.keys.discard_typed_ahead();
        console.keys.take_key();
        write_standard_output(console, kLineEnd);
    } catch (const InputClosed&) {
    } catch (const OutputFailed&) {
    }
}

bool key_prompt_due(const RunState& run) {
    const bool failed = run.errorCode != 0 && run.errorCode != kHangUpMark && run.errorCode != kOutputLostMark;
    return failed && run.stdinIsConsole && run.stdoutIsConsole;
}

int exit_status(std::uint16_t errorCode) {
    switch (errorCode) {
    case 0:
        return kEndStatus;
    case kBreakMark:
        return kBreakStatus;
    case kHangUpMark:
        return kHangUpStatus;
    default:
        return kRunErrorStatus;
    }
}

}  // namespace

void raise_run_error(Console& console, std::uint16_t number) { raise_run_error(console, number, console.run.place); }

void raise_run_error(Console& console, std::uint16_t number, const Site& site) {
    if (console.run.errorTrap) throw RunError{number, site};
    console.run.errorCode = number;
    // The statement being written is abandoned where it stands.
    console.current = &console.screenChannel;
    write_standard_output(console, fatal_report(number, site));
    throw ProgramEnd{};
}

void end_program(Console& console) {
    console.run.errorCode = 0;
    throw ProgramEnd{};
}

void break_program(Console& console) {
    console.keys.discard_typed_ahead();
    console.run.errorCode = kBreakMark;
    console.current = &console.screenChannel;
    write_standard_output(console, "*Break*");
    throw ProgramEnd{};
}

void note_hang_up(Console& console) { console.run.errorCode = kHangUpMark; }

void note_output_lost(Console& console) { console.run.errorCode = kOutputLostMark; }

int close_run(Console& console) {
    // The screen as the run left it (a fatal report, "*Break*", the cleared
    // form) stands before an open printer's close, which may wait.
    if (console.printer.isOpen) {
        try {
            present(console);
        } catch (const OutputFailed&) {
        }
    }
    close_printer(console);
    stop_tones(console);
    if (key_prompt_due(console.run)) key_prompt(console);
    try {
        restore_screen(console);
    } catch (const OutputFailed&) {
        // The terminal is gone; its modes are put back all the same.
    }
    return exit_status(console.run.errorCode);
}

}  // namespace console
