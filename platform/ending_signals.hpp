// The signals that end the run, and what their handlers give back first.
//
// Every signal whose default action ends the process is handled the same
// way, on the main thread (every other thread blocks them): the terminal's
// saved modes are set again, the display's closing bytes and a CR LF are
// written without waiting (dropped when the terminal cannot take them at
// once), a terminal used as the printer gets its saved modes back, and then
// the signal's own default action is taken, so that the parent sees the
// process ended by that signal (a core dump where the default makes one).
// SIGSEGV and SIGBUS run on an alternate stack, so that a stack overflow
// still gives the terminal back. A signal that the program was started to
// ignore (nohup, a shell's "trap '' SIG") stays ignored.
//
// Signals with other roles, not in the table: SIGINT is Ctrl-Break, SIGWINCH
// a resize, SIGTSTP a stop from outside (the terminal is handed back),
// SIGCONT takes the terminal again (in the foreground) or stops once more (in
// the background), SIGPIPE is ignored (a write error says it instead).
#pragma once

#include <termios.h>

#include <csignal>

namespace platform {

// Besides these, every real-time signal from SIGRTMIN to SIGRTMAX (their
// numbers are known only at run time).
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

// A terminal device used as the printer: its modes from before the printer
// set it raw, put back by the signal handlers above too. One device at a
// time; forget_printer_modes before its descriptor is closed.
void keep_printer_modes(int fd, const termios& saved);
void forget_printer_modes();

}  // namespace platform
