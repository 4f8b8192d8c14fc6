#include "console/stream_keys.hpp"

#include "console/console.hpp"

namespace console {
namespace {

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
constexpr KeyPress kEnter{13, 0};
constexpr KeyPress kCtrl2{0, 3};

}  // namespace

bool StreamKeys::have_byte() {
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
    case InputChunk::Kind::NothingYet:
        break;
    }
}

bool StreamKeys::key_waiting() {
    if (interrupted_ || ended_) return true;
    while (!have_byte() && !interrupted_ && !ended_) {
        fill(false);
        if (!have_byte() && !interrupted_ && !ended_) return false;
    }
    return true;
}

KeyPress StreamKeys::take_key() {
    for (;;) {
        if (interrupted_) {
            interrupted_ = false;
            return kCtrlBreak;
        }
        if (have_byte()) break;
        if (ended_) throw InputEnded{};
        fill(true);
    }
    const std::uint8_t byte = buffer_[start_++];
    if (byte == kCr) afterCr_ = true;
    if (byte == kCr || byte == kLf) return kEnter;
    if (byte == 0) return kCtrl2;
    return KeyPress{byte, 0};
}

void StreamKeys::discard_typed_ahead() {
    start_ = end_ = 0;
    afterCr_ = false;
}

KeyPress ConsoleKeys::take_key() {
    Console& console = *console_;
    if (!inner_.key_waiting()) before_input_wait(console);
    KeyPress key;
    try {
        key = inner_.take_key();
    } catch (const InputEnded&) {
        if (console.screen.cursorVisible) raise_run_error(console, kInputPastEndOfFile);
        end_program(console);
    }
    if (key == kCtrlBreak && !console.run.stdinIsConsole && !console.screen.cursorVisible) break_program(console);
    return key;
}

}  // namespace console
