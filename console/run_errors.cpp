#include "console/run_errors.hpp"

#include <array>
#include <utility>

namespace console {
namespace {

constexpr std::array<std::pair<std::uint16_t, std::string_view>, 11> kMessages{{
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kDivisionByZero, "Division by zero"},
    {kTypeMismatch, "Type mismatch"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kDeviceIoError, "Device I/O error"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
}};

constexpr std::uint16_t kPlannerSegment = 0x0001;

}  // namespace

std::string_view run_error_message(std::uint16_t number) {
    for (const auto& [n, message] : kMessages)
        if (n == number) return message;
    return "Unprintable error";
}

// Sixteen bits keep a hundred places' hashes apart only by luck, and every
// edit of the planner moves some places. When the addresses test finds two
// places sharing an address, change this number until none do; every
// address changes with it, and only the tests know which stands for which.
constexpr std::uint32_t kAddressSalt = 0;

CodeAddress code_address(const Site& site) {
    // FNV-1a over the salt and "file:line:column", folded to 16 bits. The
    // directory is left out: it depends on where the source was checked out.
    std::string_view file = site.file_name();
    if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;
    auto mix = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(kAddressSalt >> shift));
    for (char c : file) mix(static_cast<std::uint8_t>(c));
    for (std::uint32_t number : {site.line(), site.column()}) {
        mix(':');
        for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(number >> shift));
    }
    return CodeAddress{kPlannerSegment, static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF))};
}

}  // namespace console
