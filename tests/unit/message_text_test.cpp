// Outside text in messages: whatever its bytes, what reaches a terminal
// cannot act on it, and readable text (UTF-8 included) reads as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/message_text.hpp"

namespace {

// Controls with a C escape get its short name, ESC becomes \033, and other refused bytes become \x
// with two hex digits. A malformed UTF-8 sequence is escaped byte by byte.
TEST(EscapedText, ControlsAndBytesThatAreNotUtf8BecomeEscapes) {
    struct Row {
        const char* note;
        std::string text;
        std::string shown;
    };
    // The text with a zero byte is given its length, since a plain literal would end there.
    // "\xc2\x9b" "2J" is split so that the 2 is not read as part of the hex escape.
    const std::vector<Row> rows = {
        {"plain text", "/dev/usb/lp0", "/dev/usb/lp0"},
        {"a device with a CR and an erase", "/dev/nonexist\r\x1b[K", "/dev/nonexist\\r\\033[K"},
        {"an option that sets the title", "--\x1b]0;x\a", "--\\033]0;x\\a"},
        {"the named controls", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"other controls and DEL in hex", std::string("a\0b", 3) + "\x01\x1f\x7f", "a\\x00b\\x01\\x1f\\x7f"},
        {"a byte that is not UTF-8", "8\xff", "8\\xff"},
        {"valid UTF-8 stays", "Zürich \xe2\x82\xac \xf0\x9f\x92\xb0", "Zürich \xe2\x82\xac \xf0\x9f\x92\xb0"},
        {"a backslash stays", "C:\\plans", "C:\\plans"},
        {"a C1 control (CSI) in UTF-8", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        {"the first character after the C1 controls stays", "\xc2\xa0", "\xc2\xa0"},
        {"a sequence cut short", "\xe2\x82", "\\xe2\\x82"},
        {"a lead byte before ASCII", "\xc3(", "\\xc3("},
        {"a lone continuation byte", "\x80x", "\\x80x"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"an overlong three-byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"an escape inside a sequence", "\xe2\x1b", "\\xe2\\033"},
    };
    for (const Row& row : rows) EXPECT_EQ(console::escaped_text(row.text), row.shown) << row.note;
}

// Every single byte and every pair: what comes out is printable ASCII or
// whole UTF-8 characters, never a control.
TEST(EscapedText, NoControlComesThroughForAnyByte) {
    // Pairs are enough to form a two-byte character, so a C1 control spelled in UTF-8 is among the
    // 65536 texts.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string text{static_cast<char>(a), static_cast<char>(b)};
            const std::string shown = console::escaped_text(text);
            for (std::size_t k = 0; k < shown.size(); ++k) {
                const auto c = static_cast<unsigned char>(shown[k]);
                // ASSERT ends the test at the first bad pair, which the message names.
                ASSERT_FALSE(c < 0x20 || c == 0x7F) << "bytes " << a << " " << b;
                // U+0080 to U+009F are C2 80 to C2 9F in UTF-8, so after C2 the next byte must be
                // at least A0. The check above would let them pass.
                if (c == 0xC2 && k + 1 < shown.size()) {
                    ASSERT_GT(static_cast<unsigned char>(shown[k + 1]), 0x9F) << "bytes " << a << " " << b;
                }
            }
        }
    }
}

}  // namespace
