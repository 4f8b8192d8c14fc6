// The printer channel: the print channel of the first parallel printer.
//
// The report goes to the printer as print statements, like the screen's
// output, through the same item rules (fit check, zones, line end). The
// channel brings its own column, a width of 80, CR LF as its line end, and a
// line break of its own when printable bytes reach the width. Every byte is
// handed to the device when it is written, so a report line has reached the
// printer when its statement returns.
//
// The device opens with the first byte of the run and stays open until the
// run ends; a second report uses it as it is. A device that cannot be opened,
// or that refuses a byte, ends the run with the RunError for what the port
// reported, raised for the planner call being written:
//
//   PortStatus       RunError
//   Unavailable      68 Device unavailable (also any failed open)
//   NotReady         24 Device timeout
//   OutOfPaper       27 Out of paper
//   Fault            25 Device fault
//   WriteProtected   70 Permission denied
//   OtherError       57 Device I/O error
//
// Nothing is sent after the failing byte, not even a line end. A wait for
// the printer that an interrupt from outside ended (the runs whose keys come
// from a stream: there the interrupt is the user's break) ends the run as a
// break, after the bytes the printer took.
//
// When a report is complete the planner says so (end_report, in
// console/run/output.hpp, with the other operations on the run's printer),
// and the port
// passes it on: a device has nothing to do, a spooler ends the report's job.
// A spooler that cannot finish the job fails the same way a byte does, and
// the run ends before the closing tone.
#pragma once

#include <cstdint>

#include "console/devices.hpp"
#include "console/run_errors.hpp"
#include "console/screen.hpp"

namespace console {

// The run is reached only through its hook, to raise the printer's RunErrors
// and to break the run when an interrupt ends a wait.
class PrinterChannel final : public PrintChannel {
public:
    PrinterChannel(RunHook& hook, PrinterPort& port) : hook_(hook), port_(port) {}
    int column() const override { return column_; }
    int width() const override { return width_; }
    void put_byte(std::uint8_t byte) override;
    void end_line() override;
    // The report written since the last call is complete: the port
    // finishes it, and a failure raises its RunError for `site`.
    void end_report(const Site& site);
    // Closes the device if it is open, finishing a report still underway
    // whatever the port answers.
    void close();

    bool isOpen = false;
    // Bytes have gone to the device since the last report was complete.
    bool reportUnderway = false;
    // The run ended because the printer failed; the port can say why
    // (PrinterPort::failure_reason).
    bool failed = false;

private:
    // Hands one byte to the device, opening it first when needed.
    void send(std::uint8_t byte);
    [[noreturn]] void fail(std::uint16_t number);

    RunHook& hook_;
    PrinterPort& port_;
    int column_ = 0;
    int width_ = 80;
};

}  // namespace console
