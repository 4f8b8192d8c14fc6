// The plan's fields, one row each: the seven figures and the five results as
// every part of the planner names, shows and stores them. The form, the
// printed report, the CSV header, the command line's names, --help, --solve
// and --sweep all read their texts from here, so a figure is spelled once.
//
// The texts of the form and the report are the program's own, used exactly
// as they stand. Their columns line up, and the build checks it: every form
// label is 59 characters with its "=" at column 57, every result picture of
// the form 52 with its "=" at column 33, and every report picture has its
// "=" at column 36.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "planner/plan.hpp"

namespace planner {

struct FigureField {
    std::string_view name;           // the CSV header's and the options' name
    std::string_view formLabel;      // the form's label, before the number entry
    std::string_view reportPicture;  // the report's line for it
    std::string_view heading;        // words over a column of it
    std::string_view meaning;        // what --help says it is
    double PlanInputs::*member;
};

struct ResultField {
    std::string_view name;           // the CSV header's and --for's name
    std::string_view formPicture;    // the results screen's line for it
    std::string_view reportPicture;  // the report's line for it
    std::string_view heading;        // words over a column of it
    double PlanResults::*member;
};

inline constexpr std::size_t kPlanFigures = 7;
inline constexpr std::size_t kPlanResults = 5;

// In the form's order, which is also the order of PlanInputs, of the report
// and of the CSV line.
inline constexpr std::array<FigureField, kPlanFigures> kFigureFields{{
    {"interest", "      Interest Rate  ..............................  %  =  ",
     "      Interest Rate                =              ##.##### %", "Interest Rate %", "interest rate, % a year",
     &PlanInputs::interestRatePct},
    {"inflation", "      Inflation Rate  .............................  %  =  ",
     "      Inflation Rate               =              ##.##### %", "Inflation Rate %", "inflation rate, % a year",
     &PlanInputs::inflationRatePct},
    {"deposit_growth", "      Deposit Inflation Rate  .....................  %  =  ",
     "      Deposit Inflation Rate       =              ##.##### %", "Deposit Inflation Rate %",
     "yearly growth of the deposits, %", &PlanInputs::depositInflationPct},
    {"lump_sum", "      Starting Lump Sum  ..........................  $  =  ",
     "      Starting Lump Sum            =  $############,.##", "Starting Lump Sum $", "starting lump sum, $",
     &PlanInputs::startingLumpSum},
    {"provision", "      Annual Retirement Provision ( Today's Money )  $  =  ",
     "      Provision ( Today's Money )  =  $############,.##", "Yearly Provision in Today's $",
     "yearly income wanted in retirement, today's $", &PlanInputs::annualProvision},
    {"years_until", "      Time Until Retirement  ..................  Years  =  ",
     "      Time Until Retirement        =              ##.## Years", "Years Until Retirement",
     "years until retirement", &PlanInputs::yearsUntilRetirement},
    {"years_of", "      Time OF Retirement  .....................  Years  =  ",
     "      Time OF Retirement           =              ##.## Years", "Years of Retirement", "years of retirement",
     &PlanInputs::yearsOfRetirement},
}};

// In the form's order, which is also the order of PlanResults, of the report
// and of the CSV line.
inline constexpr std::array<ResultField, kPlanResults> kResultFields{{
    {"initial_monthly_payment", "      Initial Monthly Payment   =  $############,.##",
     "      Initial Monthly Payment      =  $############,.##", "Initial Monthly Payment",
     &PlanResults::initialMonthlyPayment},
    {"final_monthly_payment", "      Final Monthly Payment     =  $############,.##",
     "      Final Monthly Payment        =  $############,.##", "Final Monthly Payment",
     &PlanResults::finalMonthlyPayment},
    {"savings_at_retirement", "      Savings at Retirement     =  $############,.##",
     "      Savings at Retirement        =  $############,.##", "Savings at Retirement",
     &PlanResults::savingsAtRetirement},
    {"initial_annual_provision", "      Initial Annual Provision  =  $############,.##",
     "      Initial Annual Provision     =  $############,.##", "Initial Annual Provision",
     &PlanResults::initialAnnualProvision},
    {"final_annual_provision", "      Final Annual Provision    =  $############,.##",
     "      Final Annual Provision       =  $############,.##", "Final Annual Provision",
     &PlanResults::finalAnnualProvision},
}};

namespace detail {

// The columns the form and the report line their texts up in.
constexpr bool texts_line_up() {
    for (const FigureField& f : kFigureFields)
        if (f.formLabel.size() != 59 || f.formLabel[56] != '=' || f.reportPicture[35] != '=') return false;
    for (const ResultField& r : kResultFields)
        if (r.formPicture.size() != 52 || r.formPicture[32] != '=' || r.reportPicture.size() != 55 ||
            r.reportPicture[35] != '=')
            return false;
    return true;
}
static_assert(texts_line_up(), "a form label or picture is out of its columns");

inline constexpr std::string_view kErrorColumn = "error";

constexpr std::size_t plan_csv_header_size() {
    std::size_t size = kErrorColumn.size();
    for (const FigureField& f : kFigureFields) size += f.name.size() + 1;
    for (const ResultField& r : kResultFields) size += r.name.size() + 1;
    return size;
}

constexpr std::array<char, plan_csv_header_size()> plan_csv_header() {
    std::array<char, plan_csv_header_size()> header{};
    std::size_t at = 0;
    const auto put = [&](std::string_view text) {
        for (char c : text) header[at++] = c;
    };
    for (const FigureField& f : kFigureFields) {
        put(f.name);
        put(",");
    }
    for (const ResultField& r : kResultFields) {
        put(r.name);
        put(",");
    }
    put(kErrorColumn);
    return header;
}

inline constexpr auto kPlanCsvHeaderText = plan_csv_header();

}  // namespace detail

// The CSV line's header, without its line end: the figures' names, the
// results' names, and "error".
inline constexpr std::string_view kPlanCsvHeader{detail::kPlanCsvHeaderText.data(),
                                                 detail::kPlanCsvHeaderText.size()};

}  // namespace planner
