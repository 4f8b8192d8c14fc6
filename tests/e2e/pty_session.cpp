#include "tests/e2e/pty_session.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Longest single poll in wait_for(), and so roughly how late a change that brings no terminal
// output is noticed.
constexpr int kRecheckMs = 20;

// The PC numbering has blue in bit 0 and red in bit 2, the terminal's has them the other way
// round, so the table swaps those two bits: 1 (blue) becomes 4, 3 (cyan) becomes 6, while 2 and 5
// stay.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// glibc 2.36 declares pidfd_open without C linkage; the system call is the same.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Clamped at zero because poll() takes a negative timeout as "wait for ever". The cast drops
// fractions, so the last part of a millisecond already counts as expired.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4 + 6 + 6 bits: U+2500 (a horizontal line) gives 0xE2, 0x94, 0x80.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The master is non-blocking: a program that stopped reading must fail the
// test at the deadline, not hang it.
void write_fully(int fd, std::string_view bytes) {
    // One deadline covers the whole text; it is not renewed when a part of it has gone through.
    const auto deadline = Clock::now() + kPatience;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, remaining_ms(deadline)) <= 0) throw std::runtime_error("the terminal takes no more input");
            continue;
        }
        if (n < 0) throw std::runtime_error(std::string("write to the terminal: ") + std::strerror(errno));
        // A write may take only part of the bytes; the loop goes on with what is left.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The child's environment: a known terminal type and nothing inherited that
// could change what the program does, apart from a PATH for helper programs.
std::vector<std::string> child_environment(const StartOptions& options) {
    const char* path = std::getenv("PATH");
    std::vector<std::pair<std::string, std::string>> vars = {{"TERM", "xterm-256color"},
                                                             {"PATH", path ? path : "/usr/bin:/bin"}};
    // A variable from the options replaces one of the same name, so no name gets into the
    // environment twice and the last value given wins.
    for (const auto& added : options.environment) {
        bool replaced = false;
        for (auto& var : vars)
            if (var.first == added.first) var.second = added.second, replaced = true;
        if (!replaced) vars.push_back(added);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into the strings of `texts`, which must stay alive and unchanged until
// execve() has read them. The null at the end is how execve() finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, between fork and exec: nothing that allocates or locks.
[[noreturn]] void exec_child(int slave, char* const argv[], char* const envp[], const char* stdoutFile,
                             const char* stdinFile, const char* stderrFile, bool closeStdout, bool ignoreHangUp,
                             bool nonBlocking) {
    if (::login_tty(slave) != 0) ::_exit(126);
    if (nonBlocking) ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    if (stderrFile) {
        const int fd = ::open(stderrFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
        ::close(fd);
    }
    if (stdoutFile) {
        const int fd = ::open(stdoutFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
        ::close(fd);
    }
    if (stdinFile) {
        const int fd = ::open(stdinFile, O_RDONLY);
        if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) ::_exit(126);
        ::close(fd);
    }
    // The program gets the three standard streams and nothing else of the
    // test's (another session's master would keep that terminal alive).
    ::close_range(3, ~0U, 0);
    if (closeStdout) ::close(STDOUT_FILENO);
    if (ignoreHangUp) ::signal(SIGHUP, SIG_IGN);
    // The tests end programs with signals that dump core by default: no core
    // files in the build tree.
    rlimit core{};
    if (::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &core);
    }
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

// `user` is the session registered in the constructor. libvterm calls this from inside
// vterm_input_write(), so the session's cursor state changes while output is being read, and
// properties other than these two are dropped.
int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) session->on_cursor_visible(value->boolean != 0);
    if (prop == VTERM_PROP_CURSORSHAPE) session->on_cursor_shape(value->number);
    return 1;
}

// Answers the emulator gives to queries, such as one for the cursor position. They are only queued
// here, because the call comes in the middle of vterm_input_write(); flush_replies() sends them
// afterwards.
void on_output(const char* bytes, std::size_t length, void* user) {
    static_cast<PtySession*>(user)->on_terminal_reply(bytes, length);
}

// A cell never written holds 0 and is taken as a blank. Trailing blanks go: for an all-blank line
// find_last_not_of() gives npos, npos + 1 is 0, and the whole line is erased to an empty one.
int on_scrollback_push(int columns, const VTermScreenCell* cells, void* user) {
    std::string line;
    for (int c = 0; c < columns; ++c) append_utf8(line, cells[c].chars[0] == 0 ? U' ' : cells[c].chars[0]);
    line.erase(line.find_last_not_of(' ') + 1);
    static_cast<PtySession*>(user)->on_line_scrolled_off(std::move(line));
    return 1;
}

// The default is tested first, because a default colour also carries an indexed or RGB value that
// would otherwise be reported as if the program had chosen it. The caller decides on isDefault
// since libvterm has separate tests for foreground and background.
int colour_index(const VTermColor& colour, bool isDefault) {
    if (isDefault) return kDefaultColour;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return kRgbColour;
}

}  // namespace

