// A program run in an 80x25 pseudo-terminal and read back through libvterm,
// a real terminal emulator: what the tests see is what a user's terminal would
// show (cells, colours, cursor), not the bytes the program chose to send.
//
// Every wait has a deadline and pumps the terminal's output while it waits;
// nothing here sleeps blindly. A program still running when the session goes
// away is killed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using std::chrono::milliseconds;

// Long enough for a loaded two-core machine, short enough that a hung
// program fails its test well inside the test's own time limit.
constexpr milliseconds kPatience{10000};

constexpr int kRows = 25;
constexpr int kColumns = 80;

// What fg()/bg() report for a cell whose colour is the terminal's default
// (SGR 0, 39, 49), and for one given as direct RGB.
constexpr int kDefaultColour = -1;
constexpr int kRgbColour = -2;

// The terminal palette index that shows PC text colour `pc` (0..15): the PC
// order (black, blue, green, cyan, red, ...) differs from the ANSI order
// (black, red, green, yellow, blue, ...).
int terminal_index_of_pc_colour(int pc);

struct StartOptions {
    std::vector<std::pair<std::string, std::string>> environment;  // added to TERM and PATH
    std::optional<std::string> stdoutFile;                          // redirect standard output here
    std::optional<std::string> stdinFile;                           // read standard input from here
    std::optional<std::string> stderrFile;                          // redirect standard error here
    bool closeStdout = false;                                       // start with standard output closed
    bool ignoreHangUp = false;                                      // start with SIGHUP ignored (nohup)
    // The terminal's open file non-blocking, as another process sharing it
    // may leave it.
    bool nonBlockingTerminal = false;
};

// How the program ended, as far as wait_exit found out.
struct ProcessEnd {
    enum class Kind { Exited, Signalled, StillRunning };
    Kind kind = Kind::StillRunning;
    int value = 0;  // the exit status, or the signal number

    bool exited_with(int status) const { return kind == Kind::Exited && value == status; }
    bool killed_by(int signal) const { return kind == Kind::Signalled && value == signal; }
};
std::string describe(const ProcessEnd& end);

// A descriptor that becomes readable when the child `pid` has ended.
int child_pidfd(pid_t pid);
// Waits up to `timeout` for the child `pid` (with `pidFd` from child_pidfd)
// to end, and reaps it; StillRunning when it has not ended by then.
ProcessEnd reap_child(pid_t pid, int pidFd, milliseconds timeout);

// Empty when the two sets of terminal modes agree in every flag word and
// control character; otherwise names the first fields that differ.
std::string mode_difference(const termios& before, const termios& after);

class PtySession {
public:
    PtySession();
    // A terminal of another size than 80x25.
    PtySession(int rows, int columns);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Runs `argv[0]` with `argv` on a fresh 80x25 pseudo-terminal. The modes
    // of the terminal are recorded before the program can touch them.
    void start_command(const std::vector<std::string>& argv, const StartOptions& options = {});
    void start(const std::string& binary, const StartOptions& options = {}) { start_command({binary}, options); }

    // Bytes as a terminal sends them for keys.
    void send(std::string_view bytes);
    void send_signal(int signal);

    // Pumps the program's output into the emulator until `done` holds or the
    // timeout passes; false on timeout, or when the program has closed the
    // terminal without `done` becoming true.
    bool wait_for(const std::function<bool()>& done, milliseconds timeout = kPatience);
    // Shorthand: waits until `text` stands at (row, column).
    bool wait_for_text(int row, int column, std::string_view text, milliseconds timeout = kPatience);
    // Pumps output for the whole period (for checking that something does
    // NOT happen within it); false when the program closed the terminal.
    bool pump_for(milliseconds period);
    // Takes in what the program has written so far, without waiting.
    void drain();
    // Waits until `pid` (0: the program started) waits in poll() for input,
    // then takes in all it wrote before: its screen is complete.
    bool settle(pid_t pid = 0);
    // Waits until `pid` (0: the program started) has read `count` bytes
    // more than `readBefore` (bytes_read) and waits in poll() again: what it
    // was sent has been read and answered in full; then takes in the answer.
    bool wait_answered(std::uint64_t readBefore, std::size_t count, pid_t pid = 0);
    // Waits for the program to end WITHOUT reading the terminal (a stalled
    // terminal stays stalled), then reaps it.
    ProcessEnd wait_end_unread(milliseconds timeout);
    // Pumps output until the program has closed the terminal, then reaps it.
    ProcessEnd wait_exit(milliseconds timeout = kPatience);
    // The terminal hangs up (its master side is closed, as when a terminal
    // window is closed); then waits for the program to end and reaps it.
    ProcessEnd hang_up(milliseconds timeout = kPatience);

