#include "planner/solve.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "console/message_text.hpp"
#include "console/run/number_input.hpp"
#include "planner/detached.hpp"
#include "planner/option_numbers.hpp"

namespace planner {
namespace {

using Real = long double;

// The doubles in their order as integers: adjacent doubles are adjacent
// integers, both zeros are 0, the negative doubles are negative.
std::int64_t order_of(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? -(bits & std::numeric_limits<std::int64_t>::max()) : bits;
}

double double_at(std::int64_t order) {
    if (order >= 0) return std::bit_cast<double>(order);
    return std::bit_cast<double>(static_cast<std::uint64_t>(-order) | (std::uint64_t{1} << 63));
}

std::uint64_t doubles_between(double a, double b) {
    const std::int64_t oa = order_of(a);
    const std::int64_t ob = order_of(b);
    return oa <= ob ? static_cast<std::uint64_t>(ob) - static_cast<std::uint64_t>(oa)
                    : static_cast<std::uint64_t>(oa) - static_cast<std::uint64_t>(ob);
}

bool adjacent(double a, double b) { return doubles_between(a, b) <= 1; }

// The double halfway from a to b in the order of the doubles: a bisection
// by it reaches adjacent doubles in at most 64 steps, whatever the range's
// magnitudes.
double midway(double a, double b) {
    const std::int64_t oa = order_of(a);
    const auto half = static_cast<std::int64_t>(doubles_between(a, b) / 2);
    return double_at(oa <= order_of(b) ? oa + half : oa - half);
}

// A point where the result holds: its value, and the side of the target it
// lies on (-1 below, 0 at it, 1 above).
struct Point {
    double x = 0;
    double value = 0;
    int side = 0;
};

class Search {
public:
    Search(const ResultAt& result, double target) : result_(result), target_(target) {}

    std::optional<Point> at(double x) {
        ++evaluations;
        const std::optional<double> value = result_(x);
        if (!value || !std::isfinite(*value)) return std::nullopt;
        return Point{x, *value, (*value > target_) - (*value < target_)};
    }

    // How far `p` is from the target, toward the other side (positive on
    // its own side).
    Real distance(const Point& p, int side) const { return side * (static_cast<Real>(p.value) - target_); }

    // The answer in a bracket whose ends lie on opposite sides of the target,
    // or nothing when the change of side happens only across a stretch where
    // the plan fails.
    std::optional<double> bisect(Point low, Point high) {
        for (;;) {
            if (adjacent(low.x, high.x)) return low.x < high.x ? low.x : high.x;
            const double middle = midway(low.x, high.x);
            if (const std::optional<Point> p = at(middle)) {
                if (p->side == 0) return middle;
                (p->side == low.side ? low : high) = *p;
                continue;
            }
            // Around the failing stretch: the side changes before it, after
            // it, or only across it.
            const Point before = last_holding(low, middle);
            if (before.side == 0) return before.x;
            if (before.side != low.side) {
                high = before;
                continue;
            }
            const Point after = last_holding(high, middle);
            if (after.side == 0) return after.x;
            if (after.side != high.side) {
                low = after;
                continue;
            }
            return std::nullopt;
        }
    }

    // The extreme of a dip between `left` and `right`, all three points on
    // the side `side`, searched by golden sections until a point on the
    // target or beyond it is found or the piece cannot be cut finer. Nothing
    // when the plan fails on the way.
    std::optional<Point> deepest(Point left, Point middle, Point right, int side) {
        constexpr Real kGolden = 0.381966011250105151795L;  // 2 - the golden ratio
        for (int step = 0; step < 200; ++step) {
            if (middle.side != side) return middle;
            // Cut the larger part.
            const bool cutRight = right.x - middle.x > middle.x - left.x;
            const Real a = cutRight ? middle.x : left.x;
            const Real b = cutRight ? right.x : middle.x;
            const auto x = static_cast<double>(cutRight ? a + kGolden * (b - a) : b - kGolden * (b - a));
            if (x == left.x || x == middle.x || x == right.x) return middle;
            const std::optional<Point> p = at(x);
            if (!p) return std::nullopt;
            if (p->side != side) return p;
            if (distance(*p, side) < distance(middle, side)) {
                (cutRight ? left : right) = middle;
                middle = *p;
            } else {
                (cutRight ? right : left) = *p;
            }
        }
        return middle;
    }

    // From a point where the result holds toward `failing`, where it does
    // not: the last point that holds before the failure.
    Point last_holding(Point holding, double failing) {
        while (!adjacent(holding.x, failing)) {
            const double middle = midway(holding.x, failing);
            if (const std::optional<Point> p = at(middle))
                holding = *p;
            else
                failing = middle;
        }
        return holding;
    }

