// The console: every record that lives for the whole run, over the devices
// that main (or a test) wires in. One object, passed by reference.
#pragma once

#include "console/devices.hpp"
#include "console/printer.hpp"
#include "console/run_errors.hpp"
#include "console/screen.hpp"
#include "console/tones.hpp"

namespace console {

struct Console {
    explicit Console(const Devices& devs) : devices(devs), screenChannel(*this), printer(*this) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Devices devices;
    TextScreen screen;
    RunState run;
    ScreenChannel screenChannel;
    PrinterChannel printer;
    // The channel of the print statement being written.
    PrintChannel* current = &screenChannel;
    ToneQueue tones{devices.speaker};
};

}  // namespace console
