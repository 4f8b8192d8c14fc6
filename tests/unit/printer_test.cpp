// The printer: the channel's column, line break and line end over a
// recording port, the RunErrors of a failing device, and the Linux port over
// real character devices (/dev/null, /dev/full, a pseudo-terminal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/run/closing.hpp"
#include "console/run/output.hpp"
#include "console/printer.hpp"
#include "fakes.hpp"
#include "platform/file_printer_port.hpp"
#include "platform/printer_destination.hpp"
#include "platform/printer_port.hpp"

namespace {

using console::ItemSep;
using console::PortStatus;

// One put_text call of a print statement. The cases below show what each separator sends after the
// text: Join sends nothing, EndLine sends CR LF, and Zone sends blanks up to the next multiple of
// 14, so "abc" is followed by 11.
struct Item {
    std::string text;
    ItemSep sep;
};

// One print statement on the printer, item by item.
void print_statement(console::Console& console, const std::vector<Item>& items) {
    // The printer has to be selected anew for each statement, because an item with EndLine gives
    // the current channel back to the screen. For the same reason EndLine belongs on the last
    // item: items after it would go to the screen.
    console::select_printer(console);
    for (const Item& item : items) console::put_text(console, item.text, item.sep);
}

// n must not be negative: the cast would turn it into a huge count and the string constructor
// would throw.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// A list of items sent as one statement, with the exact bytes the port must have received and the
// zero-based column where the channel must then stand.
struct ChannelCase {
    const char* note;
    std::vector<Item> items;
    std::string bytes;
    int column;
};

// The line is 80 wide and breaks as soon as a printable byte fills it, not when the next one
// comes. That is why 80 bytes plus EndLine give two line ends, while 79 bytes give none. Zone at
// column 60 would go on to 70, and 70 + 14 is beyond 80, so the line ends instead. An item of 20
// at column 70 moves down whole, as 90 is beyond 80, but one of 81 at column 0 gains nothing by
// moving and is split.
TEST(PrinterChannel, ColumnLineBreakAndLineEnd) {
    const std::vector<ChannelCase> cases = {
        {"80 printable bytes then EndLine: the automatic break, then the line end (an empty line)",
         {{repeat('x', 80), ItemSep::EndLine}},
         repeat('x', 80) + "\r\n\r\n",
         0},
        {"an 81-byte item at column 0: 80 bytes, CR LF, the last byte",
         {{repeat('x', 80) + "y", ItemSep::Join}},
         repeat('x', 80) + "\r\ny",
         1},
        {"79 bytes stay on the line", {{repeat('x', 79), ItemSep::Join}}, repeat('x', 79), 79},
        {"a CR inside an item is followed by LF and starts the column again",
         {{"ab\rcd", ItemSep::Join}},
         "ab\r\ncd",
         2},
        {"backspace takes one off the column, and nothing at column 0",
         {{"\bab\b", ItemSep::Join}},
         "\bab\b",
         1},
        {"LF, tab and form feed leave the column alone", {{"a\n\t\fb", ItemSep::Join}}, "a\n\t\fb", 2},
        {"bytes 127 and 255 take positions and can fill the line",
         {{repeat('x', 78) + "\x7f\xff", ItemSep::Join}},
         repeat('x', 78) + "\x7f\xff\r\n",
         0},
        {"a control byte at column 79 does not break the line; the next printable byte does",
         {{repeat('x', 79) + "\t", ItemSep::Join}, {"y", ItemSep::Join}},
         repeat('x', 79) + "\ty\r\n",
         0},
        {"an empty item with Zone at column 0 sends 14 blanks", {{"", ItemSep::Zone}}, repeat(' ', 14), 14},
        {"Zone where no whole zone is left ends the line",
         {{repeat('x', 60), ItemSep::Zone}},
         repeat('x', 60) + "\r\n",
         0},
        {"an item that does not fit after column 0 starts a new line",
         {{repeat('a', 70), ItemSep::Join}, {repeat('b', 20), ItemSep::EndLine}},
         repeat('a', 70) + "\r\n" + repeat('b', 20) + "\r\n",
         0},
        {"an empty item with EndLine is CR LF alone", {{"", ItemSep::EndLine}}, "\r\n", 0},
    };
    for (const auto& row : cases) {
        // A fresh console for each row starts the column at 0 and the recorded bytes empty, so no
        // row depends on the one before. The screen cursor must still be at row 1, column 1
        // afterwards, which shows that the printer's output did not leak there.
        fakes::FakeConsole fc;
        print_statement(fc.console, row.items);
        EXPECT_EQ(fc.printer.bytes, row.bytes) << row.note;
        EXPECT_EQ(fc.console.printer.column(), row.column) << row.note;
        EXPECT_EQ(fc.console.printer.width(), 80) << row.note;
        EXPECT_EQ(fc.console.screen.cursorRow, 1) << row.note << ": nothing goes to the screen";
        EXPECT_EQ(fc.console.screen.cursorColumn, 1) << row.note << ": nothing goes to the screen";
    }
}

TEST(PrinterChannel, StatementEndsOnTheScreenAndTheDeviceOpensOnceOnFirstByte) {
    fakes::FakeConsole fc;
    console::select_printer(fc.console);
    EXPECT_EQ(fc.printer.opens, 0) << "selecting the printer neither opens nor tests it";
    EXPECT_EQ(fc.console.current, &fc.console.printer);
    console::put_text(fc.console, "one", ItemSep::EndLine);
    EXPECT_EQ(fc.console.current, &fc.console.screenChannel) << "EndLine gives the screen back";
    // There is no selection before this call, so the text goes to whatever channel the previous
    // EndLine left current. Had that still been the printer, "screen" would stand between the two
    // lines in the recorded bytes.
    console::put_text(fc.console, "screen", ItemSep::EndLine);
    print_statement(fc.console, {{"two", ItemSep::EndLine}});
    EXPECT_EQ(fc.printer.bytes, "one\r\ntwo\r\n") << "the screen's statement between sends nothing";
    EXPECT_EQ(fc.printer.opens, 1);
    EXPECT_TRUE(fc.console.printer.isOpen);

    console::close_printer(fc.console);
    EXPECT_EQ(fc.printer.closes, 1);
    EXPECT_FALSE(fc.console.printer.isOpen);
    EXPECT_EQ(fc.printer.bytes, "one\r\ntwo\r\n") << "closing sends nothing";
    console::close_printer(fc.console);
    EXPECT_EQ(fc.printer.closes, 1) << "a closed printer is not closed again";
}

// The device is opened by the first byte sent, and none is sent here. A close that opened the
// device first, or closed it without looking at isOpen, would show in one of the two counts.
TEST(PrinterChannel, ClosingAPrinterNeverUsedDoesNotTouchTheDevice) {
    fakes::FakeConsole fc;
    console::close_printer(fc.console);
    EXPECT_EQ(fc.printer.opens, 0);
    EXPECT_EQ(fc.printer.closes, 0);
}

// The RunError that a statement raised, with the error trap catching it.
struct Raised {
    // Stays -1 when the statement raises nothing. Error numbers are not negative, so a missing
    // error cannot pass for an expected one.
    int number = -1;
    // The line in this file of the console call that failed, taken from the error's site; 0 when
    // nothing was raised.
    int line = 0;
};

Raised run_trapped(fakes::FakeConsole& fc, const std::function<void()>& statement) {
    // With the trap on, a failure comes out as a RunError, which is caught here. The tests that
    // want the run to end instead leave this helper aside and catch ProgramEnd themselves; that
    // exception is not caught here and would pass through to the test.
    fc.console.run.errorTrap = true;
    try {
        statement();
    } catch (const console::RunError& error) {
        return Raised{error.number, static_cast<int>(error.site.line())};
    }
    return Raised{};
}

TEST(PrinterChannel, AnyFailedOpenIsDeviceUnavailableWithNothingSent) {
    const std::vector<std::pair<PortStatus, const char*>> cases = {
        {PortStatus::Unavailable, "no device"},
        {PortStatus::WriteProtected, "whatever the port says, a failed open is 68"},
    };
    for (const auto& [status, note] : cases) {
        fakes::FakeConsole fc;
        fc.printer.openStatus = status;
        int line = 0;
        // The item is empty, so the first byte to send is the CR of its line end. The open is
        // attempted for that byte, after the selection has already succeeded.
        const Raised raised = run_trapped(fc, [&] {
            console::select_printer(fc.console);
            // The failing call must stand on the line directly below this one, since the error's
            // line is compared with __LINE__ + 1. Anything put between the two, even a blank line
            // or a comment, makes the test fail. The assignment also has to come first, because
            // the call does not return.
            line = __LINE__ + 1;
            console::put_text(fc.console, "", ItemSep::EndLine);
        });
        EXPECT_EQ(raised.number, console::kDeviceUnavailable) << note;
        EXPECT_EQ(raised.line, line) << note << ": the error names the planner call";
        EXPECT_EQ(fc.printer.bytes, "") << note;
        EXPECT_FALSE(fc.console.printer.isOpen) << note;
    }
}

// failAt is the zero-based index of the byte the port refuses, which is also the number of bytes
// it has taken by then. The test of report ends further down reuses this type with failAt left at
// 0, where it plays no part.
struct FailureCase {
    const char* note;
    PortStatus status;
    std::size_t failAt;
    int number;
};

TEST(PrinterChannel, AFailingByteRaisesItsRunErrorAndNothingMoreIsSent) {
    // Written as: "abc", Zone (11 blanks), "def", EndLine (CR LF).
    const std::string full = "abc" + repeat(' ', 11) + "def\r\n";
    // The 19 bytes fall at these offsets: "abc" at 0 to 2, the blanks at 3 to 13, "def" at 14 to
    // 16, CR at 17 and LF at 18. So 5 is a blank, 15 is the "e" of the second item, and 18 fails
    // after the CR has already gone out.
    const std::vector<FailureCase> cases = {
        {"not ready on the first byte", PortStatus::NotReady, 0, console::kDeviceTimeout},
        {"out of paper inside the text", PortStatus::OutOfPaper, 2, console::kOutOfPaper},
        {"a fault in the zone's blanks", PortStatus::Fault, 5, console::kDeviceFault},
        {"write protection inside the second item", PortStatus::WriteProtected, 15, console::kPermissionDenied},
        {"another error on the line end's CR", PortStatus::OtherError, 17, console::kDeviceIoError},
        {"the unit gone on the LF after the CR", PortStatus::Unavailable, 18, console::kDeviceUnavailable},
    };
    for (const auto& row : cases) {
        fakes::FakeConsole fc;
        fc.printer.failAt = row.failAt;
        fc.printer.failStatus = row.status;
        const Raised raised = run_trapped(fc, [&] {
            print_statement(fc.console, {{"abc", ItemSep::Zone}, {"def", ItemSep::EndLine}});
        });
        EXPECT_EQ(raised.number, row.number) << row.note;
        // The refused byte itself is not among those recorded, and none of the later ones may
        // follow it: failing at 2 leaves "ab", failing at 0 leaves nothing.
        EXPECT_EQ(fc.printer.bytes, full.substr(0, row.failAt)) << row.note;
    }
}

// A wait for the printer that an interrupt ended (keys from a stream) is the
// user's break: "*Break*", the break's status, no RunError, no failure.
TEST(PrinterChannel, AWaitAnInterruptEndedBreaksTheRunAfterTheBytesTaken) {
    fakes::FakeConsole fc;
    // The bytes at 0, 1 and 2 are taken and the wait for the "s" of "first" is interrupted, which
    // leaves "fir".
    fc.printer.failAt = 3;
    fc.printer.failStatus = PortStatus::Interrupted;
    // Keys from a stream, the screen's transcript on standard output.
    fc.console.run.stdinIsConsole = false;
    fc.console.run.stdoutIsConsole = false;
    // If the statement came back without ending the run, the handler would be skipped and -1 would
    // fail the comparison below.
    int status = -1;
    try {
        print_statement(fc.console, {{"first", ItemSep::EndLine}});
    } catch (const console::ProgramEnd&) {
        // close_run supplies the exit status and also closes the printer, so the checks on closes
        // and on the break text hold only after it has run.
        status = console::close_run(fc.console);
    }
    EXPECT_EQ(status, 130);
    EXPECT_EQ(fc.console.run.errorCode, console::kBreakMark);
    EXPECT_FALSE(fc.console.printer.failed) << "the printer did not fail";
    EXPECT_EQ(fc.printer.bytes, "fir");
    EXPECT_EQ(fc.printer.closes, 1);
    EXPECT_TRUE(fc.streams.out.ends_with("*Break*")) << fc.streams.out;
}

// The counterpart of the interrupted wait: a real device error ends the run with status 1 and
// keeps its own error number in errorCode. The "t" at offset 4 is refused, and the CR LF after it
// is not tried either, not even while closing.
TEST(PrinterChannel, AFailingPrinterEndsTheRunAndIsClosedWithNothingMoreSent) {
    fakes::FakeConsole fc;
    fc.printer.failAt = 4;
    fc.printer.failStatus = PortStatus::OutOfPaper;
    fc.console.run.stdinIsConsole = false;  // no key prompt to wait for
    int status = -1;
    try {
        print_statement(fc.console, {{"first", ItemSep::EndLine}});
    } catch (const console::ProgramEnd&) {
        status = console::close_run(fc.console);
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fc.console.run.errorCode, console::kOutOfPaper);
    EXPECT_EQ(fc.printer.bytes, "firs");
    EXPECT_EQ(fc.printer.closes, 1);
    // The line end was never reached, so it is not EndLine that gave the screen back here. Without
    // this, whatever the closing sequence prints would go to the printer that has just failed.
    EXPECT_EQ(fc.console.current, &fc.console.screenChannel) << "the statement is abandoned";
}

// reportEnds holds how many bytes had been sent at each end of a report. "one" with its line end
// makes 5 and "two" brings it to 10. The repeated call after the first report leaves no entry,
// because no byte has gone out since the last end.
TEST(PrinterChannel, TheEndOfAReportReachesThePortOncePerReportAndSendsNothing) {
    fakes::FakeConsole fc;
    console::end_report(fc.console);
    EXPECT_TRUE(fc.printer.reportEnds.empty()) << "nothing printed yet: nothing to finish";
    EXPECT_EQ(fc.printer.opens, 0) << "and the device is not opened for it";

    print_statement(fc.console, {{"one", ItemSep::EndLine}});
    console::end_report(fc.console);
    console::end_report(fc.console);
    print_statement(fc.console, {{"two", ItemSep::EndLine}});
    console::end_report(fc.console);
    EXPECT_EQ(fc.printer.reportEnds, (std::vector<std::size_t>{5, 10})) << "a second end with nothing between is none";
    EXPECT_EQ(fc.printer.bytes, "one\r\ntwo\r\n") << "the end of a report sends no byte";
    EXPECT_EQ(fc.printer.opens, 1) << "the device stays open from one report to the next";

    console::close_printer(fc.console);
    EXPECT_EQ(fc.printer.reportEnds.size(), 2u) << "closing after complete reports finishes nothing more";
    EXPECT_EQ(fc.printer.closes, 1);
}

TEST(PrinterChannel, ClosingFinishesAReportStillUnderwayWhateverThePortAnswers) {
    fakes::FakeConsole fc;
    // Join leaves the line unfinished and end_report is not called, so the close finds a report of
    // 4 bytes still open. It has to finish that report at the port before closing, and to close
    // even though the port answers with an error. The call is made outside run_trapped, so an
    // exception would fail the test.
    print_statement(fc.console, {{"half", ItemSep::Join}});
    fc.printer.endStatus = PortStatus::OtherError;
    console::close_printer(fc.console);  // the closing sequence raises nothing
    EXPECT_EQ(fc.printer.reportEnds, (std::vector<std::size_t>{4}));
    EXPECT_EQ(fc.printer.closes, 1);
    EXPECT_EQ(fc.printer.bytes, "half") << "closing sends nothing";
}

TEST(PrinterChannel, AReportThePortCannotFinishRaisesItsRunErrorAtThePlannersCall) {
    const std::vector<FailureCase> cases = {
        {"the job's data did not all arrive", PortStatus::OtherError, 0, console::kDeviceIoError},
        {"the spooler went away", PortStatus::Unavailable, 0, console::kDeviceUnavailable},
        {"the spooler stopped taking data", PortStatus::NotReady, 0, console::kDeviceTimeout},
        {"the spooler refused this user", PortStatus::WriteProtected, 0, console::kPermissionDenied},
    };
    for (const auto& row : cases) {
        fakes::FakeConsole fc;
        print_statement(fc.console, {{"line", ItemSep::EndLine}});
        // The status is set after the line has been printed, so the bytes go through and the
        // failure can come only from finishing the report.
        fc.printer.endStatus = row.status;
        int line = 0;
        const Raised raised = run_trapped(fc, [&] {
            // As with the failed open above, the call has to stay on the very next line for the
            // line numbers to agree.
            line = __LINE__ + 1;
            console::end_report(fc.console);
        });
        EXPECT_EQ(raised.number, row.number) << row.note;
        EXPECT_EQ(raised.line, line) << row.note << ": the error names the planner call";
        EXPECT_EQ(fc.printer.bytes, "line\r\n") << row.note;
        // The failed end counts as the report's end. The close must not offer it to the port a
        // second time, so reportEnds keeps its single entry.
        console::close_printer(fc.console);
        EXPECT_EQ(fc.printer.reportEnds.size(), 1u) << row.note << ": a failed end is not tried again at the close";
    }
}

// --- The Linux port over real character devices ---

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the generated name over the X's in place, so the pattern must be a
        // modifiable string. The path is taken from it only when the call succeeds.
        std::string pattern = (std::filesystem::temp_directory_path() / "printer-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() {
        // The overload with an error code does not throw when something cannot be removed, which
        // matters in a destructor. Tests declare the directory before their ports and listeners,
        // so those are destroyed first.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // An empty name gives the directory itself with a trailing slash, which some tests use as the
    // path of a directory.
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The path comes from a function because some of them lie in a temporary directory that exists
// only once the row runs. Where the open is expected to fail, firstWrite is a filler and is not
// compared.
struct DeviceCase {
    const char* note;
    std::function<std::string(const TempDir&)> make;
    PortStatus open;
    PortStatus firstWrite;  // only when the open succeeds
};

TEST(CharDevicePrinterPort, RealDevicesAndPathsThatAreNone) {
    const std::vector<DeviceCase> cases = {
        {"/dev/null takes everything", [](const TempDir&) { return std::string("/dev/null"); }, PortStatus::Ok,
         PortStatus::Ok},
        {"/dev/full refuses every byte with ENOSPC", [](const TempDir&) { return std::string("/dev/full"); },
         PortStatus::Ok, PortStatus::OutOfPaper},
        {"a symlink to a device is followed",
         [](const TempDir& dir) {
             const std::string link = dir.file("lp0");
             std::filesystem::create_symlink("/dev/null", link);
             return link;
         },
         PortStatus::Ok, PortStatus::Ok},
        {"a regular file is no printer",
         [](const TempDir& dir) {
             const std::string path = dir.file("plain");
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
             ::close(fd);
             return path;
         },
         PortStatus::Unavailable, PortStatus::Ok},
        {"nothing at the path", [](const TempDir& dir) { return dir.file("missing"); }, PortStatus::Unavailable,
         PortStatus::Ok},
        {"a directory", [](const TempDir& dir) { return dir.file(""); }, PortStatus::Unavailable, PortStatus::Ok},
        {"a FIFO nobody reads (and not a character device either)",
         [](const TempDir& dir) {
             const std::string path = dir.file("fifo");
             ::mkfifo(path.c_str(), 0644);
             return path;
         },
         PortStatus::Unavailable, PortStatus::Ok},
    };
    // The FIFO row also guards against a hang: a plain blocking open for writing waits until
    // somebody reads, and nobody does here.
    for (const auto& row : cases) {
        TempDir dir;
        platform::CharDevicePrinterPort port(row.make(dir));
        const PortStatus opened = port.open();
        EXPECT_EQ(opened, row.open) << row.note;
        // A write after a failed open is tried on purpose. The port has no device then and must
        // answer Unavailable, whatever the reason was for refusing the path.
        const PortStatus expectedWrite = opened == PortStatus::Ok ? row.firstWrite : PortStatus::Unavailable;
        EXPECT_EQ(port.write_byte('A'), expectedWrite) << row.note;
        port.close();
    }
}

// A pseudo-terminal pair: the port writes to the slave by its path, the test
// reads what arrived from the master.
class Pty {
public:
    Pty() {
        // If openpty fails, path_ stays empty, and the tests stop on that before they use the
        // pair.
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
    }
    ~Pty() {
        close_master();
        if (slave_ >= 0) ::close(slave_);
    }
    const std::string& path() const { return path_; }
    int slave() const { return slave_; }

    // Everything the master can read within the wait.
    std::string drain(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) {
        // Reading ends at the first wait that passes with nothing to read, not at a known count. A
        // call therefore lasts at least one full wait, and a writer that pauses for longer than
        // that is cut short.
        std::string got;
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            // poll also reports a hang-up or an error as an event, and read then yields no bytes.
            // Without this exit the loop would spin on that event.
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            // The writer may take a poll period to notice the room.
            wait = std::chrono::milliseconds(250);
        }
        return got;
    }
    void close_master() {
        if (master_ >= 0) ::close(master_);
        // The destructor calls close_master again. The -1 keeps it from closing a descriptor
        // number that may by then belong to something else.
        master_ = -1;
    }

private:
    int master_ = -1;
    // Kept open beside the port's own descriptor. It lets a test fill the terminal without going
    // through the port, and while it is open the master does not see a hang-up when the port
    // closes.
    int slave_ = -1;
    std::string path_;
};

double thread_cpu_seconds() {
    // This clock counts only the time the calling thread spends running. The difference between
    // two readings around a call therefore stays near zero if the call slept and grows with real
    // time if it looped.
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Both literals are given with their length of 6 because the second begins with a zero byte.
// Without the length it would be read as an empty string and the control bytes would never be
// tested.
TEST(CharDevicePrinterPort, APseudoTerminalIsSetRawAndGetsTheBytesUnchanged) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    platform::CharDevicePrinterPort port(pty.path());
    ASSERT_EQ(port.open(), PortStatus::Ok);
    // A cooked tty would send CR CR LF for CR LF, and could act on the others.
    const std::string bytes = std::string("ab\r\n\t\b", 6) + std::string("\0\x03\x04\x1a\x7f\xff", 6);
    // Going through the string as unsigned char makes the last byte 255 rather than a negative
    // number where char is signed.
    for (unsigned char b : bytes) EXPECT_EQ(port.write_byte(b), PortStatus::Ok) << "byte " << int{b};
    EXPECT_EQ(pty.drain(), bytes);
}

TEST(CharDevicePrinterPort, ATerminalWhoseOtherEndHasGoneAnswersEioAsAFault) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    platform::CharDevicePrinterPort port(pty.path());
    ASSERT_EQ(port.open(), PortStatus::Ok);
    ASSERT_EQ(port.write_byte('x'), PortStatus::Ok);
    // Draining first proves that "x" arrived while the other end was still there, so the next
    // write is the one that meets the closed master.
    EXPECT_EQ(pty.drain(), "x");
    pty.close_master();
    // The write gets EIO, which this port reports as Fault. The file port further down is expected
    // to answer OtherError for the same errno.
    EXPECT_EQ(port.write_byte('y'), PortStatus::Fault);
}

