// The printer port over a file (file:PATH): each report's bytes are
// appended to PATH, exactly as a printer would be sent them, so a report can
// be kept, mailed or printed later.
//
// The file is opened when the first byte of the run is written, as a device
// is, for appending: it is created when missing (mode 0666 less the umask)
// and never truncated, so a second report, or a second run, adds to what is
// there. Each byte is one write(), so what a failure leaves in the file is
// exactly the bytes taken before it. PATH may be anything that opens for
// writing: a regular file, a named pipe with a reader, /dev/null.
//
// How the system's answers become the port's status (and the RunError the
// printer channel raises for it), at the open or at a write:
//
//   ENOSPC, EDQUOT (the disk or the quota is full)           OutOfPaper      27
//   EACCES, EPERM, EROFS (not allowed, a read-only disk)     WriteProtected  70
//   ENOENT, ENOTDIR (a directory on the way is missing),
//   EISDIR (PATH is a directory), ENXIO (a pipe, no reader)  Unavailable     68
//   EIO and any other errno                                  OtherError      57
//
// EINTR is no answer: the byte is written again.
#pragma once

#include <cstdint>
#include <string>

#include "console/devices.hpp"

namespace platform {

class FilePrinterPort final : public console::PrinterPort {
public:
    explicit FilePrinterPort(std::string path);
    ~FilePrinterPort() override;
    FilePrinterPort(const FilePrinterPort&) = delete;
    FilePrinterPort& operator=(const FilePrinterPort&) = delete;

    // Nothing is opened yet: the first byte opens the file, so that its
    // failures map like a write's.
    console::PortStatus open() override;
    console::PortStatus write_byte(std::uint8_t byte) override;
    void close() override;
    std::string failure_reason() const override { return reason_; }

    // The status for a failure with errno `error`.
    static console::PortStatus status_of_error(int error);

private:
    console::PortStatus fail(int error);

    std::string path_;
    int fd_ = -1;
    bool open_ = false;
    std::string reason_;
};

}  // namespace platform
