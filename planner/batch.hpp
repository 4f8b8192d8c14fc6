// Many plans at once: plans read from standard input, one per line, and
// their results written to standard output as comma-separated lines.
//
// Input: the seven figures of the form in its order, separated by commas,
// each read by the form's own number syntax; CR LF or LF line ends. Empty
// lines and lines whose first character is "#" are skipped, and so is a
// first line whose first field is not a number at all (a line of column
// names). Output: the header, then one line per plan, in the order read. A
// plan that cannot be read or computed gets empty results and the reason in
// its last field, and the run goes on with the next line.
#pragma once

#include <cstddef>

#include "console/devices.hpp"

namespace planner {

struct BatchSummary {
    std::size_t plans = 0;   // lines that were plans (read or not)
    std::size_t failed = 0;  // of which could not be read or computed
    bool interrupted = false;
    // The errno of a read of standard input that failed (the batch stops
    // there); 0 when the input was read to its end.
    int readError = 0;
};

// Works through the whole input; stops early on an interrupt, a failed read,
// or a standard output that can no longer be written (the OutputFailed of
// `streams` comes through to the caller, the lines written so far stand).
BatchSummary run_batch(console::StandardStreams& streams);

}  // namespace planner