    std::size_t evaluations = 0;

private:
    const ResultAt& result_;
    double target_;
};

// Whether a dip at `middle` between its neighbours in the scan could reach
// the target: the parabola through the three (equally spaced) points comes
// at least half way from the middle value to the target.
bool dip_may_reach(const Search& search, const Point& left, const Point& middle, const Point& right) {
    const int side = middle.side;
    const Real l = search.distance(left, side);
    const Real m = search.distance(middle, side);
    const Real r = search.distance(right, side);
    if (!(m < l && m < r)) return false;
    const Real curvature = l - 2 * m + r;
    const Real lowest = m - (r - l) * (r - l) / (8 * curvature);
    return lowest <= m / 2;
}

std::string complaint(std::string_view option, std::string_view what) {
    return "marquentis: " + std::string(option) + ": " + std::string(what) + "\n";
}

constexpr std::string_view kSolveForm = "--solve=NAME[=LO:HI]";
constexpr std::string_view kForForm = "--for=RESULT=VALUE";

bool read_solve(std::string_view text, SolveQuestion& question, std::string& error) {
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    question.figure = figure_named(name);
    if (question.figure < 0) {
        error = complaint(kSolveForm, "no figure is named \"" + console::escaped_text(name) + "\" (the names are " +
                                          figure_names(", ") + ")");
        return false;
    }
    question.range = kDefaultSolveRanges[static_cast<std::size_t>(question.figure)];
    if (equals == std::string_view::npos) return true;
    const std::string_view bounds = text.substr(equals + 1);
    if (bounds.find_first_not_of(" \t") == std::string_view::npos) {
        error = complaint(kSolveForm, "LO:HI is missing after the \"=\"");
        return false;
    }
    const std::size_t colon = bounds.find(':');
    if (colon == std::string_view::npos || bounds.find(':', colon + 1) != std::string_view::npos) {
        error = complaint(kSolveForm, "\"" + console::escaped_text(bounds) + "\" is not of the form LO:HI");
        return false;
    }
    if (!read_option_number(bounds.substr(0, colon), kSolveForm, "LO", question.range.low, error) ||
        !read_option_number(bounds.substr(colon + 1), kSolveForm, "HI", question.range.high, error))
        return false;
    if (!(question.range.low < question.range.high)) {
        error = complaint(kSolveForm, "LO must be below HI");
        return false;
    }
    return true;
}

bool read_target(std::string_view text, SolveQuestion& question, std::string& error) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        error = complaint(kForForm, "\"" + console::escaped_text(text) + "\" is not of that form");
        return false;
    }
    const std::string_view name = text.substr(0, equals);
    question.result = result_named(name);
    if (question.result < 0) {
        error = complaint(kForForm, "no result is named \"" + console::escaped_text(name) + "\" (the names are " +
                                        result_names(", ") + ")");
        return false;
    }
    return read_option_number(text.substr(equals + 1), kForForm, "VALUE", question.target, error);
}

}  // namespace

bool read_solve_question(std::string_view solve, std::string_view target, std::string_view figures,
                         SolveQuestion& question, std::string& error) {
    SolveQuestion read;
    if (!read_solve(solve, read, error) || !read_target(target, read, error) ||
        !parse_plan_figures_with_x(figures, read.figure, "solved", true, read.inputs, error))
        return false;
    question = read;
    return true;
}

int result_named(std::string_view name) {
    for (std::size_t k = 0; k < kPlanResults; ++k)
        if (kResultFields[k].name == name) return static_cast<int>(k);
    return -1;
}

std::string result_names(std::string_view separator) {
    std::string names;
    for (std::size_t k = 0; k < kPlanResults; ++k) {
        if (k != 0) names += separator;
        names += kResultFields[k].name;
    }
    return names;
}

std::string solve_number_text(double value) {
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string text(buffer.data(), result.ptr);
    const std::size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, 1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    std::string scientific = text.substr(0, e);
    if (exponent != "0") scientific += "E" + std::string(negative ? "-" : "") + exponent;
    // The plain decimal unless it takes more than three characters more.
    result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc{} && static_cast<std::size_t>(result.ptr - buffer.data()) <= scientific.size() + 3)
        return std::string(buffer.data(), result.ptr);
    return scientific;
}

double next_double_up(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }

