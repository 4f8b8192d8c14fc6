#include "console/tones.hpp"

#include "console/console.hpp"

namespace console {

// Interim: no queue yet; tones are accepted and not sounded.
void play_tone(Console& console, int, float, const Site& site) { enter_service(console, site); }

void wait_for_tones(Console&) {}

void stop_tones(Console& console) { console.devices.speaker.silence(); }

}  // namespace console
