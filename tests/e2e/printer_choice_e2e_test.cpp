// Choosing the printer, end to end: file:PATH, auto, destinations refused
// at start, and the line on standard error that says which printer failed
// and why, on the terminal and with the output redirected.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <filesystem>
#include <iterator>
#include <string>
#include <sstream>
#include <string_view>
#include <vector>

#include "tests/cups_scheduler.hpp"
#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/scratch_dir.hpp"
#include "tests/e2e/test_printer.hpp"
#include "tests/worked_example.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::kExampleFigures;
using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::PtySession;
using e2e::screen_text;

// The build defines this path and the two below as macros holding string literals, so the file
// compiles only under a target that sets all three.
const std::string kBinary = MARQUENTIS_BINARY;
// Its printer is auto, and auto's device is the path below.
const std::string kAutoBinary = MARQUENTIS_AUTOPRINTER_BINARY;
// One fixed path that every test running the auto binary shares, unlike the scratch directories.
// Two such tests running at once against the same build tree would remove each other's link.
const fs::path kFallbackPath = MARQUENTIS_TEST_PRINTER_PATH;

// The leading newline is the end of the cause's last line, so matching this text at the end of the
// output also checks that the cause was finished with a line end. expect_failure_line allows for
// that shared character.
constexpr std::string_view kChooseAnother =
    "\n  (choose another with --printer=DEST or MARQUENTIS_PRINTER; see marquentis(1))\n";

// The worked example typed from a file, then P.
const std::string kAnswersThenPrint = "10\n5\n5\n0\n100\n1\n1\nP";

std::string contents(const fs::path& path) { return e2e::file_contents(path); }

using TempDir = e2e::ScratchDir;

// Nothing at auto's device while a test runs, unless the test puts it there.
class FallbackDevice {
public:
    // The parent directory has to exist before link_to can make a link in it. Clearing here as
    // well as in the destructor removes what a run that was killed may have left.
    FallbackDevice() {
        fs::create_directories(kFallbackPath.parent_path());
        clear();
    }
    ~FallbackDevice() { clear(); }
    // create_symlink throws when something is already at the path, so a second call within one
    // test needs clear() first. The target is not checked.
    void link_to(const std::string& target) const { fs::create_symlink(target, kFallbackPath); }
    static void clear() {
        // The overload taking an error code does not throw, which matters because the destructor
        // calls this. Removing a symbolic link takes away the link and leaves the device it names
        // alone.
        std::error_code ignored;
        fs::remove(kFallbackPath, ignored);
    }
};

// The first worked example at its results prompt on the terminal.
::testing::AssertionResult reach_prompt(PtySession& session, const std::string& binary,
                                        const e2e::StartOptions& options) {
    // The result is returned rather than asserted here, because a fatal assertion in a helper
    // leaves just the helper. The caller decides: most tests stop, while the loop over failure
    // rows reports the row and goes on to the next.
    session.start(binary, options);
    if (!e2e::type_figures(session, kExampleFigures)) return ::testing::AssertionFailure() << "the form did not ask";
    if (!session.wait_for_text(kPromptRow, 1, kPrompt))
        return ::testing::AssertionFailure() << "no prompt:\n" << screen_text(session);
    return ::testing::AssertionSuccess();
}

// The run's printer chosen through the environment.
e2e::StartOptions printing_to(const std::string& dest) {
    e2e::StartOptions options;
    options.environment = {{"MARQUENTIS_PRINTER", dest}};
    return options;
}

