// Which printer a run prints on, named by one string, DEST, and where that
// string comes from; and the port that prints there. DEST is one of:
//
//   auto            the CUPS default destination when a scheduler answers
//                   and has one, else the device /dev/lp0; decided when the
//                   first report begins, not at start
//   cups            the CUPS default destination
//   cups:QUEUE      the CUPS queue QUEUE
//   file:PATH       the file PATH: each report's bytes appended to it
//   a device path   a character device (/dev/lp0, /dev/usb/lp0, a serial
//                   line); a path that would read as one of the forms above
//                   is written with a directory in front (./auto, ./cups:x)
//
// A DEST that reads as "word:" with a word other than cups or file names an
// unknown kind of printer (ipp://..., lpd:x) and is refused, as are "cups:"
// without a queue, "file:" without a path and an empty DEST: the run does
// not start with a printer it could never reach.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices.hpp"
#include "platform/printer_port.hpp"

namespace platform {

// The device that `auto` falls back to when CUPS has no default: the one
// definition of the default device (a test build moves it through
// MARQUENTIS_AUTO_FALLBACK_DEVICE, in main.cpp).
inline constexpr std::string_view kAutoFallbackDevice = "/dev/lp0";

struct PrinterDestination {
    enum class Kind : std::uint8_t { Auto, Device, Cups, File };
    Kind kind = Kind::Device;
    // The device's or the file's path, or the queue (empty for the default
    // destination, and for auto).
    std::string name;
    friend bool operator==(const PrinterDestination&, const PrinterDestination&) = default;
};

// A DEST read: the destination, or why there is none.
struct DestinationReading {
    std::optional<PrinterDestination> destination;
    std::string complaint;
};

DestinationReading parse_printer_destination(std::string_view dest);

// The printer a run uses: --printer (`option`), else MARQUENTIS_PRINTER
// when it is not empty, else the one fixed at build time; read as above.
struct PrinterChoice {
    std::string dest;
    std::string_view source;  // "--printer", "MARQUENTIS_PRINTER" or "the built-in printer"
    DestinationReading reading;
    // For a DEST that names no printer: the usage message, with its line
    // ends, as standard error shows it.
    std::string usage_message() const;
};
PrinterChoice choose_printer(const std::optional<std::string>& option, const std::optional<std::string>& environmentValue,
                             std::string_view builtIn);

// The port for a destination. A CUPS destination in a build without CUPS
// gets a port that never opens: printing a report ends the run with
// "Device unavailable", as a missing device does. `fallbackDevice` is
// where auto goes without CUPS. While a busy device, a pipe or the CUPS
// scheduler keeps a report waiting, `watch` is served (the run's: the
// terminal's keys and signals, or the interrupt of a run without a
// terminal); it must outlive the port. `stallLimit`: how long a device or
// a pipe may hold a byte, and a scheduler a report.
std::unique_ptr<console::PrinterPort> make_printer_port(const PrinterDestination& destination,
                                                       std::string_view fallbackDevice = kAutoFallbackDevice,
                                                       WaitWatch* watch = nullptr,
                                                       std::chrono::milliseconds stallLimit = kPrinterStallLimit);

// Why the destination cannot be the run's printer because it is where the
// screen is drawn: the same character device as the terminal on
// `screenFd`, or the very file that `screenFd` is (the screen's transcript
// when standard output is redirected). Empty when it is not; `auto` is
// looked at through `fallbackDevice`, CUPS never.
std::string printer_is_the_screen(const PrinterDestination& destination, std::string_view fallbackDevice,
                                  int screenFd);

// What standard error shows after a run that the printer ended: which
// printer failed on a line of its own, then why, wrapped at words within
// 80 columns, then how to choose another; each line ended, the first
// starting "marquentis: ". `dest` and `reason` are shown as given (a caller
// escapes outside text first); columns are counted as UTF-8 characters.
std::string printer_failure_line(std::string_view dest, std::string_view reason);

}  // namespace platform