namespace {

// The point of the scan at x, numbered where it is one of a run of equally
// spaced points (consecutive numbers, consecutive points).
struct Scanned {
    double x = 0;
    std::optional<Point> point;
    std::size_t index = 0;
};

constexpr std::size_t kUnnumbered = std::numeric_limits<std::size_t>::max();

// The points x = from + (to - from) × k / pieces for k = 1 to pieces, `to`
// the last, numbered from `firstIndex` upwards in the order of x.
void scan_stretch(Search& search, double from, double to, std::size_t pieces, std::size_t firstIndex,
                  std::vector<Scanned>& into) {
    const Real width = static_cast<Real>(to) - from;
    for (std::size_t k = 1; k <= pieces; ++k) {
        const double x =
            k == pieces ? to : static_cast<double>(from + width * static_cast<Real>(k) / static_cast<Real>(pieces));
        const std::size_t index = firstIndex + (from < to ? k : pieces - k);
        into.push_back({x, search.at(x), index});
    }
}

// What the result moves by between a point and the next double up, at most,
// at a few points of the scan: how far rounding alone moves it.
Real rounding_step(Search& search, const std::vector<Scanned>& scanned) {
    Real step = 0;
    std::size_t holding = 0;
    for (const Scanned& s : scanned) holding += s.point.has_value();
    const std::size_t every = std::max<std::size_t>(1, holding / kRoundingSamples);
    std::size_t n = 0;
    for (const Scanned& s : scanned) {
        if (!s.point || n++ % every != 0) continue;
        if (const std::optional<Point> next = search.at(next_double_up(s.x)))
            step = std::max(step, std::fabs(static_cast<Real>(next->value) - s.point->value));
    }
    return step;
}

Real ulp_of(double x) {
    const double a = std::fabs(x);
    return static_cast<Real>(std::nextafter(a, std::numeric_limits<double>::infinity())) - a;
}

}  // namespace

