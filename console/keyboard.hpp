// The keyboard as the command loop and the line editor read it, and the
// rules of the run's keys.
//
// A key text is what one poll found: empty (no key), one character byte, or
// the two bytes 0 and the key code of an extended key. poll_key never
// waits; when it finds nothing the caller may wait for a key
// (wait_for_key), which costs nothing while no key comes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices.hpp"

namespace console {

struct Console;

// The keys of a run, over the key source of its devices (the terminal's or
// the stream's), with the rules they share:
// - before a wait, everything written so far goes to standard output (and,
//   into a transcript, the row as far as it has come);
// - the end of redirected input ends the run where it happens: in number
//   entry (RunState::lineEntry, while the line editor takes a line) with
//   "Input past end of file", at the results prompt as the end command does;
// - an interrupt from outside while standard input is redirected breaks the
//   run wherever it comes; in number entry it reaches the line editor as
//   Ctrl-Break, which breaks after the typed text.
// The console holds one (Console::keys); every service reads keys through it.
class ConsoleKeys final : public KeySource {
public:
    explicit ConsoleKeys(Console& console) : console_(console) {}
    ConsoleKeys(const ConsoleKeys&) = delete;
    ConsoleKeys& operator=(const ConsoleKeys&) = delete;
    bool key_waiting() override;
    // Everything written so far goes out first: the user sees what the wait is for.
    void wait_for_key() override;
    KeyPress take_key() override;
    void discard_typed_ahead() override;
    void pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake = -1) override;

private:
    Console& console_;
};

// Returns once a key press is waiting, without spinning (the rules above apply).
void wait_for_key(Console& console);

// PC key codes of the extended keys that the line editor acts on.
inline constexpr std::uint8_t kHomeKey = 71;
inline constexpr std::uint8_t kUpKey = 72;
inline constexpr std::uint8_t kLeftKey = 75;
inline constexpr std::uint8_t kRightKey = 77;
inline constexpr std::uint8_t kEndKey = 79;
inline constexpr std::uint8_t kInsKey = 82;
inline constexpr std::uint8_t kDelKey = 83;
inline constexpr std::uint8_t kCtrlLeftKey = 115;
inline constexpr std::uint8_t kCtrlRightKey = 116;
inline constexpr std::uint8_t kCtrlEndKey = 117;
inline constexpr std::uint8_t kF1Key = 59;
inline constexpr std::uint8_t kF10Key = 68;
inline constexpr std::uint8_t kF11Key = 133;
inline constexpr std::uint8_t kF12Key = 134;

// Character byte that the keyboard uses for nothing at all: always dropped.
inline constexpr std::uint8_t kLostByte = 253;

// An extended key: no character byte, or on a 101/102-key keyboard the
// grey keys' 224 or 240 with a key code. 224 or 240 without a key code is a
// character typed on the keypad (alpha, the equivalence sign).
bool is_extended(KeyPress key);

// Whether poll_key reports an extended key with this key code; the others
// are dropped.
bool gives_key_text(std::uint8_t keyCode);

// The next key text; empty when no key waits. Ctrl-Break and the dropped
// keys are taken and give nothing.
std::string poll_key(Console& console);

// The text with a-z folded to A-Z; every other byte unchanged.
std::string upper_case(std::string_view text);

// Same length and the same bytes in order.
bool texts_equal(std::string_view a, std::string_view b);

}  // namespace console
