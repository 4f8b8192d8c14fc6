#include "platform/printer_destination.hpp"

#include "platform/file_printer_port.hpp"
#include "platform/printer_port.hpp"
#ifdef MARQUENTIS_HAVE_CUPS
#include "platform/cups_printer_port.hpp"
#endif

namespace platform {
namespace {

using console::PortStatus;
using Kind = PrinterDestination::Kind;

constexpr std::string_view kAuto = "auto";
constexpr std::string_view kCups = "cups";
constexpr std::string_view kFile = "file";

// Stands where no printer can be reached; nothing is ever written.
class NoPrinterPort final : public console::PrinterPort {
public:
    explicit NoPrinterPort(std::string reason) : reason_(std::move(reason)) {}
    PortStatus open() override { return PortStatus::Unavailable; }
    PortStatus write_byte(std::uint8_t) override { return PortStatus::Unavailable; }
    void close() override {}
    std::string failure_reason() const override { return reason_; }

private:
    std::string reason_;
};

constexpr const char* kNoCups = "this build prints without CUPS";

// What every port that waits is given: how long it may wait, and what it
// serves meanwhile.
struct Waits {
    // Passed on by const reference, so that the automatic port can give the same limit, descriptor
    // and callback to both of its ports.
    std::chrono::milliseconds stallLimit;
    int signalFd;
    std::function<void()> serviceSignals;
};

// The parameter goes unread in a build without CUPS, hence the attribute. An empty queue asks for
// the default destination.
std::unique_ptr<console::PrinterPort> make_cups_port(const std::string& queue, [[maybe_unused]] const Waits& waits) {
#ifdef MARQUENTIS_HAVE_CUPS
    auto port = std::make_unique<CupsPrinterPort>(queue, waits.stallLimit);
    port->watch_signals(waits.signalFd, waits.serviceSignals);
    return port;
#else
    return std::make_unique<NoPrinterPort>(kNoCups);
#endif
}

std::unique_ptr<CharDevicePrinterPort> make_device_port(const std::string& path, const Waits& waits) {
    auto port = std::make_unique<CharDevicePrinterPort>(path, waits.stallLimit);
    port->watch_signals(waits.signalFd, waits.serviceSignals);
    return port;
}

// auto: the CUPS default destination when there is one, the device
// otherwise. The choice is made at the open, with the run's first report,
// so that a run that never prints never loads libcups.
class AutoPrinterPort final : public console::PrinterPort {
public:
    // device_ is declared, and so initialised, before devicePort_, which must read the member
    // because the parameter has been moved from by then. Changing the order of the fields would
    // break this.
    AutoPrinterPort(std::string device, const Waits& waits)
        : device_(std::move(device)), cups_(make_cups_port("", waits)), devicePort_(make_device_port(device_, waits)) {}

