// Prints what typing costs: the bytes and write() calls of one digit typed
// at the end of a figure and of a 255-byte paste into it (the screen through
// the real renderer), parse_number and the key decoder per call, and what
// the real program uses while it waits for a key in a pseudo-terminal: CPU
// time and wake-ups over a second, idle and after a lone Esc.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/run/line_editor.hpp"
#include "console/null_devices.hpp"
#include "console/run/number_input.hpp"
#include "console/run/output.hpp"
#include "platform/key_decoder.hpp"
#include "platform/renderer.hpp"
#include "platform/tone_clock.hpp"
#include "platform/wait.hpp"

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

// Keys in bursts: a burst is all waiting at once, as one read() brings it.
class BurstKeys : public console::KeySource {
public:
    bool key_waiting() override { return !pending.empty(); }
    console::KeyPress take_key() override {
        if (pending.empty()) {
            if (bursts.empty()) throw OutOfKeys{};
            if (atBurst) atBurst();
            for (char c : bursts.front()) pending.push_back(console::KeyPress{static_cast<std::uint8_t>(c), 0});
            bursts.pop_front();
        }
        const console::KeyPress key = pending.front();
        pending.pop_front();
        return key;
    }
    void discard_typed_ahead() override {}
    console::Paused pause_until(std::optional<platform::WaitClock::time_point> deadline, int wake) override {
        if (deadline || wake >= 0) platform::wait_until(wake, POLLIN, deadline, nullptr);
        return console::Paused::Over;
    }
    std::deque<std::string> bursts;
    std::deque<console::KeyPress> pending;
    std::function<void()> atBurst;
};


// Types the bursts into a line that starts at column 62 of `row` (after a
// form label) and reports the cost of the last burst.
void typing_cost(const char* what, int row, const std::vector<std::string>& bursts) {
    CountingDisplay display;
    BurstKeys keys;
    // The rest of the devices stay idle here.
    console::NullSpeaker speaker;
    console::NullPrinter printer;
    console::NullStreams streams;
    platform::ToneClock toneClock;
    console::Console console(console::Devices{display, keys, speaker, printer, streams, toneClock});
    console::start_run(console);
    console::set_view(console, 6, 24);
    for (int c = 1; c <= 61; ++c) console.screen.at(row, c).ch = c == 60 ? '?' : c < 59 ? '.' : ' ';
    console.screen.cursorRow = row;
    console.screen.cursorColumn = 62;
    keys.bursts.assign(bursts.begin(), bursts.end());
    std::size_t writes = 0, bytes = 0;
    keys.atBurst = [&] {
        writes = display.writes;
        bytes = display.total;
    };
    try {
        console::read_line(console);
    } catch (const OutOfKeys&) {
    }
    std::printf("%s, row %d: %zu bytes in %zu writes\n", what, row, display.total - bytes, display.writes - writes);
}

template <typename F>
double nanoseconds_per_call(int calls, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f(i);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / calls;
}

void parser_speed() {
    const std::vector<std::string> texts = {"40 000", "0.1234567890123456789", "1E400", "&HFFFF&", "12abc", "- 2 .5"};
    volatile double sink = 0;
    const double perParse = nanoseconds_per_call(600'000, [&](int i) { sink = console::parse_number(texts[i % 6]).value; });
    std::printf("parse_number: %.0f ns a text\n", perParse);
    const std::string bytes = "\x1b[1;5D" "abc\x1b[24~\x1bOP\xc3\xa9" "12\r";
    platform::KeyDecoder decoder;
    std::vector<console::KeyPress> out;
    const double perByte = nanoseconds_per_call(2'000'000, [&](int i) {
        decoder.feed(static_cast<std::uint8_t>(bytes[i % bytes.size()]), i, out);
        if (out.size() > 1000) out.clear();
    }) ;
    std::printf("key decoder: %.1f ns a byte\n", perByte);
}

// CPU ticks (user + system) and wake-ups (voluntary context switches) of a process.
struct Usage {
    long ticks = 0;
    long wakeups = 0;
};

Usage usage_of(pid_t pid) {
    Usage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) usage.ticks += std::stol(field);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) usage.wakeups = std::stol(line.substr(24));
    return usage;
}

// Reads what the program writes until `text` has come, or for `ms` when text is empty.
std::string drain(int master, const std::string& text, int ms) {
    std::string seen;
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until && (text.empty() || seen.find(text) == std::string::npos)) {
        pollfd p{master, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) continue;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

void idle_cost(const char* binary) {
    int master = -1;
    winsize size{25, 80, 0, 0};
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    drain(master, "?", 5000);
    drain(master, "", 200);
    auto measure = [&](const char* what) {
        const Usage before = usage_of(child);
        drain(master, "", 1000);
        const Usage after = usage_of(child);
        std::printf("waiting for a key, %s: %ld CPU ticks and %ld wake-ups in 1 s\n", what, after.ticks - before.ticks,
                    after.wakeups - before.wakeups);
    };
    measure("idle");
    const Usage before = usage_of(child);
    if (write(master, "12\x1b", 3) != 3) std::perror("write");
    drain(master, "", 1000);
    const Usage after = usage_of(child);
    std::printf("waiting for a key, after \"12\" and a lone Esc: %ld CPU ticks and %ld wake-ups in 1 s\n",
                after.ticks - before.ticks, after.wakeups - before.wakeups);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    close(master);
}

}  // namespace

int main() {
    typing_cost("one digit typed at the end of a figure", 6, {"1234", "5"});
    typing_cost("a 255-byte paste into a figure (one read)", 6, {std::string(255, '7')});
    // On the viewport's bottom row the paste scrolls it three times, and
    // each scroll moves every row of the line.
    typing_cost("a 255-byte paste into a figure (one read)", 24, {std::string(255, '7')});
    parser_speed();
    idle_cost(MARQUENTIS_BINARY);
}
