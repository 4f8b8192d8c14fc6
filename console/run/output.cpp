#include "console/run/output.hpp"

#include <string>

#include "console/console.hpp"

namespace console {
namespace {

void check(Console& console, bool valid) {
    if (!valid) raise_run_error(console, kIllegalFunctionCall);
}

// The rows a transcript has finished go on to standard output's buffer,
// which writes a block at a time: a long run of piped plans is not held in
// memory until the next wait.
void hand_on_transcript(Console& console) {
    Transcript& t = console.screen.transcript;
    if (t.text.empty()) return;
    write_outside_rows(console, t.text);
    t.text.clear();
}

}  // namespace

void enter_text_mode(Console& console) {
    // A terminal always shows colour text: there is nothing to switch.
    (void)console;
}

void set_columns(Console& console, int columns, std::optional<int> rows, const Site& site) {
    enter_service(console, site);
    // Only the 25-row screen is offered, 40 or 80 columns wide.
    check(console, (columns == 40 || columns == 80) && (!rows || *rows == kScreenRows));
    TextScreen& screen = console.screen;
    if (screen.columns == columns) return;
    switch_mode(screen, columns);
}

void set_colors(Console& console, std::optional<int> foreground, std::optional<int> background,
                std::optional<int> border, const Site& site) {
    enter_service(console, site);
    check(console, foreground || background || border);
    check(console, !foreground || (*foreground >= 0 && *foreground <= 31));
    check(console, !background || (*background >= 0 && *background <= 15));
    check(console, !border || (*border >= 0 && *border <= 15));
    TextScreen& screen = console.screen;
    if (foreground) screen.foreground = *foreground;
    if (background) screen.background = *background;
    if (border) screen.border = *border;
    screen.attribute = static_cast<std::uint8_t>(((screen.background % 8) << 4) | (screen.foreground % 16) |
                                                 (screen.foreground >= 16 ? 0x80 : 0));
}

void clear_view(Console& console) { clear_view(console.screen); }

void set_view(Console& console, int top, int bottom, const Site& site) {
    enter_service(console, site);
    TextScreen& screen = console.screen;
    check(console, top >= 1 && top <= bottom && bottom <= max_view_bottom(screen));
    set_view(screen, top, bottom);
}

void reset_view(Console& console) { reset_view(console.screen); }

void restore_screen(Console& console) {
    TextScreen& screen = console.screen;
    restore_grid(screen);
    present(console);
    // A transcript ends with a line end however the run ended (a break
    // leaves "*Break*" open), as line-based tools expect.
    if (screen.transcript.active && screen.transcript.lineOpen) write_outside_rows(console, "\n");
}

void write_outside_rows(Console& console, std::string_view text) {
    if (text.empty()) return;
    console.devices.streams.write_out(text);
    console.screen.transcript.lineOpen = text.back() != '\n';
}

void put_text(Console& console, std::string_view text, ItemSep sep, const Site& site) {
    enter_service(console, site);
    PrintChannel& channel = *console.current;
    // The printer may keep the run waiting: the screen is shown first.
    if (&channel != &console.screenChannel) present(console);
    const int length = static_cast<int>(text.size());
    if (length > channel.width() - channel.column() && channel.column() > 0) channel.end_line();
    if (&channel == &console.screenChannel) {
        // The screen's own channel without a call per byte: a transcript of
        // many plans writes every byte of them through here.
        put_screen_bytes(console.screen, text);
    } else {
        for (unsigned char byte : text) channel.put_byte(byte);
    }
    switch (sep) {
    case ItemSep::Join:
        break;
    case ItemSep::EndLine:
        end_statement(console);
        return;
    case ItemSep::Zone: {
        const int col = channel.column();
        const int pad = kZoneWidth - col % kZoneWidth;
        if (channel.width() - col >= pad + kZoneWidth) {
            for (int i = 0; i < pad; ++i) channel.put_byte(' ');
        } else if (col > 0) {
            channel.end_line();
        }
        break;
    }
    }
}

void select_printer(Console& console) { console.current = &console.printer; }

void end_report(Console& console, const Site& site) { console.printer.end_report(site); }

void close_printer(Console& console) { console.printer.close(); }

void end_statement(Console& console) {
    console.current->end_line();
    console.current = &console.screenChannel;
    hand_on_transcript(console);
}

void set_key_row(Console& console, bool shown) { set_key_row(console.screen, shown); }

void write_standard_output(Console& console, std::string_view bytes) {
    if (console.run.errorCode == kOutputLostMark) return;
    if (console.run.stdoutIsConsole) {
        // Into the grid after what the statements wrote: both go out
        // together at the next wait or at the end.
        teletype_write(console.screen, bytes);
    } else {
        // After the row so far, as plain text: a transcript's lines end in LF.
        transcribe_row_so_far(console.screen);
        present(console);
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
        write_outside_rows(console, text);
    }
}

void before_input_wait(Console& console) {
    transcribe_row_before_wait(console.screen);
    present(console);
    console.devices.streams.flush_out();
}

void present(Console& console) {
    TextScreen& screen = console.screen;
    hand_on_transcript(console);
    if (!screen.dirty) return;
    screen.dirty = false;
    if (!console.run.stdoutIsConsole) return;
    console.devices.display.show(frame_of(screen));
}

}  // namespace console
