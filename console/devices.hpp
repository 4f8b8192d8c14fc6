// The small device interfaces that the console services call. The platform
// layer implements them over Linux (a terminal, ALSA, a character device, the
// standard streams); unit tests implement them with fakes that record what
// they were given or fail on demand. Nothing here knows of termios or /dev.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

inline constexpr int kScreenRows = 25;
inline constexpr int kMaxColumns = 80;

// One character cell: a code page 437 byte and a PC attribute byte
// (foreground in bits 0-3, background in bits 4-6, blink in bit 7).
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Start is the shape the terminal had when the program began.
enum class CursorShape : std::uint8_t { Start, Underline, HalfBlock };

// Everything a display needs to show the text screen: the cells, how many of
// the 80 columns are in use, and the cursor.
struct Frame {
    std::array<Cell, kScreenRows * kMaxColumns> cells{};
    int columns = kMaxColumns;
    int cursorRow = 1;     // 1..25
    int cursorColumn = 1;  // 1..columns (a deferred wrap is shown on the last column)
    bool cursorVisible = false;
    CursorShape cursorShape = CursorShape::Underline;
    std::uint8_t border = 0;

    Cell& at(int row, int column) { return cells[(row - 1) * kMaxColumns + (column - 1)]; }
    const Cell& at(int row, int column) const { return cells[(row - 1) * kMaxColumns + (column - 1)]; }
    friend bool operator==(const Frame&, const Frame&) = default;
};

// The text display. show() brings what the user sees up to date with the
// frame before it returns.
class Display {
public:
    virtual ~Display() = default;
    virtual void show(const Frame& frame) = 0;
    // Sounds the console bell once. A display without one stays silent.
    virtual void ring_bell() {}
};

// A key press as the PC keyboard reports it: the character byte (0 for an
// extended key) and the key's scan code.
struct KeyPress {
    std::uint8_t charCode = 0;
    std::uint8_t scanCode = 0;
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// Ctrl-Break: the key press with neither a character nor a key code. On a
// terminal it is a SIGINT sent from outside (there is no key for it).
inline constexpr KeyPress kCtrlBreak{0, 0};

// Thrown by a key source whose input has gone away (the terminal hung up,
// or a redirected input could not be read), so that nothing waits for a key
// that can never come. `error` is the read's errno, 0 for a hang-up.
struct InputClosed {
    int error = 0;
};

// Thrown by a display or by standard output when they no longer take bytes
// (a full disk, a closed descriptor, a terminal that went away), so that the
// run does not go on blind. `error` is the system's errno.
struct OutputFailed {
    int error = 0;
};

// How a pause of a key source ended.
enum class Paused : std::uint8_t {
    Over,         // its time passed, or its wake-up descriptor turned readable
    Interrupted,  // an interrupt came from outside (keys from a stream)
};

// The keyboard: key presses kept in the order they were made.
class KeySource {
public:
    virtual ~KeySource() = default;
    // Is a key press waiting? Never blocks.
    virtual bool key_waiting() = 0;
    // The oldest key press, waiting (without spinning) until there is one.
    virtual KeyPress take_key() = 0;
    // Drops every key press typed ahead and not yet taken.
    virtual void discard_typed_ahead() = 0;
    // Returns once a key press is waiting, without spinning. This default
    // serves sources whose key_waiting only says no when no key can come
    // any more (the end of a stream); the others wait in their own way.
    virtual void wait_for_key() {
        if (!key_waiting()) throw InputClosed{};
    }
    // Lets time pass until `deadline` (none: no limit) or until `wake` (a
    // descriptor, -1 for none) is readable, whichever comes first, for the
    // waits that are not waits for a key (a tone, the bell, the key
    // prompt's pause); with neither, it returns at once. A source over the
    // terminal reads the keys typed meanwhile with the time they came, and
    // sees to the terminal's signals; a source over a stream watches for an
    // interrupt from outside. No key is taken out. Interrupted: an
    // interrupt from outside (SIGINT) came while keys come from a stream;
    // it is kept as the next key, Ctrl-Break, and the pause ends early.
    virtual Paused pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake = -1) = 0;
};

// The speaker: a square wave of 1193180 / divisor Hz, or silence, switched at
// tone periods of the tone clock (2048 / 1193180 s each). The tone clock
// calls it from its own thread only, and tells it the exact period of every
// switch, so a speaker that renders samples makes each tone exactly as long
// as the clock says, however late the thread ran.
class Speaker {
public:
    virtual ~Speaker() = default;
    // A run of tones begins; its period p starts at startNs + p periods
    // (nanoseconds on the monotonic clock).
    virtual void begin(std::int64_t startNs) = 0;
    // From period p of the run on, the square wave of this divisor.
    virtual void sound(std::uint32_t period, std::uint16_t divisor) = 0;
    // The run ends at period p; what was sounded before it is heard to the end.
    virtual void silence(std::uint32_t period) = 0;
    // Silence now: whatever has not been heard yet is dropped.
    virtual void cut() = 0;
    // Sends what has fallen due by nowNs; returns when it wants to be called
    // again, or nothing when it has no more to do.
    virtual std::optional<std::int64_t> play_until(std::int64_t nowNs) = 0;
};

