// Key texts: the run's keys as the command loop reads them, above the
// Console. A key text is what one poll found: empty (no key), one character
// byte, or the two bytes 0 and the key code of an extended key. poll_key
// never waits; when it finds nothing the caller may wait for a key
// (wait_for_key), which costs nothing while no key comes. Both read through
// the console's keys, with their rules (console/keyboard.hpp).
#pragma once

#include <string>
#include <string_view>

namespace console {

struct Console;

// Returns once a key press is waiting, without spinning.
void wait_for_key(Console& console);

// The next key text; empty when no key waits. Ctrl-Break and the dropped
// keys are taken and give nothing.
std::string poll_key(Console& console);

// The text with a-z folded to A-Z; every other byte unchanged.
std::string upper_case(std::string_view text);

// Same length and the same bytes in order.
bool texts_equal(std::string_view a, std::string_view b);

}  // namespace console
