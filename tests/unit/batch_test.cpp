// --csv: lines of plans in, lines of results out, through the same number
// syntax, arithmetic and rounding as the form.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "planner/batch.hpp"
#include "planner/csv.hpp"
#include "fakes.hpp"

namespace {

// Every run writes this line first, even for empty input, so each expected output starts with it.
const std::string kHeader = std::string(planner::kPlanCsvHeader) + "\n";

// Both worked examples, computed by the same chains as the form.
const std::string kFirstExample =
    "10,5,5,0,100,1,1,7.926911870839284,8.333333333333334,102.54219275204811,105.12710963760242,"
    "110.51709180756478,\n";
// A row has thirteen columns: seven figures, five results and the error text. A computed plan
// therefore ends in a comma, a plan that failed in the calculation keeps its figures and leaves
// the results empty, and a line that could not be read starts with twelve commas.
const std::string kSecondExample =
    "5,5,5,0,100,2,3,12.5,13.814636475945596,331.5512754226943,110.51709180756477,128.40254166877415,\n";

struct Outcome {
    std::string out;
    planner::BatchSummary summary;
};

// Feeds the input in reads of at most chunk bytes, with neither stream a console, as when both are
// redirected. The flush check sits here so that each input of the tables goes through it as well.
Outcome run(const std::string& input, std::size_t chunk = 65536) {
    fakes::MemoryStreams streams;
    streams.stdinConsole = streams.stdoutConsole = false;
    streams.in = input;
    streams.chunk = chunk;
    Outcome outcome;
    outcome.summary = planner::run_batch(streams);
    EXPECT_EQ(streams.flushed, streams.out.size()) << "everything is flushed at the end";
    outcome.out = streams.out;
    return outcome;
}

TEST(Batch, LinesInLinesOut) {
    struct Row {
        const char* note;
        std::string input;
        std::string rows;  // after the header
        // Counts the computed and the failed plans together, so a single bad line gives 1 and 1.
        // Header, comment and blank lines count in neither number.
        std::size_t plans;
        std::size_t failed;
    };
    // The figures in a result row are written anew from the numbers read, not copied: 1e5 comes
    // back as 1e+05 and 2.50 as 2.5. The row " 1 0 ,5#,5!,&H0,1D2,1%,&O1" reads as 10, 5, 5, 0,
    // 100, 1, 1, which is why it must give exactly the first example's row.
    const std::vector<Row> rows = {
        {"nothing: the header alone", "", "", 0, 0},
        {"the worked examples", "10,5,5,0,100,1,1\n5,5,5,0,100,2,3\n", kFirstExample + kSecondExample, 2, 0},
        {"CR LF line ends", "10,5,5,0,100,1,1\r\n5,5,5,0,100,2,3\r\n", kFirstExample + kSecondExample, 2, 0},
        {"no line end after the last", "10,5,5,0,100,1,1", kFirstExample, 1, 0},
        {"a header line is skipped", "interest,inflation,x,x,x,x,x\n10,5,5,0,100,1,1\n", kFirstExample, 1, 0},
        {"empty and comment lines are skipped", "\n# plans\n   \n\r\n10,5,5,0,100,1,1\n", kFirstExample, 1, 0},
        {"only the first line can be a header", "10,5,5,0,100,1,1\ninterest,5,5,0,100,1,1\n",
         kFirstExample + ",,,,,,,,,,,,line 2: interest is not a number\n", 2, 1},
        {"a run error", "10,5,5,0,100,0,1\n", "10,5,5,0,100,0,1,,,,,,Division by zero\n", 1, 1},
        {"an overflowing plan", "10,5,5,0,100,1e5,1\n", "10,5,5,0,100,1e+05,1,,,,,,Overflow\n", 1, 1},
        {"a bad field", "10,5,5,0,abc,1,1\n", ",,,,,,,,,,,,line 1: provision is not a number\n", 1, 1},
        {"too few fields", "10,5,5\n", ",,,,,,,,,,,,line 1: 3 fields where 7 are needed\n", 1, 1},
        {"one field", "10\n", ",,,,,,,,,,,,line 1: 1 field where 7 are needed\n", 1, 1},
        {"too many fields", "10,5,5,0,100,1,1,9\n", ",,,,,,,,,,,,line 1: 8 fields where 7 are needed\n", 1, 1},
        {"the run goes on after a failure", "10,5,5\n5,5,5,0,100,2,3\n",
         ",,,,,,,,,,,,line 1: 3 fields where 7 are needed\n" + kSecondExample, 2, 1},
        {"a line too long for any plan is refused, not kept", std::string(200000, '1') + "\n10,5,5,0,100,1,1\n",
         ",,,,,,,,,,,,line 1: longer than any plan\n" + kFirstExample, 2, 1},
        {"figures as read, shortest form", "0.1,2.50,3,1000000,1e2,1,1\n",
         "0.1,2.5,3,1e+06,100,1,1,", 1, 0},
        {"the form's number syntax: blanks, D exponent, suffixes, radix constants",
         " 1 0 ,5#,5!,&H0,1D2,1%,&O1\n", kFirstExample, 1, 0},
        {"a blank field reads as 0, as Enter at once does on the form", "10,5,5, ,100,1,1\n", kFirstExample, 1,
         0},
        {"a figure beyond the doubles", "10,5,5,0,1e400,1,1\n", ",,,,,,,,,,,,line 1: provision: Overflow\n", 1, 1},
        {"a suffix the figure does not allow", "10,5,5,0,100,1.5%,1\n",
         ",,,,,,,,,,,,line 1: years_until: Type mismatch\n", 1, 1},
    };
    for (const Row& row : rows) {
        const Outcome outcome = run(row.input);
        EXPECT_EQ(outcome.out.substr(0, kHeader.size()), kHeader) << row.note;
        // Compares only as much output as the row spells out, so that a case may give the figures
        // and leave out the results. Output beyond that goes unnoticed here; the two counts below
        // still have to agree.
        EXPECT_EQ(outcome.out.substr(kHeader.size(), row.rows.size()), row.rows) << row.note;
        EXPECT_EQ(outcome.summary.plans, row.plans) << row.note;
        EXPECT_EQ(outcome.summary.failed, row.failed) << row.note;
    }
}

// The first line that is not empty or a comment is column names only when
// none of its first seven fields is a number; a byte-order mark before it
// changes nothing, however the reads cut it.
TEST(Batch, TheFirstLineIsColumnNamesOnlyWithoutANumber) {
    // The three bytes of the UTF-8 byte-order mark. Reads of one or two bytes cut it apart, so it
    // has to be recognised across reads.
    const std::string kMark = "\xEF\xBB\xBF";
    const std::string kNames = "interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of\n";
    struct Row {
        const char* note;
        std::string first;  // the first line; the second example follows it
        std::string rows;   // its row, if it has one, before the second example's
        std::size_t plans;
        std::size_t failed;
    };
    // The plans column tells the two readings apart: 1 when the first line was taken for names, 2
    // when it was taken for a plan. One number is enough for a plan, so "a,b,c,x,y,z,1" is a
    // failed plan and not a header, and its message names the first field that can't be read,
    // interest, not the one that decided.
    const std::vector<Row> rows = {
        {"column names", kNames, "", 1, 0},
        {"the output's own header, read back", std::string(planner::kPlanCsvHeader) + "\n", "", 1, 0},
        {"fewer names than figures", "a,b\n", "", 1, 0},
        {"names after a comment", "# my plans\n" + kNames, "", 1, 0},
        {"a plan", "10,5,5,0,100,1,1\n", kFirstExample, 2, 0},
        {"a plan with CR LF", "10,5,5,0,100,1,1\r\n", kFirstExample, 2, 0},
        {"a plan whose first figure is mistyped", "7o,2.5,3,0,40000,25,20\n",
         ",,,,,,,,,,,,line 1: interest is not a number\n", 2, 1},
        {"a plan with a name among its numbers", "interest,5,5,0,100,1,1\n",
         ",,,,,,,,,,,,line 1: interest is not a number\n", 2, 1},
        {"only the last figure a number", "a,b,c,x,y,z,1\n", ",,,,,,,,,,,,line 1: interest is not a number\n", 2,
         1},
        {"a blank field reads as 0: a plan", "a,b,c,x,y,z, \n", ",,,,,,,,,,,,line 1: interest is not a number\n",
         2, 1},
        {"a number too large is still a number", "1e400,b,c,x,y,z,w\n",
         ",,,,,,,,,,,,line 1: interest: Overflow\n", 2, 1},
        {"a number with a suffix it may not have", "x,y,z,u,v,1.5%,w\n",
         ",,,,,,,,,,,,line 1: interest is not a number\n", 2, 1},
        {"a short plan", "10,5,5\n", ",,,,,,,,,,,,line 1: 3 fields where 7 are needed\n", 2, 1},
        {"a number beyond the seventh field does not count", "a,b,c,x,y,z,w,8\n", "", 1, 0},
        {"a lone E is a number in the form's syntax (0)", "a,b,c,x,E,z,w\n",
         ",,,,,,,,,,,,line 1: interest is not a number\n", 2, 1},
    };
    // Each case runs with and without the mark and in three read sizes, and the output must be the
    // same throughout. The second example always follows, which shows that the run carries on
    // properly after either reading of the first line.
    for (const Row& row : rows) {
        for (const bool mark : {false, true}) {
            for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{65536}}) {
                const Outcome outcome = run((mark ? kMark : "") + row.first + "5,5,5,0,100,2,3\n", chunk);
                const std::string where = std::string(row.note) + (mark ? ", after a byte-order mark" : "") +
                                          ", in reads of " + std::to_string(chunk);
                EXPECT_EQ(outcome.out, kHeader + row.rows + kSecondExample) << where;
                EXPECT_EQ(outcome.summary.plans, row.plans) << where;
                EXPECT_EQ(outcome.summary.failed, row.failed) << where;
            }
        }
    }
}

