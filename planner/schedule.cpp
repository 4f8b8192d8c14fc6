#include "planner/schedule.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "console/run_errors.hpp"

namespace planner {

std::string_view phase_name(SchedulePhase phase) {
    switch (phase) {
        case SchedulePhase::Start: return "start";
        case SchedulePhase::Saving: return "saving";
        case SchedulePhase::Retired: return "retired";
    }
    return "";
}

namespace {

using Real = long double;

constexpr Real kMonthsPerYear = 12;

// Whole years strictly inside a span of `years`.
double whole_years_inside(double years) { return years > 1 ? std::ceil(years) - 1 : 0; }

// The plan's balance, deposits and income at any time, from the plan's rates
// and branches and its results as shown.
class BalanceCurve {
public:
    BalanceCurve(const PlanModel& model, const PlanInputs& in, const PlanResults& results)
        : i_(model.interestRate),
          d_(model.depositGrowthRate),
          f_(model.inflationRate),
          lumpSum_(in.startingLumpSum),
          // Exact: twelve times a double fits the extended significand, and
          // dividing by twelve again gives the Initial Monthly Payment back.
          p0_(kMonthsPerYear * static_cast<Real>(results.initialMonthlyPayment)),
          y0_(results.initialAnnualProvision),
          t1_(in.yearsUntilRetirement),
          depositRatesEqual_(model.depositGrowthEqualsInterest),
          incomeRatesEqual_(model.inflationEqualsInterest) {}

    Real years_until_retirement() const { return t1_; }

    // Saving, s years from now.
    Real deposit_rate(Real s) const { return p0_ * std::exp(d_ * s); }
    Real saving_balance(Real s) const { return lumpSum_ * std::exp(i_ * s) + p0_ * deposits_grown(s); }
    Real paid_in(Real a, Real b) const { return p0_ * std::exp(d_ * a) * stream_factor(d_, b - a); }

    // Retired, u years after the retirement date, from the balance there.
    Real income_rate(Real u) const { return y0_ * std::exp(f_ * u); }
    Real retired_balance(Real atRetirement, Real u) const {
        return atRetirement * std::exp(i_ * u) - y0_ * income_grown(u);
    }
    Real taken_out(Real a, Real b) const { return y0_ * std::exp(f_ * a) * stream_factor(f_, b - a); }

    Real in_todays_money(Real balance, Real year) const { return balance / std::exp(f_ * year); }

private:
    // W(x, t) = (e^(x t) - 1) / x: the value after t years of a unit stream
    // growing at x.
    static Real stream_factor(Real x, Real t) { return x == 0 ? t : std::expm1(x * t) / x; }

    // V(growth, interest, t): the value after t years of a stream that starts
    // at 1 a year, grows at `growth` and earns `interest`, written so that the
    // exponential in W never grows.
    static Real stream_value(Real growth, Real interest, Real t) {
        if ((growth - interest) * t <= 0) return std::exp(interest * t) * stream_factor(growth - interest, t);
        return std::exp(growth * t) * stream_factor(interest - growth, t);
    }

    Real deposits_grown(Real s) const {
        if (depositRatesEqual_) return s * std::exp((i_ + d_) / 2 * s);
        return stream_value(d_, i_, s);
    }
    Real income_grown(Real u) const {
        if (incomeRatesEqual_) return u * std::exp(i_ * u);
        return stream_value(f_, i_, u);
    }

