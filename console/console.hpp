// The console: every record that lives for the whole run, over the devices
// that main (or a test) wires in. One object, passed by reference.
#pragma once

#include "console/arithmetic.hpp"
#include "console/devices.hpp"
#include "console/keyboard.hpp"
#include "console/printer.hpp"
#include "console/run_errors.hpp"
#include "console/screen.hpp"
#include "console/tones.hpp"

namespace console {

// The run's console is the sink of its arithmetic too: a failed operation
// is a RunError of the run (reported and fatal, or caught by number entry's
// trap), and its places are collected when a test asks for them. It is the
// hook of its keys and its printer: they end the run through the closing
// path.
struct Console final : ArithmeticSink, RunHook {
    // The records below hold what they use; `run` is only bound here, before
    // its own construction, and read once the console stands.
    explicit Console(const Devices& devs)
        : devices(devs), keys(*this, devices.keys, run), screenChannel(screen), printer(*this, devices.printer) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    [[noreturn]] void fail(std::uint16_t number, const Site& site) override {
        console::raise_run_error(*this, number, site);
    }
    void note_place(const Site& site) override {
        if (run.placesSeen) run.placesSeen->push_back(site);
    }

    void before_input_wait() override;
    [[noreturn]] void raise_run_error(std::uint16_t number) override { console::raise_run_error(*this, number); }
    [[noreturn]] void raise_run_error(std::uint16_t number, const Site& site) override {
        console::raise_run_error(*this, number, site);
    }
    [[noreturn]] void end_program() override { console::end_program(*this); }
    [[noreturn]] void break_program() override { console::break_program(*this); }

    Devices devices;
    // The keys with the run's rules, over devices.keys: what every service reads.
    ConsoleKeys keys;
    TextScreen screen;
    RunState run;
    ScreenChannel screenChannel;
    PrinterChannel printer;
    // The channel of the print statement being written.
    PrintChannel* current = &screenChannel;
    ToneQueue tones{devices.speaker, devices.toneClock};
};

// Sets up the run's state at start: which standard streams are the
// terminal, and the one start-up line the environment can ask for.
void start_run(Console& console);

}  // namespace console
