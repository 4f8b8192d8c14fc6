// The operations on the run's printer, above the Console: where a print
// statement goes, and the ends of a report and of the device's use. The
// channel itself, and what its bytes do, are console/printer.hpp's.
#pragma once

#include "console/run_errors.hpp"

namespace console {

struct Console;

// Directs the next print statement to the printer.
void select_printer(Console& console);

// The report written since the last call is complete: the port finishes
// it (a spooler's job ends here). Nothing is sent.
void end_report(Console& console, const Site& site = Site::current());

// Closes the device if a report opened it, finishing a report that was
// still underway; sends nothing.
void close_printer(Console& console);

}  // namespace console
