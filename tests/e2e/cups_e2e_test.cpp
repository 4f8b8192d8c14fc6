// Choosing the printer and printing through CUPS, end to end: the real
// program, its printer chosen by MARQUENTIS_PRINTER, and a real scheduler of
// the test's own whose raw queues keep every job they print.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cups_scheduler.hpp"
#include "tests/e2e/pty_session.hpp"
#include "tests/worked_example.hpp"

namespace {

using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::kKeyPrompt;
using e2e::kExampleFigures;
using e2e::expect_fatal_end;
using e2e::report_row;
using e2e::screen_text;
using e2e::milliseconds;
using e2e::PtySession;

const std::string kBinary = MARQUENTIS_BINARY;

constexpr std::string_view kJobTitle = "Marquentis report";

// GoogleTest builds a new fixture for each test, so every test has a scheduler of its own and its
// job counts begin at zero. The tests share a pattern: reach_prompt brings the program to its
// prompt, print_job or a bare P sends a report, and the scheduler's captured jobs are then
// compared with the worked example.
class CupsPrinting : public ::testing::Test {
protected:
    void SetUp() override {
#if !MARQUENTIS_TEST_CUPS
        // The skip returns from SetUp at once, so no scheduler is started and the test's body does
        // not run.
        GTEST_SKIP() << "built without CUPS";
#endif
        // A fatal failure in SetUp keeps the body from running, so a test can take a running
        // scheduler and the queue q for granted.
        ASSERT_TRUE(scheduler.start()) << "cupsd did not start:\n" << scheduler.log();
        ASSERT_TRUE(scheduler.add_queue("q")) << scheduler.log();
    }

    // The program on DEST, through the scheduler at `server`, at the
    // command prompt of the first worked example.
    ::testing::AssertionResult reach_prompt(PtySession& session, const std::string& dest, const std::string& server,
                                            std::optional<std::string> stderrFile = std::nullopt) {
        e2e::StartOptions options;
        // CUPS_SERVER points libcups at the scheduler under test, and CUPS_SERVERROOT makes it
        // look for its client configuration in the test's directory instead of the machine's.
        options.environment = {
            {"MARQUENTIS_PRINTER", dest}, {"CUPS_SERVER", server}, {"CUPS_SERVERROOT", scheduler.client_root()}};
        options.stderrFile = std::move(stderrFile);
        session.start(kBinary, options);
        // Failures are returned, not asserted, so that the caller decides what they stop:
        // ASSERT_TRUE ends its test, while a loop over rows can note the failure and go on.
        if (!e2e::type_figures(session, kExampleFigures)) return ::testing::AssertionFailure() << "the form did not ask";
        if (!session.wait_for_text(kPromptRow, 1, kPrompt))
            return ::testing::AssertionFailure() << "no prompt:\n" << screen_text(session);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult reach_prompt(PtySession& session, const std::string& dest) {
        return reach_prompt(session, dest, scheduler.socket());
    }

    // Presses P and waits, with the program still at its prompt, for the
    // scheduler to have printed `jobs` jobs in all.
    bool print_job(PtySession& session, std::size_t jobs) {
        session.send("P");
        // `jobs` is a running total, not an increment: the second report of a test passes 2,
        // because 1 would already be met by the first. More jobs than asked for also end the wait,
        // so tests that need an exact number check it themselves.
        return session.wait_for([&] { return scheduler.jobs().size() >= jobs; });
    }

    cups_test::Scheduler scheduler;
};

TEST_F(CupsPrinting, EachReportIsOneJobOfExactlyItsBytesPrintedBeforeTheProgramEnds) {
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, "cups:q"));
    const std::string results = screen_text(session);
    ASSERT_TRUE(print_job(session, 1)) << "the first job did not print while the program waited:\n" << scheduler.log();
    // The job can be printed before the program has finished writing to the terminal, so the
    // screen is left to settle before it is compared with the one taken before P.
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(screen_text(session), results) << "the report, and libcups, leave the screen alone";
    ASSERT_TRUE(print_job(session, 2)) << scheduler.log();

