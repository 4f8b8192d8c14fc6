// The CUPS port over a real scheduler of the test's own: a job per report,
// a fresh look at the queue for each, and what becomes of a job whose
// transfer fails.
#include <gtest/gtest.h>

#if MARQUENTIS_TEST_CUPS

#include <cups/cups.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/cups_printer_port.hpp"
#include "tests/cups_scheduler.hpp"
#include "tests/page_text.hpp"
#include "tests/stalling_scheduler.hpp"

namespace {

using console::PortStatus;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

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

    // A stopped queue takes the job and holds it, as it does every program's.
    ASSERT_TRUE(scheduler.tool({"cupsdisable", "q"}));
    ASSERT_EQ(write_all(port, "held\r\n"), PortStatus::Ok) << "stopped since the last report";
    ASSERT_EQ(port.end_report(), PortStatus::Ok);
    const std::string waiting = scheduler.jobs_not_completed();
    EXPECT_TRUE(waiting.starts_with("q-")) << "the job waits in the queue: '" << waiting << "'";
    EXPECT_EQ(scheduler.jobs().size(), 1u) << "and is not printed while the queue is stopped";
    ASSERT_TRUE(scheduler.tool({"cupsenable", "q"}));
    ASSERT_TRUE(scheduler.wait_for_jobs(2)) << "started again, the queue prints it:\n" << scheduler.log();

    ASSERT_TRUE(scheduler.tool({"cupsreject", "q"}));
    EXPECT_EQ(port.write_byte('x'), PortStatus::NotReady) << "rejecting since the last report";
    ASSERT_TRUE(scheduler.tool({"cupsaccept", "q"}));
    ASSERT_EQ(write_all(port, "third\r\n"), PortStatus::Ok) << "taking jobs again";
    ASSERT_EQ(port.end_report(), PortStatus::Ok);
    ASSERT_TRUE(scheduler.wait_for_jobs(3)) << scheduler.log();
    port.close();

    const auto jobs = scheduler.jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].bytes, "first\r\n");
    EXPECT_EQ(jobs[1].bytes, "held\r\n");
    EXPECT_EQ(jobs[2].bytes, "third\r\n") << "the refused bytes went nowhere";
    EXPECT_EQ(scheduler.jobs_not_completed(), "");
    const std::string ids[] = {"q-" + std::to_string(jobs[0].id), "q-" + std::to_string(jobs[1].id),
                               "q-" + std::to_string(jobs[2].id)};
    const std::vector<std::string> expected = {
        "3 reports sent to q (jobs " + ids[0] + ", " + ids[1] + ", " + ids[2] + ")",
        "job " + ids[1] + " waits in the stopped queue q; start it with: cupsenable q",
    };
    EXPECT_EQ(port.after_run_notes(), expected);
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


// A scheduler that stops answering in the middle of a report: cupsd itself,
// stopped (SIGSTOP) once the job is underway, its sockets still taking
// bytes.
class CupsPortStopped : public CupsPort {
protected:
    void TearDown() override {
        scheduler.resume();
        CupsPort::TearDown();
    }
};

TEST_F(CupsPortStopped, TheEndOfAReportIsNotReadyOnceTheLimitHasPassed) {
    const milliseconds limit(1500);
    platform::CupsPrinterPort port("q", limit);
    ASSERT_EQ(port.open(), PortStatus::Ok);
    ASSERT_EQ(write_all(port, "line one\r\n"), PortStatus::Ok);
    ASSERT_TRUE(scheduler.pause());
    const auto start = Clock::now();
    PortStatus status = write_all(port, "line two\r\n");
    if (status == PortStatus::Ok) status = port.end_report();
    EXPECT_EQ(status, PortStatus::NotReady) << "a scheduler that does not answer is a printer not ready";
    EXPECT_LT(since(start), limit + milliseconds(1500)) << "the report's own limit, from its start";
    EXPECT_EQ(port.failure_reason(), "the scheduler did not answer within 2 s");
    const auto closing = Clock::now();
    port.close();
    EXPECT_LT(since(closing), milliseconds(500)) << "nothing more is asked of it";
}

TEST_F(CupsPortStopped, ClosingWithAJobUnderwayWaitsOnlyTheClosingBound) {
    platform::CupsPrinterPort port("q");
    ASSERT_EQ(port.open(), PortStatus::Ok);
    ASSERT_EQ(write_all(port, "cut\r\nshort"), PortStatus::Ok);
    ASSERT_TRUE(scheduler.pause());
    const auto start = Clock::now();
    port.close();
    EXPECT_LT(since(start), platform::kClosingLimit + milliseconds(1000))
        << "the printer's own limit is " << platform::kPrinterStallLimit.count() << " ms";
    EXPECT_EQ(port.write_byte('x'), PortStatus::Unavailable) << "closed all the same";
}

