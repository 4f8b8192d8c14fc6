// The keyboard as the line editor reads it, and the rules of the run's keys.
// The key texts the command loop reads are console/run/key_texts.hpp's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "console/devices.hpp"
#include "console/run_errors.hpp"

namespace console {

// The keys of a run, over the key source of its devices (the terminal's or
// the stream's), with the rules they share:
// - before a wait, everything written so far goes to standard output (and,
//   into a transcript, the row as far as it has come);
// - the end of redirected input ends the run where it happens: in number
//   entry (RunState::lineEntry, while the line editor takes a line) with
//   "Input past end of file", at the results prompt as the end command does;
// - an interrupt from outside while standard input is redirected breaks the
//   run wherever it comes, in a pause too (a tone's wait, the bell's); in
//   number entry it reaches the line editor as Ctrl-Break, which breaks
//   after the typed text.
// The console holds one (Console::keys); every service reads keys through it.
// It reads the run's state and asks the rest of `hook`.
class ConsoleKeys final : public KeySource {
public:
    ConsoleKeys(RunHook& hook, KeySource& inner, const RunState& run) : hook_(hook), inner_(inner), run_(run) {}
    ConsoleKeys(const ConsoleKeys&) = delete;
    ConsoleKeys& operator=(const ConsoleKeys&) = delete;
    bool key_waiting() override;
    // Everything written so far goes out first: the user sees what the wait is for.
    void wait_for_key() override;
    KeyPress take_key() override;
    void discard_typed_ahead() override;
    Paused pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake = -1) override;

private:
    // The end of redirected input: in number entry there is no figure to
    // come, at the results prompt it is the end of the session. The hook
    // does not return from either.
    void input_ended();

    RunHook& hook_;
    KeySource& inner_;
    const RunState& run_;
};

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

}  // namespace console
