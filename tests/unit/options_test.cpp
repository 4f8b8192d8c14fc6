// The command line as a table: arguments in, the run's options or a stop
// with its status and texts out; and the printer that the run then uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "planner/options.hpp"

namespace {

// Hands argument lists to parse_command_line and checks what comes back: an exit status, the texts
// for the two output streams, and the options. No status means that the run goes ahead, 0 that
// help or the version was printed, and 2 that the command line was refused. The first three tests
// use tables of cases. The fourth builds its cases from the manual page: synopsis_lines extracts
// the words, expand turns them into separate commands, with_values fills in the placeholders, and
// the parser must accept each result. The last test measures the help text.
TEST(Options, CommandLines) {
    struct Row {
        const char* note;
        // The views point into string literals, which live as long as the program, so the rows can
        // keep them.
        std::vector<std::string_view> args;
        std::optional<int> status;
        bool csv = false;
        std::optional<std::string> printer;
        // A piece of the text expected on standard output, and errHas the same for standard error.
        // Left empty, it demands that the stream itself be empty, not that its content be ignored.
        std::string outHas = "";
        std::string errHas = "";
    };
    // The parser sorts arguments but does not read the figures: a sweep with x among them passes
    // here. A leading dash does not make an option of -1,3,3,0,1,2,3, though -c and -x are
    // refused. After an option that needs a value, the next word is refused only if it matches a
    // known option, so --fast can be a destination while --csv needs the form with the equals
    // sign.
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
        {"a chart without a schedule", {"--chart"}, 2, false, std::nullopt, "", "--chart goes with --schedule or --risk"},
        {"a chart with CSV", {"--schedule=1,1,1,1,1,1,1", "--chart", "--csv"}, 2, false, std::nullopt, "",
         "not with --csv"},
        {"the help lists the schedule", {"--help"}, 0, false, std::nullopt, "--schedule=FIGURES", ""},
        {"the help lists the sweep", {"--help"}, 0, false, std::nullopt, "--sweep=NAME=FROM:TO:STEP", ""},
        {"the help says where the sweep writes what", {"--help"}, 0, false, std::nullopt,
         "--sweep writes a table on a terminal and CSV to a file or pipe or with --csv", ""},
        {"a sweep takes --csv", {"--sweep=interest=1:2:1", "x,3,3,0,40000,25,20", "--csv"}, std::nullopt, true,
         std::nullopt},
        {"the help names the figures", {"--help"}, 0, false, std::nullopt, "  deposit_growth  ", ""},
        {"-h", {"-h"}, 0, false, std::nullopt, "Usage: marquentis", ""},
        {"-V", {"-V"}, 0, false, std::nullopt, "marquentis ", ""},
        {"a value as the next argument", {"--printer", "cups:office"}, std::nullopt, false, "cups:office"},
        {"the next argument is the value unless it is an option", {"--printer", "--csv"}, 2, false, std::nullopt, "",
         "option '--printer' needs a value, and '--csv' is an option (for that value give --printer=--csv)"},
        {"an option's name as the value, given with =", {"--printer=--csv"}, std::nullopt, false, "--csv"},
        {"a value that only starts like an option", {"--printer", "--fast"}, std::nullopt, false, "--fast"},
        {"a spaced schedule", {"--schedule", "8,3,3,0,40000,25,20", "--csv"}, std::nullopt, true, std::nullopt},
        {"a spaced sweep", {"--sweep", "interest=3:8:1", "8,3,3,0,40000,25,20"}, std::nullopt, false, std::nullopt},
        {"a spaced value at the end is missing", {"--csv", "--printer"}, 2, false, std::nullopt, "",
         "needs a value: --printer=DEST"},
        {"an abbreviation", {"--pri=cups", "--cs"}, std::nullopt, true, "cups"},
        {"an abbreviation of --help", {"--he"}, 0, false, std::nullopt, "Usage: marquentis", ""},
        {"an ambiguous abbreviation", {"--s=1,1,1,1,1,1,1"}, 2, false, std::nullopt, "",
         "option '--s' is ambiguous; possibilities: '--schedule' '--sweep'"},
        {"an abbreviated flag given a value", {"--cs=yes"}, 2, false, std::nullopt, "", "'--csv' takes no value"},
        {"-- ends the options", {"--sweep=interest=1:2:1", "--", "-1,3,3,0,1,2,3"}, std::nullopt, false,
         std::nullopt},
        {"after --, -h is an operand", {"--", "-h"}, 2, false, std::nullopt, "", "unexpected argument '-h'"},
        {"another letter option", {"-x"}, 2, false, std::nullopt, "", "unknown option '-x'"},
        {"a solve", {"--solve=years_until", "--for=initial_monthly_payment=500", "8,3,3,0,40000,x,20"}, std::nullopt,
         false, std::nullopt},
        {"a solve as CSV", {"--solve=lump_sum=0:1E7", "--for=savings_at_retirement=8E5", "8,3,3,x,40000,25,20", "--csv"},
         std::nullopt, true, std::nullopt},
        {"a solve without its target", {"--solve=interest", "x,3,3,0,40000,25,20"}, 2, false, std::nullopt, "",
         "--solve needs the result wanted: --for=RESULT=VALUE"},
        {"a target without a solve", {"--for=initial_monthly_payment=1"}, 2, false, std::nullopt, "",
         "--for goes with --solve"},
        {"a solve without figures", {"--solve=interest", "--for=initial_monthly_payment=1"}, 2, false, std::nullopt, "",
         "--solve needs the figures after it"},
        {"a solve with an empty name", {"--solve=", "--for=initial_monthly_payment=1", "x,1,1,1,1,1,1"}, 2, false,
         std::nullopt, "", "--solve needs a figure's name"},
        {"a solve's figures given to --schedule=", {"--solve=interest", "--for=initial_monthly_payment=1",
                                                    "--schedule=x,1,1,1,1,1,1"},
         2, false, std::nullopt, "", "with --solve, --schedule takes no figures"},
        {"a solve's schedule and CSV at once", {"--solve=interest", "--for=initial_monthly_payment=1", "x,1,1,1,1,1,1",
                                               "--schedule", "--csv"},
         2, false, std::nullopt, "", "the schedule or CSV, not both"},
        {"a solve's chart without its schedule", {"--solve=interest", "--for=initial_monthly_payment=1",
                                                 "x,1,1,1,1,1,1", "--chart"},
         2, false, std::nullopt, "", "--chart goes with --schedule"},
        {"a solve and a sweep", {"--solve=interest", "--for=initial_monthly_payment=1", "--sweep=interest=1:2:1",
                                 "x,1,1,1,1,1,1"},
         2, false, std::nullopt, "", "--solve and --sweep cannot be given together"},
        {"--schedule alone still needs its figures", {"--schedule"}, 2, false, std::nullopt, "",
         "needs a value: --schedule=FIGURES"},
        {"the help lists the solve", {"--help"}, 0, false, std::nullopt, "--solve=NAME[=LO:HI]", ""},
        {"the help gives the solve's ranges", {"--help"}, 0, false, std::nullopt, "years_until and years_of 0:200", ""},
    };
    for (const Row& row : rows) {
        const planner::CommandLine line = planner::parse_command_line(row.args);
        EXPECT_EQ(line.exitStatus, row.status) << row.note;
        // The options matter only when the run goes ahead; in rows that stop, csv and printer are
        // mere fillers.
        if (!row.status) {
            EXPECT_EQ(line.options.csv, row.csv) << row.note;
            EXPECT_EQ(line.options.printer, row.printer) << row.note;
        }
        // Searching for an empty string succeeds at position 0, so for those rows this check says
        // nothing and the emptiness checks below do the work.
        EXPECT_NE(line.out.find(row.outHas), std::string::npos) << row.note << ": " << line.out;
        EXPECT_NE(line.err.find(row.errHas), std::string::npos) << row.note << ": " << line.err;
        // With the check on err, this ties each text to one stream: a refusal that also printed
        // the help to standard output would fail here.
        EXPECT_EQ(line.out.empty(), row.outHas.empty()) << row.note << ": help and version go to standard output";
        EXPECT_EQ(line.err.empty(), row.errHas.empty()) << row.note << ": complaints go to standard error";
    }
}