SolveOutcome solve(const ResultAt& result, double target, SolveRange range, std::span<const double> branchPoints) {
    Search search(result, target);
    SolveOutcome outcome;
    std::vector<double> answers;

    // The scan's points in order: the ends of the pieces, numbered, and the
    // branch points inside the range, unnumbered.
    std::vector<std::pair<double, std::size_t>> xs;
    xs.reserve(kSolvePieces + 1 + branchPoints.size());
    const Real width = static_cast<Real>(range.high) - range.low;
    for (std::size_t k = 0; k <= kSolvePieces; ++k) {
        const double x = k == kSolvePieces ? range.high
                                           : static_cast<double>(range.low + width * static_cast<Real>(k) /
                                                                                 static_cast<Real>(kSolvePieces));
        xs.emplace_back(x, k);
    }
    for (double x : branchPoints)
        if (x > range.low && x < range.high) xs.emplace_back(x, kUnnumbered);
    std::stable_sort(xs.begin(), xs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Scanned> all;
    all.reserve(xs.size());
    for (std::size_t n = 0; n < xs.size(); ++n) {
        if (n != 0 && xs[n].first == xs[n - 1].first) continue;
        all.push_back({xs[n].first, search.at(xs[n].first), xs[n].second});
    }

    // Beside a failing point: the edge of the failing stretch, and the part
    // between it and the point that holds scanned in pieces of its own, so
    // that what the result does up to a pole is seen.
    std::vector<Scanned> beside;
    std::size_t stretchIndex = kSolvePieces + 2;
    for (std::size_t n = 0; n < all.size(); ++n) {
        if (!all[n].point) continue;
        for (const std::size_t m : {n - 1, n + 1}) {
            if (m >= all.size() || all[m].point) continue;
            const Point edge = search.last_holding(*all[n].point, all[m].x);
            if (edge.x != all[n].x) scan_stretch(search, all[n].x, edge.x, kStretchPieces, stretchIndex, beside);
            stretchIndex += kStretchPieces + 2;
        }
    }
    all.insert(all.end(), beside.begin(), beside.end());
    std::stable_sort(all.begin(), all.end(), [](const Scanned& a, const Scanned& b) { return a.x < b.x; });
    std::vector<Scanned> scanned;
    scanned.reserve(all.size());
    for (const Scanned& s : all)
        if (s.point && (scanned.empty() || s.x != scanned.back().x)) scanned.push_back(s);

    for (const Scanned& s : scanned) {
        outcome.least = std::min(outcome.least.value_or(s.point->value), s.point->value);
        outcome.greatest = std::max(outcome.greatest.value_or(s.point->value), s.point->value);
    }
    // Flat: the result moves over the whole range by no more than rounding
    // moves it from one double to the next (and by a tiny part of its size).
    Real rounding = 0;
    if (scanned.size() >= 2) {
        const Real spread = static_cast<Real>(*outcome.greatest) - *outcome.least;
        const double sizeOf = std::max(std::fabs(*outcome.least), std::fabs(*outcome.greatest));
        if (spread <= kFlatSpread * static_cast<Real>(sizeOf)) {
            rounding = std::max(rounding_step(search, scanned), ulp_of(sizeOf));
            outcome.flat = spread <= kFlatRoundingSteps * rounding;
        }
    }
    if (outcome.flat) {
        // Between two points of the scan the result may round a step further.
        outcome.flatAtTarget = *outcome.least - rounding <= target && target <= *outcome.greatest + rounding;
        outcome.evaluations = search.evaluations;
        return outcome;
    }

    // Points on the target (a run of them is one answer), and brackets.
    for (std::size_t n = 0; n < scanned.size(); ++n) {
        const Point& p = *scanned[n].point;
        if (p.side == 0) {
            if (n == 0 || scanned[n - 1].point->side != 0) answers.push_back(p.x);
            continue;
        }
        if (n == 0) continue;
        const Point& before = *scanned[n - 1].point;
        if (before.side != 0 && before.side != p.side) {
            if (const std::optional<double> x = search.bisect(before, p)) answers.push_back(*x);
        }
    }

    // Dips toward the target that may pass it between two scan points; the
    // nearest to the target first, when there are more than can be searched.
    std::vector<std::size_t> dips;
    for (std::size_t n = 1; n + 1 < scanned.size(); ++n) {
        const Scanned& left = scanned[n - 1];
        const Scanned& middle = scanned[n];
        const Scanned& right = scanned[n + 1];
        if (middle.point->side == 0 || left.point->side != middle.point->side ||
            right.point->side != middle.point->side)
            continue;
        // Equally spaced neighbours only: a failing point between them is a
        // stretch the bisection cannot cross anyway.
        if (middle.index == kUnnumbered || left.index + 1 != middle.index || middle.index + 1 != right.index)
            continue;
        if (dip_may_reach(search, *left.point, *middle.point, *right.point)) dips.push_back(n);
    }
    if (dips.size() > kMaxDipsSearched) {
        std::partial_sort(dips.begin(), dips.begin() + kMaxDipsSearched, dips.end(), [&](std::size_t a, std::size_t b) {
            return search.distance(*scanned[a].point, scanned[a].point->side) <
                   search.distance(*scanned[b].point, scanned[b].point->side);
        });
        dips.resize(kMaxDipsSearched);
    }
    for (std::size_t n : dips) {
        const Point& left = *scanned[n - 1].point;
        const Point& middle = *scanned[n].point;
        const Point& right = *scanned[n + 1].point;
        const std::optional<Point> deepest = search.deepest(left, middle, right, middle.side);
        if (!deepest || deepest->side == middle.side) continue;
        if (deepest->side == 0) {
            answers.push_back(deepest->x);
            continue;
        }
        if (const std::optional<double> x = search.bisect(left, *deepest)) answers.push_back(*x);
        if (const std::optional<double> x = search.bisect(*deepest, right)) answers.push_back(*x);
    }

    // Crossings a millionth of a piece apart or closer are one.
    std::sort(answers.begin(), answers.end());
    const Real closeness = width / static_cast<Real>(kSolvePieces) * 1e-6L;
    for (std::size_t n = 0; n < answers.size(); ++n)
        if (n == 0 || static_cast<Real>(answers[n]) - answers[n - 1] > closeness) ++outcome.answers;
    if (!answers.empty()) outcome.answer = answers.front();
    outcome.evaluations = search.evaluations;
    return outcome;
}

std::vector<double> branch_points(const PlanInputs& in, int figureIndex) {
    const double PlanInputs::*figure = kFigureFields[static_cast<std::size_t>(figureIndex)].member;
    if (figure == &PlanInputs::interestRatePct) return {in.inflationRatePct, in.depositInflationPct};
    if (figure == &PlanInputs::inflationRatePct || figure == &PlanInputs::depositInflationPct)
        return {in.interestRatePct};
    return {};
}

ResultAt plan_result(DetachedPlanner& planner, const PlanInputs& in, int figureIndex, int resultIndex) {
    const double PlanResults::*field = kResultFields[static_cast<std::size_t>(resultIndex)].member;
    return [&planner, in, figureIndex, field](double x) -> std::optional<double> {
        PlanInputs inputs = in;
        figure_at(inputs, figureIndex) = x;
        PlanResults results{};
        if (planner.compute(inputs, results)) return std::nullopt;
        return results.*field;
    };
}

}  // namespace planner
