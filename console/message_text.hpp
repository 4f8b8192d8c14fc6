// Outside text (an argument, a variable's value, a figure read from a file,
// what a printer's server said) as a message may show it on a terminal:
// control characters and bytes that are not UTF-8 are written as escapes,
// so that nothing quoted can move the cursor, retitle the window or hide the
// message's own words.
#pragma once

#include <string>
#include <string_view>

namespace console {

// `text` with \a \b \t \n \v \f \r for those controls, \033 for Esc, \xNN
// for every other control byte (0x00 to 0x1F, 0x7F), for each byte that is
// not part of a valid UTF-8 sequence, and for each byte of a C1 control
// (U+0080 to U+009F, which some terminals obey). Valid UTF-8 text,
// backslashes included, stays as it is.
std::string escaped_text(std::string_view text);

}  // namespace console
