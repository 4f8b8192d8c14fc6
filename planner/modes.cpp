/*
 * Answers a solve, a schedule or a sweep: the request is read, its plans are computed by a
 * DetachedPlanner, and the result is laid out as text or CSV. The exit status is returned and
 * messages go to `err`. Solve and schedule build their whole output in `out` and share
 * schedule_of, while a sweep hands its rows to a sink in pieces as they are made. Requests that
 * cannot be read end with the usage status, and plans that fail to compute with the run error
 * status.
 */
#include "planner/modes.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "console/console.hpp"
#include "console/run/picture.hpp"
#include "planner/batch.hpp"
#include "planner/csv.hpp"
#include "planner/detached.hpp"
#include "planner/fields.hpp"
#include "planner/figures.hpp"
#include "planner/options.hpp"
#include "planner/plan.hpp"
#include "planner/schedule.hpp"
#include "planner/schedule_formats.hpp"
#include "planner/solve.hpp"
#include "planner/sweep.hpp"

namespace planner {
namespace {

// The size at which a sweep's buffer is handed on. It is a threshold, not a limit: a piece exceeds
// it by whatever the last row added.
constexpr std::size_t kChunk = 64 * 1024;

std::string run_error_line(std::uint16_t number) {
    std::string line = "marquentis: ";
    line += console::run_error_message(number);
    line += '\n';
    return line;
}

// The schedule of the plan `in`, as --schedule writes it.
int schedule_of(const PlanInputs& in, ScheduleFormat format, bool chart, bool utf8, std::string& out,
                std::string& err) {
    // A schedule runs from now forward: negative years would run it backwards.
    for (const double PlanInputs::*years : {&PlanInputs::yearsUntilRetirement, &PlanInputs::yearsOfRetirement}) {
        if (in.*years < 0) {
            // The member pointer is looked up in the table to get the figure's name. The search
            // result is used without a test for the end, so kFigureFields has to keep an entry for
            // both years members.
            const auto field = std::find_if(kFigureFields.begin(), kFigureFields.end(),
                                            [years](const FigureField& f) { return f.member == years; });
            err = "marquentis: a schedule needs years of 0 or more: " + std::string(field->name) + " is " +
                  solve_number_text(in.*years) + "\n";
            return console::kRunErrorStatus;
        }
    }
    // Checked before anything is computed or any row is built, so a refused length costs no
    // memory. This is the one usage status given here, and run_solve relies on that to tell it
    // from the other failures.
    if (schedule_row_count(in) > kMaxScheduleRows) {
        err = "marquentis: a schedule of more than ";
        err += std::to_string(static_cast<long>(kMaxScheduleRows));
        err += " rows is refused\n";
        return console::kUsageStatus;
    }
    DetachedPlanner planner;
    PlanResults results{};
    PlanModel model{};
    // The model is asked for along with the results because build_schedule works from both.
    if (const auto error = planner.compute(in, results, &model)) {
        err = run_error_line(error->number);
        return console::kRunErrorStatus;
    }
    std::vector<ScheduleRow> rows;
    if (const auto overflow = build_schedule(model, in, results, rows)) {
        err = run_error_line(*overflow);
        return console::kRunErrorStatus;
    }
    // CSV returns before the check and the chart, so `chart` and `utf8` matter to the text format
    // only.
    if (format == ScheduleFormat::Csv) {
        out = format_schedule_csv(rows);
        return console::kEndStatus;
    }
    out = format_schedule_text(rows, check_schedule(rows, results));
    if (chart) out += format_balance_chart(rows, utf8);
    return console::kEndStatus;
}

// A picture's field for `value`, with the picture's own prefix and suffix
// when `whole`, else alone without its leading blanks.
std::string pictured(std::string_view pictureText, double value, bool whole) {
    const console::PictureScan scan = console::scan_picture(pictureText);
    std::string field = console::format_field(scan.picture, value);
    if (whole) return scan.picture.prefix + field + scan.picture.suffix;
    // A field of blanks alone becomes empty: the search then gives npos and erase removes
    // everything.
    field.erase(0, field.find_first_not_of(' '));
    return field;
}

std::string range_text(const SolveRange& range) {
    return "[" + solve_number_text(range.low) + ", " + solve_number_text(range.high) + "]";
}

// "the smallest of 3 values in [0, 200] that give it", or nothing for one.
std::string answers_note(const SolveOutcome& outcome, const SolveRange& range) {
    // Callers test for the empty string, so the surrounding brackets or line are left out along
    // with the note.
    if (outcome.answers < 2) return {};
    return "the smallest of " + std::to_string(outcome.answers) + " values in " + range_text(range) +
           " that give it";
}

// The result at one end of the range, or why the plan fails there.
std::string result_at_end(DetachedPlanner& planner, const SolveQuestion& question, double x) {
    // Works on a copy, so the question keeps its inputs for the other end. A plan that fails here
    // becomes part of the sentence, not an error of the run.
    PlanInputs in = question.inputs;
    figure_at(in, question.figure) = x;
    PlanResults results{};
    std::string text = "at " + solve_number_text(x) + " ";
    if (const auto error = planner.compute(in, results)) return text + "the plan fails (" + std::string(error->message()) + ")";
    return text + std::string(kResultFields[static_cast<std::size_t>(question.result)].name) + " = " +
           solve_number_text(results.*kResultFields[static_cast<std::size_t>(question.result)].member);
}

// Builds the headline, then the results at both ends of the range, then one line on how the result
// behaved between them. The two ends are computed afresh for this message.
std::string no_answer_message(DetachedPlanner& planner, const SolveQuestion& question, const SolveOutcome& outcome) {
    const std::string figure(figure_name(question.figure));
    const std::string result(kResultFields[static_cast<std::size_t>(question.result)].name);
    const std::string gives = " gives " + result + " = " + solve_number_text(question.target);
    // flatAtTarget means there are too many answers rather than none. This branch reads `least`
    // and `greatest` unconditionally, so an outcome with that flag must have both set; when they
    // differ, the wording admits the rounding.
    std::string message = outcome.flatAtTarget
                              ? "marquentis: every value of " + figure + " in " + range_text(question.range) + gives +
                                    (*outcome.least == *outcome.greatest ? "" : " to within its rounding") +
                                    ", so no one value is the answer\n"
                              : "marquentis: no value of " + figure + " in " + range_text(question.range) + gives + "\n";
    message += "marquentis: " + result_at_end(planner, question, question.range.low) + ", " +
               result_at_end(planner, question, question.range.high) + "\n";
    // Tested before `least`, as a flat result has no spread worth telling. With neither flat nor
    // `least` set, there was no value at which the plan could be computed.
    if (outcome.flat) {
        message += "marquentis: " + result + " does not depend on " + figure + " in this plan\n";
    } else if (outcome.least) {
        message += "marquentis: on the way it goes from " + solve_number_text(*outcome.least) + " to " +
                   solve_number_text(*outcome.greatest) + "\n";
    } else {
        message += "marquentis: the plan fails at every value tried\n";
    }
    return message;
}

// The answer as text: the figure's form line, the target, and the results
// as the form shows them.
std::string answer_text(const SolveQuestion& question, const SolveOutcome& outcome, double answer,
                        const PlanResults& results) {
    const FigureField& figure = kFigureFields[static_cast<std::size_t>(question.figure)];
    std::string text(figure.formLabel);
    text += pictured(figure.reportPicture, answer, false);
    // The answer stands twice: formatted by the report picture, then in brackets as
    // solve_number_text writes it, the form also used in the messages.
    text += "  (" + solve_number_text(answer) + ")\n";
    text += "      for " + std::string(kResultFields[static_cast<std::size_t>(question.result)].name) + " = " +
            solve_number_text(question.target) + "\n";
    if (const std::string note = answers_note(outcome, question.range); !note.empty()) text += "      " + note + "\n";
    text += "\n";
    for (const ResultField& result : kResultFields)
        text += pictured(result.formPicture, results.*result.member, true) + "\n";
    return text;
}

// The answer's line above its schedule.
std::string answer_line(const SolveQuestion& question, const SolveOutcome& outcome, double answer) {
    // Reads like "A = 5 gives B = 0 (the smallest of 2 values in [0, 200] that give it)", with the
    // bracketed note only when there are several answers.
    std::string line = std::string(figure_name(question.figure)) + " = " + solve_number_text(answer) + " gives " +
                       std::string(kResultFields[static_cast<std::size_t>(question.result)].name) + " = " +
                       solve_number_text(question.target);
    if (const std::string note = answers_note(outcome, question.range); !note.empty()) line += " (" + note + ")";
    return line + "\n";
}

}  // namespace

// `out` stays empty on every failure. A filled `err` does not by itself mean one: the CSV output
// puts its note there and still ends with kEndStatus. `chart` and `utf8` reach only the Schedule
// output.
int run_solve(std::string_view solve, std::string_view target, std::string_view figures, SolveOutput output,
              bool chart, bool utf8, std::string& out, std::string& err) {
    out.clear();
    SolveQuestion question;
    if (!read_solve_question(solve, target, figures, question, err)) return console::kUsageStatus;

    DetachedPlanner planner;
    const std::vector<double> branches = branch_points(question.inputs, question.figure);
    // The qualified name is needed: the parameter `solve` hides the function of that name. The
    // local variable `planner` does not get in the way, since only namespaces and types are looked
    // up before "::".
    const SolveOutcome outcome = planner::solve(plan_result(planner, question.inputs, question.figure, question.result),
                                                question.target, question.range, branches);
    if (!outcome.answer) {
        err = no_answer_message(planner, question, outcome);
        return console::kRunErrorStatus;
    }
    const double answer = *outcome.answer;
    PlanInputs in = question.inputs;
    // The search returns just the figure's value, so the plan is computed once more with it to get
    // all the results that are shown.
    figure_at(in, question.figure) = answer;
    PlanResults results{};
    // An answer is a value at which the plan holds.
    if (const auto error = planner.compute(in, results)) {
        err = run_error_line(error->number);
        return console::kRunErrorStatus;
    }
    switch (output) {
    case SolveOutput::Text:
        out = answer_text(question, outcome, answer, results);
        break;
    case SolveOutput::Csv:
        out = std::string(kPlanCsvHeader) + "\n";
        append_plan_row(out, in, &results, {});
        // The note on several answers goes to `err`, so the CSV holds nothing but its header and
        // row.
        if (const std::string note = answers_note(outcome, question.range); !note.empty())
            err = "marquentis: " + std::string(figure_name(question.figure)) + " = " + solve_number_text(answer) +
                  " is " + note + "\n";
        break;
    case SolveOutput::Schedule: {
        // Kept apart from `out` so that the answer's line can go above it, and so that a refused
        // schedule leaves `out` empty.
        std::string schedule;
        const int status = schedule_of(in, ScheduleFormat::Text, chart, utf8, schedule, err);
        // The command line has been read: a schedule refused for its length
        // is a failure of the answer found, not a usage error.
        if (status == console::kUsageStatus) return console::kRunErrorStatus;
        if (status != console::kEndStatus) return status;
        out = answer_line(question, outcome, answer) + schedule;
        break;
    }
    }
    return console::kEndStatus;
}

// Figures that do not read and a schedule that is too long both give the usage status; negative
// years and a failing computation give the run error status.
int run_schedule(std::string_view figures, ScheduleFormat format, bool chart, bool utf8, std::string& out,
                 std::string& err) {
    out.clear();
    PlanInputs in{};
    if (!parse_plan_figures(figures, in, err)) return console::kUsageStatus;
    return schedule_of(in, format, chart, utf8, out, err);
}

int run_sweep(std::string_view rangeText, std::string_view figures, SweepFormat format, const OutputSink& write,
              std::string& err) {
    SweepRange range;
    PlanInputs in{};
    // The order matters: parse_sweep sets range.figure, which the second call needs. The x is
    // optional, as whatever stands in that place is overwritten for each plan of the sweep.
    if (!parse_sweep(rangeText, range, err) || !parse_plan_figures_with_x(figures, range.figure, "swept", false, in, err))
        return console::kUsageStatus;

    DetachedPlanner planner;
    // Each plan of the sweep in turn, with its results or its RunError.
    const auto each_plan = [&](const auto& take) {
        // Each value comes from its index and not from the one before, so a second pass sees the
        // same values as the first. The swept figure is written into the shared `in`, which is why
        // the CSV row below can be made from `in`.
        for (std::size_t k = 0; k < range.count; ++k) {
            const double value = sweep_value(range, k);
            figure_at(in, range.figure) = value;
            PlanResults results{};
            const auto error = planner.compute(in, results);
            // The results live for this one turn of the loop: `take` must use the pointer before
            // it returns, and gets null when the plan failed.
            take(value, error ? nullptr : &results, error);
        }
    };
    std::string buffer;
    std::size_t failed = 0;
    const auto flush_when_full = [&] {
        // Called between rows, so a row is never split over two pieces. With 65,535 bytes the
        // buffer waits for another row; with 65,600 all of it is written at once.
        if (buffer.size() < kChunk) return;
        // The buffer is cleared and reused right after, so the sink must be done with the view
        // when it returns.
        write(buffer);
        buffer.clear();
    };
    if (format == SweepFormat::Csv) {
        buffer = kPlanCsvHeader;
        buffer += '\n';
        each_plan([&](double, const PlanResults* results, const auto& error) {
            if (!results) ++failed;
            // A failing plan still gets its row, with the error's message in place of results, and
            // the sweep goes on.
            append_plan_row(buffer, in, results, error ? error->message() : std::string_view());
            flush_when_full();
        });
    } else {
        // The table's layout needs every plan's figures before its first
        // line: the plans are computed twice rather than held.
        SweepTable table(range.figure);
        // The failures are not counted in this pass, or the second one would count them twice.
        each_plan([&](double value, const PlanResults* results, const auto&) { table.measure(value, results); });
        // Taken only after every plan has been measured, since the widths of the headings and of
        // the rows that follow must agree.
        buffer = table.headings();
        each_plan([&](double value, const PlanResults* results, const auto& error) {
            if (!results) ++failed;
            table.append_row(buffer, value, results, error ? error->message() : std::string_view());
            flush_when_full();
        });
    }
    // Sends what is left since the last full buffer. The piece is empty when the last row happened
    // to fill it.
    write(buffer);
    // As --csv does: every line written, and the status says whether all held.
    if (failed == 0) return console::kEndStatus;
    err = failed_plans_line(failed, range.count);
    return console::kRunErrorStatus;
}

int run_sweep(std::string_view range, std::string_view figures, SweepFormat format, std::string& out,
              std::string& err) {
    out.clear();
    // Gathers the pieces in `out`. The rows stay there even when the status is the run error one,
    // because failing plans do not stop the sweep.
    return run_sweep(range, figures, format, [&out](std::string_view piece) { out += piece; }, err);
}

}  // namespace planner