// Only a whole mark at the very start is skipped; anything else that starts
// like one is part of the line.
TEST(Batch, AByteOrderMarkElsewhereIsPartOfItsLine) {
    // Leftover mark bytes become part of the first field, which is then no number. The other six
    // fields still are, so the line counts as a plan and is reported, not skipped as column names.
    const std::string unread = ",,,,,,,,,,,,line 1: interest is not a number\n";
    struct Row {
        const char* note;
        std::string input;
        std::string out;
    };
    // With two marks only the first is skipped and the second spoils the figure. The mark alone
    // leaves an empty input, so nothing but the header is written.
    const std::vector<Row> rows = {
        {"a mark on the second line", "10,5,5,0,100,1,1\n\xEF\xBB\xBF" "5,5,5,0,100,2,3\n",
         kHeader + kFirstExample + ",,,,,,,,,,,,line 2: interest is not a number\n"},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "10,5,5,0,100,1,1\n", kHeader + unread},
        {"the start of a mark", "\xEF\xBB" "10,5,5,0,100,1,1\n", kHeader + unread},
        {"the mark alone", "\xEF\xBB\xBF", kHeader},
        {"the mark and a plan without a line end", "\xEF\xBB\xBF" "10,5,5,0,100,1,1", kHeader + kFirstExample},
    };
    for (const Row& row : rows)
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{65536}})
            EXPECT_EQ(run(row.input, chunk).out, row.out) << row.note << ", in reads of " << chunk;
}

