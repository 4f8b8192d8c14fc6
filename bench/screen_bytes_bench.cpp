// Prints what the screen costs on the wire: the bytes of the first full
// screen (blue clear, banner, first label and its question mark), the bytes
// and write() calls of a one-key echo, and the time from exec to the first
// label in a pseudo-terminal.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "planner/dialogue.hpp"
#include "platform/renderer.hpp"

namespace {

struct OutOfKeys {};

class CountingDisplay : public console::Display {
public:
    void show(const console::Frame& frame) override {
        const std::string bytes = renderer.render(frame, {});
        if (!bytes.empty()) {
            ++writes;
            total += bytes.size();
        }
    }
    platform::Renderer renderer;
    std::size_t writes = 0;
    std::size_t total = 0;
};

class OneKey : public console::KeySource {
public:
    bool key_waiting() override { return left > 0; }
    console::KeyPress take_key() override {
        if (left-- <= 0) throw OutOfKeys{};
        return console::KeyPress{'7', 0};
    }
    void discard_typed_ahead() override {}
    int left = 0;
};

struct Quiet : console::Speaker, console::PrinterPort, console::StandardStreams, console::Pause {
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
    std::optional<std::uint8_t> read_in() override { return std::nullopt; }
    std::optional<std::string> environment(std::string_view) const override { return std::nullopt; }
    void sleep_ms(int) override {}
};

// Runs the dialogue until it waits for a key beyond the given number.
CountingDisplay run_until_keys_run_out(int keysToType) {
    CountingDisplay display;
    OneKey keys;
    keys.left = keysToType;
    Quiet quiet;
    console::Console console(console::Devices{display, keys, quiet, quiet, quiet, quiet});
    console::start_run(console);
    try {
        planner::run_dialogue(console);
    } catch (const OutOfKeys&) {
    }
    return display;
}

void screen_figures() {
    const CountingDisplay first = run_until_keys_run_out(0);
    std::printf("first screen: %zu bytes in %zu writes\n", first.total, first.writes);
    const CountingDisplay typed = run_until_keys_run_out(1);
    std::printf("one typed key on the form: %zu bytes in %zu writes\n", typed.total - first.total,
                typed.writes - first.writes);
}

void startup_time(const char* binary) {
    int master = -1;
    winsize size{25, 80, 0, 0};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    while (seen.find("?") == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("real binary: %zu bytes and %.2f ms from exec to the first question mark\n", seen.size(),
                elapsed.count());
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    close(master);
}

}  // namespace

int main() {
    screen_figures();
    startup_time(MARQUENTIS_BINARY);
}
