#include "platform/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

namespace platform {
namespace {

constexpr std::string_view kClosingBytes = "\x1b[0m\x1b[?25h\x1b[0 q";
// The Linux console has no DECSCUSR: its own cursor shape comes back with
// CSI ? 0 c.
constexpr std::string_view kLinuxConsoleClosingBytes = "\x1b[0m\x1b[?25h\x1b[?0c";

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
    if (outputSaved_) caps_ = terminal_caps_from_environment();

    TerminalModes held;
    held.inputFd = inputFd;
    held.outputFd = outputFd;
    held.outputIsTerminal = outputSaved_.has_value();
    held.closingBytes =
        caps_.cursorShapes == CursorShapeControl::LinuxConsole ? kLinuxConsoleClosingBytes : kClosingBytes;
    // One terminal on both sides has one set of modes, taken and given back once.
    const bool shared = inputSaved_ && outputSaved_ && same_character_device(inputFd, outputFd);
    if (inputSaved_) {
        held.inputSaved = *inputSaved_;
        held.inputRaw = shared ? raw_output(raw_input(*inputSaved_)) : raw_input(*inputSaved_);
    }
    if (outputSaved_ && !shared) {
        held.outputSaved = *outputSaved_;
        held.outputRaw = raw_output(*outputSaved_);
    }
    signals_.emplace(held);
    // Counted once raw: in canonical mode the count leaves out an unfinished line.
    int waiting = 0;
    if (inputSaved_ && ::ioctl(inputFd, FIONREAD, &waiting) == 0) cookedBytes_ = waiting;
}

// The terminal is given back by TerminalSignals' destructor.
Terminal::~Terminal() = default;

TermSize Terminal::size() const {
    winsize ws{};
    if (::ioctl(outputFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        return TermSize{ws.ws_row, ws.ws_col};
    return TermSize{};
}

int Terminal::signal_fd() const { return signals_->fd(); }

bool Terminal::ours_to_draw() const { return signals_->ours_to_draw(); }

int Terminal::take_signal() { return signals_->take(); }

void TerminalDisplay::write(std::string_view bytes) {
    writing_ = true;
    const bool written = write_all(terminal_.output_fd(), bytes, kWriteStallMs, watch_);
    writing_ = false;
    if (!written) throw console::OutputFailed{errno};
    // A resize or a return to the front noted while the terminal had no room.
    if (redrawOwed_) {
        redrawOwed_ = false;
        redraw();
    }
}

void TerminalDisplay::show(const console::Frame& frame) {
    last_ = frame;
    // The size is asked once, and again only after a resize or a stop
    // (redraw): SIGWINCH tells of every change while we are in front.
    if (!size_) size_ = terminal_.size();
    // Stopped or in the background the terminal is not ours: the frame is
    // drawn in full when we are in front again. That is asked once per
    // write, as an fg that takes a job for running sends no SIGCONT: before
    // the first frame, so that its scrolling away waits for the front too,
    // and after that only when a frame has bytes to send.
    const bool first = !renderer_.started();
    if (first && !terminal_.ours_to_draw()) return;
    const std::string bytes = renderer_.render(frame, *size_);
    if (!bytes.empty()) {
        if (!first && !terminal_.ours_to_draw()) {
            renderer_.invalidate();
            return;
        }
        write(bytes);
    }
}

void TerminalDisplay::ring_bell() {
    if (!terminal_.ours_to_draw()) return;
    write("\a");
}

void TerminalDisplay::redraw() {
    renderer_.invalidate();
    size_.reset();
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
    // A redraw from here writes, and a terminal with no room makes that
    // write wait, serving this watch again: the keys typed meanwhile are
    // read then too, and what the signals ask for is only noted (the
    // display redraws once its write is done, redraw_when_free), so this
    // goes no deeper.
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

int TerminalKeys::InputWatch::watched(pollfd* fds) {
    if (keys_.closed_) return 0;
    fds[0] = {keys_.terminal_.input_fd(), POLLIN, 0};
    return 1;
}

bool TerminalKeys::InputWatch::serve(const pollfd* fds, int count) {
    if (count < 1 || keys_.closed_ || !fds[0].revents) return false;
    if (fds[0].revents & POLLNVAL)
        keys_.closed_ = true;
    else
        keys_.read_input();
    return false;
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

// A Ctrl-Break is a key here, queued in order: the pause goes on.
console::Paused TerminalKeys::pause_until(std::optional<WaitClock::time_point> deadline, int wake) {
    if (!deadline && wake < 0) return console::Paused::Over;
    for (;;) {
        const WaitResult result = wait_until(wake, POLLIN, deadline, this);
        if (result.how != Waited::Watch) return console::Paused::Over;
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

}  // namespace platform
