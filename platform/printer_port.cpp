#include "platform/printer_port.hpp"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/signals.hpp"

namespace platform {
namespace {

using console::PortStatus;
using std::chrono::milliseconds;

// How long one poll() for a busy device lasts before the byte is offered
// again. A device may have room before poll() says so (a terminal reports
// room only once most of its queue has gone), so the write is retried after
// every slice, whatever poll() answered.
constexpr milliseconds kPollSlice{100};
// The lp driver has no poll of its own, so poll() reports it writable at
// once even while it refuses bytes; after such a refusal the port waits
// this long before it offers the byte again, instead of spinning.
constexpr milliseconds kRetryPause{10};

constexpr const char* kNotADevice = "not a character device (for a file, use file:PATH)";
constexpr const char* kTookNothing = "the device took nothing and reported nothing";

// CR LF must reach the printer as CR LF: no output processing, no special
// bytes, eight bits. The modes it had are given back when the port closes,
// and by every ending signal (keep_printer_modes) should the run end first:
// a terminal used as the printer is someone's terminal.
std::optional<termios> make_raw(int fd) {
    if (::isatty(fd) != 1) return std::nullopt;
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) return std::nullopt;
    keep_printer_modes(fd, saved);
    termios raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    return saved;
}

}  // namespace

ByteOffer offer_byte(int fd, std::uint8_t byte, milliseconds stallLimit, WaitWatch* watch) {
    // One deadline for the byte, however many times it is offered.
    const auto deadline = WaitClock::now() + stallLimit;
    bool refusedAfterReady = false;
    for (;;) {
        const ssize_t written = ::write(fd, &byte, 1);
        if (written == 1) return {ByteOffer::Kind::Taken, 0};
        if (written == 0) return {ByteOffer::Kind::TookNothing, 0};
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) return {ByteOffer::Kind::Refused, error};
        if (WaitClock::now() >= deadline) return {ByteOffer::Kind::Stalled, 0};
        if (refusedAfterReady) {
            if (!pause_until(std::min(WaitClock::now() + kRetryPause, deadline), watch))
                return {ByteOffer::Kind::Interrupted, 0};
            if (WaitClock::now() >= deadline) return {ByteOffer::Kind::Stalled, 0};
        }
        const WaitResult waited = wait_until(fd, POLLOUT, std::min(WaitClock::now() + kPollSlice, deadline), watch);
        if (waited.how == Waited::Watch) return {ByteOffer::Kind::Interrupted, 0};
        refusedAfterReady = waited.how == Waited::Ready;
    }
}

std::string stall_words(milliseconds stallLimit) {
    return "took no byte for " + std::to_string(std::chrono::ceil<std::chrono::seconds>(stallLimit).count()) + " s";
}

CharDevicePrinterPort::CharDevicePrinterPort(std::string path, milliseconds stallLimit)
    : path_(std::move(path)), stallLimit_(stallLimit) {}

CharDevicePrinterPort::~CharDevicePrinterPort() { close(); }

PortStatus CharDevicePrinterPort::open() {
    close();
    reason_.clear();
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason_ = std::strerror(errno);
        return PortStatus::Unavailable;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        ::close(fd);
        reason_ = kNotADevice;
        return PortStatus::Unavailable;
    }
    savedModes_ = make_raw(fd);
    fd_ = fd;
    return PortStatus::Ok;
}

PortStatus CharDevicePrinterPort::write_byte(std::uint8_t byte) {
    if (fd_ < 0) return PortStatus::Unavailable;
    const ByteOffer offer = offer_byte(fd_, byte, stallLimit_, watch_);
    switch (offer.kind) {
    case ByteOffer::Kind::Taken:
        return PortStatus::Ok;
    case ByteOffer::Kind::TookNothing:
        reason_ = kTookNothing;
        return PortStatus::Unavailable;
    case ByteOffer::Kind::Stalled:
        reason_ = stall_words(stallLimit_) + " (busy or off line)";
        return PortStatus::NotReady;
    case ByteOffer::Kind::Interrupted:
        return PortStatus::Interrupted;
    case ByteOffer::Kind::Refused:
        break;
    }
    reason_ = std::strerror(offer.error);
    return status_of_error(offer.error);
}

PortStatus CharDevicePrinterPort::status_of_error(int error) const {
    switch (error) {
    case ENODEV:
    case ENXIO:
        return PortStatus::Unavailable;
    case EBUSY:
    case ETIMEDOUT:
        return PortStatus::NotReady;
    case ENOSPC:
        return PortStatus::OutOfPaper;
    case EACCES:
    case EPERM:
    case EROFS:
        return PortStatus::WriteProtected;
    case EIO: {
        // The lp driver answers EIO both off line and on a fault (its error
        // line); its status lines tell them apart. Other devices: a fault.
        int lines = 0;
        if (::ioctl(fd_, LPGETSTATUS, &lines) != 0) return PortStatus::Fault;
        if (lines & LP_POUTPA) return PortStatus::OutOfPaper;
        if (!(lines & LP_PSELECD)) return PortStatus::NotReady;
        return PortStatus::Fault;
    }
    default:
        return PortStatus::OtherError;
    }
}

void CharDevicePrinterPort::close() {
    if (fd_ < 0) return;
    // Not TCSADRAIN: a device that has stopped taking bytes would hold the
    // end of the run for ever.
    if (savedModes_) ::tcsetattr(fd_, TCSANOW, &*savedModes_);
    if (savedModes_) forget_printer_modes();
    savedModes_.reset();
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
