#include "platform/terminal_caps.hpp"

#include <cstdlib>
#include <string>

// libtinfo's terminfo reader; last, because it defines a macro for every
// capability name.
#include <term.h>

namespace platform {
namespace {

// The Linux console and its variants (linux-16color, linux-c, ...).
bool is_linux_console(std::string_view term) { return term == "linux" || term.starts_with("linux-"); }

// terminfo's bce flag for `term`, or nothing when terminfo has no entry.
std::optional<bool> read_bce(const std::string& term) {
    int status = 0;
    // No descriptor: only the database entry is wanted, not the size of a
    // real terminal.
    if (setupterm(term.c_str(), -1, &status) != 0 || status != 1) return std::nullopt;
    char capability[] = "bce";
    const int flag = tigetflag(capability);
    del_curterm(set_curterm(nullptr));
    return flag == 1;
}

}  // namespace

TerminalCaps terminal_caps_for(std::optional<std::string_view> term) {
    TerminalCaps caps;
    if (!term || term->empty()) return caps;
    const std::optional<bool> bce = read_bce(std::string(*term));
    if (!bce) return caps;
    caps.backgroundColourErase = *bce;
    if (is_linux_console(*term)) caps.cursorShapes = CursorShapeControl::LinuxConsole;
    return caps;
}

TerminalCaps terminal_caps_from_environment() {
    const char* term = std::getenv("TERM");
    return terminal_caps_for(term ? std::optional<std::string_view>(term) : std::nullopt);
}

}  // namespace platform
