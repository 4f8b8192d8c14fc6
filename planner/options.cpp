#include "planner/options.hpp"

#include <algorithm>
#include <array>
#include <string>

#ifndef MARQUENTIS_VERSION
#define MARQUENTIS_VERSION "0"
#endif
// The build's printer, for --help.
#ifndef MARQUENTIS_DEFAULT_PRINTER
#define MARQUENTIS_DEFAULT_PRINTER "auto"
#endif

namespace planner {
namespace {

struct OptionRow {
    std::string_view name;   // with its leading "--"
    std::string_view value;  // the value's name in --help; empty for a flag
    std::string_view help;
    // Sets the option; a text is a complaint about the value.
    std::optional<std::string> (*apply)(Options&, std::string_view value);
};

constexpr std::string_view kProgram = "marquentis";

constexpr std::array<OptionRow, 5> kOptions{{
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
    {"--chart", "", "with --schedule: a bar of the balance a row",
     [](Options& o, std::string_view) -> std::optional<std::string> {
         o.chart = true;
         return std::nullopt;
     }},
    {"--sweep", "NAME=FROM:TO:STEP", "one plan per value of a figure, as CSV",
     [](Options& o, std::string_view range) -> std::optional<std::string> {
         if (range.empty()) return std::string("--sweep needs a range: --sweep=NAME=FROM:TO:STEP FIGURES");
         o.sweep = std::string(range);
         return std::nullopt;
     }},
}};

std::string help_text() {
    std::string text = std::string("Usage: ") + std::string(kProgram) + " [OPTION]...\n";
    text += "       " + std::string(kProgram) + " --csv < PLANS.csv\n";
    text += "       " + std::string(kProgram) + " --schedule=I,F,D,L,A,T1,T2 [--csv | --chart]\n";
    text += "       " + std::string(kProgram) + " --sweep=NAME=FROM:TO:STEP I,F,D,L,A,T1,T2\n";
    text +=
        "A retirement savings planner. On a terminal it shows its form; with standard\n"
        "input or output redirected it reads the answers as typed keys and writes the\n"
        "screen's rows as plain text.\n\nOptions:\n";
    auto add = [&text](std::string_view left, std::string_view help) {
        std::string line = "  " + std::string(left);
        line.resize(std::max<std::size_t>(line.size() + 2, 29), ' ');
        text += line + std::string(help) + "\n";
    };
    for (const OptionRow& row : kOptions)
        add(row.value.empty() ? std::string(row.name) : std::string(row.name) + "=" + std::string(row.value),
            row.help);
    add("--help", "show this help and stop");
    add("--version", "show the version and stop");
    text +=
        "\nEnvironment:\n"
        "  MARQUENTIS_PRINTER  the printer without --printer (built in: " MARQUENTIS_DEFAULT_PRINTER ")\n"
        "  NO87                its value is shown once at start\n"
        "\nExit status:\n"
        "  0    ended by E or at the end of the input; --csv: every plan computed\n"
        "  1    ended by an error; --csv: a plan failed (the count on standard error)\n"
        "  2    wrong command line, or figures that do not read\n"
        "  129  the terminal went away\n"
        "  70   a failure of the program itself (the message on standard error)\n"
        "  130  interrupted (Ctrl-C, Ctrl-Break)\n";
    return text;
}

CommandLine usage_error(std::string message) {
    CommandLine line;
    line.exitStatus = kExitUsage;
    line.err = std::string(kProgram) + ": " + message + "\nTry '" + std::string(kProgram) + " --help'.\n";
    return line;
}

CommandLine stop_with(std::string out) {
    CommandLine line;
    line.exitStatus = 0;
    line.out = std::move(out);
    return line;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args) {
    CommandLine line;
    for (const std::string_view arg : args) {
        if (arg == "--help") return stop_with(help_text());
        if (arg == "--version") return stop_with(std::string(kProgram) + " " + MARQUENTIS_VERSION + "\n");
        // The one operand: the figures that a sweep varies (they may start
        // with a minus sign; options start with two).
        const bool letterOption = arg.size() > 1 && arg[0] == '-' && ((arg[1] | 0x20) >= 'a' && (arg[1] | 0x20) <= 'z');
        if (!arg.starts_with("--") && !letterOption) {
            if (line.options.figures) return usage_error("unexpected argument '" + std::string(arg) + "'");
            line.options.figures = std::string(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionRow* found = nullptr;
        for (const OptionRow& row : kOptions)
            if (row.name == name) found = &row;
        if (!found || !name.starts_with("--")) return usage_error("unknown option '" + std::string(arg) + "'");
        if (found->value.empty() && equals != std::string_view::npos)
            return usage_error("option '" + std::string(name) + "' takes no value");
        if (!found->value.empty() && equals == std::string_view::npos)
            return usage_error("option '" + std::string(name) + "' needs a value: " + std::string(name) + "=" +
                               std::string(found->value));
        const std::string_view value = equals == std::string_view::npos ? "" : arg.substr(equals + 1);
        if (auto complaint = found->apply(line.options, value)) return usage_error(*complaint);
    }
    const Options& o = line.options;
    if (o.schedule && o.sweep) return usage_error("--schedule and --sweep cannot be given together");
    if (o.figures && !o.sweep) return usage_error("unexpected argument '" + *o.figures + "'");
    if (o.sweep && !o.figures) return usage_error("--sweep needs the figures after it: --sweep=NAME=FROM:TO:STEP I,F,D,L,A,T1,T2");
    if (o.chart && !o.schedule) return usage_error("--chart goes with --schedule");
    if (o.chart && o.csv) return usage_error("--chart draws under the text schedule, not with --csv");
    return line;
}

std::string printer_destination(const Options& options, const std::optional<std::string>& environmentValue,
                                std::string_view buildDefault) {
    if (options.printer) return *options.printer;
    if (environmentValue && !environmentValue->empty()) return *environmentValue;
    return std::string(buildDefault);
}

}  // namespace planner
