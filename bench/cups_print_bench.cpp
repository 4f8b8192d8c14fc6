// Prints how long a report takes to reach a CUPS scheduler: from the first
// byte handed to the CUPS printer port (for the run's first report, from
// the port's opening, which loads libcups) to the end of the report, when
// the scheduler has accepted the job's document. The scheduler is a private
// local one (the tests' own), with a raw queue and a queue with a
// PostScript driver; each job is printed (kept by the capture backend)
// before the next report starts, as when a user prints again later, so the
// filters of one job do not run beside the next report.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cups_printer_port.hpp"
#include "tests/cups_scheduler.hpp"
#include "tests/worked_example.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using console::PortStatus;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One report through the port; its time in ms, or a negative figure when
// the port refused it.
double print_report(platform::CupsPrinterPort& port, bool openFirst) {
    const auto start = Clock::now();
    if (openFirst && port.open() != PortStatus::Ok) return -1;
    for (unsigned char b : worked_example::kReport)
        if (port.write_byte(b) != PortStatus::Ok) return -1;
    if (port.end_report() != PortStatus::Ok) return -1;
    return milliseconds_since(start);
}

bool measure(cups_test::Scheduler& scheduler, const char* what, const std::string& queue, int reports,
             const char* firstNote) {
    platform::CupsPrinterPort port(queue);
    std::vector<double> later;
    double first = 0;
    for (int i = 0; i < reports; ++i) {
        const std::size_t before = scheduler.jobs().size();
        const double ms = print_report(port, i == 0);
        if (ms < 0 || !scheduler.wait_for_jobs(before + 1)) {
            std::fprintf(stderr, "%s: report %d did not print:\n%s\n", what, i + 1, scheduler.log().c_str());
            return false;
        }
        if (i == 0)
            first = ms;
        else
            later.push_back(ms);
    }
    port.close();
    std::sort(later.begin(), later.end());
    const double median = later[later.size() / 2];
    std::printf("%-26s first report %6.2f ms (%s); the next %d: median %5.2f ms, max %5.2f ms\n", what, first,
                firstNote, static_cast<int>(later.size()), median, later.back());
    return true;
}

}  // namespace

int main() {
    cups_test::Scheduler scheduler;
    if (!scheduler.start()) {
        std::fprintf(stderr, "cupsd did not start:\n%s\n", scheduler.log().c_str());
        return 1;
    }
    if (!scheduler.add_queue("raw") || !scheduler.add_driver_queue("laser")) {
        std::fprintf(stderr, "no queues:\n%s\n", scheduler.log().c_str());
        return 1;
    }
    // The port finds the scheduler as the program does; libcups is not
    // loaded yet, so it reads these at the first report.
    ::setenv("CUPS_SERVER", scheduler.socket().c_str(), 1);
    ::setenv("CUPS_SERVERROOT", scheduler.client_root().c_str(), 1);
    std::printf("one 804-byte report, first byte to the job accepted by a local scheduler (its socket):\n");
    const bool ok = measure(scheduler, "raw queue:", "raw", 50, "opens the port, loads libcups") &&
                    measure(scheduler, "PostScript driver queue:", "laser", 20, "opens the port");
    return ok ? 0 : 1;
}
