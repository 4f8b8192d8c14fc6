#include "platform/wait.hpp"

#include <cerrno>

namespace platform {
namespace {

// poll() takes whole milliseconds: rounded up, so that a deadline a
// fraction of a millisecond away is not polled with 0 over and over.
int timeout_ms(std::optional<WaitClock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = *deadline - WaitClock::now();
    if (left <= WaitClock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

}  // namespace

WaitResult wait_until(int fd, short events, std::optional<WaitClock::time_point> deadline, WaitWatch* watch) {
    // A watched descriptor that has hung up or failed, and that its watch
    // left as it was, would report the same at once for ever: it is no
    // longer watched in this wait.
    int gone[WaitWatch::kMaxWatched];
    int goneCount = 0;
    for (;;) {
        pollfd fds[1 + WaitWatch::kMaxWatched];
        int count = 0;
        if (fd >= 0) fds[count++] = {fd, events, 0};
        const int own = count;
        const int watched = watch ? watch->watched(fds + own) : 0;
        for (int i = own; i < own + watched; ++i)
            for (int g = 0; g < goneCount; ++g)
                if (fds[i].fd == gone[g]) fds[i].fd = -1;
        count += watched;
        const int timeout = timeout_ms(deadline);
        const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready < 0 && errno != EINTR && errno != EAGAIN) {
            // Nothing to wait on any more (an invalid set): report the
            // descriptor as failed rather than spinning.
            return {Waited::Ready, POLLERR};
        }
        if (ready > 0 && watched > 0) {
            if (watch->serve(fds + own, watched)) return {Waited::Watch, 0};
            for (int i = own; i < own + watched; ++i)
                if ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[i].revents & POLLIN) &&
                    goneCount < WaitWatch::kMaxWatched)
                    gone[goneCount++] = fds[i].fd;
        }
        if (ready > 0 && own && fds[0].revents) return {Waited::Ready, fds[0].revents};
        if (deadline && WaitClock::now() >= *deadline) return {Waited::Deadline, 0};
    }
}

bool pause_until(WaitClock::time_point deadline, WaitWatch* watch) {
    return wait_until(-1, 0, deadline, watch).how != Waited::Watch;
}

}  // namespace platform