TEST(CharDevicePrinterPort, ABusyDeviceIsNotReadyOnlyAfterTheStallLimitAndWithoutSpinning) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    const auto limit = std::chrono::milliseconds(400);
    platform::CharDevicePrinterPort port(pty.path(), limit);
    ASSERT_EQ(port.open(), PortStatus::Ok);
    // Nobody reads the master, so the terminal's buffer fills up.
    PortStatus status = PortStatus::Ok;
    // Both figures are overwritten on each pass, so after the loop they belong to the call that
    // was refused. The many quick calls before it do not count.
    std::chrono::steady_clock::duration lastCall{};
    double lastCallCpu = 0;
    // The bound of 4194304 bytes ends the loop if the terminal never fills. The status is then
    // still Ok and the first check below fails instead of the test hanging.
    for (int sent = 0; status == PortStatus::Ok && sent < (1 << 22); ++sent) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = thread_cpu_seconds();
        status = port.write_byte('z');
        lastCall = std::chrono::steady_clock::now() - start;
        lastCallCpu = thread_cpu_seconds() - cpuStart;
    }
    EXPECT_EQ(status, PortStatus::NotReady);
    EXPECT_GE(lastCall, limit) << "the refused byte is offered for the whole limit";
    EXPECT_LT(lastCall, limit + std::chrono::seconds(2));
    // The refused call lasts at least 0.4 s, so a busy loop would use about that much processor
    // time, four times what is allowed here.
    EXPECT_LT(lastCallCpu, 0.1) << "waiting for the device is poll(), not a busy loop";
}