// Bit 3, the bright one, is kept and the lower three go through the table: 12 (bright red) gives 8
// + 1 = 9.
int terminal_index_of_pc_colour(int pc) { return (pc & 8) + kAnsiOfPc[pc & 7]; }

// Gives 0 when there is no such process. A child that has ended but has not been waited for still
// has an entry, with state 'Z'.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    // "pid (name) S ...": the name may hold blanks and brackets itself.
    const std::size_t close = line.rfind(')');
    // The state letter stands two places after the last bracket: past the bracket and one blank.
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// The kernel keeps this list per thread, so these are the children started by the main thread. It
// is empty both for a process without children and for one that is gone.
std::vector<pid_t> children_of(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) children.push_back(child);
    return children;
}

std::optional<long> blocked_syscall(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    // "running", "-1 ..." (blocked outside a system call), or the number.
    if (!(file >> first) || first.empty() || first[0] < '0' || first[0] > '9') return std::nullopt;
    return std::stol(first);
}

// After the call's number the kernel lists its arguments in hexadecimal, and for poll() the first
// three are the array, the count and the timeout. A count of 0x2 with a timeout of 0xffffffff
// reads as two descriptors and -1, thus unbounded; 0x1f4 is 500 ms, thus bounded.
std::optional<PollCall> blocked_poll(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(file >> first) || first.empty() || first[0] < '0' || first[0] > '9') return std::nullopt;
    const long call = std::stol(first);
    if (call != SYS_poll && call != SYS_ppoll) return std::nullopt;
    std::string fds, count, timeout;
    if (!(file >> fds >> count >> timeout)) return std::nullopt;
    PollCall poll;
    poll.descriptors = static_cast<int>(std::stoul(count, nullptr, 16));
    const unsigned long argument = std::stoul(timeout, nullptr, 16);
    // poll() takes an int of milliseconds, -1 for none; ppoll() a pointer,
    // null for none.
    poll.bounded = call == SYS_poll ? static_cast<std::int32_t>(argument & 0xFFFFFFFFu) >= 0 : argument != 0;
    return poll;
}

bool waiting_in_poll(pid_t pid) {
    // Asleep before and after: a poll() that returns at once (a look at the
    // keyboard) can be caught inside the call too, while it is preempted.
    // A poll with a deadline is a pause, not a wait for input, and one that
    // watches more than the input and the signal pipe waits for something
    // else (a tone).
    if (process_state(pid) != 'S') return false;
    const std::optional<PollCall> poll = blocked_poll(pid);
    return poll && !poll->bounded && poll->descriptors <= 2 && process_state(pid) == 'S';
}

// Told apart from waiting_in_poll() by the number of descriptors alone: exactly three here, at
// most two there, both without a deadline.
bool waiting_for_tone(pid_t pid) {
    if (process_state(pid) != 'S') return false;
    const std::optional<PollCall> poll = blocked_poll(pid);
    return poll && !poll->bounded && poll->descriptors == 3 && process_state(pid) == 'S';
}

// The deadline makes the difference from the other two waits. A pause that watches two descriptors
// looks the same from outside, so callers also check that the key has been read.
bool waiting_on_a_device(pid_t pid) {
    if (process_state(pid) != 'S') return false;
    const std::optional<PollCall> poll = blocked_poll(pid);
    return poll && poll->bounded && poll->descriptors >= 2 && process_state(pid) == 'S';
}

