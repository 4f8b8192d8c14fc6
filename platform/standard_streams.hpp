// Standard input and output, the process environment, and plain waiting.
//
// Input is read in blocks; waiting for it is poll() on standard input and on
// a signal pipe, so an interrupt from outside ends the wait. Output is held
// in a buffer and written in large pieces: when the buffer fills, before
// every wait for input, and at the end.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "console/devices.hpp"

namespace platform {

// Run first, before anything opens a file. A closed standard input or
// standard error is opened on /dev/null, so that no file opened later takes
// its number (input then ends at once; errors go nowhere). A closed
// standard output cannot be mended that way, since what the program writes
// there is its whole purpose: its errno is returned (0 when it is open).
int open_standard_descriptors();

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) writes UTF-8. The
// program itself keeps the "C" locale: nothing it converts depends on it.
bool locale_is_utf8();

// Where a wait for input learns of signals: a descriptor that turns readable
// when one has arrived, and the way to take the next one (0: none left).
struct SignalWatch {
    int fd = -1;
    std::function<int()> take;
    // Called for a signal that is not an interrupt (a resize, say).
    std::function<void(int)> other;
};

class ProcessStreams final : public console::StandardStreams {
public:
    ProcessStreams();
    ~ProcessStreams() override;
    ProcessStreams(const ProcessStreams&) = delete;
    ProcessStreams& operator=(const ProcessStreams&) = delete;

    // From now on, waits for input also end on an interrupt.
    void watch_signals(SignalWatch watch) { watch_ = std::move(watch); }

    bool stdin_is_console() const override { return stdinIsConsole_; }
    bool stdout_is_console() const override { return stdoutIsConsole_; }
    // Throws console::OutputFailed when standard output refuses the bytes.
    void write_out(std::string_view bytes) override;
    void flush_out() override;
    console::InputChunk read_in(std::uint8_t* data, std::size_t size, bool wait) override;
    std::optional<std::string> environment(std::string_view name) const override;

    // write() calls made on standard output so far, for the benchmarks.
    std::size_t output_writes() const { return writes_; }

private:
    // True when an interrupt was among the signals that had arrived.
    bool take_signals();

    bool stdinIsConsole_;
    bool stdoutIsConsole_;
    bool inputEnded_ = false;
    int inputError_ = 0;
    bool outputGone_ = false;
    std::string out_;
    std::size_t writes_ = 0;
    SignalWatch watch_;
};

// For runs without the terminal (the batch mode): notes SIGINT on a pipe of
// its own, so that a wait for input ends on it, and gives SIGINT back its
// usual course when it goes.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    SignalWatch watch() const;
};

class SleepPause final : public console::Pause {
public:
    void sleep_ms(int milliseconds) override;
};

}  // namespace platform
