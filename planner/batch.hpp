// Many plans at once: plans read from standard input, one per line, and
// their results written to standard output as comma-separated lines.
//
// Input: CSV as spreadsheets write it (planner/csv_reader.hpp: quotes, LF,
// CR LF or CR line ends, "," or ";" as the separator, a decimal comma in a
// ";" file), one plan a record: the seven figures of the form in its order,
// each read by the form's own number syntax; empty fields after the seventh
// do not count. Blank lines, rows of empty cells and lines whose first
// character is "#" are skipped, and so is a first record none of whose first
// seven fields is a number (a line of column names); a first record with a
// number in it is a plan like any other. A UTF-8 byte-order mark at the
// start of the input is skipped. Output: the header, then one line per plan,
// in the order read, each written as soon as its line end is read. A plan
// that cannot be read or computed gets empty results and the reason in its
// last field, and the run goes on with the next record.
#pragma once

#include <cstddef>
#include <string>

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

// "marquentis: 1 of 3 plans failed" with its line end, the noun agreeing
// with the count of plans ("1 of 1 plan failed").
std::string failed_plans_line(std::size_t failed, std::size_t plans);

}  // namespace planner
