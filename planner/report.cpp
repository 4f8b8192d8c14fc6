#include "planner/report.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "console/run/output.hpp"
#include "console/run/picture.hpp"
#include "planner/texts.hpp"

namespace planner {
namespace {

using console::Console;
using console::ItemSep;
using console::Site;

// The report's pictures carry wider labels than the screen's, with the "="
// in the same column on every line, so the figures line up in one column.
// Each line carries its own place, so that a printer failure's report
// names the line that failed.
struct InputLine {
    std::string_view picture;
    double PlanInputs::*field;
    Site site;
};

constexpr std::array<InputLine, 7> kInputLines{{
    {"      Interest Rate                =              ##.##### %", &PlanInputs::interestRatePct, Site::current()},
    {"      Inflation Rate               =              ##.##### %", &PlanInputs::inflationRatePct, Site::current()},
    {"      Deposit Inflation Rate       =              ##.##### %", &PlanInputs::depositInflationPct, Site::current()},
    {"      Starting Lump Sum            =  $############,.##", &PlanInputs::startingLumpSum, Site::current()},
    {"      Provision ( Today's Money )  =  $############,.##", &PlanInputs::annualProvision, Site::current()},
    {"      Time Until Retirement        =              ##.## Years", &PlanInputs::yearsUntilRetirement, Site::current()},
    {"      Time OF Retirement           =              ##.## Years", &PlanInputs::yearsOfRetirement, Site::current()},
}};

struct ResultLine {
    std::string_view picture;
    double PlanResults::*field;
    Site site;
};

constexpr std::array<ResultLine, 5> kResultLines{{
    {"      Initial Monthly Payment      =  $############,.##", &PlanResults::initialMonthlyPayment, Site::current()},
    {"      Final Monthly Payment        =  $############,.##", &PlanResults::finalMonthlyPayment, Site::current()},
    {"      Savings at Retirement        =  $############,.##", &PlanResults::savingsAtRetirement, Site::current()},
    {"      Initial Annual Provision     =  $############,.##", &PlanResults::initialAnnualProvision, Site::current()},
    {"      Final Annual Provision       =  $############,.##", &PlanResults::finalAnnualProvision, Site::current()},
}};

// Each helper takes the caller's place, so that a printer failure's report
// names the report line that failed, not the helper.

void print_empty_line(Console& console, const Site& site = Site::current()) {
    console::select_printer(console);
    console::put_text(console, "", ItemSep::EndLine, site);
}

// An empty item with Zone sends 14 blanks, so the text starts at the 15th
// position, as on the screen.
void print_heading_line(Console& console, std::string_view text, const Site& site = Site::current()) {
    console::select_printer(console);
    console::put_text(console, "", ItemSep::Zone, site);
    console::put_text(console, text, ItemSep::EndLine, site);
}

void print_figure_line(Console& console, std::string_view picture, double value, const Site& site) {
    console::select_printer(console);
    console::put_picture(console, picture, value, site);
}

void print_inputs(Console& console, const PlanInputs& inputs) {
    for (const InputLine& line : kInputLines) print_figure_line(console, line.picture, inputs.*line.field, line.site);
}

void print_results(Console& console, const PlanResults& results) {
    for (const ResultLine& line : kResultLines)
        print_figure_line(console, line.picture, results.*line.field, line.site);
}

}  // namespace

void print_report(Console& console, const PlanInputs& inputs, const PlanResults& results) {
    print_empty_line(console);
    print_empty_line(console);
    print_heading_line(console, kBannerText);
    print_heading_line(console, kBylineText);
    print_empty_line(console);
    print_inputs(console, inputs);
    print_empty_line(console);
    print_results(console, results);
    print_empty_line(console);
    print_empty_line(console);
    // Through a spooler the page comes out now, not when the program ends.
    console::end_report(console);
}

std::string_view report_figure_picture(int index) { return kInputLines[static_cast<std::size_t>(index)].picture; }

}  // namespace planner
