// Text into parse_number: never a NaN or an infinity, and an accepted
// decimal equals the correctly rounded double of the text with every
// significant digit after the 18th replaced by 0 (glibc's strtod in the C
// locale is the independent reference).
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>

#include "console/run/number_input.hpp"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The decimal text as a C library would read it, or nothing when it holds
// no digit other than 0 (the value is plus zero then).
std::string reference_text(std::string_view text) {
    std::string compact;
    for (char c : text)
        if (!is_blank(c)) compact += c;
    if (!compact.empty() && std::strchr("#!%&", compact.back())) compact.pop_back();
    std::string out;
    int significant = 0;
    bool inExponent = false;
    bool exponentDigit = false;
    bool nonZero = false;
    bool point = false;
    for (char c : compact) {
        if (inExponent) {
            out += c;
            exponentDigit = exponentDigit || (c >= '0' && c <= '9');
        } else if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
            inExponent = true;
            out += 'e';
        } else if (c >= '0' && c <= '9') {
            if (c != '0') nonZero = true;
            if (nonZero) ++significant;
            out += significant > 18 ? '0' : c;
        } else if (c == '.') {
            if (point) break;  // the second point, taken only when no digit came before
            point = true;
            out += c;
        } else {
            out += c;  // the sign
        }
    }
    if (!nonZero) return {};
    if (inExponent && !exponentDigit) out += '0';
    // strtod wants a digit before "e": "-.e5" has none, but then it has no
    // non-zero digit either.
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 255));
    const console::ParsedNumber parsed = console::parse_number(text);
    if (!std::isfinite(parsed.value)) std::abort();
    if (parsed.end > text.size()) std::abort();
    if (parsed.error != console::NumberError::None) return 0;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '&') {
        if (parsed.value != std::floor(parsed.value) || parsed.value < -2147483648.0 || parsed.value > 4294967295.0)
            std::abort();
        return 0;
    }
    const std::string reference = reference_text(text);
    double expected = 0;
    if (!reference.empty()) {
        char* end = nullptr;
        expected = strtod_l(reference.c_str(), &end, cLocale);
        if (*end != '\0') std::abort();  // accepted text the reference cannot read
    }
    if (std::memcmp(&expected, &parsed.value, sizeof expected) != 0) std::abort();
    // The decimal handed back is one whose nearest double is the value.
    const console::WrittenDecimal& written = parsed.written;
    if (written.digits == 0) {
        if (parsed.value != 0 || written.exponent != 0 || written.negative) std::abort();
    } else {
        const std::string decimal =
            (written.negative ? "-" : "") + std::to_string(written.digits) + "e" + std::to_string(written.exponent);
        const double fromWritten = strtod_l(decimal.c_str(), nullptr, cLocale);
        if (std::memcmp(&fromWritten, &parsed.value, sizeof fromWritten) != 0) std::abort();
    }
    return 0;
}
