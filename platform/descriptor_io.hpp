// Writing to a descriptor that may be slow: the terminal, standard output.
#pragma once

#include <string_view>

namespace platform {

// Writes all bytes with one write() where the system takes them at once,
// retrying short writes and EINTR. False (errno set) when the descriptor
// refuses them. On a non-blocking descriptor that takes no byte for
// `stallMs`, it is taken for gone (ETIMEDOUT); a blocking one simply blocks.
inline constexpr int kWriteStallMs = 20000;
bool write_all(int fd, std::string_view bytes, int stallMs = kWriteStallMs);

}  // namespace platform
