/*
 * Reads one line by editing a record in memory and bringing the screen grid into step with it.
 * Typed bytes collect in a small pending group; other keys first place that group, then act on the
 * record. The redraw compares the record with the copy last drawn, and may scroll the viewport,
 * which moves the line's stored place. The display is updated when no key waits or the bell rings,
 * so the grid can run ahead of it.
 */
#include "console/run/line_editor.hpp"

#include <algorithm>
#include <cstring>

#include "console/console.hpp"
#include "console/keyboard.hpp"
#include "console/run/output.hpp"
#include "console/run_errors.hpp"
#include "console/run/sound.hpp"

namespace console {
namespace {

bool is_word_byte(std::uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

KeyAction classify_extended(std::uint8_t keyCode) {
    switch (keyCode) {
    case kDelKey: return KeyAction::Delete;
    case kLeftKey: return KeyAction::Left;
    case kRightKey: return KeyAction::Right;
    case kHomeKey: return KeyAction::Home;
    case kEndKey: return KeyAction::End;
    case kCtrlLeftKey: return KeyAction::WordLeft;
    case kCtrlRightKey: return KeyAction::WordRight;
    case kCtrlEndKey: return KeyAction::EraseToEnd;
    case kInsKey: return KeyAction::ToggleInsert;
    case kF11Key:
    case kF12Key: return KeyAction::Ignore;
    default: break;
    }
    if (keyCode >= kF1Key && keyCode <= kF10Key) return KeyAction::Ignore;
    // Every other key the keyboard reports has no use in a line: it rings.
    return gives_key_text(keyCode) ? KeyAction::Bell : KeyAction::Ignore;
}

// ToggleInsert must stay out of this list: run clears the mode before it acts, so the toggle could
// then only switch insert on, never off.
bool ends_insert_mode(KeyAction action) {
    switch (action) {
    case KeyAction::Enter:
    case KeyAction::Left:
    case KeyAction::Right:
    case KeyAction::Home:
    case KeyAction::End:
    case KeyAction::WordLeft:
    case KeyAction::WordRight:
    case KeyAction::EraseToEnd:
    case KeyAction::EraseLine:
    case KeyAction::Nothing:
        return true;
    default:
        return false;
    }
}

// Needs 0 <= index < lineLength, which the callers test. The tail moves left, so a forward copy is
// correct despite the overlap.
void erase_at(EntryLine& line, int index) {
    std::copy(line.lineText.begin() + index + 1, line.lineText.begin() + line.lineLength, line.lineText.begin() + index);
    --line.lineLength;
}

struct CellPlace {
    int row, column;
};

// Counts from column 1 of the line's first row. With 80 columns and a start in column 78, index 5
// has offset 82: one row down, column 3.
CellPlace cell_of(const TextScreen& screen, const LinePlace& place, int index) {
    const int offset = place.column - 1 + index;
    return CellPlace{place.row + offset / screen.columns, offset % screen.columns + 1};
}

// The cell of `index`, scrolling the viewport until its row is inside.
CellPlace reach(TextScreen& screen, LinePlace& place, int index) {
    CellPlace cell = cell_of(screen, place, index);
    // A line end on the bottom row scrolls the text up, so the line's start and the wanted cell
    // move up together. The caller's place changes too, which keeps later indexes on the right
    // cells.
    while (cell.row > screen.view.bottom) {
        screen.cursorRow = screen.view.bottom;
        screen_line_end(screen);
        --place.row;
        --cell.row;
    }
    return cell;
}

void write_cell(TextScreen& screen, LinePlace& place, int index, std::uint8_t byte) {
    const CellPlace cell = reach(screen, place, index);
    // Rows that scrolled off the top of the viewport are gone.
    if (cell.row < place.topRow || cell.row < 1) return;
    screen.at(cell.row, cell.column) = Cell{byte, screen.attribute};
    screen.dirty = true;
}

}  // namespace

KeyAction classify_key(KeyPress key) {
    if (key == kCtrlBreak) return KeyAction::Break;
    if (is_extended(key)) return classify_extended(key.scanCode);
    switch (key.charCode) {
    case 13: return KeyAction::Enter;
    case 8: return KeyAction::Backspace;
    case 29: return KeyAction::Left;
    case 28: return KeyAction::Right;
    case 11: return KeyAction::Home;
    case 14: return KeyAction::End;
    case 2: return KeyAction::WordLeft;
    case 6: return KeyAction::WordRight;
    case 5: return KeyAction::EraseToEnd;
    case 27:
    case 21: return KeyAction::EraseLine;
    case 18: return KeyAction::ToggleInsert;
    case 9: return KeyAction::Tab;
    case 20: return KeyAction::ToggleKeyRow;
    case 10: return KeyAction::Nothing;
    case 3: return KeyAction::Break;
    case 7:
    case 12:
    case 30:
    case 31: return KeyAction::Bell;
    case kLostByte: return KeyAction::Lost;
    default: return KeyAction::Type;
    }
}

// The limit depends on the mode. With 250 bytes in the line and the cursor at 10, a group of 6 is
// refused when inserting (256) but fits when overwriting (16).
bool place_bytes(EntryLine& line, std::string_view bytes) {
    const int n = static_cast<int>(bytes.size());
    const int at = line.cursorIndex;
    if (line.insertMode) {
        if (line.lineLength + n > kMaxLineLength) return false;
        // Copies from the end because the tail moves right over itself; a forward copy would
        // overwrite bytes not yet moved.
        std::copy_backward(line.lineText.begin() + at, line.lineText.begin() + line.lineLength,
                           line.lineText.begin() + line.lineLength + n);
        line.lineLength += n;
    } else {
        if (at + n > kMaxLineLength) return false;
        line.lineLength = std::max(line.lineLength, at + n);
    }
    std::memcpy(line.lineText.data() + at, bytes.data(), bytes.size());
    line.cursorIndex += n;
    return true;
}

void delete_left(EntryLine& line) {
    if (line.cursorIndex > 0) {
        --line.cursorIndex;
        erase_at(line, line.cursorIndex);
    } else if (line.lineLength > 0) {
        erase_at(line, 0);
    }
}

void delete_under(EntryLine& line) {
    if (line.cursorIndex < line.lineLength) erase_at(line, line.cursorIndex);
}

void move_left(EntryLine& line) {
    if (line.cursorIndex > 0) --line.cursorIndex;
}

void move_right(EntryLine& line) {
    if (line.cursorIndex < line.lineLength) ++line.cursorIndex;
}

// Skips separators, then the word before them, and stops on its first byte. In "ab, cd" the cursor
// goes from 6 to 4, then to 0.
void word_left(EntryLine& line) {
    int i = line.cursorIndex;
    while (i > 0 && !is_word_byte(line.lineText[i - 1])) --i;
    while (i > 0 && is_word_byte(line.lineText[i - 1])) --i;
    line.cursorIndex = i;
}

void word_right(EntryLine& line) {
    int i = line.cursorIndex;
    while (i < line.lineLength && is_word_byte(line.lineText[i])) ++i;
    while (i < line.lineLength && !is_word_byte(line.lineText[i])) ++i;
    line.cursorIndex = i;
}

void erase_to_end(EntryLine& line) { line.lineLength = line.cursorIndex; }

void erase_line(EntryLine& line) {
    line.lineLength = 0;
    line.cursorIndex = 0;
}

// Counts from the start of the line, not from the screen column: index 5 gives 3, index 8 gives 8.
int tab_width(const EntryLine& line) { return 8 - line.cursorIndex % 8; }

LinePlace start_line(TextScreen& screen) {
    if (screen.cursorColumn > screen.columns) {
        screen_line_end(screen);
        screen.at(screen.cursorRow, 1) = Cell{' ', screen.attribute};
    }
    screen.dirty = true;
    // A cursor above the viewport makes its own row the top: row 2 with a viewport from row 5
    // gives 2. Otherwise write_cell would drop the line's first rows.
    return LinePlace{screen.cursorRow, screen.cursorColumn, std::min(screen.cursorRow, screen.view.top)};
}

// Going from "abcd" to "abd", the first difference is index 2: "d" is written there and index 3 is
// blanked.
void redraw_line(TextScreen& screen, LinePlace& place, const EntryLine& shown, const EntryLine& line) {
    const int common = std::min(shown.lineLength, line.lineLength);
    int first = 0;
    while (first < common && shown.lineText[first] == line.lineText[first]) ++first;
    for (int i = first; i < line.lineLength; ++i) write_cell(screen, place, i, line.lineText[i]);
    for (int i = std::max(first, line.lineLength); i < shown.lineLength; ++i) write_cell(screen, place, i, ' ');
    // Comes last, since scrolling in write_cell moves the screen's cursor to the bottom row.
    place_cursor(screen, place, line.cursorIndex, line.lineLength);
}

void place_cursor(TextScreen& screen, LinePlace& place, int index, int length) {
    const CellPlace cell = reach(screen, place, index);
    // Just past a line that fills its last row: the next row's first cell,
    // blanked, as a line end would leave it.
    if (index == length && index > 0 && cell.column == 1 && cell.row >= 1) {
        screen.at(cell.row, 1) = Cell{' ', screen.attribute};
        screen.dirty = true;
    }
    // A cell scrolled out of a viewport smaller than the line: the cursor
    // waits on the viewport's first row instead.
    const int row = std::max({cell.row, place.topRow, 1});
    if (screen.cursorRow != row || screen.cursorColumn != cell.column) {
        screen.cursorRow = row;
        screen.cursorColumn = cell.column;
        screen.dirty = true;
    }
}

void ring_bell(Console& console) {
    wait_for_tones(console);
    if (console.run.stdoutIsConsole) console.devices.display.ring_bell();
}

namespace {

// The cursor as read_line shows it while it waits: on the cell of the
// cursor index, an underline to overwrite, a block to insert. It stays shown
// for the whole line: every update goes out in one write, so hiding it
// around each would only cost bytes.
void show_line(Console& console, const EntryLine& line) {
    TextScreen& screen = console.screen;
    const CursorShape shape = line.insertMode ? CursorShape::HalfBlock : CursorShape::Underline;
    if (!screen.cursorVisible || screen.cursorShape != shape) {
        screen.cursorVisible = true;
        screen.cursorShape = shape;
        screen.dirty = true;
    }
    present(console);
}

void hide_cursor(Console& console) {
    console.screen.cursorVisible = false;
    console.screen.dirty = true;
}

// The state of one line being typed. line_ is the text as edited, shown_ the text as last drawn
// into the grid; bytes in pending_ are in neither until place_pending.
class LineSession {
public:
    explicit LineSession(Console& console) : console_(console), place_(start_line(console.screen)) {}