// The refusals that quote what was typed, word for word: a value that is
// one of the options, and outside text shown with escapes.
TEST(Options, RefusalsWordForWord) {
    struct Row {
        const char* note;
        std::vector<std::string_view> args;
        std::string message;  // between "marquentis: " and the line that points to --help
    };
    // Control characters and the stray byte 0xff appear as escapes: ESC as \033, CR as \r, BEL as
    // \a. The two bytes c3 a9 form a valid UTF-8 letter and pass through unchanged. That letter
    // also keeps the last row from being an abbreviation: --s alone would be ambiguous, but with
    // the letter added it matches no option.
    const std::vector<Row> rows = {
        {"a flag where a value should be", {"--printer", "--csv"},
         "option '--printer' needs a value, and '--csv' is an option (for that value give --printer=--csv)"},
        {"an option with its value where a value should be", {"--sweep", "--solve=interest", "1,1,1,1,1,1,1"},
         "option '--sweep' needs a value, and '--solve=interest' is an option (for that value give "
         "--sweep=--solve=interest)"},
        {"an abbreviation is an option too", {"--for", "--cs"},
         "option '--for' needs a value, and '--cs' is an option (for that value give --for=--cs)"},
        {"so is -h", {"--schedule", "-h"},
         "option '--schedule' needs a value, and '-h' is an option (for that value give --schedule=-h)"},
        {"an unknown option that would set the title", {"--\x1b]0;x\a"}, "unknown option '--\\033]0;x\\a'"},
        {"an unknown option with a CR and an erase", {"--x\r\x1b[K"}, "unknown option '--x\\r\\033[K'"},
        {"an argument with a byte that is not UTF-8", {"plans\xff.csv"}, "unexpected argument 'plans\\xff.csv'"},
        {"a second operand with an escape", {"--sweep=interest=1:2:1", "1,1,1,1,1,1,1", "2\x1b[2J"},
         "unexpected argument '2\\033[2J'"},
        {"UTF-8 in an unknown option stays as it is", {"--s\xc3\xa9"}, "unknown option '--s\xc3\xa9'"},
    };
    for (const Row& row : rows) {
        const planner::CommandLine line = planner::parse_command_line(row.args);
        EXPECT_EQ(line.exitStatus, 2) << row.note;
        // The whole text is compared, so anything printed before or after the message fails, which
        // the search for a piece in the first table would let through.
        EXPECT_EQ(line.err, "marquentis: " + row.message + "\nTry 'marquentis --help'.\n") << row.note;
    }
}

