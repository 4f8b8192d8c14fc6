// Every write the program makes to a descriptor that may be slow: the
// terminal, standard output, and the handlers' last bytes to the terminal.
// Three writers, for three kinds of wait:
//   write_all      the terminal's: waits as long as the terminal takes, but
//                  for a descriptor that is non-blocking and takes nothing
//                  for kWriteStallMs; its wait serves the terminal's watch.
//   write_waiting  standard output's: no time limit at all, blocking or not,
//                  and the wait for room can be interrupted (its watch).
//   write_at_once  the signal handlers': no wait at all.
// (The printer ports write their device byte by byte against the printer's
// own deadline; the signal pipe and the wake-up descriptors take one byte
// that never waits.)
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/wait.hpp"

namespace platform {

// Writes all bytes with one write() where the system takes them at once,
// retrying short writes and EINTR. False (errno set) when the descriptor
// refuses them. While a non-blocking descriptor has no room, the wait for
// it (wait_until) serves `watch` (may be null): the terminal's keys are read
// as they come and its signals seen to.
//
// The stall limit applies only to a non-blocking descriptor (O_NONBLOCK, set
// perhaps by another process sharing the terminal): one that takes no byte
// for `stallMs` is taken for gone (ETIMEDOUT), as a terminal that no longer
// reads. A blocking descriptor has no limit: write() itself waits, for as
// long as the terminal takes; an ending signal still ends that wait, since
// its handler does not restart the call.
inline constexpr int kWriteStallMs = 20000;
bool write_all(int fd, std::string_view bytes, int stallMs = kWriteStallMs, WaitWatch* watch = nullptr);

// Writes what the descriptor takes at once and drops the rest: for a signal
// handler (async-signal-safe), which must not be held up by a terminal that
// is not read any more. A blocking descriptor is made non-blocking for the
// write and blocking again afterwards (its file status is shared with the
// shell).
void write_at_once(int fd, std::string_view bytes);

// Both descriptors are open on the same character device (one terminal
// reached twice).
bool same_character_device(int a, int b);

// How write_waiting ended.
enum class WriteEnd {
    Written,      // every byte was taken
    Failed,       // the descriptor refused them (`error` says why)
    Interrupted,  // the watch asked for the write to end
    NoRoom,       // not asked to wait, and the descriptor had no room
};

struct WriteOutcome {
    WriteEnd end = WriteEnd::Written;
    std::size_t written = 0;  // bytes taken before it ended
    int error = 0;            // errno when Failed
};

struct WriteWaiting {
    // Served while the descriptor has no room (wait_until's watch); may be
    // null. When it ends the wait, the write ends Interrupted.
    WaitWatch* watch = nullptr;
    // The watch is looked at before every piece, room or not, so that what
    // it watches for is seen however fast the descriptor takes the bytes.
    bool watchAlways = false;
    // False: no waiting at all; what the descriptor takes at once is
    // written, and the write ends NoRoom at the first piece it has no room for.
    bool waitForRoom = true;
};

// Writes `bytes` to `fd` the same way whether the descriptor is blocking or
// not (its file status flags are shared with other processes and are left
// alone): it waits for room in wait_until, with no time limit, and only then
// writes, to a pipe or a socket in pieces of at most PIPE_BUF bytes. After
// poll() has said a pipe or a socket has room, a write of that size does not
// block (unless another writer fills it first), so a wait for a slow reader
// happens in poll(), where the watch is served: a signal noted on the
// watch's pipe is seen there even though its handler restarts interrupted
// calls. Anything else (a file, /dev/null) is written in one piece: it does
// not wait for a reader.
WriteOutcome write_waiting(int fd, std::string_view bytes, const WriteWaiting& how);

}  // namespace platform