    std::string run();

private:
    // Into the grid only: the display catches up once no key is waiting, so
    // keys typed ahead (a paste) cost one write, not one per group.
    void redraw() {
        redraw_line(console_.screen, place_, shown_, line_);
        shown_ = line_;
    }
    void bell() {
        // The grid may be ahead of the display here, and ring_bell can wait for tones, so the line
        // is shown first.
        show_line(console_, line_);
        ring_bell(console_);
    }
    void place(std::string_view bytes) {
        if (place_bytes(line_, bytes))
            redraw();
        else
            bell();
    }
    void place_pending() {
        if (pendingLength_ == 0) return;
        place(std::string_view(pending_.data(), static_cast<std::size_t>(pendingLength_)));
        // Emptied after a refusal too: the refused group is dropped, not tried again.
        pendingLength_ = 0;
    }
    void keep_typed(std::uint8_t byte) {
        // The 17th byte places the 16 before it and starts a new group, which keeps the index
        // inside pending_.
        if (pendingLength_ == kMaxPendingGroup) place_pending();
        pending_[pendingLength_++] = static_cast<char>(byte);
    }
    [[noreturn]] void break_line() {
        place_cursor(console_.screen, place_, line_.lineLength, line_.lineLength);
        hide_cursor(console_);
        break_program(console_);
    }
    void act(KeyAction action);