// --solve's texts, and --schedule beside it as a flag in each of its
// positions.
TEST(Options, SolveCommandLines) {
    struct Row {
        const char* note;
        std::vector<std::string_view> args;
        bool schedule;
        bool chart = false;
    };
    // Beside --solve, --schedule takes no value, so the word after it stays the figures. The
    // fourth row is the hard one: --schedule and the figures come before --solve, so the meaning
    // of --schedule depends on a word further on. The last row does the same with abbreviations
    // and spaced values.
    const std::vector<Row> rows = {
        {"text", {"--solve=interest", "--for=initial_monthly_payment=300", "x,3,3,0,40000,25,20"}, false},
        {"--schedule last", {"--solve=interest", "--for=initial_monthly_payment=300", "x,3,3,0,40000,25,20", "--schedule"},
         true},
        {"--schedule before the figures", {"--solve=interest", "--for=initial_monthly_payment=300", "--schedule",
                                           "x,3,3,0,40000,25,20"},
         true},
        {"--schedule first", {"--schedule", "x,3,3,0,40000,25,20", "--solve=interest", "--for=initial_monthly_payment=300"},
         true},
        {"with the chart", {"--sched", "--chart", "x,3,3,0,40000,25,20", "--so", "interest", "--f",
                            "initial_monthly_payment=300"},
         true, true},
    };
    for (const Row& row : rows) {
        const planner::CommandLine line = planner::parse_command_line(row.args);
        // A refused line has no options worth comparing, so this ends the test at once and shows
        // the parser's complaint.
        ASSERT_FALSE(line.exitStatus) << row.note << ": " << line.err;
        EXPECT_EQ(line.options.solve, "interest") << row.note;
        EXPECT_EQ(line.options.solveFor, "initial_monthly_payment=300") << row.note;
        EXPECT_EQ(line.options.figures, "x,3,3,0,40000,25,20") << row.note;
        // The request for a schedule is kept in a field of its own, apart from options.schedule,
        // which must stay unset here.
        EXPECT_EQ(line.options.solveSchedule, row.schedule) << row.note;
        EXPECT_EQ(line.options.chart, row.chart) << row.note;
        EXPECT_FALSE(line.options.schedule) << row.note << ": the figures are the solve's, not a schedule's";
    }
}

