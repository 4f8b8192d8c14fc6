/*
 * Pairs one thread, started under a signal mask prepared for it, with an event descriptor whose
 * counter keeps a wake-up until it is cleared.
 */
#include "platform/worker.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/signals.hpp"

namespace platform {

Worker::Worker() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Worker::~Worker() {
    join();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool Worker::start(std::function<void()> body) {
    if (wakeFd_ < 0 || thread_.joinable()) return false;
    // A new thread inherits its creator's mask, so the mask is changed before the thread exists
    // and put back even when creation fails.
    sigset_t blocked{};
    sigfillset(&blocked);
    for (int fault : kFaultSignals) sigdelset(&blocked, fault);
    sigset_t before{};
    ::pthread_sigmask(SIG_SETMASK, &blocked, &before);
    bool started = true;
    try {
        thread_ = std::thread(std::move(body));
    } catch (const std::system_error&) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void Worker::join() {
    if (thread_.joinable()) thread_.join();
}

void Worker::detach() {
    if (thread_.joinable()) thread_.detach();
}

void Worker::wake() const {
    const std::uint64_t one = 1;
    // Only EINTR is retried: EAGAIN would mean a full counter, which is readable already.
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Worker::clear() const {
    std::uint64_t count = 0;
    // One read takes the whole counter: after three wakes it gets 3 and leaves 0. With nothing
    // pending it fails with EAGAIN instead of blocking.
    while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

Waited Worker::wait_for_wake(std::optional<WaitClock::time_point> deadline, WaitWatch* watch) const {
    const WaitResult result = wait_until(wakeFd_, POLLIN, deadline, watch);
    if (result.how == Waited::Ready) clear();
    return result.how;
}

}  // namespace platform
