#include "platform/printer_destination.hpp"

#include "platform/printer_port.hpp"
#ifdef MARQUENTIS_HAVE_CUPS
#include "platform/cups_printer_port.hpp"
#endif

namespace platform {
namespace {

using console::PortStatus;

constexpr std::string_view kCups = "cups";
constexpr std::string_view kCupsQueuePrefix = "cups:";

// Stands where no printer can be reached; nothing is ever written.
class NoPrinterPort final : public console::PrinterPort {
public:
    PortStatus open() override { return PortStatus::Unavailable; }
    PortStatus write_byte(std::uint8_t) override { return PortStatus::Unavailable; }
    void close() override {}
};

}  // namespace

std::optional<PrinterDestination> parse_printer_destination(std::string_view dest) {
    using Kind = PrinterDestination::Kind;
    if (dest.empty()) return std::nullopt;
    if (dest == kCups) return PrinterDestination{Kind::Cups, ""};
    if (dest.starts_with(kCupsQueuePrefix)) {
        const std::string_view queue = dest.substr(kCupsQueuePrefix.size());
        if (queue.empty()) return std::nullopt;
        return PrinterDestination{Kind::Cups, std::string(queue)};
    }
    return PrinterDestination{Kind::Device, std::string(dest)};
}

std::unique_ptr<console::PrinterPort> make_printer_port(std::string_view dest, int signalFd,
                                                       std::function<void()> serviceSignals) {
    const std::optional<PrinterDestination> destination = parse_printer_destination(dest);
    if (!destination) return std::make_unique<NoPrinterPort>();
    if (destination->kind == PrinterDestination::Kind::Device) {
        auto port = std::make_unique<CharDevicePrinterPort>(destination->name);
        port->watch_signals(signalFd, std::move(serviceSignals));
        return port;
    }
#ifdef MARQUENTIS_HAVE_CUPS
    return std::make_unique<CupsPrinterPort>(destination->name);
#else
    return std::make_unique<NoPrinterPort>();
#endif
}

}  // namespace platform
