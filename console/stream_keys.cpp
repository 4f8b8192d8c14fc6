/*
 * Turns the bytes of a redirected input into key presses, a chunk at a time. Callers of fill test
 * have_byte first, so a new chunk never overwrites an untaken byte. An interrupt is a flag cleared
 * once taken as a key; the end and a failed read stay set.
 */
#include "console/stream_keys.hpp"

namespace console {
namespace {

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
constexpr KeyPress kEnter{13, 0};
constexpr KeyPress kCtrl2{0, 3};

}  // namespace

bool StreamKeys::have_byte() {
    // The flag outlives the chunk: when CR is the last byte of one read and LF the first of the
    // next, the pair still gives one Enter.
    if (afterCr_ && start_ < end_) {
        afterCr_ = false;
        if (buffer_[start_] == kLf) ++start_;
    }
    return start_ < end_;
}

void StreamKeys::fill(bool wait) {
    const InputChunk chunk = streams_.read_in(buffer_.data(), buffer_.size(), wait);
    switch (chunk.kind) {
    case InputChunk::Kind::Bytes:
        start_ = 0;
        end_ = chunk.count;
        break;
    case InputChunk::Kind::Ended:
        ended_ = true;
        break;
    case InputChunk::Kind::Interrupted:
        interrupted_ = true;
        break;
    case InputChunk::Kind::Failed:
        failed_ = chunk.error;
        break;
    case InputChunk::Kind::NothingYet:
        break;
    }
}

bool StreamKeys::key_waiting() {
    while (!have_byte() && !interrupted_ && !over()) {
        fill(false);
        // A chunk holding just the LF of a CR LF leaves no key.
        if (!have_byte() && !interrupted_ && !over()) return false;
    }
    return interrupted_ || have_byte();
}

void StreamKeys::wait_for_key() {
    while (!have_byte() && !interrupted_ && !over()) fill(true);
    if (!have_byte() && !interrupted_) no_more_keys();
}

void StreamKeys::no_more_keys() const {
    if (failed_) throw InputClosed{failed_};
    throw InputEnded{};
}

KeyPress StreamKeys::take_key() {
    for (;;) {
        // Tested before the buffer, so an interrupt overtakes bytes already read; they stay for
        // later calls.
        if (interrupted_) {
            interrupted_ = false;
            return kCtrlBreak;
        }
        if (have_byte()) break;
        if (over()) no_more_keys();
        fill(true);
    }
    const std::uint8_t byte = buffer_[start_++];
    if (byte == kCr) afterCr_ = true;
    if (byte == kCr || byte == kLf) return kEnter;
    if (byte == 0) return kCtrl2;
    return KeyPress{byte, 0};
}

Paused StreamKeys::pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake) {
    if (streams_.pause_until(deadline, wake) == Paused::Over) return Paused::Over;
    interrupted_ = true;
    return Paused::Interrupted;
}

void StreamKeys::discard_typed_ahead() {
    // A pending interrupt survives this, as do the end and failure marks.
    start_ = end_ = 0;
    afterCr_ = false;
}

}  // namespace console
