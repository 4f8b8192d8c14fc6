/*
 * Switches print output to the console's printer and forwards report ends and closing to it.
 */
#include "console/run/printing.hpp"

#include "console/console.hpp"

namespace console {

// Stays in force until end_statement makes the screen current again.
void select_printer(Console& console) { console.current = &console.printer; }

void end_report(Console& console, const Site& site) { console.printer.end_report(site); }

void close_printer(Console& console) { console.printer.close(); }

}  // namespace console
