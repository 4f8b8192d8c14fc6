// The keyboard as the command loop and the line editor read it.
//
// A key text is what one poll found: empty (no key), one character byte, or
// the two bytes 0 and the key code of an extended key. poll_key never
// waits; when it finds nothing the caller may wait in the key source
// (wait_for_key), which costs nothing while no key comes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/devices.hpp"

namespace console {

struct Console;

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