// The manual's SYNOPSIS as plain words: each ".SY" block's macros with their
// quotes and font changes gone, "\-" as "-", shell redirections dropped.
std::vector<std::vector<std::string>> synopsis_lines(const std::string& page) {
    std::istringstream in(page);
    std::vector<std::vector<std::string>> lines;
    bool inSynopsis = false;
    for (std::string row; std::getline(in, row);) {
        // Each section heading sets the flag again, so the first heading after SYNOPSIS turns
        // collection off.
        if (row.rfind(".SH", 0) == 0) inSynopsis = row == ".SH SYNOPSIS";
        if (!inSynopsis) continue;
        // A block opens a new line that begins with the program's name: ".SY marquentis" gives the
        // single word "marquentis". Rows that follow add their words to it.
        if (row.rfind(".SY ", 0) == 0) {
            lines.push_back({row.substr(4)});
            continue;
        }
        // Rows ahead of the first block have no line to join, and calling back() on an empty
        // vector is undefined.
        if (lines.empty() || row.rfind(".YS", 0) == 0 || row.rfind(".SH", 0) == 0) continue;
        const bool optional = row.rfind(".OP ", 0) == 0;
        // Drop the macro's name; what is left are its arguments.
        std::string text = row[0] == '.' ? row.substr(row.find(' ') == std::string::npos ? row.size() : row.find(' ') + 1) : row;
        // An empty row adds nothing: row[0] of an empty string is the null character, so the row
        // is not taken for a macro and text stays empty.
        std::string plain;
        // In a macro row, a blank separates words only inside quotes. Thus .BI \-\-sweep= NAME
        // becomes --sweep=NAME, while a quoted "a | b" later splits into three words.
        bool quoted = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"') {
                quoted = !quoted;
            } else if (text.compare(i, 2, "\\-") == 0) {
                plain += '-';
                // Skips the dash after the backslash, since both characters were replaced by one.
                ++i;
            } else if (text.compare(i, 3, "\\fI") == 0 || text.compare(i, 3, "\\fP") == 0 ||
                       text.compare(i, 3, "\\fB") == 0 || text.compare(i, 3, "\\fR") == 0) {
                // Together with the loop's own step this passes over all three characters of the
                // font change.
                i += 2;
            } else if (text[i] == ' ' && !quoted && row[0] == '.') {
                // Macro arguments are set side by side, without a blank.
            } else {
                plain += text[i];
            }
        }
        // Brackets give an .OP row the same form as choices written out in the page, so expand
        // needs one rule for both.
        if (optional) plain = "[" + plain + "]";
        std::istringstream words(plain);
        for (std::string word; words >> word;) lines.back().push_back(word);
    }
    for (auto& line : lines) {
        // Cuts from the first word that begins with "<" to the end of the line, the file name
        // included. If there is none, find_if returns end() and nothing is erased.
        const auto redirect = std::find_if(line.begin(), line.end(), [](const std::string& w) { return w[0] == '<'; });
        line.erase(redirect, line.end());
    }
    return lines;
}

