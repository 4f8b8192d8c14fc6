// What the terminal named by TERM can do, as far as the renderer cares:
// whether it can place the cursor at all, whether an erase takes the current
// background colour, and how the cursor shape is set. Read from the terminfo database through libtinfo.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

enum class CursorShapeControl {
    Decscusr,      // CSI n SP q, which xterm-style emulators, tmux and screen honour
    LinuxConsole,  // CSI ? n c
};

struct TerminalCaps {
    // Erased cells take the background colour in force (terminfo's bce).
    // Without it erased cells show the terminal's default background.
    bool backgroundColourErase = true;
    CursorShapeControl cursorShapes = CursorShapeControl::Decscusr;
    // The terminal can move the cursor to a row and column (terminfo's cup).
    // Without it (TERM=dumb, a printing terminal) no screen can be drawn.
    bool placesCursor = true;

    friend bool operator==(const TerminalCaps&, const TerminalCaps&) = default;
};

// The capabilities of the terminal type `term`. A terminal type that the
// terminfo database does not know, or none at all, gets the defaults above,
// which suit the xterm-style emulators most people use.
TerminalCaps terminal_caps_for(std::optional<std::string_view> term);

// The capabilities of the terminal named by the TERM environment variable.
TerminalCaps terminal_caps_from_environment();

}  // namespace platform
