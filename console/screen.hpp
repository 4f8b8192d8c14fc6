// The text screen and the print items that every output channel shares.
//
// The screen is 25 rows of up to 80 coloured cells with one cursor. Output is
// made of print items: a text followed by a separator (Zone, Join, EndLine).
// The rules that place an item (the fit check, the 14-column print zones, the
// line end) are the same for the screen and the printer; each channel brings
// its own column, width, byte output and line end.
//
// Rows and columns are counted from 1; a channel's column from 0. Every
// operation that changes the grid brings the display up to date before it
// returns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices.hpp"
#include "console/run_errors.hpp"

namespace console {

struct Console;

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
// that a prompt is out before its answer is awaited. Colours, clearing and
// cursor moves write nothing.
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

class ScreenChannel final : public PrintChannel {
public:
    explicit ScreenChannel(Console& console) : console_(console) {}
    int column() const override;
    int width() const override;
    void put_byte(std::uint8_t byte) override;
    void end_line() override;

private:
    Console& console_;
};

// The screen operations of the planner.
void enter_text_mode(Console& console);
void set_columns(Console& console, int columns, std::optional<int> rows = std::nullopt,
                 const Site& site = Site::current());
void set_colors(Console& console, std::optional<int> foreground, std::optional<int> background,
                std::optional<int> border, const Site& site = Site::current());
void clear_view(Console& console);
void set_view(Console& console, int top, int bottom, const Site& site = Site::current());
void reset_view(Console& console);
void restore_screen(Console& console);

// One print item on the current channel. An EndLine item ends the print
// statement and makes the screen the current channel again.
void put_text(Console& console, std::string_view text, ItemSep sep, const Site& site = Site::current());

// The statement's line end on the current channel, then the screen is current
// again; used by items that always end their statement (pictures).
void end_statement(Console& console);

// Shows or takes away the key row on row 25 (the line editor's toggle).
void set_key_row(Console& console, bool shown);

// The screen's own line end: column 1 of the next row, scrolling the
// viewport at its bottom row.
void screen_line_end(TextScreen& screen);

// Writes bytes into the grid the way a teletype does: at the cursor, CR and LF
// acting, scrolling all 25 rows at the bottom, cells keeping their colours.
void teletype_write(TextScreen& screen, std::string_view bytes);

// Brings the display up to date with the grid, when something changed, and
// hands a transcript's finished text to standard output.
void present(Console& console);

// Adds the cursor's row as far as it has come to the transcript.
void transcribe_row_so_far(TextScreen& screen);

// Hands text for standard output outside the screen's rows (a fatal report,
// "*Break*") to it, noting whether a line was left open.
void write_outside_rows(Console& console, std::string_view text);

// Bytes for standard output: on the terminal they go into the grid as a
// teletype would; redirected they go to the stream unchanged.
void write_standard_output(Console& console, std::string_view bytes);

// Everything written so far goes out before the run waits for input.
void before_input_wait(Console& console);

// The frame that the display shows for the screen.
Frame frame_of(const TextScreen& screen);

}  // namespace console
