// The line editor: one line of up to 255 bytes typed and edited in place on
// the text screen, returned on Enter.
//
// The line is an EntryLine record changed by small pure edits; the screen is
// brought up to date apart from them (redraw_line), from the line as it was
// shown to the line as it is now. Keys mean:
//
//   bytes 32-255 (not 253), Ctrl-A D O P Q S V W X Y Z   typed
//   Enter          end the line          Ins, Ctrl-R    insert mode on/off
//   Backspace      delete left (at 0: under the cursor)   Del   delete under
//   Left  Ctrl-]   one left              Right  Ctrl-\  one right; a blank at the end
//   Home  Ctrl-K   start                 End    Ctrl-N  end
//   Ctrl-Left Ctrl-B  word left          Ctrl-Right Ctrl-F  word right
//   Ctrl-End  Ctrl-E  erase to the end   Esc    Ctrl-U  erase the line
//   Tab   Ctrl-I   blanks to the next multiple of 8
//   Ctrl-T         the key row on row 25 on/off
//   Ctrl-Enter (Ctrl-J)  nothing         Ctrl-C, Ctrl-Break  break the run
//   F1-F12 and extended keys without a key text: ignored
//   Up, Down, PgUp, PgDn, Ctrl-G L ^ _ and the other reported keys: bell
// Moves, erasures and Enter end insert mode. Typed bytes are gathered, up to
// 16, while more keys wait, and placed together: a group that would pass 255
// bytes is refused whole with one bell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/devices.hpp"
#include "console/screen.hpp"

namespace console {

struct Console;

inline constexpr int kMaxLineLength = 255;
inline constexpr int kMaxPendingGroup = 16;

struct EntryLine {
    std::array<std::uint8_t, kMaxLineLength> lineText{};
    int lineLength = 0;
    int cursorIndex = 0;  // 0..lineLength
    bool insertMode = false;

    std::string_view text() const {
        return std::string_view(reinterpret_cast<const char*>(lineText.data()), static_cast<std::size_t>(lineLength));
    }
    friend bool operator==(const EntryLine&, const EntryLine&) = default;
};

// What a key press asks of the line editor.
enum class KeyAction : std::uint8_t {
    Type,
    Enter,
    Backspace,
    Delete,
    Left,
    Right,
    Home,
    End,
    WordLeft,
    WordRight,
    EraseToEnd,
    EraseLine,
    ToggleInsert,
    Tab,
    ToggleKeyRow,
    Nothing,  // Ctrl-Enter: only ends insert mode
    Break,
    Ignore,   // no action and no bell
    Bell,
    Lost,     // as if no key had been pressed
};

KeyAction classify_key(KeyPress key);

// The pure edits. place_bytes puts the bytes at the cursor by the mode and
// moves the cursor past them; it refuses (false, line unchanged) bytes that
// would make the line longer than 255.
bool place_bytes(EntryLine& line, std::string_view bytes);
void delete_left(EntryLine& line);
void delete_under(EntryLine& line);
void move_left(EntryLine& line);
void move_right(EntryLine& line);  // at the end: nothing (read_line types a blank)
void word_left(EntryLine& line);
void word_right(EntryLine& line);
void erase_to_end(EntryLine& line);
void erase_line(EntryLine& line);
// The blanks of a Tab at the cursor: 1 to 8.
int tab_width(const EntryLine& line);

// Where the line stands on the screen: the cell of byte 0. It moves up with
// its row when the viewport scrolls.
struct LinePlace {
    int row = 1;
    int column = 1;
    // The first row the line may write to: what scrolls above it is gone.
    int topRow = 1;
};

// The place a line starts at the cursor; a cursor waiting to wrap after the
// last column goes to column 1 of the next row first.
LinePlace start_line(TextScreen& screen);

// Brings the grid from showing `shown` to showing `line`: the bytes from the
// first changed one on, blanks where the line got shorter, then the cursor
// at the cell of line.cursorIndex.
void redraw_line(TextScreen& screen, LinePlace& place, const EntryLine& shown, const EntryLine& line);

// Puts the cursor on the cell of `index` in a line of `length` bytes, never
// after the last column.
void place_cursor(TextScreen& screen, LinePlace& place, int index, int length);

// Lets the user type one line at the cursor and returns it on Enter, the
// cursor left where it stood. Ctrl-C and Ctrl-Break end the run (break).
std::string read_line(Console& console);

// Sounds the bell once, after the tones still queued have sounded.
void ring_bell(Console& console);

}  // namespace console
