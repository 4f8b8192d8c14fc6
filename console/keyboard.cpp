/*
 * Wraps another key source: calls go through to inner_, with the run's rules applied around them.
 * A wait first tells the hook, and the end of input or an outside interrupt becomes a hook call
 * that ends the run. The free functions classify keys, one from both bytes of a key, the other
 * from a table built at compile time.
 */
#include "console/keyboard.hpp"

#include <array>

namespace console {
namespace {

constexpr std::uint8_t kGreyKeyByte = 224;
constexpr std::uint8_t kGreyKeyByteAlt = 240;

// Both ends belong to the range, so {75, 75} is a single key.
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
    // An int counter can pass 255; a std::uint8_t would wrap to 0 and never leave a range that
    // ends there.
    for (const CodeRange& range : kReported)
        for (int code = range.first; code <= range.last; ++code) table[code] = true;
    return table;
}

constexpr std::array<bool, 256> kGivesKeyText = reported_table();

}  // namespace

// take_key relies on neither hook call returning: after a caught InputEnded it has no key to hand
// out.
void ConsoleKeys::input_ended() {
    if (run_.lineEntry) hook_.raise_run_error(kInputPastEndOfFile);
    hook_.end_program();
}

bool ConsoleKeys::key_waiting() { return inner_.key_waiting(); }

void ConsoleKeys::wait_for_key() {
    if (!inner_.key_waiting()) hook_.before_input_wait();
    try {
        inner_.wait_for_key();
    } catch (const InputEnded&) {
        input_ended();
    }
}

KeyPress ConsoleKeys::take_key() {
    if (!inner_.key_waiting()) hook_.before_input_wait();
    KeyPress key;
    try {
        key = inner_.take_key();
    } catch (const InputEnded&) {
        input_ended();
    }
    // In number entry the key goes back to the caller instead, so the line editor decides when to
    // break.
    if (key == kCtrlBreak && !run_.stdinIsConsole && !run_.lineEntry) hook_.break_program();
    return key;
}

void ConsoleKeys::discard_typed_ahead() { inner_.discard_typed_ahead(); }

Paused ConsoleKeys::pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake) {
    hook_.before_input_wait();
    const Paused paused = inner_.pause_until(deadline, wake);
    if (paused == Paused::Interrupted && !run_.stdinIsConsole && !run_.lineEntry) hook_.break_program();
    return paused;
}

// Character 224 with scan code 71 is extended; 224 with scan code 0 is not.
bool is_extended(KeyPress key) {
    return key.charCode == 0 || ((key.charCode == kGreyKeyByte || key.charCode == kGreyKeyByteAlt) && key.scanCode != 0);
}

bool gives_key_text(std::uint8_t keyCode) { return kGivesKeyText[keyCode]; }

}  // namespace console
