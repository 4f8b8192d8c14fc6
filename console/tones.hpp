// Tones on the speaker, sounding in the background while the program goes on.
#pragma once

#include "console/run_errors.hpp"

namespace console {

struct Console;

// Queues a tone of `frequency` Hz (0: a pause) for `duration` clock ticks
// (18.2 a second) and returns; the tone sounds while the program goes on.
void play_tone(Console& console, int frequency, float duration, const Site& site = Site::current());

// Returns once every queued tone has sounded (the bell waits for them).
void wait_for_tones(Console& console);

// Cuts off whatever sounds, drops what is queued, leaves the speaker silent.
void stop_tones(Console& console);

}  // namespace console