    session.send("E");
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);
    // Read after the exit, so that a job sent on the way out would be counted as a third; one sent
    // but not yet printed would show in jobs_not_completed below.
    const std::vector<cups_test::CapturedJob> jobs = scheduler.jobs();
    ASSERT_EQ(jobs.size(), 2u) << "one job per report, and none at the end";
    for (const cups_test::CapturedJob& job : jobs) {
        EXPECT_EQ(job.bytes, worked_example::kReport) << "job " << job.id << ": raw, byte for byte";
        EXPECT_EQ(job.title, kJobTitle) << "job " << job.id;
    }
    EXPECT_EQ(scheduler.jobs_not_completed(), "") << "nothing left in the queue";
}

TEST_F(CupsPrinting, TheDefaultDestinationPrints) {
    // The destination "cups" names no queue, so the job can only reach q once q is the scheduler's
    // default.
    ASSERT_TRUE(scheduler.tool({"lpadmin", "-d", "q"})) << scheduler.log();
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, "cups"));
    ASSERT_TRUE(print_job(session, 1)) << scheduler.log();
    // front() needs a job to be there, which the ASSERT on print_job has established.
    EXPECT_EQ(scheduler.jobs().front().bytes, worked_example::kReport);
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
}

TEST_F(CupsPrinting, DestinationsThatTakeNoJobEndTheRunWithTheirMessageAndQueueNothing) {
    ASSERT_TRUE(scheduler.add_queue("rejecting")) << scheduler.log();
    // cupsreject leaves the queue in place but makes it turn new jobs away, which keeps this row
    // distinct from the one for a queue that does not exist.
    ASSERT_TRUE(scheduler.tool({"cupsreject", "rejecting"})) << scheduler.log();
    ASSERT_TRUE(scheduler.add_queue("locked", {"-o", "printer-op-policy=refuse"})) << scheduler.log();
    ASSERT_TRUE(scheduler.add_queue("password", {"-o", "printer-op-policy=password"})) << scheduler.log();
    struct Row {
        const char* note;
        std::string dest;
        std::string server;
        std::string_view message;
        std::string reason;  // how standard error's cause begins, on the line after "printer DEST"
    };
    // Every row reaches the prompt like a good destination and fails only at P. The server is a
    // column because the password row goes over tcp_server() and the last row to a socket with no
    // scheduler behind it.
    const std::vector<Row> rows = {
        {"the default destination when none is set", "cups", scheduler.socket(), "Device unavailable",
         "the scheduler has no default destination"},
        {"a queue the scheduler does not have", "cups:nosuch", scheduler.socket(), "Device unavailable",
         "the scheduler has no queue nosuch"},
        {"a queue that rejects jobs", "cups:rejecting", scheduler.socket(), "Device timeout",
         "the queue is not accepting jobs"},
        {"a queue that takes no job from this user", "cups:locked", scheduler.socket(), "Permission denied",
         "the job was refused: "},
        {"a queue that asks for a password (libcups would prompt on the terminal)", "cups:password",
         scheduler.tcp_server(), "Permission denied", "the job was refused: Unauthorized"},
        {"no scheduler at all", "cups:q", scheduler.missing_socket(), "Device unavailable",
         "no CUPS scheduler is running"},
    };
    const std::string err = scheduler.client_root() + "/err";
    for (const Row& row : rows) {
        // The rows share this file, so it is removed to keep a row from being judged by what an
        // earlier run wrote. On the first pass there is nothing to remove, which is not an error.
        std::filesystem::remove(err);
        PtySession session;
        const ::testing::AssertionResult atPrompt = reach_prompt(session, row.dest, row.server, err);
        EXPECT_TRUE(atPrompt) << row.note;
        // Without a prompt there is nothing to press P at; the remaining rows still run.
        if (!atPrompt) continue;
        session.send("P");
        expect_fatal_end(session, row.message, row.note);
        // The first letter is left out so that both "Password" and "password" are found.
        EXPECT_EQ(screen_text(session).find("assword"), std::string::npos) << row.note << ":\n" << screen_text(session);
        const std::string said = cups_test::read_whole(err);
        // Only the beginning is compared. For cups:nosuch it is "marquentis: printer cups:nosuch",
        // then a line of two spaces and "the scheduler has no queue nosuch"; whatever follows is
        // free.
        EXPECT_TRUE(said.starts_with("marquentis: printer " + row.dest + "\n  " + row.reason)) << row.note << ": " << said;
    }
    // All rows but the last used this one scheduler, so a job left by any of them would show here
    // as printed or below as held.
    EXPECT_TRUE(scheduler.jobs().empty()) << "nothing printed";
    EXPECT_EQ(scheduler.jobs_not_completed(), "") << "nothing held in a queue";
}

