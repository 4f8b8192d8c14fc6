// The comparison of a printed page with the report (tests/page_text.hpp):
// it must take the report however the glyphs were renamed, and refuse it
// when a letter or a digit changed, went missing or moved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/page_text.hpp"
#include "tests/worked_example.hpp"

namespace {

using page_text::Grid;
using page_text::grid_of_rows;
using page_text::match_report;

// The report's lines as a page would hold them, each character through
// `rename` (U+0020 left blank), at `top`/`left` of the grid.
std::vector<std::u32string> page_of(const std::string& report, char32_t (*rename)(char), int top = 0, int left = 0) {
    std::vector<std::u32string> rows(static_cast<std::size_t>(top));
    for (const std::string& line : page_text::report_lines(report)) {
        std::u32string row(static_cast<std::size_t>(left), U' ');
        for (char c : line) row.push_back(rename(c));
        rows.push_back(row);
    }
    return rows;
}

char32_t same(char c) { return static_cast<unsigned char>(c); }
// texttopdf's glyph numbers for Debian's DejaVu font: character - 29, so
// '=' becomes a blank and a blank becomes U+0003.
char32_t glyph_numbers(char c) { return static_cast<char32_t>(static_cast<unsigned char>(c) - 29); }
// Dingbats, as poppler names ghostscript's renumbered glyphs; blanks stay.
char32_t dingbats(char c) { return c == ' ' ? U' ' : 0x2700 + static_cast<unsigned char>(c); }

const std::string& report() { return worked_example::kReport; }

// The place of the report's (line, column), from 1, in a page made by
// page_of with no margin: its lines from the first.
std::pair<int, int> at(int line, int column) { return {line - 1, column - 1}; }

TEST(PageText, TheReportIsFoundUnderAnyConsistentRenamingAndAnywhereOnThePage) {
    struct Row {
        const char* note;
        std::vector<std::u32string> page;
    };
    const std::vector<Row> rows = {
        {"the characters themselves", page_of(report(), same)},
        {"texttopdf's glyph numbers ('=' and its kin blank, blanks drawn)", page_of(report(), glyph_numbers)},
        {"ghostscript's renumbering, blanks as blanks", page_of(report(), dingbats)},
        {"three rows down and nine columns in", page_of(report(), dingbats, 3, 9)},
    };
    for (const Row& row : rows) {
        const page_text::Match m = match_report(report(), grid_of_rows(row.page));
        EXPECT_TRUE(m.ok) << row.note << ": " << m.why;
    }
}

TEST(PageText, AChangedMissingOrMovedLetterOrDigitIsNotTheReport) {
    struct Row {
        const char* note;
        std::pair<int, int> place;  // report line and column of the change
        char32_t becomes;           // 0: the glyph is taken away
        int moveRows = 0, moveColumns = 0;
    };
    const std::vector<Row> rows = {
        {"the 9 of 7.93 printed as the 8's glyph", at(14, 54), dingbats('8')},
        {"the 3 of 7.93 printed as a glyph of its own", at(14, 55), dingbats('6')},
        {"the T of Tobrelvanquist printed as the o's glyph", at(4, 28), dingbats('o')},
        {"the 1 of 10.00000 missing", at(6, 51), 0},
        {"the % of the interest rate printed as the 5's glyph", at(6, 60), dingbats('5')},
        {"the last digit of 110.52 one column to the right", at(18, 55), 0, 0, 1},
        {"the last digit of 110.52 one row down", at(18, 55), 0, 1, 0},
    };
    for (const Row& row : rows) {
        Grid grid = grid_of_rows(page_of(report(), dingbats));
        const auto cell = grid.cells.find(row.place);
        ASSERT_NE(cell, grid.cells.end()) << row.note;
        const char32_t glyph = cell->second;
        grid.cells.erase(cell);
        if (row.becomes != 0) grid.cells[row.place] = row.becomes;
        if (row.moveRows != 0 || row.moveColumns != 0)
            grid.cells[{row.place.first + row.moveRows, row.place.second + row.moveColumns}] = glyph;
        const page_text::Match m = match_report(report(), grid);
        EXPECT_FALSE(m.ok) << row.note;
        EXPECT_NE(m.why, "") << row.note;
    }
}

TEST(PageText, LinesOutOfOrderOrAGlyphWhereTheReportHasNoneAreNotTheReport) {
    std::vector<std::u32string> swapped = page_of(report(), dingbats);
    std::swap(swapped[13], swapped[14]);  // the two monthly payments
    std::vector<std::u32string> extra = page_of(report(), dingbats);
    extra[19] = U"      \u2701";  // something on the last, empty line
    std::vector<std::u32string> shared = page_of(report(), [](char c) -> char32_t {
        return c == 'I' || c == 'F' ? U'\u2701' : dingbats(c);  // two letters, one glyph
    });
    struct Row {
        const char* note;
        std::vector<std::u32string> page;
    };
    const std::vector<Row> rows = {
        {"two lines swapped", swapped},
        {"a glyph on an empty line", extra},
        {"two letters printed with one glyph", shared},
        {"nothing printed", {}},
    };
    for (const Row& row : rows) EXPECT_FALSE(match_report(report(), grid_of_rows(row.page)).ok) << row.note;
}

// pdftotext -bbox's words are placed on the grid by their boxes.
TEST(PageText, WordsArePlacedOnTheGridByTheirBoxes) {
    const std::string xhtml =
        "<doc>\n<page width=\"612.000000\" height=\"792.000000\">\n"
        "<word xMin=\"18.000000\" yMin=\"36.000000\" xMax=\"32.400000\" yMax=\"48.000000\">ab</word>\n"
        "<word xMin=\"46.800000\" yMin=\"36.000000\" xMax=\"54.000000\" yMax=\"48.000000\">&lt;</word>\n"
        "<word xMin=\"18.000000\" yMin=\"48.000000\" xMax=\"25.200000\" yMax=\"60.000000\">c</word>\n"
        "<word xMin=\"25.200000\" yMin=\"72.000000\" xMax=\"32.400000\" yMax=\"84.000000\">&apos;</word>\n"
        "</page>\n</doc>\n";
    const std::vector<page_text::Page> pages = page_text::parse_bbox(xhtml);
    ASSERT_EQ(pages.size(), 1u);
    const Grid grid = page_text::grid_of(pages[0]);
    ASSERT_EQ(grid.problem, "");
    const std::map<std::pair<int, int>, char32_t> expected = {
        {{0, 0}, U'a'}, {{0, 1}, U'b'}, {{0, 4}, U'<'}, {{1, 0}, U'c'}, {{3, 1}, U'\''}};
    EXPECT_EQ(grid.cells, expected) << "rows 12 pt and columns 7.2 pt apart; the empty row kept";

    const std::string offGrid =
        "<page width=\"612\" height=\"792\">\n"
        "<word xMin=\"18.0\" yMin=\"36.0\" xMax=\"32.4\" yMax=\"48.0\">ab</word>\n"
        "<word xMin=\"50.0\" yMin=\"36.0\" xMax=\"57.2\" yMax=\"48.0\">c</word>\n"
        "</page>\n";
    EXPECT_NE(page_text::grid_of(page_text::parse_bbox(offGrid)[0]).problem, "") << "a word half a column over";
}

}  // namespace
