// Key presses into the line editor: the line never passes 255 bytes, the
// cursor index stays within it, the screen's cursor stays on the grid and
// never waits after the last column, and the run ends only by Enter or a
// break. The same keys drive the pure edits on an EntryLine as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "console/console.hpp"
#include "console/run/line_editor.hpp"
#include "console/run/output.hpp"
#include "tests/unit/fakes.hpp"

namespace {

using console::KeyAction;
using console::KeyPress;


// Keys from the fuzzer's bytes: two bytes a key; a key with scan code 0xFF
// ends a burst of keys typed ahead. Enter when the bytes are used up.
class FuzzKeys : public console::KeySource {
public:
    FuzzKeys(const std::uint8_t* data, std::size_t size, console::Console*& console)
        : data_(data), size_(size), console_(console) {}
    bool key_waiting() override { return !ahead_.empty(); }
    KeyPress take_key() override {
        check_screen();
        if (ahead_.empty()) fill();
        if (ahead_.empty()) return KeyPress{13, 28};
        const KeyPress key = ahead_.front();
        ahead_.pop_front();
        return key;
    }
    void discard_typed_ahead() override { ahead_.clear(); }
    console::Paused pause_until(std::optional<std::chrono::steady_clock::time_point> deadline, int wake) override {
        fakes::pause_for_real(deadline, wake);
        return console::Paused::Over;
    }

private:
    void fill() {
        while (pos_ + 1 < size_) {
            KeyPress key{data_[pos_], data_[pos_ + 1]};
            pos_ += 2;
            if (key.scanCode == 0xFF) {
                key.scanCode = 0;
                ahead_.push_back(key);
                if (ahead_.size() > 1) return;
                continue;
            }
            ahead_.push_back(key);
            return;
        }
    }
    void check_screen() const {
        const console::TextScreen& screen = console_->screen;
        if (screen.cursorRow < 1 || screen.cursorRow > console::kScreenRows) std::abort();
        if (screen.cursorColumn < 1 || screen.cursorColumn > screen.columns) std::abort();
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::deque<KeyPress> ahead_;
    console::Console*& console_;
};

void check(const console::EntryLine& line) {
    if (line.lineLength < 0 || line.lineLength > console::kMaxLineLength) std::abort();
    if (line.cursorIndex < 0 || line.cursorIndex > line.lineLength) std::abort();
}

// The pure edits alone, key by key.
void edit_purely(const std::uint8_t* data, std::size_t size) {
    console::EntryLine line;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const KeyPress key{data[i], data[i + 1]};
        const char byte = static_cast<char>(key.charCode);
        switch (console::classify_key(key)) {
        case KeyAction::Type: console::place_bytes(line, std::string_view(&byte, 1)); break;
        case KeyAction::Backspace: console::delete_left(line); break;
        case KeyAction::Delete: console::delete_under(line); break;
        case KeyAction::Left: console::move_left(line); break;
        case KeyAction::Right:
            if (line.cursorIndex == line.lineLength)
                console::place_bytes(line, " ");
            else
                console::move_right(line);
            break;
        case KeyAction::Home: line.cursorIndex = 0; break;
        case KeyAction::End: line.cursorIndex = line.lineLength; break;
        case KeyAction::WordLeft: console::word_left(line); break;
        case KeyAction::WordRight: console::word_right(line); break;
        case KeyAction::EraseToEnd: console::erase_to_end(line); break;
        case KeyAction::EraseLine: console::erase_line(line); break;
        case KeyAction::ToggleInsert: line.insertMode = !line.insertMode; break;
        case KeyAction::Tab: console::place_bytes(line, std::string(static_cast<std::size_t>(console::tab_width(line)), ' ')); break;
        default: break;
        }
        check(line);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    edit_purely(data, size);

    fakes::RecordingDisplay display;
    fakes::RecordingSpeaker speaker;
    fakes::RecordingPrinter printer;
    fakes::MemoryStreams streams;
    console::Console* self = nullptr;
    FuzzKeys keys(data, size, self);
    platform::ToneClock toneClock;
    console::Console console(console::Devices{display, keys, speaker, printer, streams, toneClock});
    self = &console;
    console::start_run(console);
    // Start on the bottom row of a viewport, as the planner's later figures do.
    console::set_view(console, 6, 24);
    console.screen.cursorRow = 6 + (size > 0 ? data[0] % 19 : 0);
    console.screen.cursorColumn = 1 + (size > 1 ? data[1] % 81 : 0);
    try {
        const std::string line = console::read_line(console);
        if (line.size() > static_cast<std::size_t>(console::kMaxLineLength)) std::abort();
    } catch (const console::ProgramEnd&) {
        if (console.run.errorCode != console::kBreakMark) std::abort();  // only a break ends the line otherwise
    }
    return 0;
}