    // The screen, rows and columns counted from 1 as the program counts them.
    // Erased cells are reported as blanks.
    char32_t cell_char(int row, int column) const;
    int fg(int row, int column) const;  // palette index, kDefaultColour or kRgbColour
    int bg(int row, int column) const;
    bool blink(int row, int column) const;
    // The row's text as UTF-8, all 80 columns.
    std::string row_text(int row) const;
    // `length` cells from (row, column) as UTF-8.
    std::string text_at(int row, int column, int length) const;

    int cursor_row() const;
    int cursor_column() const;
    bool cursor_visible() const { return cursorVisible_; }
    int cursor_shape() const { return cursorShape_; }  // VTERM_PROP_CURSORSHAPE_*

    // The terminal's modes before the program started, and as they are now.
    const termios& modes_at_start() const { return modesAtStart_; }
    termios current_modes() const;

    // The whole screen, characters and colours of every cell, as one text:
    // two snapshots are equal when the screens look the same.
    std::string snapshot() const;
    // Feeds bytes to the emulator as if the program had written them: text
    // already on the terminal before the program starts (a shell's output),
    // or a spoiled screen that only a full redraw can mend.
    void emulate(std::string_view bytes);
    // The terminal's foreground process group, as the terminal reports it.
    pid_t foreground_group() const;

    // Bytes the program has written to the terminal so far.
    std::size_t bytes_received() const { return bytesReceived_; }
    std::size_t bytes_since(std::size_t mark) const { return bytesReceived_ - mark; }
    bool terminal_closed() const { return hungUp_; }
    pid_t pid() const { return pid_; }

    // Called by the emulator; public only for its C callbacks.
    void on_terminal_reply(const char* bytes, std::size_t length);
    void on_cursor_visible(bool visible) { cursorVisible_ = visible; }
    void on_cursor_shape(int shape) { cursorShape_ = shape; }
    void on_line_scrolled_off(std::string line) { scrollback_.push_back(std::move(line)); }

    // The terminal's size, and a change of it as a user's resize makes it:
    // the emulator takes the new size and the program gets SIGWINCH.
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    void resize(int rows, int columns);
    // The same without taking in first what the program wrote: for a
    // terminal that is not being read.
    void resize_unread(int rows, int columns);
    // The lines scrolled off the top into the scrollback, oldest first, as
    // UTF-8 without trailing blanks.
    const std::vector<std::string>& scrollback() const { return scrollback_; }
    // Every byte the program has written to the terminal.
    const std::string& output() const { return output_; }

private:
    // Reads what the program wrote, waiting up to `timeout`; false when
    // nothing came (timeout, or the terminal was closed).
    bool pump_once(milliseconds timeout);
    bool read_available();
    void flush_replies();
    void reap(milliseconds timeout);
    void kill_if_running();

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    int pidFd_ = -1;
    pid_t pid_ = -1;
    std::optional<ProcessEnd> end_;
    bool hungUp_ = false;
    termios modesAtStart_{};
    std::size_t bytesReceived_ = 0;
    std::string pendingReplies_;
    bool cursorVisible_ = true;
    int cursorShape_ = 1;
    int rows_ = kRows;
    int columns_ = kColumns;
    std::vector<std::string> scrollback_;
    std::string output_;
};

// Sends `sig` to the program and waits for its end. ThreadSanitizer's
// runtime can hold a signal back while the program sits in poll(); a second
// one, two seconds later, gets through. The program's own build ends on the
// first.
ProcessEnd end_by_signal(PtySession& session, int sig);

