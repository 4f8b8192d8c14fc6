// The printer port over a file (file:PATH): each report's bytes are
// appended to PATH, exactly as a printer would be sent them, so a report can
// be kept, mailed or printed later.
//
// A regular file (or a PATH where nothing is yet) is opened at each report's
// first byte and closed at the report's end, for appending: it is created
// when missing (mode 0666 less the umask) and never truncated, so a second
// report, or a second run, adds to what is there, and a file moved or
// removed between two reports leaves the next one to a fresh file at PATH.
// Anything else that opens for writing (a named pipe with a reader, a
// device, /dev/null), and a Unix socket that takes connections, is opened
// at the run's first byte and stays open for the run, as a printer does:
// closing a pipe would give its reader an end of file.
//
// Each byte is one write(), so what a failure leaves in the file is exactly
// the bytes taken before it. The descriptor is non-blocking: a pipe or a
// socket whose reader stops reading keeps a byte waiting as a busy device
// does (offer_byte, platform/printer_port.hpp), for the printer's stall limit
// at most, with the run's watch served meanwhile.
//
// How the system's answers become the port's status (and the RunError the
// printer channel raises for it), at the open or at a write:
//
//   ENOSPC, EDQUOT (the disk or the quota is full)           OutOfPaper      27
//   EACCES, EPERM, EROFS (not allowed, a read-only disk)     WriteProtected  70
//   ENOENT, ENOTDIR (a directory on the way is missing),
//   EISDIR (PATH is a directory), ENXIO (a pipe, no reader),
//   ECONNREFUSED (a socket nobody listens on)                Unavailable     68
//   no byte taken within the stall limit                     NotReady        24
//   EIO and any other errno                                  OtherError      57
//
// EINTR is no answer: the byte is written again.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "console/devices.hpp"
#include "platform/printer_port.hpp"
#include "platform/wait.hpp"

namespace platform {

class FilePrinterPort final : public console::PrinterPort {
public:
    explicit FilePrinterPort(std::string path, std::chrono::milliseconds stallLimit = kPrinterStallLimit);
    ~FilePrinterPort() override;
    FilePrinterPort(const FilePrinterPort&) = delete;
    FilePrinterPort& operator=(const FilePrinterPort&) = delete;

    // Nothing is opened yet: the first byte opens the file, so that its
    // failures map like a write's.
    console::PortStatus open() override;
    console::PortStatus write_byte(std::uint8_t byte) override;
    // A regular file is closed until the next report.
    console::PortStatus end_report() override;
    void close() override;
    std::string failure_reason() const override { return reason_; }

    // While a pipe or a socket holds a byte, `watch` is served (see
    // CharDevicePrinterPort::watch_while_waiting).
    void watch_while_waiting(WaitWatch* watch) { watch_ = watch; }

    // The status for a failure with errno `error`.
    static console::PortStatus status_of_error(int error);

private:
    console::PortStatus fail(int error);
    // Opens PATH (or connects to the socket there); errno when it fails.
    int open_path();

    std::string path_;
    std::chrono::milliseconds stallLimit_;
    WaitWatch* watch_ = nullptr;
    int fd_ = -1;
    bool open_ = false;
    // PATH is a regular file: closed at each report's end.
    bool closeAtReportEnd_ = false;
    std::string reason_;
};

}  // namespace platform
