/*
 * Runs an endless cycle on the console: read the seven figures, compute the plan, show the five
 * results and wait for a command key. The screen is set up and the banner written once, before the
 * view is narrowed, so the cycle works below the banner. Each pass has its own inputs and results,
 * which the key loop borrows and can print repeatedly. N returns from that loop to a new form,
 * while E leaves the whole dialogue by an exception.
 */
#include "planner/dialogue.hpp"

#include <array>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/run/key_texts.hpp"
#include "console/run/number_input.hpp"
#include "console/run/picture.hpp"
#include "console/run/output.hpp"
#include "console/run/sound.hpp"
#include "planner/fields.hpp"
#include "planner/plan.hpp"
#include "planner/report.hpp"
#include "planner/texts.hpp"

namespace planner {
namespace {

using console::ItemSep;

constexpr int kViewTop = 6;
constexpr int kViewBottom = 24;
constexpr int kBrightWhite = 15;
constexpr int kBlue = 1;
constexpr int kBlack = 0;

// Each figure's entry is its own place: a fatal report names the figure.
constexpr std::array<console::Site, kPlanFigures> kEntrySites{
    console::Site::current(), console::Site::current(), console::Site::current(), console::Site::current(),
    console::Site::current(), console::Site::current(), console::Site::current(),
};

constexpr std::string_view kCommandPrompt = "      (P)rint,  (N)ext  or  (E)nd  ?";

void start_screen(console::Console& console) {
    console::enter_text_mode(console);
    console::set_columns(console, 80);
    console::set_colors(console, kBrightWhite, kBlue, kBlack);
    console::clear_view(console);
}

void write_banner(console::Console& console) {
    console::put_text(console, "", ItemSep::EndLine);
    console::put_text(console, "", ItemSep::Zone);
    console::put_text(console, kBannerText, ItemSep::EndLine);
    console::put_text(console, "", ItemSep::EndLine);
    console::put_text(console, "", ItemSep::Zone);
    console::put_text(console, kBylineText, ItemSep::EndLine);
}

PlanInputs read_form(console::Console& console) {
    PlanInputs inputs{};
    for (std::size_t k = 0; k < kPlanFigures; ++k) {
        console::put_text(console, kFigureFields[k].formLabel, ItemSep::Join, kEntrySites[k]);
        // The label already stands on the screen, so the entry gets an empty prompt. The member
        // pointer picks the target: k = 3 stores into startingLumpSum.
        inputs.*kFigureFields[k].member = console::read_number(console, "", kEntrySites[k]);
    }
    console::put_text(console, "", ItemSep::EndLine);
    return inputs;
}

void show_results(console::Console& console, const PlanResults& results) {
    for (const ResultField& result : kResultFields)
        console::put_picture(console, result.formPicture, results.*result.member);
    console::put_text(console, "", ItemSep::EndLine);
    console::put_text(console, kCommandPrompt, ItemSep::EndLine);
    console::put_text(console, "", ItemSep::EndLine);
}

// Waits at the results prompt; returns when the next plan is to start.
void command_loop(console::Console& console, const PlanInputs& inputs, const PlanResults& results) {
    for (;;) {
        // Folding to upper case lets "p" and "P" give the same command.
        const std::string key = console::upper_case(console::poll_key(console));
        if (console::texts_equal(key, "")) {
            // Nothing to do until a key comes: wait for it without spinning.
            console::wait_for_key(console);
        } else if (console::texts_equal(key, "P")) {
            // A lower tone marks the start of the report and a higher one its end; the loop then
            // goes on, so the same plan can be printed again.
            console::play_tone(console, 400, 3);
            print_report(console, inputs, results);
            console::play_tone(console, 800, 3);
        } else if (console::texts_equal(key, "N")) {
            console::clear_view(console);
            return;
        } else if (console::texts_equal(key, "E")) {
            // The view is reset first so that the clearing reaches the banner's rows too, not just
            // rows 6 to 24.
            console::reset_view(console);
            console::clear_view(console);
            console::end_program(console);
        } else {
            // Any other key gets a low tone and leaves the results standing.
            console::play_tone(console, 200, 6);
        }
    }
}

}  // namespace

void run_dialogue(console::Console& console) {
    start_screen(console);
    write_banner(console);
    console::set_view(console, kViewTop, kViewBottom);
    for (;;) {
        const PlanInputs inputs = read_form(console);
        PlanResults results{};
        // A run error in the arithmetic ends the run from inside this call, so results are shown
        // only for a plan that was computed.
        compute_plan(console, inputs, results);
        show_results(console, results);
        command_loop(console, inputs, results);
    }
}

}  // namespace planner
