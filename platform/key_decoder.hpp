// Turns the bytes a terminal sends for keys into PC key presses.
//
// A push parser: feed() takes one byte at a time and time is passed in, so
// it never reads or waits itself. A lone ESC becomes the Esc key once
// kEscTimeoutMs pass with nothing after it. Sequences understood:
//   ESC [ ... final, ESC O final    cursor, editing and function keys, with
//                                   the xterm modifier parameter (;2 Shift,
//                                   ;3 Alt, ;5 Ctrl)
//   ESC [ [ A..E                    F1-F5 of the Linux console
//   ESC key                         Alt with that key
//   0x7F                            Backspace; 0x00 Ctrl-2
//   UTF-8                           the code page 437 byte where it has one
// Anything else is dropped whole; no byte value can stall the parser.
#pragma once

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
    void reset();

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, Ss3, LinuxFunction, Utf8 };
    void ground(std::uint8_t byte, std::int64_t now_ms, std::vector<console::KeyPress>& out);
    void finish_csi(std::uint8_t final, std::vector<console::KeyPress>& out);

    State state_ = State::Ground;
    std::string params_;
    std::int64_t escAt_ = 0;
    char32_t utf8Code_ = 0;
    int utf8Left_ = 0;
};

}  // namespace platform