// A stopped queue takes the job and holds it, as it does every program's;
// the run goes on, and its end says where the job waits and how to start
// the queue.
TEST_F(CupsPrinting, AStoppedQueueHoldsTheJobAndTheEndSaysHowToStartIt) {
    ASSERT_TRUE(scheduler.add_queue("stopped")) << scheduler.log();
    // cupsdisable stops the printing but not the accepting of jobs, the reverse of cupsreject.
    ASSERT_TRUE(scheduler.tool({"cupsdisable", "stopped"})) << scheduler.log();
    const std::string err = scheduler.client_root() + "/err";
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, "cups:stopped", scheduler.socket(), err));
    session.send("P");
    // print_job would not do here: it waits for a printed job, and this one stays in the queue
    // until cupsenable.
    ASSERT_TRUE(session.wait_for([&] { return !scheduler.jobs_not_completed().empty(); })) << scheduler.log();
    ASSERT_TRUE(session.settle());
    EXPECT_EQ(report_row(session, "Device"), 0) << screen_text(session);
    EXPECT_EQ(session.row_text(kPromptRow).substr(0, kPrompt.size()), kPrompt) << "the run goes on";
    session.send("E");
    const e2e::ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(0)) << e2e::describe(end);

    const std::string waiting = scheduler.jobs_not_completed();
    ASSERT_TRUE(waiting.starts_with("stopped-")) << waiting;
    // The job's name is the text up to the first space: a listing that begins "stopped-7 " gives
    // "stopped-7".
    const std::string job = waiting.substr(0, waiting.find(' '));
    EXPECT_TRUE(scheduler.jobs().empty()) << "held, not printed";
    // The whole of standard error is compared, so a stray line from libcups would fail the test as
    // well.
    EXPECT_EQ(cups_test::read_whole(err), "marquentis: 1 report sent to stopped (job " + job +
                                              ")\nmarquentis: job " + job +
                                              " waits in the stopped queue stopped; start it with: cupsenable stopped\n");
    // This is the command the message gave, run after the program has ended: the scheduler holds
    // the job and prints it without the program.
    ASSERT_TRUE(scheduler.tool({"cupsenable", "stopped"})) << scheduler.log();
    ASSERT_TRUE(scheduler.wait_for_jobs(1)) << "started, the queue prints the job:\n" << scheduler.log();
    EXPECT_EQ(scheduler.jobs().front().bytes, worked_example::kReport);
}

