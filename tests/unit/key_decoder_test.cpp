// The key decoder: terminal byte sequences to PC key presses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.hpp"

namespace {

using console::KeyPress;

// Feeds all bytes to a fresh decoder at time 0 and returns the keys in order. Since no time passes
// between the bytes, an ESC is joined with what follows it wherever the two form a sequence.
std::vector<KeyPress> decode(const std::string& bytes, bool settle = true) {
    platform::KeyDecoder decoder;
    std::vector<KeyPress> out;
    for (unsigned char b : bytes) decoder.feed(b, 0, out);
    // Far beyond the wait for a lone ESC, so whatever is still pending is resolved here: "\x1b"
    // becomes the Esc key only at this call.
    if (settle) decoder.timeout(10'000, out);
    return out;
}

// A key without a character: the character is 0 and the scan code alone tells which key it is, as
// 72 for Up.
KeyPress ext(std::uint8_t scan) { return KeyPress{0, scan}; }
// A key with a character. Letters and digits are expected with scan code 0, while Enter, Tab,
// Backspace and Esc must carry theirs: 28, 15, 14 and 1.
KeyPress chr(std::uint8_t c, std::uint8_t scan = 0) { return KeyPress{c, scan}; }

TEST(KeyDecoder, TurnsTerminalSequencesIntoKeyPresses) {
    struct Case {
        const char* note;
        std::string bytes;
        std::vector<KeyPress> keys;
    };
    // Literals are split where a hex digit follows a hex escape, as in "\x1b" "1", which would
    // otherwise be read as one longer escape. Ctrl-2 is built with a count because a string made
    // from a literal ends at its first zero byte and would be empty here.
    const std::vector<Case> cases = {
        {"plain letters", "pN", {chr('p'), chr('N')}},
        {"Enter, Tab, Backspace as 0x7F and 0x08", "\r\t\x7f\x08", {chr(13, 28), chr(9, 15), chr(8, 14), chr(8, 14)}},
        {"Ctrl-C stays a byte", "\x03", {chr(3)}},
        {"Ctrl-2 is byte 0", std::string(1, '\0'), {ext(3)}},
        {"lone ESC after the timeout", "\x1b", {chr(27, 1)}},
        {"ESC ESC is Esc then a lone ESC", "\x1b\x1b", {chr(27, 1), chr(27, 1)}},
        {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
        {"Home and End, every spelling", "\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[F\x1bOF\x1b[4~\x1b[8~",
         {ext(71), ext(71), ext(71), ext(71), ext(79), ext(79), ext(79), ext(79)}},
        {"F1 to F4 as SS3 and as CSI ~", "\x1bOP\x1bOS\x1b[11~\x1b[14~", {ext(59), ext(62), ext(59), ext(62)}},
        {"F5, F10, F11, F12", "\x1b[15~\x1b[21~\x1b[23~\x1b[24~", {ext(63), ext(68), ext(133), ext(134)}},
        {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {ext(59), ext(63)}},
        {"Ctrl-Left, Ctrl-Right, Ctrl-PgUp", "\x1b[1;5D\x1b[1;5C\x1b[5;5~", {ext(115), ext(116), ext(132)}},
        {"Shift-F1, Ctrl-F10, Alt-F12", "\x1b[1;2P\x1b[21;5~\x1b[24;3~", {ext(84), ext(103), ext(140)}},
        {"Ins, Del, PgUp, PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {ext(82), ext(83), ext(73), ext(81)}},
        {"Shift-Tab", "\x1b[Z", {ext(15)}},
        {"Alt-x, Alt-Q, Alt-1, Alt-0", "\x1bx\x1bQ\x1b" "1\x1b" "0", {ext(45), ext(16), ext(120), ext(129)}},
        {"UTF-8 with a code page 437 glyph", "\xc3\xa9\xe2\x96\x91", {chr(130), chr(176)}},
        {"UTF-8 without one is dropped", "\xe2\x82\xac" "a", {chr('a')}},
        {"stray continuation bytes are dropped", "\x80\xbf" "b", {chr('b')}},
        {"an unknown sequence is dropped whole", "\x1b[99~\x1b[?1;2c" "c", {chr('c')}},
        {"a control byte inside a sequence ends it", "\x1b[1\r", {chr(13, 28)}},
        {"a very long parameter run cannot stall the parser", "\x1b[" + std::string(500, '1') + "~d", {chr('d')}},
    };
    // The whole list is compared, so a byte of a sequence that leaks out as an extra key fails the
    // row just as a missing key does.
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.note;
}

// What real terminals send, one row per sequence (xterm and VTE, kitty and
// foot in their default mode, tmux, GNU screen, rxvt, the Linux console).
TEST(KeyDecoder, SequencesOfRealTerminals) {
    // The number after the semicolon is 1 plus Shift 1, Alt 2 and Ctrl 4. On the cursor keys Alt
    // wins over Ctrl and Shift counts for nothing: ;7 is 1 + 2 + 4, Ctrl-Alt, and gives Alt-Left
    // 155; ;6 is 1 + 1 + 4, Ctrl-Shift, and gives the Ctrl code; ;2 gives the plain key. Function
    // keys do have Shift codes of their own, such as 84 for Shift-F1.
    struct Case {
        const char* note;
        std::string bytes;
        KeyPress key;
    };
    // Two forms carry a character code and differ in order: CSI 27;5;13~ has the modifier first,
    // CSI 13;5u the code first, and both are Ctrl-Enter. The rxvt rows put the modifier into the
    // last byte instead: ^ for Ctrl, $ for Shift, @ for both. Shifted function keys may also have
    // a number of their own there, as 25~ for Shift-F3.
    const std::vector<Case> cases = {
        // xterm, VTE, kitty, foot: CSI and SS3 forms with modifiers ;2 to ;8.
        {"xterm Up", "\x1b[A", ext(72)},
        {"xterm Up in application mode", "\x1bOA", ext(72)},
        {"xterm Shift-Left is Left", "\x1b[1;2D", ext(75)},
        {"xterm Alt-Left", "\x1b[1;3D", ext(155)},
        {"xterm Alt-Shift-Left", "\x1b[1;4D", ext(155)},
        {"xterm Ctrl-Left", "\x1b[1;5D", ext(115)},
        {"xterm Ctrl-Shift-Right", "\x1b[1;6C", ext(116)},
        {"xterm Ctrl-Alt-Left is Alt-Left", "\x1b[1;7D", ext(155)},
        {"xterm Ctrl-Alt-Shift-Up", "\x1b[1;8A", ext(152)},
        {"xterm Ctrl-Up", "\x1b[1;5A", ext(141)},
        {"xterm Ctrl-Home", "\x1b[1;5H", ext(119)},
        {"xterm Ctrl-End", "\x1b[1;5F", ext(117)},
        {"xterm Home in application mode", "\x1bOH", ext(71)},
        {"xterm Ctrl-PgDn", "\x1b[6;5~", ext(118)},
        {"xterm Ctrl-Del", "\x1b[3;5~", ext(147)},
        {"xterm Shift-Ins is Ins", "\x1b[2;2~", ext(82)},
        {"xterm F1", "\x1bOP", ext(59)},
        {"xterm F4", "\x1bOS", ext(62)},
        {"xterm Shift-F1", "\x1b[1;2P", ext(84)},
        {"xterm Ctrl-F2", "\x1b[1;5Q", ext(95)},
        {"xterm Alt-F3", "\x1b[1;3R", ext(106)},
        {"xterm Ctrl-Shift-F4 is Ctrl-F4", "\x1b[1;6S", ext(97)},
        {"old xterm Shift-F1", "\x1bO2P", ext(84)},
        {"SS3 with a modifier: Ctrl-Left", "\x1bO5D", ext(115)},
        {"xterm F5", "\x1b[15~", ext(63)},
        {"xterm Shift-F5", "\x1b[15;2~", ext(88)},
        {"xterm Ctrl-F10", "\x1b[21;5~", ext(103)},
        {"xterm Alt-F10", "\x1b[21;3~", ext(113)},
        {"xterm F11", "\x1b[23~", ext(133)},
        {"xterm Shift-F12", "\x1b[24;2~", ext(136)},
        {"xterm Ctrl-F11", "\x1b[23;5~", ext(137)},
        {"xterm Alt-F11", "\x1b[23;3~", ext(139)},
        {"xterm Shift-Tab", "\x1b[Z", ext(15)},
        {"xterm keypad Enter", "\x1bOM", chr(13, 28)},
        {"xterm keypad 7", "\x1bOw", chr('7')},
        {"xterm Alt-a", "\x1b" "a", ext(30)},
        {"xterm Alt-9", "\x1b" "9", ext(128)},
        {"xterm Alt-minus", "\x1b-", ext(130)},
        {"modifyOtherKeys Ctrl-Enter", "\x1b[27;5;13~", chr(10, 28)},
        {"modifyOtherKeys Ctrl-a", "\x1b[27;5;97~", chr(1)},
        {"modifyOtherKeys Shift-Tab", "\x1b[27;2;9~", ext(15)},
        {"modifyOtherKeys Alt-x", "\x1b[27;3;120~", ext(45)},
        {"kitty CSI u Ctrl-Enter", "\x1b[13;5u", chr(10, 28)},
        {"kitty CSI u Ctrl-2", "\x1b[50;5u", ext(3)},
        {"kitty CSI u Ctrl-]", "\x1b[93;5u", chr(29)},
        {"kitty CSI u Shift-a", "\x1b[97;2u", chr('A')},
        {"kitty CSI u Esc", "\x1b[27u", chr(27, 1)},
        {"kitty CSI u e acute", "\x1b[233u", chr(130)},
        {"kitty Ctrl-Backspace", "\x08", chr(8, 14)},
        {"kitty and foot Backspace", "\x7f", chr(8, 14)},
        // tmux and GNU screen.
        {"tmux Home", "\x1b[1~", ext(71)},
        {"tmux End", "\x1b[4~", ext(79)},
        {"tmux F12", "\x1b[24~", ext(134)},
        {"tmux and screen F1", "\x1bOP", ext(59)},
        {"tmux Ctrl-Left", "\x1b[1;5D", ext(115)},
        {"tmux Alt-x", "\x1bx", ext(45)},
        {"tmux Ctrl-2", std::string(1, '\0'), ext(3)},
        {"screen Home in application mode", "\x1bOH", ext(71)},
        {"screen F5", "\x1b[15~", ext(63)},
        // rxvt.
        {"rxvt Home", "\x1b[7~", ext(71)},
        {"rxvt End", "\x1b[8~", ext(79)},
        {"rxvt Ctrl-Home", "\x1b[7^", ext(119)},
        {"rxvt Shift-End is End", "\x1b[8$", ext(79)},
        {"rxvt Ctrl-PgUp", "\x1b[5^", ext(132)},
        {"rxvt Ctrl-Del", "\x1b[3^", ext(147)},
        {"rxvt Ctrl-Up", "\x1bOa", ext(141)},
        {"rxvt Ctrl-Down", "\x1bOb", ext(145)},
        {"rxvt Ctrl-Right", "\x1bOc", ext(116)},
        {"rxvt Ctrl-Left", "\x1bOd", ext(115)},
        {"rxvt Shift-Up is Up", "\x1b[a", ext(72)},
        {"rxvt Shift-Left is Left", "\x1b[d", ext(75)},
        {"rxvt F1", "\x1b[11~", ext(59)},
        {"rxvt Ctrl-F1", "\x1b[11^", ext(94)},
        {"rxvt Ctrl-Shift-F2 is Ctrl-F2", "\x1b[12@", ext(95)},
        {"rxvt Shift-F3", "\x1b[25~", ext(86)},
        {"rxvt Shift-F10", "\x1b[34~", ext(93)},
        {"rxvt Shift-F11", "\x1b[23$", ext(135)},
        {"rxvt Ctrl-F12", "\x1b[24^", ext(138)},
        {"rxvt Alt-Up through its meta ESC", "\x1b\x1b[A", ext(152)},
        {"rxvt Alt-F1 through its meta ESC", "\x1b\x1b[11~", ext(104)},
        {"rxvt Alt-Ctrl-Left through its meta ESC", "\x1b\x1bOd", ext(155)},
        // The Linux console.
        {"Linux console F1", "\x1b[[A", ext(59)},
        {"Linux console F5", "\x1b[[E", ext(63)},
        {"Linux console F6", "\x1b[17~", ext(64)},
        {"Linux console Home", "\x1b[1~", ext(71)},
        {"Linux console Shift-F3", "\x1b[25~", ext(86)},
    };
    // The expected key is wrapped in a list of one, so each sequence must give exactly one press.
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), std::vector<KeyPress>{c.key}) << c.note;
}

TEST(KeyDecoder, WhatIsNoKeyIsDroppedWhole) {
    // There is no column for the keys because every row must give the same result: nothing.
    struct Case {
        const char* note;
        std::string bytes;
    };
    // In the row with the intermediate byte the sequence itself ends in q; were it cut short at
    // the blank, that q would come out as a second key. Alt-Enter shows that a control byte
    // directly after ESC goes with it, whereas one that breaks off a CSI sequence, as in
    // "\x1b[1\r" above, still counts as a key.
    const std::vector<Case> cases = {
        {"keypad 5 without Num Lock", "\x1b[E"},
        {"Linux console keypad 5", "\x1b[G"},
        {"a focus report", "\x1b[I"},
        {"a bracketed paste mark", "\x1b[200~"},
        {"a cursor position report", "\x1b[?12;40R"},
        {"a DECRQM report with its $", "\x1b[?1;2$y"},
        {"an unknown tilde number", "\x1b[99~"},
        {"a sequence with an intermediate byte", "\x1b[1 q"},
        {"kitty CSI u with a key from the private area", "\x1b[57399u"},
        {"modifyOtherKeys Ctrl-Alt-Enter", "\x1b[27;7;13~"},
        {"CSI 27 ~ without the key", "\x1b[27~"},
        {"CSI u without a key", "\x1b[u"},
        {"CSI u with a control code", "\x1b[3u"},
        {"Alt-Enter", "\x1b\r"},
        {"Alt-Backspace", "\x1b\x7f"},
    };
    // The q behind the sequence checks both ends of the drop: a sequence given up too early leaves
    // its tail as keys before the q, and one that runs on too far swallows the q.
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes + "q"), std::vector<KeyPress>{chr('q')}) << c.note;
}