// What the tone clock serves: the tone queue (console/tones.hpp), as the
// clock sees it. Every call is made with the queue's mutex held by `lock`.
class ToneClockWork {
public:
    virtual ~ToneClockWork() = default;
    virtual std::mutex& mutex() = 0;
    // Counts the periods begun by nowNs and lets the speaker send its
    // sound; returns the next time it must be called, or nothing while no
    // tone sounds. The lock is let go for every call of the speaker.
    virtual std::optional<std::int64_t> serve(std::unique_lock<std::mutex>& lock, std::int64_t nowNs) = 0;
    // Something arrived meanwhile that wants serving now.
    virtual bool needs_serving() const = 0;
};

// The tone clock: how the tone queue keeps time. In the program it runs on
// a thread of its own (platform/tone_clock.hpp); tests pass simulated time
// that moves only when the test moves it or when the program waits for the
// clock.
class ToneTimer {
public:
    virtual ~ToneTimer() = default;
    // Monotonic time in nanoseconds.
    virtual std::int64_t now_ns() = 0;
    // Starts serving `work`; the caller holds its lock.
    virtual void start(ToneClockWork& work) = 0;
    // The queue changed under the clock; the caller holds the lock.
    virtual void wake() = 0;
    // Waits, with the queue's lock held by `lock`, until `ready` holds; the
    // lock is let go meanwhile. With `keys`, the wait is theirs
    // (KeySource::pause_until), so that the keyboard is served while it
    // lasts.
    virtual void wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, KeySource* keys) = 0;
    // Stops serving; the caller does not hold the lock.
    virtual void finish() = 0;
};

// How a printer device answers an open or a one-byte write.
enum class PortStatus : std::uint8_t {
    Ok,
    Unavailable,       // cannot be opened, not a printer, or the unit does not exist
    NotReady,          // busy or off line until we gave up waiting
    OutOfPaper,
    Fault,             // the device reports a write fault
    WriteProtected,    // permission, write protection, a lock
    OtherError,        // any other report of the device
    Interrupted,       // an interrupt from outside ended the wait for the printer
                       // (only in the runs whose keys come from a stream)
};

// The printer, used as a raw byte device: a character device, or a print
// spooler that takes each report as one job.
class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    virtual PortStatus open() = 0;
    virtual PortStatus write_byte(std::uint8_t byte) = 0;
    // The report written since the last call is complete. A device has
    // nothing to do, having taken every byte already; a spooler ends the job
    // here, so that the page comes out now rather than when the program ends.
    virtual PortStatus end_report() { return PortStatus::Ok; }
    virtual void close() = 0;
    // Why the last open, write or end of a report failed, in the words of
    // the system or the spooler ("No such file or directory"); empty when
    // nothing failed. Told to the user after the run, beside the RunError.
    virtual std::string failure_reason() const { return {}; }
    // What the user should be told after the run of where the reports went
    // (a spooler's jobs, a queue that holds them), one line each, without
    // line ends; nothing for a device or a file.
    virtual std::vector<std::string> after_run_notes() const { return {}; }
};

// Thrown by a key source over standard input that has reached its end.
struct InputEnded {};

// What a read of standard input gave.
struct InputChunk {
    enum class Kind : std::uint8_t {
        Bytes,        // `count` bytes arrived
        NothingYet,   // none waiting (only when not asked to wait)
        Ended,        // the end of the input
        Interrupted,  // an interrupt (SIGINT) came from outside
        Failed,       // the input cannot be read (`error` says why)
    };
    Kind kind = Kind::NothingYet;
    std::size_t count = 0;
    int error = 0;
};

// Standard input and output when they are not the terminal, and the process
// environment.
class StandardStreams {
public:
    virtual ~StandardStreams() = default;
    virtual bool stdin_is_console() const = 0;
    virtual bool stdout_is_console() const = 0;
    // Takes bytes for standard output. They may be held back until
    // flush_out, which comes before every wait for input and at the end.
    virtual void write_out(std::string_view bytes) = 0;
    virtual void flush_out() = 0;
    // Reads what standard input has, up to `size` bytes into `data`. With
    // `wait` it waits (without spinning) for bytes, the end or an interrupt;
    // without, it answers NothingYet when nothing has arrived.
    virtual InputChunk read_in(std::uint8_t* data, std::size_t size, bool wait) = 0;
    // Lets time pass, reading nothing, until `deadline` (none: no limit) or
    // until `wake` (a descriptor, -1 for none) is readable; with neither, it
    // returns at once. Interrupted when an interrupt came from outside first.
    virtual Paused pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake) = 0;
    // The value of an environment entry that starts with exactly "name=".
    virtual std::optional<std::string> environment(std::string_view name) const = 0;
};

// The devices one run of the program talks to. main wires the platform's;
// tests wire fakes.
struct Devices {
    Display& display;
    KeySource& keys;
    Speaker& speaker;
    PrinterPort& printer;
    StandardStreams& streams;
    ToneTimer& toneClock;
};

// Work cut into numbered pieces and done on worker threads. A piece's result
// must depend on its number alone, so that the work comes out the same on
// any number of threads.
class WorkRunner {
public:
    virtual ~WorkRunner() = default;
    // The most threads that run() uses.
    virtual unsigned threads() const = 0;
    // Calls task(begin, end) for ranges of at most `grain` pieces that
    // together cover [0, count) once, on whichever thread is free, and
    // returns when all are done: true. An interrupt from outside (SIGINT)
    // stops it: the ranges under way are finished, no other is begun, and it
    // returns false. `task` must not throw.
    virtual bool run(std::size_t count, std::size_t grain,
                     const std::function<void(std::size_t begin, std::size_t end)>& task) = 0;
};

}  // namespace console
