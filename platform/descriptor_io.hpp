// Writing to a descriptor that may be slow: the terminal, standard output.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/wait.hpp"

namespace platform {

// Writes all bytes with one write() where the system takes them at once,
// retrying short writes and EINTR. False (errno set) when the descriptor
// refuses them. On a non-blocking descriptor that takes no byte for
// `stallMs`, it is taken for gone (ETIMEDOUT); a blocking one simply blocks.
inline constexpr int kWriteStallMs = 20000;
bool write_all(int fd, std::string_view bytes, int stallMs = kWriteStallMs);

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
