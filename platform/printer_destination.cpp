/*
 * Reads a printer's name into a kind and a path or queue, builds the port for it, and words what
 * the user is told when that fails. choose_printer picks the string and parse_printer_destination
 * sorts it by the word before its first colon; the PrinterDestination that comes out is what
 * make_printer_port and printer_is_the_screen work on. Nothing here opens a printer while parsing
 * or building: the automatic port holds a CUPS port and a device port and settles on one in its
 * open(). The text helpers at the end count columns, not bytes, for the failure message.
 */
#include "platform/printer_destination.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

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
    // The reason is fixed at construction, so failure_reason has an answer even before open() is
    // tried.
    explicit NoPrinterPort(std::string reason) : reason_(std::move(reason)) {}
    PortStatus open() override { return PortStatus::Unavailable; }
    PortStatus write_byte(std::uint8_t) override { return PortStatus::Unavailable; }
    void close() override {}
    std::string failure_reason() const override { return reason_; }

private:
    std::string reason_;
};

constexpr const char* kNoCups = "this build prints without CUPS";

// The device number of the process's controlling terminal (0: none), from
// the seventh field of /proc/self/stat, after the command's parenthesis.
dev_t controlling_terminal() {
    // The command name may itself hold blanks and parentheses, so the fields are counted from the
    // last ')': state, parent, group, session, then the terminal. A terminal field of 34816 is
    // 0x8800, major 136 and minor 0, which compares equal to the st_rdev of /dev/pts/0. A file
    // that cannot be read leaves the string empty and gives 0.
    std::ifstream in("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, tty = 0;
    if (!(fields >> state >> parent >> group >> session >> tty)) return 0;
    return static_cast<dev_t>(tty);
}

// What every port that waits is given: how long it may wait, and what it
// serves meanwhile.
struct Waits {
    std::chrono::milliseconds stallLimit;
    WaitWatch* watch;
};

// Returns the base type because the class behind it depends on the build. Without CUPS the port's
// open() answers Unavailable, and that alone sends AutoPrinterPort to its device, with no special
// case there.
std::unique_ptr<console::PrinterPort> make_cups_port([[maybe_unused]] const std::string& queue,
                                                      [[maybe_unused]] const Waits& waits) {
#ifdef MARQUENTIS_HAVE_CUPS
    auto port = std::make_unique<CupsPrinterPort>(queue, waits.stallLimit);
    port->watch_while_waiting(waits.watch);
    return port;
#else
    return std::make_unique<NoPrinterPort>(kNoCups);
#endif
}

std::unique_ptr<CharDevicePrinterPort> make_device_port(const std::string& path, const Waits& waits) {
    auto port = std::make_unique<CharDevicePrinterPort>(path, waits.stallLimit);
    port->watch_while_waiting(waits.watch);
    return port;
}

// auto: the CUPS default destination when there is one, the device
// otherwise. The choice is made at the open, with the run's first report,
// so that a run that never prints never loads libcups.
class AutoPrinterPort final : public console::PrinterPort {
public:
    AutoPrinterPort(std::string device, const Waits& waits)
        : device_(std::move(device)), cups_(make_cups_port("", waits)), devicePort_(make_device_port(device_, waits)) {}

    // Any answer but Ok from CUPS leads to the device, whatever the cause. chosen_ stays on the
    // device even when its open fails too, so failure_reason then tells of both attempts.
    PortStatus open() override {
        close();
        if (cups_->open() == PortStatus::Ok) {
            chosen_ = cups_.get();
            return PortStatus::Ok;
        }
        chosen_ = devicePort_.get();
        return devicePort_->open();
    }
    PortStatus write_byte(std::uint8_t byte) override {
        return chosen_ ? chosen_->write_byte(byte) : PortStatus::Unavailable;
    }
    PortStatus end_report() override { return chosen_ ? chosen_->end_report() : PortStatus::Ok; }
    void close() override {
        if (chosen_) chosen_->close();
        chosen_ = nullptr;
    }
    // Asked of the CUPS port whichever port was chosen, and still answered after close(), which
    // only clears chosen_.
    std::vector<std::string> after_run_notes() const override { return cups_->after_run_notes(); }
    std::string failure_reason() const override {
        const std::string cupsReason = cups_->failure_reason();
        if (chosen_ == cups_.get()) return "the CUPS default destination: " + cupsReason;
        // "no CUPS scheduler is running" says CUPS already.
        const std::string cups = cupsReason.empty()           ? std::string("CUPS: no default destination")
                                 : cupsReason.starts_with("no CUPS") ? cupsReason
                                                                     : "CUPS: " + cupsReason;
        // In a build without CUPS this gives "CUPS: this build prints without CUPS; /dev/lp0: "
        // and then the device's own reason.
        return cups + "; " + device_ + ": " + devicePort_->failure_reason();
    }

private:
    // Must stay declared before devicePort_: members are initialised in this order, and the
    // constructor builds devicePort_ from device_ after moving its argument in here.
    std::string device_;
    std::unique_ptr<console::PrinterPort> cups_;
    std::unique_ptr<CharDevicePrinterPort> devicePort_;
    // Points into cups_ or devicePort_ and owns nothing; null before open() and after close(),
    // when a byte is answered Unavailable.
    console::PrinterPort* chosen_ = nullptr;
};

// "word:" at the start of DEST, as an address names its kind; empty when
// DEST does not start so (a path, or a word alone).
std::string_view scheme_of(std::string_view dest) {
    const std::size_t colon = dest.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view word = dest.substr(0, colon);
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!letter(word[0])) return {};
    for (const char c : word)
        if (!letter(c) && !digit(c) && c != '+' && c != '-' && c != '.') return {};
    return word;
}

