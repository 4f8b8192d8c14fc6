// The command line. (The printer it may name is chosen, with the
// environment's and the build's, in platform/printer_destination.)
//
// Every option is one row of a table (options.cpp): its name, whether it
// takes a value, the line --help shows for it, and what it sets. Adding an
// option is adding a row and a field.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace planner {

struct Options {
    bool csv = false;
    std::optional<std::string> printer;   // --printer=DEST
    std::optional<std::string> schedule;  // --schedule=FIGURES
    std::optional<std::string> sweep;     // --sweep=NAME=FROM:TO:STEP
    bool chart = false;                   // --chart, with --schedule
    std::optional<std::string> figures;   // the figures that --sweep varies or --solve solves
    std::optional<std::string> solve;     // --solve=NAME[=LO:HI]
    std::optional<std::string> solveFor;  // --for=RESULT=VALUE
    bool solveSchedule = false;           // --schedule beside --solve: the solved plan's schedule
    // --risk=VOLATILITY FIGURES and what goes with it alone.
    std::optional<std::string> risk;
    std::optional<std::string> deposit;  // --deposit=MONTHLY
    std::optional<std::string> runs;     // --runs=N
    std::optional<std::string> seed;     // --seed=N
    std::optional<std::string> threads;  // --threads=N
};

// What the command line asks for: a run with these options, or to stop at
// once with a status and texts for standard output and standard error.
struct CommandLine {
    Options options;
    std::optional<int> exitStatus;
    std::string out;
    std::string err;
};

// `args` are the arguments after the program's name.
CommandLine parse_command_line(std::span<const std::string_view> args);

}  // namespace planner
