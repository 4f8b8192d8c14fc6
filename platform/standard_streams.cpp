#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <csignal>
#include <ctime>

#include "platform/descriptor_io.hpp"
#include "platform/wait.hpp"

extern char** environ;

namespace platform {
namespace {

// Output is written in pieces of about this size: a transcript of many
// plans costs a few write() calls, not one per line.
constexpr std::size_t kOutputBlock = 64 * 1024;

}  // namespace

int open_standard_descriptors() {
    for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF) return EBADF;
    return 0;
}

bool locale_is_utf8() {
    const char* chosen = std::setlocale(LC_CTYPE, "");
    const bool utf8 = chosen && std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

ProcessStreams::ProcessStreams()
    : stdinIsConsole_(::isatty(STDIN_FILENO) == 1), stdoutIsConsole_(::isatty(STDOUT_FILENO) == 1) {
    out_.reserve(kOutputBlock);
}

ProcessStreams::~ProcessStreams() {
    try {
        flush_out();
    } catch (const console::OutputFailed&) {
        // Too late to tell anyone: the run has ended.
    } catch (const OutputInterrupted&) {
    }
}

void ProcessStreams::write_out(std::string_view bytes) {
    out_.append(bytes);
    if (out_.size() >= kOutputBlock) flush_out();
}

void ProcessStreams::flush_out() {
    if (out_.empty()) return;
    if (outputGone_) {
        out_.clear();
        return;
    }
    InterruptingWatch interrupts(watch_, keys_);
    WriteWaiting how;
    // Once interrupted, the run is ending: no more waiting, and no second
    // interrupt to tell.
    how.watch = interrupted_ ? nullptr : &interrupts;
    how.watchAlways = outputBreak_ == OutputBreak::AtEveryBlock;
    how.waitForRoom = !interrupted_;
    const WriteOutcome outcome = write_waiting(STDOUT_FILENO, out_, how);
    out_.clear();
    switch (outcome.end) {
    case WriteEnd::Written:
    case WriteEnd::NoRoom:
        return;
    case WriteEnd::Interrupted:
        interrupted_ = true;
        throw OutputInterrupted{};
    case WriteEnd::Failed:
        // Told once; whatever comes after is dropped.
        outputGone_ = true;
        throw console::OutputFailed{outcome.error};
    }
}

console::InputChunk ProcessStreams::read_in(std::uint8_t* data, std::size_t size, bool wait) {
    using Kind = console::InputChunk::Kind;
    if (wait) flush_out();
    InterruptingWatch interrupts(watch_, keys_);
    for (;;) {
        if (inputError_) return {Kind::Failed, 0, inputError_};
        if (inputEnded_) return {Kind::Ended, 0};
        // An interrupt goes before input that is waiting too (the watch is
        // served first), so that a stream that never runs dry can still be
        // stopped.
        const std::optional<WaitClock::time_point> deadline =
            wait ? std::nullopt : std::optional<WaitClock::time_point>(WaitClock::now());
        const WaitResult ready = wait_until(STDIN_FILENO, POLLIN, deadline, &interrupts);
        if (ready.how == Waited::Watch) {
            interrupted_ = true;
            return {Kind::Interrupted, 0};
        }
        if (ready.how == Waited::Deadline) return {Kind::NothingYet, 0};
        // Readable, at its end, or failed (POLLNVAL and a failed poll
        // included): the read tells which.
        const ssize_t n = ::read(STDIN_FILENO, data, size);
        if (n > 0) return {Kind::Bytes, static_cast<std::size_t>(n)};
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            // Nothing after all; a descriptor that keeps calling itself
            // ready this way has failed.
            if (ready.revents & (POLLERR | POLLNVAL)) inputError_ = EIO;
            continue;
        }
        // Only a read of nothing is the end; an error (a directory, a
        // descriptor open for writing only, EIO) is not.
        if (n == 0)
            inputEnded_ = true;
        else
            inputError_ = errno;
    }
}

console::Paused ProcessStreams::pause_until(std::optional<WaitClock::time_point> deadline, int wake) {
    if (!deadline && wake < 0) return console::Paused::Over;
    InterruptingWatch interrupts(watch_, keys_);
    const WaitResult result = wait_until(wake, POLLIN, deadline, &interrupts);
    if (result.how != Waited::Watch) return console::Paused::Over;
    interrupted_ = true;
    return console::Paused::Interrupted;
}

std::optional<std::string> environment_value(std::string_view name) {
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=')
            return std::string(text.substr(name.size() + 1));
    }
    return std::nullopt;
}

std::optional<std::string> ProcessStreams::environment(std::string_view name) const { return environment_value(name); }

}  // namespace platform
