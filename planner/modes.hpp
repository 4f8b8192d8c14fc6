// The modes that answer one command line on standard output, away from the
// screen: --schedule, --sweep and --solve. Each takes the option's texts and gives
// back an exit status with what goes to standard output and standard error;
// main writes them. (--csv reads its plans from standard input as they come:
// batch.hpp.)
//
// Messages begin "marquentis: " and end with LF. The arithmetic of the run
// must have been established.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace planner {

enum class ScheduleFormat : std::uint8_t { Text, Csv };

// --schedule=FIGURES: the plan's schedule into `out` (text with its footer,
// and with `chart` the balance chart under it; or CSV, where `chart` adds
// nothing) and 0. Figures that do not read, or a schedule of more than
// kMaxScheduleRows rows: a message line in `err` and 2. Negative years (a
// schedule runs from now forward), or a RunError of the plan: a message line
// in `err` and 1. `out` is empty unless 0 comes back.
int run_schedule(std::string_view figures, ScheduleFormat format, bool chart, bool utf8, std::string& out,
                 std::string& err);

// Takes the output in pieces as it is made.
using OutputSink = std::function<void(std::string_view)>;

enum class SweepFormat : std::uint8_t { Text, Csv };

// --sweep=RANGE FIGURES (FIGURES may hold x or X in the swept figure's
// place): as CSV, the header of the plan line and one line per value, each
// as the batch mode writes it (a plan that raises a RunError carries its
// message in the error field); as text, the table of sweep.hpp's SweepTable.
// Handed to `write` in pieces of some tens of kilobytes. Every line is
// written whether or not its plan held: 0 when all did, else 1 with
// "marquentis: N of M plans failed" in `err`. A sweep or figures that do
// not read: nothing written, a message line in `err` and 2.
int run_sweep(std::string_view range, std::string_view figures, SweepFormat format, const OutputSink& write,
              std::string& err);

// The same, collecting the output in `out`.
int run_sweep(std::string_view range, std::string_view figures, SweepFormat format, std::string& out,
              std::string& err);

enum class SolveOutput : std::uint8_t { Text, Csv, Schedule };

// --solve=NAME[=LO:HI] --for=RESULT=VALUE FIGURES (solve.hpp has the
// search): FIGURES with x in the place of the figure NAME, RESULT one of the
// five results by its CSV name. The answer into `out` and 0: as text (the
// figure with its form label and picture, the target, the five results as
// the form shows them), as CSV (the plan line's header and the solved
// plan's line) or as the answer's line and the solved plan's schedule (with
// `chart`, its chart under it). Where more than one value gives the result,
// the smallest is the answer, and how many were found is said (for CSV, on
// `err`). No value that gives it: a message in `err` with the result at the
// range's ends, and 1. Texts that do not read, or a solved plan whose
// schedule is refused: a message line in `err` and 2 (1 for negative years,
// as --schedule). `out` is empty unless 0 comes back.
int run_solve(std::string_view solve, std::string_view target, std::string_view figures, SolveOutput output,
              bool chart, bool utf8, std::string& out, std::string& err);

}  // namespace planner
