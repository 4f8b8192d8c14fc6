#include "platform/file_printer_port.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

using console::PortStatus;

FilePrinterPort::FilePrinterPort(std::string path, std::chrono::milliseconds stallLimit)
    : path_(std::move(path)), stallLimit_(stallLimit) {}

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
    case ECONNREFUSED:
        return PortStatus::Unavailable;
    default:
        return PortStatus::OtherError;
    }
}

PortStatus FilePrinterPort::fail(int error) {
    reason_ = std::strerror(error);
    return status_of_error(error);
}

int FilePrinterPort::open_path() {
    // Non-blocking from the open on: a named pipe nobody reads is
    // "unavailable" (ENXIO) rather than a wait for ever, and one whose
    // reader stops reading is waited for with the printer's limit.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) {
        struct stat info {};
        closeAtReportEnd_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        fd_ = fd;
        return 0;
    }
    const int error = errno;
    // A socket does not open; it is connected to.
    struct stat info {};
    sockaddr_un address{};
    if (error != ENXIO || ::stat(path_.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
        path_.size() >= sizeof address.sun_path)
        return error;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) return errno;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    // A local stream socket connects at once or not at all.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        const int refused = errno;
        ::close(socket);
        return refused == EAGAIN ? ECONNREFUSED : refused;
    }
    closeAtReportEnd_ = false;
    fd_ = socket;
    return 0;
}

PortStatus FilePrinterPort::write_byte(std::uint8_t byte) {
    if (!open_) return PortStatus::Unavailable;
    if (fd_ < 0) {
        if (const int error = open_path()) return fail(error);
    }
    const ByteOffer offer = offer_byte(fd_, byte, stallLimit_, watch_);
    switch (offer.kind) {
    case ByteOffer::Kind::Taken:
        return PortStatus::Ok;
    case ByteOffer::Kind::TookNothing:
        // A write that takes nothing and says nothing: the disk is full.
        return fail(ENOSPC);
    case ByteOffer::Kind::Stalled:
        reason_ = stall_words(stallLimit_) + " (nothing reads it)";
        return PortStatus::NotReady;
    case ByteOffer::Kind::Interrupted:
        return PortStatus::Interrupted;
    case ByteOffer::Kind::Refused:
        break;
    }
    return fail(offer.error);
}

PortStatus FilePrinterPort::end_report() {
    if (!closeAtReportEnd_ || fd_ < 0) return PortStatus::Ok;
    const int fd = std::exchange(fd_, -1);
    // A file system may tell of a full disk only now (NFS, quotas).
    if (::close(fd) != 0 && errno != EINTR) return fail(errno);
    return PortStatus::Ok;
}

void FilePrinterPort::close() {
    if (fd_ >= 0) ::close(fd_);
    // Keeps a repeated close, such as the destructor's, off a descriptor number since reused.
    fd_ = -1;
    open_ = false;
}

}  // namespace platform