// The thread `tid` of this process is blocked in poll() or ppoll().
bool thread_waits_in_poll(pid_t tid) {
    // For a blocked thread this file begins with the number of its system call, and for a running
    // one with a word. Reading a number then fails and the answer is false, as it is when the file
    // cannot be opened.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (in >> number) && (number == SYS_poll || number == SYS_ppoll);
}

TEST(CharDevicePrinterPort, AByteRefusedForAWhileIsTakenOnceTheDeviceMovesAgain) {
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    platform::CharDevicePrinterPort port(pty.path(), std::chrono::seconds(10));
    ASSERT_EQ(port.open(), PortStatus::Ok);
    // Fill the terminal's buffer through the test's own slave descriptor.
    ::fcntl(pty.slave(), F_SETFL, ::fcntl(pty.slave(), F_GETFL) | O_NONBLOCK);
    // Big blocks first, then single bytes, until not even one more fits.
    // The terminal moves bytes on between its buffers in the background, so
    // it is full only once a while later not one more byte fits.
    const std::string block(1024, 'f');
    std::size_t filled = 0;
    // A round that adds no byte ends the loop. Starting before at 1 lets the first round run, as
    // filled is still 0 then.
    for (std::size_t before = 1; filled != before;) {
        before = filled;
        for (std::size_t size : {block.size(), std::size_t{1}}) {
            for (;;) {
                const ssize_t n = ::write(pty.slave(), block.data(), size);
                // The descriptor is non-blocking, so a full terminal answers with an error. A
                // blocking write would stop here for good, since nobody reads yet.
                if (n <= 0) break;
                filled += static_cast<std::size_t>(n);
            }
        }
        // Room that the terminal makes by moving bytes on comes within
        // this bound, or the round finds it full.
        pollfd room{pty.slave(), POLLOUT, 0};
        ::poll(&room, 1, 200);
    }
    ASSERT_GT(filled, 0u);
    // The reader makes room a while after the byte was offered; the byte
    // must have waited for it: the write returns only after the drain began.
    std::string drained;
    // Atomic because the reader thread sets it while this thread may be looking at it. The drained
    // string needs no such care: it is read only after the join.
    std::atomic<bool> draining{false};
    // The reader makes room only once the port waits for it in poll().
    const pid_t writer = static_cast<pid_t>(::syscall(SYS_gettid));
    std::thread reader([&] {
        // A limit for the case that the port never waits in poll(). The reader then drains anyway,
        // the join returns, and the test fails on its checks instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!thread_waits_in_poll(writer) && std::chrono::steady_clock::now() < giveUp) {
            // poll ignores a negative descriptor, so this is simply a pause of 5 ms between two
            // looks at the writer.
            pollfd none{-1, 0, 0};
            ::poll(&none, 1, 5);
        }
        // Set before the first read, because room appears only through that read. A byte that
        // really waited for room can therefore not be taken while the flag is still false.
        draining = true;
        drained = pty.drain(std::chrono::milliseconds(2000));
    });
    const PortStatus status = port.write_byte('!');
    // Looked at before the join: once the reader has finished the flag is true in any case and
    // would prove nothing.
    const bool waitedForRoom = draining.load();
    reader.join();
    EXPECT_EQ(status, PortStatus::Ok);
    EXPECT_TRUE(waitedForRoom) << "the byte was taken before there was room for it";
    EXPECT_EQ(drained.size(), filled + 1);
    EXPECT_EQ(drained.back(), '!');
}

