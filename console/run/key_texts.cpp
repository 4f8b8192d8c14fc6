/*
 * Turns key presses from the console's key source into short strings a command loop can compare,
 * and supplies locale-free ASCII folding and byte comparison for them.
 */
#include "console/run/key_texts.hpp"

#include "console/console.hpp"
#include "console/keyboard.hpp"

namespace console {

void wait_for_key(Console& console) { console.keys.wait_for_key(); }

std::string poll_key(Console& console) {
    KeySource& keys = console.keys;
    while (keys.key_waiting()) {
        const KeyPress key = keys.take_key();
        // Ctrl-Break means nothing here: look at the next key instead.
        if (key == kCtrlBreak) continue;
        if (is_extended(key)) {
            if (!gives_key_text(key.scanCode)) return {};
            return std::string{'\0', static_cast<char>(key.scanCode)};
        }
        // A lost byte ends this poll with an empty text even when more keys wait behind it; the
        // next poll takes those.
        if (key.charCode == kLostByte) return {};
        return std::string(1, static_cast<char>(key.charCode));
    }
    return {};
}

std::string upper_case(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

bool texts_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace console