// The count is taken before the key is sent, otherwise a quick program could have read it already
// and no increase would be seen. False means the program could not be observed, never reached the
// wait, or closed the terminal during the 120 ms that follow.
bool type_during_wait(PtySession& session, std::string_view key, const std::function<bool()>& waiting) {
    const std::optional<std::uint64_t> before = bytes_read(session.pid());
    if (!before) return false;
    session.send(key);
    if (!session.wait_for([&] {
            const std::optional<std::uint64_t> read = bytes_read(session.pid());
            return read && *read > *before && waiting();
        }))
        return false;
    return session.pump_for(milliseconds(4 * 30));
}

// Signals whose default action ends the process. SIGKILL, SIGINT and SIGPIPE are not in the list.
std::vector<int> ending_signals() {
    std::vector<int> signals = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    // glibc works out the bounds of the real-time signals at run time, so they cannot stand in the
    // list above.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
    return signals;
}

std::string signal_mask_faults(pid_t pid, int& otherThreads) {
    std::vector<int> handled = ending_signals();
    for (int sig : {SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) handled.push_back(sig);
    const auto is_fault = [](int sig) {
        return std::find(std::begin(kFaultSignals), std::end(kFaultSignals), sig) != std::end(kFaultSignals);
    };
    std::string faults;
    otherThreads = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    for (std::filesystem::directory_iterator it(tasks, ignored), end; it != end; it.increment(ignored)) {
        const std::filesystem::path task = it->path();
        const bool main = task.filename() == std::to_string(pid);
        if (!main) ++otherThreads;
        std::ifstream status(task / "status");
        std::optional<unsigned long long> blocked;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
        if (!blocked) {
            faults += task.string() + ": no SigBlk\n";
            continue;
        }
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer's runtime runs a background thread of its own
        // that blocks every signal it can; it runs none of the program's code.
        if (!main && std::all_of(handled.begin(), handled.end(), [&](int sig) { return (*blocked >> (sig - 1)) & 1; })) {
            --otherThreads;
            continue;
        }
#endif
        for (int sig : handled) {
            const bool isBlocked = (*blocked >> (sig - 1)) & 1;
            const bool wanted = !main && !is_fault(sig);
            if (isBlocked != wanted)
                faults += task.string() + ": signal " + std::to_string(sig) + (isBlocked ? " blocked" : " not blocked") +
                          (main ? " in the main thread" : "") + "\n";
        }
    }
    return faults;
}

// rchar counts what the main thread's read calls returned from any descriptor, files and pipes
// included. The figure means something only as a difference from an earlier one.
std::optional<std::uint64_t> bytes_read(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
    return std::nullopt;
}

std::optional<unsigned long> context_switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    unsigned long total = 0;
    int found = 0;
    for (std::string line; std::getline(status, line);) {
        // The match is at the start of the line, so the "nonvoluntary" line is not also taken for
        // the "voluntary" one it contains.
        for (const std::string_view name : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (line.rfind(name, 0) == 0) {
                total += std::stoul(line.substr(name.size()));
                ++found;
            }
        }
    }
    // Both counters or nothing: a sum of only one would look like a valid but smaller total.
    if (found != 2) return std::nullopt;
    return total;
}

std::string describe(const ProcessEnd& end) {
    switch (end.kind) {
        case ProcessEnd::Kind::Exited: return "exited with status " + std::to_string(end.value);
        case ProcessEnd::Kind::Signalled: return std::string("killed by signal ") + ::strsignal(end.value);
        case ProcessEnd::Kind::StillRunning: break;
    }
    return "still running";
}