// A watch over a pipe: each byte there is one signal served; when
// `endsWait`, serving it ends the wait, as an interrupt does in a run
// without a terminal.
class PipeWatch final : public platform::WaitWatch {
public:
    PipeWatch(int fd, bool endsWait) : fd_(fd), endsWait_(endsWait) {}
    int watched(pollfd* fds) override {
        fds[0] = {fd_, POLLIN, 0};
        return 1;
    }
    bool serve(const pollfd* fds, int count) override {
        char byte = 0;
        if (count == 0 || !(fds[0].revents & POLLIN) || ::read(fd_, &byte, 1) != 1) return false;
        ++served;
        return endsWait_;
    }
    int served = 0;

private:
    int fd_;
    bool endsWait_;
};

// Schedulers that take the connection and keep the caller waiting: the
// limit covers the whole wait, however the bytes come, and the caller's
// signal pipe is served while it lasts.
TEST(CupsPortStalled, TheOpenFailsWithinTheLimitServingTheWatchAndLeavesNothingToWaitFor) {
    struct Row {
        const char* note;
        cups_test::StallingScheduler::Kind kind;
    };
    const Row rows[] = {
        {"never answers", cups_test::StallingScheduler::Kind::Silent},
        {"answers a byte every 300 ms", cups_test::StallingScheduler::Kind::Trickle},
    };
    const milliseconds limit(1000);
    for (const Row& row : rows) {
        cups_test::StallingScheduler server(row.kind, milliseconds(300));
        ASSERT_TRUE(server.listening()) << row.note;
        cupsSetServer(server.server().c_str());
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        ASSERT_EQ(::write(pipe[1], "w", 1), 1) << "a signal noted before the wait";
        PipeWatch watch(pipe[0], false);
        {
            platform::CupsPrinterPort port("q", limit);
            port.watch_while_waiting(&watch);
            for (const char* attempt : {"first report", "second report"}) {
                const auto start = Clock::now();
                EXPECT_EQ(port.open(), PortStatus::NotReady) << row.note << ", " << attempt;
                EXPECT_LT(since(start), limit + milliseconds(1500)) << row.note << ", " << attempt;
                EXPECT_EQ(port.failure_reason(), "the scheduler did not answer within 1 s") << row.note;
                const auto closing = Clock::now();
                port.close();
                EXPECT_LT(since(closing), milliseconds(500)) << row.note << ": closing asks nothing of it";
            }
            if (row.kind == cups_test::StallingScheduler::Kind::Trickle) {
                EXPECT_GT(server.answered(), 2u) << "bytes kept coming while the port waited";
            }
        }
        EXPECT_EQ(watch.served, 1) << row.note << ": the signal pipe is served during the wait";
        ::close(pipe[0]);
        ::close(pipe[1]);
        cupsSetServer(nullptr);
    }
}

// A watch that ends the wait (an interrupt where the keys come from a
// stream) gives the report up at once, as Interrupted, not NotReady.
TEST(CupsPortStalled, AWatchThatEndsTheWaitGivesTheReportUpAtOnce) {
    cups_test::StallingScheduler server(cups_test::StallingScheduler::Kind::Silent);
    ASSERT_TRUE(server.listening());
    cupsSetServer(server.server().c_str());
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    PipeWatch watch(pipe[0], true);
    {
        platform::CupsPrinterPort port("q", std::chrono::seconds(20));
        port.watch_while_waiting(&watch);
        std::thread interrupt([&] {
            const auto giveUp = Clock::now() + std::chrono::seconds(10);
            while (server.received() == 0 && Clock::now() < giveUp) std::this_thread::sleep_for(milliseconds(10));
            (void)!::write(pipe[1], "i", 1);
        });
        const auto start = Clock::now();
        EXPECT_EQ(port.open(), PortStatus::Interrupted);
        EXPECT_LT(since(start), milliseconds(5000)) << "well inside the 20 s limit";
        interrupt.join();
        EXPECT_EQ(watch.served, 1);
        const auto closing = Clock::now();
        port.close();
        EXPECT_LT(since(closing), milliseconds(500)) << "closing asks nothing of a scheduler given up on";
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    cupsSetServer(nullptr);
}

}  // namespace

#endif
