#include "console/run_errors.hpp"

#include <array>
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
constexpr int kKeyPromptPauseMs = 500;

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

void key_prompt(Console& console) {
    write_standard_output(console, kLineEnd);
    write_standard_output(console, "Hit any key to return to system");
    console.devices.pause.sleep_ms(kKeyPromptPauseMs);
    console.devices.keys.discard_typed_ahead();
    try {
        console.devices.keys.take_key();
    } catch (const InputClosed&) {
        // Nobody is left to press a key.
    }
    write_standard_output(console, kLineEnd);
}

}  // namespace

std::string_view run_error_message(std::uint16_t number) {
    for (const auto& [n, message] : kMessages)
        if (n == number) return message;
    return "Unprintable error";
}

void enter_service(Console& console, const Site& site) { console.run.place = site; }

CodeAddress code_address(const Site& site) {
    // Each planner call site gets its own offset, from its line and column.
    const auto offset = static_cast<std::uint16_t>(((site.line() % 512) << 7) | (site.column() % 128));
    return CodeAddress{kPlannerSegment, offset};
}

void write_standard_output(Console& console, std::string_view bytes) {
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
        console.devices.streams.write_out(text);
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

int close_run(Console& console) {
    close_printer(console);
    stop_tones(console);
    const RunState& run = console.run;
    if (run.errorCode != 0 && run.stdinIsConsole && run.stdoutIsConsole) key_prompt(console);
    restore_screen(console);
    if (run.errorCode == 0) return 0;
    return run.errorCode == kBreakMark ? 130 : 1;
}

}  // namespace console
