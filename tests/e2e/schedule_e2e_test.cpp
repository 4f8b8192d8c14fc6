// --schedule, --sweep and --solve from the real program: what reaches standard
// output and standard error, the exit status, and the terminal left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.hpp"

namespace {

using e2e::PtySession;

// Each test hands a command line to run, which starts the real binary on a pseudo-terminal, waits
// for its end and returns an Outcome to compare with exact text or the start of a message. The
// three modes are also held against one another: a solved plan must give what --sweep or
// --schedule gives for the same figures. The runs share no state but the names of two temporary
// files, which run removes before it returns. The expected output is written out in full in many
// places, so a change to a column, a rounding or a message has to be made here as well.
const std::string kBinary = MARQUENTIS_BINARY;

// A file that can't be opened gives an empty string, just as an empty file does, so a caller that
// needs the file to exist has to check for that.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The starting values count as failure: a status of -1 equals no expected exit status, and
// modesAsFound turns true only once the modes have been compared.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    bool modesAsFound = false;
};

// Where standard output goes: a file of the test's (read back as `out`), a
// file given (not read), or the terminal itself (what the program wrote
// there, each LF that the terminal made CR LF an LF again).
constexpr const char* kOwnFile = nullptr;
// Told apart from a path by its address, not by its text: callers must pass this very pointer,
// since another "" need not compare equal to it.
const char* const kTerminal = "";

