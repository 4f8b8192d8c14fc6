// CSV records as spreadsheets write them, read as the bytes arrive: the
// fields each record gives, the line it began on, its separator, and the
// writer's fields read back as written.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "planner/csv.hpp"
#include "planner/csv_reader.hpp"

namespace {

// Feeds CSV text to the reader in pieces of a chosen size and compares what comes out with
// expected records, start lines, problems and separator. The helper read_all drives one reader
// over a whole input and gathers the results in parallel vectors, one entry per record at the same
// index. The tests go from a table of hand-written inputs, through a small record limit and an
// open quote, to fields written by append_csv_text and read back. Nearly all repeat the same input
// with several piece sizes, since the result must not depend on where a read ends.
struct Read {
    std::vector<std::vector<std::string>> records;
    std::vector<std::size_t> lines;
    std::vector<planner::CsvReader::Problem> problems;
    char separator = 0;
};

// Needs a chunk above zero, as the loop steps by it and would otherwise never reach the end of a
// non-empty input.
Read read_all(const std::string& input, std::size_t chunk, std::size_t limit = 1000) {
    planner::CsvReader reader(limit);
    Read read;
    auto take = [&] {
        const planner::CsvReader::Record& r = reader.record();
        // Only the first count fields belong to this record, so the copy stops there rather than
        // at the end of the vector.
        read.records.emplace_back(r.fields.begin(), r.fields.begin() + static_cast<std::ptrdiff_t>(r.count));
        read.lines.push_back(r.line);
        read.problems.push_back(r.problem);
    };
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        // One piece may complete several records, so next is called on the same piece until it
        // returns false; substr shortens the last piece to what is left.
        std::string_view piece = std::string_view(input).substr(at, chunk);
        while (reader.next(piece)) take();
    }
    // A last record without a line end, like the "d" of "a\rb\nc\r\nd", comes out only here.
    if (reader.finish()) take();
    read.separator = reader.separator();
    return read;
}

using Fields = std::vector<std::vector<std::string>>;

TEST(CsvReader, RecordsAndTheirFields) {
    struct Row {
        const char* note;
        std::string input;
        Fields records;
        // Where each record begins, counted from 1: line ends inside quotes, blank lines and
        // comments all move the count on.
        std::vector<std::size_t> lines;
        char separator;
    };
    // With ';' as separator a comma in a field comes back as a point, even inside quotes: "2,5"
    // gives 2.5. One semicolon against six commas still reads as ';', against eight as ','.
    const std::vector<Row> rows = {
        {"plain fields", "a,b\nc\n", {{"a", "b"}, {"c"}}, {1, 2}, ','},
        {"quotes taken off", "\"a\",\"b c\"\n", {{"a", "b c"}}, {1}, ','},
        {"a doubled quote is a quote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}, {1}, ','},
        {"an empty quoted field", "\"\",x\n", {{"", "x"}}, {1}, ','},
        {"separators and line ends inside quotes", "\"a,b;c\r\nd\",e\n", {{"a,b;c\r\nd", "e"}}, {1}, ','},
        {"empty fields, trailing too", "a,,b,\n", {{"a", "", "b", ""}}, {1}, ','},
        {"blanks before an opening quote go, those after stay", "  \"a\" ,b\n", {{"a ", "b"}}, {1}, ','},
        {"a quote inside an unquoted field is a character", "a\"b,c\n", {{"a\"b", "c"}}, {1}, ','},
        {"text after the closing quote", "\"a\"b,c\n", {{"ab", "c"}}, {1}, ','},
        {"CR alone, LF and CR LF end lines", "a\rb\nc\r\nd", {{"a"}, {"b"}, {"c"}, {"d"}}, {1, 2, 3, 4}, ','},
        {"blank lines and comments are no records, but count as lines", "\n  \n# x, \"y\n\r\na\n",
         {{"a"}}, {5}, ','},
        {"a record after lines inside quotes", "\"1\n2\n3\"\rb\n", {{"1\n2\n3"}, {"b"}}, {1, 4}, ','},
        {"';' with decimal commas", "8,5;3;\"2,5\"\n1,5;2\n", {{"8.5", "3", "2.5"}, {"1.5", "2"}}, {1, 2}, ';'},
        {"';' with a comma in each of seven fields", "1,1;2,2;3,3;4,4;5,5;6,6;7,7\n",
         {{"1.1", "2.2", "3.3", "4.4", "5.5", "6.6", "7.7"}}, {1}, ';'},
        {"six commas more than semicolons is still ';'", "a;b,c,d,e,f,g,h\n", {{"a", "b.c.d.e.f.g.h"}}, {1}, ';'},
        {"seven more is ','", "a;b,c,d,e,f,g,h,i,j\n", {{"a;b", "c", "d", "e", "f", "g", "h", "i", "j"}}, {1}, ','},
        {"a semicolon inside quotes does not count", "\"a;b\",c\nd;e\n", {{"a;b", "c"}, {"d;e"}}, {1, 2}, ','},
        {"only the first line decides", "a,b\nc;d\n", {{"a", "b"}, {"c;d"}}, {1, 2}, ','},
        {"the first line after comments decides", "# a,b,c,d,e,f,g,h,i\na;b\n", {{"a", "b"}}, {2}, ';'},
    };
    for (const Row& row : rows) {
        // Pieces of 1 split every CR LF and every doubled quote between two calls; 100 is longer
        // than any input here, so each arrives whole.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
            const Read read = read_all(row.input, chunk);
            const std::string where = std::string(row.note) + ", in reads of " + std::to_string(chunk);
            EXPECT_EQ(read.records, row.records) << where;
            EXPECT_EQ(read.lines, row.lines) << where;
            EXPECT_EQ(read.separator, row.separator) << where;
        }
    }
}

