// The printer channel: the print channel of the first parallel printer.
#pragma once

#include <cstdint>

#include "console/screen.hpp"

namespace console {

struct Console;

class PrinterChannel final : public PrintChannel {
public:
    explicit PrinterChannel(Console& console) : console_(console) {}
    int column() const override { return column_; }
    int width() const override { return width_; }
    void put_byte(std::uint8_t byte) override;
    void end_line() override;

    bool isOpen = false;

private:
    Console& console_;
    int column_ = 0;
    int width_ = 80;
};

// Directs the next print statement to the printer.
void select_printer(Console& console);

// Closes the device if a report opened it; sends nothing.
void close_printer(Console& console);

}  // namespace console
