/*
 * Prepares a console's run state and records where its services are called from. start_run comes
 * first, since it replaces the whole state, including any place noted before it.
 */
#include "console/console.hpp"

#include <string>
#include <string_view>

#include "console/run/output.hpp"

namespace console {

void enter_service(Console& console, const Site& site) {
    console.run.place = site;
    if (console.run.placesSeen) console.run.placesSeen->push_back(site);
}

void Console::before_input_wait() { console::before_input_wait(*this); }

void start_run(Console& console) {
    const StandardStreams& streams = console.devices.streams;
    // Must precede the assignments below, which it would otherwise wipe out.
    console.run = RunState{};
    console.run.stdinIsConsole = streams.stdin_is_console();
    console.run.stdoutIsConsole = streams.stdout_is_console();
    console.screen.transcript.active = !console.run.stdoutIsConsole;
    if (auto value = streams.environment("NO87")) {
        const auto first = value->find_first_not_of(' ');
        // Leading spaces are dropped: "  AB" is written as "AB" and a line end, while an empty or
        // all-space value writes nothing.
        if (first != std::string::npos) {
            write_standard_output(console, std::string_view(*value).substr(first));
            write_standard_output(console, "\r\n");
        }
    }
}

}  // namespace console
