// The one way the program waits: for a descriptor, for a deadline, or for
// nothing but time, always with the terminal and the signal pipe watched.
//
// Whatever the program waits for (a key, room on the terminal or on
// standard output, the printer device, the CUPS scheduler, a tone, the bell,
// the key prompt's pause), it waits here, in poll(), so that a key is read
// with the time it arrived, a resize is drawn and a Ctrl-Break is seen while
// it waits. Nothing here sleeps without watching, and nothing spins: a wait
// with no deadline and nothing to watch blocks in poll() until the
// descriptor is ready.
#pragma once

#include <poll.h>

#include <chrono>
#include <optional>

namespace platform {

using WaitClock = std::chrono::steady_clock;

// What a wait keeps an eye on besides its own descriptor: the terminal's
// input and the signal pipe, served as they become readable.
class WaitWatch {
public:
    virtual ~WaitWatch() = default;
    // Fills up to kMaxWatched entries (descriptor and POLLIN) and says how
    // many; -1 descriptors are left out by the caller's count.
    static constexpr int kMaxWatched = 2;
    virtual int watched(pollfd* fds) = 0;
    // Called with those entries after poll() answered; reads what is there
    // (without blocking). True ends the wait (Waited::Watch), for instance
    // when a Ctrl-Break was noted and the waiter must give up.
    virtual bool serve(const pollfd* fds, int count) = 0;
};

enum class Waited {
    Ready,     // the descriptor reported one of the events (or an error)
    Deadline,  // the deadline passed first
    Watch,     // the watch asked for the wait to end
};

struct WaitResult {
    Waited how = Waited::Deadline;
    short revents = 0;  // the descriptor's poll() events when Ready
};

// Waits until `fd` (ignored when negative) reports one of `events`, the
// deadline passes (none: no limit), or `watch` (may be null) ends the wait.
// EINTR is a wake-up like any other: the signal pipe says what happened.
WaitResult wait_until(int fd, short events, std::optional<WaitClock::time_point> deadline, WaitWatch* watch);

// The same with nothing of its own to wait for: time passes while the watch
// is served. Returns false when the watch ended it early.
bool pause_until(WaitClock::time_point deadline, WaitWatch* watch);

}  // namespace platform
