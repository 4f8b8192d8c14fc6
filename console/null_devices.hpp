// Devices that take everything and give nothing: for a run with no sound,
// and for the benchmarks that drive the console away from a terminal. A
// silent speaker keeps every tone's timing; the printer is unavailable; the
// standard streams are the console but carry nothing (input has ended); the
// display shows nothing and has no bell. (A key source must wait, in its
// pauses, for the tone clock's wake-up: that is a system call, and so no
// key source is here.)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices.hpp"

namespace console {

class NullSpeaker final : public Speaker {
public:
    void begin(std::int64_t) override {}
    void sound(std::uint32_t, std::uint16_t) override {}
    void silence(std::uint32_t) override {}
    void cut() override {}
    std::optional<std::int64_t> play_until(std::int64_t) override { return std::nullopt; }
};

class NullPrinter final : public PrinterPort {
public:
    PortStatus open() override { return PortStatus::Unavailable; }
    PortStatus write_byte(std::uint8_t) override { return PortStatus::Unavailable; }
    void close() override {}
};

class NullStreams final : public StandardStreams {
public:
    bool stdin_is_console() const override { return true; }
    bool stdout_is_console() const override { return true; }
    void write_out(std::string_view) override {}
    void flush_out() override {}
    InputChunk read_in(std::uint8_t*, std::size_t, bool) override { return {InputChunk::Kind::Ended, 0}; }
    // Standard input is the console: no key source reads these streams, and
    // nothing pauses on them.
    Paused pause_until(std::optional<std::chrono::steady_clock::time_point>, int) override { return Paused::Over; }
    std::optional<std::string> environment(std::string_view) const override { return std::nullopt; }
};

class NullDisplay final : public Display {
public:
    void show(const Frame&) override {}
};

}  // namespace console
