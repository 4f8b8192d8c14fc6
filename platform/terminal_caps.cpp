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

struct EntryCaps {
    bool bce = false;
    bool cup = false;
};

// What terminfo's entry for `term` says, or nothing when it has no entry.
std::optional<EntryCaps> read_entry(const std::string& term) {
    int status = 0;
    // No descriptor: only the database entry is wanted, not the size of a
    // real terminal.
    if (setupterm(term.c_str(), -1, &status) != 0 || status != 1) return std::nullopt;
    char bce[] = "bce";
    char cup[] = "cup";
    const char* move = tigetstr(cup);
    EntryCaps caps{tigetflag(bce) == 1, move != nullptr && move != reinterpret_cast<const char*>(-1) && *move};
    del_curterm(set_curterm(nullptr));
    return caps;
}

}  // namespace

TerminalCaps terminal_caps_for(std::optional<std::string_view> term) {
    TerminalCaps caps;
    if (!term || term->empty()) return caps;
    const std::optional<EntryCaps> entry = read_entry(std::string(*term));
    if (!entry) return caps;
    caps.backgroundColourErase = entry->bce;
    caps.placesCursor = entry->cup;
    if (is_linux_console(*term)) caps.cursorShapes = CursorShapeControl::LinuxConsole;
    return caps;
}

TerminalCaps terminal_caps_from_environment() {
    const char* term = std::getenv("TERM");
    return terminal_caps_for(term ? std::optional<std::string_view>(term) : std::nullopt);
}

}  // namespace platform
