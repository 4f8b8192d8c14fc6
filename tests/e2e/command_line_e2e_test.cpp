// The command line and the input of --csv through the real binary: outside
// text in messages shown with escapes, the refusals of item values, and
// CSV as spreadsheets write it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/pty_session.hpp"
#include "tests/e2e/scratch_dir.hpp"

namespace {

// Launches the program once per case through run(), then checks how it ended and what it wrote on
// each output. Most expectations are whole strings, so a changed word in a message fails a test.
// run() leaves nothing behind for the next case: its scratch directory, session and options are
// local, and the results come back as strings. The two tests with tables print a row's note when
// it fails, and the CSV table is judged against a reference run made first.
const std::string kBinary = MARQUENTIS_BINARY;

struct Finished {
    e2e::ProcessEnd end;
    std::string out;
    std::string err;
};

// The binary with `args`, standard input from `input`, both outputs to
// files; the terminal is only where it was started.
Finished run(const std::vector<std::string>& args, const std::string& input,
        std::vector<std::pair<std::string, std::string>> environment = {}) {
    // Declared before the session, so it is destroyed after it: the directory object outlives the
    // session whose child has these files open.
    e2e::ScratchDir dir;
    const std::string in = dir.file("in"), out = dir.file("out"), err = dir.file("err");
    { std::ofstream(in, std::ios::binary) << input; }
    e2e::StartOptions options;
    options.environment = std::move(environment);
    options.stdinFile = in;
    options.stdoutFile = out;
    options.stderrFile = err;
    std::vector<std::string> argv = {kBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::PtySession session;
    session.start_command(argv, options);
    Finished r;
    // The outputs are read only after the program has ended; before that they could still be
    // incomplete.
    r.end = session.wait_exit();
    r.out = e2e::file_contents(out);
    r.err = e2e::file_contents(err);
    return r;
}

// Whether `text` holds a control byte other than the line ends of its lines.
bool has_control(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, 0xFF would compare as -1, below 0x20, and count as a control byte.
        // As unsigned it is 255 and passes.
        const auto byte = static_cast<unsigned char>(c);
        // ESC (0x1B), CR and tab count as control bytes, and DEL needs its own test because it
        // lies above 0x20. Bytes from 0x80 up do not count, and an empty text gives false.
        return (byte < 0x20 && byte != '\n') || byte == 0x7F;
    });
}

// Expected only after errors about the options themselves; a bad value for a known option ends
// with its own line.
const std::string kTryHelp = "Try 'marquentis --help'.\n";

TEST(CommandLine, RefusalsWordForWordWithTheirStatus) {
    struct Row {
        const char* note;
        std::vector<std::string> args;
        std::string err;
    };
    // 1E309 lies just beyond the range of a double, so the rows that use it reach this message and
    // not the one for text that is no number.
    const std::string tooLarge = " is too large (the largest number is about 1.8E308)\n";
    // The arguments hold the raw bytes, while the expected text holds a visible backslash form:
    // ESC becomes \033, BEL \a and 0xFF \xff.
    const std::vector<Row> rows = {
        {"an unknown option that would set the title", {"--\x1b]0;x\a"},
         "marquentis: unknown option '--\\033]0;x\\a'\n" + kTryHelp},
        {"an option where the printer should be", {"--printer", "--csv"},
         "marquentis: option '--printer' needs a value, and '--csv' is an option (for that value give "
         "--printer=--csv)\n" + kTryHelp},
        {"a figure with an escape", {"--schedule=8\x1b[2J,3,3,0,40000,25,20"},
         "marquentis: the interest figure \"8\\033[2J\" is not a number\n"},
        {"a volatility with an escape", {"--risk=1\x1b]0;x\a", "8,3,3,0,40000,25,20"},
         "marquentis: --risk needs the volatility in % a year, 0 to 100: --risk=VOLATILITY, not '1\\033]0;x\\a'\n"},
        {"a deposit left empty, which the form would read as 0", {"--risk=15", "--deposit=", "8,3,3,0,40000,25,20"},
         "marquentis: --deposit needs the first monthly deposit as a number, not ''\n"},
        {"a volatility of blanks", {"--risk= ", "8,3,3,0,40000,25,20"},
         "marquentis: --risk needs the volatility in % a year, 0 to 100: --risk=VOLATILITY, not ' '\n"},
        {"a seed with a byte that is not UTF-8", {"--risk=15", "--seed=1\xff", "8,3,3,0,40000,25,20"},
         "marquentis: --seed needs a whole number from 0 to 18446744073709551615, not '1\\xff'\n"},
        {"a figure with a byte that is not UTF-8", {"--schedule=8,3,3,0,4\xff,25,20"},
         "marquentis: the provision figure \"4\\xff\" is not a number\n"},
        {"an empty target", {"--solve=years_until", "--for=initial_monthly_payment=", "8,3,3,0,40000,x,20"},
         "marquentis: --for=RESULT=VALUE: VALUE is missing\n"},
        {"the end of a range left out", {"--solve=years_until=1:", "--for=initial_monthly_payment=500",
                                         "8,3,3,0,40000,x,20"},
         "marquentis: --solve=NAME[=LO:HI]: HI is missing\n"},
        {"a range end too large", {"--solve=years_until=1:1E309", "--for=initial_monthly_payment=500",
                                   "8,3,3,0,40000,x,20"},
         "marquentis: --solve=NAME[=LO:HI]: HI \"1E309\"" + tooLarge},
        {"a target too large", {"--solve=years_until", "--for=initial_monthly_payment=1E309", "8,3,3,0,40000,x,20"},
         "marquentis: --for=RESULT=VALUE: VALUE \"1E309\"" + tooLarge},
        {"a sweep's end left out", {"--sweep=interest=3::1", "8,3,3,0,40000,25,20"},
         "marquentis: --sweep=NAME=FROM:TO:STEP: TO is missing\n"},
    };
    for (const Row& row : rows) {
        const Finished r = run(row.args, "");
        EXPECT_TRUE(r.end.exited_with(2)) << row.note << ": " << e2e::describe(r.end);
        EXPECT_EQ(r.err, row.err) << row.note;
        EXPECT_EQ(r.out, "") << row.note;
    }
}

