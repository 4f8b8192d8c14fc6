// Standard input and output, the process environment, and plain waiting.
#pragma once

#include <cstddef>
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

class ProcessStreams final : public console::StandardStreams {
public:
    ProcessStreams();
    bool stdin_is_console() const override { return stdinIsConsole_; }
    bool stdout_is_console() const override { return stdoutIsConsole_; }
    // Throws console::OutputFailed when standard output refuses the bytes.
    void write_out(std::string_view bytes) override;
    std::optional<std::uint8_t> read_in() override;
    std::optional<std::string> environment(std::string_view name) const override;

private:
    bool stdinIsConsole_;
    bool stdoutIsConsole_;
    unsigned char buffer_[4096];
    std::size_t bufferStart_ = 0;
    std::size_t bufferEnd_ = 0;
    bool inputEnded_ = false;
};

class SleepPause final : public console::Pause {
public:
    void sleep_ms(int milliseconds) override;
};

}  // namespace platform