// --- Choosing the printer ---

TEST(PrinterDestination, TheCommandLineGoesBeforeTheEnvironmentAndTheBuild) {
    struct Row {
        const char* note;
        std::optional<std::string> option;
        std::optional<std::string> environment;
        std::string dest;
        std::string_view source;
    };
    const std::vector<Row> rows = {
        {"the build's default", std::nullopt, std::nullopt, "/dev/lp0", "the built-in printer"},
        {"the environment", std::nullopt, "cups", "cups", "MARQUENTIS_PRINTER"},
        {"an empty environment value is no choice", std::nullopt, "", "/dev/lp0", "the built-in printer"},
        {"the command line before the environment", "cups:q", "/dev/usb/lp1", "cups:q", "--printer"},
    };
    for (const Row& row : rows) {
        const platform::PrinterChoice choice = platform::choose_printer(row.option, row.environment, "/dev/lp0");
        EXPECT_EQ(choice.dest, row.dest) << row.note;
        EXPECT_EQ(choice.source, row.source) << row.note;
        EXPECT_TRUE(choice.reading.destination.has_value()) << row.note;
    }
    // An empty environment value counts as no choice, but "cups:" is a choice that cannot be read.
    // It does not fall back to the built-in printer; the reading has no destination, and the
    // message names the variable the value came from.
    const platform::PrinterChoice wrong = platform::choose_printer(std::nullopt, "cups:", "/dev/lp0");
    EXPECT_FALSE(wrong.reading.destination.has_value());
    EXPECT_EQ(wrong.usage_message(),
              "marquentis: MARQUENTIS_PRINTER: " + wrong.reading.complaint + "\nTry 'marquentis --help'.\n");
}