// An empty string means no difference, so tests compare with "" and a failure prints the fields
// that changed, for example "c_lflag was 35387, is 35377; ". The separate speed fields are not
// compared.
std::string mode_difference(const termios& before, const termios& after) {
    std::string difference;
    const auto compare = [&](const char* name, unsigned long a, unsigned long b) {
        if (a == b) return;
        difference += std::string(name) + " was " + std::to_string(a) + ", is " + std::to_string(b) + "; ";
    };
    compare("c_iflag", before.c_iflag, after.c_iflag);
    compare("c_oflag", before.c_oflag, after.c_oflag);
    compare("c_cflag", before.c_cflag, after.c_cflag);
    compare("c_lflag", before.c_lflag, after.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        compare(("c_cc[" + std::to_string(i) + "]").c_str(), before.c_cc[i], after.c_cc[i]);
    return difference;
}

PtySession::PtySession() : PtySession(kRows, kColumns) {}

PtySession::PtySession(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer to this table, not a copy, so the table has to outlive every
    // session. It also keeps `this` as user data, which ties a session to its address.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = on_settermprop;
        c.sb_pushline = on_scrollback_push;
        return c;
    }();
    // Set before the reset, so that the cursor properties the reset establishes are reported to
    // the session too.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
    // The program is killed and waited for first, so a test that gives up halfway leaves neither a
    // running program nor a zombie.
    kill_if_running();
    if (pidFd_ >= 0) ::close(pidFd_);
    if (master_ >= 0) ::close(master_);
    vterm_free(vt_);
}

void PtySession::start_command(const std::vector<std::string>& argv, const StartOptions& options) {
    if (pid_ >= 0) throw std::logic_error("a session runs one program");
    std::vector<std::string> args = argv;
    std::vector<std::string> env = child_environment(options);
    std::vector<char*> argPointers = c_strings(args);
    std::vector<char*> envPointers = c_strings(env);

    // openpty + fork + login_tty is forkpty with one step in between: the
    // modes are read from the fresh terminal before the child can change them.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (::tcgetattr(slave, &modesAtStart_) != 0) throw std::runtime_error("tcgetattr on the new terminal failed");

    const char* stdoutFile = options.stdoutFile ? options.stdoutFile->c_str() : nullptr;
    const char* stdinFile = options.stdinFile ? options.stdinFile->c_str() : nullptr;
    const char* stderrFile = options.stderrFile ? options.stderrFile->c_str() : nullptr;
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) exec_child(slave, argPointers.data(), envPointers.data(), stdoutFile, stdinFile, stderrFile,
                              options.closeStdout, options.ignoreHangUp, options.nonBlockingTerminal);
    // The master reports EIO once the program and everything it started have
    // closed the terminal; the parent's copy of the slave would prevent that.
    ::close(slave);
    pidFd_ = open_pidfd(pid_);
    if (pidFd_ < 0) throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
}

void PtySession::send(std::string_view bytes) { write_fully(master_, bytes); }

void PtySession::send_signal(int signal) {
    // After the child has been waited for its number may belong to another process, hence the
    // check of end_. The check of pid_ keeps kill() from being called with -1, which would signal
    // every process it may reach.
    if (pid_ > 0 && !end_) ::kill(pid_, signal);
}

void PtySession::on_terminal_reply(const char* bytes, std::size_t length) { pendingReplies_.append(bytes, length); }

void PtySession::flush_replies() {
    if (pendingReplies_.empty() || hungUp_) return;
    write_fully(master_, pendingReplies_);
    pendingReplies_.clear();
}

// True only when bytes were taken in, which is why repeated calls with a zero timeout empty the
// terminal's buffer. A hang-up also wakes poll(); the read that follows then sets hungUp_.
bool PtySession::pump_once(milliseconds timeout) {
    if (hungUp_) return false;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    return read_available();
}

bool PtySession::read_available() {
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
        hungUp_ = true;  // EIO: no process holds the terminal any more
        return false;
    }
    bytesReceived_ += static_cast<std::size_t>(n);
    output_.append(buffer, static_cast<std::size_t>(n));
    vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
    // Sent at once, because the program may be waiting for the answer before it writes anything
    // more.
    flush_replies();
    return true;
}

// The condition is looked at before the hang-up and the deadline. One that already holds succeeds
// even with a zero timeout, and one fulfilled by the program's last output still counts after the
// terminal has closed.
bool PtySession::wait_for(const std::function<bool()>& done, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (hungUp_) return false;
        const int left = remaining_ms(deadline);
        if (left == 0) return false;
        // Short slices, so that a condition on something other than the
        // screen (the terminal's modes, a file) is looked at again soon.
        pump_once(milliseconds(std::min(left, kRecheckMs)));
    }
    return true;
}

