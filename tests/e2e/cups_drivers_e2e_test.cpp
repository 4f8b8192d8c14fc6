// The report on the printers people have, end to end: the real program
// printing through a real scheduler of the test's own, with the machine's
// own filters, to a queue with a PostScript driver and to a driverless (IPP
// Everywhere) printer. What reaches the printer is read back as a page and
// compared with the report, row for row and column for column.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/cups_scheduler.hpp"
#include "tests/e2e/pty_session.hpp"
#include "tests/ipp_printer.hpp"
#include "tests/page_text.hpp"
#include "tests/worked_example.hpp"

namespace {

using e2e::kExampleFigures;
using e2e::kPrompt;
using e2e::kPromptRow;
using e2e::PtySession;
using e2e::screen_text;

const std::string kBinary = MARQUENTIS_BINARY;

constexpr std::string_view kJobTitle = "Marquentis report";

// What a scheduler with drivers needs besides cupsd: the text filter, the
// sample drivers and their compiler, and the tools that read a page back.
std::string cannot_render() {
    for (const char* file : {"/usr/lib/cups/filter/texttopdf", "/usr/lib/cups/filter/pdftops",
                             "/usr/lib/cups/daemon/cups-driverd", "/usr/share/cups/drv/sample.drv"})
        if (::access(file, F_OK) != 0)
            return std::string(file) + " is missing (the cups and cups-filters packages; scripts/bootstrap test)";
    const std::string tool = page_text::missing_tool({"cupsd", "lpadmin", "ps2pdf", "pdftotext"});
    if (!tool.empty()) return tool + " is not installed (scripts/bootstrap test installs it)";
    return "";
}

class CupsDrivers : public ::testing::Test {
protected:
    void SetUp() override {
#if !MARQUENTIS_TEST_CUPS
        GTEST_SKIP() << "built without CUPS";
#endif
        if (const std::string why = cannot_render(); !why.empty()) GTEST_SKIP() << why;
        std::string pattern = (cups_test::fs::temp_directory_path() / "cups-page-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        work = pattern;
        ASSERT_TRUE(scheduler.start()) << "cupsd did not start:\n" << scheduler.log();
    }
    void TearDown() override {
        std::error_code ignored;
        if (!work.empty()) cups_test::fs::remove_all(work, ignored);
    }

    // The program on DEST, at the command prompt of the first worked example.
    ::testing::AssertionResult reach_prompt(PtySession& session, const std::string& dest) {
        e2e::StartOptions options;
        options.environment = {{"MARQUENTIS_PRINTER", dest},
                               {"CUPS_SERVER", scheduler.socket()},
                               {"CUPS_SERVERROOT", scheduler.client_root()}};
        session.start(kBinary, options);
        if (!e2e::type_figures(session, kExampleFigures)) return ::testing::AssertionFailure() << "the form did not ask";
        if (!session.wait_for_text(kPromptRow, 1, kPrompt))
            return ::testing::AssertionFailure() << "no prompt:\n" << screen_text(session);
        return ::testing::AssertionSuccess();
    }

    // The page of `document` as a grid, compared with the worked example's
    // report; and the comparison shown to catch a changed digit, a changed
    // letter and a moved figure on this very page.
    void expect_page_is_the_report(const cups_test::fs::path& document) {
        std::string problem;
        const std::vector<page_text::Page> pages = page_text::read_pages(document, work, problem);
        ASSERT_EQ(problem, "");
        ASSERT_EQ(pages.size(), 1u) << "one page";
        const page_text::Grid grid = page_text::grid_of(pages.front());
        const page_text::Match match = page_text::match_report(worked_example::kReport, grid);
        ASSERT_TRUE(match.ok) << match.why;

        // The report's (line, column), counted from 1, on the grid.
        auto place = [&](int line, int column) {
            return std::pair{line - 1 - match.rowOffset, column - 1 - match.columnOffset};
        };
        auto code = [&](char c) { return *match.substitution.at(c); };
        struct Tamper {
            const char* note;
            int line, column;  // of the report, from 1
            char becomes;      // the glyph of this character is put there instead
            bool move = false; // or the glyph moves one column to the right
        };
        const std::vector<Tamper> rows = {
            {"the 9 of 7.93 printed as an 8", 14, 54, '8'},
            {"the T of Tobrelvanquist printed as an o", 4, 28, 'o'},
            {"the 2 of 110.52 moved one column right", 18, 55, 0, true},
        };
        for (const Tamper& row : rows) {
            page_text::Grid tampered = grid;
            const auto at = tampered.cells.find(place(row.line, row.column));
            ASSERT_NE(at, tampered.cells.end()) << row.note;
            if (row.move) {
                const char32_t glyph = at->second;
                tampered.cells.erase(at);
                const auto [line, column] = place(row.line, row.column);
                tampered.cells[{line, column + 1}] = glyph;
            } else {
                at->second = code(row.becomes);
            }
            EXPECT_FALSE(page_text::match_report(worked_example::kReport, tampered).ok) << row.note;
        }
    }

    cups_test::fs::path work;
    cups_test::Scheduler scheduler;
};

TEST_F(CupsDrivers, AQueueWithADriverPrintsTheReportAsOnePostScriptPage) {
    ASSERT_TRUE(scheduler.add_driver_queue("laser")) << scheduler.log();
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, "cups:laser"));
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] { return scheduler.jobs().size() >= 1; })) << scheduler.log();
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));

    const std::vector<cups_test::CapturedJob> jobs = scheduler.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, kJobTitle);
    EXPECT_TRUE(jobs[0].bytes.starts_with("%!PS")) << "the filters made PostScript of the text, not "
                                                   << jobs[0].bytes.substr(0, 40);
    expect_page_is_the_report(scheduler.captured(jobs[0].id));
    EXPECT_EQ(scheduler.jobs_not_completed(), "");
}