TEST(CsvReader, ARecordTooLongOrAQuoteNeverClosed) {
    using Problem = planner::CsvReader::Problem;
    // 10 bytes at most: the record's end is still found inside and after quotes.
    const Read read = read_all("0123456789\n\"0123456789\n\",x\na\n\"b,c\n", 1, 10);
    // The first record has exactly 10 bytes and passes; the quoted one holds 11 with its line feed
    // and is too long. Only the end of the input can show that the last quote stays open.
    EXPECT_EQ(read.problems, (std::vector<Problem>{Problem::None, Problem::TooLong, Problem::None,
                                                   Problem::QuoteNotClosed}));
    EXPECT_EQ(read.lines, (std::vector<std::size_t>{1, 2, 4, 5}));
    EXPECT_EQ(read.records[0], std::vector<std::string>{"0123456789"});
    EXPECT_EQ(read.records[2], std::vector<std::string>{"a"});
    // The open quote makes the comma and the line feed part of the one field.
    EXPECT_EQ(read.records[3], (std::vector<std::string>{"b,c\n"}));
}

// What the writer quotes, the reader reads back as it was, with the text
// of every field on one record.
TEST(CsvReader, TheWritersFieldsReadBackAsWritten) {
    const std::vector<std::string> texts = {
        "plain", "", "a,b", "say \"hi\"", "\"", "line\nend", "cr\rlf", "crlf\r\n", " blanks ", "semi;colon", "#x",
    };
    std::string line;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (k != 0) line += ',';
        planner::append_csv_text(line, texts[k]);
    }
    line += '\n';
    // Pins the written form too: plain and empty texts stay bare, a comma brings quotes, and an
    // inner quote is doubled.
    EXPECT_EQ(line.substr(0, 22), "plain,,\"a,b\",\"say \"\"hi") << line;
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1000}}) {
        const Read read = read_all(line + line, chunk);
        // Stops the test here if the count is wrong, because both records are indexed below.
        ASSERT_EQ(read.records.size(), 2u) << line;
        EXPECT_EQ(read.records[0], texts);
        EXPECT_EQ(read.records[1], texts);
        EXPECT_EQ(read.separator, ',');
    }
}

// Random texts of the bytes that matter, written by the writer after a
// header as its output has one: read back in pieces of any size, each
// record is the texts written.
TEST(CsvReader, RandomFieldsReadBackWhateverThePieces) {
    // The fixed seed makes a failing round come again on the next run with the same library.
    std::mt19937 random(2718);
    const std::string alphabet = "a1 ,;\"\r\n#.\t";
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::vector<std::string>> records;
        // The header holds a comma and no semicolon, which settles ',' before any random semicolon
        // is read.
        std::string input = "h1,h2\r\n";
        records.push_back({"h1", "h2"});
        // Counts down to 0 inclusive, giving one to six records.
        for (int r = pick(random) % 6; r >= 0; --r) {
            std::vector<std::string> fields = {"r" + std::to_string(r)};  // no comment, no blank line
            // None to four random fields follow the first, each of none to five bytes, so records
            // stay far below the limit of 1000.
            for (int f = pick(random) % 5; f > 0; --f) {
                std::string text;
                for (int n = pick(random) % 6; n > 0; --n) text += alphabet[static_cast<std::size_t>(pick(random)) % alphabet.size()];
                fields.push_back(text);
            }
            std::string line;
            for (std::size_t k = 0; k < fields.size(); ++k) {
                if (k != 0) line += ',';
                planner::append_csv_text(line, fields[k]);
            }
            // Line ends are mixed within one input. A lone CR cannot merge with what follows into
            // CR LF, because each record starts with 'r'.
            const char* ends[] = {"\n", "\r\n", "\r"};
            input += line + ends[pick(random) % 3];
            records.push_back(fields);
        }
        // The last size hands over the whole input at once; the header keeps it above zero.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, input.size()}) {
            const Read read = read_all(input, chunk);
            EXPECT_EQ(read.records, records) << "round " << round << ", in reads of " << chunk << ": " << input;
            EXPECT_EQ(read.separator, ',');
        }
    }
}

}  // namespace