bool PtySession::wait_for_text(int row, int column, std::string_view text, milliseconds timeout) {
    // The text's size in bytes is used as the number of cells, so the expected text has to be
    // ASCII.
    return wait_for([&] { return text_at(row, column, static_cast<int>(text.size())) == text; }, timeout);
}

// True only if the terminal stayed open for the whole period.
bool PtySession::pump_for(milliseconds period) {
    const auto deadline = Clock::now() + period;
    while (!hungUp_) {
        const int left = remaining_ms(deadline);
        if (left == 0) return true;
        pump_once(milliseconds(left));
    }
    return false;
}

ProcessEnd PtySession::wait_exit(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Usually the terminal closes when the program ends; watching the process
    // as well keeps a leftover grandchild holding the terminal from stalling us.
    while (!hungUp_ && !end_ && remaining_ms(deadline) > 0) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
        if (::poll(fds, 2, remaining_ms(deadline)) <= 0) continue;
        // Output goes first when both are ready; the end of the process is then picked up in a
        // later round.
        if (fds[0].revents != 0)
            read_available();
        else if (fds[1].revents != 0)
            reap(milliseconds(0));
    }
    // What the program wrote before it ended is still in the terminal's buffer.
    while (pump_once(milliseconds(0))) {
    }
    // The terminal can close shortly before the process can be waited for, so the rest of the
    // deadline is spent on that.
    reap(milliseconds(remaining_ms(deadline)));
    return end_.value_or(ProcessEnd{});
}

// Sends the signal a second time if the process is still alive after 2 seconds. alive() is asked
// again because wait_for() also returns false when the terminal hangs up, and a zombie counts as
// ended since nobody has waited for it yet.
ProcessEnd end_by_signal(PtySession& session, int sig) {
    const auto alive = [&] {
        const char state = process_state(session.pid());
        return state != 0 && state != 'Z';
    };
    session.send_signal(sig);
    if (!session.wait_for([&] { return !alive(); }, milliseconds(2000)) && alive()) session.send_signal(sig);
    return session.wait_exit();
}

void PtySession::drain() {
    while (pump_once(milliseconds(0))) {
    }
}

// Without a pid the session's own program is meant; a child's can be given instead. The drain
// comes after the wait: what the program wrote before it fell asleep is in the terminal's buffer
// by then, so the screen is up to date on return.
bool PtySession::settle(pid_t pid) {
    const pid_t waiter = pid > 0 ? pid : pid_;
    if (!wait_for([&] { return waiting_in_poll(waiter); })) return false;
    drain();
    return true;
}

// `readBefore` must be taken with bytes_read() before the keys are sent. With 100 before and 3
// keys, the wait lasts until at least 103 bytes are read and the program sleeps in poll() again;
// the count alone would return while it is still working on the last key.
bool PtySession::wait_answered(std::uint64_t readBefore, std::size_t count, pid_t pid) {
    const pid_t reader = pid > 0 ? pid : pid_;
    if (!wait_for([&] {
            const std::optional<std::uint64_t> read = bytes_read(reader);
            return read && *read >= readBefore + count && waiting_in_poll(reader);
        }))
        return false;
    drain();
    return true;
}

// Leaves the terminal unread, so a program with more output than the terminal's buffer holds
// blocks in its write and is reported as not ended.
ProcessEnd PtySession::wait_end_unread(milliseconds timeout) {
    reap(timeout);
    return end_.value_or(ProcessEnd{});
}

// Closing the master is what a lost terminal looks like to the program: the kernel hangs up the
// slave and sends SIGHUP to the session leader. With master_ at -1 the destructor does not close
// it again, and neither keys nor modes are available from here on.
ProcessEnd PtySession::hang_up(milliseconds timeout) {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    hungUp_ = true;
    reap(timeout);
    return end_.value_or(ProcessEnd{});
}

