// Turns the bytes a terminal sends for keys into PC key presses.
//
// A push parser: feed() takes one byte at a time and time is passed in, so
// it never reads or waits itself. A lone ESC becomes the Esc key once
// kEscTimeoutMs pass with nothing after it; no timeout is pending otherwise.
// Sequences understood (m: the xterm modifier parameter, 1 + Shift 1,
// Alt 2, Ctrl 4; "n" a key number):
//   CSI A..D H F, CSI 1;m A..D H F     cursor keys, Home, End (xterm, VTE,
//   SS3 A..D H F, SS3 m A..D H F       kitty, foot, tmux, GNU screen)
//   CSI n ~, CSI n;m ~                 editing keys (1/7 Home, 2 Ins, 3 Del,
//                                      4/8 End, 5 PgUp, 6 PgDn) and F1-F12
//                                      (11-15, 17-21, 23, 24); 25-34 are
//                                      Shift-F3..F10 (rxvt, Linux console)
//   CSI n $, CSI n ^, CSI n @          the same with Shift, Ctrl, Ctrl-Shift (rxvt)
//   SS3 P..S, CSI 1;m P..S, SS3 m P..S F1-F4
//   CSI a..d, SS3 a..d                 Shift- and Ctrl-arrows (rxvt)
//   CSI [ A..E                         F1-F5 of the Linux console
//   CSI Z                              Shift-Tab
//   CSI c;m u, CSI 27;m;c ~            a character key with modifiers (kitty's
//                                      and xterm's modifyOtherKeys forms)
//   SS3 M, SS3 j..y                    keypad Enter and keypad characters
//   ESC key, ESC ESC [ ..., ESC ESC O ...  Alt with that key
//   0x7F and 0x08                      Backspace; 0x00 Ctrl-2; 0x0D Enter;
//                                      0x0A Ctrl-Enter, but Enter among the
//                                      bytes typed before raw mode began
//   UTF-8                              the code page 437 byte where it has one
// Anything else is dropped whole, never typed; no byte value can stall the
// parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/devices.hpp"

namespace platform {

inline constexpr int kEscTimeoutMs = 30;

class KeyDecoder {
public:
    // Feeds one byte received at now_ms; decoded keys are appended to out.
    void feed(std::uint8_t byte, std::int64_t now_ms, std::vector<console::KeyPress>& out);
    // Resolves a sequence left waiting when its deadline has passed.
    void timeout(std::int64_t now_ms, std::vector<console::KeyPress>& out);
    // When the parser waits for more bytes: the time by which it gives up.
    std::optional<std::int64_t> deadline() const;
    // Forgets a sequence begun.
    void reset();
    // The next `count` bytes were typed under the cooked line discipline,
    // which had turned Enter into LF.
    void treat_as_cooked(std::size_t count) { cookedLeft_ = count; }
    // Bytes of a sequence begun and kept for it: a few at most, however
    // long the sequence runs on.
    std::size_t pending_bytes() const { return state_ == State::Ground ? 0 : params_.size(); }

private:
    enum class State : std::uint8_t { Ground, Escape, EscapeEscape, Csi, Ss3, LinuxFunction, Utf8 };
    void escape(std::uint8_t byte, std::int64_t now_ms, std::vector<console::KeyPress>& out);
    void ground(std::uint8_t byte, std::int64_t now_ms, std::vector<console::KeyPress>& out);
    void csi(std::uint8_t byte, std::int64_t now_ms, std::vector<console::KeyPress>& out);
    void ss3(std::uint8_t byte, std::int64_t now_ms, std::vector<console::KeyPress>& out);
    void finish_csi(std::uint8_t final, std::vector<console::KeyPress>& out);
    void start_sequence(State state);

    State state_ = State::Ground;
    std::string params_;
    bool alt_ = false;  // the sequence came after an extra ESC
    std::int64_t escAt_ = 0;
    char32_t utf8Code_ = 0;
    int utf8Left_ = 0;
    std::size_t cookedLeft_ = 0;
};

}  // namespace platform
