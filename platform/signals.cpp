#include "platform/signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/descriptor_io.hpp"

namespace platform {
namespace {

// Big enough for the handler's few calls and the kernel's signal frame,
// whatever the processor's register file.
constexpr std::size_t kAlternateStackSize = 64 * 1024;

constexpr int kNotedSignals[] = {SIGINT, SIGWINCH, SIGCONT};

// Everything a handler reaches (see signals.hpp: the program's only globals).
struct SignalRecord {
    // The signal pipe: the handlers write a noted signal's number, waits
    // read it. Opened by its first user and closed by its last.
    int pipe[2] = {-1, -1};
    int pipeUsers = 0;

    // The terminal (TerminalSignals).
    int inputFd = -1;
    int outputFd = -1;
    bool outputIsTerminal = false;
    std::string_view closingBytes;
    bool haveInput = false;   // modes of the input's terminal to give back
    bool haveOutput = false;  // modes of a separate output terminal
    termios inputSaved{};
    termios outputSaved{};
    termios inputRaw{};
    termios outputRaw{};
    // Our modes may be in force: set before they are applied, cleared once
    // the saved ones are back, so that an ending in between puts them back.
    volatile sig_atomic_t modesSet = 0;
    // Our modes are in force and the screen is ours: the closing bytes are
    // owed. Only what holds the terminal gives it back, and only the
    // foreground takes it.
    volatile sig_atomic_t holding = 0;

    // The printer's terminal (keep_printer_modes). `printerFd` is set last
    // and cleared first, so that a handler sees either nothing or complete
    // modes.
    volatile sig_atomic_t printerFd = -1;
    termios printerSaved{};

