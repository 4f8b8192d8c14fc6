/*
 * Runs one number entry on the text screen: the prompt is written, keys are collected and echoed
 * until Enter, and the finished line is parsed. The typed string and the screen cells are changed
 * side by side, so each accepted key and each Backspace must touch both. Keys come from the
 * device's source through wait_key, which presents the screen before it blocks.
 */
#include "console/number_input.hpp"

#include <charconv>
#include <string>

#include "console/console.hpp"

namespace console {
namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kCtrlC = 3;
constexpr std::size_t kMaxLine = 255;

// Takes one key with the cursor shown at the typing position; it is hidden
// again for whatever the key makes us write.
KeyPress wait_key(Console& console) {
    console.screen.cursorVisible = true;
    console.screen.cursorShape = CursorShape::Underline;
    console.screen.dirty = true;
    present(console);
    const KeyPress key = console.devices.keys.take_key();
    console.screen.cursorVisible = false;
    console.screen.dirty = true;
    return key;
}

// Steps back over the row boundary: on an 80-column screen, row 5 column 1 leads to row 4 column
// 80. At row 1 column 1 the cursor stays and that cell is blanked.
void erase_last(Console& console) {
    TextScreen& screen = console.screen;
    if (screen.cursorColumn > 1) {
        --screen.cursorColumn;
    } else if (screen.cursorRow > 1) {
        --screen.cursorRow;
        screen.cursorColumn = screen.columns;
    }
    screen.at(screen.cursorRow, screen.cursorColumn) = Cell{' ', screen.attribute};
    screen.dirty = true;
}

std::string read_typed_line(Console& console) {
    std::string line;
    for (;;) {
        const KeyPress key = wait_key(console);
        if (key.charCode == kEnter) return line;
        // break_program throws ProgramEnd, so the typed text is dropped and the loop is left here.
        if (key.charCode == kCtrlC || (key.charCode == 0 && key.scanCode == 0)) break_program(console);
        if (key.charCode == kBackspace) {
            // An empty line ignores Backspace; otherwise pop_back would be undefined and the
            // prompt would be erased.
            if (!line.empty()) {
                line.pop_back();
                erase_last(console);
            }
        } else if (key.charCode >= 32 && key.charCode < 127 && line.size() < kMaxLine) {
            // Once 255 characters are held, further ones are neither stored nor echoed, while
            // Enter and Backspace still work.
            line += static_cast<char>(key.charCode);
            console.screenChannel.put_byte(key.charCode);
        }
        // The display catches up when the next key is awaited: the echo and
        // the cursor's new place go out together.
    }
}

}  // namespace

// Interim: plain decimal text only.
ParsedNumber parse_number(std::string_view text) {
    ParsedNumber parsed;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed.value);
    parsed.end = static_cast<std::size_t>(end - text.data());
    // The whole text must be consumed: "12" is accepted, while "12x" stops after two characters
    // and is refused. Empty text, a leading blank or plus sign, and an out-of-range value such as
    // "1e999" are refused as well.
    if (ec != std::errc{} || end != text.data() + text.size()) parsed = ParsedNumber{0, 0, NumberError::Refused};
    return parsed;
}

double read_number(Console& console, std::string_view prompt, const Site& site) {
    enter_service(console, site);
    ScreenChannel& screen = console.screenChannel;
    for (unsigned char byte : prompt) screen.put_byte(byte);
    screen.put_byte('?');
    screen.put_byte(' ');
    const std::string line = read_typed_line(console);
    // Ending the row before present lets the display show the entry as finished, with the last
    // echo included.
    screen.end_line();
    present(console);
    const ParsedNumber parsed = parse_number(line);
    return parsed.error == NumberError::None ? parsed.value : 0;
}

}  // namespace console
