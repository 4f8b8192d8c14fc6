/*
 * Turns arbitrary bytes into text that is fit to show, in one pass from left to right. Printable
 * ASCII is copied, bytes from 0x80 up are copied only as whole sequences that printable_sequence
 * accepts, and the remaining bytes become escapes. Since backslashes are copied unchanged, the
 * result cannot be decoded back with certainty.
 */
#include "console/message_text.hpp"

#include <cstddef>
#include <cstdint>

namespace console {
namespace {

// Writes two digits even for small values: 0x01 gives \x01, and 0x9B gives \x9b.
void append_hex(std::string& out, std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// The length of the valid UTF-8 sequence at the start of `text` that is not
// a control, or 0.
std::size_t printable_sequence(std::string_view text) {
    // Plain char may be signed, so without the cast bytes from 0x80 up could compare as negative.
    // The text must not be empty, because byte 0 is read at once.
    const auto byte = [&text](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
    // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF only continue a sequence, so
    // these fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // The size test must come first: it keeps byte(1) and the loop below inside a text cut off in
    // mid-sequence.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    if (lead == 0xC2 && byte(1) <= 0x9F) return 0;  // a C1 control
    return length;
}

}  // namespace

std::string escaped_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[k]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++k;
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t length = printable_sequence(text.substr(k))) {
                out.append(text.substr(k, length));
                k += length;
            } else {
                // Stepping a single byte lets the scan pick up again at the next valid character:
                // E2 82 41 becomes \xe2\x82A.
                append_hex(out, c);
                ++k;
            }
            continue;
        }
        switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case 0x1B: out += "\\033"; break;
        default: append_hex(out, c); break;
        }
        ++k;
    }
    return out;
}

}  // namespace console
