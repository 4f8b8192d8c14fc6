#include "console/tones.hpp"

#include "console/console.hpp"

namespace console {

void stop_tones(Console& console) { console.devices.speaker.silence(); }

}  // namespace console
