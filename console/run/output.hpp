// The run's output above the Console: the planner's screen operations,
// print items on the current channel (the screen's, or the printer's for a
// statement that selects it), the ends of a report and of the printer's use,
// standard output, and bringing the display up to date. The operations that
// write change the grid only; the display is brought up to date (present)
// before the run waits, before a print statement to the printer, and at the
// end, in one write.
#pragma once

#include <optional>
#include <string_view>

#include "console/run_errors.hpp"
#include "console/screen.hpp"

namespace console {

struct Console;

// The screen operations of the planner.
void enter_text_mode(Console& console);
void set_columns(Console& console, int columns, std::optional<int> rows = std::nullopt,
                 const Site& site = Site::current());
void set_colors(Console& console, std::optional<int> foreground, std::optional<int> background,
                std::optional<int> border, const Site& site = Site::current());
void clear_view(Console& console);
void set_view(Console& console, int top, int bottom, const Site& site = Site::current());
void reset_view(Console& console);
void restore_screen(Console& console);

// One print item on the current channel. An EndLine item ends the print
// statement and makes the screen the current channel again.
void put_text(Console& console, std::string_view text, ItemSep sep, const Site& site = Site::current());

// Directs the next print statement to the printer (console/printer.hpp).
void select_printer(Console& console);

// The report written since the last call is complete: the port finishes
// it (a spooler's job ends here). Nothing is sent.
void end_report(Console& console, const Site& site = Site::current());

// Closes the device if a report opened it, finishing a report that was
// still underway; sends nothing.
void close_printer(Console& console);

// The statement's line end on the current channel, then the screen is current
// again; used by items that always end their statement (pictures).
void end_statement(Console& console);

// Shows or takes away the key row on row 25 (the line editor's toggle).
void set_key_row(Console& console, bool shown);

// Brings the display up to date with the grid, when something changed, and
// hands a transcript's finished text to standard output; the one path from
// the grid to the display.
void present(Console& console);

// Hands text for standard output outside the screen's rows (a fatal report,
// "*Break*") to it, noting whether a line was left open.
void write_outside_rows(Console& console, std::string_view text);

// Bytes for standard output: on the terminal they go into the grid as a
// teletype would, to go out with it; redirected they go to the stream
// unchanged, after the row so far.
void write_standard_output(Console& console, std::string_view bytes);

// Everything written so far goes out before the run waits (for a key, or
// in a pause).
void before_input_wait(Console& console);

}  // namespace console