// Every command line a synopsis line stands for: "a | b" is one of them,
// "[a | b]" one of them or nothing.
std::vector<std::vector<std::string>> expand(const std::vector<std::string>& words) {
    // Starts with one empty command, not with none, so that the first word has something to be
    // added to. For the words a [b | c] d the result is a d, a b d and a c d.
    std::vector<std::vector<std::string>> alternatives(1);
    std::vector<std::vector<std::string>> done;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A bar outside brackets ends the commands built so far; they are set aside and a new
        // empty one is begun.
        if (words[i] == "|") {
            done.insert(done.end(), alternatives.begin(), alternatives.end());
            alternatives.assign(1, {});
            continue;
        }
        if (words[i].front() == '[') {
            std::vector<std::string> choices;
            std::string all;
            // Gathers words up to the one that ends in "]". It advances the outer index, so the
            // group's words are not visited again as plain words.
            for (; i < words.size(); ++i) {
                all += words[i] + " ";
                if (words[i].back() == ']') break;
            }
            // Drops the opening bracket, the closing one and the blank added after it: "[a | b] "
            // has 8 characters, and the 5 from position 1 are "a | b".
            std::istringstream parts(all.substr(1, all.size() - 3));
            for (std::string w; parts >> w;)
                if (w != "|") choices.push_back(w);
            // Each command is kept as it is and also copied once for each choice, so 2 commands
            // and 2 choices make 6. Every word other than the bar counts as a choice by itself.
            std::vector<std::vector<std::string>> next;
            for (const auto& a : alternatives) {
                next.push_back(a);
                for (const std::string& c : choices) {
                    next.push_back(a);
                    next.back().push_back(c);
                }
            }
            alternatives = next;
            continue;
        }
        for (auto& a : alternatives) a.push_back(words[i]);
    }
    // The last alternative has no bar after it, so it is added here.
    done.insert(done.end(), alternatives.begin(), alternatives.end());
    return done;
}

// Puts a sample value in place of a synopsis placeholder, so --solve=NAME[=LO:HI] becomes
// --solve=years_until=0:100. A word without a known placeholder comes back unchanged; a new
// placeholder in the manual needs an entry in this table.
std::string with_values(std::string word) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"NAME=FROM:TO:STEP", "interest=3:8:1"}, {"NAME[=LO:HI]", "years_until=0:100"},
        {"RESULT=VALUE", "initial_monthly_payment=500"}, {"FIGURES", "8,3,3,0,40000,25,20"}, {"DEST", "cups:office"}};
    // Goes through the whole table without stopping at a match. The sample values contain none of
    // the placeholders, so a later entry cannot alter what an earlier one put in.
    for (const auto& [placeholder, value] : values)
        if (const std::size_t at = word.find(placeholder); at != std::string::npos) word.replace(at, placeholder.size(), value);
    return word;
}

TEST(Options, EveryCommandLineOfTheManualsSynopsisIsTaken) {
    std::ifstream file(MARQUENTIS_MANUAL_PAGE);
    ASSERT_TRUE(file) << MARQUENTIS_MANUAL_PAGE;
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // the declaration of a function.
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto lines = synopsis_lines(page);
    // With no lines found, the loops below would check nothing, so too few of them ends the test
    // here.
    ASSERT_GE(lines.size(), 5u) << "the synopsis was not found";
    int taken = 0;
    for (const auto& line : lines) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.front(), "marquentis") << "each line names the program first";
        // Leaves out the program's name, which parse_command_line does not expect among its
        // arguments. The check above that the line is not empty makes begin() + 1 valid.
        for (const auto& command : expand(std::vector<std::string>(line.begin() + 1, line.end()))) {
            std::vector<std::string> args;
            std::string shown = "marquentis";
            for (const std::string& word : command) {
                args.push_back(with_values(word));
                shown += " " + args.back();
            }
            // Built only once args is complete: a later push_back could move the strings and leave
            // the views pointing at freed memory. args must also outlive the parsing.
            const std::vector<std::string_view> views(args.begin(), args.end());
            const planner::CommandLine parsed = planner::parse_command_line(views);
            // Status 0 is accepted as well because a synopsis line may ask for the help or the
            // version.
            EXPECT_TRUE(!parsed.exitStatus || *parsed.exitStatus == 0) << shown << ": " << parsed.err;
            ++taken;
        }
    }
    // A second floor, on the number of commands: it catches choices lost in expand even when
    // enough synopsis lines were found.
    EXPECT_GE(taken, 10) << "the synopsis's choices were not all read";
}

TEST(Options, HelpFitsTheTerminal) {
    const std::string help = planner::parse_command_line(std::vector<std::string_view>{"--help"}).out;
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        // The length leaves out the newline and is counted in bytes, so a letter outside ASCII
        // takes up more than one of the 79.
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
}

}  // namespace