TEST(PrintToAFile, EachReportIsAppendedExactlyAndWhatWasThereIsKept) {
    TempDir dir;
    const std::string path = dir.file("reports.txt");
    { std::ofstream(path, std::ios::binary) << "kept\n"; }
    PtySession session;
    e2e::StartOptions options;
    options.environment = {{"MARQUENTIS_PRINTER", "file:" + path}};
    ASSERT_TRUE(reach_prompt(session, kBinary, options));
    const std::string expected = "kept\n" + worked_example::kReport;
    session.send("P");
    // The key is sent without waiting for the report, so the file is polled. A report half written
    // compares unequal and the wait goes on.
    ASSERT_TRUE(session.wait_for([&] { return contents(path) == expected; })) << contents(path);
    session.send("P");
    // This wait asks for enough bytes and not for equality, so surplus or wrong bytes show up in
    // the exact comparison below instead of as a timeout.
    ASSERT_TRUE(session.wait_for([&] { return contents(path).size() >= expected.size() + worked_example::kReport.size(); }));
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    // Compared after the exit, so anything the program appended while ending would be caught too.
    EXPECT_EQ(contents(path), expected + worked_example::kReport) << "the two reports, nothing between or after";
}

// A regular file is opened for each report and closed at its end: moved
// away after the first report, it keeps that one, and the second goes to a
// fresh file at the path.
TEST(PrintToAFile, AFileMovedBetweenReportsKeepsItsReportAndTheNextGoesToTheChosenPath) {
    TempDir dir;
    const std::string path = dir.file("r.txt");
    const std::string moved = dir.file("r.old");
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, kBinary, printing_to("file:" + path)));
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] { return contents(path) == worked_example::kReport; })) << contents(path);
    // The last byte can be visible before the program has closed the file, so the session is left
    // to settle before the file is moved.
    ASSERT_TRUE(session.settle());
    // A rename does not disturb an open descriptor: had the program kept the file open, the second
    // report would follow it to the new name and the wait below on the old path would fail.
    fs::rename(path, moved);
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] { return contents(path) == worked_example::kReport; })) << contents(path);
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    EXPECT_EQ(contents(moved), worked_example::kReport) << "the first report, and nothing after it";
    EXPECT_EQ(contents(path), worked_example::kReport) << "the second report";
}

// A named pipe stays open for the run: its reader gets both reports and an
// end of file only when the program ends.
TEST(PrintToAFile, ANamedPipeStaysOpenForTheRunAndTakesTwoReports) {
    TempDir dir;
    const std::string fifo = dir.file("printer");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened before the program starts, so that its own open for writing finds a reader.
    // O_NONBLOCK lets this open succeed with no writer yet, and makes a read of an empty pipe
    // return at once instead of blocking the test.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string got;
    bool ended = false;
    // Takes all that is in the pipe now. A positive count is report text, zero means that no
    // writer holds the pipe, and -1 is what an open but empty pipe gives, which leaves `ended` as
    // it was.
    const auto drain = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            // No writer yet reads as an end too; only one after bytes counts.
            if (n == 0 && !got.empty()) ended = true;
            if (n <= 0) return;
        }
    };
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, kBinary, printing_to("file:" + fifo)));
    session.send("P");
    // The comma runs drain() first and then gives the size comparison as the predicate's result,
    // so each poll looks at fresh bytes.
    ASSERT_TRUE(session.wait_for([&] { return drain(), got.size() >= worked_example::kReport.size(); }));
    ASSERT_TRUE(session.settle());
    // Had the program closed the pipe after the report, this read would return zero and set
    // `ended`. Without another drain the check below would rest on a read made too early to see
    // the close.
    drain();
    EXPECT_FALSE(ended) << "the pipe was closed after the first report";
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] { return drain(), got.size() >= 2 * worked_example::kReport.size(); }));
    ASSERT_TRUE(session.settle());
    drain();
    EXPECT_FALSE(ended) << "the pipe was closed after the second report";
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    drain();
    EXPECT_TRUE(ended) << "closed at the end of the run";
    EXPECT_EQ(got, worked_example::kReport + worked_example::kReport);
    ::close(reader);
}

// One printer failure: where the printer was, what the screen says, and the
// reason the line on standard error gives.
struct FailureRow {
    const char* note;
    std::string binary;
    std::string dest;  // for MARQUENTIS_PRINTER; empty: the binary's own
    // On the terminal expect_fatal_end looks for this text; in the redirected transcript it must
    // begin a line and be followed by the module and address.
    std::string message;
    std::string printer;  // standard error's first line, after "marquentis: "
    std::string cause;    // how the cause begins, its lines joined
};

