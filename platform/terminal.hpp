// The terminal: its modes, the signals that concern it, and the display and
// keyboard built on it.
//
// Bytes sent outside the renderer:
//   at start    CSI ? 25 l (hide the cursor) with the first frame
//   at the end  CSI 0 m, CSI ? 25 h, CSI 0 SP q: attributes reset, cursor
//               shown in the terminal's own shape
// The saved modes and the same closing bytes are put back from the handler
// of every signal that ends the process (platform/ending_signals.hpp),
// followed by CR LF so that the shell goes on at the start of a row of its
// own, before the signal takes its normal course; there the bytes are
// written without waiting, and dropped when the terminal does not take them
// at once. SIGTSTP from outside hands the terminal back the same way
// (without CR LF) and stops; SIGCONT takes it again and redraws in full in
// the foreground, and in the background stops the program again at once
// (SIGTTOU, as the line discipline stops any background job that sets the
// modes), so that the shell shows it stopped and "fg" brings it back: it
// never runs while the terminal is cooked.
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
#include "platform/terminal_caps.hpp"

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
    // Bytes written so far, and write() calls made, for the benchmarks.
    std::size_t bytes_written() const { return bytes_; }
    std::size_t writes() const { return writes_; }
    // True while the terminal is too small for the grid and shows a notice
    // instead: nothing that waits for a key may be answered meanwhile.
    bool too_small() const { return renderer_.shows_notice(); }

private:
    Terminal& terminal_;
    Renderer renderer_;
    std::optional<console::Frame> last_;
    std::size_t bytes_ = 0;
    std::size_t writes_ = 0;
};

// Key presses from the terminal. Waiting is poll() on the input and on the
// signal pipe; a timeout is used only while an escape sequence is pending.
// While the display is too small, keys are read and kept, but none is
// handed out until a resize has brought the grid back.
class TerminalKeys final : public console::KeySource {
public:
    TerminalKeys(Terminal& terminal, TerminalDisplay& display) : terminal_(terminal), display_(display) {
        decoder_.treat_as_cooked(static_cast<std::size_t>(terminal.cooked_bytes()));
    }
    bool key_waiting() override;
    console::KeyPress take_key() override;
    void discard_typed_ahead() override;
    void wait_for_key() override;
    // Acts on the signals noted meanwhile (a redraw, a Ctrl-Break), for
    // other waits than the key wait (the printer's).
    void service_signals();

private:
    // Reads and decodes what has arrived; waits up to timeout_ms (-1: for ever).
    void pump(int timeout_ms);
    void handle_signals();

    Terminal& terminal_;
    TerminalDisplay& display_;
    KeyDecoder decoder_;
    std::deque<console::KeyPress> keys_;
};

}  // namespace platform