TEST(KeyDecoder, LineFeedsTypedBeforeRawModeAreEnter) {
    platform::KeyDecoder decoder;
    std::vector<KeyPress> out;
    // The number counts bytes, not line feeds: 6 covers "8\n3\n2\n". The last line feed is the
    // seventh byte and so is decoded as in raw mode, to character 10 without a scan code.
    decoder.treat_as_cooked(6);
    for (unsigned char b : std::string("8\n3\n2\n\n")) decoder.feed(b, 0, out);
    const std::vector<KeyPress> keys{chr('8'), chr(13, 28), chr('3'), chr(13, 28), chr('2'), chr(13, 28), chr(10)};
    EXPECT_EQ(out, keys) << "LF is Enter among the bytes that were waiting, Ctrl-Enter after them";
}

TEST(KeyDecoder, ALoneEscOrAltOWaitsOnlyBriefly) {
    // Each of these can be complete as it stands or be the start of something longer, so the
    // decoder can settle it only by time.
    for (const std::string prefix : {"\x1b", "\x1b\x1b", "\x1bO"}) {
        platform::KeyDecoder decoder;
        std::vector<KeyPress> out;
        for (unsigned char b : prefix) decoder.feed(b, 100, out);
        // Fatal, because the next line reads the optional.
        ASSERT_TRUE(decoder.deadline().has_value());
        EXPECT_EQ(*decoder.deadline(), 100 + platform::kEscTimeoutMs) << prefix.size();
    }
    EXPECT_EQ(decode("\x1bO"), std::vector<KeyPress>{ext(24)}) << "ESC O alone is Alt-O";
    EXPECT_EQ(decode("\x1b\x1b"), (std::vector<KeyPress>{chr(27, 1), chr(27, 1)}));
    // The second ESC binds to the letter after it and leaves the first as a key of its own. Before
    // a cursor sequence the pair is read differently: "\x1b\x1b[A" is the one key Alt-Up.
    EXPECT_EQ(decode("\x1b\x1bq"), (std::vector<KeyPress>{chr(27, 1), ext(16)})) << "Esc, then Alt-q";
    platform::KeyDecoder idle;
    EXPECT_FALSE(idle.deadline().has_value()) << "nothing pending, no timeout";
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilItsDeadline) {
    platform::KeyDecoder decoder;
    std::vector<KeyPress> out;
    decoder.feed(0x1b, 100, out);
    ASSERT_TRUE(decoder.deadline().has_value());
    EXPECT_EQ(*decoder.deadline(), 100 + platform::kEscTimeoutMs);
    // Calling timeout before the deadline must change nothing: the ESC from time 100 stays
    // pending, and the two bytes fed next still complete it to Left.
    decoder.timeout(110, out);
    EXPECT_TRUE(out.empty()) << "too early for a lone ESC";
    decoder.feed('[', 115, out);
    decoder.feed('D', 116, out);
    EXPECT_EQ(out, std::vector<KeyPress>{ext(75)});
    // A finished sequence also ends the wait; a deadline left standing would make the caller time
    // out with nothing pending.
    EXPECT_FALSE(decoder.deadline().has_value());

    // The same decoder goes on, so this half also depends on the first having left it at rest. The
    // list is emptied because it is compared as a whole below.
    out.clear();
    decoder.feed(0x1b, 200, out);
    decoder.feed('[', 200, out);
    // Unlike a lone ESC, an ESC [ that is never finished gives no key when its time is up.
    decoder.timeout(5000, out);
    // Had the decoder still been inside the sequence, this byte would have completed "\x1b[A" and
    // come out as Up instead of the letter.
    decoder.feed('A', 5001, out);
    EXPECT_EQ(out, std::vector<KeyPress>{chr('A')}) << "an abandoned sequence does not swallow the next key";
}

