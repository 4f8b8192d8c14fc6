// The CUPS port over a real scheduler of the test's own: a job per report,
// a fresh look at the queue for each, and what becomes of a job whose
// transfer fails.
#include <gtest/gtest.h>

#if MARQUENTIS_TEST_CUPS

#include <cups/cups.h>

#include <string>
#include <string_view>

#include "platform/cups_printer_port.hpp"
#include "tests/cups_scheduler.hpp"
#include "tests/page_text.hpp"

namespace {

using console::PortStatus;

class CupsPort : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scheduler.start()) << "cupsd did not start:\n" << scheduler.log();
        ASSERT_TRUE(scheduler.add_queue("q")) << scheduler.log();
        // The port finds the scheduler as a user's program does.
        cupsSetServer(scheduler.socket().c_str());
    }
    void TearDown() override { cupsSetServer(nullptr); }

    // Writes the bytes until the port refuses one; the first refusal, or Ok.
    static PortStatus write_all(platform::CupsPrinterPort& port, std::string_view bytes) {
        for (unsigned char b : bytes) {
            const PortStatus status = port.write_byte(b);
            if (status != PortStatus::Ok) return status;
        }
        return PortStatus::Ok;
    }

    cups_test::Scheduler scheduler;
};

TEST_F(CupsPort, EachReportLooksAtTheQueueAgainBeforeItsJob) {
    platform::CupsPrinterPort port("q");
    ASSERT_EQ(port.open(), PortStatus::Ok);
    ASSERT_EQ(write_all(port, "first\r\n"), PortStatus::Ok);
    ASSERT_EQ(port.end_report(), PortStatus::Ok);
    ASSERT_TRUE(scheduler.wait_for_jobs(1)) << scheduler.log();

    ASSERT_TRUE(scheduler.tool({"cupsdisable", "q"}));
    EXPECT_EQ(port.write_byte('x'), PortStatus::NotReady) << "stopped since the last report";
    ASSERT_TRUE(scheduler.tool({"cupsenable", "q"}));
    ASSERT_TRUE(scheduler.tool({"cupsreject", "q"}));
    EXPECT_EQ(port.write_byte('x'), PortStatus::NotReady) << "rejecting since the last report";
    ASSERT_TRUE(scheduler.tool({"cupsaccept", "q"}));
    ASSERT_EQ(write_all(port, "second\r\n"), PortStatus::Ok) << "taking jobs again";
    ASSERT_EQ(port.end_report(), PortStatus::Ok);
    ASSERT_TRUE(scheduler.wait_for_jobs(2)) << scheduler.log();
    port.close();

    const auto jobs = scheduler.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].bytes, "first\r\n");
    EXPECT_EQ(jobs[1].bytes, "second\r\n") << "the refused bytes went nowhere";
    EXPECT_EQ(scheduler.jobs_not_completed(), "");
}

TEST_F(CupsPort, ClosingFinishesAJobStillUnderway) {
    platform::CupsPrinterPort port("q");
    ASSERT_EQ(port.open(), PortStatus::Ok);
    ASSERT_EQ(write_all(port, "cut\r\nshort"), PortStatus::Ok);
    port.close();
    ASSERT_TRUE(scheduler.wait_for_jobs(1)) << scheduler.log();
    EXPECT_EQ(scheduler.jobs()[0].bytes, "cut\r\nshort") << "what was written is kept";
    EXPECT_EQ(port.write_byte('x'), PortStatus::Unavailable) << "a closed port takes nothing";
}

TEST_F(CupsPort, ASchedulerGoneInTheMiddleOfAJobIsAnIoError) {
    platform::CupsPrinterPort port("q");
    ASSERT_EQ(port.open(), PortStatus::Ok);
    ASSERT_EQ(write_all(port, "line one\r\n"), PortStatus::Ok);
    scheduler.stop();
    PortStatus status = write_all(port, "line two\r\n");
    if (status == PortStatus::Ok) status = port.end_report();
    EXPECT_EQ(status, PortStatus::OtherError);
    EXPECT_EQ(port.write_byte('x'), PortStatus::Unavailable) << "the next report finds no scheduler";
    port.close();

    // With the scheduler gone nothing can cancel the job; back again, it
    // still holds the job it had created, with none of the report in it.
    ASSERT_TRUE(scheduler.start()) << scheduler.log();
    EXPECT_TRUE(scheduler.jobs().empty()) << "half a report is not printed";
}

