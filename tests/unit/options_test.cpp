// The command line as a table: arguments in, the run's options or a stop
// with its status and texts out; and the printer that the run then uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/options.hpp"

namespace {

TEST(Options, CommandLines) {
    struct Row {
        const char* note;
        std::vector<std::string_view> args;
        std::optional<int> status;
        bool csv = false;
        std::optional<std::string> printer;
        std::string outHas = "";
        std::string errHas = "";
    };
    const std::vector<Row> rows = {
        {"no arguments: the interactive planner", {}, std::nullopt, false, std::nullopt},
        {"--csv", {"--csv"}, std::nullopt, true, std::nullopt},
        {"a device", {"--printer=/dev/usb/lp0"}, std::nullopt, false, "/dev/usb/lp0"},
        {"a queue, and --csv beside it", {"--csv", "--printer=cups:office"}, std::nullopt, true, "cups:office"},
        {"the last --printer counts", {"--printer=a", "--printer=b"}, std::nullopt, false, "b"},
        {"an empty destination", {"--printer="}, 2, false, std::nullopt, "", "--printer needs a destination"},
        {"--printer without a value", {"--printer"}, 2, false, std::nullopt, "", "needs a value: --printer=DEST"},
        {"a flag given a value", {"--csv=yes"}, 2, false, std::nullopt, "", "'--csv' takes no value"},
        {"unknown option", {"--bogus"}, 2, false, std::nullopt, "", "unknown option '--bogus'"},
        {"a single dash is no abbreviation", {"-c"}, 2, false, std::nullopt, "", "unknown option '-c'"},
        {"a stray argument", {"plans.csv"}, 2, false, std::nullopt, "", "unexpected argument 'plans.csv'"},
        {"the help", {"--help"}, 0, false, std::nullopt, "--printer=DEST", ""},
        {"the help names the environment", {"--help"}, 0, false, std::nullopt, "MARQUENTIS_PRINTER", ""},
        {"the help gives the statuses", {"--help"}, 0, false, std::nullopt, "130", ""},
        {"the version", {"--version"}, 0, false, std::nullopt, "marquentis ", ""},
        {"an error before --help wins", {"--bogus", "--help"}, 2, false, std::nullopt, "", "unknown option"},
        {"a schedule", {"--schedule=8,3,3,0,40000,25,20"}, std::nullopt, false, std::nullopt},
        {"a schedule as CSV", {"--schedule=1,2,3,4,5,6,7", "--csv"}, std::nullopt, true, std::nullopt},
        {"a schedule without figures", {"--schedule="}, 2, false, std::nullopt, "", "needs the seven figures"},
        {"a sweep and its figures", {"--sweep=interest=3:8:0.5", "8,3,3,0,40000,25,20"}, std::nullopt, false, std::nullopt},
        {"the figures before the sweep", {"-1,3,3,0,1,2,3", "--sweep=years_of=1:3:1"}, std::nullopt, false, std::nullopt},
        {"a sweep without figures", {"--sweep=interest=1:2:1"}, 2, false, std::nullopt, "", "needs the figures"},
        {"figures without a sweep", {"8,3,3,0,40000,25,20"}, 2, false, std::nullopt, "", "unexpected argument"},
        {"two sets of figures", {"--sweep=interest=1:2:1", "1,1,1,1,1,1,1", "2,2,2,2,2,2,2"}, 2, false,
         std::nullopt, "", "unexpected argument '2,2,2,2,2,2,2'"},
        {"schedule and sweep at once", {"--schedule=1,1,1,1,1,1,1", "--sweep=interest=1:2:1", "1,1,1,1,1,1,1"}, 2,
         false, std::nullopt, "", "cannot be given together"},
        {"a chart without a schedule", {"--chart"}, 2, false, std::nullopt, "", "--chart goes with --schedule"},
        {"a chart with CSV", {"--schedule=1,1,1,1,1,1,1", "--chart", "--csv"}, 2, false, std::nullopt, "",
         "not with --csv"},
        {"the help lists the schedule", {"--help"}, 0, false, std::nullopt, "--schedule=FIGURES", ""},
        {"the help lists the sweep", {"--help"}, 0, false, std::nullopt, "--sweep=NAME=FROM:TO:STEP", ""},
    };
    for (const Row& row : rows) {
        const planner::CommandLine line = planner::parse_command_line(row.args);
        EXPECT_EQ(line.exitStatus, row.status) << row.note;
        if (!row.status) {
            EXPECT_EQ(line.options.csv, row.csv) << row.note;
            EXPECT_EQ(line.options.printer, row.printer) << row.note;
        }
        EXPECT_NE(line.out.find(row.outHas), std::string::npos) << row.note << ": " << line.out;
        EXPECT_NE(line.err.find(row.errHas), std::string::npos) << row.note << ": " << line.err;
        EXPECT_EQ(line.out.empty(), row.outHas.empty()) << row.note << ": help and version go to standard output";
        EXPECT_EQ(line.err.empty(), row.errHas.empty()) << row.note << ": complaints go to standard error";
    }
}

TEST(Options, HelpFitsTheTerminal) {
    const std::string help = planner::parse_command_line(std::vector<std::string_view>{"--help"}).out;
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
}

TEST(Options, PrinterDestination) {
    struct Row {
        const char* note;
        std::vector<std::string_view> args;
        std::optional<std::string> environment;
        std::string destination;
    };
    const std::vector<Row> rows = {
        {"the build's default", {}, std::nullopt, "/dev/lp0"},
        {"the environment", {}, "cups", "cups"},
        {"an empty environment value is no choice", {}, "", "/dev/lp0"},
        {"the command line before the environment", {"--printer=cups:q"}, "/dev/usb/lp1", "cups:q"},
    };
    for (const Row& row : rows) {
        const planner::CommandLine line = planner::parse_command_line(row.args);
        EXPECT_EQ(planner::printer_destination(line.options, row.environment, "/dev/lp0"), row.destination)
            << row.note;
    }
}

}  // namespace
