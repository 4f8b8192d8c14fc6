// --risk from the real program: volatility 0 against --schedule, the same
// output on any number of threads, the deposit for 90 % checked with
// --deposit, the refusals, a plan that fails, the chart's characters, and
// SIGINT in the middle of a long run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/scratch_dir.hpp"

namespace {

// Runs the program as a child on a pseudo-terminal with its two output streams sent to scratch
// files, then judges it by exit status and text alone. Most tests go through marquentis(), which
// starts one run, waits for its end and hands back an Outcome; lines_of and fields_of then cut CSV
// text into cells. The interrupt test drives its own session instead, because it has to act while
// the program is still computing. Runs share nothing but the constants, so what two runs have in
// common comes from their arguments.
const std::string kBinary = MARQUENTIS_BINARY;

// A status of -1 stands for a run that did not exit by itself: it was ended by a signal or was
// still running when the wait gave up. No expected status in these tests is -1, so such a run
// fails the status check.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Both streams go to files, so they can be told apart and hold no terminal output. LC_ALL is set
// along with LANG because it overrides the other locale variables. The files are read while the
// result is being built, before `scratch` goes out of scope.
Outcome marquentis(const std::vector<std::string>& args, const std::string& lang = "C") {
    const e2e::ScratchDir scratch;
    e2e::StartOptions options;
    options.stdoutFile = scratch.file("out");
    options.stderrFile = scratch.file("err");
    options.environment = {{"LANG", lang}, {"LC_ALL", lang}};
    std::vector<std::string> argv = {kBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::PtySession session;
    session.start_command(argv, options);
    const e2e::ProcessEnd end = session.wait_exit();
    return {end.kind == e2e::ProcessEnd::Kind::Exited ? end.value : -1, e2e::file_contents(scratch.file("out")),
            e2e::file_contents(scratch.file("err"))};
}

// A newline at the end of the text adds no empty last line: "a\nb\n" gives two lines. Empty text
// gives an empty vector, so a caller must know there is output before it takes a row.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits at each comma and knows no quoting. An empty cell in the middle is kept, but one after a
// final comma is lost: "a,,b" gives three fields, "a," gives one.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

// The last two of the seven figures are years, 25 and 20, which make the 45-year plan.
const std::string kPlan = "8,3,3,0,40000,25,20";

// Without volatility the runs cannot differ, so all seven percentiles of a row must equal the
// balance that the schedule gives for the same year and phase. That ties the simulation to a
// separate calculation, and three runs are enough for it.
TEST(RiskMode, VolatilityZeroIsTheScheduleRowByRow) {
    for (const std::string& plan : {kPlan, std::string("6,2,4,1000,30000,10.5,7.25")}) {
        SCOPED_TRACE(plan);
        const Outcome risk = marquentis({"--risk=0", "--runs=3", "--csv", plan});
        const Outcome schedule = marquentis({"--schedule=" + plan, "--csv"});
        ASSERT_EQ(risk.status, 0) << risk.err;
        ASSERT_EQ(schedule.status, 0) << schedule.err;
        const auto riskRows = lines_of(risk.out), scheduleRows = lines_of(schedule.out);
        ASSERT_EQ(riskRows.size(), scheduleRows.size());
        EXPECT_EQ(riskRows[0], "year,phase,p5,p10,p25,p50,p75,p90,p95,lasting");
        // The tolerance is scaled by the plan's largest balance, not by the row's own, since a
        // balance near zero would leave no room for rounding. With a largest balance of 500,000
        // the allowed difference is 0.0000005 in each row.
        double largest = 0;
        for (std::size_t k = 1; k < scheduleRows.size(); ++k)
            largest = std::max(largest, std::fabs(std::strtod(fields_of(scheduleRows[k])[7].c_str(), nullptr)));
        for (std::size_t k = 1; k < riskRows.size(); ++k) {
            const auto r = fields_of(riskRows[k]), s = fields_of(scheduleRows[k]);
            ASSERT_EQ(r.size(), 10u);
            EXPECT_EQ(r[0], s[0]);  // year
            EXPECT_EQ(r[1], s[1]);  // phase
            const double balance = std::strtod(s[7].c_str(), nullptr);
            // Columns 2 to 8 are p5 to p95; column 9, the share of runs that still have money, is
            // compared as text with "1".
            for (std::size_t p = 2; p < 9; ++p) EXPECT_NEAR(std::strtod(r[p].c_str(), nullptr), balance, 1e-12 * largest);
            EXPECT_EQ(r[9], "1");
        }
    }
}

TEST(RiskMode, TheSameOutputOnAnyNumberOfThreadsAndAnotherForAnotherSeed) {
    const std::vector<std::string> base = {"--risk=15", "--runs=20000", "--chart", kPlan};
    // An empty `extra` leaves the option out, which tests the program's default. The checks inside
    // are EXPECT because an ASSERT returns without a value and cannot stand in a lambda that
    // returns the output.
    auto with = [&](const std::string& extra) {
        std::vector<std::string> args = base;
        if (!extra.empty()) args.push_back(extra);
        const Outcome run = marquentis(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run.out;
    };
    const std::string one = with("--threads=1");
    // Makes sure that there is a real report to compare; otherwise equal but useless outputs would
    // pass the checks below.
    EXPECT_NE(one.find("The money lasts in "), std::string::npos) << one;
    EXPECT_EQ(with(""), one);
    EXPECT_EQ(with("--threads=7"), one);
    EXPECT_EQ(with("--threads=1"), one);
    const std::string seeded = with("--seed=2");
    // Shows that the seed reaches the result. Without this, output that ignored the seed would
    // pass all the equality checks.
    EXPECT_NE(seeded, one);
    // The same seed given is the default one.
    EXPECT_EQ(with("--seed=1"), one);

    // The CSV form is compared on its own, as the runs above cover just the text with its chart.
    const Outcome csvOne = marquentis({"--risk=15", "--runs=5000", "--csv", "--threads=1", kPlan});
    const Outcome csvAll = marquentis({"--risk=15", "--runs=5000", "--csv", kPlan});
    EXPECT_EQ(csvOne.out, csvAll.out);
}

// "  in 90 % of the runs         $1,831.82" -> 1831.82
double deposit_told(const std::string& text, const std::string& share) {
    const std::string label = "  in " + share + " % of the runs";
    const std::size_t at = text.find(label);
    EXPECT_NE(at, std::string::npos) << text;
    // Takes the rest of the label's line, up to the newline. Blanks, the dollar sign and the
    // thousands commas are then dropped, because strtod would stop at the first comma and read
    // 1,831.82 as 1.
    std::string amount = text.substr(at + label.size(), text.find('\n', at) - at - label.size());
    std::string digits;
    for (const char c : amount)
        if (c != ' ' && c != '$' && c != ',') digits += c;
    return std::strtod(digits.c_str(), nullptr);
}

// Reads the "lasting" cell of the last row, the share of runs whose money holds out to the plan's
// end, as a fraction such as 0.9. The volatility, the number of runs and the default seed match
// those of the run that named the deposit. They must stay the same: with other random draws the
// threshold would move by more than a cent.
double chance_with_deposit(const std::string& deposit) {
    const Outcome run = marquentis({"--risk=15", "--runs=10000", "--csv", "--deposit=" + deposit, kPlan});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto rows = lines_of(run.out);
    return std::strtod(fields_of(rows.back())[9].c_str(), nullptr);
}

TEST(RiskMode, TheDepositForNinetyPercentLastsThereAndACentLessDoesNot) {
    const Outcome text = marquentis({"--risk=15", "--runs=10000", kPlan});
    ASSERT_EQ(text.status, 0) << text.err;
    const double deposit = deposit_told(text.out, "90");
    char told[32], less[32];
    // Two decimals give the amount as the report shows it, without commas. They also round away
    // the binary error of the subtraction, so 1831.82 less a cent is passed as "1831.81".
    std::snprintf(told, sizeof told, "%.2f", deposit);
    std::snprintf(less, sizeof less, "%.2f", deposit - 0.01);
    EXPECT_GE(chance_with_deposit(told), 0.9) << told;
    EXPECT_LT(chance_with_deposit(less), 0.9) << less;
    // The text says the deposit it was given.
    const Outcome given = marquentis({"--risk=15", "--runs=100", "--deposit=1200", kPlan});
    EXPECT_NE(given.out.find("first monthly deposit $1,200.00\n"), std::string::npos) << given.out;
}

TEST(RiskMode, RefusesWhatDoesNotRead) {
    // Several cases sit just past a limit: 1000001 runs is one more than the accepted million, and
    // the long seed is 2^64, one more than the largest 64-bit value, which is accepted below. In
    // the last case the million runs are allowed in themselves; it is their combination with 400
    // years that is refused.
    const std::vector<std::vector<std::string>> refused = {
        {"--risk=15"},                                   // no figures
        {"--risk=abc", kPlan},                           // volatility not a number
        {"--risk=-1", kPlan},                            // below 0
        {"--risk=100.5", kPlan},                         // above 100
        {"--risk=15", "8,3,3,0,40000,25"},               // six figures
        {"--risk=15", "8,3,3,0,40000,-25,20"},           // negative years
        {"--risk=15", "--deposit=lots", kPlan},
        {"--risk=15", "--runs=0", kPlan},
        {"--risk=15", "--runs=1000001", kPlan},
        {"--risk=15", "--runs=1e3", kPlan},
        {"--risk=15", "--seed=-1", kPlan},
        {"--risk=15", "--seed=18446744073709551616", kPlan},
        {"--risk=15", "--threads=0", kPlan},
        {"--risk=15", "--threads=many", kPlan},
        {"--risk=15", "--csv", "--chart", kPlan},
        {"--risk=15", "--schedule=" + kPlan},
        {"--deposit=100", "--schedule=" + kPlan},        // without --risk
        {"--runs=100", "--schedule=" + kPlan},
        {"--seed=3", "--schedule=" + kPlan},
        {"--threads=2", "--schedule=" + kPlan},
        {"--chart", kPlan},
        {"--risk=15", "--runs=1000000", "8,3,3,0,40000,200,200"},  // more balances than it holds
    };
    for (const auto& args : refused) {
        std::string shown;
        for (const std::string& arg : args) shown += arg + " ";
        SCOPED_TRACE(shown);
        const Outcome run = marquentis(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Searching backwards from position 0 can match just at the start, so this asks whether
        // the message begins with the program's name.
        EXPECT_EQ(run.err.rfind("marquentis: ", 0), 0u) << run.err;
    }
    // The top of the ranges is taken.
    const Outcome top = marquentis({"--risk=100", "--runs=1", "--seed=18446744073709551615", "--threads=1", kPlan});
    EXPECT_EQ(top.status, 0) << top.err;
}

TEST(RiskMode, APlanThatCannotBeComputedIsItsError) {
    const Outcome run = marquentis({"--risk=15", "8,3,3,0,40000,0,20"});
    // Status 1 sets a plan that reads well but fails in the calculation, here through 0 years as
    // its sixth figure, apart from the status 2 of refused arguments.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "marquentis: Division by zero\n");
}

TEST(RiskMode, TheChartDrawsBlocksInUtf8AndAsciiElsewhere) {
    const Outcome utf8 = marquentis({"--risk=15", "--runs=2000", "--chart", kPlan}, "C.UTF-8");
    const Outcome ascii = marquentis({"--risk=15", "--runs=2000", "--chart", kPlan}, "C");
    ASSERT_EQ(utf8.status, 0) << utf8.err;
    ASSERT_EQ(ascii.status, 0) << ascii.err;
    EXPECT_NE(utf8.out.find("\u2588"), std::string::npos);
    EXPECT_NE(utf8.out.find("\u2593"), std::string::npos);
    // The unsigned type matters: where char is signed, a byte such as 0xE2 would be negative and
    // pass as less than 0x80.
    for (const unsigned char c : ascii.out) ASSERT_LT(c, 0x80);
    EXPECT_NE(ascii.out.find("=#"), std::string::npos);
    EXPECT_NE(ascii.out.find('|'), std::string::npos);
    // Bytes equal columns here because the text is ASCII. The same check on the UTF-8 chart would
    // count three for each block character.
    for (const std::string& line : lines_of(ascii.out)) EXPECT_LE(line.size(), 80u) << line;
}

// The process's CPU time so far, in clock ticks (utime + stime).
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold blanks or parentheses, so
    // counting starts after the last ")". The first field read there is number 3, the state, which
    // is why k starts at 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) utime = std::stol(field);
        if (k == 15) stime = std::stol(field);
    }
    return utime + stime;
}

TEST(RiskMode, SigintStopsALongRunWithNothingWritten) {
    // Declared before the session and so destroyed after it: a program still running is killed
    // before its output directory goes.
    const e2e::ScratchDir scratch;
    e2e::StartOptions options;
    options.stdoutFile = scratch.file("out");
    options.stderrFile = scratch.file("err");
    // A million runs of the 45-year plan on one thread take seconds.
    e2e::PtySession session;
    session.start_command({kBinary, "--risk=15", "--runs=1000000", "--threads=1", "--csv", kPlan}, options);
    // Well into the runs (a tenth of a second of work), but far from their end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits on CPU time, not on the clock, so that a busy machine cannot bring the signal before
    // the runs have begun. At 100 ticks a second the loop ends at 10 ticks. The deadline just
    // bounds the wait; the signal is sent either way.
    while (cpu_ticks(session.pid()) < sysconf(_SC_CLK_TCK) / 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    session.send_signal(SIGINT);
    const e2e::ProcessEnd end = session.wait_exit();
    // 130 is 128 plus SIGINT's number, 2, by shell convention. The program has to catch the signal
    // and exit with that status; being killed by the signal would be reported as Signalled and
    // fail here.
    EXPECT_TRUE(end.exited_with(130)) << e2e::describe(end);
    EXPECT_EQ(e2e::file_contents(scratch.file("out")), "");
    EXPECT_EQ(e2e::file_contents(scratch.file("err")), "");
}

}  // namespace
