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

const std::string kBinary = MARQUENTIS_BINARY;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    bool modesAsFound = false;
};

Outcome run(const std::vector<std::string>& args, const std::string& lang = "C", const char* stdoutFile = nullptr) {
    const std::string base = ::testing::TempDir() + "marquentis-e2e-report-" + std::to_string(::getpid());
    e2e::StartOptions options;
    options.stdoutFile = stdoutFile ? std::string(stdoutFile) : base + ".out";
    options.stderrFile = base + ".err";
    options.environment = {{"LANG", lang}};
    std::vector<std::string> argv = {kBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    PtySession session;
    session.start_command(argv, options);
    const e2e::ProcessEnd end = session.wait_exit();
    Outcome outcome;
    outcome.status = end.kind == e2e::ProcessEnd::Kind::Exited ? end.value : -1;
    if (!stdoutFile) outcome.out = contents(base + ".out");
    outcome.err = contents(base + ".err");
    outcome.modesAsFound = e2e::mode_difference(session.modes_at_start(), session.current_modes()).empty();
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return outcome;
}

TEST(ScheduleMode, TheFirstWorkedExampleYearByYear) {
    const Outcome text = run({"--schedule=10,5,5,0,100,1,1"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(text.modesAsFound);
    const std::string expected =
        "year  phase    deposit_monthly  income_yearly  balance  balance_today\n"
        "0.00  start               7.93                    0.00           0.00\n"
        "1.00  saving              8.33         105.13   102.54          97.54\n"
        "2.00  retired                          110.52     0.00           0.00\n"
        "\n"
        "balance at retirement 102.54 = Savings at Retirement\n"
        "balance at the end 0.00\n"
        "paid_in + interest - taken_out = change of balance in every row of --csv\n";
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
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4) << csv.out;
}

TEST(ScheduleMode, TheChartFollowsTheLocale) {
    const Outcome ascii = run({"--schedule=10,5,5,0,100,1,1", "--chart"}, "C");
    const Outcome utf8 = run({"--schedule=10,5,5,0,100,1,1", "--chart"}, "C.UTF-8");
    EXPECT_NE(ascii.out.find("1.00 |" + std::string(60, '#') + "\n"), std::string::npos) << ascii.out;
    std::string blocks;
    for (int i = 0; i < 60; ++i) blocks += "\u2588";
    EXPECT_NE(utf8.out.find("1.00 \u2502" + blocks + "\n"), std::string::npos) << utf8.out;
}

TEST(ScheduleMode, RefusalsAndFailures) {
    struct Row {
        const char* note;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Row rows[] = {
        {"no years to save: the plan's own RunError", {"--schedule=10,5,5,0,100,0,1"}, 1, "marquentis: Division by zero\n"},
        {"too few figures", {"--schedule=1,2"}, 2, "marquentis: a plan is seven figures"},
        {"a step of 0", {"--sweep=interest=3:8:0", "1,1,1,1,1,1,1"}, 2, "marquentis: --sweep="},
        {"an unknown figure name", {"--sweep=rate=1:2:1", "1,1,1,1,1,1,1"}, 2, "marquentis: "},
    };
    for (const Row& row : rows) {
        const Outcome outcome = run(row.args);
        EXPECT_EQ(outcome.status, row.status) << row.note << ": " << outcome.err;
        EXPECT_EQ(outcome.err.rfind(row.err, 0), 0u) << row.note << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << row.note;
        EXPECT_TRUE(outcome.modesAsFound) << row.note;
    }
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
    ASSERT_EQ(rows.size(), 4u) << sweep.out;
    EXPECT_EQ(rows[0].rfind("interest,inflation,deposit_growth,lump_sum,provision,years_until,years_of,", 0), 0u);
    EXPECT_EQ(rows[1].rfind("3,3,3,0,40000,25,20,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("5.5,3,3,0,40000,25,20,", 0), 0u) << rows[2];
    EXPECT_EQ(rows[3], "8,3,3,0,40000,25,20,846.0957247334524,1791.184663316632,1070559.3868330158,"
                       "84680.000664507,154297.02122787898,");

    // The values are the decimals written, not their binary sums.
    const Outcome tenths = run({"--sweep=interest=0.7:0.9:0.1", "8,3,3,0,40000,25,20"});
    EXPECT_EQ(tenths.status, 0) << tenths.err;
    std::vector<std::string> firstFields;
    std::istringstream tenthLines(tenths.out);
    for (std::string line; std::getline(tenthLines, line);) firstFields.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(firstFields, (std::vector<std::string>{"interest", "0.7", "0.8", "0.9"})) << tenths.out;

    const Outcome marked = run({"--sweep=interest=3:8:2.5", "\xEF\xBB\xBF" "8,3,3,0,40000,25,20"});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out, sweep.out);

    // A plan that fails keeps its line, and the status says so, as --csv does.
    const Outcome failing = run({"--sweep=years_until=0:1:1", "8,3,3,0,40000,25,20"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.err, "marquentis: 1 of 2 plans failed\n");
    EXPECT_NE(failing.out.find("\n8,3,3,0,40000,0,20,,,,,,Division by zero\n"), std::string::npos) << failing.out;
    const Outcome alone = run({"--sweep=years_until=0:0:1", "8,3,3,0,40000,25,20"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "marquentis: 1 of 1 plan failed\n");
}

// The README shows a schedule and a sweep as the program prints them
// (scripts/readme-capture puts them there): each capture is the command
// line after "$ " and what it writes, and must be what it writes today.
TEST(ReadmeCaptures, TheScheduleAndTheSweepAsPrintedToday) {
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
        const std::string capture = readme.substr(from + begin.size(), to - from - begin.size());
        const std::string command = capture.substr(0, capture.find('\n'));
        ASSERT_EQ(command.rfind("$ marquentis ", 0), 0u) << command;
        std::istringstream words(command.substr(13));
        std::vector<std::string> args;
        for (std::string word; words >> word;) args.push_back(word);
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
    EXPECT_FALSE(std::getline(lines, more)) << csv.out;
    EXPECT_EQ(header.rfind("interest,inflation,deposit_growth,lump_sum,", 0), 0u);
    EXPECT_EQ(row.rfind("8,3,3,", 0), 0u) << row;
    const std::string lumpSum = row.substr(6, row.find(',', 6) - 6);
    const std::string figures = "8,3,3," + lumpSum + ",40000,25,20";
    const Outcome check = run({"--sweep=years_of=20:20:1", figures});
    EXPECT_EQ(check.out, header + "\n" + row + "\n");
    const double payment = std::stod(row.substr(figures.size() + 1));
    EXPECT_NEAR(payment, 300, 1e-9);

    const Outcome schedule = run({"--solve=interest", "--for=initial_monthly_payment=300", "--schedule",
                                  "x,3,3,0,40000,25,20", "--chart"});
    EXPECT_EQ(schedule.status, 0) << schedule.err;
    const std::string first = schedule.out.substr(0, schedule.out.find('\n'));
    EXPECT_EQ(first.rfind("interest = 12.3692", 0), 0u) << first;
    EXPECT_NE(first.find(" gives initial_monthly_payment = 300"), std::string::npos) << first;
    const std::string solvedFigures = first.substr(11, first.find(' ', 11) - 11) + ",3,3,0,40000,25,20";
    const Outcome plain = run({"--schedule=" + solvedFigures, "--chart"});
    EXPECT_EQ(schedule.out, first + "\n" + plain.out);
}

TEST(SolveMode, NoAnswerAndWrongCommandLines) {
    struct Row {
        const char* note;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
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
    const Outcome full =
        run({"--solve=years_until", "--for=initial_monthly_payment=500", "8,3,3,0,40000,x,20"}, "C", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "marquentis: standard output: No space left on device\n");
}

}  // namespace
