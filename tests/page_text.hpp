// What a printed page says, read back from the PDF or PostScript that a
// printer was given, and whether it is the report, line for line and column
// for column.
//
// The text comes from poppler's pdftotext -bbox: every word with its box, so
// that rows and columns are measured, not guessed from spacing (its -layout
// text drops blank rows and narrows wide gaps once ghostscript has been
// through the page). PostScript goes through ps2pdf first.
//
// The glyphs do not come back as the characters printed: texttopdf embeds
// its font without a table from glyphs to characters, so the text holds
// each glyph's own code instead (glyph number = character - 29 for the
// DejaVu font Debian uses), and ghostscript, given such a page, numbers the
// glyphs afresh in the order it meets them, from 32 up, so the page's first
// glyph comes back as a blank. Within one page the mapping is fixed, so the
// page is compared with the report under one consistent substitution of
// characters:
//
//   - one character of the report stands for one glyph code throughout the
//     page, and no two characters share a code;
//   - a glyph code that the extraction turns into white space (a code of 9
//     to 13 or 32) leaves its character blank on the page; that is allowed
//     for punctuation only, never for a letter or a digit;
//   - a blank of the report is either blank on the page or the one code
//     that stands for a blank (texttopdf draws inner blanks, not leading
//     ones);
//   - nothing stands on the page where the report has no character.
//
// So a changed, missing or moved letter or digit fails, as does a line out
// of its row; a consistent renaming of all the glyphs passes.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace page_text {

namespace fs = std::filesystem;

struct Word {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::u32string text;
};

struct Page {
    double width = 0, height = 0;
    std::vector<Word> words;
};

// The glyphs of a page on its character grid: (row, column) -> glyph code,
// white space left out. `problem` says why the page is not on a grid.
struct Grid {
    std::map<std::pair<int, int>, char32_t> cells;
    std::string problem;
};

struct Match {
    bool ok = false;
    std::string why;                         // the first difference, when not ok
    std::map<char, std::optional<char32_t>> substitution;  // character -> code (none: blank)
    int rowOffset = 0, columnOffset = 0;     // report (row, column) = grid (row, column) + offset
};

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs argv with standard output to `out` and standard error to `err`;
// true when it exited with 0.
inline bool run_tool(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (o >= 0) ::dup2(o, STDOUT_FILENO);
        if (e >= 0) ::dup2(e, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first of `tools` not found on PATH, or empty.
inline std::string missing_tool(const std::vector<std::string>& tools) {
    const char* path = std::getenv("PATH");
    const std::string dirs = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    for (const std::string& tool : tools) {
        bool found = false;
        std::stringstream in(dirs);
        for (std::string dir; !found && std::getline(in, dir, ':');)
            found = !dir.empty() && ::access((fs::path(dir) / tool).c_str(), X_OK) == 0;
        if (!found) return tool;
    }
    return "";
}

inline std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += 1 + extra;
    }
    return out;
}

inline std::string xml_unescape(std::string_view s) {
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&')
            for (const auto& [entity, c] : kEntities)
                if (s.substr(i).starts_with(entity)) {
                    out.push_back(c);
                    i += entity.size();
                    replaced = true;
                    break;
                }
        if (!replaced) out.push_back(s[i++]);
    }
    return out;
}

inline double attribute(std::string_view tag, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos) return NAN;
    const char* first = tag.data() + at + key.size();
    double value = NAN;
    std::from_chars(first, tag.data() + tag.size(), value);
    return value;
}

// The pages of pdftotext -bbox's XHTML.
inline std::vector<Page> parse_bbox(std::string_view xhtml) {
    std::vector<Page> pages;
    for (std::size_t at = 0; (at = xhtml.find('<', at)) != std::string_view::npos;) {
        const std::size_t end = xhtml.find('>', at);
        if (end == std::string_view::npos) break;
        const std::string_view tag = xhtml.substr(at, end - at + 1);
        if (tag.starts_with("<page ")) {
            pages.push_back(Page{attribute(tag, "width"), attribute(tag, "height"), {}});
        } else if (tag.starts_with("<word ") && !pages.empty()) {
            const std::size_t close = xhtml.find("</word>", end);
            if (close == std::string_view::npos) break;
            pages.back().words.push_back(Word{attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"),
                                              attribute(tag, "yMax"),
                                              utf8_to_u32(xml_unescape(xhtml.substr(end + 1, close - end - 1)))});
            at = close;
            continue;
        }
        at = end + 1;
    }
    return pages;
}

