// The words every console service uses for failing and ending: the RunError
// numbers and their messages, the place a failure is reported at, the run's
// error state, the exit statuses, and the calls that end a run.
//
// A service that fails calls raise_run_error. Outside number entry that ends
// the run: the statement being written is abandoned, the fatal report goes to
// standard output, and ProgramEnd is thrown up to main, which runs the one
// closing sequence (close_run, console/run/closing.hpp). While number entry holds
// the error trap, the error comes back to it instead as a thrown RunError.
//
// end_program and break_program end the run the same way, by throwing
// ProgramEnd; nothing of the planner runs after any of them. The closing
// service defines these three; this file includes no service.
#pragma once

#include <cstdint>
#include <source_location>
#include <vector>
#include <string>
#include <string_view>

namespace console {

struct Console;

// The place in the planner that called the service which failed. Console
// operations that can fail take it as a defaulted last argument, so that it
// names the planner's call, not the service's inner line.
using Site = std::source_location;

inline constexpr std::uint16_t kIllegalFunctionCall = 5;
inline constexpr std::uint16_t kOverflow = 6;
inline constexpr std::uint16_t kDivisionByZero = 11;
inline constexpr std::uint16_t kTypeMismatch = 13;
inline constexpr std::uint16_t kDeviceTimeout = 24;
inline constexpr std::uint16_t kDeviceFault = 25;
inline constexpr std::uint16_t kOutOfPaper = 27;
inline constexpr std::uint16_t kDeviceIoError = 57;
inline constexpr std::uint16_t kInputPastEndOfFile = 62;
inline constexpr std::uint16_t kDeviceUnavailable = 68;
inline constexpr std::uint16_t kPermissionDenied = 70;

// errorCode after a break: a value that is no RunError number.
inline constexpr std::uint16_t kBreakMark = 0xFFFF;
// errorCode when the terminal went away (no key can come, nothing can be
// shown) and when standard output stopped taking bytes: no RunError numbers
// either.
inline constexpr std::uint16_t kHangUpMark = 0xFFFE;
inline constexpr std::uint16_t kOutputLostMark = 0xFFFD;

// The program's exit statuses, every one of them: the ways a run ends, and
// the two that end the program before or beside a run (planner/main.cpp).
inline constexpr int kEndStatus = 0;              // the end command, a mode's run that succeeded
inline constexpr int kRunErrorStatus = 1;         // a RunError, standard output lost, a failed plan of --csv
inline constexpr int kUsageStatus = 2;            // a command line, a DEST or a terminal the program cannot use
inline constexpr int kInternalErrorStatus = 70;   // an exception nobody expected
inline constexpr int kHangUpStatus = 129;         // the terminal hung up, standard input unreadable
inline constexpr int kBreakStatus = 130;          // Ctrl-C, Ctrl-Break or an outside SIGINT

// The message of a RunError number; "Unprintable error" for numbers without one.
std::string_view run_error_message(std::uint16_t number);

// A RunError caught by the error trap of number entry.
struct RunError {
    std::uint16_t number;
    Site site;
    std::string_view message() const { return run_error_message(number); }
};

// Thrown by every ending of the run; main catches it and calls close_run.
struct ProgramEnd {};

struct RunState {
    std::uint16_t errorCode = 0;
    bool errorTrap = false;
    bool stdinIsConsole = true;
    bool stdoutIsConsole = true;
    // The planner call in progress, for the fatal report's address.
    Site place{};
    // The line editor is taking the keys of a line (number entry), as
    // opposed to the results prompt's poll: the end of a redirected input
    // means something else in each.
    bool lineEntry = false;
    // When set, every planner place that calls a fallible service is added
    // here (tests collect them to check that no two share an address).
    std::vector<Site>* placesSeen = nullptr;
};

// What the records below the Console (its keys, its printer) ask of the run
// above them: that everything written goes out before a wait, and the ways
// they end a run. The Console answers (console.hpp), through the operations
// of console/run/; the records hold this and never the Console itself.
class RunHook {
public:
    virtual void before_input_wait() = 0;
    [[noreturn]] virtual void raise_run_error(std::uint16_t number) = 0;
    [[noreturn]] virtual void raise_run_error(std::uint16_t number, const Site& site) = 0;
    [[noreturn]] virtual void end_program() = 0;
    [[noreturn]] virtual void break_program() = 0;

protected:
    ~RunHook() = default;
};

// Records the planner call that a service is carrying out (console.cpp).
void enter_service(Console& console, const Site& site);

[[noreturn]] void raise_run_error(Console& console, std::uint16_t number);
[[noreturn]] void raise_run_error(Console& console, std::uint16_t number, const Site& site);
[[noreturn]] void end_program(Console& console);
[[noreturn]] void break_program(Console& console);

// The fatal report's address of a planner place: the planner's segment, and
// an offset hashed from the place's file name (without its directory), line
// and column, so the same source gives the same addresses in every build and
// every checkout.
struct CodeAddress {
    std::uint16_t segment;
    std::uint16_t offset;
};
CodeAddress code_address(const Site& site);

}  // namespace console