DestinationReading refuse(std::string complaint) { return DestinationReading{std::nullopt, std::move(complaint)}; }

DestinationReading chosen(Kind kind, std::string_view name) {
    return DestinationReading{PrinterDestination{kind, std::string(name)}, {}};
}

}  // namespace

// Matching is exact and case counts: "CUPS:x" is refused as an unknown kind, while "CUPS" or
// "file" without a colon is taken as a device path. "auto:x" is refused as well, since auto takes
// no name.
DestinationReading parse_printer_destination(std::string_view dest) {
    if (dest.empty()) return refuse("no printer named: give a device path, auto, cups, cups:QUEUE or file:PATH");
    if (dest == kAuto) return chosen(Kind::Auto, "");
    if (dest == kCups) return chosen(Kind::Cups, "");
    const std::string_view scheme = scheme_of(dest);
    if (scheme.empty()) return chosen(Kind::Device, dest);
    // Skips the word and its colon: for "cups:lab" the word has 4 characters, so the rest starts
    // at 5 and is "lab". Later colons stay in the name, so "file:a:b" means the file "a:b".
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
                                                       std::string_view fallbackDevice, WaitWatch* watch,
                                                       std::chrono::milliseconds stallLimit) {
    const Waits waits{stallLimit, watch};
    switch (destination.kind) {
    case Kind::Device:
        return make_device_port(destination.name, waits);
    case Kind::Cups:
        return make_cups_port(destination.name, waits);
    case Kind::File: {
        auto port = std::make_unique<FilePrinterPort>(destination.name, stallLimit);
        port->watch_while_waiting(watch);
        return port;
    }
    // Leaves the switch for the return below it; with no default label, the compiler can warn when
    // a new Kind is not handled here.
    case Kind::Auto:
        break;
    }
    return std::make_unique<AutoPrinterPort>(std::string(fallbackDevice), waits);
}

PrinterChoice choose_printer(const std::optional<std::string>& option, const std::optional<std::string>& environmentValue,
                             std::string_view builtIn) {
    PrinterChoice choice;
    // An option that is given but empty still wins, and is then refused by the parser under the
    // name "--printer"; an empty environment value counts as not set and falls through to the
    // built-in printer.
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
    choice.reading = parse_printer_destination(choice.dest);
    return choice;
}

std::string PrinterChoice::usage_message() const {
    return "marquentis: " + std::string(source) + ": " + reading.complaint + "\nTry 'marquentis --help'.\n";
}

