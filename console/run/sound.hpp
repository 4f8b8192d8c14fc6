// The console's sound: the tones a run plays, queued on the console's
// ToneQueue (console/tones.hpp), and the waits for them, which go through
// the console's keys so that keys typed meanwhile are read as they come.
#pragma once

#include "console/run_errors.hpp"

namespace console {

struct Console;

// Queues a tone of `frequency` Hz (0: a pause) for `duration` clock ticks
// (18.2 a second) and returns; the tone sounds while the program goes on.
// A duration of 0 stops the tones instead.
void play_tone(Console& console, int frequency, float duration, const Site& site = Site::current());

// Returns once every queued tone has sounded (the bell waits for them).
void wait_for_tones(Console& console);

// Cuts off whatever sounds and drops what is queued, without waiting: the
// clock's thread silences the speaker at once, or, when it is inside the
// device's open, as soon as the open returns. The thread itself ends with
// the queue.
void stop_tones(Console& console);

}  // namespace console
