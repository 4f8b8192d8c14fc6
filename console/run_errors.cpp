#include "console/run_errors.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "console/console.hpp"
#include "console/printer.hpp"
#include "console/tones.hpp"

namespace console {
namespace {

constexpr std::array<std::pair<std::uint16_t, std::string_view>, 11> kMessages{{
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kDivisionByZero, "Division by zero"},
    {kTypeMismatch, "Type mismatch"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kDeviceIoError, "Device I/O error"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
}};

// The planner's module as the fatal report names it: 8 characters, blank-padded.
constexpr std::string_view kModuleName = "PLANNER ";
static_assert(kModuleName.size() == 8);

constexpr std::uint16_t kPlannerSegment = 0x0001;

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
        console.devices.keys.pause_until(std::chrono::steady_clock::now() + kKeyPromptPause);
        console.devices.keys.discard_typed_ahead();
        console.devices.keys.take_key();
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

std::string_view run_error_message(std::uint16_t number) {
    for (const auto& [n, message] : kMessages)
        if (n == number) return message;
    return "Unprintable error";
}

void enter_service(Console& console, const Site& site) {
    console.run.place = site;
    if (console.run.placesSeen) console.run.placesSeen->push_back(site);
}

CodeAddress code_address(const Site& site) {
    // FNV-1a over "file:line:column", folded to 16 bits. The directory is
    // left out: it depends on where the source was checked out.
    std::string_view file = site.file_name();
    if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;
    auto mix = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (char c : file) mix(static_cast<std::uint8_t>(c));
    for (std::uint32_t number : {site.line(), site.column()}) {
        mix(':');
        for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(number >> shift));
    }
    return CodeAddress{kPlannerSegment, static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF))};
}

void write_standard_output(Console& console, std::string_view bytes) {
    if (console.run.errorCode == kOutputLostMark) return;
    if (console.run.stdoutIsConsole) {
        teletype_write(console.screen, bytes);
        present(console);
    } else {
        // After the row so far, as plain text: a transcript's lines end in LF.
        transcribe_row_so_far(console.screen);
        present(console);
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
        write_outside_rows(console, text);
    }
}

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
    console.devices.keys.discard_typed_ahead();
    console.run.errorCode = kBreakMark;
    console.current = &console.screenChannel;
    write_standard_output(console, "*Break*");
    throw ProgramEnd{};
}

void start_run(Console& console) {
    const StandardStreams& streams = console.devices.streams;
    console.run = RunState{};
    console.run.stdinIsConsole = streams.stdin_is_console();
    console.run.stdoutIsConsole = streams.stdout_is_console();
    console.screen.transcript.active = !console.run.stdoutIsConsole;
    if (auto value = streams.environment("NO87")) {
        const auto first = value->find_first_not_of(' ');
        if (first != std::string::npos) {
            write_standard_output(console, std::string_view(*value).substr(first));
            write_standard_output(console, kLineEnd);
        }
    }
}

void note_hang_up(Console& console) { console.run.errorCode = kHangUpMark; }

void note_output_lost(Console& console) { console.run.errorCode = kOutputLostMark; }

int close_run(Console& console) {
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