// Makes `plain` first, since its row needs a regular file that exists: a missing one would fail
// for another reason. The directory `none` is not made, which gives that row its missing
// directory. In these rows a full device reads as "Out of paper" and the other causes as "Device
// unavailable".
std::vector<FailureRow> failure_rows(const TempDir& dir) {
    { std::ofstream(dir.file("plain")) << ""; }
    // Shared by two rows. For auto the cause goes on with "; " and the fallback path's own error,
    // so both attempts are reported, in the order they were made.
    const std::string noScheduler = "no CUPS scheduler is running";
    return {
        {"a file on a full disk", kBinary, "file:/dev/full", "Out of paper", "printer file:/dev/full",
         "No space left on device"},
        {"a directory as the file", kBinary, "file:" + dir.path().string(), "Device unavailable",
         "printer file:" + dir.path().string(), "Is a directory"},
        {"a file in a missing directory", kBinary, "file:" + dir.file("none/r"), "Device unavailable",
         "printer file:" + dir.file("none/r"), "No such file or directory"},
        {"a device that refuses every byte", kBinary, "/dev/full", "Out of paper", "printer /dev/full",
         "No space left on device"},
        {"a plain file as a device", kBinary, dir.file("plain"), "Device unavailable", "printer " + dir.file("plain"),
         "not a character device (for a file, use file:PATH)"},
        {"a CUPS queue with no scheduler", kBinary, "cups:q", "Device unavailable", "printer cups:q", noScheduler},
        {"auto with no scheduler and no device", kAutoBinary, "", "Device unavailable", "printer auto",
         noScheduler + "; " + kFallbackPath.string() + ": No such file or directory"},
    };
}

e2e::StartOptions failure_options(const FailureRow& row, const TempDir& dir, const std::string& err) {
    e2e::StartOptions options;
    // Both variables point into the scratch directory, where no scheduler listens, so a CUPS
    // scheduler or client configuration on the machine running the tests cannot change the
    // outcome.
    options.environment = {{"CUPS_SERVER", dir.file("nobody.sock")}, {"CUPS_SERVERROOT", dir.file("client")}};
    // With an empty destination the variable is not added, which leaves the choice to the binary.
    // The auto row depends on this.
    if (!row.dest.empty()) options.environment.emplace_back("MARQUENTIS_PRINTER", row.dest);
    options.stderrFile = err;
    return options;
}

// The printer's line, the cause's lines (each within 80 columns, indented),
// the advice's line.
void expect_failure_line(const std::string& err, const FailureRow& row, const std::string& how) {
    const std::string note = std::string(row.note) + " (" + how + "): " + err;
    const std::string first = "marquentis: " + row.printer + "\n";
    // These two checks are fatal because the arithmetic below relies on both the first line and
    // the advice being present.
    ASSERT_TRUE(err.starts_with(first)) << note;
    ASSERT_TRUE(err.ends_with(kChooseAnother)) << note;
    // Cuts out the cause, adding one to give it back the newline that also begins the advice. For
    // /dev/full the output is 136 characters: 136 - 30 - 81 + 1 = 26, which is "  No space left on
    // device" and its line end. With no cause at all the length comes to 0 and the last check
    // fails.
    std::istringstream lines(err.substr(first.size(), err.size() - first.size() - kChooseAnother.size() + 1));
    std::string cause;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << note;
        // The indent must be exactly two spaces. Reading line[2] is valid even for a line of just
        // two spaces, as a string's element at its size is the null character.
        EXPECT_TRUE(line.starts_with("  ") && line[2] != ' ') << note;
        // Drops the indent and joins the lines with single spaces, so the expected cause can be
        // written unbroken wherever a long path made the program wrap it.
        cause += (cause.empty() ? "" : " ") + line.substr(2);
    }
    EXPECT_TRUE(cause.starts_with(row.cause)) << note;
}

