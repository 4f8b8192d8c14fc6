#include "platform/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <algorithm>

namespace platform {
namespace {

constexpr char kClosingBytes[] = "\x1b[0m\x1b[?25h\x1b[0 q";

// What the signal handlers must reach. Set once by Terminal, read by the
// handlers; nothing else in the program is global.
struct SignalShared {
    int pipe[2] = {-1, -1};
    int inputFd = -1;
    int outputFd = -1;
    bool outputIsTerminal = false;
    bool haveInput = false;   // modes of the input's terminal to give back
    bool haveOutput = false;  // modes of a separate output terminal
    termios inputSaved{};
    termios outputSaved{};
    termios inputRaw{};
    termios outputRaw{};
};
SignalShared g_shared;

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int kNotedSignals[] = {SIGINT, SIGWINCH, SIGCONT};

void put_terminal_back() {
    if (g_shared.outputIsTerminal) (void)!::write(g_shared.outputFd, kClosingBytes, sizeof kClosingBytes - 1);
    if (g_shared.haveInput) ::tcsetattr(g_shared.inputFd, TCSANOW, &g_shared.inputSaved);
    if (g_shared.haveOutput) ::tcsetattr(g_shared.outputFd, TCSANOW, &g_shared.outputSaved);
}

void take_terminal() {
    if (g_shared.haveInput) ::tcsetattr(g_shared.inputFd, TCSANOW, &g_shared.inputRaw);
    if (g_shared.haveOutput) ::tcsetattr(g_shared.outputFd, TCSANOW, &g_shared.outputRaw);
}

void on_ending_signal(int sig) {
    put_terminal_back();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void on_noted_signal(int sig) {
    const int saved = errno;
    if (sig == SIGCONT) take_terminal();
    const auto byte = static_cast<unsigned char>(sig);
    (void)!::write(g_shared.pipe[1], &byte, 1);
    errno = saved;
}

// A stop asked for from outside: hand the terminal back while stopped.
void on_stop_signal(int) {
    const int saved = errno;
    put_terminal_back();
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    // Running again: SIGCONT takes the terminal back and asks for a redraw.
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    ::sigaction(SIGTSTP, &action, nullptr);
    errno = saved;
}

void install(int sig, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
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

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Terminal::Terminal(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
    termios modes{};
    if (::isatty(inputFd) && ::tcgetattr(inputFd, &modes) == 0) inputSaved_ = modes;
    if (::isatty(outputFd) && ::tcgetattr(outputFd, &modes) == 0) outputSaved_ = modes;

    g_shared.inputFd = inputFd;
    g_shared.outputFd = outputFd;
    g_shared.outputIsTerminal = outputSaved_.has_value();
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
    for (int sig : kEndingSignals) install(sig, on_ending_signal);
    for (int sig : kNotedSignals) install(sig, on_noted_signal);
    install(SIGTSTP, on_stop_signal);
    ::signal(SIGPIPE, SIG_IGN);
    take_terminal();
    // Counted once raw: in canonical mode the count leaves out an unfinished line.
    int waiting = 0;
    if (inputSaved_ && ::ioctl(inputFd, FIONREAD, &waiting) == 0) cookedBytes_ = waiting;
}

Terminal::~Terminal() {
    for (int sig : kEndingSignals) ::signal(sig, SIG_DFL);
    for (int sig : kNotedSignals) ::signal(sig, SIG_DFL);
    ::signal(SIGTSTP, SIG_DFL);
    if (g_shared.outputIsTerminal) write_all(outputFd_, std::string_view(kClosingBytes, sizeof kClosingBytes - 1));
    if (g_shared.haveInput) ::tcsetattr(inputFd_, TCSADRAIN, &g_shared.inputSaved);
    if (g_shared.haveOutput) ::tcsetattr(outputFd_, TCSADRAIN, &g_shared.outputSaved);
    g_shared.haveInput = g_shared.haveOutput = g_shared.outputIsTerminal = false;
    for (int& fd : g_shared.pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

TermSize Terminal::size() const {
    winsize ws{};
    if (::ioctl(outputFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        return TermSize{ws.ws_row, ws.ws_col};
    return TermSize{};
}

int Terminal::signal_fd() const { return g_shared.pipe[0]; }

int Terminal::take_signal() {
    unsigned char byte = 0;
    if (g_shared.pipe[0] < 0 || ::read(g_shared.pipe[0], &byte, 1) != 1) return 0;
    return byte;
}

void TerminalDisplay::show(const console::Frame& frame) {
    last_ = frame;
    const std::string bytes = renderer_.render(frame, terminal_.size());
    if (bytes.empty()) return;
    ++writes_;
    bytes_ += bytes.size();
    // A terminal that no longer takes output has gone away; the next key
    // read notices and ends the run.
    write_all(terminal_.output_fd(), bytes);
}

void TerminalDisplay::ring_bell() {
    ++writes_;
    ++bytes_;
    write_all(terminal_.output_fd(), "\a");
}

void TerminalDisplay::redraw() {
    renderer_.invalidate();
    if (last_) show(*last_);
}

bool TerminalKeys::key_waiting() {
    if (keys_.empty()) pump(0);
    return !keys_.empty();
}

void TerminalKeys::wait_for_key() {
    while (keys_.empty()) {
        int timeout = -1;
        if (auto due = decoder_.deadline()) timeout = static_cast<int>(std::max<std::int64_t>(0, *due - now_ms()));
        pump(timeout);
    }
}

console::KeyPress TerminalKeys::take_key() {
    wait_for_key();
    const console::KeyPress key = keys_.front();
    keys_.pop_front();
    return key;
}

void TerminalKeys::discard_typed_ahead() {
    ::tcflush(terminal_.input_fd(), TCIFLUSH);
    pump(0);
    keys_.clear();
    decoder_.reset();
    decoder_.treat_as_cooked(0);
}

void TerminalKeys::pump(int timeout_ms) {
    pollfd fds[2] = {{terminal_.input_fd(), POLLIN, 0}, {terminal_.signal_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, terminal_.signal_fd() >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0 && errno != EINTR) throw console::InputClosed{};
    handle_signals();
    std::vector<console::KeyPress> decoded;
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        unsigned char buffer[256];
        const ssize_t n = ::read(terminal_.input_fd(), buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) throw console::InputClosed{};
        const std::int64_t now = now_ms();
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(buffer[i], now, decoded);
    }
    decoder_.timeout(now_ms(), decoded);
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
}

void TerminalKeys::handle_signals() {
    while (int sig = terminal_.take_signal()) {
        if (sig == SIGINT)
            keys_.push_back(console::kCtrlBreak);
        else
            display_.redraw();
    }
}

bool StreamKeys::key_waiting() {
    if (!next_ && !ended_) {
        if (auto byte = streams_.read_in())
            next_ = console::KeyPress{*byte, 0};
        else
            ended_ = true;
    }
    return next_.has_value();
}

console::KeyPress StreamKeys::take_key() {
    if (!key_waiting()) throw console::InputClosed{};
    const console::KeyPress key = *next_;
    next_.reset();
    return key;
}

}  // namespace platform
