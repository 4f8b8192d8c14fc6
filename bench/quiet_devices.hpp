// Devices that take everything and give nothing, for benchmarks that drive
// the console away from a terminal: no sound, no printer (it is
// unavailable), standard streams that are the console but carry nothing,
// and no pauses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/devices.hpp"

namespace bench {

struct QuietDevices : console::Speaker, console::PrinterPort, console::StandardStreams, console::Pause {
    void begin(std::int64_t) override {}
    void sound(std::uint32_t, std::uint16_t) override {}
    void silence(std::uint32_t) override {}
    void cut() override {}
    std::optional<std::int64_t> play_until(std::int64_t) override { return std::nullopt; }
    console::PortStatus open() override { return console::PortStatus::Unavailable; }
    console::PortStatus write_byte(std::uint8_t) override { return console::PortStatus::Unavailable; }
    void close() override {}
    bool stdin_is_console() const override { return true; }
    bool stdout_is_console() const override { return true; }
    void write_out(std::string_view) override {}
    void flush_out() override {}
    console::InputChunk read_in(std::uint8_t*, std::size_t, bool) override {
        return {console::InputChunk::Kind::Ended, 0};
    }
    std::optional<std::string> environment(std::string_view) const override { return std::nullopt; }
    void sleep_ms(int) override {}
};

}  // namespace bench
