// Which printer a run prints on, named by one string, DEST:
//
//   cups            the CUPS default destination
//   cups:QUEUE      the CUPS queue QUEUE
//   anything else   the path of a character device (/dev/lp0, /dev/usb/lp0);
//                   a device whose path is "cups" or starts with "cups:" is
//                   reached as ./cups...
//
// An empty DEST, or "cups:" with no queue after it, names no printer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices.hpp"

namespace platform {

struct PrinterDestination {
    enum class Kind : std::uint8_t { Device, Cups };
    Kind kind = Kind::Device;
    // The device's path, or the queue (empty for the default destination).
    std::string name;
    friend bool operator==(const PrinterDestination&, const PrinterDestination&) = default;
};

std::optional<PrinterDestination> parse_printer_destination(std::string_view dest);

// The port for DEST. A DEST that names no printer, or a CUPS destination in
// a build without CUPS, gets a port that never opens: printing a report
// ends the run with "Device unavailable", as a missing device does. While
// a busy device holds a byte, `signalFd` is watched and `serviceSignals`
// runs when it is readable (see CharDevicePrinterPort::watch_signals).
std::unique_ptr<console::PrinterPort> make_printer_port(std::string_view dest, int signalFd = -1,
                                                       std::function<void()> serviceSignals = {});

}  // namespace platform
