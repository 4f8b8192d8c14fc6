// Keys when standard input is not the terminal.
//
// From a pipe or a file each byte is a key, as typed: a Tab is a Tab, a
// Backspace a Backspace, Ctrl-C is byte 3. A line end is CR, LF or CR LF,
// and each of the three is one Enter (13): an LF right after a CR belongs to
// it and is dropped, wherever it comes. Byte 0 is Ctrl-2 (so that no byte
// can pose as Ctrl-Break); an interrupt from outside (SIGINT) is Ctrl-Break.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/devices.hpp"

namespace console {

class StreamKeys final : public KeySource {
public:
    explicit StreamKeys(StandardStreams& streams) : streams_(streams) {}
    // A byte read and not yet taken, or an interrupt (taken as Ctrl-Break).
    // False at the end of the input: what was typed before it is placed
    // first, and the wait then tells of the end.
    bool key_waiting() override;
    // Reads (waiting) until a key or an interrupt is there; throws InputEnded
    // at the end of the input, and InputClosed (with the errno) when it
    // cannot be read: that is no end of the input, and nothing more comes.
    void wait_for_key() override;
    // Throws InputEnded once the input has ended, InputClosed once a read
    // has failed.
    KeyPress take_key() override;
    // Drops what has been read and not yet taken; reads nothing more.
    void discard_typed_ahead() override;
    // Reads nothing (each byte is a key whenever it is read), but watches
    // for an interrupt: one that comes is kept as the next key, Ctrl-Break,
    // and ends the pause (Interrupted).
    Paused pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake = -1) override;

private:
    // The next byte that is a key, when one has been read; skips the LF of a CR LF.
    bool have_byte();
    void fill(bool wait);
    // Nothing more can be read: the input has ended or failed.
    bool over() const { return ended_ || failed_ != 0; }
    [[noreturn]] void no_more_keys() const;

    StandardStreams& streams_;
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool afterCr_ = false;
    bool ended_ = false;
    int failed_ = 0;
    bool interrupted_ = false;
};

}  // namespace console