class DriverlessPrinting : public CupsDrivers {
protected:
    void SetUp() override {
        CupsDrivers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (const std::string why = cups_test::DriverlessPrinter::cannot_run(); !why.empty()) GTEST_SKIP() << why;
        const std::string problem = printer.start();
        ASSERT_EQ(problem, "");
        const std::string ppd = (work / "everywhere.ppd").string();
        ASSERT_TRUE(printer.write_ppd(ppd)) << printer.log();
        ASSERT_TRUE(scheduler.add_printer_queue("everywhere", printer.uri(), ppd)) << scheduler.log();
    }

    cups_test::DriverlessPrinter printer;
};

// The printer takes PDF alone. A raw job is refused at the printer with
// "Unsupported document-format" while the program went on as though it had
// printed; the report as text is made into PDF by the scheduler's filters,
// and the job completes.
TEST_F(DriverlessPrinting, TheReportReachesTheDriverlessPrinterAsOnePdfPageAndTheJobCompletes) {
    PtySession session;
    ASSERT_TRUE(reach_prompt(session, "cups:everywhere"));
    session.send("P");
    ASSERT_TRUE(session.wait_for([&] {
        return printer.documents().size() >= 1 && scheduler.jobs_not_completed().empty();
    })) << "the printer got no document, or the job did not complete:\n"
        << scheduler.jobs_not_completed() << scheduler.log() << printer.log();
    session.send("E");
    EXPECT_TRUE(session.wait_exit().exited_with(0));

    const std::vector<cups_test::fs::path> documents = printer.documents();
    ASSERT_EQ(documents.size(), 1u);
    expect_page_is_the_report(documents[0]);
    EXPECT_NE(scheduler.jobs_completed().find("everywhere-"), std::string::npos) << "the job completed";
    const std::string log = scheduler.log();
    EXPECT_EQ(log.find("Unsupported document-format"), std::string::npos);
    EXPECT_EQ(log.find("Unable to add document"), std::string::npos);

    // The check above would have seen the fault: the same report sent raw
    // is refused by the printer and leaves it nothing.
    const cups_test::fs::path report = work / "report.txt";
    cups_test::write_whole(report, worked_example::kReport);
    ASSERT_TRUE(scheduler.tool({"lp", "-d", "everywhere", "-o", "raw", report.string()})) << scheduler.log();
    EXPECT_TRUE(cups_test::poll_until(
        [&] { return scheduler.log().find("Unsupported document-format") != std::string::npos; }))
        << scheduler.log();
    EXPECT_EQ(printer.documents().size(), 1u) << "the raw job reached the printer as a document";
}

}  // namespace