// A scheduler that takes no document of more than a few hundred bytes
// breaks the transfer of a report while it goes on answering.
TEST(CupsPortTransfer, AJobWhoseTransferFailsIsAnIoErrorAndIsCancelled) {
    cups_test::Scheduler scheduler("LimitRequestBody 2000\n");
    ASSERT_TRUE(scheduler.start()) << scheduler.log();
    ASSERT_TRUE(scheduler.add_queue("q")) << scheduler.log();
    cupsSetServer(scheduler.socket().c_str());
    platform::CupsPrinterPort port("q");
    ASSERT_EQ(port.open(), PortStatus::Ok);
    const std::string line = std::string(78, 'x') + "\r\n";
    PortStatus status = PortStatus::Ok;
    for (int i = 0; i < 200 && status == PortStatus::Ok; ++i)
        for (unsigned char b : line)
            if (status == PortStatus::Ok) status = port.write_byte(b);
    if (status == PortStatus::Ok) status = port.end_report();
    EXPECT_EQ(status, PortStatus::OtherError);
    port.close();
    cupsSetServer(nullptr);
    EXPECT_TRUE(scheduler.jobs().empty()) << "nothing printed";
    EXPECT_EQ(scheduler.jobs_not_completed(), "") << "the job is cancelled, not left in the queue";
}

// The printer channel's lines are up to 80 columns wide; on a queue with a
// driver the scheduler's text filter sets them on a page. Twenty lines of
// 80 different-looking columns must come out as twenty lines of 80 on one
// page, on the two paper sizes people have.
TEST(CupsPortPage, TwentyLinesOfEightyColumnsFitOnePageOfA4AndOfLetter) {
    for (const char* file : {"/usr/lib/cups/filter/texttopdf", "/usr/share/cups/drv/sample.drv"})
        if (::access(file, F_OK) != 0) GTEST_SKIP() << file << " is missing (scripts/bootstrap test installs it)";
    if (const std::string tool = page_text::missing_tool({"ps2pdf", "pdftotext"}); !tool.empty())
        GTEST_SKIP() << tool << " is not installed (scripts/bootstrap test installs it)";
    cups_test::Scheduler scheduler;
    ASSERT_TRUE(scheduler.start()) << scheduler.log();
    cupsSetServer(scheduler.socket().c_str());
    std::string page;
    // The page's first glyph is punctuation: through ghostscript it comes
    // back blank (see tests/page_text.hpp).
    const std::string glyphs = "*ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789$%.,()=-+#/";
    for (std::size_t line = 0; line < 20; ++line) {
        for (std::size_t column = 0; column < 80; ++column) page += glyphs[(line + column) % glyphs.size()];
        page += "\r\n";
    }
    struct Row {
        const char* note;
        const char* pageSize;
    };
    const Row rows[] = {{"A4", "PageSize=A4"}, {"US Letter", "PageSize=Letter"}};
    std::string pattern = (cups_test::fs::temp_directory_path() / "cups-page-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const cups_test::fs::path work = pattern;
    int id = 0;
    for (const Row& row : rows) {
        const std::string queue = std::string("paper-") + std::to_string(++id);
        ASSERT_TRUE(scheduler.add_driver_queue(queue, {"-o", row.pageSize})) << scheduler.log();
        platform::CupsPrinterPort port(queue);
        ASSERT_EQ(port.open(), PortStatus::Ok) << row.note;
        for (unsigned char b : page) ASSERT_EQ(port.write_byte(b), PortStatus::Ok) << row.note;
        ASSERT_EQ(port.end_report(), PortStatus::Ok) << row.note;
        port.close();
        ASSERT_TRUE(scheduler.wait_for_jobs(static_cast<std::size_t>(id))) << scheduler.log();
        const int job = scheduler.jobs().back().id;
        EXPECT_EQ(page_text::page_is_report(scheduler.captured(job), page, work), "") << row.note;
    }
    cupsSetServer(nullptr);
    std::error_code ignored;
    cups_test::fs::remove_all(work, ignored);
}

}  // namespace

#endif