struct DestinationCase {
    const char* note;
    std::string dest;
    std::optional<platform::PrinterDestination> chosen;
    std::string complaint = "";  // a part of the complaint when refused
};

TEST(PrinterDestination, EachFormOfDestNamesItsPrinterAndTheRestAreRefused) {
    using Kind = platform::PrinterDestination::Kind;
    using D = platform::PrinterDestination;
    const std::vector<DestinationCase> cases = {
        {"auto: CUPS's default, else the device", "auto", D{Kind::Auto, ""}},
        {"a device", "/dev/lp0", D{Kind::Device, "/dev/lp0"}},
        {"a USB printer's device", "/dev/usb/lp0", D{Kind::Device, "/dev/usb/lp0"}},
        {"a relative path", "lp0", D{Kind::Device, "lp0"}},
        {"a colon further on in a path", "/dev/serial/by-id/usb-x:0", D{Kind::Device, "/dev/serial/by-id/usb-x:0"}},
        {"cups alone is the default destination", "cups", D{Kind::Cups, ""}},
        {"cups:QUEUE is that queue", "cups:office", D{Kind::Cups, "office"}},
        {"the queue is everything after the first colon", "cups:a:b", D{Kind::Cups, "a:b"}},
        {"file:PATH", "file:/tmp/report.txt", D{Kind::File, "/tmp/report.txt"}},
        {"a relative file", "file:report.txt", D{Kind::File, "report.txt"}},
        {"the file is everything after the first colon", "file:a:b", D{Kind::File, "a:b"}},
        {"devices whose names read as a form get a directory", "./cups", D{Kind::Device, "./cups"}},
        {"./auto is a device", "./auto", D{Kind::Device, "./auto"}},
        {"./file:x is a device", "./file:x", D{Kind::Device, "./file:x"}},
        {"upper case is a path, not CUPS", "CUPS", D{Kind::Device, "CUPS"}},
        {"a longer word is a path", "cupsd", D{Kind::Device, "cupsd"}},
        {"empty names no printer", "", std::nullopt, "no printer named"},
        {"cups: without a queue", "cups:", std::nullopt, "names no queue"},
        {"file: without a path", "file:", std::nullopt, "names no file"},
        {"an address of a kind not known here", "ipp://printer.local/ipp/print", std::nullopt, "unknown kind 'ipp:'"},
        {"another", "lpd:office", std::nullopt, "unknown kind 'lpd:'"},
        {"kinds are lower case", "CUPS:office", std::nullopt, "unknown kind 'CUPS:'"},
    };
    for (const auto& row : cases) {
        const platform::DestinationReading reading = platform::parse_printer_destination(row.dest);
        // This covers both outcomes: a refused text must give an empty optional, and an accepted
        // one must match in kind and in name.
        EXPECT_EQ(reading.destination, row.chosen) << row.note;
        if (row.chosen) {
            EXPECT_EQ(reading.complaint, "") << row.note;
        } else {
            EXPECT_NE(reading.complaint.find(row.complaint), std::string::npos) << row.note << ": " << reading.complaint;
        }
    }
}