// The prefixes stop the parser at different points: after ESC, inside CSI and SS3 with and without
// parameters, after the Linux console's second bracket, and one byte short of a complete UTF-8
// character of two, three and four bytes.
TEST(KeyDecoder, EveryByteValueIsHandledInEveryState) {
    // Each prefix state followed by each byte: the parser must come back to
    // rest and then decode a plain key.
    for (const std::string prefix : {"", "\x1b", "\x1b\x1b", "\x1b[", "\x1b[1;", "\x1b[27;5;", "\x1bO", "\x1bO5",
                                     "\x1b\x1bO", "\x1b[[", "\xc3", "\xe2\x96", "\xf0\x9f\x98"}) {
        // An int, since a byte-sized counter would wrap from 255 to 0 and the loop would never
        // end.
        for (int b = 0; b < 256; ++b) {
            // A new decoder for each pair, so that a state left behind by one byte value cannot
            // hide or cause a failure at the next.
            platform::KeyDecoder decoder;
            std::vector<KeyPress> out;
            for (unsigned char p : prefix) decoder.feed(p, 0, out);
            decoder.feed(static_cast<std::uint8_t>(b), 0, out);
            decoder.timeout(100'000, out);
            // Which keys the prefix and the byte gave is not judged here; only the z that follows
            // counts.
            out.clear();
            // The times only move forward, 0, 100'000 and 200'000, so the z arrives well after the
            // timeout has settled everything before it.
            decoder.feed('z', 200'000, out);
            EXPECT_EQ(out, std::vector<KeyPress>{chr('z')}) << "prefix of " << prefix.size() << " bytes, byte " << b;
        }
    }
}

}  // namespace
