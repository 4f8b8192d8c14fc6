// The printer port over CUPS: each report is one print job on a CUPS
// destination (the default one, or a named queue), of document format
// text/plain. A raw queue passes the text on unchanged, so its printer gets
// the report's bytes exactly as written; a queue with a driver, or a
// driverless (IPP Everywhere) printer, gets the page that the scheduler's
// filters make of the text (texttopdf, then whatever the printer takes:
// PostScript, PDF, raster). A raw job would reach such a printer as bare
// text, which a PostScript printer does not print and a driverless one
// refuses.
//
// The one job option is cpi=12, twelve characters an inch: at the text
// filter's default of ten, A4 holds only 77 columns between the filter's
// margins, and the printer's lines are 80 wide. The default six lines an
// inch puts the report's 20 lines on one page of A4 or Letter.
//
// Nothing of libcups is loaded before the first report: the constructor
// only keeps the queue's name, and the library is loaded when the port
// opens. Opening reaches the scheduler and looks the destination up; the
// report's first byte creates its job, under the program's own job title;
// each line goes into the job's stream and on to the scheduler when its line
// feed is written (a line of more than 1024 bytes in pieces of that size);
// the end of the report finishes the job, so the page comes out then. The next report is a job of its own, on a fresh connection and a
// fresh look at the queue. Closing finishes a job still underway.
//
// Waiting on the scheduler. Every libcups call that may wait on the
// scheduler (connecting, looking the queue up, creating the job, sending a
// line, finishing) runs on a thread of the port's own, one call at a time,
// while the caller's thread waits for it in wait_until (platform/wait.hpp)
// with the run's watch (watch_while_waiting): keys typed meanwhile are read
// with the time they came, a resize is drawn at once, an interrupt in a run
// without a terminal gives the report up (Interrupted), and every signal
// that ends the run is handled
// on the caller's thread as anywhere else (the port's thread starts with
// them all blocked, faults excepted). libcups's own timeout callback could
// have served the watch too, but only between the slices of a wait that
// receives nothing: a scheduler that keeps sending a little, or a slow
// connect, would still hold the program past any deadline, and each redraw
// would come up to a slice late. Here the deadline is the caller's and
// holds whatever libcups does.
//
// The deadline is the printer's stall limit (kPrinterStallLimit, as a busy
// device gets), and it covers the whole of a report's waits on the
// scheduler, from the open or the job's creation to the end of the report,
// not each read: a scheduler that trickles a byte now and then uses it up
// as surely as one that says nothing. When it passes, the caller stops
// waiting and the report fails (see the table); the call still underway is
// told to stop (libcups's timeout callback, at its next tenth of a second
// without an answer, and the cancel flag of a connect), and the next call
// waits for it within its own limit. The scheduler that did not answer is
// not asked to cancel the job: it would not answer that either.
//
// Closing (at the end of the run, also after a fatal error) finishes a job
// still underway, or cancels it when that fails, within a short bound of
// its own (kClosingLimit), and does not wait at all for a call still
// underway on a scheduler that stopped answering: such a call (libcups may
// have gone on to connections of its own, without the callback, to look
// for the queue elsewhere) is left to end with the process.
//
// libcups asks for a password on the terminal when a scheduler wants one;
// here it is told there is none, so the request fails instead and nothing
// reaches the screen. The port's thread reaches the scheduler that the
// caller's thread would (libcups keeps its server, port and encryption per
// thread; cupsSetServer on the caller's thread is obeyed).
//
// How the scheduler's answers become the port's status (and the RunError
// the printer channel raises for it; a failed open is always 68):
//
//   libcups not installed, no scheduler reachable, no default
//   destination, no such queue; the scheduler or the queue
//   gone before a later report's job                             Unavailable     68
//   the queue is not accepting jobs, or the scheduler is busy or
//   has too many jobs                                            NotReady        24
//   the scheduler did not answer within the limit (at the open:
//   68, as every failed open)                                    NotReady        24
//   the scheduler refuses this user (forbidden, not authorised,
//   no password to give)                                         WriteProtected  70
//   any other refusal of the job                                 OtherError      57
//   any failure once the job exists (starting its document,
//   writing, finishing): the job is cancelled                    OtherError      57
//
// A stopped (disabled) queue takes the job and holds it until it is started
// again, as it does every program's; the port notes that the queue was
// stopped when the job was created, and after the run the user is told
// where the jobs went and which of them wait (after_run_notes). A queue
// that rejects jobs would refuse this one, so the queue's state is looked at
// before each job is created. A scheduler that dies in
// the middle of a job cannot be asked to cancel it: when it comes back it
// still lists the job, with none of the report in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/devices.hpp"
#include "platform/printer_port.hpp"
#include "platform/wait.hpp"

