// Keys from a redirected standard input, and what a transcript of the run
// holds when they are read.
#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

#include "console/run/output.hpp"
#include "console/screen.hpp"
#include "console/stream_keys.hpp"
#include "fakes.hpp"

namespace {

using console::KeyPress;

// The keys a stream gives until its end.
std::vector<KeyPress> keys_of(const std::string& input, std::size_t chunk = 4096) {
    // The whole text is in place before the first read, and chunk sets how much one read hands
    // over, so a small one puts a read boundary inside a line end.
    fakes::MemoryStreams streams;
    streams.in = input;
    streams.chunk = chunk;
    console::StreamKeys keys(streams);
    std::vector<KeyPress> taken;
    try {
        // The loop has no exit of its own: take_key throws InputEnded once the text is used up,
        // and the keys taken until then stay in the vector. Any exception not caught as InputEnded
        // fails the calling test.
        for (;;) taken.push_back(keys.take_key());
    } catch (const console::InputEnded&) {
    }
    return taken;
}

// One key per byte, with no scan code. The loop variable is unsigned, so a byte above 127 gives
// its value and not a negative number.
std::vector<KeyPress> bytes(std::string_view text) {
    std::vector<KeyPress> keys;
    for (unsigned char c : text) keys.push_back({c, 0});
    return keys;
}

TEST(StreamKeys, EachByteIsAKeyAndEachLineEndOneEnter) {
    const KeyPress enter{13, 0};
    struct Row {
        const char* note;
        std::string input;
        std::vector<KeyPress> keys;
    };
    // Only a LF right after a CR is swallowed. In CR CR LF the first CR is an Enter and the second
    // makes one more together with the LF; in LF CR the LF has already ended its line, so the CR
    // ends another. Byte 3 stays the plain key {3, 0} and is not turned into Ctrl-Break.
    const std::vector<Row> rows = {
        {"LF", "8\n3\n", {{'8', 0}, enter, {'3', 0}, enter}},
        {"CR", "8\r3\r", {{'8', 0}, enter, {'3', 0}, enter}},
        {"CR LF is one line end", "8\r\n3\r\n", {{'8', 0}, enter, {'3', 0}, enter}},
        {"LF CR is two", "\n\r", {enter, enter}},
        {"CR CR LF is two", "\r\r\n", {enter, enter}},
        {"an empty line is an Enter of its own", "\n\n", {enter, enter}},
        {"editing and control bytes pass as they are", "1\b\t\x1b\x03\x7f", bytes("1\b\t\x1b\x03\x7f")},
        {"byte 0 is Ctrl-2, never Ctrl-Break", std::string("\0", 1), {{0, 3}}},
        {"bytes above 127", "\xe0\xff", {{0xe0, 0}, {0xff, 0}}},
        {"nothing at all", "", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(keys_of(row.input), row.keys) << row.note;
}

TEST(StreamKeys, ReadsInBlocksAndACrLfMaySpanTwo) {
    fakes::MemoryStreams streams;
    streams.in = std::string(10000, '7');
    console::StreamKeys keys(streams);
    // The keys take 4096 + 4096 + 1808 bytes, three reads. The loop stops at the last key, so no
    // further read that would find the end is counted.
    for (int i = 0; i < 10000; ++i) keys.take_key();
    EXPECT_EQ(streams.reads, 3) << "4096-byte blocks, not a read per key";

    // The reads bring "5\r" and "\n6", so the reader must still know at the second one that the
    // last byte was a CR; otherwise the LF would add a second Enter.
    EXPECT_EQ(keys_of("5\r\n6", 2), (std::vector<KeyPress>{{'5', 0}, {13, 0}, {'6', 0}})) << "CR and LF in two reads";
}

TEST(StreamKeys, WaitingEndAndInterrupt) {
    fakes::MemoryStreams streams;
    // An input that is empty but not ended must be told apart from one that is over: here
    // key_waiting just answers no, while below a wait throws.
    streams.ended = false;
    console::StreamKeys keys(streams);
    EXPECT_FALSE(keys.key_waiting()) << "nothing has arrived yet";
    streams.in = "a";
    EXPECT_TRUE(keys.key_waiting());
    EXPECT_EQ(keys.take_key(), (KeyPress{'a', 0}));
    streams.ended = true;
    EXPECT_FALSE(keys.key_waiting()) << "no key at the end: what was typed before it is placed first";
    EXPECT_THROW(keys.wait_for_key(), console::InputEnded) << "a wait at the end tells of it, and never blocks";
    EXPECT_THROW(keys.take_key(), console::InputEnded);

    fakes::MemoryStreams failing;
    failing.in = "a";
    failing.failWith = EISDIR;
    console::StreamKeys keys3(failing);
    EXPECT_EQ(keys3.take_key(), (KeyPress{'a', 0})) << "what was read before the failure is placed first";
    EXPECT_FALSE(keys3.key_waiting());
    // Both calls are tried in turn, wait_for_key first, so the failure has to be reported again
    // and not only once. The cast to void gives both arms of the conditional the same type.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            attempt == 0 ? keys3.wait_for_key() : (void)keys3.take_key();
            ADD_FAILURE() << "a failed read is no key";
        } catch (const console::InputClosed& closed) {
            EXPECT_EQ(closed.error, EISDIR) << "a read that fails is not the end of the input, and says why";
        } catch (const console::InputEnded&) {
            ADD_FAILURE() << "a failed read taken for the end of the input";
        }
    }

    fakes::MemoryStreams interrupted;
    interrupted.in = "12345";
    interrupted.chunk = 2;
    // The interrupt falls between the first two bytes and the third, so it must neither overtake
    // the keys already read nor cost any of those still to come.
    interrupted.interruptAt = 2;
    console::StreamKeys keys2(interrupted);
    EXPECT_EQ(keys2.take_key(), (KeyPress{'1', 0}));
    EXPECT_EQ(keys2.take_key(), (KeyPress{'2', 0}));
    EXPECT_EQ(keys2.take_key(), console::kCtrlBreak) << "an outside interrupt is Ctrl-Break";
    EXPECT_EQ(keys2.take_key(), (KeyPress{'3', 0})) << "and the input goes on after it";
}

TEST(Transcript, RowsArePlainLinesAndThePromptIsOutBeforeTheWait) {
    fakes::StreamConsole sc("");
    sc.fc.streams.ended = false;
    sc.fc.streams.arrivesOnWait = "4";
    console::Console& c = sc.console;
    console::set_colors(c, 15, 1, 0);
    console::clear_view(c);
    console::put_text(c, "", console::ItemSep::Zone);
    console::put_text(c, "Banner", console::ItemSep::EndLine);
    console::set_view(c, 6, 24);
    console::put_text(c, "Label  ", console::ItemSep::Join);
    c.screenChannel.put_byte('?');
    c.screenChannel.put_byte(' ');
    EXPECT_EQ(sc.runKeys.take_key(), (KeyPress{'4', 0}));
    EXPECT_EQ(sc.fc.streams.out, std::string(14, ' ') + "Banner\n\n\n\n\nLabel  ? ")
        << "the rows the viewport's jump passes over, blank, then the row so far, before the wait";
    EXPECT_EQ(sc.fc.streams.flushed, sc.fc.streams.out.size()) << "flushed before the wait";
    c.screenChannel.put_byte('4');
    c.screenChannel.put_byte(' ');
    c.screenChannel.end_line();
    console::put_text(c, std::string(100, 'x'), console::ItemSep::EndLine);
    console::clear_view(c);
    console::put_text(c, "after", console::ItemSep::EndLine);
    EXPECT_EQ(sc.fc.streams.out, std::string(14, ' ') + "Banner\n\n\n\n\nLabel  ? 4 \n" + std::string(80, 'x') + "\n" +
                                     std::string(20, 'x') + "\nafter\n")
        << "a typed trailing blank stays; long items wrap at 80; clearing writes nothing";
}

TEST(Transcript, TypedTextIsWrittenAsItStandsWhenTheRowEnds) {
    // Keys typed on the terminal one by one: the run waits before each, but
    // only the first wait on a row writes it out, so an edit of the typed
    // text is never behind what was written.
    fakes::StreamConsole sc("");
    sc.fc.streams.ended = false;
    console::Console& c = sc.console;
    console::clear_view(c);
    console::put_text(c, "Label? ", console::ItemSep::Join);
    for (const char* typed : {"1", "2", "\b", "3"}) {
        sc.fc.streams.arrivesOnWait = typed;
        const KeyPress key = sc.runKeys.take_key();
        console::TextScreen& screen = c.screen;
        // The edit goes straight to the screen's cells, past the channel: the cursor steps back
        // over the 2 and blanks it, and the 3 then lands in the same place. The row reads 13,
        // though four keys were typed.
        if (key.charCode == 8) {
            --screen.cursorColumn;
            screen.at(screen.cursorRow, screen.cursorColumn).ch = ' ';
        } else {
            c.screenChannel.put_byte(key.charCode);
        }
    }
    EXPECT_EQ(sc.fc.streams.out, "Label? ") << "the prompt, once, before the first wait";
    c.screenChannel.end_line();
    console::present(c);
    EXPECT_EQ(sc.fc.streams.out, "Label? 13\n");
}

}  // namespace
