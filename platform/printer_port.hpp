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
// (platform/wait.hpp) with that deadline and the run's watch, never a busy
// loop: keys typed meanwhile are read with the time they came, a resize is
// drawn, and a watch that ends the wait (an interrupt in the runs without a
// terminal) makes the byte Interrupted. A terminal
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
//   the watch ended the wait for room                      Interrupted
//
// EINTR is no answer at all: the byte is simply written again.
//
// The same wait serves the file port for a named pipe, a socket or a device
// named by file: (offer_byte below).
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "console/devices.hpp"
#include "platform/wait.hpp"

namespace platform {

// How long a printer may keep the program waiting, device, file and CUPS
// alike: the one definition of the limit (a test build shortens it through
// MARQUENTIS_PRINTER_STALL_LIMIT_MS, in main.cpp).
inline constexpr std::chrono::milliseconds kPrinterStallLimit = std::chrono::seconds(20);

// What became of one byte offered to a non-blocking descriptor.
struct ByteOffer {
    enum class Kind : std::uint8_t {
        Taken,        // written
        Refused,      // the descriptor answered `error`
        TookNothing,  // write() returned 0: it takes nothing and says nothing
        Stalled,      // not taken within the limit
        Interrupted,  // the watch ended the wait
    };
    Kind kind = Kind::Taken;
    int error = 0;
};

// Offers `byte` to the non-blocking descriptor `fd` until it is taken, the
// descriptor answers an error, or `stallLimit` passes without room for it;
// meanwhile `watch` (may be null) is served. EINTR is no answer: the byte
// is offered again.
ByteOffer offer_byte(int fd, std::uint8_t byte, std::chrono::milliseconds stallLimit, WaitWatch* watch);

// "took no byte for 20 s": the words for a stall of `stallLimit`.
std::string stall_words(std::chrono::milliseconds stallLimit);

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

    // While a busy device holds a byte, `watch` is served (the terminal's
    // keys and the signal pipe, or the interrupt of a run without a
    // terminal); it must outlive the port's writes.
    void watch_while_waiting(WaitWatch* watch) { watch_ = watch; }

private:
    // The status of a write that failed with errno `error`.
    console::PortStatus status_of_error(int error) const;
    std::string path_;
    std::chrono::milliseconds stallLimit_;
    int fd_ = -1;
    // A terminal's modes from before it was set raw, given back on close.
    std::optional<termios> savedModes_;
    WaitWatch* watch_ = nullptr;
    std::string reason_;
};

}  // namespace platform
