/*
 * Appends report bytes to a path, one write() per byte with no buffer here. open() only marks the
 * port open; write_byte opens the path at the first byte, so a bad path shows up there and a run
 * that prints nothing creates no file. The descriptor then serves later bytes until close().
 */
#include "platform/file_printer_port.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

using console::PortStatus;

FilePrinterPort::FilePrinterPort(std::string path) : path_(std::move(path)) {}

FilePrinterPort::~FilePrinterPort() { close(); }

PortStatus FilePrinterPort::open() {
    close();
    open_ = true;
    return PortStatus::Ok;
}

PortStatus FilePrinterPort::status_of_error(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return PortStatus::OutOfPaper;
    case EACCES:
    case EPERM:
    case EROFS:
        return PortStatus::WriteProtected;
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENXIO:
        return PortStatus::Unavailable;
    default:
        return PortStatus::OtherError;
    }
}

PortStatus FilePrinterPort::fail(int error) {
    reason_ = std::strerror(error);
    return status_of_error(error);
}

PortStatus FilePrinterPort::write_byte(std::uint8_t byte) {
    if (!open_) return PortStatus::Unavailable;
    // A failed open leaves fd_ negative, so the next byte tries the path again.
    if (fd_ < 0) {
        // O_NONBLOCK only for the open: a named pipe nobody reads is
        // "unavailable" (ENXIO) rather than a wait for ever.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0) return fail(errno);
        const int flags = ::fcntl(fd, F_GETFL);
        // Blocking again, so a full pipe makes write() wait instead of failing with EAGAIN,
        // reported as OtherError.
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        fd_ = fd;
    }
    for (;;) {
        const ssize_t written = ::write(fd_, &byte, 1);
        if (written == 1) return PortStatus::Ok;
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing and says nothing: the disk is full.
        return fail(written < 0 ? errno : ENOSPC);
    }
}

void FilePrinterPort::close() {
    if (fd_ >= 0) ::close(fd_);
    // Keeps a repeated close, such as the destructor's, off a descriptor number since reused.
    fd_ = -1;
    open_ = false;
}

}  // namespace platform
