#include "console/printer.hpp"

#include <exception>

#include "console/run_errors.hpp"

namespace console {
namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kFirstPrintable = 32;

// The RunError for a write that the device refused.
std::uint16_t write_run_error(PortStatus status) {
    switch (status) {
    case PortStatus::Ok:
    case PortStatus::Unavailable:
    case PortStatus::Interrupted:
        break;
    case PortStatus::NotReady:
        return kDeviceTimeout;
    case PortStatus::OutOfPaper:
        return kOutOfPaper;
    case PortStatus::Fault:
        return kDeviceFault;
    case PortStatus::WriteProtected:
        return kPermissionDenied;
    case PortStatus::OtherError:
        return kDeviceIoError;
    }
    return kDeviceUnavailable;
}

}  // namespace

void PrinterChannel::send(std::uint8_t byte) {
    if (!isOpen) {
        // Whatever kept the device from opening, there is no printer to use.
        const PortStatus opened = port_.open();
        if (opened == PortStatus::Interrupted) hook_.break_program();
        if (opened != PortStatus::Ok) fail(kDeviceUnavailable);
        isOpen = true;
    }
    const PortStatus status = port_.write_byte(byte);
    if (status == PortStatus::Interrupted) hook_.break_program();
    if (status != PortStatus::Ok) fail(write_run_error(status));
    reportUnderway = true;
}

void PrinterChannel::fail(std::uint16_t number) {
    failed = true;
    hook_.raise_run_error(number);
    // The hook never returns; the compiler cannot see that through a
    // virtual call.
    std::terminate();
}

void PrinterChannel::put_byte(std::uint8_t byte) {
    send(byte);
    if (byte >= kFirstPrintable) {
        ++column_;
    } else if (byte == kCarriageReturn) {
        // A printer given a bare CR would print the next line over this one.
        column_ = 0;
        send(kLineFeed);
    } else if (byte == kBackspace && column_ > 0) {
        --column_;
    }
    // Only bytes that take a position can fill the line; control bytes never
    // break it.
    if (byte >= kFirstPrintable && column_ >= width_) end_line();
}

void PrinterChannel::end_line() { put_byte(kCarriageReturn); }

void PrinterChannel::end_report(const Site& site) {
    if (!reportUnderway) return;
    reportUnderway = false;
    const PortStatus status = port_.end_report();
    if (status == PortStatus::Ok) return;
    if (status == PortStatus::Interrupted) hook_.break_program();
    failed = true;
    hook_.raise_run_error(write_run_error(status), site);
}

void PrinterChannel::close() {
    if (!isOpen) return;
    // The run is ending whatever the port answers: what was sent is kept.
    if (reportUnderway) (void)port_.end_report();
    reportUnderway = false;
    port_.close();
    isOpen = false;
}

}  // namespace console