TEST(Batch, TheCountOfFailedPlansAgreesWithItsNumber) {
    EXPECT_EQ(planner::failed_plans_line(1, 1), "marquentis: 1 of 1 plan failed\n");
    // The noun follows the total and not the number of failures: 1 of 3 is still "plans", and the
    // singular needs a total of 1.
    EXPECT_EQ(planner::failed_plans_line(1, 3), "marquentis: 1 of 3 plans failed\n");
    EXPECT_EQ(planner::failed_plans_line(2, 2), "marquentis: 2 of 2 plans failed\n");
}

TEST(Batch, LinesAcrossReadsAndManyPlans) {
    std::string input;
    std::string expected = kHeader;
    for (int i = 0; i < 3000; ++i) {
        // The two lines alternate and differ in length, 17 and 18 bytes with their ends, so a line
        // that was lost, doubled or joined to its neighbour would show in the comparison of the
        // whole output.
        input += i % 2 ? "10,5,5,0,100,1,1\r\n" : "5,5,5,0,100,2,3\r\n";
        expected += i % 2 ? kFirstExample : kSecondExample;
    }
    // The input comes to 1500 times 35, or 52,500 bytes, so the largest read can hold all of it.
    // Reads of one byte part every CR from its LF, which must still count as one line end.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        const Outcome outcome = run(input, chunk);
        EXPECT_EQ(outcome.out, expected) << "read in pieces of " << chunk;
        EXPECT_EQ(outcome.summary.plans, 3000u);
    }
}

