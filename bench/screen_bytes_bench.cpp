// Prints what the screen costs on the wire: the bytes of the first full
// screen (what the terminal showed scrolled away, blue clear, banner, first
// label and its question mark), the bytes and write() calls of a one-key
// echo, the same on a terminal without background colour erase and on one
// of 24 rows, a full redraw; then, for the real binary (or each binary
// named on the command line, to set two builds side by side) in a
// pseudo-terminal: the system calls on the terminal at start and for one
// typed key (by strace, when it is there), and the time from exec to the
// first label with the resident size then.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/null_devices.hpp"
#include "planner/dialogue.hpp"
#include "platform/renderer.hpp"
#include "platform/tone_clock.hpp"
#include "platform/wait.hpp"

namespace {

struct OutOfKeys {};

class CountingDisplay : public console::Display {
public:
    CountingDisplay(platform::TerminalCaps caps, platform::TermSize size) : renderer(caps), size(size) {}
    void show(const console::Frame& frame) override {
        last = frame;
        const std::string bytes = renderer.render(frame, size);
        if (!bytes.empty()) {
            ++writes;
            total += bytes.size();
        }
    }
    platform::Renderer renderer;
    platform::TermSize size;
    console::Frame last;
    std::size_t writes = 0;
    std::size_t total = 0;
};

// Keys that arrive while the program waits for them, one at a time, as a
// user types: the screen is up to date before each comes.
class OneKey : public console::KeySource {
public:
    bool key_waiting() override { return false; }
    console::KeyPress take_key() override {
        if (left-- <= 0) throw OutOfKeys{};
        return console::KeyPress{'7', 0};
    }
    void discard_typed_ahead() override {}
    console::Paused pause_until(std::optional<platform::WaitClock::time_point> deadline, int wake) override {
        if (deadline || wake >= 0) platform::wait_until(wake, POLLIN, deadline, nullptr);
        return console::Paused::Over;
    }
    int left = 0;
};

// Runs the dialogue until it waits for a key beyond the given number.
CountingDisplay run_until_keys_run_out(int keysToType, platform::TerminalCaps caps = {}, platform::TermSize size = {}) {
    CountingDisplay display(caps, size);
    OneKey keys;
    keys.left = keysToType;
    console::NullSpeaker speaker;
    console::NullPrinter printer;
    console::NullStreams streams;
    platform::ToneClock toneClock;
    console::Console console(console::Devices{display, keys, speaker, printer, streams, toneClock});
    console::start_run(console);
    try {
        planner::run_dialogue(console);
    } catch (const OutOfKeys&) {
    }
    return display;
}

// What the first frame costs beyond the same frame drawn on a cleared
// terminal, less the clear: the bytes that scroll the old lines away.
std::size_t scroll_away_bytes(platform::TermSize size) {
    const std::size_t clearBytes = std::string_view("\x1b[0m\x1b[H\x1b[J").size();
    const console::Frame frame;
    platform::Renderer renderer;
    const std::size_t first = renderer.render(frame, size).size();
    renderer.invalidate();
    const std::size_t redrawn = renderer.render(frame, size).size();
    return first - (redrawn - clearBytes);
}

void screen_figures(const char* name, platform::TerminalCaps caps, platform::TermSize size) {
    const CountingDisplay first = run_until_keys_run_out(0, caps, size);
    const CountingDisplay typed = run_until_keys_run_out(1, caps, size);
    std::printf("%s: first screen %zu bytes in %zu writes (%zu of them scroll the old lines away); one typed key %zu bytes in %zu writes\n",
                name, first.total, first.writes, scroll_away_bytes(size), typed.total - first.total, typed.writes - first.writes);
}

void redraw_figure() {
    CountingDisplay first = run_until_keys_run_out(0);
    first.renderer.invalidate();
    std::printf("full redraw after a resize or a continue: %zu bytes\n", first.renderer.render(first.last, first.size).size());
}

struct Startup {
    double ms = 0;
    long residentKiB = 0;
};

// The resident size of a process, from /proc/PID/status.
long resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// One start of the real binary in a pseudo-terminal: the time from exec to
// the first question mark of the form, and the resident size then.
// `preload` is a library loaded at start, as a linked one would be.
Startup start_once(const char* binary, const char* preload) {
    int master = -1;
    winsize size{25, 80, 0, 0};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        if (preload) setenv("LD_PRELOAD", preload, 1);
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
    Startup figures;
    figures.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    figures.residentKiB = resident_kib(child);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    close(master);
    return figures;
}

void startup_figures(const char* binary, const char* label, const char* preload) {
    constexpr int kRuns = 25;
    std::vector<double> times;
    std::vector<long> sizes;
    for (int i = 0; i < kRuns; ++i) {
        const Startup once = start_once(binary, preload);
        times.push_back(once.ms);
        sizes.push_back(once.residentKiB);
    }
    std::sort(times.begin(), times.end());
    std::sort(sizes.begin(), sizes.end());
    std::printf("%-44s %8.2f ms %8ld KiB\n", label, times[kRuns / 2], sizes[kRuns / 2]);
}

void startup_time(const char* binary) {
    std::printf("start-up, exec to the form's first question mark (median of 25), resident size then:\n");
    startup_figures(binary, "the program (libasound, libcups not loaded)", nullptr);
    // As it was while libasound was linked: loaded at start.
    startup_figures(binary, "with libasound loaded at start", "libasound.so.2");
}

// Reads the terminal until it has been quiet for `quiet`, or the program
// has closed it; false then.
bool read_until_quiet(int master, std::chrono::milliseconds quiet) {
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(quiet.count()));
        if (ready == 0) return true;
        if (ready < 0 || read(master, buffer, sizeof buffer) <= 0) return false;
    }
}