namespace platform {

// How long closing may wait on the scheduler, whatever the stall limit.
inline constexpr std::chrono::milliseconds kClosingLimit = std::chrono::seconds(2);

class CupsPrinterPort final : public console::PrinterPort {
public:
    // An empty queue name is the default destination. `stallLimit`: how
    // long one report may wait on the scheduler in all.
    explicit CupsPrinterPort(std::string queue, std::chrono::milliseconds stallLimit = kPrinterStallLimit);
    ~CupsPrinterPort() override;
    CupsPrinterPort(const CupsPrinterPort&) = delete;
    CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;

    console::PortStatus open() override;
    console::PortStatus write_byte(std::uint8_t byte) override;
    console::PortStatus end_report() override;
    void close() override;
    std::string failure_reason() const override { return reason_; }
    // "2 reports sent to PDF (jobs PDF-17, PDF-18)", and for jobs that went
    // to a stopped queue, that they wait there and how to start it.
    std::vector<std::string> after_run_notes() const override;

    // While the scheduler keeps us waiting, `watch` is served (see
    // CharDevicePrinterPort::watch_while_waiting).
    void watch_while_waiting(WaitWatch* watch) { watch_ = watch; }

private:
    struct Library;
    struct Connection;
    struct Worker;
    using Task = std::function<void(Worker&)>;

    // Runs `task` on the port's thread and waits for it until `deadline`.
    // False when the deadline came first: the task is told to stop, and the
    // connection is dropped before the next one.
    bool exchange(Task task, WaitClock::time_point deadline);
    // The same within what is left of the report's limit, which it uses up
    // by the time it took; on a timeout, reason_ says so.
    bool report_exchange(Task task);
    // Waits until the thread has no task, at most until `deadline`.
    bool wait_idle(WaitClock::time_point deadline);
    // The thread has no task just now.
    bool idle() const;
    void start_worker();
    void stop_worker();
    // A report's limit starts afresh.
    void begin_report();
    // Hands the bytes held back since the last line feed to the job, and
    // flushes them to the scheduler when `flush`.
    console::PortStatus send_pending(bool flush);
    // Cancels the job after a failure (within kClosingLimit, and not when
    // the scheduler has stopped answering); OtherError, or for a scheduler
    // that did not answer, what given_up says.
    console::PortStatus abandon_job(bool answering);
    // The status of an exchange given up on: Interrupted when the watch
    // ended the wait, NotReady when the deadline did.
    console::PortStatus given_up();
    // The job underway has been finished: it is one of the run's.
    void note_job_sent();

    std::string queue_;
    std::chrono::milliseconds stallLimit_;
    WaitWatch* watch_ = nullptr;
    std::shared_ptr<const Library> cups_;
    std::shared_ptr<Worker> worker_;
    bool open_ = false;
    int jobId_ = 0;
    // What is left of the report's limit, while a report is underway.
    bool reportUnderway_ = false;
    WaitClock::duration budget_{};
    // The connection may be in the middle of a call that was given up.
    bool dropConnection_ = false;
    // The watch ended the last wait.
    bool interrupted_ = false;
    std::string pending_;
    std::string reason_;
    // The job underway: its queue as the scheduler named it, and whether the
    // queue was stopped when the job was created.
    std::string jobQueue_;
    bool jobQueueStopped_ = false;
    // The jobs of the run, finished and handed to the scheduler.
    struct SentJob {
        std::string queue;
        int id = 0;
        bool queueStopped = false;
    };
    std::vector<SentJob> sent_;
};

}  // namespace platform