    // The alternate stack for SIGSEGV and SIGBUS when installed by us, and
    // the one it replaced.
    bool ownStack = false;
    stack_t previousStack{};
    alignas(16) char alternateStack[kAlternateStackSize];
};
SignalRecord g_signals;

bool have_terminal() { return g_signals.haveInput || g_signals.haveOutput; }

// The descriptor whose terminal the modes belong to.
int terminal_fd() { return g_signals.haveInput ? g_signals.inputFd : g_signals.outputFd; }

// In the terminal's foreground process group. A background process that
// sets the modes is stopped with SIGTTOU, and its output would land over
// the shell's, so it leaves the terminal alone until it is brought back.
bool in_foreground() {
    const pid_t foreground = ::tcgetpgrp(terminal_fd());
    return foreground < 0 || foreground == ::getpgrp();
}

template <typename Each>
void for_each_ending_signal(Each each) {
    for (int sig : kEndingSignals) each(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

bool ignored_at_start(int sig) {
    struct sigaction inherited {};
    return ::sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
}

void open_pipe() {
    if (g_signals.pipeUsers++ > 0) return;
    if (::pipe2(g_signals.pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_signals.pipe[0] = g_signals.pipe[1] = -1;
}

void close_pipe() {
    if (--g_signals.pipeUsers > 0) return;
    for (int& fd : g_signals.pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int take_noted() {
    unsigned char byte = 0;
    if (g_signals.pipe[0] < 0 || ::read(g_signals.pipe[0], &byte, 1) != 1) return 0;
    return byte;
}

void set_modes(int fd, const termios& modes) {
    while (::tcsetattr(fd, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
}

void put_modes_back() {
    if (!g_signals.modesSet) return;
    if (g_signals.haveInput) set_modes(g_signals.inputFd, g_signals.inputSaved);
    if (g_signals.haveOutput) set_modes(g_signals.outputFd, g_signals.outputSaved);
    g_signals.modesSet = 0;
}

// Async-signal-safe: the saved modes and the closing bytes. `newLine` puts
// the cursor at the start of the row below, for endings that the program did
// not choose, so that what follows does not run on from our last row.
void put_terminal_back(bool newLine) {
    const bool owed = g_signals.holding;
    g_signals.holding = 0;
    put_modes_back();
    if (owed && g_signals.outputIsTerminal) {
        write_at_once(g_signals.outputFd, g_signals.closingBytes);
        if (newLine) write_at_once(g_signals.outputFd, "\r\n");
    }
}

void put_printer_back() {
    const int fd = g_signals.printerFd;
    if (fd >= 0) set_modes(fd, g_signals.printerSaved);
}

void set_signal_mask(int how, int sig) {
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(how, &only, nullptr);
}

// Sets our modes. In the background the line discipline answers by
// stopping the whole job with SIGTTOU, as it stops any background job that
// touches the terminal's modes; the shell then reports the job stopped, and
// its "fg" continues it in front, where the call goes through. A "bg"
// continues it in the background, where the call stops it again. SIGTTOU
// takes its default action for the call whatever it was before (ignored or
// blocked, the call would simply go through in the background). An orphaned
// job cannot be stopped: the call fails and the terminal is left alone.
void take_terminal() {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    struct sigaction before {};
    ::sigaction(SIGTTOU, &byDefault, &before);
    sigset_t mask{};
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    const bool wasBlocked = sigismember(&mask, SIGTTOU) == 1;
    if (wasBlocked) set_signal_mask(SIG_UNBLOCK, SIGTTOU);

    g_signals.modesSet = 1;
    bool taken = true;
    if (g_signals.haveInput) taken = ::tcsetattr(g_signals.inputFd, TCSANOW, &g_signals.inputRaw) == 0;
    if (taken && g_signals.haveOutput) taken = ::tcsetattr(g_signals.outputFd, TCSANOW, &g_signals.outputRaw) == 0;
    if (taken)
        g_signals.holding = 1;
    else
        put_modes_back();

    if (wasBlocked) set_signal_mask(SIG_BLOCK, SIGTTOU);
    ::sigaction(SIGTTOU, &before, nullptr);
}

void note_signal(int sig) {
    const auto byte = static_cast<unsigned char>(sig);
    if (g_signals.pipe[1] >= 0) (void)!::write(g_signals.pipe[1], &byte, 1);
}

// Takes the signal's default action now: it is unblocked first, since the
// kernel blocks a signal while its own handler runs.
void act_by_default(int sig) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(sig, &byDefault, nullptr);
    set_signal_mask(SIG_UNBLOCK, sig);
    ::raise(sig);
}

void on_ending_signal(int sig) {
    const int saved = errno;
    put_terminal_back(true);
    put_printer_back();
    act_by_default(sig);
    errno = saved;
}

// SIGINT, SIGWINCH and SIGCONT.
void on_noted_signal(int sig) {
    const int saved = errno;
    // Continued: take the terminal again; in the background that stops us
    // again until we are in front (take_terminal).
    if (sig == SIGCONT && have_terminal() && !g_signals.holding) take_terminal();
    note_signal(sig);
    errno = saved;
}

// Restarting what a noted signal interrupted is safe: nothing waits for long
// outside poll(), which a signal always ends, and the pipe says why.
bool install(int sig, void (*handler)(int), struct sigaction* before = nullptr) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(sig, &action, before) == 0;
}

// A stop asked for from outside: hand the terminal back, stop, and on
// SIGCONT (whose handler runs before this one goes on) be ready to stop again.
// A process group without a parent in the session (the program started as a
// session leader) is not stopped by the kernel at all: the terminal is then
// taken back at once and redrawn.
void on_stop_signal(int) {
    const int saved = errno;
    put_terminal_back(false);
    act_by_default(SIGTSTP);
    install(SIGTSTP, on_stop_signal);
    if (!g_signals.holding && have_terminal() && in_foreground()) {
        take_terminal();
        note_signal(SIGCONT);
    }
    errno = saved;
}

// The ending handler runs to the end once begun: no other ending, no stop
// or continue, and no SIGTTOU (the saved modes go back even if we are no
// longer in front) comes in between. It does not restart what it
// interrupted, so that a runtime that defers handlers to the end of a call
// (ThreadSanitizer's) gets to run it, and a write blocked on a stalled
// terminal ends.
void install_ending(int sig) {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for_each_ending_signal([&](int other) { sigaddset(&action.sa_mask, other); });
    for (int other : kNotedSignals) sigaddset(&action.sa_mask, other);
    for (int other : {SIGTSTP, SIGTTOU}) sigaddset(&action.sa_mask, other);
    action.sa_flags = (sig == SIGSEGV || sig == SIGBUS) ? SA_ONSTACK : 0;
    ::sigaction(sig, &action, nullptr);
}

// An alternate stack for SIGSEGV and SIGBUS, unless one is already there
// (a sanitizer's runtime keeps its own).
void install_alternate_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0) return;
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= kAlternateStackSize) return;
    stack_t ours{};
    ours.ss_sp = g_signals.alternateStack;
    ours.ss_size = sizeof g_signals.alternateStack;
    ours.ss_flags = 0;
    if (::sigaltstack(&ours, &g_signals.previousStack) == 0) g_signals.ownStack = true;
}

void remove_alternate_stack() {
    if (!g_signals.ownStack) return;
    stack_t previous = g_signals.previousStack;
    if (previous.ss_flags & SS_DISABLE) {
        previous = stack_t{};
        previous.ss_flags = SS_DISABLE;
    }
    ::sigaltstack(&previous, nullptr);
    g_signals.ownStack = false;
}

}  // namespace

TerminalSignals::TerminalSignals(const TerminalModes& modes) {
    g_signals.inputFd = modes.inputFd;
    g_signals.outputFd = modes.outputFd;
    g_signals.outputIsTerminal = modes.outputIsTerminal;
    g_signals.closingBytes = modes.closingBytes;
    if (modes.inputSaved) {
        g_signals.haveInput = true;
        g_signals.inputSaved = *modes.inputSaved;
        g_signals.inputRaw = modes.inputRaw;
    }
    if (modes.outputSaved) {
        g_signals.haveOutput = true;
        g_signals.outputSaved = *modes.outputSaved;
        g_signals.outputRaw = modes.outputRaw;
    }

    open_pipe();
    // A signal that the program was started to ignore (nohup for SIGHUP)
    // stays ignored: after a hang-up the run ends when it next waits for a key.
    for_each_ending_signal([](int sig) {
        if (!ignored_at_start(sig)) install_ending(sig);
    });
    install_alternate_stack();
    for (int sig : kNotedSignals) install(sig, on_noted_signal);
    install(SIGTSTP, on_stop_signal);
    ::signal(SIGPIPE, SIG_IGN);
    if (have_terminal()) take_terminal();
}

TerminalSignals::~TerminalSignals() {
    // No stop or continue may come halfway through the hand-back, or the
    // terminal could be taken again after it: they wait until it is as it
    // was and then take their default course. An ending signal meanwhile
    // gives the terminal back itself.
    sigset_t jobControl{};
    sigemptyset(&jobControl);
    for (int sig : kNotedSignals) sigaddset(&jobControl, sig);
    sigaddset(&jobControl, SIGTSTP);
    sigset_t before{};
    ::pthread_sigmask(SIG_BLOCK, &jobControl, &before);
    // The program's own ending: the closing bytes are waited for as any
    // other write to the terminal (write_all).
    if (g_signals.holding && g_signals.outputIsTerminal) write_all(g_signals.outputFd, g_signals.closingBytes);
    // Not TCSADRAIN: a terminal that no longer reads would hold us for ever,
    // and what has been written is already past the output processing.
    if (g_signals.modesSet) {
        if (g_signals.haveInput) set_modes(g_signals.inputFd, g_signals.inputSaved);
        if (g_signals.haveOutput) set_modes(g_signals.outputFd, g_signals.outputSaved);
    }
    g_signals.holding = 0;
    g_signals.modesSet = 0;
    for_each_ending_signal([](int sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == on_ending_signal) ::signal(sig, SIG_DFL);
    });
    remove_alternate_stack();
    for (int sig : kNotedSignals) ::signal(sig, SIG_DFL);
    ::signal(SIGTSTP, SIG_DFL);
    g_signals.haveInput = g_signals.haveOutput = g_signals.outputIsTerminal = false;
    close_pipe();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int TerminalSignals::fd() const { return g_signals.pipe[0]; }

int TerminalSignals::take() { return take_noted(); }

bool TerminalSignals::ours_to_draw() const { return g_signals.holding && in_foreground(); }

InterruptWatch::InterruptWatch() {
    if (ignored_at_start(SIGINT)) return;
    open_pipe();
    if (g_signals.pipe[1] < 0) {
        close_pipe();
        return;
    }
    installed_ = install(SIGINT, on_noted_signal, &before_);
    if (!installed_) close_pipe();
}

InterruptWatch::~InterruptWatch() {
    if (!installed_) return;
    ::sigaction(SIGINT, &before_, nullptr);
    close_pipe();
}

SignalWatch InterruptWatch::watch() const { return SignalWatch{g_signals.pipe[0], [] { return take_noted(); }, {}}; }

void keep_printer_modes(int fd, const termios& saved) {
    g_signals.printerFd = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // The program's own terminal used as the printer too: what it had at
    // print time are our modes, and the terminal's saved ones go back anyway.
    if ((g_signals.haveInput && same_character_device(fd, g_signals.inputFd)) ||
        (g_signals.haveOutput && same_character_device(fd, g_signals.outputFd)))
        return;
    g_signals.printerSaved = saved;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_signals.printerFd = fd;
}

void forget_printer_modes() {
    g_signals.printerFd = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

int InterruptingWatch::watched(pollfd* fds) {
    signals_ = watch_.fd >= 0 && watch_.take ? 1 : 0;
    if (signals_) fds[0] = {watch_.fd, POLLIN, 0};
    return signals_ + (keys_ ? keys_->watched(fds + signals_) : 0);
}

bool InterruptingWatch::serve(const pollfd* fds, int count) {
    bool interrupted = false;
    if (signals_ && count >= 1 && (fds[0].revents & POLLIN)) {
        while (const int sig = watch_.take()) {
            if (sig == SIGINT)
                interrupted = true;
            else if (watch_.other)
                watch_.other(sig);
        }
    }
    if (keys_ && count > signals_) keys_->serve(fds + signals_, count - signals_);
    return interrupted;
}

}  // namespace platform
