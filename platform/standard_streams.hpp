// Standard input and output, the process environment, and plain waiting.
//
// Input is read in blocks; waiting for it is a wait (platform/wait.hpp) on
// standard input with a signal pipe watched, so an interrupt from outside
// ends the wait. Output is held in a buffer and written in large pieces:
// when the buffer fills, before every wait for input, and at the end. A
// reader that is slow only slows the program: standard output is waited for
// as long as it takes, blocking or not, with the signal pipe watched, so an
// interrupt ends that wait too. The signals come through a SignalWatch
// (platform/signals.hpp): the terminal's, or InterruptWatch's in the runs
// without the terminal. Every write goes through write_waiting
// (platform/descriptor_io.hpp), which has no time limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices.hpp"
#include "platform/signals.hpp"
#include "platform/wait.hpp"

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

// The value of an environment entry that starts with exactly "name=".
std::optional<std::string> environment_value(std::string_view name);

// Thrown by ProcessStreams' output when an interrupt came while standard
// output had no room for what was waiting (or, where asked for, while a
// block of it was written): the run is to end as broken. What was waiting is
// dropped, and from then on standard output gets only what it takes at once.
struct OutputInterrupted {};

// When an interrupt ends a write to standard output.
enum class OutputBreak : std::uint8_t {
    // Only while the output waits for room: a reader that takes the bytes
    // leaves the interrupt to the next wait for input (or for a key).
    WhileWaiting,
    // Also at every block written: for runs that read no input.
    AtEveryBlock,
};

class ProcessStreams final : public console::StandardStreams {
public:
    ProcessStreams();
    ~ProcessStreams() override;
    ProcessStreams(const ProcessStreams&) = delete;
    ProcessStreams& operator=(const ProcessStreams&) = delete;

    // From now on, waits for input end on an interrupt, and so does a write
    // to standard output as `when` says (OutputInterrupted). The watch's
    // functions are called until the streams go: what they refer to must
    // outlive them.
    void watch_signals(SignalWatch watch, OutputBreak when = OutputBreak::WhileWaiting) {
        watch_ = std::move(watch);
        outputBreak_ = when;
    }
    // The terminal's keys, when they come from the terminal while standard
    // output goes elsewhere: its input is read as it arrives while the
    // streams wait (TerminalKeys::input_watch), so keys typed meanwhile keep
    // their timing. Must outlive the streams, or be set back to null.
    void watch_keys(WaitWatch* keys) { keys_ = keys; }

    bool stdin_is_console() const override { return stdinIsConsole_; }
    bool stdout_is_console() const override { return stdoutIsConsole_; }
    // Throws console::OutputFailed when standard output refuses the bytes,
    // OutputInterrupted as watch_signals says.
    void write_out(std::string_view bytes) override;
    void flush_out() override;
    console::InputChunk read_in(std::uint8_t* data, std::size_t size, bool wait) override;
    // Waits in wait_until for `wake` and the deadline with the signal pipe
    // watched: Interrupted on an interrupt, as a wait for input would be.
    console::Paused pause_until(std::optional<WaitClock::time_point> deadline, int wake) override;
    std::optional<std::string> environment(std::string_view name) const override;

private:
    bool stdinIsConsole_;
    bool stdoutIsConsole_;
    bool inputEnded_ = false;
    int inputError_ = 0;
    bool outputGone_ = false;
    // An interrupt has been taken (by a wait for input or for output): the
    // run is ending, and output no longer waits.
    bool interrupted_ = false;
    std::string out_;
    SignalWatch watch_;
    WaitWatch* keys_ = nullptr;
    OutputBreak outputBreak_ = OutputBreak::WhileWaiting;
};

}  // namespace platform