    PortStatus open() override {
        // Drops an earlier choice, so each open decides anew between CUPS and the device.
        close();
        // Any status but Ok leads to the device. The CUPS status is not returned, though its
        // reason still appears in failure_reason().
        if (cups_->open() == PortStatus::Ok) {
            chosen_ = cups_.get();
            return PortStatus::Ok;
        }
        // Set before the device is opened, so that close() reaches it even after a failed open.
        chosen_ = devicePort_.get();
        return devicePort_->open();
    }
    PortStatus write_byte(std::uint8_t byte) override {
        return chosen_ ? chosen_->write_byte(byte) : PortStatus::Unavailable;
    }
    // With no port chosen there is no report to finish, so this counts as success.
    PortStatus end_report() override { return chosen_ ? chosen_->end_report() : PortStatus::Ok; }
    void close() override {
        if (chosen_) chosen_->close();
        // Makes a second close() harmless and has write_byte() answer Unavailable until the next
        // open.
        chosen_ = nullptr;
    }
    std::string failure_reason() const override {
        // With CUPS chosen only its reason matters. Otherwise, and also before an open or after a
        // close, both ports are reported, because the user may need to mend either one.
        const std::string cupsReason = cups_->failure_reason();
        if (chosen_ == cups_.get()) return "the CUPS default destination: " + cupsReason;
        return "CUPS: " + (cupsReason.empty() ? std::string("no default destination") : cupsReason) + "; " +
               device_ + ": " + devicePort_->failure_reason();
    }

private:
    std::string device_;
    std::unique_ptr<console::PrinterPort> cups_;
    std::unique_ptr<CharDevicePrinterPort> devicePort_;
    // Owns nothing: it is null or points to one of the two ports above.
    console::PrinterPort* chosen_ = nullptr;
};

// "word:" at the start of DEST, as an address names its kind; empty when
// DEST does not start so (a path, or a word alone).
std::string_view scheme_of(std::string_view dest) {
    // Only the first colon counts, and one at the very start names no kind, so ":x" is taken for a
    // device path.
    const std::size_t colon = dest.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view word = dest.substr(0, colon);
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // A path starting with "/" or "." fails here, which is why "./cups:x" stays a device although
    // it contains a colon.
    if (!letter(word[0])) return {};
    for (const char c : word)
        if (!letter(c) && !digit(c) && c != '+' && c != '-' && c != '.') return {};
    // A view into dest, valid only as long as the caller's text.
    return word;
}

DestinationReading refuse(std::string complaint) { return DestinationReading{std::nullopt, std::move(complaint)}; }

// The complaint stays empty, so a reading holds either a destination or a complaint, not both.
DestinationReading chosen(Kind kind, std::string_view name) {
    return DestinationReading{PrinterDestination{kind, std::string(name)}, {}};
}

}  // namespace

DestinationReading parse_printer_destination(std::string_view dest) {
    if (dest.empty()) return refuse("no printer named: give a device path, auto, cups, cups:QUEUE or file:PATH");
    // Whole words are compared exactly and with case, so "Auto" has no colon and becomes a device
    // path.
    if (dest == kAuto) return chosen(Kind::Auto, "");
    if (dest == kCups) return chosen(Kind::Cups, "");
    const std::string_view scheme = scheme_of(dest);
    if (scheme.empty()) return chosen(Kind::Device, dest);
    // Skips the word and its colon: "cups:office" leaves "office", and "file:a:b" leaves "a:b".
    const std::string_view rest = dest.substr(scheme.size() + 1);
    const std::string quoted = "'" + std::string(dest) + "'";
    if (scheme == kCups) {
        if (rest.empty()) return refuse("printer " + quoted + " names no queue: cups:QUEUE, or cups for the default");
        return chosen(Kind::Cups, rest);
    }
    if (scheme == kFile) {
        if (rest.empty()) return refuse("printer " + quoted + " names no file: file:PATH");
        return chosen(Kind::File, rest);
    }
    return refuse("printer " + quoted + ": unknown kind '" + std::string(scheme) +
                  ":' (a device path, auto, cups, cups:QUEUE or file:PATH; a device path with a colon"
                  " starts with ./ or /)");
}

std::unique_ptr<console::PrinterPort> make_printer_port(const PrinterDestination& destination,
                                                       std::string_view fallbackDevice, int signalFd,
                                                       std::function<void()> serviceSignals,
                                                       std::chrono::milliseconds stallLimit) {
    const Waits waits{stallLimit, signalFd, std::move(serviceSignals)};
    switch (destination.kind) {
    case Kind::Device:
        return make_device_port(destination.name, waits);
    case Kind::Cups:
        return make_cups_port(destination.name, waits);
    case Kind::File:
        // A file port is given neither the stall limit nor the signal descriptor.
        return std::make_unique<FilePrinterPort>(destination.name);
    case Kind::Auto:
        break;
    }
    return std::make_unique<AutoPrinterPort>(std::string(fallbackDevice), waits);
}

PrinterChoice choose_printer(const std::optional<std::string>& option, const std::optional<std::string>& environmentValue,
                             std::string_view builtIn) {
    PrinterChoice choice;
    // An option that is present wins even when empty, and is then refused by the parser; an empty
    // environment value is passed over instead.
    if (option) {
        choice.dest = *option;
        choice.source = "--printer";
    } else if (environmentValue && !environmentValue->empty()) {
        choice.dest = *environmentValue;
        choice.source = "MARQUENTIS_PRINTER";
    } else {
        choice.dest = std::string(builtIn);
        choice.source = "the built-in printer";
    }
    // The built-in text goes through the same parser, so it can be refused like the others.
    choice.reading = parse_printer_destination(choice.dest);
    return choice;
}

// Meant for a reading without a destination; with one, the complaint is empty and the message
// would give no cause.
std::string PrinterChoice::usage_message() const {
    return "marquentis: " + std::string(source) + ": " + reading.complaint + "\nTry 'marquentis --help'.\n";
}

std::string printer_failure_line(std::string_view dest, std::string_view reason) {
    std::string line = "printer " + std::string(dest);
    // An empty reason leaves out the colon too, so the line still reads as a sentence.
    if (!reason.empty()) line += ": " + std::string(reason);
    line += " (choose one with --printer=DEST or MARQUENTIS_PRINTER; see marquentis(1))";
    return line;
}

}  // namespace platform
