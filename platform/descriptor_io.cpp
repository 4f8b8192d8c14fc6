#include "platform/descriptor_io.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

bool write_all(int fd, std::string_view bytes, int stallMs, WaitWatch* watch) {
    auto lastProgress = WaitClock::now();
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            lastProgress = WaitClock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // A descriptor that takes nothing for a long while is as good as gone.
        const auto deadline = lastProgress + std::chrono::milliseconds(stallMs);
        if (WaitClock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        // The watch is served meanwhile; what it asks for (the end of a
        // wait for a key) is no end of a write, which goes on.
        const WaitResult room = wait_until(fd, POLLOUT, deadline, watch);
        if (room.how == Waited::Ready && (room.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            errno = (room.revents & POLLNVAL) ? EBADF : EIO;
            return false;
        }
    }
    return true;
}

void write_at_once(int fd, std::string_view bytes) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return;
    if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags);
}

bool same_character_device(int a, int b) {
    struct stat sa{}, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

WriteOutcome write_waiting(int fd, std::string_view bytes, const WriteWaiting& how) {
    WriteOutcome outcome;
    // A pipe or a socket with room (POLLOUT) takes PIPE_BUF bytes without
    // blocking; more may have to wait for the reader.
    struct stat st{};
    const bool readerPaced = ::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    const std::size_t piece = readerPaced ? std::size_t{PIPE_BUF} : bytes.size();
    auto fail = [&](int error) {
        outcome.end = WriteEnd::Failed;
        outcome.error = error;
        return outcome;
    };
    while (outcome.written < bytes.size()) {
        // Room first. Unless the watch is to be looked at every time, a
        // descriptor with room is written to without serving it: what the
        // watch holds is left for the next wait that serves it.
        const auto now = WaitClock::now();
        WaitResult room = wait_until(fd, POLLOUT, now, how.watchAlways ? how.watch : nullptr);
        if (room.how == Waited::Deadline && how.waitForRoom)
            room = wait_until(fd, POLLOUT, std::nullopt, how.watch);
        if (room.how == Waited::Watch) {
            outcome.end = WriteEnd::Interrupted;
            return outcome;
        }
        if (room.how == Waited::Deadline) {
            outcome.end = WriteEnd::NoRoom;
            return outcome;
        }
        if (room.revents & POLLNVAL) return fail(EBADF);
        // POLLERR or POLLHUP (a pipe whose reader has gone): the write says
        // what it is, EPIPE or SIGPIPE as the caller has chosen.
        const std::size_t size = std::min(piece, bytes.size() - outcome.written);
        const ssize_t n = ::write(fd, bytes.data() + outcome.written, size);
        if (n > 0) {
            outcome.written += static_cast<std::size_t>(n);
            continue;
        }
        // A descriptor that takes nothing and says no more would be written
        // to for ever.
        if (n == 0) return fail(EIO);
        if (errno != EINTR && errno != EAGAIN) return fail(errno);
        // Another writer filled the pipe first: poll again, unless poll()
        // keeps calling ready a descriptor that takes nothing, which would spin.
        if (errno == EAGAIN && (room.revents & (POLLERR | POLLHUP))) return fail(EIO);
    }
    return outcome;
}

}  // namespace platform
