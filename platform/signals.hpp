// The signal plumbing: which signals the program handles, what their
// handlers do, and the one record they reach.
//
// A signal handler is given nothing but the signal's number, so what it must
// reach (the signal pipe, the terminal's saved and raw modes, the closing
// bytes, the printer terminal's saved modes, the alternate stack) lives in
// one record in signals.cpp, and that record is the program's only global
// state (constants aside): everything else is owned by an object of the run
// and handed to whoever needs it. The record is written on the main thread
// only, by TerminalSignals, InterruptWatch and keep_printer_modes, in an
// order that lets a handler arriving at any moment see either the old state
// or the new.
//
// Handlers run on the main thread only: every thread the program starts (the
// tone clock, the CUPS worker, --risk's workers) is started by Worker (platform/worker.hpp)
// with every signal blocked but the faults of its own code (kFaultSignals),
// so that the threads libasound and libcups start from them inherit that
// mask.
//
// Where each signal is handled:
//   the ending signals (kEndingSignals and the real-time ones)
//       on_ending_signal: the terminal's saved modes are set again, the
//       display's closing bytes and a CR LF are written without waiting
//       (dropped when the terminal cannot take them at once), a terminal used
//       as the printer gets its saved modes back, and then the signal's own
//       default action is taken, so that the parent sees the process ended by
//       that signal (a core dump where the default makes one). SIGSEGV and
//       SIGBUS run on the alternate stack, so that a stack overflow still
//       gives the terminal back. A signal that the program was started to
//       ignore (nohup, a shell's "trap '' SIG") stays ignored.
//   SIGINT    noted on the signal pipe: Ctrl-Break on the terminal
//             (TerminalSignals), an interrupt in the redirected modes
//             (InterruptWatch).
//   SIGWINCH  noted: the screen is drawn again at the new size.
//   SIGCONT   the terminal is taken again and the continue is noted (a
//             redraw) in the foreground; in the background the program stops
//             once more (SIGTTOU), so that the shell shows it stopped and "fg"
//             brings it back: it never runs while the terminal is cooked.
//   SIGTSTP   a stop from outside: the terminal is handed back (without the
//             CR LF) and the process stops.
//   SIGPIPE   ignored by every run of the dialogue (a write error says it
//             instead); the modes without a screen take its default, so
//             that "| head" ends them quietly.
#pragma once

#include <termios.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/wait.hpp"

namespace platform {

// The ending signals. Besides these, every real-time signal from SIGRTMIN
// to SIGRTMAX (their numbers are known only at run time).
inline constexpr int kEndingSignals[] = {
    SIGHUP,     // the terminal hung up
    SIGQUIT,    //
    SIGILL,     // faults of the program's own code: a thread that causes
    SIGTRAP,    // one runs the handler itself
    SIGABRT,    //
    SIGBUS,     //
    SIGFPE,     //
    SIGUSR1,    //
    SIGSEGV,    //
    SIGUSR2,    //
    SIGALRM,    //
    SIGTERM,    //
    SIGSTKFLT,  //
    SIGXCPU,    // the CPU time limit (ulimit -t)
    SIGXFSZ,    // the file size limit (ulimit -f)
    SIGVTALRM,  //
    SIGPROF,    //
    SIGIO,      // also known as SIGPOLL
    SIGPWR,     //
    SIGSYS,     //
};

// The signals among them that a thread's own code raises by faulting. They
// stay unblocked on every thread: a fault with its signal blocked ends the
// process at once, without the handler that gives the terminal back.
inline constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// Where a wait learns of signals: a descriptor that turns readable when one
// has arrived, and the way to take the next one (0: none left).
struct SignalWatch {
    int fd = -1;
    std::function<int()> take;
    // Called for a signal that is not an interrupt (a resize, say).
    std::function<void(int)> other;
};

// A SignalWatch as a wait's watch: the signals are taken as the pipe turns
// readable, the others handed on, and an interrupt ends the wait. The
// terminal's input, when given, is watched after it and read as it comes.
// What it is given must outlive it.
class InterruptingWatch final : public WaitWatch {
public:
    explicit InterruptingWatch(const SignalWatch& watch, WaitWatch* keys = nullptr) : watch_(watch), keys_(keys) {}
    int watched(pollfd* fds) override;
    bool serve(const pollfd* fds, int count) override;

private:
    const SignalWatch& watch_;
    WaitWatch* keys_;
    int signals_ = 0;
};

// The terminal the handlers give back: the descriptors and their modes as
// Terminal has worked them out. `closingBytes` must outlive the run (a
// literal).
struct TerminalModes {
    int inputFd = -1;
    int outputFd = -1;
    bool outputIsTerminal = false;
    std::string_view closingBytes;
    // The input's terminal, its modes before the run and the run's own; the
    // output's terminal the same when it is another device (one terminal on
    // both sides has one set of modes, kept as the input's).
    std::optional<termios> inputSaved;
    termios inputRaw{};
    std::optional<termios> outputSaved;
    termios outputRaw{};
};

// The signals of a run on the terminal, from construction to destruction:
// the ending handlers (but for signals that were ignored at start), the
// alternate stack, SIGINT, SIGWINCH and SIGCONT noted on the signal pipe,
// SIGTSTP handing the terminal back, SIGPIPE ignored; and the terminal taken
// (its raw modes set) when there is one. The destructor writes the closing
// bytes, sets the saved modes again, and gives every signal back its default.
// One at a time.
class TerminalSignals {
public:
    explicit TerminalSignals(const TerminalModes& modes);
    ~TerminalSignals();
    TerminalSignals(const TerminalSignals&) = delete;
    TerminalSignals& operator=(const TerminalSignals&) = delete;

    // Readable when a signal has been noted; -1 when there is no pipe.
    int fd() const;
    // The next signal noted: SIGINT, SIGWINCH, SIGCONT, or 0.
    int take();
    // Our modes are in force and we are the terminal's foreground.
    bool ours_to_draw() const;
};

// For runs without the terminal (--csv, --schedule, --sweep, --solve,
// --risk): notes SIGINT on the signal pipe, so that a wait for input or for
// room on standard output (or for --risk's workers) ends on it, and gives
// SIGINT back what it had when it goes.
// A SIGINT that the program was started to ignore (a background job of a
// shell without job control) stays ignored, and the pipe never turns
// readable.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    SignalWatch watch() const;

private:
    bool installed_ = false;
    struct sigaction before_ {};
};

// A terminal device used as the printer: its modes from before the printer
// set it raw, put back by the ending handlers too. One device at a time;
// forget_printer_modes before its descriptor is closed. The program's own
// terminal used as the printer is left to TerminalSignals.
void keep_printer_modes(int fd, const termios& saved);
void forget_printer_modes();

}  // namespace platform
