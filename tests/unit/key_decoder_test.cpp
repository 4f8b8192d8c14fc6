// The key decoder: terminal byte sequences to PC key presses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.hpp"

namespace {

using console::KeyPress;

std::vector<KeyPress> decode(const std::string& bytes, bool settle = true) {
    platform::KeyDecoder decoder;
    std::vector<KeyPress> out;
    for (unsigned char b : bytes) decoder.feed(b, 0, out);
    if (settle) decoder.timeout(10'000, out);
    return out;
}

KeyPress ext(std::uint8_t scan) { return KeyPress{0, scan}; }
KeyPress chr(std::uint8_t c, std::uint8_t scan = 0) { return KeyPress{c, scan}; }

TEST(KeyDecoder, TurnsTerminalSequencesIntoKeyPresses) {
    struct Case {
        const char* note;
        std::string bytes;
        std::vector<KeyPress> keys;
    };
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
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.note;
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilItsDeadline) {
    platform::KeyDecoder decoder;
    std::vector<KeyPress> out;
    decoder.feed(0x1b, 100, out);
    ASSERT_TRUE(decoder.deadline().has_value());
    EXPECT_EQ(*decoder.deadline(), 100 + platform::kEscTimeoutMs);
    decoder.timeout(110, out);
    EXPECT_TRUE(out.empty()) << "too early for a lone ESC";
    decoder.feed('[', 115, out);
    decoder.feed('D', 116, out);
    EXPECT_EQ(out, std::vector<KeyPress>{ext(75)});
    EXPECT_FALSE(decoder.deadline().has_value());

    out.clear();
    decoder.feed(0x1b, 200, out);
    decoder.feed('[', 200, out);
    decoder.timeout(5000, out);
    decoder.feed('A', 5001, out);
    EXPECT_EQ(out, std::vector<KeyPress>{chr('A')}) << "an abandoned sequence does not swallow the next key";
}

TEST(KeyDecoder, EveryByteValueIsHandledInEveryState) {
    // Each prefix state followed by each byte: the parser must come back to
    // rest and then decode a plain key.
    for (const std::string prefix : {"", "\x1b", "\x1b[", "\x1bO", "\x1b[[", "\xc3", "\xe2\x96"}) {
        for (int b = 0; b < 256; ++b) {
            platform::KeyDecoder decoder;
            std::vector<KeyPress> out;
            for (unsigned char p : prefix) decoder.feed(p, 0, out);
            decoder.feed(static_cast<std::uint8_t>(b), 0, out);
            decoder.timeout(100'000, out);
            out.clear();
            decoder.feed('z', 200'000, out);
            EXPECT_EQ(out, std::vector<KeyPress>{chr('z')}) << "prefix of " << prefix.size() << " bytes, byte " << b;
        }
    }
}

}  // namespace