TEST(Batch, AnInterruptStopsTheRunWithWhatIsDone) {
    fakes::MemoryStreams streams;
    streams.in = "10,5,5,0,100,1,1\n5,5,5,0,100,2,3\n";
    // The first line is 16 characters and its line end, so the interrupt falls right after byte
    // 17, between the two plans. The first row must be written and flushed, the second never
    // started.
    streams.interruptAt = 17;
    const planner::BatchSummary summary = planner::run_batch(streams);
    EXPECT_TRUE(summary.interrupted);
    EXPECT_EQ(streams.out, kHeader + kFirstExample);
    EXPECT_EQ(streams.flushed, streams.out.size());
}

}  // namespace

// The plan of the first example padded with blanks to `length` bytes before
// its line end: within the limit it is computed, beyond it refused, however
// the bytes arrive and wherever the line starts.
TEST(Batch, ALineIsReadTheSameWhateverItsOffsetAndTheSizeOfTheReads) {
    // The limit applies to the line without its end: 65,536 bytes followed by CR LF are still
    // computed, although the line with its end is two bytes longer.
    constexpr std::size_t kLimit = 64 * 1024;
    const std::string plan = "10,5,5,0,100,1,1";
    struct Length {
        std::size_t bytes;
        const char* lineEnd;
        bool computed;
    };
    const std::vector<Length> lengths = {
        {kLimit - 1, "\n", true},  {kLimit, "\n", true},      {kLimit, "\r\n", true},
        {kLimit + 1, "\n", false}, {kLimit + 1, "\r\n", false}, {100000, "\n", false},
    };
    // These decide the offset at which the plan starts. The last one, 65,535 bytes and a line end,
    // puts it at byte 65,536, exactly where a read of that size ends; the 40,000-byte one makes
    // the plan straddle that boundary.
    const std::vector<std::pair<const char*, std::string>> before = {
        {"at the start", ""},
        {"after a 40,000-byte comment line", "#" + std::string(39999, 'c') + "\n"},
        {"after a 65,535-byte comment line", "#" + std::string(65534, 'c') + "\n"},
    };
    for (const Length& length : lengths) {
        // Blanks inside or after a figure are ignored, so the padding leaves the last figure at 1
        // and the result unchanged. The length must not be below the plan's own 16 bytes, or the
        // unsigned subtraction would wrap around.
        const std::string line = plan + std::string(length.bytes - plan.size(), ' ') + length.lineEnd;
        // The second example is expected in both cases: after a refused line, reading has to pick
        // up again exactly at the next one.
        const std::string expected =
            kHeader + (length.computed ? kFirstExample : ",,,,,,,,,,,,line 2: longer than any plan\n") + kSecondExample;
        for (const auto& [where, start] : before) {
            for (const std::size_t chunk : {std::size_t{1000}, std::size_t{65536}, std::size_t{1} << 20}) {
                // Without a comment line a blank line takes its place, because the error message
                // carries the line number and blank lines are counted. The plan then starts at
                // byte 1.
                const std::string lead = start.empty() ? "\n" : start;  // the plan is always line 2
                const Outcome outcome = run(lead + line + "5,5,5,0,100,2,3\n", chunk);
                EXPECT_EQ(outcome.out, expected) << length.bytes << " bytes with " << (length.lineEnd[0] == '\r' ? "CR LF" : "LF")
                                                 << ", " << where << ", in reads of " << chunk;
            }
        }
    }
}