TEST(PrinterFailures, TheScreenGivesTheRunErrorAndStandardErrorSaysWhichPrinterAndWhy) {
    FallbackDevice nothingThere;
    TempDir dir;
    for (const FailureRow& row : failure_rows(dir)) {
        const std::string err = dir.file("err");
        // The same name serves every row, so the file is removed first: a line left by the row
        // before could otherwise pass for this one's.
        fs::remove(err);
        {
            // The session lives in an inner block, so it is destroyed before the standard error
            // file is read.
            PtySession session;
            const auto atPrompt = reach_prompt(session, row.binary, failure_options(row, dir, err));
            EXPECT_TRUE(atPrompt) << row.note;
            if (!atPrompt) continue;
            session.send("P");
            e2e::expect_fatal_end(session, row.message, row.note);
        }
        expect_failure_line(contents(err), row, "on the terminal");
    }
}

TEST(PrinterFailures, WithTheOutputRedirectedTheTranscriptGivesTheRunErrorAndStandardErrorTheLine) {
    FallbackDevice nothingThere;
    TempDir dir;
    const std::string in = dir.file("answers");
    { std::ofstream(in, std::ios::binary) << kAnswersThenPrint; }
    for (const FailureRow& row : failure_rows(dir)) {
        const std::string err = dir.file("err");
        const std::string out = dir.file("out");
        fs::remove(err);
        e2e::StartOptions options = failure_options(row, dir, err);
        options.stdinFile = in;
        options.stdoutFile = out;
        PtySession session;
        session.start(row.binary, options);
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.exited_with(1)) << row.note << ": " << e2e::describe(end);
        // The newline in front requires the message to start a line of the transcript, not merely
        // to occur somewhere in it.
        EXPECT_NE(contents(out).find("\n" + row.message + " in module PLANNER  at address "), std::string::npos)
            << row.note << ":\n" << contents(out);
        expect_failure_line(contents(err), row, "redirected");
    }
}

TEST(PrinterFailures, OnTheTerminalTheLineStandsBelowTheFinalScreen) {
    PtySession session;
    // No file is set for standard error here, unlike in the two tests above, so the program's line
    // arrives on the same terminal as its screen.
    e2e::StartOptions options;
    options.environment = {{"MARQUENTIS_PRINTER", "/dev/full"}};
    ASSERT_TRUE(reach_prompt(session, kBinary, options));
    session.send("P");
    const std::string line = "marquentis: printer /dev/full";
    e2e::expect_fatal_end(session, "Out of paper", "a printer that fails");
    // The screen scrolled by the prompt's line end and by the lines themselves.
    int found = 0;
    // Rows count from 1, so 0 means not found. The loop runs on after a match and keeps the lowest
    // row on the screen that has the line.
    for (int row = 1; row <= e2e::kRows; ++row)
        if (session.row_text(row).starts_with(line)) found = row;
    ASSERT_GT(found, 0) << screen_text(session);
    EXPECT_TRUE(session.row_text(found + 1).starts_with("  No space left on device")) << screen_text(session);
    EXPECT_NE(e2e::report_row(session, "Out of paper"), 0) << "the fatal report is still on the screen";
    EXPECT_GT(found, e2e::report_row(session, "Out of paper")) << screen_text(session);
}