// After a run that printed through CUPS, one line names the queue and the
// jobs, on the terminal and with the output redirected alike.
TEST_F(CupsPrinting, TheEndNamesTheQueueAndTheJobsAlsoWithTheOutputRedirected) {
    const std::string err = scheduler.client_root() + "/err";
    const std::string in = scheduler.client_root() + "/answers";
    // The stream is a temporary, so the file is flushed and closed before the program opens it.
    // Seven answers are followed by two presses of P and no E: the end of the input has to end the
    // run.
    const std::string out = scheduler.client_root() + "/out";
    { std::ofstream(in, std::ios::binary) << "10\n5\n5\n0\n100\n1\n1\nPP"; }
    for (const bool redirected : {false, true}) {
        const char* note = redirected ? "redirected" : "on the terminal";
        std::filesystem::remove(err);
        // Both passes print on one scheduler, so counts and indexes start from here: 0 on the
        // first pass and 2 on the second.
        const std::size_t before = scheduler.jobs().size();
        PtySession session;
        if (redirected) {
            e2e::StartOptions options;
            options.environment = {{"MARQUENTIS_PRINTER", "cups:q"},
                                   {"CUPS_SERVER", scheduler.socket()},
                                   {"CUPS_SERVERROOT", scheduler.client_root()}};
            options.stdinFile = in;
            options.stdoutFile = out;
            options.stderrFile = err;
            session.start(kBinary, options);
        } else {
            ASSERT_TRUE(reach_prompt(session, "cups:q", scheduler.socket(), err)) << note;
            ASSERT_TRUE(print_job(session, before + 1)) << note;
            ASSERT_TRUE(print_job(session, before + 2)) << note;
            session.send("E");
        }
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.exited_with(0)) << note << ": " << e2e::describe(end);
        // The redirected run was not watched while it printed, so its jobs may still be on their
        // way when it exits. On the terminal print_job has already waited for both.
        ASSERT_TRUE(scheduler.wait_for_jobs(before + 2)) << note << ":\n" << scheduler.log();
        const std::vector<cups_test::CapturedJob> jobs = scheduler.jobs();
        // The exact count also guards the indexes before and before + 1 used below.
        ASSERT_EQ(jobs.size(), before + 2) << note;
        // With job ids 3 and 4 the line ends "(jobs q-3, q-4)". The ids are read from the
        // scheduler, so the test does not depend on how it numbers them.
        const std::string expected = "marquentis: 2 reports sent to q (jobs q-" + std::to_string(jobs[before].id) +
                                     ", q-" + std::to_string(jobs[before + 1].id) + ")\n";
        EXPECT_EQ(cups_test::read_whole(err), expected) << note;
    }
}

TEST_F(CupsPrinting, ASchedulerStoppedBetweenTwoReportsEndsTheRunCleanly) {
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, "cups:q"));
    ASSERT_TRUE(print_job(session, 1)) << scheduler.log();
    // The first job has to be printed before this stop, or the count at the end could not tell a
    // lost first report from a refused second one.
    scheduler.stop();
    session.send("P");
    expect_fatal_end(session, "Device unavailable", "the scheduler went away");
    // The captured jobs can still be read with the scheduler stopped; one job means the second P
    // printed nothing.
    EXPECT_EQ(scheduler.jobs().size(), 1u);
}

// MARQUENTIS_PRINTER alone chooses the printer: a device path, and in a
// build without CUPS a CUPS destination, which is then unavailable.
TEST(ChosenPrinter, TheEnvironmentAloneChoosesThePrinter) {
    // A plain TEST without the CUPS fixture, so it runs in builds without CUPS too.
    struct Row {
        const char* note;
        std::string dest;
        std::string_view message;
    };
    // On Linux a write to /dev/full fails with "no space left on device", which the program must
    // report as "Out of paper".
    std::vector<Row> rows = {{"/dev/full refuses every byte", "/dev/full", "Out of paper"}};
    // An ordinary `if`, so the macro must have a value in every build. With CUPS built in, this
    // row's outcome would depend on the machine's own scheduler, since no CUPS_SERVER is set here.
    if (!MARQUENTIS_TEST_CUPS) rows.push_back({"built without CUPS", "cups", "Device unavailable"});
    for (const Row& row : rows) {
        PtySession session;
        e2e::StartOptions options;
        options.environment = {{"MARQUENTIS_PRINTER", row.dest}};
        session.start(kBinary, options);
        ASSERT_TRUE(e2e::type_figures(session, kExampleFigures)) << row.note;
        ASSERT_TRUE(session.wait_for_text(kPromptRow, 1, kPrompt)) << row.note;
        session.send("P");
        expect_fatal_end(session, row.message, row.note);
    }
}

}  // namespace
