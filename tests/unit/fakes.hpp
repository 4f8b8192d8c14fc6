// Fake devices for unit tests of the console services, and a Console wired
// over them.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>

#include "console/console.hpp"
#include "console/stream_keys.hpp"
#include "platform/tone_clock.hpp"

namespace fakes {

// A real pause of a fake device: until the deadline or until `wake` is
// readable (with neither, none at all).
inline void pause_for_real(std::optional<std::chrono::steady_clock::time_point> deadline, int wake) {
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = *deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return;
            timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        } else if (wake < 0) {
            return;
        }
        pollfd fd{wake, POLLIN, 0};
        if (::poll(&fd, wake >= 0 ? 1 : 0, timeout) > 0) return;
    }
}

// The characters of one row of the grid, columns from..to (1-based, inclusive).
inline std::string row_text(const console::TextScreen& screen, int row, int from = 1, int to = console::kMaxColumns) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(screen.at(row, c).ch);
    return s;
}

// The same without the blanks at its end.
inline std::string trimmed_row(const console::TextScreen& screen, int row) {
    std::string s = row_text(screen, row);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Keeps the last frame it was shown and counts the updates.
class RecordingDisplay : public console::Display {
public:
    void ring_bell() override { ++bells; }
    // The characters of one row, columns from..to (1-based, inclusive).
    std::string text(int row, int from = 1, int to = console::kMaxColumns) const {
        std::string s;
        for (int c = from; c <= to; ++c) s += static_cast<char>(last.at(row, c).ch);
        return s;
    }
    void show(const console::Frame& frame) override {
        if (failFromShow && shows >= *failFromShow) throw console::OutputFailed{EIO};
        last = frame;
        ++shows;
    }
    console::Frame last;
    int shows = 0;
    // From this update on, the display refuses everything (a lost terminal).
    std::optional<int> failFromShow;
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
    // A pause with a deadline returns at once, with the keys "typed during
    // it" arrived; one that waits only for a descriptor really waits.
    console::Paused pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake = -1) override {
        ++pauses;
        if (!deadline) {
            pause_for_real(deadline, wake);
            return console::Paused::Over;
        }
        pausedMs += static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count());
        pending.insert(pending.end(), duringPause.begin(), duringPause.end());
        duringPause.clear();
        return console::Paused::Over;
    }
    void type(std::string_view text) {
        for (unsigned char c : text) pending.push_back({c, 0});
    }
    std::deque<console::KeyPress> pending;
    // Keys that arrive while the program pauses.
    std::deque<console::KeyPress> duringPause;
    int pauses = 0;
    int pausedMs = 0;
    // Keys that arrive only once the program waits with nothing typed ahead.
    std::deque<console::KeyPress> later;
    int discarded = 0;
    int waits = 0;
};

// Records every switch with the tone period it falls on.
class RecordingSpeaker : public console::Speaker {
public:
    struct Event {
        std::uint32_t period;
        std::uint16_t divisor;  // 0: silence from this period on
        friend bool operator==(const Event&, const Event&) = default;
    };
    void begin(std::int64_t startNs) override { starts.push_back(startNs); }
    void sound(std::uint32_t period, std::uint16_t divisor) override { events.push_back({period, divisor}); }
    void silence(std::uint32_t period) override { events.push_back({period, 0}); }
    void cut() override { ++cuts; }
    std::optional<std::int64_t> play_until(std::int64_t) override { return std::nullopt; }
    std::vector<std::int64_t> starts;
    std::vector<Event> events;
    int cuts = 0;
};

// Records the bytes it takes and where each report was marked complete; can
// refuse the open, fail at byte N (0-based), or fail to finish a report.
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
    console::PortStatus end_report() override {
        reportEnds.push_back(bytes.size());
        return endStatus;
    }
    void close() override {
        isOpen = false;
        ++closes;
    }
    std::string bytes;
    // The byte count at each end of a report.
    std::vector<std::size_t> reportEnds;
    console::PortStatus endStatus = console::PortStatus::Ok;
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
    void flush_out() override {
        flushed = out.size();
        ++flushes;
    }
    // Hands out `in` in pieces of at most `chunk` bytes; an interrupt, when
    // one is set, comes once `in` has been read up to `interruptAt`.
    console::InputChunk read_in(std::uint8_t* data, std::size_t size, bool wait) override {
        using Kind = console::InputChunk::Kind;
        ++reads;
        if (interruptAt && readPos >= *interruptAt) {
            interruptAt.reset();
            return {Kind::Interrupted, 0};
        }
        if (wait && readPos == in.size()) {
            in += arrivesOnWait;
            arrivesOnWait.clear();
        }
        std::size_t available = in.size() - readPos;
        if (interruptAt) available = std::min(available, *interruptAt - readPos);
        if (available == 0 && failWith != 0) return {Kind::Failed, 0, failWith};
        if (available == 0) return {ended || wait ? Kind::Ended : Kind::NothingYet, 0};
        const std::size_t n = std::min({available, size, chunk});
        std::copy_n(in.data() + readPos, n, data);
        readPos += n;
        return {Kind::Bytes, n};
    }
    // A pause waits for real; with `interruptInPause` the next one ends at
    // once on an interrupt.
    console::Paused pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake) override {
        ++pauses;
        if (std::exchange(interruptInPause, false)) return console::Paused::Interrupted;
        pause_for_real(deadline, wake);
        return console::Paused::Over;
    }
    std::optional<std::string> environment(std::string_view name) const override {
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    }
    bool stdinConsole = true;
    bool stdoutConsole = true;
    std::string out;          // everything written
    std::size_t flushed = 0;  // how much of it the last flush_out handed on
    int flushes = 0;
    std::string in;
    std::size_t readPos = 0;
    std::size_t chunk = 4096;
    bool ended = true;  // false: an exhausted `in` answers NothingYet when not waiting
    int failWith = 0;   // an errno: once `in` has been read, reads fail with it
    std::optional<std::size_t> interruptAt;
    bool interruptInPause = false;
    int pauses = 0;
    // Input that comes only once the program waits for it.
    std::string arrivesOnWait;
    int reads = 0;
    std::map<std::string, std::string> env;
};

// A Console over fakes. Members are public so that a test can script and
// inspect every device.
struct FakeConsole {
    RecordingDisplay display;
    ScriptedKeys keys;
    RecordingSpeaker speaker;
    RecordingPrinter printer;
    MemoryStreams streams;
    platform::ToneClock toneClock;
    console::Console console{console::Devices{display, keys, speaker, printer, streams, toneClock}};
};

// A console reading keys from a stream: the devices of `fc`, with keys from
// its standard input; `runKeys` are the run's keys over them.
struct StreamConsole {
    explicit StreamConsole(std::string input, bool outputRedirected = true) {
        fc.streams.in = std::move(input);
        fc.streams.stdinConsole = false;
        fc.streams.stdoutConsole = !outputRedirected;
        console::start_run(console);
    }
    FakeConsole fc;
    console::StreamKeys streamKeys{fc.streams};
    console::Console console{console::Devices{fc.display, streamKeys, fc.speaker, fc.printer, fc.streams, fc.toneClock}};
    console::ConsoleKeys& runKeys = console.keys;
};

}  // namespace fakes
