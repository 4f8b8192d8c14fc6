// The bash completion the package installs, run by bash itself: it is
// sourced into a shell without any startup file, and each case sets the
// line and the cursor as readline does before it calls the function.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cups_scheduler.hpp"

namespace {

const std::string kScript = MARQUENTIS_COMPLETION_SCRIPT;
const std::string kBinary = MARQUENTIS_BINARY;

// Runs `command` through /bin/sh and gives what it wrote on standard output.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> block{};
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), pipe)) > 0;) out.append(block.data(), got);
    ::pclose(pipe);
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The candidates bash would offer for `line` with the cursor at its end,
// sorted, one a line; `environment` goes before the shell.
std::string candidates(const std::string& line, const std::string& environment = "") {
    const std::string body = "source " + quoted(kScript) +
                             "; COMP_LINE=" + quoted(line) +
                             "; COMP_POINT=${#COMP_LINE}; read -r -a COMP_WORDS <<<\"$COMP_LINE\";"
                             " [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('');"
                             " COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _marquentis;"
                             " printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
    std::string out = output_of(environment + " bash --norc --noprofile -c " + quoted(body) + " 2>&1");
    return out == "\n" ? std::string() : out;
}

TEST(Completion, TheScriptRegistersItsFunctionForTheProgram) {
    EXPECT_EQ(output_of("bash --norc --noprofile -c " + quoted("source " + quoted(kScript) + "; complete -p marquentis")),
              "complete -F _marquentis marquentis\n");
}

// bash replaces only the part of the word after its last '=' or ':', so the
// candidates are that part.
TEST(Completion, OptionsFiguresAndResultsCompleteByTheirBeginnings) {
    struct Row {
        const char* line;
        const char* expected;
    };
    const Row rows[] = {
        {"marquentis --sch", "--schedule=\n"},
        {"marquentis --s", "--schedule=\n--seed=\n--solve=\n--sweep=\n"},
        {"marquentis --c", "--chart\n--csv\n"},
        {"marquentis --sweep=years", "years_of\nyears_until\n"},
        {"marquentis --solve=l", "lump_sum\n"},
        {"marquentis --solve=interest=", ""},
        {"marquentis --for=init", "initial_annual_provision=\ninitial_monthly_payment=\n"},
        {"marquentis --for=final_monthly_payment=", ""},
        {"marquentis --printer=", "auto\ncups\ncups:\nfile:\n"},
        {"marquentis --printer=f", "file:\n"},
        {"marquentis --risk=15 --d", "--deposit=\n"},
        {"marquentis 8,3", ""},
        {"marquentis --nothing", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(candidates(row.line), row.expected) << row.line;
}

TEST(Completion, AFileDestinationCompletesPaths) {
    const auto dir = std::filesystem::temp_directory_path() / ("completion-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "reports");
    std::ofstream(dir / "plan.txt") << "";
    EXPECT_EQ(candidates("marquentis --printer=file:" + (dir / "p").string()), (dir / "plan.txt").string().substr(0) + "\n");
    EXPECT_EQ(candidates("marquentis --printer=file:" + (dir / "r").string()), (dir / "reports/").string() + "\n");
    std::filesystem::remove_all(dir);
}

// Every option --help lists can be completed, so the script keeps up with
// the program.
TEST(Completion, EveryOptionOfTheHelpIsOffered) {
    std::istringstream help(output_of(quoted(kBinary) + " --help"));
    std::set<std::string> listed;
    for (std::string word; help >> word;) {
        if (!word.starts_with("--") || word.size() < 3) continue;
        const std::size_t end = word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", 2);
        const std::string name = word.substr(0, end);
        if (name.size() > 2) listed.insert(name);
    }
    ASSERT_FALSE(listed.empty());
    const std::string all = candidates("marquentis --");
    for (const std::string& name : listed)
        EXPECT_TRUE(all.find(name + "\n") != std::string::npos || all.find(name + "=\n") != std::string::npos)
            << name << " is not offered; offered:\n" << all;
}

TEST(Completion, TheQueuesOfTheSchedulerFollowCups) {
#if !MARQUENTIS_TEST_CUPS
    GTEST_SKIP() << "built without CUPS";
#endif
    cups_test::Scheduler scheduler;
    ASSERT_TRUE(scheduler.start()) << "cupsd did not start:\n" << scheduler.log();
    ASSERT_TRUE(scheduler.add_queue("PDF")) << scheduler.log();
    ASSERT_TRUE(scheduler.add_queue("office")) << scheduler.log();
    const std::string environment =
        "CUPS_SERVER=" + quoted(scheduler.socket()) + " CUPS_SERVERROOT=" + quoted(scheduler.client_root());
    EXPECT_EQ(candidates("marquentis --printer=cups:", environment), "PDF\noffice\n");
    EXPECT_EQ(candidates("marquentis --printer=cups:o", environment), "office\n");
    // No scheduler: no queues, and no wait longer than the script allows.
    EXPECT_EQ(candidates("marquentis --printer=cups:", "CUPS_SERVER=" + quoted(scheduler.missing_socket())), "");
}

}  // namespace
