#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <atomic>

#include "platform/ending_signals.hpp"

namespace platform {
namespace {

constexpr std::string_view kClosingBytes = "\x1b[0m\x1b[?25h\x1b[0 q";
// The Linux console has no DECSCUSR: its own cursor shape comes back with
// CSI ? 0 c.
constexpr std::string_view kLinuxConsoleClosingBytes = "\x1b[0m\x1b[?25h\x1b[?0c";

// Big enough for the handler's few calls and the kernel's signal frame,
// whatever the processor's register file.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
alignas(16) char g_alternateStack[kAlternateStackSize];

// What the signal handlers must reach. Set once by Terminal, read by the
// handlers; nothing else in the program is global.
struct SignalShared {
    int pipe[2] = {-1, -1};
    int inputFd = -1;
    int outputFd = -1;
    bool outputIsTerminal = false;
    std::string_view closingBytes = kClosingBytes;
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
    // Alternate stack installed by us, and the one it replaced.
    bool ownStack = false;
    stack_t previousStack{};
};
SignalShared g_shared;

// The printer's terminal (keep_printer_modes). `fd` is set last and cleared
// first, so that a handler sees either nothing or complete modes.
struct PrinterModes {
    volatile sig_atomic_t fd = -1;
    termios saved{};
};
PrinterModes g_printer;

constexpr int kNotedSignals[] = {SIGINT, SIGWINCH, SIGCONT};

bool have_terminal() { return g_shared.haveInput || g_shared.haveOutput; }

// The descriptor whose terminal the modes belong to.
int terminal_fd() { return g_shared.haveInput ? g_shared.inputFd : g_shared.outputFd; }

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

void set_modes(int fd, const termios& modes) {
    while (::tcsetattr(fd, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
}

// Writes what the descriptor takes at once and drops the rest: a terminal
// that is not read any more must not hold up the end. The descriptor's
// file status is shared with the shell, so it is blocking again afterwards.
void write_without_waiting(int fd, std::string_view bytes) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return;
    if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags);
}

void put_modes_back() {
    if (!g_shared.modesSet) return;
    if (g_shared.haveInput) set_modes(g_shared.inputFd, g_shared.inputSaved);
    if (g_shared.haveOutput) set_modes(g_shared.outputFd, g_shared.outputSaved);
    g_shared.modesSet = 0;
}

// Async-signal-safe: the saved modes and the closing bytes. `newLine` puts
// the cursor at the start of the row below, for endings that the program did
// not choose, so that what follows does not run on from our last row.
void put_terminal_back(bool newLine) {
    const bool owed = g_shared.holding;
    g_shared.holding = 0;
    put_modes_back();
    if (owed && g_shared.outputIsTerminal) {
        write_without_waiting(g_shared.outputFd, g_shared.closingBytes);
        if (newLine) write_without_waiting(g_shared.outputFd, "\r\n");
    }
}

void put_printer_back() {
    const int fd = g_printer.fd;
    if (fd >= 0) set_modes(fd, g_printer.saved);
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

    g_shared.modesSet = 1;
    bool taken = true;
    if (g_shared.haveInput) taken = ::tcsetattr(g_shared.inputFd, TCSANOW, &g_shared.inputRaw) == 0;
    if (taken && g_shared.haveOutput) taken = ::tcsetattr(g_shared.outputFd, TCSANOW, &g_shared.outputRaw) == 0;
    if (taken)
        g_shared.holding = 1;
    else
        put_modes_back();

    if (wasBlocked) set_signal_mask(SIG_BLOCK, SIGTTOU);
    ::sigaction(SIGTTOU, &before, nullptr);
}

void note_signal(int sig) {
    const auto byte = static_cast<unsigned char>(sig);
    if (g_shared.pipe[1] >= 0) (void)!::write(g_shared.pipe[1], &byte, 1);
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

void on_noted_signal(int sig) {
    const int saved = errno;
    // Continued: take the terminal again; in the background that stops us
    // again until we are in front (take_terminal).
    if (sig == SIGCONT && have_terminal() && !g_shared.holding) take_terminal();
    note_signal(sig);
    errno = saved;
}

void install(int sig, void (*handler)(int));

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
    if (!g_shared.holding && have_terminal() && in_foreground()) {
        take_terminal();
        note_signal(SIGCONT);
    }
    errno = saved;
}

void install(int sig, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
}

// The ending handler runs to the end once begun: no other ending, no stop
// or continue, and no SIGTTOU (the saved modes go back even if we are no
// longer in front) comes in between. It does not restart what it
// interrupted, so that a runtime that defers handlers to the end of a call
// (ThreadSanitizer's) gets to run it.
void install_ending(int sig) {
    struct sigaction action{};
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
    ours.ss_sp = g_alternateStack;
    ours.ss_size = sizeof g_alternateStack;
    ours.ss_flags = 0;
    if (::sigaltstack(&ours, &g_shared.previousStack) == 0) g_shared.ownStack = true;
}

void remove_alternate_stack() {
    if (!g_shared.ownStack) return;
    stack_t previous = g_shared.previousStack;
    if (previous.ss_flags & SS_DISABLE) {
        previous = stack_t{};
        previous.ss_flags = SS_DISABLE;
    }
    ::sigaltstack(&previous, nullptr);
    g_shared.ownStack = false;
}

bool same_device(int a, int b) {
    struct stat sa{}, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

termios raw_input(termios modes) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

termios raw_output(termios modes) {
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    return modes;
}

std::int64_t now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

Terminal::Terminal(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
    termios modes{};
    if (::isatty(inputFd) && ::tcgetattr(inputFd, &modes) == 0) inputSaved_ = modes;
    if (::isatty(outputFd) && ::tcgetattr(outputFd, &modes) == 0) outputSaved_ = modes;

    g_shared.inputFd = inputFd;
    g_shared.outputFd = outputFd;
    g_shared.outputIsTerminal = outputSaved_.has_value();
    if (outputSaved_) caps_ = terminal_caps_from_environment();
    g_shared.closingBytes =
        caps_.cursorShapes == CursorShapeControl::LinuxConsole ? kLinuxConsoleClosingBytes : kClosingBytes;
    // One terminal on both sides has one set of modes, taken and given back once.
    const bool shared = inputSaved_ && outputSaved_ && same_device(inputFd, outputFd);
    if (inputSaved_) {
        g_shared.haveInput = true;
        g_shared.inputSaved = *inputSaved_;
        g_shared.inputRaw = shared ? raw_output(raw_input(*inputSaved_)) : raw_input(*inputSaved_);
    }
    if (outputSaved_ && !shared) {
        g_shared.haveOutput = true;
        g_shared.outputSaved = *outputSaved_;
        g_shared.outputRaw = raw_output(*outputSaved_);
    }

    if (::pipe2(g_shared.pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_shared.pipe[0] = g_shared.pipe[1] = -1;
    // A signal that the program was started to ignore (nohup for SIGHUP)
    // stays ignored: after a hang-up the run ends when it next waits for a key.
    for_each_ending_signal([](int sig) {
        struct sigaction inherited {};
        if (::sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) return;
        install_ending(sig);
    });
    install_alternate_stack();
    for (int sig : kNotedSignals) install(sig, on_noted_signal);
    install(SIGTSTP, on_stop_signal);
    ::signal(SIGPIPE, SIG_IGN);
    if (have_terminal()) take_terminal();
    // Counted once raw: in canonical mode the count leaves out an unfinished line.
    int waiting = 0;
    if (inputSaved_ && ::ioctl(inputFd, FIONREAD, &waiting) == 0) cookedBytes_ = waiting;
}

Terminal::~Terminal() {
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
    if (g_shared.holding && g_shared.outputIsTerminal) write_all(outputFd_, g_shared.closingBytes);
    // Not TCSADRAIN: a terminal that no longer reads would hold us for ever,
    // and what has been written is already past the output processing.
    if (g_shared.modesSet) {
        if (g_shared.haveInput) set_modes(inputFd_, g_shared.inputSaved);
        if (g_shared.haveOutput) set_modes(outputFd_, g_shared.outputSaved);
    }
    g_shared.holding = 0;
    g_shared.modesSet = 0;
    for_each_ending_signal([](int sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == on_ending_signal) ::signal(sig, SIG_DFL);
    });
    remove_alternate_stack();
    for (int sig : kNotedSignals) ::signal(sig, SIG_DFL);
    ::signal(SIGTSTP, SIG_DFL);
    g_shared.haveInput = g_shared.haveOutput = g_shared.outputIsTerminal = false;
    for (int& fd : g_shared.pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TermSize Terminal::size() const {
    winsize ws{};
    if (::ioctl(outputFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        return TermSize{ws.ws_row, ws.ws_col};
    return TermSize{};
}

int Terminal::signal_fd() const { return g_shared.pipe[0]; }

bool Terminal::ours_to_draw() const { return g_shared.holding && in_foreground(); }

int Terminal::take_signal() {
    unsigned char byte = 0;
    if (g_shared.pipe[0] < 0 || ::read(g_shared.pipe[0], &byte, 1) != 1) return 0;
    return byte;
}

void TerminalDisplay::write(std::string_view bytes) {
    ++writes_;
    bytes_ += bytes.size();
    writing_ = true;
    const bool written = write_all(terminal_.output_fd(), bytes);
    writing_ = false;
    if (!written) throw console::OutputFailed{errno};
}

void TerminalDisplay::show(const console::Frame& frame) {
    last_ = frame;
    // Stopped or in the background the terminal is not ours: the frame is
    // drawn in full when we are in front again.
    if (!terminal_.ours_to_draw()) {
        renderer_.invalidate();
        return;
    }
    const std::string bytes = renderer_.render(frame, terminal_.size());
    if (!bytes.empty()) write(bytes);
    if (redrawOwed_) {
        redrawOwed_ = false;
        redraw();
    }
}

void TerminalDisplay::ring_bell() {
    if (!terminal_.ours_to_draw()) return;
    write("\a");
}

void TerminalDisplay::redraw() {
    renderer_.invalidate();
    if (last_) show(*last_);
}

void TerminalDisplay::redraw_when_free() {
    if (writing_)
        redrawOwed_ = true;
    else
        redraw();
}

int TerminalKeys::watched(pollfd* fds) {
    int count = 0;
    if (!closed_) fds[count++] = {terminal_.input_fd(), POLLIN, 0};
    if (terminal_.signal_fd() >= 0) fds[count++] = {terminal_.signal_fd(), POLLIN, 0};
    return count;
}

bool TerminalKeys::serve(const pollfd* fds, int count) {
    // A redraw from here writes; a wait inside that write does not come
    // back here.
    if (serving_) return false;
    serving_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{serving_};
    bool served = false;
    for (int i = 0; i < count; ++i) {
        if (fds[i].fd == terminal_.input_fd() && !closed_ && fds[i].revents) {
            served = true;
            // An invalid descriptor would report itself ready for ever.
            if (fds[i].revents & POLLNVAL)
                closed_ = true;
            else
                read_input();
        }
    }
    if (handle_signals()) served = true;
    // The key wait looks again at what it has; every other wait goes on.
    return served && waitingForKey_;
}

void TerminalKeys::read_input() {
    unsigned char buffer[4096];
    const ssize_t n = ::read(terminal_.input_fd(), buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        // Hung up or unreadable: nothing more comes. What came before is
        // still handed out; the next wait for a key that finds none tells
        // of the end.
        closed_ = true;
        return;
    }
    const std::int64_t now = now_ms();
    decoded_.clear();
    // A sequence whose time ran out before these bytes came is resolved
    // first: a lone Esc typed a while ago stays a key of its own.
    decoder_.timeout(now, decoded_);
    for (ssize_t i = 0; i < n; ++i) decoder_.feed(buffer[i], now, decoded_);
    for (const console::KeyPress& key : decoded_) keep(key);
}

void TerminalKeys::keep(const console::KeyPress& key) {
    if (keys_.size() < kMaxHeldKeys) {
        keys_.push_back(key);
        return;
    }
    // A full keyboard refuses the key. Ctrl-Break is no key of the buffer
    // and still gets through, one for a run of them.
    if (key == console::kCtrlBreak && keys_.back() != console::kCtrlBreak) {
        keys_.push_back(key);
        return;
    }
    refused_ = true;
}

void TerminalKeys::check_open() const {
    if (closed_ && (keys_.empty() || display_.too_small())) throw console::InputClosed{};
}

bool TerminalKeys::can_hand_out() {
    if (display_.too_small()) return false;
    if (refused_) {
        refused_ = false;
        display_.ring_bell();
    }
    return true;
}

void TerminalKeys::pump(bool wait) {
    std::optional<WaitClock::time_point> deadline;
    if (!wait) {
        deadline = WaitClock::now();
    } else if (auto due = decoder_.deadline()) {
        deadline = WaitClock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, *due - now_ms()));
    }
    {
        waitingForKey_ = wait;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{waitingForKey_};
        wait_until(-1, 0, deadline, this);
    }
    decoded_.clear();
    decoder_.timeout(now_ms(), decoded_);
    for (const console::KeyPress& key : decoded_) keep(key);
}

bool TerminalKeys::key_waiting() {
    if (keys_.empty() || display_.too_small()) pump(false);
    check_open();
    return !keys_.empty() && can_hand_out();
}

void TerminalKeys::wait_for_key() {
    // While the terminal is too small to show the grid, keys stay held.
    for (;;) {
        check_open();
        if (!keys_.empty() && can_hand_out()) return;
        pump(true);
    }
}

console::KeyPress TerminalKeys::take_key() {
    wait_for_key();
    const console::KeyPress key = keys_.front();
    keys_.pop_front();
    return key;
}

void TerminalKeys::pause_until(std::optional<WaitClock::time_point> deadline, int wake) {
    if (!deadline && wake < 0) return;
    for (;;) {
        const WaitResult result = wait_until(wake, POLLIN, deadline, this);
        if (result.how != Waited::Watch) return;
    }
}

void TerminalKeys::discard_typed_ahead() {
    ::tcflush(terminal_.input_fd(), TCIFLUSH);
    pump(false);
    keys_.clear();
    refused_ = false;
    decoder_.reset();
    decoder_.treat_as_cooked(0);
}

bool TerminalKeys::handle_signals() {
    bool any = false;
    while (int sig = terminal_.take_signal()) {
        any = true;
        if (sig == SIGINT)
            keep(console::kCtrlBreak);
        else
            display_.redraw_when_free();  // a resize, or the terminal taken again after a stop
    }
    return any;
}

void TerminalKeys::service_signals() { (void)handle_signals(); }

void keep_printer_modes(int fd, const termios& saved) {
    g_printer.fd = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // The program's own terminal used as the printer too: what it had at
    // print time are our modes, and the terminal's saved ones go back anyway.
    if ((g_shared.haveInput && same_device(fd, g_shared.inputFd)) ||
        (g_shared.haveOutput && same_device(fd, g_shared.outputFd)))
        return;
    g_printer.saved = saved;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_printer.fd = fd;
}

void forget_printer_modes() {
    g_printer.fd = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace platform
