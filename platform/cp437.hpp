// Code page 437, the character set of the text screen, and Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The glyph of a cell byte as UTF-8. Byte 0 shows as a blank.
std::string_view cp437_glyph(std::uint8_t byte);

// The Unicode character of a cell byte (0 is a blank).
char32_t cp437_unicode(std::uint8_t byte);

// The cell byte of a Unicode character, where code page 437 has it.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code);

}  // namespace platform