// The pages of a PDF, or of PostScript (through ps2pdf), with their words;
// `work` is a directory for the intermediate files, `problem` set on failure.
inline std::vector<Page> read_pages(const fs::path& document, const fs::path& work, std::string& problem) {
    fs::path pdf = document;
    const fs::path log = work / "tools.log";
    if (read_file(document).starts_with("%!PS")) {
        pdf = work / (document.filename().string() + ".pdf");
        if (!run_tool({"ps2pdf", document.string(), pdf.string()}, work / "ps2pdf.out", log)) {
            problem = "ps2pdf failed: " + read_file(log);
            return {};
        }
    }
    const fs::path bbox = work / (document.filename().string() + ".bbox.html");
    if (!run_tool({"pdftotext", "-bbox", pdf.string(), bbox.string()}, work / "pdftotext.out", log)) {
        problem = "pdftotext failed: " + read_file(log);
        return {};
    }
    return parse_bbox(read_file(bbox));
}

inline bool blank(char32_t c) { return c == U' ' || (c >= 9 && c <= 13) || c == 0xA0; }

// Places the words of a page on its character grid. The pitch is measured:
// the width of a glyph from the words, the height of a row from the
// smallest step between rows; every word must start on the grid.
inline Grid grid_of(const Page& page) {
    Grid grid;
    double width = 0;
    std::size_t glyphs = 0;
    std::vector<double> tops;
    for (const Word& w : page.words) {
        width += w.xMax - w.xMin;
        glyphs += w.text.size();
        tops.push_back(w.yMin);
    }
    if (glyphs == 0) {
        grid.problem = "the page is empty";
        return grid;
    }
    const double pitch = width / static_cast<double>(glyphs);
    std::sort(tops.begin(), tops.end());
    double rowStep = 0;
    for (std::size_t i = 1; i < tops.size(); ++i) {
        const double step = tops[i] - tops[i - 1];
        if (step > 0.5 && (rowStep == 0 || step < rowStep)) rowStep = step;
    }
    if (rowStep == 0) rowStep = 1;  // one row: every word has the same top
    double left = page.words.front().xMin;
    for (const Word& w : page.words) left = std::min(left, w.xMin);
    const double top = tops.front();
    for (const Word& w : page.words) {
        const double column = (w.xMin - left) / pitch;
        const double row = (w.yMin - top) / rowStep;
        const double glyphWidth = (w.xMax - w.xMin) / static_cast<double>(std::max<std::size_t>(1, w.text.size()));
        if (std::abs(column - std::round(column)) > 0.2 || std::abs(row - std::round(row)) > 0.2 ||
            std::abs(glyphWidth - pitch) > 0.05 * pitch) {
            std::ostringstream why;
            why << "a word off the character grid (pitch " << pitch << " x " << rowStep << " pt) at x " << w.xMin
                << ", y " << w.yMin;
            grid.problem = why.str();
            return grid;
        }
        const int r = static_cast<int>(std::lround(row));
        const int c = static_cast<int>(std::lround(column));
        for (std::size_t i = 0; i < w.text.size(); ++i) {
            if (blank(w.text[i])) continue;
            const auto [cell, fresh] = grid.cells.emplace(std::pair{r, c + static_cast<int>(i)}, w.text[i]);
            if (!fresh && cell->second != w.text[i]) {
                grid.problem = "two glyphs on one place of the grid";
                return grid;
            }
        }
    }
    return grid;
}

// A grid written out as rows of glyph codes, white space left out: for
// checking the comparison itself.
inline Grid grid_of_rows(const std::vector<std::u32string>& rows) {
    Grid grid;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(rows[r].size()); ++c)
            if (!blank(rows[r][c])) grid.cells[{r, c}] = rows[r][c];
    return grid;
}

// The lines of a report as printed: its CR LF line ends taken off.
inline std::vector<std::string> report_lines(std::string_view report) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find("\r\n", at);
        if (end == std::string_view::npos) {
            lines.emplace_back(report.substr(at));
            break;
        }
        lines.emplace_back(report.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

inline std::string describe(char32_t c) {
    std::ostringstream out;
    out << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c);
    return out.str();
}