    Console& console_;
    LinePlace place_;
    EntryLine line_;
    EntryLine shown_;
    std::array<char, kMaxPendingGroup> pending_{};
    int pendingLength_ = 0;
};

std::string LineSession::run() {
    KeySource& keys = console_.keys;
    for (;;) {
        // The pending group has to be placed before show_line, or the display would lack the last
        // typed bytes while the user pauses.
        if (!keys.key_waiting()) {
            place_pending();
            show_line(console_, line_);
        }
        const KeyPress key = keys.take_key();
        const KeyAction action = classify_key(key);
        // Skipped before place_pending, so a lost key neither splits the pending group nor ends
        // insert mode.
        if (action == KeyAction::Lost) continue;
        if (action == KeyAction::Type) {
            keep_typed(key.charCode);
            continue;
        }
        // After a quick "abc" and Backspace, the "c" must be in the line to be deleted. Placing
        // the group before insert mode ends also keeps the mode it was typed in.
        place_pending();
        if (ends_insert_mode(action)) line_.insertMode = false;
        if (action == KeyAction::Enter) break;
        act(action);
    }
    hide_cursor(console_);
    // A redirected screen's transcript takes the row, figure and all, when
    // the line ends.
    return std::string(line_.text());
}

void LineSession::act(KeyAction action) {
    switch (action) {
    case KeyAction::Break: break_line();
    case KeyAction::Backspace: delete_left(line_); break;
    case KeyAction::Delete: delete_under(line_); break;
    case KeyAction::Left: move_left(line_); break;
    case KeyAction::Right:
        // At the end a blank joins the pending group and is drawn when that is placed. In a full
        // line of 255 bytes it is refused with a bell.
        if (line_.cursorIndex == line_.lineLength)
            keep_typed(' ');
        else
            move_right(line_);
        break;
    case KeyAction::Home: line_.cursorIndex = 0; break;
    case KeyAction::End: line_.cursorIndex = line_.lineLength; break;
    case KeyAction::WordLeft: word_left(line_); break;
    case KeyAction::WordRight: word_right(line_); break;
    case KeyAction::EraseToEnd: erase_to_end(line_); break;
    case KeyAction::EraseLine: erase_line(line_); break;
    case KeyAction::ToggleInsert: line_.insertMode = !line_.insertMode; break;
    case KeyAction::Tab: {
        constexpr std::string_view kBlanks = "        ";
        // The blanks follow the insert mode and the length limit like typed bytes. At index 250
        // the width is 6, which would reach 256, so the Tab is refused.
        place(kBlanks.substr(0, static_cast<std::size_t>(tab_width(line_))));
        return;
    }
    case KeyAction::ToggleKeyRow: set_key_row(console_, !console_.screen.keyRowShown); return;
    case KeyAction::Bell: bell(); return;
    default: return;
    }
    redraw();
}

}  // namespace

std::string read_line(Console& console) {
    // Sets the flag before the session first touches the screen and clears it on return or when an
    // exception leaves. A nested call would clear it early.
    struct Entering {
        RunState& run;
        explicit Entering(RunState& r) : run(r) { run.lineEntry = true; }
        ~Entering() { run.lineEntry = false; }
    } entering(console.run);
    return LineSession(console).run();
}

}  // namespace console
