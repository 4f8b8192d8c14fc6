// The glyphs of cell bytes, checked against a list written out here from the
// code page's chart, not taken from the table under test: control bytes show
// as their pictures, never act.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "platform/cp437.hpp"

namespace {

struct GlyphRow {
    std::uint8_t byte;
    std::string_view utf8;  // the glyph as the terminal must receive it
    const char* note;
};

constexpr GlyphRow kGlyphs[] = {
    {0, " ", "byte 0 shows as a blank"},
    {1, "\u263A", "white smiling face"},
    {7, "\u2022", "bell byte: a bullet, not a bell"},
    {8, "\u25D8", "backspace byte: inverse bullet"},
    {10, "\u25D9", "line feed byte: inverse white circle"},
    {13, "\u266A", "carriage return byte: a note"},
    {27, "\u2190", "escape byte: an arrow, never an escape sequence"},
    {32, " ", "blank"},
    {65, "A", "ASCII as itself"},
    {126, "~", "last printable ASCII"},
    {127, "\u2302", "delete byte: a house"},
    {128, "\u00C7", "C cedilla"},
    {176, "\u2591", "light shade"},
    {196, "\u2500", "box drawing horizontal"},
    {219, "\u2588", "full block"},
    {224, "\u03B1", "alpha"},
    {254, "\u25A0", "black square"},
    {255, "\u00A0", "no-break space"},
};

TEST(Cp437, CellBytesShowTheirGlyphs) {
    for (const GlyphRow& row : kGlyphs) EXPECT_EQ(platform::cp437_glyph(row.byte), row.utf8) << row.note;
}

TEST(Cp437, GlyphsReadBackAsTheirBytes) {
    // Byte 0 and blank share a glyph; the blank is what it reads back as.
    for (const GlyphRow& row : kGlyphs) {
        if (row.byte == 0) continue;
        char32_t code = 0;
        // Decode the expected UTF-8 by hand.
        const auto* p = reinterpret_cast<const unsigned char*>(row.utf8.data());
        if (p[0] < 0x80) code = p[0];
        else if (p[0] < 0xE0) code = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        else code = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        EXPECT_EQ(platform::cp437_from_unicode(code), std::optional<std::uint8_t>(row.byte)) << row.note;
    }
}

}  // namespace
