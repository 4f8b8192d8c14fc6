// Aligned text tables for the 80-column terminal, as the text schedule and
// the text sweep write them: columns separated by two blanks, headings in
// words over as few lines as the width allows (the last heading line right
// above the first row), and money written as the results are, with cents
// while the table fits so and coarser after that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace planner {

// The widest line a table, its notes and a chart may have: the terminal the
// planner itself needs.
inline constexpr std::size_t kTextColumns = 80;

// Money as the results are written: thousands separated, two decimals.
// A value that rounds to zero is "0.00", whatever its sign.
std::string format_money(double value);

// A year as the tables and their charts write it: at most two decimals, and
// no trailing zeros: 25, 25.5, 0.33.
std::string format_year(double year);

// How money is written in a table: in units of 1000^thousands, with two
// decimals or none.
struct MoneyScale {
    int thousands = 0;
    bool cents = true;
};

// The next scale: whole units after cents, then thousands, millions and on.
MoneyScale coarser(MoneyScale scale);

// `value` at `scale`; at the cents scale, format_money. A value too large
// for the scale's field begins with the overflow mark "%".
std::string scaled_money(double value, const MoneyScale& scale);

// Whether a cell holds a value too large for its field.
inline bool overflowed(std::string_view cell) { return !cell.empty() && cell.front() == '%'; }

// The line above a table whose money is not in cents, saying what it is in;
// empty at the cents scale.
std::string scale_note(const MoneyScale& scale);

// One column: its heading words, whether its cells stand at its left edge
// (else they are right-aligned), and the width of its widest cell.
struct TextColumn {
    std::string_view heading;
    bool left = false;
    std::size_t width = 0;
};

// The narrowest a column may be: its widest cell or the longest word of its
// heading.
std::size_t least_width(const TextColumn& column);

// The width of a line of the columns at `widths`, blanks between included.
std::size_t line_width(const std::vector<std::size_t>& widths);

// Lays the columns out within kTextColumns: each as wide as its widest cell,
// widened so its heading takes as few lines as possible, the same number for
// every column. Returns the widths, and the heading lines in `headings`
// (each ended by LF). The columns at their least widths must fit.
std::vector<std::size_t> lay_out(const std::vector<TextColumn>& columns, std::string& headings);

// `text` wrapped at its blanks into lines of at most kTextColumns, each
// ended by LF.
std::string wrap_words(std::string_view text);

// Appends one row: cell k padded to widths[k] on the side its column is not
// aligned to, two blanks between cells, no trailing blanks, and LF.
void append_row(std::string& out, const std::vector<TextColumn>& columns, const std::vector<std::size_t>& widths,
                const std::vector<std::string>& cells);

}  // namespace planner