// The printer's name comes from outside: in the refusal at start and in the
// line after a failed report, it is shown with escapes, whatever else those
// lines say.
TEST(CommandLine, APrintersNameIsShownWithEscapes) {
    // Seven answers, each ended by a newline, then P for the report. The P has no newline after
    // it.
    const std::string answersThenPrint = "10\n5\n5\n0\n100\n1\n1\nP";
    // This name passes the check at start and fails only when the report is printed, hence status
    // 1; the malformed name below is refused with status 2.
    const Finished failed = run({}, answersThenPrint, {{"MARQUENTIS_PRINTER", "/dev/nonexist\r\x1b[K"}});
    EXPECT_TRUE(failed.end.exited_with(1)) << e2e::describe(failed.end);
    EXPECT_NE(failed.err.find("/dev/nonexist\\r\\033[K"), std::string::npos) << failed.err;
    // Checks the whole of standard error, so a raw CR or ESC is caught even if the name also
    // appears escaped elsewhere.
    EXPECT_FALSE(has_control(failed.err)) << failed.err;

    const Finished refused = run({}, answersThenPrint, {{"MARQUENTIS_PRINTER", "ipp:\x1b[2J"}});
    EXPECT_TRUE(refused.end.exited_with(2)) << e2e::describe(refused.end);
    EXPECT_TRUE(refused.err.starts_with("marquentis: MARQUENTIS_PRINTER: printer 'ipp:\\033[2J'")) << refused.err;
    EXPECT_FALSE(has_control(refused.err)) << refused.err;

    // Here the name comes from the option, so the message must open with --printer and not with
    // the environment variable.
    const Finished screenless = run({"--csv", "--printer=lpd:\xff\r"}, "");
    EXPECT_TRUE(screenless.end.exited_with(2)) << e2e::describe(screenless.end);
    EXPECT_TRUE(screenless.err.starts_with("marquentis: --printer: printer 'lpd:\\xff\\r'")) << screenless.err;
}

// Spreadsheets' CSV: quoted fields and names, ';' with decimal commas, CR
// alone as the line end; the answers are those of the plain lines.
TEST(CommandLine, CsvAsSpreadsheetsWriteIt) {
    const Finished plain = run({"--csv"}, "8,3,3,0,40000,25,20\n8.5,3,3,0,40000,25,20\n");
    // Stops the test here on failure, since the rows below are compared with this output.
    ASSERT_TRUE(plain.end.exited_with(0)) << e2e::describe(plain.end) << plain.err;
    struct Row {
        const char* note;
        std::string input;
    };
    const std::vector<Row> rows = {
        {"quoted names and fields, a trailing empty column",
         "\"interest\",\"inflation\",\"deposit growth\",\"lump sum\",\"provision\",\"years until\",\"years of\",\r\n"
         "\"8\",\"3\",\"3\",\"0\",\"40000\",\"25\",\"20\",\r\n\"8.5\",\"3\",\"3\",\"0\",\"40,000\"\"\",\"25\",\"20\",\r\n"},
        {"';' with decimal commas", "interest;inflation;growth;lump;provision;until;of\n8;3;3;0;40000;25;20\n"
                                    "8,5;3;3;0;40000;25;20\n"},
        {"CR alone", "8,3,3,0,40000,25,20\r8.5,3,3,0,40000,25,20\r"},
    };
    for (const Row& row : rows) {
        const Finished r = run({"--csv"}, row.input);
        // The note selects the checks: rewording its first word would send this row to the
        // expectations for full success.
        if (std::string(row.note).starts_with("quoted")) {
            // The last plan's provision is 40,000" in quotes: not a number.
            EXPECT_TRUE(r.end.exited_with(1)) << row.note << ": " << e2e::describe(r.end);
            EXPECT_EQ(r.err, "marquentis: 1 of 2 plans failed\n") << row.note;
            // Keeps the first two lines with their newlines, the heading and the first plan. For
            // "H\nA\nB\n" the inner find gives 1, the outer, starting at 2, gives 3, and substr(0,
            // 4) is "H\nA\n".
            const std::string firstTwo = plain.out.substr(0, plain.out.find('\n', plain.out.find('\n') + 1) + 1);
            EXPECT_EQ(r.out, firstTwo + ",,,,,,,,,,,,line 3: provision is not a number\n") << row.note;
            continue;
        }
        EXPECT_TRUE(r.end.exited_with(0)) << row.note << ": " << e2e::describe(r.end);
        // The reference input has no row of names, so equality also shows that such a row is not
        // taken for a plan and that 8,5 is read as 8.5.
        EXPECT_EQ(r.out, plain.out) << row.note;
        EXPECT_EQ(r.err, "") << row.note;
    }
}

}  // namespace
