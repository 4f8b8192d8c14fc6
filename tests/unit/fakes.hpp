// Fake devices for unit tests of the console services, and a Console wired
// over them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/console.hpp"

namespace fakes {

// Keeps the last frame it was shown and counts the updates.
class RecordingDisplay : public console::Display {
public:
    void show(const console::Frame& frame) override {
        last = frame;
        ++shows;
    }
    void ring_bell() override { ++bells; }
    // The characters of one row, columns from..to (1-based, inclusive).
    std::string text(int row, int from = 1, int to = console::kMaxColumns) const {
        std::string s;
        for (int c = from; c <= to; ++c) s += static_cast<char>(last.at(row, c).ch);
        return s;
    }
    console::Frame last;
    int shows = 0;
    int bells = 0;
};

class ScriptedKeys : public console::KeySource {
public:
    bool key_waiting() override { return !pending.empty(); }
    console::KeyPress take_key() override {
        if (pending.empty() && !later.empty()) {
            pending.push_back(later.front());
            later.pop_front();
        }
        if (pending.empty()) throw std::runtime_error("test script ran out of keys");
        auto key = pending.front();
        pending.pop_front();
        return key;
    }
    void discard_typed_ahead() override {
        discarded += static_cast<int>(pending.size());
        pending.clear();
    }
    void wait_for_key() override {
        ++waits;
        if (pending.empty() && !later.empty()) {
            pending.push_back(later.front());
            later.pop_front();
        }
        if (pending.empty()) throw std::runtime_error("test script ran out of keys");
    }
    void type(std::string_view text) {
        for (unsigned char c : text) pending.push_back({c, 0});
    }
    std::deque<console::KeyPress> pending;
    // Keys that arrive only once the program waits with nothing typed ahead.
    std::deque<console::KeyPress> later;
    int discarded = 0;
    int waits = 0;
};

class RecordingSpeaker : public console::Speaker {
public:
    void sound(std::uint16_t divisor) override { events.push_back(divisor); }
    void silence() override { events.push_back(0); }
    std::vector<std::uint16_t> events;  // 0 = silence
};

// Records the bytes it takes; can refuse the open, or fail at byte N (0-based).
class RecordingPrinter : public console::PrinterPort {
public:
    console::PortStatus open() override {
        ++opens;
        if (openStatus == console::PortStatus::Ok) isOpen = true;
        return openStatus;
    }
    console::PortStatus write_byte(std::uint8_t byte) override {
        if (failAt && bytes.size() == *failAt) return failStatus;
        bytes.push_back(static_cast<char>(byte));
        return console::PortStatus::Ok;
    }
    void close() override {
        isOpen = false;
        ++closes;
    }
    std::string bytes;
    console::PortStatus openStatus = console::PortStatus::Ok;
    std::optional<std::size_t> failAt;
    console::PortStatus failStatus = console::PortStatus::OutOfPaper;
    bool isOpen = false;
    int opens = 0;
    int closes = 0;
};

class MemoryStreams : public console::StandardStreams {
public:
    bool stdin_is_console() const override { return stdinConsole; }
    bool stdout_is_console() const override { return stdoutConsole; }
    void write_out(std::string_view bytes) override { out.append(bytes); }
    std::optional<std::uint8_t> read_in() override {
        if (in.empty()) return std::nullopt;
        auto b = static_cast<std::uint8_t>(in.front());
        in.erase(0, 1);
        return b;
    }
    std::optional<std::string> environment(std::string_view name) const override {
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    }
    bool stdinConsole = true;
    bool stdoutConsole = true;
    std::string out;
    std::string in;
    std::map<std::string, std::string> env;
};

class InstantPause : public console::Pause {
public:
    void sleep_ms(int milliseconds) override { slept += milliseconds; }
    int slept = 0;
};

// A Console over fakes. Members are public so that a test can script and
// inspect every device.
struct FakeConsole {
    RecordingDisplay display;
    ScriptedKeys keys;
    RecordingSpeaker speaker;
    RecordingPrinter printer;
    MemoryStreams streams;
    InstantPause pause;
    console::Console console{console::Devices{display, keys, speaker, printer, streams, pause}};
};

}  // namespace fakes
