#include "planner/report.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "console/run/picture.hpp"
#include "console/run/output.hpp"
#include "planner/fields.hpp"
#include "planner/texts.hpp"

namespace planner {
namespace {

using console::Console;
using console::ItemSep;
using console::Site;

// The report's pictures (in the table of fields) carry wider labels than
// the screen's, with the "=" in the same column on every line, so the
// figures line up in one column. Each line carries its own place, so that a
// printer failure's report names the line that failed.
constexpr std::array<Site, kPlanFigures> kFigureLineSites{
    Site::current(), Site::current(), Site::current(), Site::current(),
    Site::current(), Site::current(), Site::current(),
};
constexpr std::array<Site, kPlanResults> kResultLineSites{
    Site::current(), Site::current(), Site::current(), Site::current(), Site::current(),
};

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
    for (std::size_t k = 0; k < kPlanFigures; ++k)
        print_figure_line(console, kFigureFields[k].reportPicture, inputs.*kFigureFields[k].member, kFigureLineSites[k]);
}

void print_results(Console& console, const PlanResults& results) {
    for (std::size_t k = 0; k < kPlanResults; ++k)
        print_figure_line(console, kResultFields[k].reportPicture, results.*kResultFields[k].member, kResultLineSites[k]);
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

}  // namespace planner
