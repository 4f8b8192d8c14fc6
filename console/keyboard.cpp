#include "console/keyboard.hpp"

#include <array>

#include "console/output.hpp"

namespace console {
namespace {

constexpr std::uint8_t kGreyKeyByte = 224;
constexpr std::uint8_t kGreyKeyByteAlt = 240;

struct CodeRange {
    std::uint8_t first, last;
};

// The extended keys that give a key text: function keys plain and with
// Shift, Ctrl or Alt; the cursor and editing keys; the Ctrl combinations
// with them; Alt with digits, minus, equals and letters; Ctrl-2, Shift-Tab.
constexpr CodeRange kReported[] = {
    {59, 68},  {133, 134}, {84, 113}, {135, 140}, {71, 73},   {75, 75},   {77, 77},   {79, 83},  {114, 119},
    {132, 132}, {120, 131}, {16, 25}, {30, 38},   {44, 50},   {3, 3},     {15, 15},
};

constexpr std::array<bool, 256> reported_table() {
    std::array<bool, 256> table{};
    for (const CodeRange& range : kReported)
        for (int code = range.first; code <= range.last; ++code) table[code] = true;
    return table;
}

constexpr std::array<bool, 256> kGivesKeyText = reported_table();

// The end of redirected input: in number entry there is no figure to come,
// at the results prompt it is the end of the session.
[[noreturn]] void input_ended(Console& console, const RunState& run) {
    if (run.lineEntry) raise_run_error(console, kInputPastEndOfFile);
    end_program(console);
}

}  // namespace

bool ConsoleKeys::key_waiting() { return inner_.key_waiting(); }

void ConsoleKeys::wait_for_key() {
    if (!inner_.key_waiting()) before_input_wait(console_);
    try {
        inner_.wait_for_key();
    } catch (const InputEnded&) {
        input_ended(console_, run_);
    }
}

KeyPress ConsoleKeys::take_key() {
    if (!inner_.key_waiting()) before_input_wait(console_);
    KeyPress key;
    try {
        key = inner_.take_key();
    } catch (const InputEnded&) {
        input_ended(console_, run_);
    }
    if (key == kCtrlBreak && !run_.stdinIsConsole && !run_.lineEntry) break_program(console_);
    return key;
}

void ConsoleKeys::discard_typed_ahead() { inner_.discard_typed_ahead(); }

Paused ConsoleKeys::pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake) {
    const Paused paused = inner_.pause_until(deadline, wake);
    if (paused == Paused::Interrupted && !run_.stdinIsConsole && !run_.lineEntry) break_program(console_);
    return paused;
}

bool is_extended(KeyPress key) {
    return key.charCode == 0 || ((key.charCode == kGreyKeyByte || key.charCode == kGreyKeyByteAlt) && key.scanCode != 0);
}

bool gives_key_text(std::uint8_t keyCode) { return kGivesKeyText[keyCode]; }

}  // namespace console