// The process number in the file names keeps test programs running side by side apart. Within one
// program the runs follow one another, so they can use the same names again.
Outcome run(const std::vector<std::string>& args, const std::string& lang = "C", const char* stdoutFile = kOwnFile) {
    const std::string base = ::testing::TempDir() + "marquentis-e2e-report-" + std::to_string(::getpid());
    e2e::StartOptions options;
    // For the terminal the option stays unset. A null pointer selects the test's own file, and any
    // other pointer is taken as a path.
    if (stdoutFile != kTerminal) options.stdoutFile = stdoutFile ? std::string(stdoutFile) : base + ".out";
    options.stderrFile = base + ".err";
    options.environment = {{"LANG", lang}};
    std::vector<std::string> argv = {kBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    PtySession session;
    session.start_command(argv, options);
    const e2e::ProcessEnd end = session.wait_exit();
    Outcome outcome;
    // A program ended by a signal, or not ended at all, becomes -1, so it can't pass for an exit
    // status of the same number.
    outcome.status = end.kind == e2e::ProcessEnd::Kind::Exited ? end.value : -1;
    if (!stdoutFile) outcome.out = contents(base + ".out");
    if (stdoutFile == kTerminal) {
        const std::string& shown = session.output();
        // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a CR on its
        // own or at the very end stays and would show up in a comparison.
        for (std::size_t k = 0; k < shown.size(); ++k)
            if (!(shown[k] == '\r' && k + 1 < shown.size() && shown[k + 1] == '\n')) outcome.out += shown[k];
    }
    outcome.err = contents(base + ".err");
    // mode_difference describes what changed, so an empty text means that the terminal's modes are
    // as they were at the start.
    outcome.modesAsFound = e2e::mode_difference(session.modes_at_start(), session.current_modes()).empty();
    // Only the test's own names are removed, never a path the caller gave. Where no .out file was
    // made the call fails, and its result is ignored.
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return outcome;
}

Outcome run_on_terminal(const std::vector<std::string>& args) { return run(args, "C", kTerminal); }

TEST(ScheduleMode, TheFirstWorkedExampleYearByYear) {
    const Outcome text = run({"--schedule=10,5,5,0,100,1,1"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(text.modesAsFound);
    // The figures check one another: 97.54 paid in and 10.26 earned make the 107.80 taken out,
    // which leaves 0.00. Inflation of 5 compounds continuously, so 102.54 / e^0.05 = 97.54 in
    // today's money.
    const std::string expected =
        "Year  Phase    Monthly Deposit  Yearly Income  Balance  Balance in Today's Money\n"
        "   0  start               7.93                    0.00                      0.00\n"
        "   1  saving              8.33         105.13   102.54                     97.54\n"
        "   2  retired                          110.52     0.00                      0.00\n"
        "\n"
        "Paid in           97.54\n"
        "Interest earned   10.26\n"
        "Taken out        107.80\n"
        "\n"
        "The balance at retirement, 102.54, is the Savings at Retirement.\n"
        "The balance at the end is 0.00.\n"
        "In every row, the balance changes by what was paid in and earned, less what was\n"
        "taken out.\n";
    EXPECT_EQ(text.out, expected);

    // Figures pasted from a file that a spreadsheet wrote may begin with a
    // byte-order mark.
    const Outcome marked = run({"--schedule=\xEF\xBB\xBF" "10,5,5,0,100,1,1"});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out, text.out);

    const Outcome csv = run({"--schedule=10,5,5,0,100,1,1", "--csv"});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "year,phase,deposit_monthly,income_yearly,paid_in,taken_out,interest,balance,balance_today");
    // Four line ends are the header and the rows of years 0, 1 and 2; the totals and sentences
    // below the text table have no place in the CSV.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4) << csv.out;
}

TEST(ScheduleMode, TheChartFollowsTheLocale) {
    const Outcome ascii = run({"--schedule=10,5,5,0,100,1,1", "--chart"}, "C");
    const Outcome utf8 = run({"--schedule=10,5,5,0,100,1,1", "--chart"}, "C.UTF-8");
    // The line ends on both sides of the searched text pin the whole row: 59 or 61 marks would not
    // match.
    EXPECT_NE(ascii.out.find("\n1 |" + std::string(60, '#') + "\n"), std::string::npos) << ascii.out;
    std::string blocks;
    // A block takes several bytes in UTF-8, so it can't be repeated by the string constructor that
    // repeats '#'.
    for (int i = 0; i < 60; ++i) blocks += "\u2588";
    EXPECT_NE(utf8.out.find("\n1 \u2502" + blocks + "\n"), std::string::npos) << utf8.out;
}

TEST(ScheduleMode, RefusalsAndFailures) {
    // err holds how standard error must begin, not all of it, so a row can stop before wording or
    // digits that it does not want to fix.
    struct Row {
        const char* note;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 2 goes with a command line that can't be read as asked, status 1 with one that was
    // read but whose plan or schedule then fails. The solved plan's message stops at the minus
    // sign, because which negative value the solver finds is left open.
    const Row rows[] = {
        {"no years to save: the plan's own RunError", {"--schedule=10,5,5,0,100,0,1"}, 1, "marquentis: Division by zero\n"},
        {"too few figures", {"--schedule=1,2"}, 2, "marquentis: a plan is seven figures"},
        {"negative years", {"--schedule=8,3,3,0,40000,-5,20"}, 1,
         "marquentis: a schedule needs years of 0 or more: years_until is -5\n"},
        {"a solved plan of negative years",
         {"--solve=years_until=-30:-1", "--for=initial_monthly_payment=-5000", "--schedule", "8,3,3,0,40000,x,20"}, 1,
         "marquentis: a schedule needs years of 0 or more: years_until is -"},
        {"a step of 0", {"--sweep=interest=3:8:0", "1,1,1,1,1,1,1"}, 2, "marquentis: --sweep="},
        {"an unknown figure name", {"--sweep=rate=1:2:1", "1,1,1,1,1,1,1"}, 2, "marquentis: "},
    };
    for (const Row& row : rows) {
        const Outcome outcome = run(row.args);
        EXPECT_EQ(outcome.status, row.status) << row.note << ": " << outcome.err;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means "begins with".
        EXPECT_EQ(outcome.err.rfind(row.err, 0), 0u) << row.note << ": " << outcome.err;
        // A refusal must come before any output: a script never gets half a table along with the
        // error.
        EXPECT_EQ(outcome.out, "") << row.note;
        EXPECT_TRUE(outcome.modesAsFound) << row.note;
    }
    // On Linux every write to /dev/full fails for lack of space, so this shows that a failed write
    // reaches the exit status although the plan itself is sound.
    const Outcome full = run({"--schedule=10,5,5,0,100,1,1"}, "C", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "marquentis: standard output: No space left on device\n");
}

TEST(SweepMode, OnePlanLinePerValue) {
    const Outcome sweep = run({"--sweep=interest=3:8:2.5", "8,3,3,0,40000,25,20"});
    EXPECT_EQ(sweep.status, 0) << sweep.err;
    std::istringstream lines(sweep.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // From 3 to 8 in steps of 2.5 gives 3, 5.5 and 8, both ends included, and the header makes
    // four. The test has to stop here on another count, since the rows are indexed below.
    ASSERT_EQ(rows.size(), 4u) << sweep.out;
    EXPECT_EQ(rows[0].rfind("interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of,", 0), 0u);
    EXPECT_EQ(rows[1].rfind("3,3,3,0,40000,25,20,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("5.5,3,3,0,40000,25,20,", 0), 0u) << rows[2];
    // The comma at the end belongs to the last column, the error message, which is empty for a
    // plan that works.
    EXPECT_EQ(rows[3], "8,3,3,0,40000,25,20,846.0957247334524,1791.184663316632,1070559.3868330158,"
                       "84680.000664507,154297.02122787898,");

    // The values are the decimals written, not their binary sums.
    const Outcome tenths = run({"--sweep=interest=0.7:0.9:0.1", "8,3,3,0,40000,25,20"});
    EXPECT_EQ(tenths.status, 0) << tenths.err;
    std::vector<std::string> firstFields;
    std::istringstream tenthLines(tenths.out);
    for (std::string line; std::getline(tenthLines, line);) firstFields.push_back(line.substr(0, line.find(',')));
    // Adding 0.1 to 0.7 in doubles gives 0.7999999999999999, which would show in the first column
    // if the steps were simply summed.
    EXPECT_EQ(firstFields, (std::vector<std::string>{"interest", "0.7", "0.8", "0.9"})) << tenths.out;

    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: written together, \xBF and the 8 would be read as one escape.
    const Outcome marked = run({"--sweep=interest=3:8:2.5", "\xEF\xBB\xBF" "8,3,3,0,40000,25,20"});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out, sweep.out);

    // A plan that fails keeps its line, and the status says so, as --csv does.
    const Outcome failing = run({"--sweep=years_until=0:1:1", "8,3,3,0,40000,25,20"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.err, "marquentis: 1 of 2 plans failed\n");
    // Five empty fields stand where the results would be, so the message stays in its own column.
    // The second plan, with 1 year, is still computed.
    EXPECT_NE(failing.out.find("\n8,3,3,0,40000,0,20,,,,,,Division by zero\n"), std::string::npos) << failing.out;
    const Outcome alone = run({"--sweep=years_until=0:0:1", "8,3,3,0,40000,25,20"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "marquentis: 1 of 1 plan failed\n");
}

// On a terminal --sweep writes a table for its reader; to a file or a pipe,
// or with --csv, the CSV that scripts read, as before.
TEST(SweepMode, ATableOnTheTerminalAndCsvElsewhere) {
    const Outcome table = run_on_terminal({"--sweep=interest=3:8:2.5", "8,3,3,0,40000,25,20"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.err, "");
    EXPECT_TRUE(table.modesAsFound);
    // The provisions are the same in each row because they depend on inflation and years, not on
    // interest: 40000 * e^(0.03 * 25) = 84,680.00. The last row is the CSV line of the test above,
    // rounded: 846.0957... becomes 846.10.
    EXPECT_EQ(table.out,
              "           Initial     Final                  Initial       Final\n"
              "Interest   Monthly   Monthly    Savings at     Annual      Annual\n"
              "  Rate %   Payment   Payment    Retirement  Provision   Provision\n"
              " 3.00000  2,666.67  5,645.33  1,693,600.01  84,680.00  154,297.02\n"
              " 5.50000  1,510.59  3,197.92  1,332,759.36  84,680.00  154,297.02\n"
              " 8.00000    846.10  1,791.18  1,070,559.39  84,680.00  154,297.02\n");

    // A plan that fails has its message in place of its results, and the
    // status says so, as for CSV.
    const Outcome failing = run_on_terminal({"--sweep=years_until=0:1:1", "8,3,3,0,40000,x,20"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.err, "marquentis: 1 of 2 plans failed\n");
    EXPECT_NE(failing.out.find("\n      0.00  Division by zero\n"), std::string::npos) << failing.out;

    const Outcome csvOnTerminal = run_on_terminal({"--sweep=interest=3:8:2.5", "8,3,3,0,40000,25,20", "--csv"});
    const Outcome csvToFile = run({"--sweep=interest=3:8:2.5", "8,3,3,0,40000,25,20"});
    EXPECT_EQ(csvOnTerminal.status, 0) << csvOnTerminal.err;
    EXPECT_EQ(csvToFile.out.rfind("interest,inflation,", 0), 0u) << csvToFile.out;
    // The two can be equal byte for byte only because run has taken out the CR that the terminal
    // adds to each line end.
    EXPECT_EQ(csvOnTerminal.out, csvToFile.out);
    EXPECT_EQ(run({"--sweep=interest=3:8:2.5", "8,3,3,0,40000,25,20", "--csv"}).out, csvToFile.out);
}

// The unknown figure is written x or X, for --sweep as for --solve.
TEST(SweepMode, TheSweptFigureMayBeAnX) {
    // The 25 in the swept place has no effect, as 20, 25 and 30 each replace it. That makes this
    // output the measure for the same sweep written with an x.
    const Outcome numbered = run({"--sweep=years_until=20:30:5", "8,3,3,0,40000,25,20"});
    ASSERT_EQ(numbered.status, 0) << numbered.err;
    for (const char* figures : {"8,3,3,0,40000,x,20", "8,3,3,0,40000,X,20"}) {
        const Outcome swept = run({"--sweep=years_until=20:30:5", figures});
        EXPECT_EQ(swept.status, 0) << figures << ": " << swept.err;
        EXPECT_EQ(swept.out, numbered.out) << figures;
    }
    const Outcome elsewhere = run({"--sweep=years_until=20:30:5", "8,3,3,0,40000,25,x"});
    EXPECT_EQ(elsewhere.status, 2);
    EXPECT_EQ(elsewhere.err, "marquentis: the x stands in the place of years_of, but the figure swept is years_until\n");
    EXPECT_EQ(elsewhere.out, "");

    const Outcome lower = run({"--solve=years_until", "--for=initial_monthly_payment=500", "8,3,3,0,40000,x,20"});
    const Outcome upper = run({"--solve=years_until", "--for=initial_monthly_payment=500", "8,3,3,0,40000,X,20"});
    EXPECT_EQ(upper.status, 0) << upper.err;
    EXPECT_EQ(upper.out, lower.out);
}

// The README shows a schedule and a sweep as the program prints them
// (scripts/readme-capture puts them there): each capture is the command
// line after "$ " and what it writes, and must be what it writes today.
TEST(ReadmeCaptures, TheScheduleAndTheSweepAsPrintedToday) {
    // The README is found from this source file's own path, two directories up, so the test needs
    // the source tree where it was built.
    const std::string readme =
        contents((std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "README.md").string());
    ASSERT_FALSE(readme.empty());
    for (const std::string name : {"schedule", "sweep"}) {
        const std::string begin = "<!-- " + name + " capture: begin -->\n```text\n";
        const std::string end = "```\n<!-- " + name + " capture: end -->";
        const std::size_t from = readme.find(begin);
        ASSERT_NE(from, std::string::npos) << name;
        const std::size_t to = readme.find(end, from);
        ASSERT_NE(to, std::string::npos) << name;
        // The search for the end starts at the begin marker, so the length is the distance between
        // the two less the marker itself. The capture keeps the line end before the closing fence,
        // as the program's output ends with one too.
        const std::string capture = readme.substr(from + begin.size(), to - from - begin.size());
        const std::string command = capture.substr(0, capture.find('\n'));
        ASSERT_EQ(command.rfind("$ marquentis ", 0), 0u) << command;
        // The 13 characters skipped are "$ marquentis ". The rest is split at white space with no
        // shell quoting, so a captured command must not need quotes.
        std::istringstream words(command.substr(13));
        std::vector<std::string> args;
        for (std::string word; words >> word;) args.push_back(word);
        // Standard output is a file here, so a sweep is compared in its CSV form, not as the
        // terminal's table.
        const Outcome printed = run(args, "C.UTF-8");
        EXPECT_EQ(printed.status, 0) << command << ": " << printed.err;
        EXPECT_EQ(capture.substr(command.size() + 1), printed.out)
            << "README.md's " << name << " capture is out of date: run scripts/readme-capture";
    }
}

TEST(SolveMode, EachOutputForm) {
    const Outcome text = run({"--solve=years_until", "--for=initial_monthly_payment=500", "8,3,3,0,40000,x,20"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(text.modesAsFound);
    EXPECT_EQ(text.out,
              "      Time Until Retirement  ..................  Years  =  33.03  (33.027472037328884)\n"
              "      for initial_monthly_payment = 500\n"
              "\n"
              "      Initial Monthly Payment   =  $          500.00\n"
              "      Final Monthly Payment     =  $        1,346.73\n"
              "      Savings at Retirement     =  $    1,362,069.81\n"
              "      Initial Annual Provision  =  $      107,738.14\n"
              "      Final Annual Provision    =  $      196,311.68\n");

    // The solved plan's line is the line --csv gives for the same figures.
    const Outcome csv = run({"--solve=lump_sum", "--for=initial_monthly_payment=300", "8,3,3,x,40000,25,20", "--csv"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string header, row, more;
    std::getline(lines, header);
    std::getline(lines, row);
    // Exactly two lines are wanted, the header and the solved plan; a third would make this read
    // succeed.
    EXPECT_FALSE(std::getline(lines, more)) << csv.out;
    EXPECT_EQ(header.rfind("interest,inflation,deposit_growth,lump_sum,", 0), 0u);
    EXPECT_EQ(row.rfind("8,3,3,", 0), 0u) << row;
    // "8,3,3," is 6 characters long, so the solved figure runs from index 6 to the next comma. In
    // "8,3,3,12.5,40000" that comma is at 10, and the 4 characters between are "12.5".
    const std::string lumpSum = row.substr(6, row.find(',', 6) - 6);
    const std::string figures = "8,3,3," + lumpSum + ",40000,25,20";
    // A sweep from 20 to 20 yields one plan with years_of unchanged. The lines can match in full
    // only if the lump sum is printed with enough digits to read back as the same number.
    const Outcome check = run({"--sweep=years_of=20:20:1", figures});
    EXPECT_EQ(check.out, header + "\n" + row + "\n");
    // The row begins with the figures and a comma; the first result after them is the initial
    // monthly payment, and stod stops at the comma behind it.
    const double payment = std::stod(row.substr(figures.size() + 1));
    EXPECT_NEAR(payment, 300, 1e-9);

    const Outcome schedule = run({"--solve=interest", "--for=initial_monthly_payment=300", "--schedule",
                                  "x,3,3,0,40000,25,20", "--chart"});
    EXPECT_EQ(schedule.status, 0) << schedule.err;
    const std::string first = schedule.out.substr(0, schedule.out.find('\n'));
    EXPECT_EQ(first.rfind("interest = 12.3692", 0), 0u) << first;
    EXPECT_NE(first.find(" gives initial_monthly_payment = 300"), std::string::npos) << first;
    // "interest = " is 11 characters long, and the solved value ends at the next space. It is
    // passed on as printed, digit for digit, so that --schedule computes the same plan.
    const std::string solvedFigures = first.substr(11, first.find(' ', 11) - 11) + ",3,3,0,40000,25,20";
    const Outcome plain = run({"--schedule=" + solvedFigures, "--chart"});
    // Solving adds one line in front and changes nothing else in the schedule or its chart.
    EXPECT_EQ(schedule.out, first + "\n" + plain.out);
}

TEST(SolveMode, NoAnswerAndWrongCommandLines) {
    struct Row {
        const char* note;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // The first message is cut off before the payment at 200 years, which is left open. The
    // overlong schedule gives status 1, not 2, because its length is known only after the solver
    // has found the years.
    const Row rows[] = {
        {"no value gives it", {"--solve=years_until", "--for=initial_monthly_payment=-500", "8,3,3,0,40000,x,20"}, 1,
         "marquentis: no value of years_until in [0, 200] gives initial_monthly_payment = -500\n"
         "marquentis: at 0 the plan fails (Division by zero), at 200 initial_monthly_payment = "},
        {"the answer's schedule is too long: the command line did read",
         {"--solve=years_until=1:1E6", "--for=initial_monthly_payment=0.3", "0.001,0,0,0,40000,x,20", "--schedule"}, 1,
         "marquentis: a schedule of more than 100000 rows is refused\n"},
        {"no --for", {"--solve=years_until", "8,3,3,0,40000,x,20"}, 2, "marquentis: --solve needs the result wanted"},
        {"no x", {"--solve=years_until", "--for=initial_monthly_payment=5", "8,3,3,0,40000,25,20"}, 2,
         "marquentis: the figures have no x in the place of years_until"},
        {"an unknown result", {"--solve=years_until", "--for=payment=5", "8,3,3,0,40000,x,20"}, 2,
         "marquentis: --for=RESULT=VALUE: no result is named \"payment\""},
    };
    for (const Row& row : rows) {
        const Outcome outcome = run(row.args);
        EXPECT_EQ(outcome.status, row.status) << row.note << ": " << outcome.err;
        EXPECT_EQ(outcome.err.rfind(row.err, 0), 0u) << row.note << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << row.note;
        EXPECT_TRUE(outcome.modesAsFound) << row.note;
    }
    // The answer is found but can't be written, so the status must be 1 here too, with the same
    // message as for a schedule.
    const Outcome full =
        run({"--solve=years_until", "--for=initial_monthly_payment=500", "8,3,3,0,40000,x,20"}, "C", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "marquentis: standard output: No space left on device\n");
}

}  // namespace