TEST(PrinterDestination, TheFailureLineNamesThePrinterTheCauseAndTheWayToChooseAnother) {
    const std::string advice = "  (choose another with --printer=DEST or MARQUENTIS_PRINTER; see marquentis(1))\n";
    const std::string longPath = "/srv/" + std::string(90, 'p');
    struct Row {
        const char* note;
        std::string dest;
        std::string reason;
        std::string text;  // before the advice
    };
    // Each line of the cause has an indent of 2, which leaves 78 characters. The long path has 95,
    // so it is cut after 78 and the other 17 begin the next line. In the accented row 70 letters,
    // a blank and 7 accented letters make exactly 78 characters, though 85 bytes; counting bytes
    // would break the line too early.
    const std::vector<Row> rows = {
        {"a short cause", "/dev/lp0", "No such file or directory",
         "marquentis: printer /dev/lp0\n  No such file or directory\n"},
        {"no cause", "cups:q", "", "marquentis: printer cups:q\n"},
        {"a long cause wraps at words within 80 columns", "auto",
         "no CUPS scheduler is running; /dev/lp0: No such file or directory; and then some more words to wrap",
         "marquentis: printer auto\n"
         "  no CUPS scheduler is running; /dev/lp0: No such file or directory; and then\n"
         "  some more words to wrap\n"},
        {"a long printer name stands alone; a word longer than a line is cut", "file:" + longPath,
         longPath + ": Permission denied",
         "marquentis: printer file:" + longPath + "\n  " + longPath.substr(0, 78) + "\n  " + longPath.substr(78) +
             ": Permission denied\n"},
        {"characters, not bytes, are counted; escaped text is taken as given", "cups:\\033q",
         std::string(70, 'a') + " \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 next",
         "marquentis: printer cups:\\033q\n  " + std::string(70, 'a') +
             " \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n  next\n"},
        {"blanks in a row are one break", "x", "one  two", "marquentis: printer x\n  one two\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::printer_failure_line(row.dest, row.reason), row.text + advice) << row.note;
}

// The environment for one test: libcups looks for a scheduler only where
// the test says (CUPS_SERVER), and finds no client configuration of the
// machine's own.
class CupsServerAt {
public:
    // These variables belong to the whole process, so the object has to outlive the use of the
    // CUPS ports in its test. The last argument of 1 replaces a value that is already set.
    explicit CupsServerAt(const std::string& server) {
        ::setenv("CUPS_SERVER", server.c_str(), 1);
        ::setenv("CUPS_SERVERROOT", "/nonexistent", 1);
    }
    // Removes the settings again, so that later tests in the same process are not sent to a socket
    // path in a directory that is gone.
    ~CupsServerAt() {
        ::unsetenv("CUPS_SERVER");
        ::unsetenv("CUPS_SERVERROOT");
    }
};

TEST(PrinterDestination, AutoWithoutASchedulerUsesTheDeviceAndSaysWhyWhenThatFails) {
    TempDir dir;
    CupsServerAt nowhere(dir.file("no-scheduler.sock"));
    using Kind = platform::PrinterDestination::Kind;
    {
        // The second argument is the device that Auto falls back on. /dev/null stands in for a
        // printer that works, so the missing scheduler must not show as a failure at all.
        const auto port = platform::make_printer_port({Kind::Auto, ""}, "/dev/null");
        ASSERT_EQ(port->open(), PortStatus::Ok) << "no scheduler: the device";
        EXPECT_EQ(port->write_byte('x'), PortStatus::Ok);
        EXPECT_EQ(port->end_report(), PortStatus::Ok);
        port->close();
    }
    const auto port = platform::make_printer_port({Kind::Auto, ""}, dir.file("lp0"));
    EXPECT_EQ(port->open(), PortStatus::Unavailable);
    // Both attempts have failed by now, and the reason must tell of both in the order they were
    // made: first the scheduler, then the device with its path.
    const std::string reason = port->failure_reason();
    EXPECT_TRUE(reason.starts_with("no CUPS scheduler is running; ")) << reason;
    EXPECT_NE(reason.find(dir.file("lp0") + ": No such file or directory"), std::string::npos) << reason;
}

TEST(PrinterDestination, EachKindOfDestinationGetsItsPort) {
    using Kind = platform::PrinterDestination::Kind;
    TempDir dir;
    CupsServerAt nowhere(dir.file("no-scheduler.sock"));
    const auto device = platform::make_printer_port({Kind::Device, "/dev/null"});
    EXPECT_EQ(device->open(), PortStatus::Ok);
    EXPECT_EQ(device->write_byte('x'), PortStatus::Ok);
    // The file port opens without creating anything, so it is the byte written next that makes the
    // file checked for below.
    const auto file = platform::make_printer_port({Kind::File, dir.file("report")});
    EXPECT_EQ(file->open(), PortStatus::Ok);
    EXPECT_EQ(file->write_byte('x'), PortStatus::Ok);
    file->close();
    EXPECT_TRUE(std::filesystem::exists(dir.file("report")));
    const auto cups = platform::make_printer_port({Kind::Cups, "q"});
    EXPECT_EQ(cups->open(), PortStatus::Unavailable) << "no scheduler";
    EXPECT_NE(cups->failure_reason(), "") << "says why";
}

#if !MARQUENTIS_TEST_CUPS
// Compiled when MARQUENTIS_TEST_CUPS is 0 or not defined at all, since the preprocessor takes an
// unknown name as 0. Both the default destination and a named queue must then refuse to open.
TEST(PrinterDestination, WithoutCupsACupsDestinationNeverOpens) {
    using Kind = platform::PrinterDestination::Kind;
    EXPECT_EQ(platform::make_printer_port({Kind::Cups, ""})->open(), PortStatus::Unavailable);
    EXPECT_EQ(platform::make_printer_port({Kind::Cups, "q"})->open(), PortStatus::Unavailable);
}
#endif

// --- The file port over real files ---

std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take the bytes as they are; formatted reading would skip the CR and
    // LF that the tests compare. A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stops at the first byte that is not taken and returns its status, so a caller sees the original
// failure and no later byte is offered. An empty text gives Ok without touching the port.
PortStatus write_text(console::PrinterPort& port, std::string_view text) {
    for (const char c : text) {
        const PortStatus status = port.write_byte(static_cast<std::uint8_t>(c));
        if (status != PortStatus::Ok) return status;
    }
    return PortStatus::Ok;
}

TEST(FilePrinterPort, ReportsAreAppendedToWhatIsThereAndAMissingFileIsCreated) {
    TempDir dir;
    const std::string kept = dir.file("kept");
    { std::ofstream(kept, std::ios::binary) << "earlier\r\n"; }
    const std::string fresh = dir.file("fresh");
    // Fixing the mask makes the mode of the new file predictable: 0666 without the bits of 022 is
    // 0644. The mask holds for the whole process, so the old one is put back before the checks.
    const mode_t mask = ::umask(022);
    for (const std::string& path : {kept, fresh}) {
        for (int run = 0; run < 2; ++run) {
            // Each run makes a new port, which opens the file again. This is where truncating
            // instead of appending would lose the lines of the run before. The second report has
            // no end_report, so the close has to complete it.
            platform::FilePrinterPort port(path);
            ASSERT_EQ(port.open(), PortStatus::Ok);
            EXPECT_EQ(write_text(port, "a\r\n"), PortStatus::Ok);
            EXPECT_EQ(port.end_report(), PortStatus::Ok);
            EXPECT_EQ(write_text(port, "b\r\n"), PortStatus::Ok);
            port.close();
        }
    }
    ::umask(mask);
    EXPECT_EQ(file_contents(kept), "earlier\r\na\r\nb\r\na\r\nb\r\n") << "never truncated";
    EXPECT_EQ(file_contents(fresh), "a\r\nb\r\na\r\nb\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "0666 less the umask";
}

TEST(FilePrinterPort, NothingIsCreatedBeforeTheFirstByte) {
    TempDir dir;
    platform::FilePrinterPort port(dir.file("report"));
    ASSERT_EQ(port.open(), PortStatus::Ok);
    port.close();
    EXPECT_FALSE(std::filesystem::exists(dir.file("report")));
}

// Writes through the port as user nobody in a child process (root would be
// let through anywhere), and returns the status of the first byte.
PortStatus first_byte_as_nobody(const std::string& path) {
    // A process cannot take root back after giving it up, so the drop happens in a child. The
    // answer travels in the exit status.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group has to change first, because after setuid the process may no longer change it.
        // A run that is not root skips the drop and stays the ordinary user. Exit code 100 marks a
        // failed drop and does not match the status the test expects.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        platform::FilePrinterPort port(path);
        port.open();
        ::_exit(static_cast<int>(port.write_byte('x')));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was killed counts as Ok, which differs from the expected WriteProtected and so
    // fails the test.
    return WIFEXITED(status) ? static_cast<PortStatus>(WEXITSTATUS(status)) : PortStatus::Ok;
}

TEST(FilePrinterPort, FailuresMapOntoThePrintersAnswersAfterTheBytesTaken) {
    TempDir dir;
    // Only the last directory is closed to nobody.
    std::filesystem::permissions(dir.file(""), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    // Neither the owner nor others may write here. The refusal therefore comes whether the child
    // has become nobody or the tests run as an ordinary user who owns the directory.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    EXPECT_EQ(first_byte_as_nobody(locked + "/report"), PortStatus::WriteProtected) << "a directory not writable";

    struct Row {
        const char* note;
        std::string path;
        PortStatus status;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"a full disk (/dev/full refuses every byte with ENOSPC)", "/dev/full", PortStatus::OutOfPaper,
         "No space left on device"},
        {"a directory as PATH", dir.file(""), PortStatus::Unavailable, "Is a directory"},
        {"a directory on the way is missing", dir.file("missing/report"), PortStatus::Unavailable,
         "No such file or directory"},
        {"a file on the way is no directory", "/dev/null/report", PortStatus::Unavailable, "Not a directory"},
    };
    for (const Row& row : rows) {
        platform::FilePrinterPort port(row.path);
        // A bad path is not noticed at the open; it shows at the first byte, where errno is turned
        // into a printer status. The expected reasons are the system's English texts for those
        // errors, so the rows rely on an English or C locale.
        ASSERT_EQ(port.open(), PortStatus::Ok) << row.note << ": the open waits for the first byte";
        EXPECT_EQ(port.write_byte('x'), row.status) << row.note;
        EXPECT_EQ(port.failure_reason(), row.reason) << row.note;
        port.close();
    }
}

TEST(FilePrinterPort, AnInputOutputErrorInTheMiddleKeepsTheBytesBefore) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    platform::FilePrinterPort port(name);
    ASSERT_EQ(port.open(), PortStatus::Ok);
    EXPECT_EQ(write_text(port, "ab"), PortStatus::Ok);
    // The bytes were written one at a time and may arrive so.
    std::string got;
    // Waits at most 5 s for each piece, so a lost byte ends in a failed comparison and not in a
    // hang. Reading both bytes before the master is closed shows that they got through ahead of
    // the error.
    for (pollfd readable{master, POLLIN, 0}; got.size() < 2 && ::poll(&readable, 1, 5000) == 1;) {
        char piece[8];
        const ssize_t n = ::read(master, piece, sizeof piece);
        if (n <= 0) break;
        got.append(piece, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "ab");
    ::close(master);
    EXPECT_EQ(port.write_byte('c'), PortStatus::OtherError) << "EIO is a device I/O error";
    EXPECT_EQ(port.failure_reason(), "Input/output error");
    port.close();
}

}  // namespace

namespace {

// A Unix stream socket listening at `path`, as a print server would.
class Listener {
public:
    // A backlog of 0 makes the queue full with a single waiting connection. If any step fails, the
    // descriptor is closed and set to -1, and ready() then tells the test.
    explicit Listener(const std::string& path, int backlog = 4) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and the copy leaves its last byte alone, so the path always ends
        // in a zero. A path longer than that is cut, so socket names have to stay short.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, backlog) != 0) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
        }
    }
    ~Listener() {
        if (peer_ >= 0) ::close(peer_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool ready() const { return fd_ >= 0; }
    // The connection the port made.
    int peer() {
        // The connection is accepted on the first call and kept for later ones. accept4 blocks
        // while there is none, so the port must have sent its first byte before this is called.
        if (peer_ < 0) peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_;
    }
    void close_listener() {
        ::close(fd_);
        // Only the listening socket goes; an accepted connection stays open until the destructor.
        // The socket's file also stays, so a later connect finds the path but is refused.
        fd_ = -1;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
};

// A server whose queue of connections is full answers a non-blocking
// connect with EAGAIN: no print server takes the report there, as when none
// listens.
TEST(FilePrinterPort, AUnixSocketWhoseQueueIsFullIsUnavailable) {
    TempDir dir;
    const std::string path = dir.file("busy.sock");
    Listener server(path, 0);
    ASSERT_TRUE(server.ready());
    // One connection waits unaccepted, which fills a queue of none.
    const int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(waiting, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    platform::FilePrinterPort port(path);
    ASSERT_EQ(port.open(), PortStatus::Ok);
    EXPECT_EQ(port.write_byte('x'), PortStatus::Unavailable);
    // The refusal here is EAGAIN, but the reason given is the one for a server that does not
    // listen, so the user reads the same text in both cases.
    EXPECT_EQ(port.failure_reason(), "Connection refused");
    ::close(waiting);
}

TEST(FilePrinterPort, AUnixSocketIsConnectedToKeptForTheRunAndWaitedForWhenItsReaderStops) {
    TempDir dir;
    const std::string path = dir.file("print.sock");
    Listener server(path);
    ASSERT_TRUE(server.ready());
    const auto limit = std::chrono::milliseconds(300);
    platform::FilePrinterPort port(path, limit);
    ASSERT_EQ(port.open(), PortStatus::Ok);
    // Nobody has accepted yet. The connection is already complete in the listener's queue, and
    // these few bytes wait in the socket's buffer.
    ASSERT_EQ(write_text(port, "one\r\n"), PortStatus::Ok);
    EXPECT_EQ(port.end_report(), PortStatus::Ok);
    ASSERT_EQ(write_text(port, "two\r\n"), PortStatus::Ok);
    const int peer = server.peer();
    ASSERT_GE(peer, 0) << "the port connected";
    std::string got;
    // The two reports are 5 bytes each, so 10 are awaited. A port that connected anew for the
    // second report would leave "two" on another connection, and the wait would run out after 2 s
    // with only the first line.
    for (pollfd readable{peer, POLLIN, 0}; got.size() < 10 && ::poll(&readable, 1, 2000) == 1;) {
        char piece[16];
        const ssize_t n = ::read(peer, piece, sizeof piece);
        if (n <= 0) break;
        got.append(piece, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "one\r\ntwo\r\n") << "one connection for both reports";

    // The reader stops reading: the socket's buffers fill, and a byte that
    // finds no room for the whole limit is not ready.
    PortStatus status = PortStatus::Ok;
    std::chrono::steady_clock::duration lastCall{};
    // The bound of 16777216 bytes ends the loop if the buffers never fill. As with the terminal,
    // the time kept is that of the last call, the refused one.
    for (int sent = 0; status == PortStatus::Ok && sent < (1 << 24); ++sent) {
        const auto start = std::chrono::steady_clock::now();
        status = port.write_byte('z');
        lastCall = std::chrono::steady_clock::now() - start;
    }
    EXPECT_EQ(status, PortStatus::NotReady);
    EXPECT_GE(lastCall, limit);
    // The limit of 300 ms appears as 1 s in this text.
    EXPECT_EQ(port.failure_reason(), "took no byte for 1 s (nothing reads it)");
    port.close();

    // Nobody listening any more: unavailable.
    server.close_listener();
    // The path still exists but has no listener. The open succeeds as before, and the first byte,
    // which makes the connection, brings the refusal.
    platform::FilePrinterPort refused(path);
    ASSERT_EQ(refused.open(), PortStatus::Ok);
    EXPECT_EQ(refused.write_byte('x'), PortStatus::Unavailable);
    EXPECT_EQ(refused.failure_reason(), "Connection refused");
}

}  // namespace
