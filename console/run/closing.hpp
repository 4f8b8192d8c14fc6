// The closing path: how a run ends. The fatal report of a RunError (through
// raise_run_error), the ends by the end command and by a break, and the one
// closing sequence that every ending shares, with its key prompt and the
// exit status. It stands above the printer, the tones and the screen, which
// it closes, stops and restores.
#pragma once

#include "console/run_errors.hpp"

namespace console {

struct Console;

// The run ends because the terminal went away (InputClosed, or the display
// refused output): no key prompt, and nothing more is expected to show.
void note_hang_up(Console& console);
// The run ends because standard output refused bytes: nothing more is
// written there (the caller reports it on standard error).
void note_output_lost(Console& console);

// The closing sequence that every ending shares: close the printer, stop the
// tones, the key prompt after a RunError or a break (when both streams are
// the terminal), restore the screen. It never throws, whatever the devices
// do meanwhile. Returns the exit status: kEndStatus, kRunErrorStatus,
// kBreakStatus or kHangUpStatus.
int close_run(Console& console);

}  // namespace console