// System calls on the terminal between two waits for a key.
struct Stretch {
    int writes = 0;
    long bytes = 0;
    int ioctls = 0;
    int foreground = 0;  // TIOCGPGRP
    int size = 0;        // TIOCGWINSZ
};

// The program's main thread under strace in a pseudo-terminal: the form,
// a typed digit, Ctrl-C and a key at the key prompt. Each stretch ends
// where the program waits for a key (poll with no deadline).
std::vector<Stretch> traced_stretches(const char* binary) {
    const std::string log = "/tmp/marquentis-screen-bench-" + std::to_string(getpid()) + ".strace";
    int master = -1;
    winsize size{25, 80, 0, 0};
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        execlp("strace", "strace", "-o", log.c_str(), "-e", "trace=write,ioctl,poll", binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    using std::chrono::milliseconds;
    bool open = read_until_quiet(master, milliseconds(500));
    for (const char* key : {"7", "\x03", "k"}) {
        if (!open) break;
        (void)!write(master, key, std::strlen(key));
        open = read_until_quiet(master, milliseconds(key[0] == '\x03' ? 800 : 300));
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    std::vector<Stretch> stretches(1);
    std::ifstream in(log);
    for (std::string call; std::getline(in, call);) {
        if (call.rfind("poll(", 0) == 0 && call.find("], 2, -1)") != std::string::npos) {
            stretches.emplace_back();
            continue;
        }
        Stretch& now = stretches.back();
        if (call.rfind("write(1, ", 0) == 0) {
            ++now.writes;
            const std::size_t equals = call.rfind("= ");
            if (equals != std::string::npos) now.bytes += std::strtol(call.c_str() + equals + 2, nullptr, 10);
        }
        if (call.rfind("ioctl(", 0) == 0) {
            ++now.ioctls;
            if (call.find("TIOCGPGRP") != std::string::npos) ++now.foreground;
            if (call.find("TIOCGWINSZ") != std::string::npos) ++now.size;
        }
    }
    std::remove(log.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return {};
    return stretches;
}

void print_stretch(const char* label, const Stretch& s) {
    std::printf("  %-12s %d writes, %ld bytes; %d ioctls (%d foreground, %d window size)\n", label, s.writes, s.bytes,
                s.ioctls, s.foreground, s.size);
}

void system_calls(const char* binary) {
    const std::vector<Stretch> stretches = traced_stretches(binary);
    if (stretches.size() < 2) {
        std::printf("system calls on the terminal: strace is not there or cannot trace\n");
        return;
    }
    std::printf("system calls on the terminal (strace, main thread):\n");
    print_stretch("at start", stretches[0]);
    print_stretch("one key", stretches[1]);
}

}  // namespace

int main(int argc, char** argv) {
    using platform::CursorShapeControl;
    screen_figures("80x25 xterm", {true, CursorShapeControl::Decscusr}, {25, 80});
    screen_figures("80x25 without background colour erase (screen, tmux)", {false, CursorShapeControl::Decscusr}, {25, 80});
    screen_figures("80x25 Linux console", {true, CursorShapeControl::LinuxConsole}, {25, 80});
    screen_figures("80x24 xterm", {true, CursorShapeControl::Decscusr}, {24, 80});
    redraw_figure();
    std::vector<const char*> binaries(argv + 1, argv + argc);
    if (binaries.empty()) binaries.push_back(MARQUENTIS_BINARY);
    for (const char* binary : binaries) {
        std::printf("\n%s\n", binary);
        system_calls(binary);
        startup_time(binary);
    }
}
