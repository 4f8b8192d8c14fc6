// The text screen and the print items that every output channel shares.
//
// The screen is 25 rows of up to 80 coloured cells with one cursor. Output is
// made of print items: a text followed by a separator (Zone, Join, EndLine).
// The rules that place an item (the fit check, the 14-column print zones, the
// line end) are the same for the screen and the printer; each channel brings
// its own column, width, byte output and line end.
//
// Rows and columns are counted from 1; a channel's column from 0. The
// operations here change the grid only; console/run/output.hpp brings the
// display up to date when the run waits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices.hpp"
#include "console/run_errors.hpp"

namespace console {

inline constexpr int kZoneWidth = 14;
inline constexpr std::uint8_t kStartAttribute = 0x07;

enum class ItemSep : std::uint8_t { Zone, Join, EndLine };

// The band of rows that scrolls and that clear_view blanks.
struct TextViewport {
    int top = 1;
    int bottom = 24;
};

// The screen as plain text, when standard output is not the terminal: each
// row becomes a line (LF) when a line end leaves it, cut after its last
// character or where the cursor stood, whichever is further right, so that
// an answer's trailing blanks stay and the rows read as on the screen.
// Before a wait for input the row is written once as far as it has come, so
// that a prompt is out before its answer is awaited. A cursor jump ends the
// row it leaves when anything of it is written or on it, and a jump down
// writes the rows it passes over as they stand (blank ones as empty lines):
// the transcript holds every row from the first it writes to the last.
// Colours and clearing write nothing.
struct Transcript {
    bool active = false;
    std::string text;     // not yet handed to standard output
    int row = 1;          // the row that `written` counts on
    int written = 0;      // columns of that row already in text
    bool rowOut = false;  // the row was written before a wait
    // What standard output was last given does not end with a line end.
    bool lineOpen = false;
};

struct TextScreen {
    int rows = kScreenRows;
    int columns = kMaxColumns;
    std::array<Cell, kScreenRows * kMaxColumns> cells{};
    int cursorRow = 1;
    // 1..columns + 1; columns + 1 is a full row waiting for its wrap.
    int cursorColumn = 1;
    std::uint8_t attribute = kStartAttribute;
    int foreground = 7;
    int background = 0;
    int border = 0;
    TextViewport view;
    bool cursorVisible = false;
    CursorShape cursorShape = CursorShape::Underline;
    bool keyRowShown = false;
    // The display was switched away from the mode it showed at start.
    bool modeChanged = false;
    // Something changed since the display was last brought up to date.
    bool dirty = false;
    Transcript transcript;

    Cell& at(int row, int column) { return cells[(row - 1) * kMaxColumns + (column - 1)]; }
    const Cell& at(int row, int column) const { return cells[(row - 1) * kMaxColumns + (column - 1)]; }
};

// An output destination for print items.
class PrintChannel {
public:
    virtual ~PrintChannel() = default;
    virtual int column() const = 0;
    virtual int width() const = 0;
    virtual void put_byte(std::uint8_t byte) = 0;
    virtual void end_line() = 0;
};

// The screen's print channel: the grid at its cursor.
class ScreenChannel final : public PrintChannel {
public:
    explicit ScreenChannel(TextScreen& screen) : screen_(screen) {}
    int column() const override;
    int width() const override;
    void put_byte(std::uint8_t byte) override;
    void end_line() override;

private:
    TextScreen& screen_;
};

// The grid's side of the planner's screen operations (console/run/output.hpp):
// each changes the grid only; bringing the display up to date is the
// caller's.

// The blank screen a mode switch leaves behind, `columns` wide.
void switch_mode(TextScreen& screen, int columns);
// Blanks the viewport, redoes row 25, and puts the cursor at the viewport's top.
void clear_view(TextScreen& screen);
// The lowest row a viewport may end on: 24 while the key row shows.
int max_view_bottom(const TextScreen& screen);
// Makes rows top..bottom the viewport, the cursor at its top.
void set_view(TextScreen& screen, int top, int bottom);
// The whole screen as the viewport, the key row apart, the cursor at 1,1.
void reset_view(TextScreen& screen);
// The screen as the run found it: the start mode and colour, no key row,
// the cursor shown in the start shape.
void restore_grid(TextScreen& screen);
// Shows or takes away the key row on row 25.
void set_key_row(TextScreen& screen, bool shown);
// Print item bytes at the cursor in the current attribute, wrapping as the
// screen's channel does.
void put_screen_bytes(TextScreen& screen, std::string_view bytes);
// Before a wait for input: the cursor's row as far as it has come goes to
// the transcript, once per row.
void transcribe_row_before_wait(TextScreen& screen);

// The screen's own line end: column 1 of the next row, scrolling the
// viewport at its bottom row.
void screen_line_end(TextScreen& screen);

// Writes bytes into the grid the way a teletype does: at the cursor, CR and LF
// acting, scrolling all 25 rows at the bottom, cells keeping their colours.
void teletype_write(TextScreen& screen, std::string_view bytes);

// Adds the cursor's row as far as it has come to the transcript.
void transcribe_row_so_far(TextScreen& screen);

// The frame that the display shows for the screen.
Frame frame_of(const TextScreen& screen);

}  // namespace console
