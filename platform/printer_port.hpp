// The printer port over a Linux character device (/dev/lp0, a serial line,
// a pseudo-terminal in the tests).
//
// The device is opened non-blocking, so that a printer that stops taking
// bytes cannot hold the program for ever: a byte the device refuses for now
// (EAGAIN) is offered again when poll() says the device can take one, or
// after a short wait at the latest, and only after a whole stall limit (20 s
// unless a test asks for less) without the byte being taken does it count as
// not ready. The limit is one deadline for the whole wait of that byte,
// however often the device is asked in between. Waiting is wait_until
// (platform/wait.hpp) with that deadline, never a busy loop, and the signal
// pipe is served meanwhile (watch_signals). A terminal
// device is set raw, or its line discipline would turn the CR LF of each
// line into CR CR LF; its own modes come back when the port closes, or from
// the handler of a signal that ends the run first.
//
// How the device's answers become the port's status:
//
//   open fails, or the path is not a character device     Unavailable
//   write: ENODEV, ENXIO (no such unit behind the node)    Unavailable
//   write: EAGAIN for the whole stall limit, EBUSY,
//          ETIMEDOUT                                       NotReady
//   write: ENOSPC (the lp driver's "out of paper")         OutOfPaper
//   write: EIO                                             Fault, unless the
//          device answers LPGETSTATUS: then paper out is OutOfPaper,
//          not selected (off line) is NotReady, the error line is Fault
//   write: EACCES, EPERM, EROFS                            WriteProtected
//   write: takes nothing and reports nothing (returns 0)   Unavailable
//   write: any other errno                                 OtherError
//
// EINTR is no answer at all: the byte is simply written again.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "console/devices.hpp"
#include "platform/wait.hpp"

namespace platform {

// How long a printer may keep the program waiting, device and CUPS alike.
inline constexpr std::chrono::milliseconds kPrinterStallLimit = std::chrono::seconds(20);

// What a printer's wait serves while it lasts: a descriptor (the signal
// pipe) and the service that acts on it when it is readable (a resize is
// drawn, a Ctrl-Break noted). It never ends the wait itself: the printer's
// own deadline does. Without a descriptor or a service it watches nothing.
class PrinterWaitWatch final : public WaitWatch {
public:
    PrinterWaitWatch() = default;
    PrinterWaitWatch(int fd, std::function<void()> service) : fd_(fd), service_(std::move(service)) {}
    int watched(pollfd* fds) override;
    bool serve(const pollfd* fds, int count) override;

private:
    int fd_ = -1;
    std::function<void()> service_;
};

class CharDevicePrinterPort final : public console::PrinterPort {
public:
    explicit CharDevicePrinterPort(std::string path, std::chrono::milliseconds stallLimit = kPrinterStallLimit);
    ~CharDevicePrinterPort() override;
    CharDevicePrinterPort(const CharDevicePrinterPort&) = delete;
    CharDevicePrinterPort& operator=(const CharDevicePrinterPort&) = delete;

    console::PortStatus open() override;
    console::PortStatus write_byte(std::uint8_t byte) override;
    void close() override;
    std::string failure_reason() const override { return reason_; }

    // While a busy device holds a byte, `fd` is watched too, and `service`
    // runs whenever it becomes readable (the signal pipe: a resize is drawn,
    // a Ctrl-Break noted, although the printer holds us for up to 20 s).
    void watch_signals(int fd, std::function<void()> service);

private:
    // The status of a write that failed with errno `error`.
    console::PortStatus status_of_error(int error) const;
    // Waits until the device says it can take a byte, a slice at most and
    // never past `deadline`. Returns whether it said so.
    bool wait_writable(WaitClock::time_point deadline, bool refusedAfterReady);

    std::string path_;
    std::chrono::milliseconds stallLimit_;
    int fd_ = -1;
    // A terminal's modes from before it was set raw, given back on close.
    std::optional<termios> savedModes_;
    PrinterWaitWatch watch_;
    std::string reason_;
};

}  // namespace platform
