// The terminal: its modes, the signals that concern it, and the display and
// keyboard built on it.
//
// Bytes sent outside the renderer:
//   at start    CSI ? 25 l (hide the cursor) with the first frame
//   at the end  CSI 0 m, CSI ? 25 h, CSI 0 SP q: attributes reset, cursor
//               shown in the terminal's own shape
// The modes are taken and given back, and the signals handled, by
// TerminalSignals (platform/signals.hpp): the saved modes and the same
// closing bytes are put back from the handler of every signal that ends the
// process, followed by CR LF so that the shell goes on at the start of a row
// of its own, before the signal takes its normal course; there the bytes are
// written without waiting, and dropped when the terminal does not take them
// at once. SIGTSTP from outside hands the terminal back the same way
// (without CR LF) and stops; SIGCONT takes it again and redraws in full in
// the foreground, and in the background stops the program again at once
// (SIGTTOU, as the line discipline stops any background job that sets the
// modes), so that the shell shows it stopped and "fg" brings it back: it
// never runs while the terminal is cooked.
//
// The display writes with write_all (platform/descriptor_io.hpp): a blocking
// terminal is waited for as long as it takes; only when the descriptor is
// non-blocking does a terminal that takes no byte for 20 s count as gone
// (OutputFailed, ETIMEDOUT).
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "console/devices.hpp"
#include "platform/descriptor_io.hpp"
#include "platform/key_decoder.hpp"
#include "platform/renderer.hpp"
#include "platform/signals.hpp"
#include "platform/terminal_caps.hpp"
#include "platform/wait.hpp"

namespace platform {

// Owns the terminal's modes for the run: raw input (no echo, no canonical
// mode, no signals from keys, no flow control, no CR translation), no output
// post-processing. The destructor puts everything back.
class Terminal {
public:
    Terminal(int inputFd, int outputFd);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int input_fd() const { return inputFd_; }
    // Bytes that were already waiting when raw mode began: typed under the
    // cooked line discipline, where Enter had become LF.
    int cooked_bytes() const { return cookedBytes_; }
    int output_fd() const { return outputFd_; }
    bool input_is_terminal() const { return inputSaved_.has_value(); }
    bool output_is_terminal() const { return outputSaved_.has_value(); }
    TermSize size() const;
    // What the output terminal's type (TERM) can do.
    const TerminalCaps& caps() const { return caps_; }
    // Readable when a signal for the program has arrived (see take_signal).
    int signal_fd() const;
    // The next signal noted by the handlers: SIGINT, SIGWINCH, SIGCONT, or 0.
    int take_signal();
    // Our modes are in force and we are the foreground: output may go out.
    bool ours_to_draw() const;

private:
    int inputFd_;
    int outputFd_;
    int cookedBytes_ = 0;
    std::optional<termios> inputSaved_;
    std::optional<termios> outputSaved_;
    TerminalCaps caps_;
    std::optional<TerminalSignals> signals_;
};

class TerminalDisplay final : public console::Display {
public:
    explicit TerminalDisplay(Terminal& terminal) : terminal_(terminal), renderer_(terminal.caps()) {}
    void show(const console::Frame& frame) override;
    void ring_bell() override;
    // Draws the last frame again in full, at the terminal's current size,
    // colours and cursor included (after a stop, someone else had the
    // terminal). Throws OutputFailed when the terminal refuses the bytes.
    void redraw();
    // A redraw asked for from a wait: at once, or, when the wait runs inside
    // one of the display's own writes, once that write is done, so that a
    // frame is never drawn in the middle of another.
    void redraw_when_free();
    // True while the terminal is too small for the grid and shows a notice
    // instead: nothing that waits for a key may be answered meanwhile.
    bool too_small() const { return renderer_.shows_notice(); }
    // Served while a write waits for room (a non-blocking terminal that is
    // not read for a while): the terminal's keys (TerminalKeys).
    void serve_while_writing(WaitWatch* watch) { watch_ = watch; }

private:
    void write(std::string_view bytes);

    Terminal& terminal_;
    Renderer renderer_;
    std::optional<console::Frame> last_;
    // The terminal's size as last asked; nothing: to be asked again.
    std::optional<TermSize> size_;
    bool writing_ = false;
    bool redrawOwed_ = false;
    WaitWatch* watch_ = nullptr;
};

// Key presses from the terminal, kept in the order they were made.
//
// It is also what every wait of the run watches (WaitWatch): whatever the
// program waits for, the terminal's bytes are read as they arrive and
// decoded with the time they came (so that Esc typed during a tone and a
// key typed after it stay two keys), a resize or a return from a stop is
// redrawn, and SIGINT is queued as Ctrl-Break among the keys; the display's
// writes serve it too while the terminal has no room. Waiting is poll() on
// the input and on the signal pipe; a deadline is used only while an escape
// sequence is pending, or by a pause.
//
// The keyboard holds kMaxHeldKeys key presses, as a keyboard buffer holds
// its few: past that, keys are refused, and the run hears one bell when it
// can next take keys. While the display is too small, keys are read and
// kept (within that bound), but none is handed out until a resize has
// brought the grid back.
class TerminalKeys final : public console::KeySource, public WaitWatch {
public:
    static constexpr std::size_t kMaxHeldKeys = 4096;

    TerminalKeys(Terminal& terminal, TerminalDisplay& display) : terminal_(terminal), display_(display) {
        decoder_.treat_as_cooked(static_cast<std::size_t>(terminal.cooked_bytes()));
        display_.serve_while_writing(this);
    }
    ~TerminalKeys() override { display_.serve_while_writing(nullptr); }
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;
    bool key_waiting() override;
    console::KeyPress take_key() override;
    void discard_typed_ahead() override;
    void wait_for_key() override;
    console::Paused pause_until(std::optional<WaitClock::time_point> deadline, int wake = -1) override;

    // WaitWatch: the terminal's input (until it has closed) and the signal pipe.
    int watched(pollfd* fds) override;
    bool serve(const pollfd* fds, int count) override;
    // The terminal's input alone, read and decoded as it arrives: for the
    // waits of standard output, which take the signals themselves (there
    // SIGINT ends the wait; see ProcessStreams::watch_keys).
    WaitWatch& input_watch() { return inputWatch_; }

    // Key presses held and not yet taken.
    std::size_t held() const { return keys_.size(); }

private:
    // One look (timeout 0) or a wait until the decoder's deadline (none:
    // until something arrives); what arrived is read and decoded.
    void pump(bool wait);
    void read_input();
    void keep(const console::KeyPress& key);
    // True when a signal had come.
    bool handle_signals();
    // Throws InputClosed when the input has gone and nothing can be handed out.
    void check_open() const;
    // Keys may be handed out now: the grid is shown. Rings the bell owed
    // for refused keys first.
    bool can_hand_out();

    class InputWatch final : public WaitWatch {
    public:
        explicit InputWatch(TerminalKeys& keys) : keys_(keys) {}
        int watched(pollfd* fds) override;
        bool serve(const pollfd* fds, int count) override;

    private:
        TerminalKeys& keys_;
    };

    Terminal& terminal_;
    TerminalDisplay& display_;
    InputWatch inputWatch_{*this};
    KeyDecoder decoder_;
    std::deque<console::KeyPress> keys_;
    std::vector<console::KeyPress> decoded_;
    bool closed_ = false;
    bool refused_ = false;
    bool waitingForKey_ = false;
};

}  // namespace platform