inline bool letter_or_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The grid against the report's lines with the grid moved by (rows, columns).
inline Match match_at(const std::vector<std::string>& lines, const Grid& grid, int rows, int columns) {
    Match m;
    m.rowOffset = rows;
    m.columnOffset = columns;
    std::map<char32_t, char> codeOf;  // glyph code -> the character it stands for
    auto at = [&](int row, int column) -> std::optional<char32_t> {
        const auto cell = grid.cells.find({row - rows, column - columns});
        if (cell == grid.cells.end()) return std::nullopt;
        return cell->second;
    };
    auto fail = [&](int row, int column, const std::string& what) {
        std::ostringstream why;
        why << "line " << row + 1 << ", column " << column + 1 << ": " << what << " (\"" << lines[row] << "\")";
        m.why = why.str();
        return m;
    };
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const std::string& line = lines[row];
        for (int column = 0; column < static_cast<int>(line.size()); ++column) {
            const char c = line[column];
            const std::optional<char32_t> glyph = at(row, column);
            const auto known = m.substitution.find(c);
            if (!glyph) {
                if (c == ' ') continue;
                if (letter_or_digit(c)) return fail(row, column, std::string("'") + c + "' missing");
                if (known != m.substitution.end() && known->second)
                    return fail(row, column, std::string("'") + c + "' missing, printed elsewhere");
                m.substitution[c] = std::nullopt;
                continue;
            }
            // (A blank left out is not recorded: it may be drawn elsewhere.)
            if (known != m.substitution.end() && known->second != glyph)
                return fail(row, column,
                            std::string("'") + c + "' is " + describe(*glyph) + " here, " +
                                (known->second ? describe(*known->second) : std::string("blank")) + " elsewhere");
            const auto owner = codeOf.find(*glyph);
            if (owner != codeOf.end() && owner->second != c)
                return fail(row, column,
                            std::string("'") + c + "' printed as " + describe(*glyph) + ", which stands for '" +
                                owner->second + "' elsewhere");
            m.substitution[c] = glyph;
            codeOf[*glyph] = c;
        }
    }
    for (const auto& [place, glyph] : grid.cells) {
        const int row = place.first + rows;
        const int column = place.second + columns;
        if (row < 0 || row >= static_cast<int>(lines.size()) || column < 0 ||
            column >= static_cast<int>(lines[row].size())) {
            std::ostringstream why;
            why << "a glyph " << describe(glyph) << " at line " << row + 1 << ", column " << column + 1
                << ", where the report has nothing";
            m.why = why.str();
            return m;
        }
    }
    m.ok = true;
    return m;
}

// Whether the page's grid is the report's text, under one substitution of
// characters, at one place on the page. The page's first row and leftmost
// glyph are matched to each row and column of the report in turn; the
// reason given on failure is the one for the report's own first printed
// row and column.
inline Match match_report(std::string_view report, const Grid& grid) {
    Match result;
    if (!grid.problem.empty()) {
        result.why = grid.problem;
        return result;
    }
    const std::vector<std::string> lines = report_lines(report);
    int firstRow = -1, firstColumn = 1 << 20;
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        const std::size_t text = lines[row].find_first_not_of(' ');
        if (text == std::string::npos) continue;
        if (firstRow < 0) firstRow = row;
        firstColumn = std::min(firstColumn, static_cast<int>(text));
    }
    int gridRow = 1 << 20, gridColumn = 1 << 20;
    for (const auto& [place, glyph] : grid.cells) {
        gridRow = std::min(gridRow, place.first);
        gridColumn = std::min(gridColumn, place.second);
    }
    if (firstRow < 0 || grid.cells.empty()) {
        result.why = "nothing to compare";
        return result;
    }
    result = match_at(lines, grid, firstRow - gridRow, firstColumn - gridColumn);
    if (result.ok) return result;
    for (int row = 0; row < static_cast<int>(lines.size()); ++row)
        for (int column = 0; column < 80; ++column) {
            const Match m = match_at(lines, grid, row - gridRow, column - gridColumn);
            if (m.ok) return m;
        }
    return result;
}

// Reads `document` and compares its one page with `report`; empty when it
// matches, else what is wrong.
inline std::string page_is_report(const fs::path& document, std::string_view report, const fs::path& work) {
    std::string problem;
    const std::vector<Page> pages = read_pages(document, work, problem);
    if (!problem.empty()) return problem;
    if (pages.size() != 1) return "the document has " + std::to_string(pages.size()) + " pages, not one";
    const Match m = match_report(report, grid_of(pages.front()));
    return m.ok ? "" : m.why;
}

}  // namespace page_text
