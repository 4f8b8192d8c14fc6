/*
 * Builds the text of a table from right to left in detail: cell strings first, then column widths,
 * then padded lines. Amounts and years become plain strings without padding, and the widest of
 * them sets a column's width. The layout step turns those widths and the headings into final
 * widths plus finished heading lines, which the rows must then be appended with. One word wrapper
 * serves both headings and notes, and one row writer serves both headings and data, so they line
 * up. Nothing is kept between calls except two constant pictures.
 */
#include "planner/text_table.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "console/run/picture.hpp"

namespace planner {
namespace {

// The words of a heading on lines of at most `width` columns, each line as
// full as it goes; a word longer than the width has a line of its own.
std::vector<std::string> wrapped(std::string_view heading, std::size_t width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < heading.size()) {
        std::size_t end = heading.find(' ', start);
        if (end == std::string_view::npos) end = heading.size();
        const std::string_view word = heading.substr(start, end - start);
        // The 1 is the joining blank: "ab" and "cd" share a line from width 5 on. At width 0
        // nothing ever joins, which callers use to split a heading into its words.
        if (!lines.empty() && lines.back().size() + 1 + word.size() <= width) {
            lines.back() += ' ';
            lines.back() += word;
        } else {
            lines.emplace_back(word);
        }
        start = end + 1;
    }
    return lines;
}

void append_padded(std::string& out, std::string_view text, std::size_t width, bool left) {
    // Text wider than its column is kept whole and gets no padding; the test also keeps the
    // unsigned subtraction from wrapping round.
    const std::size_t pad = width > text.size() ? width - text.size() : 0;
    if (!left) out.append(pad, ' ');
    out += text;
    if (left) out.append(pad, ' ');
}

// "1,000" for one thousand, up to a million million; "10^18" beyond.
std::string unit_name(int thousands) {
    if (thousands > 4) return "10^" + std::to_string(3 * thousands);
    std::string name = "1";
    for (int k = 0; k < thousands; ++k) name += ",000";
    return name;
}

}  // namespace

std::string format_money(double value) {
    // The widest field a picture may hold: 21 integer positions with their
    // separators, the point and two decimals.
    static const console::NumericPicture kMoney{"", 21, true, true, 2, ""};
    std::string text = console::format_field(kMoney, value);
    text.erase(0, text.find_first_not_of(' '));
    // A tiny negative such as -0.004 can come out as "-0.00". The comparison works only once the
    // leading blanks are gone.
    if (text == "-0.00") text.erase(0, 1);
    return text;
}

// From the default the steps are cents, units of 1, units of 1,000 and so on; there is no last
// step, so a caller that loops needs its own end.
MoneyScale coarser(MoneyScale scale) {
    if (scale.cents)
        scale.cents = false;
    else
        ++scale.thousands;
    return scale;
}

std::string scaled_money(double value, const MoneyScale& scale) {
    if (scale.cents) return format_money(value);
    static const console::NumericPicture kWhole{"", 21, true, false, 0, ""};
    // 1,234,567 at thousands = 1 is formatted as 1234.567 with no decimals.
    const double quotient = value / std::pow(1000.0, scale.thousands);
    std::string text = console::format_field(kWhole, quotient);
    text.erase(0, text.find_first_not_of(' '));
    if (text == "-0") text.erase(0, 1);
    return text;
}

std::string scale_note(const MoneyScale& scale) {
    if (scale.cents) return {};
    if (scale.thousands == 0) return "amounts rounded to whole units (--csv has them in full)\n";
    return "amounts in units of " + unit_name(scale.thousands) + ", rounded (--csv has them in full)\n";
}

std::string wrap_words(std::string_view text) {
    std::string out;
    for (const std::string& line : wrapped(text, kTextColumns)) out += line + "\n";
    return out;
}

std::size_t least_width(const TextColumn& column) {
    std::size_t width = column.width;
    for (const std::string& word : wrapped(column.heading, 0)) width = std::max(width, word.size());
    return width;
}

std::size_t line_width(const std::vector<std::size_t>& widths) {
    // Without the test for empty, size() - 1 would wrap round. Widths 10, 8 and 6 give 4 + 24 =
    // 28.
    std::size_t total = widths.empty() ? 0 : 2 * (widths.size() - 1);
    for (const std::size_t width : widths) total += width;
    return total;
}

std::vector<std::size_t> lay_out(const std::vector<TextColumn>& columns, std::string& headings) {
    std::vector<std::size_t> widths(columns.size());
    std::vector<std::vector<std::string>> lines(columns.size());
    std::size_t mostWords = 1;
    for (const TextColumn& column : columns) mostWords = std::max(mostWords, wrapped(column.heading, 0).size());
    // The fewest heading lines at which the columns fit.
    for (std::size_t lineCount = 1; lineCount <= mostWords; ++lineCount) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            std::size_t width = least_width(columns[k]);
            while (wrapped(columns[k].heading, width).size() > lineCount) ++width;
            widths[k] = width;
            lines[k] = wrapped(columns[k].heading, width);
        }
        if (line_width(widths) <= kTextColumns) break;
    }
    std::size_t height = 0;
    for (const auto& heading : lines) height = std::max(height, heading.size());
    headings.clear();
    for (std::size_t row = 0; row < height; ++row) {
        std::vector<std::string> cells(columns.size());
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // The last line of every heading stands on the last heading row.
            const std::size_t above = height - lines[k].size();
            // Shorter headings leave their upper cells empty; the test also keeps row - above from
            // going below zero.
            if (row >= above) cells[k] = lines[k][row - above];
        }
        append_row(headings, columns, widths, cells);
    }
    return widths;
}

void append_row(std::string& out, const std::vector<TextColumn>& columns, const std::vector<std::size_t>& widths,
                const std::vector<std::string>& cells) {
    // `out` may already hold earlier rows, so the trimming below must not reach past this point. A
    // row of blanks becomes a bare LF.
    const std::size_t start = out.size();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k != 0) out += "  ";
        // `cells` and `widths` need an entry for every column; the indexes are not checked.
        append_padded(out, cells[k], widths[k], columns[k].left);
    }
    const std::size_t last = out.find_last_not_of(' ');
    out.resize(last == std::string::npos || last < start ? start : last + 1);
    out += '\n';
}

std::string format_year(double year) {
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), year, std::chars_format::fixed, 2);
    // Fixed notation of a huge value, such as 1e70, overflows the buffer; the shortest form fits.
    if (result.ec != std::errc{}) result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), year);
    std::string text(buffer.data(), result.ptr);
    // Zeros are trimmed only after a decimal point, never from an exponent: "25.50" becomes
    // "25.5", and "25.00" becomes "25." and then "25".
    if (text.find('.') != std::string::npos && text.find('e') == std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    // Follows the trimming, which turns "-0.00" into "-0".
    if (text == "-0") text.erase(0, 1);
    return text;
}

}  // namespace planner