    Real i_, d_, f_;
    Real lumpSum_;
    Real p0_;  // the starting yearly deposit rate
    Real y0_;  // the yearly income at the retirement date
    Real t1_;
    bool depositRatesEqual_;
    bool incomeRatesEqual_;
};

std::optional<double> stored(Real x) { return static_cast<double>(x); }

ScheduleRow start_row(const BalanceCurve& curve) {
    ScheduleRow row;
    row.year = 0;
    row.phase = SchedulePhase::Start;
    row.depositMonthly = stored(curve.deposit_rate(0) / kMonthsPerYear);
    row.balance = static_cast<double>(curve.saving_balance(0));
    row.balanceToday = row.balance;
    return row;
}

// The span of saving from `from` to `to` years from now.
ScheduleRow saving_row(const BalanceCurve& curve, Real from, Real to) {
    ScheduleRow row;
    row.year = static_cast<double>(to);
    row.phase = SchedulePhase::Saving;
    row.depositMonthly = stored(curve.deposit_rate(to) / kMonthsPerYear);
    const Real paid = curve.paid_in(from, to);
    const Real balance = curve.saving_balance(to);
    row.paidIn = stored(paid);
    row.interest = stored(balance - curve.saving_balance(from) - paid);
    row.balance = static_cast<double>(balance);
    row.balanceToday = static_cast<double>(curve.in_todays_money(balance, to));
    return row;
}

// The span of retirement from `after` to `until` years after the retirement
// date, written at `year` years from now.
ScheduleRow retired_row(const BalanceCurve& curve, Real atRetirement, Real after, Real until, double year) {
    ScheduleRow row;
    row.year = year;
    row.phase = SchedulePhase::Retired;
    row.incomeYearly = stored(curve.income_rate(until));
    const Real taken = curve.taken_out(after, until);
    const Real balance = curve.retired_balance(atRetirement, until);
    row.takenOut = stored(taken);
    row.interest = stored(balance - curve.retired_balance(atRetirement, after) + taken);
    row.balance = static_cast<double>(balance);
    row.balanceToday = static_cast<double>(curve.in_todays_money(balance, curve.years_until_retirement() + until));
    return row;
}

// Now, the end of each whole year of saving and the retirement date, which
// also shows the income that starts there.
void append_saving_rows(const BalanceCurve& curve, double t1, std::vector<ScheduleRow>& rows) {
    rows.push_back(start_row(curve));
    Real from = 0;
    for (double k = 1; k < t1; ++k) {
        rows.push_back(saving_row(curve, from, k));
        from = k;
    }
    rows.push_back(saving_row(curve, from, t1));
    rows.back().incomeYearly = stored(curve.income_rate(0));
}

// The end of each whole year of retirement and the end of the retirement.
void append_retired_rows(const BalanceCurve& curve, double t1, double t2, std::vector<ScheduleRow>& rows) {
    if (t2 == 0) return;
    const Real atRetirement = curve.saving_balance(t1);
    const double endYear = t1 + t2;
    Real after = 0;
    for (double k = 1; k < t2; ++k) {
        const double year = t1 + k;
        // Far from now a whole year can round onto a date already written.
        if (year == rows.back().year || year == endYear) continue;
        rows.push_back(retired_row(curve, atRetirement, after, k, year));
        after = k;
    }
    rows.push_back(retired_row(curve, atRetirement, after, t2, endYear));
}

bool row_is_finite(const ScheduleRow& row) {
    const auto finite = [](const std::optional<double>& x) { return !x || std::isfinite(*x); };
    return std::isfinite(row.year) && finite(row.depositMonthly) && finite(row.incomeYearly) &&
           finite(row.paidIn) && finite(row.takenOut) && finite(row.interest) && std::isfinite(row.balance) &&
           std::isfinite(row.balanceToday);
}

}  // namespace

double schedule_row_count(const PlanInputs& in) {
    const double end = in.yearsOfRetirement != 0 ? 1 : 0;
    return 1 + whole_years_inside(in.yearsUntilRetirement) + 1 + whole_years_inside(in.yearsOfRetirement) + end;
}

std::optional<std::uint16_t> build_schedule(const PlanModel& model, const PlanInputs& in,
                                            const PlanResults& results, std::vector<ScheduleRow>& rows) {
    const BalanceCurve curve(model, in, results);
    rows.clear();
    rows.reserve(static_cast<std::size_t>(std::min(schedule_row_count(in), kMaxScheduleRows)));
    append_saving_rows(curve, in.yearsUntilRetirement, rows);
    append_retired_rows(curve, in.yearsUntilRetirement, in.yearsOfRetirement, rows);
    if (!std::all_of(rows.begin(), rows.end(), row_is_finite)) return console::kOverflow;
    return std::nullopt;
}

std::optional<std::uint16_t> build_schedule(console::ArithmeticSink& sink, const PlanInputs& in,
                                            const PlanResults& results, std::vector<ScheduleRow>& rows) {
    return build_schedule(model_plan(sink, in), in, results, rows);
}

ScheduleChecks check_schedule(const std::vector<ScheduleRow>& rows, const PlanResults& results) {
    ScheduleChecks checks;
    checks.savingsAtRetirement = results.savingsAtRetirement;
    if (rows.empty()) return checks;
    // The retirement date is the last row with a deposit rate.
    for (const ScheduleRow& row : rows)
        if (row.depositMonthly) checks.balanceAtRetirement = row.balance;
    checks.endBalance = rows.back().balance;
    Real largestDifference = 0;
    Real paidIn = 0, interest = 0, takenOut = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        checks.largestBalance = std::max(checks.largestBalance, std::fabs(rows[k].balance));
        const ScheduleRow& row = rows[k];
        paidIn += row.paidIn.value_or(0);
        interest += row.interest.value_or(0);
        takenOut += row.takenOut.value_or(0);
        if (k == 0) continue;
        const Real flow = static_cast<Real>(row.paidIn.value_or(0)) + row.interest.value_or(0) - row.takenOut.value_or(0);
        const Real change = static_cast<Real>(row.balance) - rows[k - 1].balance;
        largestDifference = std::max(largestDifference, std::fabs(flow - change));
    }
    checks.largestRowDifference = static_cast<double>(largestDifference);
    checks.paidIn = static_cast<double>(paidIn);
    checks.interestEarned = static_cast<double>(interest);
    checks.takenOut = static_cast<double>(takenOut);
    return checks;
}

}  // namespace planner