// The state letter of a process in /proc/PID/stat ('S', 'T', ...), 0 when
// there is no such process.
char process_state(pid_t pid);
// The children of a process (from /proc), oldest first.
std::vector<pid_t> children_of(pid_t pid);
// The system call that the process's main thread is blocked in, from
// /proc/PID/syscall; nothing while it runs (or when it has gone).
std::optional<long> blocked_syscall(pid_t pid);
// The poll() (or ppoll()) that the main thread is blocked in: how many
// descriptors it watches, and whether it has a deadline.
struct PollCall {
    int descriptors = 0;
    bool bounded = false;
};
std::optional<PollCall> blocked_poll(pid_t pid);
// Its main thread is blocked in poll() for input, without a deadline, on
// the input and the signal pipe alone: the program waits for input or a
// signal and has written everything it had to write before. The key
// prompt's pause (a deadline) and a tone's wait (its own descriptor too)
// are not that.
bool waiting_in_poll(pid_t pid);
// Its main thread waits for the tone clock (a tone that must wait for the
// one sounding, the bell waiting for the tones): a poll() without a
// deadline on the clock's descriptor, the input and the signal pipe.
bool waiting_for_tone(pid_t pid);
// Its main thread waits, with a deadline, for a device (the printer, the
// CUPS port's worker) with the input and the signal pipe watched.
bool waiting_on_a_device(pid_t pid);
// Sends `key` while the program waits (`waiting` holds), waits until it has
// read the key and still waits, then lets a user's pace pass (well past the
// decoder's lone-Esc time) so that the next key stands on its own. False
// when the key was not read during the wait.
bool type_during_wait(PtySession& session, std::string_view key, const std::function<bool()>& waiting);
// Every signal whose default action ends a process on Linux, real-time
// signals included, but SIGKILL (no program can handle it), and SIGINT and
// SIGPIPE, which have roles of their own in the program.
std::vector<int> ending_signals();
// Those among them that a thread raises by faulting itself.
inline constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
// What is wrong with the signal masks of the process's threads (SigBlk in
// /proc): signals are the main thread's, which blocks none of those the
// program handles (the ending ones, SIGINT, SIGWINCH, SIGTSTP, SIGCONT);
// every other thread blocks them all but the faults. Empty when all is
// right; `otherThreads` counts the threads besides the main one.
std::string signal_mask_faults(pid_t pid, int& otherThreads);

// The bytes that the process's main thread has read so far (keys, signal
// notes), from /proc/PID/task/PID/io.
std::optional<std::uint64_t> bytes_read(pid_t pid);
// How often the process has been switched off the processor so far: two
// readings that differ mean it ran in between.
std::optional<unsigned long> context_switches(pid_t pid);

// What the planner shows, as the end-to-end tests need it.

constexpr std::string_view kBanner = "***   MARQUENTIS   ***";
constexpr std::string_view kByline = "          by Tobrelvanquist";
constexpr std::string_view kPrompt = "      (P)rint,  (N)ext  or  (E)nd  ?";
constexpr int kPromptRow = 20;
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

// The first worked example, as typed into the form.
const std::vector<std::string> kExampleFigures = {"10", "5", "5", "0", "100", "1", "1"};

constexpr int kFormTop = 6;
constexpr int kFigureColumn = 62;  // after the label, "?" and a blank
constexpr int kBrightWhite = 15;
constexpr int kBlue = 1;

// The form's labels, in the order the figures are asked for.
extern const std::array<std::string_view, 7> kFormLabels;

// Types each figure and Enter, each once its label and question mark stand
// on the screen, from row `firstRow` down. False when one did not appear.
bool type_figures(PtySession& session, const std::vector<std::string>& figures, int firstRow = kFormTop);

// A whole row as expected: `text` from `column` on, blanks elsewhere.
std::string padded_row(std::string_view text, int column = 1);

// "<message> in module <8 characters> at address HHHH:HHHH" with upper-case
// hex digits, then nothing but blanks.
bool is_fatal_report(std::string_view row, std::string_view message);

// Every row of the session's screen, one line each (for failure messages).
std::string screen_text(const PtySession& session);

// The row that holds the fatal report for `message`, or 0.
int report_row(const PtySession& session, std::string_view message);

// Waits for the fatal report of `message` and the key prompt two rows below
// it, presses a key after the prompt's pause, and checks that the run ended
// as a failure does (status 1) with the terminal's modes as they were.
void expect_fatal_end(PtySession& session, std::string_view message, const std::string& note);

// The first few cells of rows first..last that do not show PC colours
// (foreground, background) without blink; empty when every cell does.
std::string cells_not_coloured(const PtySession& session, int first, int last, int foreground, int background);

// Bytes that `binary` writes before its first screen is complete: from its
// start until the first form label stands on row 6. Counts whole reads, so
// it includes whatever came in the same read as the label's last byte.
// Nothing when the label did not appear in time.
std::optional<std::size_t> first_screen_bytes(const std::string& binary);

}  // namespace e2e
