/*
 * Turns the argument list into either a filled set of options or an immediate stop with a status
 * and a text. One table drives the parsing, the matching of abbreviations and the help listing.
 * Parsing first looks ahead for a solve, then walks the arguments in order and keeps their values
 * as raw text, and checks which options go together only after the last one is read. The first
 * complaint ends the work. Numbers and figures inside the values are not read here.
 */
#include "planner/options.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/run_errors.hpp"
#include "console/message_text.hpp"
#include "planner/figures.hpp"
#include "planner/solve.hpp"

#ifndef MARQUENTIS_VERSION
// Lets the file compile when the build defines no version; --version then prints "marquentis 0".
#define MARQUENTIS_VERSION "0"
#endif
// The build's printer, for --help.
#ifndef MARQUENTIS_DEFAULT_PRINTER
#define MARQUENTIS_DEFAULT_PRINTER "auto"
#endif

namespace planner {
namespace {

// The setter is a plain function pointer, so a row's lambda must capture nothing; that also lets
// the table be constexpr.
struct OptionRow {
    std::string_view name;   // with its leading "--"
    // Decides parsing as well as help: a row with an empty text refuses "=" and does not take the
    // next argument as its value.
    std::string_view value;  // the value's name in --help; empty for a flag
    std::string_view help;
    // Sets the option; a text is a complaint about the value.
    std::optional<std::string> (*apply)(Options&, std::string_view value);
};

constexpr std::string_view kProgram = "marquentis";

// An option whose value is kept as given, to be read where it is used.
template <std::optional<std::string> Options::*Field>
std::optional<std::string> keep_value(Options& o, std::string_view value) {
    // An empty value is stored too, so "--runs=" counts as given and is left to whoever reads the
    // number. The rows with a value and a lambda of their own refuse an empty one instead.
    o.*Field = std::string(value);
    return std::nullopt;
}

// The size goes with the rows: too small does not compile, and too large leaves a blank row with a
// null setter that --help would list. Row order is the order of the help listing and of the
// possibilities named for an ambiguous abbreviation.
constexpr std::array<OptionRow, 12> kOptions{{
    {"--csv", "", "plans from standard input, one a line, to CSV",
     [](Options& o, std::string_view) -> std::optional<std::string> {
         o.csv = true;
         return std::nullopt;
     }},
    {"--printer", "DEST", "print on auto, cups[:QUEUE], file:PATH or a device",
     [](Options& o, std::string_view dest) -> std::optional<std::string> {
         if (dest.empty()) return std::string("--printer needs a destination: --printer=DEST");
         o.printer = std::string(dest);
         return std::nullopt;
     }},
    {"--schedule", "FIGURES", "the year-by-year schedule of one plan",
     [](Options& o, std::string_view figures) -> std::optional<std::string> {
         if (figures.empty()) return std::string("--schedule needs the seven figures: --schedule=I,F,D,L,A,T1,T2");
         o.schedule = std::string(figures);
         return std::nullopt;
     }},
    {"--chart", "", "a bar a row (--schedule), a fan chart (--risk)",
     [](Options& o, std::string_view) -> std::optional<std::string> {
         o.chart = true;
         return std::nullopt;
     }},
    {"--sweep", "NAME=FROM:TO:STEP", "one plan per value of a figure: a table, or CSV",
     [](Options& o, std::string_view range) -> std::optional<std::string> {
         if (range.empty()) return std::string("--sweep needs a range: --sweep=NAME=FROM:TO:STEP FIGURES");
         o.sweep = std::string(range);
         return std::nullopt;
     }},
    {"--solve", "NAME[=LO:HI]", "the figure x of FIGURES that gives --for",
     [](Options& o, std::string_view solve) -> std::optional<std::string> {
         if (solve.empty()) return std::string("--solve needs a figure's name: --solve=NAME[=LO:HI]");
         o.solve = std::string(solve);
         return std::nullopt;
     }},
    {"--for", "RESULT=VALUE", "with --solve: the result wanted, by its CSV name",
     [](Options& o, std::string_view target) -> std::optional<std::string> {
         if (target.empty()) return std::string("--for needs a result and its value: --for=RESULT=VALUE");
         o.solveFor = std::string(target);
         return std::nullopt;
     }},
    // --risk and the options that go with it alone.
    {"--risk", "VOLATILITY", "the chance FIGURES' plan lasts as interest varies",
     [](Options& o, std::string_view volatility) -> std::optional<std::string> {
         if (volatility.empty()) return std::string("--risk needs the volatility: --risk=VOLATILITY FIGURES");
         o.risk = std::string(volatility);
         return std::nullopt;
     }},
    {"--deposit", "MONTHLY", "with --risk: the first monthly deposit made",
     keep_value<&Options::deposit>},
    {"--runs", "N", "with --risk: how many runs (default 10000)",
     keep_value<&Options::runs>},
    {"--seed", "N", "with --risk: the seed, 0 to 2^64-1 (default 1)",
     keep_value<&Options::seed>},
    {"--threads", "N", "with --risk: threads (default: every processor)",
     keep_value<&Options::threads>},
}};

// Items separated by commas, the last ended by a point, on lines of at most
// 78 columns indented by two.
std::string wrapped(const std::vector<std::string>& items) {
    std::string text;
    // One space here and one before each item make the indent of two.
    std::string line = " ";
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string item = items[k] + (k + 1 == items.size() ? "." : ",");
        // The 1 counts the space that goes before the item, and the item already has its comma or
        // point, so a line may fill column 78 exactly but not pass it.
        if (line.size() + 1 + item.size() > 78) {
            text += line + "\n";
            line = " ";
        }
        line += " " + item;
    }
    return text + line + "\n";
}

// The ranges that --solve searches unless it is given one, as --help lists
// them: the figures of one range together, in the form's order.
std::string solve_ranges_text() {
    std::vector<std::string> items;
    for (std::size_t k = 0; k < kPlanFigures;) {
        std::size_t end = k + 1;
        // Only neighbours are grouped: figures with equal ranges but a different one between them
        // get separate items. The scan stops at the first figure whose range differs, and k
        // continues from there.
        while (end < kPlanFigures && kDefaultSolveRanges[end].low == kDefaultSolveRanges[k].low &&
               kDefaultSolveRanges[end].high == kDefaultSolveRanges[k].high)
            ++end;
        std::string item;
        for (std::size_t n = k; n < end; ++n) {
            // The separator goes before each name but the first, and the last name gets the word,
            // so three names read "A, B and C" and two read "A and B".
            if (n != k) item += n + 1 == end ? " and " : ", ";
            item += figure_name(static_cast<int>(n));
        }
        item += " " + solve_number_text(kDefaultSolveRanges[k].low) + ":" +
                solve_number_text(kDefaultSolveRanges[k].high);
        items.push_back(item);
        k = end;
    }
    return wrapped(items);
}

std::string help_text() {
    std::string text = std::string("Usage: ") + std::string(kProgram) + " [OPTION]...\n";
    text += "       " + std::string(kProgram) + " --csv < PLANS.csv\n";
    text += "       " + std::string(kProgram) + " --schedule=FIGURES [--csv | --chart]\n";
    text += "       " + std::string(kProgram) + " --sweep=NAME=FROM:TO:STEP FIGURES [--csv]\n";
    text += "       " + std::string(kProgram) + " --solve=NAME[=LO:HI] --for=RESULT=VALUE FIGURES\n";
    text += "                  [--csv | --schedule [--chart]]\n";
    text += "       " + std::string(kProgram) + " --risk=VOLATILITY FIGURES [--deposit=MONTHLY] [--runs=N]\n";
    text += "                  [--seed=N] [--threads=N] [--csv | --chart]\n";
    text +=
        "A retirement savings planner. On a terminal it shows its form; with standard\n"
        "input or output redirected it reads the answers as typed keys and writes the\n"
        "screen's rows as plain text.\n\nOptions:\n";
    auto add = [&text](std::string_view left, std::string_view help) {
        std::string line = "  " + std::string(left);
        // Help texts start after 29 characters, or two spaces past a longer left part. The --sweep
        // row is 27 characters with its indent, so it just reaches that column without pushing its
        // text out of line.
        line.resize(std::max<std::size_t>(line.size() + 2, 29), ' ');
        text += line + std::string(help) + "\n";
    };
    for (const OptionRow& row : kOptions)
        add(row.value.empty() ? std::string(row.name) : std::string(row.name) + "=" + std::string(row.value),
            row.help);
    // These two are added by hand because they have no row in the table; their short forms are
    // known only to the parser's own comparisons.
    add("-h, --help", "show this help and stop");
    add("-V, --version", "show the version and stop");
    text += "An option's value may follow it as the next argument too (--printer DEST),\n"
            "unless it is one of the options: then it is given with = (--printer=--csv).\n";
    text += "\nFIGURES are the form's seven figures in its order, separated by commas,\n"
            "each written as in the form; their names, which --sweep's NAME takes:\n";
    for (const FigureField& figure : kFigureFields) add(figure.name, figure.meaning);
    text += "\n--sweep writes a table on a terminal and CSV to a file or pipe or with --csv;\n"
            "the swept figure may be written x there.\n";
    text += "\nWith --solve, one of the FIGURES is x (or X) and NAME names it. RESULT is a\n"
            "result's name in the CSV header:\n";
    std::vector<std::string> resultNames;
    for (const ResultField& result : kResultFields) resultNames.emplace_back(result.name);
    text += wrapped(resultNames);
    text += "The range searched unless LO:HI is given:\n" + solve_ranges_text();
    text +=
        "\nEnvironment:\n"
        "  MARQUENTIS_PRINTER  the printer without --printer (built in: " MARQUENTIS_DEFAULT_PRINTER ")\n"
        "  NO87                its value is shown once at start\n"
        "\nExit status:\n"
        "  0    ended by E or at the end of the input; --csv: every plan computed\n"
        "  1    ended by an error; --csv: a plan failed (the count on standard error);\n"
        "       --solve: no value of the figure gives the result\n"
        "  2    wrong command line, or figures that do not read\n"
        "  70   a failure of the program itself (the message on standard error)\n"
        "  129  the terminal went away, or standard input could not be read\n"
        "  130  interrupted (Ctrl-C, Ctrl-Break)\n";
    return text;
}

std::string version_text() { return std::string(kProgram) + " " + MARQUENTIS_VERSION + "\n"; }

// Takes the message without program name or line end, both added here. The result starts from a
// fresh CommandLine, so options read before the complaint are dropped, and the set exitStatus is
// what marks it as a stop and not a run.
CommandLine usage_error(std::string message) {
    CommandLine line;
    line.exitStatus = console::kUsageStatus;
    line.err = std::string(kProgram) + ": " + message + "\nTry '" + std::string(kProgram) + " --help'.\n";
    return line;
}

CommandLine stop_with(std::string out) {
    CommandLine line;
    line.exitStatus = console::kEndStatus;
    line.out = std::move(out);
    return line;
}

// The option named `name` (with its "--"), or one whose name it begins
// unambiguously, as GNU tools take "--sched" for "--schedule". --help and
// --version count among the names an abbreviation may mean.
const OptionRow* find_option(std::string_view name, std::string& complaint) {
    // Static because a pointer to them may be returned. Their setter is null, so a caller must
    // deal with both names before it calls apply.
    static constexpr OptionRow kHelp{"--help", "", "", nullptr};
    static constexpr OptionRow kVersion{"--version", "", "", nullptr};
    std::vector<const OptionRow*> candidates;
    for (const OptionRow& row : kOptions) candidates.push_back(&row);
    candidates.push_back(&kHelp);
    candidates.push_back(&kVersion);
    std::vector<const OptionRow*> begun;
    for (const OptionRow* row : candidates) {
        // An exact name wins at once, whatever abbreviations were gathered before it.
        if (row->name == name) return row;
        // The length test keeps a bare "--", as cut from "--=x", from matching every name. For
        // example, "--sc" leaves only --schedule, while "--s" begins --schedule, --sweep, --solve
        // and --seed and is reported as ambiguous.
        if (name.size() > 2 && row->name.starts_with(name)) begun.push_back(row);
    }
    if (begun.size() == 1) return begun.front();
    // When nothing matches, the complaint stays as it was, and the caller takes an empty one to
    // mean an unknown option.
    if (begun.size() > 1) {
        complaint = "option '" + console::escaped_text(name) + "' is ambiguous; possibilities:";
        for (const OptionRow* row : begun) complaint += " '" + std::string(row->name) + "'";
    }
    return nullptr;
}

// Whether `arg` names one of this program's own options (an abbreviation
// included), with or without a value after "=".
bool is_own_option(std::string_view arg) {
    // Compared apart because find_option knows only names with two dashes. Other texts with a
    // single dash, such as -5, are not options here and can follow an option as its value.
    if (arg == "-h" || arg == "-V") return true;
    std::string ignored;
    return arg.starts_with("--") && find_option(arg.substr(0, arg.find('=')), ignored) != nullptr;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args) {
    CommandLine line;
    bool optionsEnded = false;
    // Beside --solve, --schedule is a flag: the figures are the operand.
    bool solving = false;
    // A separate pass, because --schedule may stand before --solve and its meaning must be known
    // when the walk below reaches it. A detached value cannot be mistaken for --solve in an
    // accepted line, since the walk refuses one of the program's own options in that place.
    for (const std::string_view arg : args) {
        if (arg == "--") break;
        std::string ignored;
        const OptionRow* row = arg.starts_with("--") ? find_option(arg.substr(0, arg.find('=')), ignored) : nullptr;
        if (row && row->name == "--solve") solving = true;
    }
    bool scheduleFlag = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Answers as soon as it is reached: a mistake earlier on the line is still reported first,
        // and later arguments are not looked at.
        if (!optionsEnded && (arg == "-h" || arg == "--help")) return stop_with(help_text());
        if (!optionsEnded && (arg == "-V" || arg == "--version"))
            return stop_with(version_text());
        // The one operand: the figures that a sweep varies or a solve solves (they may start
        // with a minus sign; options start with a letter after theirs).
        const bool letterOption = arg.size() > 1 && arg[0] == '-' && ((arg[1] | 0x20) >= 'a' && (arg[1] | 0x20) <= 'z');
        // The 0x20 bit folds ASCII capitals to small letters, so -P and -p both count as options
        // and end as unknown ones, while "-500,0" or a lone "-" is an operand. After "--"
        // everything is an operand.
        if (optionsEnded || (!arg.starts_with("--") && !letterOption)) {
            if (line.options.figures) return usage_error("unexpected argument '" + console::escaped_text(arg) + "'");
            line.options.figures = std::string(arg);
            continue;
        }
        // Only the first "=" splits, so --sweep=NAME=1:5:1 has the value NAME=1:5:1. Without one,
        // find gives npos and substr takes the entire argument as the name.
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        std::string complaint;
        const OptionRow* found = name.starts_with("--") ? find_option(name, complaint) : nullptr;
        if (!found)
            return usage_error(complaint.empty() ? "unknown option '" + console::escaped_text(arg) + "'" : complaint);
        if (found->value.empty() && equals != std::string_view::npos)
            return usage_error("option '" + std::string(found->name) + "' takes no value");
        // Reached by abbreviations such as --h, the full spellings having been answered above.
        // Both returns must stay ahead of the apply call, as these rows have no setter.
        if (found->name == "--help") return stop_with(help_text());
        if (found->name == "--version") return stop_with(version_text());
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (solving && found->name == "--schedule") {
            // Nothing is consumed, so the next argument stays free to be the operand. With figures
            // attached by "=", --schedule takes the branch above and is refused after the walk.
            scheduleFlag = true;
            continue;
        } else if (!found->value.empty()) {
            // "--name VALUE": the next argument is the value.
            if (i + 1 == args.size())
                return usage_error("option '" + std::string(found->name) + "' needs a value: " +
                                   std::string(found->name) + "=" + std::string(found->value));
            // One of this program's own options is not taken for a value
            // ("--printer --csv" lacks the printer); a value that reads as one
            // is given with "=".
            if (is_own_option(args[i + 1]))
                return usage_error("option '" + std::string(found->name) + "' needs a value, and '" +
                                   console::escaped_text(args[i + 1]) + "' is an option (for that value give " +
                                   std::string(found->name) + "=" + console::escaped_text(args[i + 1]) + ")");
            // The increment also steps the loop past the value, which would otherwise be read
            // again as an argument.
            value = args[++i];
        }
        // A flag gets an empty value and ignores it. A repeated option overwrites the earlier one,
        // so --runs=1 --runs=2 leaves 2, unlike a second operand, which is refused.
        if (auto why = found->apply(line.options, value)) return usage_error(*why);
    }
    Options& o = line.options;
    const bool riskAlone = o.deposit || o.runs || o.seed || o.threads;
    // This branch returns in every case, so the checks after it can take --risk as absent. A bare
    // --schedule needs no test of its own: it is accepted only beside --solve, which is refused
    // here.
    if (o.risk) {
        if (o.schedule || o.sweep || o.solve || o.solveFor)
            return usage_error("--risk goes with none of --schedule, --sweep, --solve and --for");
        if (!o.figures) return usage_error("--risk needs the figures after it: --risk=VOLATILITY I,F,D,L,A,T1,T2");
        if (o.chart && o.csv) return usage_error("--chart draws under the text, not with --csv");
        return line;
    }
    if (riskAlone) return usage_error("--deposit, --runs, --seed and --threads go with --risk");
    if (o.solve) {
        if (o.schedule)
            return usage_error("with --solve, --schedule takes no figures: they follow as FIGURES, with x in them");
        // Copied only after --schedule=FIGURES has been refused, and before the --csv and --chart
        // checks below, which read it.
        o.solveSchedule = scheduleFlag;
        if (o.sweep) return usage_error("--solve and --sweep cannot be given together");
        if (!o.solveFor) return usage_error("--solve needs the result wanted: --for=RESULT=VALUE");
        if (!o.figures)
            return usage_error("--solve needs the figures after it, x in the place of the one solved: "
                               "--solve=NAME --for=RESULT=VALUE I,F,D,L,A,T1,T2");
        if (o.solveSchedule && o.csv) return usage_error("--solve writes the schedule or CSV, not both");
        if (o.chart && !o.solveSchedule) return usage_error("--chart goes with --schedule");
        return line;
    }
    if (scheduleFlag) return usage_error("option '--schedule' needs a value: --schedule=FIGURES");
    if (o.solveFor) return usage_error("--for goes with --solve");
    if (o.schedule && o.sweep) return usage_error("--schedule and --sweep cannot be given together");
    // Solve and risk have returned by now, so only a sweep can still use the operand. It cannot be
    // refused during the walk, because the option that wants it may come after it.
    if (o.figures && !o.sweep) return usage_error("unexpected argument '" + console::escaped_text(*o.figures) + "'");
    if (o.sweep && !o.figures) return usage_error("--sweep needs the figures after it: --sweep=NAME=FROM:TO:STEP I,F,D,L,A,T1,T2");
    // This also refuses --chart with --sweep, since a schedule and a sweep together were turned
    // away above.
    if (o.chart && !o.schedule) return usage_error("--chart goes with --schedule or --risk");
    if (o.chart && o.csv) return usage_error("--chart draws under the text schedule, not with --csv");
    // With exitStatus unset the caller goes on to a run; an empty command line ends here too, with
    // every option at its default.
    return line;
}

}  // namespace planner