ProcessEnd reap_child(pid_t pid, int pidFd, milliseconds timeout) {
    pollfd p{pidFd, POLLIN, 0};
    // Once the descriptor is readable the child has ended, so waitpid() below does not block past
    // the timeout.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return {};
    if (WIFEXITED(status)) return ProcessEnd{ProcessEnd::Kind::Exited, WEXITSTATUS(status)};
    if (WIFSIGNALED(status)) return ProcessEnd{ProcessEnd::Kind::Signalled, WTERMSIG(status)};
    return {};
}

int child_pidfd(pid_t pid) { return open_pidfd(pid); }

void PtySession::reap(milliseconds timeout) {
    if (end_ || pid_ <= 0) return;
    const ProcessEnd end = reap_child(pid_, pidFd_, timeout);
    // A timeout leaves end_ empty, so a later call can try again; a real end is stored once and
    // kept, as a child can be waited for only once.
    if (end.kind != ProcessEnd::Kind::StillRunning) end_ = end;
}

void PtySession::kill_if_running() {
    if (pid_ <= 0 || end_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

termios PtySession::current_modes() const {
    // On Linux the master answers for the line discipline it shares with the
    // slave, even after the program has closed the slave.
    termios modes{};
    if (::tcgetattr(master_, &modes) != 0) throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
    return modes;
}

// Rows and columns count from 1 here and from 0 in libvterm.
char32_t PtySession::cell_char(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int PtySession::fg(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return colour_index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
}

int PtySession::bg(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return colour_index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
}

bool PtySession::blink(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.attrs.blink != 0;
}

// Cut off at the right edge: the result can have fewer characters than asked for, and a comparison
// with a longer text then fails.
std::string PtySession::text_at(int row, int column, int length) const {
    std::string text;
    for (int c = column; c < column + length && c <= columns_; ++c) append_utf8(text, cell_char(row, c));
    return text;
}

std::string PtySession::row_text(int row) const { return text_at(row, 1, kColumns); }

// Text and colours of the standard kRows by kColumns area. Blinking and the cursor are left out,
// so two equal snapshots say nothing about those.
std::string PtySession::snapshot() const {
    std::string out;
    for (int row = 1; row <= kRows; ++row) {
        out += row_text(row) + "\n";
        for (int column = 1; column <= kColumns; ++column)
            out += std::to_string(fg(row, column)) + "/" + std::to_string(bg(row, column)) + " ";
        out += "\n";
    }
    return out;
}

// Changes only the emulator's picture; the program is not told. A test can wipe the screen this
// way and then see whether the program really redraws it. Any answer the bytes call forth stays
// queued until the next read.
void PtySession::emulate(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

pid_t PtySession::foreground_group() const { return ::tcgetpgrp(master_); }

int PtySession::cursor_row() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int PtySession::cursor_column() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

const std::array<std::string_view, 7> kFormLabels = {
    "      Interest Rate  ..............................  %  =  ",
    "      Inflation Rate  .............................  %  =  ",
    "      Deposit Inflation Rate  .....................  %  =  ",
    "      Starting Lump Sum  ..........................  $  =  ",
    "      Annual Retirement Provision ( Today's Money )  $  =  ",
    "      Time Until Retirement  ..................  Years  =  ",
    "      Time OF Retirement  .....................  Years  =  ",
};

// Each figure waits for its own question, one row below the last. The labels repeat after seven,
// so an eighth figure expects the first label again, at firstRow + 7.
bool type_figures(PtySession& session, const std::vector<std::string>& figures, int firstRow) {
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const std::string asked = std::string(kFormLabels[i % kFormLabels.size()]) + "? ";
        if (!session.wait_for_text(firstRow + static_cast<int>(i), 1, asked)) return false;
        session.send(figures[i] + "\r");
    }
    return true;
}

namespace {
bool is_hex4(std::string_view text) {
    return text.size() == 4 && text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}
}  // namespace

// Matches the message, " in module ", any 8 characters, " at address " and an address such as
// 12AB:00FF, followed by blanks only. For "Device fault" the module starts at 23, the address at
// 43, and the row needs at least 52 characters. The length is checked first because substr()
// throws when it starts past the end.
bool is_fatal_report(std::string_view row, std::string_view message) {
    const std::string head = std::string(message) + " in module ";
    constexpr std::string_view kAt = " at address ";
    const std::size_t tail = head.size() + 8;
    if (row.size() < tail + kAt.size() + 9) return false;
    if (row.substr(0, head.size()) != head || row.substr(tail, kAt.size()) != kAt) return false;
    const std::string_view address = row.substr(tail + kAt.size(), 9);
    const std::string_view rest = row.substr(tail + kAt.size() + 9);
    return is_hex4(address.substr(0, 4)) && address[4] == ':' && is_hex4(address.substr(5)) &&
           rest.find_first_not_of(' ') == std::string_view::npos;
}

// `column` counts from 1. A text that runs past the right edge is not cut, so it cannot equal a
// row read from the screen.
std::string padded_row(std::string_view text, int column) {
    std::string row(static_cast<std::size_t>(column - 1), ' ');
    row += text;
    if (row.size() < static_cast<std::size_t>(kColumns)) row.resize(kColumns, ' ');
    return row;
}

std::string cells_not_coloured(const PtySession& session, int first, int last, int foreground, int background) {
    const int wantFg = terminal_index_of_pc_colour(foreground);
    const int wantBg = terminal_index_of_pc_colour(background);
    std::string found;
    int count = 0;
    for (int r = first; r <= last; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const int fg = session.fg(r, c), bg = session.bg(r, c);
            const bool blink = session.blink(r, c);
            if (fg == wantFg && bg == wantBg && !blink) continue;
            // Five cells are described and the rest only counted: eight wrong cells give five
            // entries and "3 more".
            if (++count <= 5)
                found += "(" + std::to_string(r) + "," + std::to_string(c) + ") fg " + std::to_string(fg) + " bg " +
                         std::to_string(bg) + (blink ? " blink" : "") + "; ";
        }
    }
    if (count > 5) found += std::to_string(count - 5) + " more";
    return found;
}

// Counts all that had arrived when the first label was seen. Output is read in blocks of up to
// 4096 bytes, so the figure may include some bytes after the label. The destructor ends the
// program.
std::optional<std::size_t> first_screen_bytes(const std::string& binary) {
    PtySession session;
    session.start(binary);
    if (!session.wait_for_text(kFormTop, 1, kFormLabels[0])) return std::nullopt;
    return session.bytes_received();
}

void PtySession::resize(int rows, int columns) {
    // What the program wrote for the old size is taken in at the old size.
    while (pump_once(milliseconds(0))) {
    }
    resize_unread(rows, columns);
}

void PtySession::resize_unread(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error(std::string("TIOCSWINSZ: ") + std::strerror(errno));
}


std::string screen_text(const PtySession& session) {
    std::string screen;
    for (int r = 1; r <= session.rows(); ++r) screen += session.text_at(r, 1, session.columns()) + "\n";
    return screen;
}

// Rows count from 1, so 0 is free to mean that no row holds the report.
int report_row(const PtySession& session, std::string_view message) {
    for (int r = 1; r <= session.rows(); ++r)
        if (is_fatal_report(session.row_text(r), message)) return r;
    return 0;
}

// The key prompt is expected two rows below the report. An ASSERT here leaves only this function,
// so the calling test goes on after a failure.
void expect_fatal_end(PtySession& session, std::string_view message, const std::string& note) {
    const bool shown = session.wait_for([&] {
        const int row = report_row(session, message);
        return row > 0 && row + 2 <= session.rows() &&
               session.text_at(row + 2, 1, static_cast<int>(kKeyPrompt.size())) == kKeyPrompt;
    });
    ASSERT_TRUE(shown) << note << ": no \"" << message << "\" report and key prompt:\n" << screen_text(session);
    // A key typed during the prompt's pause is thrown away: this one goes
    // once the wait for the key has begun.
    ASSERT_TRUE(session.settle()) << note << ": no wait for a key:\n" << screen_text(session);
    session.send("k");
    const ProcessEnd end = session.wait_exit();
    EXPECT_TRUE(end.exited_with(1)) << note << ": " << describe(end);
    // Asked after the exit, so it shows what the program left behind on its terminal.
    EXPECT_EQ(mode_difference(session.modes_at_start(), session.current_modes()), "") << note;
}

}  // namespace e2e
