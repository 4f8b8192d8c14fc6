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
// the bytes go into the job's stream as they are written, sent on at each
// line feed; the end of the report finishes the job, so the page comes out
// then. The next report is a job of its own, on a fresh connection and a
// fresh look at the queue. Closing finishes a job still underway.
//
// libcups asks for a password on the terminal when a scheduler wants one;
// here it is told there is none, so the request fails instead and nothing
// reaches the screen. A scheduler that stops answering is given as long as
// a busy device (kPrinterStallLimit) before the request fails.
//
// How the scheduler's answers become the port's status (and the RunError
// the printer channel raises for it):
//
//   libcups not installed, no scheduler reachable, no default
//   destination, no such queue; the scheduler or the queue
//   gone before a later report's job                             Unavailable     68
//   the queue is stopped (disabled), not accepting jobs, or the
//   scheduler is busy or has too many jobs                       NotReady        24
//   the scheduler refuses this user (forbidden, not authorised,
//   no password to give)                                         WriteProtected  70
//   any other refusal of the job                                 OtherError      57
//   any failure once the job exists (starting its document,
//   writing, finishing): the job is cancelled                    OtherError      57
//
// A stopped queue would hold the job rather than refuse it, so the queue's
// state is looked at before each job is created. A scheduler that dies in
// the middle of a job cannot be asked to cancel it: when it comes back it
// still lists the job, with none of the report in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/devices.hpp"

namespace platform {

class CupsPrinterPort final : public console::PrinterPort {
public:
    // An empty queue name is the default destination.
    explicit CupsPrinterPort(std::string queue);
    ~CupsPrinterPort() override;
    CupsPrinterPort(const CupsPrinterPort&) = delete;
    CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;

    console::PortStatus open() override;
    console::PortStatus write_byte(std::uint8_t byte) override;
    console::PortStatus end_report() override;
    void close() override;
    std::string failure_reason() const override { return reason_; }

    // The destination's name as the scheduler gave it at the last open
    // (the default destination's queue); empty before.
    const std::string& destination_name() const { return destinationName_; }

private:
    struct Library;
    struct Connection;

    // Connects to the scheduler and looks the destination up: Ok or
    // Unavailable.
    console::PortStatus connect();
    void disconnect();
    console::PortStatus start_job();
    // Cancels the job after a failure; always OtherError.
    console::PortStatus abandon_job();

    std::string queue_;
    std::unique_ptr<Library> cups_;
    std::unique_ptr<Connection> connection_;
    bool open_ = false;
    int jobId_ = 0;
    std::string reason_;
    std::string destinationName_;
};

}  // namespace platform