TEST(PrinterChoice, ADestinationThatCanNameNoPrinterIsRefusedBeforeTheScreenIsDrawn) {
    struct Row {
        const char* note;
        std::vector<std::string> args;
        std::string environment;  // MARQUENTIS_PRINTER, when not empty
        std::string said;
    };
    // The first two rows also check that the message names where the bad destination came from,
    // the option or the environment variable. The last two look just for the unknown kind.
    const std::vector<Row> rows = {
        {"a CUPS queue without a name", {"--printer=cups:"}, "", "marquentis: --printer: printer 'cups:' names no queue"},
        {"a file without a path", {}, "file:", "marquentis: MARQUENTIS_PRINTER: printer 'file:' names no file"},
        {"a kind of printer not known", {}, "ipp://printer.local/ipp/print", "unknown kind 'ipp:'"},
        {"with --csv too, as a wrong command line", {"--csv", "--printer=lpd:x"}, "", "unknown kind 'lpd:'"},
    };
    TempDir dir;
    for (const Row& row : rows) {
        const std::string err = dir.file("err");
        fs::remove(err);
        std::vector<std::string> argv = {kBinary};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        e2e::StartOptions options;
        options.stderrFile = err;
        if (!row.environment.empty()) options.environment = {{"MARQUENTIS_PRINTER", row.environment}};
        PtySession session;
        session.start_command(argv, options);
        const e2e::ProcessEnd end = session.wait_exit();
        // Status 2 marks a run refused at its start; a printer that fails during a run ends it
        // with 1, as the redirected failures above show.
        EXPECT_TRUE(end.exited_with(2)) << row.note << ": " << e2e::describe(end);
        // Standard error goes to a file, so any byte received here would have been drawn on the
        // terminal.
        EXPECT_EQ(session.bytes_received(), 0u) << row.note << ": nothing drawn";
        EXPECT_NE(contents(err).find(row.said), std::string::npos) << row.note << ": " << contents(err);
        EXPECT_NE(contents(err).find("Try 'marquentis --help'."), std::string::npos) << row.note;
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << row.note;
    }
}

// A printer that is where the screen is drawn would print over the form:
// the terminal itself (however it is named), or the transcript's file when
// standard output is redirected. The run does not start.
TEST(PrinterChoice, APrinterThatIsTheScreenIsRefusedBeforeTheScreenIsDrawn) {
    TempDir dir;
    const std::string transcript = dir.file("transcript");
    struct Row {
        const char* note;
        std::string dest;
        bool toTranscript;
        std::string said;
    };
    // /dev/stdout appears with both values of toTranscript because it names whatever standard
    // output is: the terminal in one run, the transcript's file in the other. The expected refusal
    // changes with it.
    const std::vector<Row> rows = {
        {"the terminal as a file", "file:/dev/stdout", false, "printer '/dev/stdout' is the terminal the screen is drawn on"},
        {"the terminal as a device", "/dev/stdout", false, "printer '/dev/stdout' is the terminal the screen is drawn on"},
        {"the controlling terminal", "/dev/tty", false, "printer '/dev/tty' is the terminal the screen is drawn on"},
        {"the transcript's file", "file:" + transcript, true,
         "printer '" + transcript + "' is standard output, where the screen's transcript goes"},
        {"the transcript through /dev/stdout", "file:/dev/stdout", true,
         "printer '/dev/stdout' is standard output, where the screen's transcript goes"},
    };
    for (const Row& row : rows) {
        const std::string err = dir.file("err");
        fs::remove(err);
        fs::remove(transcript);
        e2e::StartOptions options;
        options.stderrFile = err;
        if (row.toTranscript) options.stdoutFile = transcript;
        PtySession session;
        session.start_command({kBinary, "--printer=" + row.dest}, options);
        const e2e::ProcessEnd end = session.wait_exit();
        EXPECT_TRUE(end.exited_with(2)) << row.note << ": " << e2e::describe(end);
        EXPECT_EQ(session.bytes_received(), 0u) << row.note << ": nothing drawn";
        if (row.toTranscript) {
            EXPECT_EQ(contents(transcript), "") << row.note << ": nothing written";
        }
        EXPECT_TRUE(contents(err).starts_with("marquentis: --printer: " + row.said)) << row.note << ": " << contents(err);
        EXPECT_EQ(e2e::mode_difference(session.modes_at_start(), session.current_modes()), "") << row.note;
    }
    // Another terminal is a printer like any other.
    e2e::PrinterPty other;
    PtySession session;
    // Reaching the prompt is proof enough, because a refusal comes before anything is drawn. No
    // report is printed to the other terminal.
    ASSERT_TRUE(reach_prompt(session, kBinary, printing_to(other.slave_path())));
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
}

