// Tones on the speaker.
#pragma once

namespace console {

struct Console;

// Cuts off whatever sounds and leaves the speaker silent.
void stop_tones(Console& console);

}  // namespace console