std::string printer_is_the_screen(const PrinterDestination& destination, std::string_view fallbackDevice,
                                  int screenFd) {
    std::string path;
    if (destination.kind == Kind::Device || destination.kind == Kind::File) path = destination.name;
    if (destination.kind == Kind::Auto) path = std::string(fallbackDevice);
    struct stat printer {};
    struct stat screen {};
    // A CUPS destination leaves the path empty and ends here, as does a path where nothing exists
    // yet. The path is only looked at with stat, never opened, so a pipe or a device is not
    // disturbed; links are followed to what they name.
    if (path.empty() || ::stat(path.c_str(), &printer) != 0 || ::fstat(screenFd, &screen) != 0) return {};
    bool same = false;
    // On a terminal the device numbers are compared, not the inodes, because two device nodes can
    // lead to the same terminal. A regular file is never the same as a terminal.
    if (::isatty(screenFd) == 1) {
        // /dev/tty is whatever terminal controls the process: the screen's,
        // when the run was started from it.
        same = S_ISCHR(printer.st_mode) &&
               (printer.st_rdev == screen.st_rdev ||
                (printer.st_rdev == makedev(5, 0) && controlling_terminal() == screen.st_rdev));
    } else {
        // The transcript's file or pipe; a device such as /dev/null keeps
        // nothing that printing could spoil.
        same = !S_ISCHR(screen.st_mode) && printer.st_dev == screen.st_dev && printer.st_ino == screen.st_ino;
    }
    if (!same) return {};
    const std::string what = ::isatty(screenFd) == 1 ? "the terminal the screen is drawn on"
                                                     : "standard output, where the screen's transcript goes";
    return "printer '" + path + "' is " + what + "; choose another printer";
}

namespace {

constexpr std::size_t kLineColumns = 80;
constexpr std::string_view kIndent = "  ";

// Columns that `text` takes: one per UTF-8 character.
std::size_t columns_of(std::string_view text) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is 0xC3 0xA9, and
    // only 0xC3 adds a column.
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// The first `columns` columns of `text`, not splitting a character.
std::size_t bytes_for_columns(std::string_view text, std::size_t columns) {
    // Stops at the first byte of the character after the last one that fits, so continuation bytes
    // stay with theirs: for "aéb" and 2 columns it returns 3. Text that fits whole gives its full
    // size.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == columns) return i;
            ++seen;
        }
    }
    return text.size();
}

// `text` in indented lines of at most 80 columns, broken at blanks; a word
// too long for a line of its own is cut where the line ends.
std::string wrapped(std::string_view text) {
    const std::size_t room = kLineColumns - kIndent.size();
    std::string out;
    std::string line;
    auto end_line = [&] {
        // An empty line is not written, so callers may end a line at any point without making
        // blank ones.
        if (line.empty()) return;
        out += std::string(kIndent) + line + "\n";
        line.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t blank = text.find(' ', at);
        std::string_view word = text.substr(at, blank == std::string_view::npos ? std::string_view::npos : blank - at);
        at = blank == std::string_view::npos ? text.size() : blank + 1;
        if (word.empty()) continue;
        // The 1 is the blank between the words. With 78 columns of room, a line of 70 still takes
        // a word of 7 (70 + 1 + 7 = 78), but a word of 8 starts the next line.
        if (!line.empty() && columns_of(line) + 1 + columns_of(word) > room) end_line();
        // A word of 200 columns gives two full lines of 78, and the remaining 44 begin a line that
        // later words can join. Each pass removes at least one character, so the loop ends.
        while (columns_of(word) > room) {
            end_line();
            const std::size_t cut = bytes_for_columns(word, room);
            line = std::string(word.substr(0, cut));
            end_line();
            word.remove_prefix(cut);
        }
        if (word.empty()) continue;
        if (!line.empty()) line += ' ';
        line += word;
    }
    end_line();
    return out;
}

}  // namespace

std::string printer_failure_line(std::string_view dest, std::string_view reason) {
    // The name is not wrapped, so a long path stays in one piece. An empty reason adds no line at
    // all.
    std::string text = "marquentis: printer " + std::string(dest) + "\n";
    text += wrapped(reason);
    text += wrapped("(choose another with --printer=DEST or MARQUENTIS_PRINTER; see marquentis(1))");
    return text;
}

}  // namespace platform