// A scheduler of the test's own with one capture queue.
class AutoPrinting : public ::testing::Test {
protected:
    // A skip or a failed assertion here returns from SetUp, and GoogleTest then does not run the
    // test's body. The tests can therefore take a running scheduler with the queue q for granted,
    // though not a default destination.
    void SetUp() override {
#if !MARQUENTIS_TEST_CUPS
        GTEST_SKIP() << "built without CUPS";
#endif
        ASSERT_TRUE(scheduler.start()) << "cupsd did not start:\n" << scheduler.log();
        ASSERT_TRUE(scheduler.add_queue("q")) << scheduler.log();
    }
    e2e::StartOptions through_scheduler() const {
        e2e::StartOptions options;
        options.environment = {{"CUPS_SERVER", scheduler.socket()}, {"CUPS_SERVERROOT", scheduler.client_root()}};
        return options;
    }
    cups_test::Scheduler scheduler;
    // Keeps the fallback path empty, so a report meant for the scheduler cannot reach a leftover
    // device. One test puts its own link there.
    FallbackDevice nothingThere;
};

TEST_F(AutoPrinting, TheCupsDefaultDestinationGetsTheReport) {
    // lpadmin -d makes q the scheduler's default destination, which is what auto looks for first.
    ASSERT_TRUE(scheduler.tool({"lpadmin", "-d", "q"})) << scheduler.log();
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, kAutoBinary, through_scheduler()));
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] { return !scheduler.jobs().empty(); })) << scheduler.log();
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    // Counted after the program has ended, so a second job sent on the way out would be seen.
    ASSERT_EQ(scheduler.jobs().size(), 1u);
    EXPECT_EQ(scheduler.jobs().front().bytes, worked_example::kReport);
}

TEST_F(AutoPrinting, ASchedulerWithoutADefaultLeavesTheReportToTheDevice) {
    // A pseudo-terminal stands in for the device; the test reads what it got.
    int master = -1;
    int slave = -1;
    char name[128] = {};
    // The slave stays open in the test until the end, so the master does not report a hang-up when
    // the program closes its own descriptor.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    nothingThere.link_to(name);
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, kAutoBinary, through_scheduler()));
    session.send("P");
    std::string printed;
    ASSERT_TRUE(session.wait_for([&] {
        pollfd readable{master, POLLIN, 0};
        char buffer[1024];
        // A timeout of zero makes poll() just ask, so the read happens when bytes are waiting and
        // the predicate does not block. `printed` lies outside the lambda and gathers the pieces
        // over several polls.
        while (::poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN)) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            printed.append(buffer, static_cast<std::size_t>(got));
        }
        return printed.size() >= worked_example::kReport.size();
    })) << printed;
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
    EXPECT_EQ(printed, worked_example::kReport);
    EXPECT_TRUE(scheduler.jobs().empty()) << "nothing through CUPS";
    ::close(slave);
    ::close(master);
}

// Searches the kernel's list of files mapped into the process, so the process must still be
// running. Matching "libcups.so" without its ending accepts any version suffix.
bool cups_library_mapped(pid_t pid) {
    return contents("/proc/" + std::to_string(pid) + "/maps").find("libcups.so") != std::string::npos;
}

TEST_F(AutoPrinting, TheCupsLibraryIsLoadedOnlyWhenTheFirstReportIsPrinted) {
    ASSERT_TRUE(scheduler.tool({"lpadmin", "-d", "q"})) << scheduler.log();
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, kAutoBinary, through_scheduler()));
    // A program linked directly against the library would have it mapped from its start, so this
    // check fails if loading stops being deferred.
    EXPECT_FALSE(cups_library_mapped(session.pid())) << "at the results prompt, before any report";
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] { return !scheduler.jobs().empty(); })) << scheduler.log();
    // Asked before E is sent, because the process's entry under /proc goes away with it.
    EXPECT_TRUE(cups_library_mapped(session.pid())) << "loaded for the report";
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));
}

}  // namespace