TEST(Batch, AReadErrorStopsTheRunAndIsToldNotTakenForTheEnd) {
    fakes::MemoryStreams streams;
    streams.in = "10,5,5,0,100,1,1\n5,5,5,0,1";  // the second plan is cut short
    // Once the input is used up, the read reports this error where it would otherwise report the
    // end. A last line without a line end is normally answered, so taking the error for the end
    // would add a second, failed plan with 5 fields where 7 are needed.
    streams.failWith = EIO;
    const planner::BatchSummary summary = planner::run_batch(streams);
    EXPECT_EQ(summary.readError, EIO);
    EXPECT_EQ(summary.plans, 1u) << "the line cut short is not computed";
    EXPECT_EQ(streams.out, kHeader + kFirstExample);
    EXPECT_EQ(streams.flushed, streams.out.size());
}

// CSV as spreadsheets write it: quotes, a trailing empty column, ';' with
// decimal commas, CR alone as the line end; the results are the same
// plan's, however the bytes arrive.
TEST(Batch, SpreadsheetCsv) {
    // Used where a case is about reading the figures: the row must start with them, and the
    // results after them are left unchecked.
    const std::string kPlan = "8,3,3,0,40000,25,20,";  // the start of its row
    struct Row {
        const char* note;
        std::string input;
        std::string rows;  // after the header; a row ending in "," is checked for its start only
        std::size_t plans;
        std::size_t failed;
    };
    // The first line that is neither blank nor a comment settles the separator for the whole
    // input. "p;q,r,s,t,u,v,w,y,z" has 8 commas and 1 semicolon, a lead of 7, so the comma wins;
    // "8,5;3;3;0;40000;25;20" has 6 semicolons and 1 comma, so the semicolon wins and 8,5 is read
    // as 8.5. Line numbers count physical lines, those inside quotes included.
    const std::vector<Row> rows = {
        {"every field quoted", "\"10\",\"5\",\"5\",\"0\",\"100\",\"1\",\"1\"\n", kFirstExample, 1, 0},
        {"quoted names are column names", "\"interest\",\"inflation\",\"p\",\"q\",\"r\",\"s\",\"t\"\n" "10,5,5,0,100,1,1\n",
         kFirstExample, 1, 0},
        {"a quoted header with a comma in a name", "\"rate, %\",inflation,p,q,r,s,t\n10,5,5,0,100,1,1\n",
         kFirstExample, 1, 0},
        {"a comma inside quotes is no separator", "10,5,5,0,100,1,\"1,5\"\n",
         ",,,,,,,,,,,,line 1: years_of is not a number\n", 1, 1},
        {"a line end inside quotes belongs to the field", "10,5,5,0,100,1,\"1\n\"\n5,5,5,0,100,2,3\n",
         kFirstExample + kSecondExample, 2, 0},
        {"blanks around a quoted field", "10, \"5\" ,5,0,100,1,1\n", kFirstExample, 1, 0},
        {"empty trailing fields", "8,3,3,0,40000,25,20,\n8,3,3,0,40000,25,20,,,\n", kPlan + "*" + kPlan, 2, 0},
        {"a trailing field with something in it counts", "10,5,5,0,100,1,1,,x\n",
         ",,,,,,,,,,,,line 1: 9 fields where 7 are needed\n", 1, 1},
        {"a row of empty cells is skipped", ",,,,,,\n10,5,5,0,100,1,1\n\"\",,,,,,,\n", kFirstExample, 1, 0},
        {"a missing figure still reads as 0", "10,5,5,,100,1,1\n", kFirstExample, 1, 0},
        {"semicolons with decimal commas", "8,5;3;3;0;40000;25;20\n", "8.5,3,3,0,40000,25,20,", 1, 0},
        {"semicolons, quoted decimal commas, CR LF", "\"10\";5;5;0;\"100,0\";1;1\r\n", kFirstExample, 1, 0},
        {"a ';' header decides, then plans", "interest;inflation;p;q;r;s;t\n10;5;5;0;100;1;1\n", kFirstExample, 1, 0},
        {"a comment does not decide the separator", "# a; b; c\n10,5,5,0,100,1,1\n", kFirstExample, 1, 0},
        {"a blank line does not decide it either", "\n  \n10;5;5;0;100;1;1\n", kFirstExample, 1, 0},
        {"a comma in a ';' number that is no decimal", "10;5;5;0;1,0,0;1;1\n",
         ",,,,,,,,,,,,line 1: provision is not a number\n", 1, 1},
        {"commas outnumber the semicolons by more than six", "p;q,r,s,t,u,v,w,y,z\n10,5,5,0,100,1,1\n",
         kFirstExample, 1, 0},
        {"a semicolon in a quoted comma file's field", "\"p;q\",r,s,t,u,v,w\n10,5,5,0,100,1,1\n", kFirstExample, 1,
         0},
        {"CR alone ends each line", "10,5,5,0,100,1,1\r5,5,5,0,100,2,3\r", kFirstExample + kSecondExample, 2, 0},
        {"CR alone: lines are counted", "10,5,5,0,100,1,1\r\r10,5,5\r",
         kFirstExample + ",,,,,,,,,,,,line 3: 3 fields where 7 are needed\n", 2, 1},
        {"lines inside quotes are counted", "\"p\nq\",r,s,t,u,v,w\r\n10,5,5\n",
         ",,,,,,,,,,,,line 3: 3 fields where 7 are needed\n", 1, 1},
        {"a quote left open at the end", "10,5,5,0,100,1,1\n\"5,5,5,0,100,2,3\n",
         kFirstExample + ",,,,,,,,,,,,line 2: a quoted field is not closed\n", 2, 1},
        {"a quote inside an unquoted field is a character", "10,5,5,0,10\"0,1,1\n",
         ",,,,,,,,,,,,line 1: provision is not a number\n", 1, 1},
        {"a comment line may hold a quote", "# Bob's \"plan\n10,5,5,0,100,1,1\n", kFirstExample, 1, 0},
    };
    for (const Row& row : rows) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
            const Outcome outcome = run(row.input, chunk);
            const std::string where = std::string(row.note) + ", in reads of " + std::to_string(chunk);
            // An ASSERT, because the substr below would throw if the output were shorter than the
            // header.
            ASSERT_EQ(outcome.out.substr(0, kHeader.size()), kHeader) << where;
            std::string rest = outcome.out.substr(kHeader.size());
            // "*" stands between rows whose starts alone are checked.
            std::size_t from = 0;
            // Walks through the expected text piece by piece. For kPlan + "*" + kPlan the first
            // pass compares the start of the first row, drops that row from rest and moves past
            // the star; the second finds no star, compares what remains and stops. Without a star
            // the whole text is compared in one pass.
            for (std::size_t star = row.rows.find('*');; star = row.rows.find('*', from)) {
                const std::string part = row.rows.substr(from, star - from);
                EXPECT_EQ(rest.substr(0, part.size()), part) << where << "\n" << outcome.out;
                if (star == std::string::npos) break;
                // Removes the rest of the current row together with its line end. If there is no
                // line end, find gives npos, adding 1 wraps to 0 and nothing is erased, so the
                // next comparison fails by itself.
                rest.erase(0, std::min(rest.size(), rest.find('\n') + 1));
                from = star + 1;
            }
            EXPECT_EQ(outcome.summary.plans, row.plans) << where;
            EXPECT_EQ(outcome.summary.failed, row.failed) << where;
        }
    }
}

// A line is answered when its line end is read, before any byte of the
// next: with a CR alone too, and for the first line, whose separator is
// found from it.
TEST(Batch, EachPlanIsAnsweredWhenItsLineEnds) {
    // The lone CR is the delicate case: whether an LF follows is not known yet, and the line has
    // to be answered without waiting to find out.
    for (const std::string lineEnd : {"\n", "\r", "\r\n"}) {
        // The same plan in both separators. As it is the first line, the separator must be settled
        // from this line alone, before the next one arrives.
        for (const std::string first : {"10,5,5,0,100,1,1", "10;5;5;0;100;1;1"}) {
            fakes::MemoryStreams streams;
            streams.in = first + lineEnd + "5,5,5,0,100,2,3";
            streams.chunk = first.size() + lineEnd.size();  // the first read ends with the line end
            streams.interruptAt = streams.chunk;             // and nothing more comes
            planner::run_batch(streams);
            // Exactly one row may appear. The second plan is in the input, but the interrupt comes
            // before any of its bytes are delivered.
            EXPECT_EQ(streams.out, kHeader + kFirstExample) << first << " with line end " << lineEnd.size();
        }
    }
}
