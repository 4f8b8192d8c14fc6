#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/terminal.hpp"

extern char** environ;

namespace platform {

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

ProcessStreams::ProcessStreams()
    : stdinIsConsole_(::isatty(STDIN_FILENO) == 1), stdoutIsConsole_(::isatty(STDOUT_FILENO) == 1) {}

void ProcessStreams::write_out(std::string_view bytes) {
    if (!write_all(STDOUT_FILENO, bytes)) throw console::OutputFailed{errno};
}

std::optional<std::uint8_t> ProcessStreams::read_in() {
    while (bufferStart_ == bufferEnd_ && !inputEnded_) {
        const ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            inputEnded_ = true;
            break;
        }
        bufferStart_ = 0;
        bufferEnd_ = static_cast<std::size_t>(n);
    }
    if (bufferStart_ == bufferEnd_) return std::nullopt;
    return buffer_[bufferStart_++];
}

std::optional<std::string> ProcessStreams::environment(std::string_view name) const {
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '=')
            return std::string(text.substr(name.size() + 1));
    }
    return std::nullopt;
}

void SleepPause::sleep_ms(int milliseconds) {
    timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

}  // namespace platform
