#include "console/run/sound.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "console/console.hpp"
#include "console/tones.hpp"

namespace console {
namespace {

constexpr double kLongestDuration = 65535;
constexpr std::uint32_t kMostUnits = 65535;
constexpr std::uint32_t kMostPeriods = 65535;
// Units of the duration scale per clock tick.
constexpr double kUnitsPerTick = 22;

}  // namespace

void play_tone(Console& console, int frequency, float duration, const Site& site) {
    enter_service(console, site);
    if (std::signbit(duration)) raise_run_error(console, kIllegalFunctionCall, site);
    if (duration == 0) {
        console.tones.stop();
        return;
    }
    // Not a number fails this test too.
    if (!(std::nearbyint(duration) <= kLongestDuration)) raise_run_error(console, kIllegalFunctionCall, site);
    // In double, 22 times a float is exact; nearbyint rounds a half to even.
    const double units = std::nearbyint(kUnitsPerTick * static_cast<double>(duration));
    const std::uint32_t n = units > kMostUnits ? kMostUnits : static_cast<std::uint32_t>(units);
    if (n == 0) return;
    console.tones.wait_while_busy(&console.keys);
    const std::optional<std::uint16_t> divisor = tone_divisor(frequency);
    if (!divisor) raise_run_error(console, kIllegalFunctionCall, site);
    const std::uint32_t length = std::min(n + n / 2, kMostPeriods);
    console.tones.append(ToneEntry{*divisor, static_cast<std::uint16_t>(length)}, &console.keys);
}

void wait_for_tones(Console& console) { console.tones.wait_until_silent(&console.keys); }

void stop_tones(Console& console) { console.tones.stop(); }

}  // namespace console
