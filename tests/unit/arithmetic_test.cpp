// The guarded arithmetic: precision and rounding of intermediates, the
// traps and their RunErrors, the silent underflow of stores, and the
// exponential's range and accuracy.
#include <fpu_control.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <source_location>
#include <string>
#include <vector>

#include "console/arithmetic.hpp"
#include "fakes.hpp"

namespace {

using console::Console;
using console::Extended;
using console::load;

// Doubles as the expected error of rows that must succeed and as the switch that lets their value
// check follow. It can mean success only while no RunError is raised with the number 0.
constexpr std::uint16_t kNone = 0;

// The RunError number that `chain` raised, kNone when it ran through.
std::uint16_t error_of(const std::function<void()>& chain) {
    // Only console::RunError becomes a number here. An exception of another type passes through
    // and gtest reports it as a failure of the test, so it can't be mistaken for kNone.
    try {
        // Callers pass lambdas that assign their result by reference. When the chain throws, that
        // assignment never happens and the variable keeps the value it was given before the call.
        chain();
    } catch (const console::RunError& error) {
        return error.number;
    }
    return kNone;
}

// Comparing with == can't tell -0.0 from 0.0. Their bit patterns differ in the sign bit alone: 0
// against 0x8000000000000000.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Each test gets a fresh fake console, but precision, rounding and exception flags belong to the
// thread and outlive the fixture. That is why they are established both before and after each
// test.
class Arithmetic : public ::testing::Test {
protected:
    void SetUp() override {
        console::establish_arithmetic();
        // With the trap on, a failing operation throws a RunError that error_of can catch. With it
        // off the same failure ends the run, as WithoutTheTrapAFailureEndsTheRunWithTheFatalReport
        // shows.
        fc.console.run.errorTrap = true;
    }
    // Tests that change the settings must not hand them on.
    void TearDown() override { console::establish_arithmetic(); }

    fakes::FakeConsole fc;
    // Must stay below fc, because members are initialised in the order of their declaration.
    // Passing c also lets the tests call add, divide, store and the others unqualified: the
    // argument's namespace brings them in, whereas load takes a plain number and needs its
    // using-declaration.
    Console& c = fc.console;
};

// The chain is kept as a function so that it runs inside error_of and not while the table is
// built. In rows that expect an error the value is a filler 0 that is never compared.
struct OperationCase {
    const char* note;
    std::function<Extended(Console&)> chain;
    std::uint16_t error;
    long double value;  // the intermediate, when the chain runs through
};

// Expected values are written as long double so that they carry all 64 bits of the significand.
// For example (1 + 2^-32)(1 + 2^-31) is 1 + 2^-31 + 2^-32 + 2^-63, written 1 + 0x1.8p-31L +
// 0x1p-63L; the last term is the lowest bit of the extended format and would be lost in a double.
TEST_F(Arithmetic, OperationsRoundTo64BitsAndTrapDivisionAndOverflow) {
    const std::vector<OperationCase> cases = {
        {"non-zero divided by zero", [](Console& c) { return divide(c, load(1), 0.0); },
         console::kDivisionByZero, 0},
        {"negative divided by negative zero", [](Console& c) { return divide(c, load(-3), -0.0); },
         console::kDivisionByZero, 0},
        {"zero divided by zero is invalid, not division by zero",
         [](Console& c) { return divide(c, load(0), 0.0); }, console::kOverflow, 0},
        {"intermediate divided by an intermediate zero",
         [](Console& c) { return divide(c, load(2), subtract(c, load(1), 1.0)); }, console::kDivisionByZero, 0},
        {"intermediate zero divided by an intermediate zero",
         [](Console& c) { return divide(c, subtract(c, load(1), 1.0), subtract(c, load(1), load(1))); },
         console::kOverflow, 0},
        {"earlier minus later", [](Console& c) { return subtract(c, load(5), load(3)); }, kNone, 2},
        {"earlier divided by later", [](Console& c) { return divide(c, load(6), load(3)); }, kNone, 2},
        {"two intermediates multiplied keep 64 bits",
         [](Console& c) { return multiply(c, Extended{1 + 0x1p-32L}, Extended{1 + 0x1p-31L}); }, kNone,
         1 + 0x1.8p-31L + 0x1p-63L},
        {"two intermediates multiplied beyond the extended range",
         [](Console& c) { return multiply(c, exp_guarded(c, load(11000)), exp_guarded(c, load(11000))); },
         console::kOverflow, 0},
        {"a product beyond the extended range",
         [](Console& c) { return multiply(c, exp_guarded(c, load(11000)), 1e300); }, console::kOverflow, 0},
        {"beyond the double range is still an intermediate",
         [](Console& c) { return multiply(c, load(1e308), 10); }, kNone, static_cast<long double>(1e308) * 10},
        {"underflow to an extended denormal is silent",
         [](Console& c) { return divide(c, Extended{LDBL_MIN}, 4); }, kNone, LDBL_MIN / 4},
        {"2^-60 survives: 64-bit, not 53-bit precision",
         [](Console& c) { return add(c, load(1), 0x1p-60); }, kNone, 1 + 0x1p-60L},
        {"half an ulp above 1 ties to the even 1", [](Console& c) { return add(c, load(1), 0x1p-64); }, kNone,
         1},
        {"half an ulp above an odd significand ties up to even",
         [](Console& c) { return add(c, Extended{1 + 0x1p-63L}, 0x1p-64); }, kNone, 1 + 0x1p-62L},
        {"three quarters of an ulp rounds up, not truncated",
         [](Console& c) { return add(c, load(1), 0x1.8p-64); }, kNone, 1 + 0x1p-63L},
    };
    for (const auto& row : cases) {
        // Declared inside the loop so that a chain that traps leaves 0 behind and not the result
        // of the row before.
        long double value = 0;
        EXPECT_EQ(error_of([&] { value = row.chain(c).value; }), row.error) << row.note;
        if (row.error == kNone) {
            EXPECT_EQ(value, row.value) << row.note;
        }
    }
}

TEST_F(Arithmetic, FlagsRaisedBeforeAnOperationDoNotTrapIt) {
    // The exception flags are sticky: once raised they stay up until something clears them. An
    // operation that tested them without regard to what was there before would blame these three
    // on the division below, although 3 / 2 is exact.
    std::feraiseexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    double stored = 0;
    EXPECT_EQ(error_of([&] { stored = store(c, divide(c, load(3), 2.0)); }), kNone);
    EXPECT_EQ(stored, 1.5);
}

TEST_F(Arithmetic, TheRunErrorNamesTheCallersOperation) {
    // The check below expects the division exactly two lines under this one, so a line added or
    // removed between them breaks the test. The file name is compared as well, because a site
    // recorded inside the arithmetic itself would name another file.
    const auto here = std::source_location::current();
    try {
        divide(c, load(1), 0.0);
        FAIL() << "division by zero ran through";
    } catch (const console::RunError& error) {
        EXPECT_EQ(error.site.line(), here.line() + 2);
        EXPECT_STREQ(error.site.file_name(), here.file_name());
    }
}

TEST_F(Arithmetic, WithoutTheTrapAFailureEndsTheRunWithTheFatalReport) {
    // Undoes what SetUp chose, so the failure takes the fatal path: the exception is now
    // ProgramEnd, and the error number has to be read from the run's state. 1e309 fits an extended
    // value but lies above the largest double, about 1.8e308, so it is the store that fails.
    fc.console.run.errorTrap = false;
    fc.console.run.stdoutIsConsole = false;
    EXPECT_THROW(store(c, Extended{1e309L}), console::ProgramEnd);
    EXPECT_EQ(fc.console.run.errorCode, console::kOverflow);
    EXPECT_NE(fc.streams.out.find("Overflow"), std::string::npos) << fc.streams.out;
}

// The value is a long double so that the only rounding to double is the one made by store. The
// stored field counts only in rows whose error is kNone.
struct StoreCase {
    const char* note;
    long double value;
    std::uint16_t error;
    double stored;
};

TEST_F(Arithmetic, StoreRoundsToDoubleTrapsOverflowAndUnderflowsSilently) {
    // Neighbouring doubles near the largest are 2^971 apart. Adding 2^970 therefore lands midway
    // between kMax and 2^1024, and the tie goes to the even 2^1024, which is out of range; adding
    // 2^969 stays below the midpoint and rounds back to kMax.
    constexpr double kMax = DBL_MAX;
    const std::vector<StoreCase> cases = {
        {"just under half an ulp above the largest double rounds down to it", kMax + 0x1p969L, kNone, kMax},
        {"half an ulp above the largest double ties to even, out of range", kMax + 0x1p970L,
         console::kOverflow, 0},
        {"the same, negative", -(kMax + 0x1p970L), console::kOverflow, 0},
        {"an extended value far beyond the doubles", 1e309L, console::kOverflow, 0},
        {"one below the smallest normal becomes a denormal exactly", 0x1p-1023L, kNone, 0x1p-1023},
        {"half the smallest denormal ties to even zero", 0x1p-1075L, kNone, 0.0},
        {"a little more than half rounds up to the smallest denormal", 0x1p-1075L * (1 + 0x1p-63L), kNone,
         0x1p-1074},
        {"a tiny negative keeps its sign as -0", -0x1p-1076L, kNone, -0.0},
        {"an extended denormal stores as zero", LDBL_MIN / 4, kNone, 0.0},
        {"half a double ulp above 1 ties to even", 1 + 0x1p-53L, kNone, 1.0},
        {"one and a half ulps above 1 ties to even upwards", 1 + 0x1.8p-52L, kNone, 1 + 0x1p-51},
    };
    for (const auto& row : cases) {
        double stored = 0;
        EXPECT_EQ(error_of([&] { stored = store(c, Extended{row.value}); }), row.error) << row.note;
        if (row.error == kNone) {
            // Bits are compared because the row with -2^-1076 must give -0 and the row with
            // 2^-1075 must give +0, which == would treat as equal.
            EXPECT_EQ(bits(stored), bits(row.stored)) << row.note << ": " << stored;
        }
    }
}

// A quiet NaN or an infinity raises no flag of its own as it passes through
// an operation; none of them may reach a stored value.
TEST_F(Arithmetic, NonFiniteValuesAreRefusedByEveryOperationAndByStore) {
    // Must be a quiet NaN, which passes through x87 arithmetic without raising the invalid flag. A
    // guard that looked at the flags alone would let it through.
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    struct Operand {
        const char* name;
        long double value;
    };
    const Operand operands[] = {{"NaN", nan}, {"+inf", inf}, {"-inf", -inf}};
    struct Operation {
        const char* name;
        std::function<Extended(Console&, Extended)> apply;
    };
    // Each entry puts the operand where a NaN or an infinity would carry on into the result, on
    // the left or on the right. The store entry wraps its double in load only to fit the common
    // signature; when store refuses the value, load is not reached.
    const Operation operations[] = {
        {"add", [](Console& c, Extended x) { return add(c, x, 1.0); }},
        {"subtract a double", [](Console& c, Extended x) { return subtract(c, x, 1.0); }},
        {"multiply", [](Console& c, Extended x) { return multiply(c, x, 2.0); }},
        {"divide by a double", [](Console& c, Extended x) { return divide(c, x, 2.0); }},
        {"subtract from it", [](Console& c, Extended x) { return subtract(c, load(1), x); }},
        {"divide by it", [](Console& c, Extended x) { return divide(c, x, load(3)); }},
        {"multiply by it", [](Console& c, Extended x) { return multiply(c, load(3), x); }},
        {"store", [](Console& c, Extended x) { return load(store(c, x)); }},
    };
    for (const Operand& operand : operands) {
        for (const Operation& operation : operations) {
            // All of them give the Overflow number, NaN included. It is the result that counts:
            // the last check of this test divides 1 by an infinity and expects no error.
            EXPECT_EQ(error_of([&] { operation.apply(c, Extended{operand.value}); }), console::kOverflow)
                << operation.name << " of " << operand.name;
        }
    }
    // The quotient of a finite value by an infinity is 0, a finite result.
    EXPECT_EQ(error_of([&] { divide(c, load(1), Extended{inf}); }), kNone);
}

struct EqualCase {
    const char* note;
    double a;
    double b;
    std::uint16_t error;
    bool equal;
};

// A NaN on either side must raise an error, although a plain == would quietly answer false. The
// two zeros count as equal, so the comparison is by value and not by bits.
TEST_F(Arithmetic, DoublesEqualHasNoToleranceAndRefusesNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<EqualCase> cases = {
        {"5 and 5.0", 5, 5.0, kNone, true},
        {"5 and 5.000000001", 5, 5.000000001, kNone, false},
        {"one ulp apart", 5, std::nextafter(5.0, 6.0), kNone, false},
        {"+0 and -0", 0.0, -0.0, kNone, true},
        {"NaN on the left", nan, 5, console::kOverflow, false},
        {"NaN on the right", 5, nan, console::kOverflow, false},
    };
    for (const auto& row : cases) {
        // Starts as the opposite of the expected answer, so a row can't pass on a value that
        // doubles_equal never delivered.
        bool equal = !row.equal;
        EXPECT_EQ(error_of([&] { equal = doubles_equal(c, row.a, row.b); }), row.error) << row.note;
        if (row.error == kNone) {
            EXPECT_EQ(equal, row.equal) << row.note;
        }
    }
}

// What exp_guarded(x), stored directly, comes to.
enum class ExpOutcome {
    // Judged on the intermediate and not on the stored double, which would hide a small error: 1 +
    // 2^-60 also stores as 1.
    ExactlyOne,
    // Describes the stored double alone. The intermediate may still be above zero, as for
    // -745.1333, whose exponential is an ordinary extended value but less than half the smallest
    // double denormal.
    PlusZero,
    Normal,
    Denormal,
    SmallestDenormal,
    ExtendedDenormal,  // below the extended normals, stores as +0
    // The two failures differ in where the error arises. exp_guarded itself raises it here; for
    // FailsAtStore it returns an extended value that no double can hold, and the store raises it.
    FailsInExp,
    FailsAtStore,
};

struct ExpCase {
    const char* note;
    long double x;
    ExpOutcome outcome;
    std::uint16_t error = kNone;
};

TEST_F(Arithmetic, ExpGuardedClassifiesItsArgumentAndKeepsItsRange) {
    const long double inf = std::numeric_limits<long double>::infinity();
    const std::vector<ExpCase> cases = {
        {"zero", 0.0L, ExpOutcome::ExactlyOne},
        {"negative zero", -0.0L, ExpOutcome::ExactlyOne},
        {"the smallest double denormal", 0x1p-1074L, ExpOutcome::ExactlyOne},
        {"an extended denormal", std::numeric_limits<long double>::denorm_min(), ExpOutcome::ExactlyOne},
        {"a negative extended denormal", -LDBL_MIN / 2, ExpOutcome::ExactlyOne},
        {"not a number", std::numeric_limits<long double>::quiet_NaN(), ExpOutcome::FailsInExp,
         console::kIllegalFunctionCall},
        {"+infinity", inf, ExpOutcome::FailsInExp, console::kOverflow},
        {"-infinity", -inf, ExpOutcome::PlusZero},
        {"-746", -746.0L, ExpOutcome::PlusZero},
        {"just below ln of the largest double", 709.782712893L, ExpOutcome::Normal},
        {"just above ln of the largest double: fails at the store", 709.782712894L, ExpOutcome::FailsAtStore,
         console::kOverflow},
        {"just above ln of the smallest normal double", -708.3964L, ExpOutcome::Normal},
        {"just below ln of the smallest normal double", -708.3965L, ExpOutcome::Denormal},
        {"just above ln of half the smallest denormal", -745.1332L, ExpOutcome::SmallestDenormal},
        {"just below ln of half the smallest denormal", -745.1333L, ExpOutcome::PlusZero},
        {"below ln of the largest extended: passes, fails at the store", 11356.52L, ExpOutcome::FailsAtStore,
         console::kOverflow},
        {"above ln of the largest extended", 11356.53L, ExpOutcome::FailsInExp, console::kOverflow},
        {"below the extended normals: an extended denormal", -11380.0L, ExpOutcome::ExtendedDenormal},
        {"just inside the 32767.5 limit, overflowing in the scaling", 22712.70L, ExpOutcome::FailsInExp,
         console::kOverflow},
        {"at the 32767.5 limit", 22712.71L, ExpOutcome::FailsInExp, console::kOverflow},
        {"just inside the negative limit, underflowing to zero", -22712.70L, ExpOutcome::PlusZero},
        {"beyond the negative limit", -22712.71L, ExpOutcome::PlusZero},
        {"so large that x log2(e) overflows", 1e4000L, ExpOutcome::FailsInExp, console::kOverflow},
        {"so negative that x log2(e) overflows", -1e4000L, ExpOutcome::PlusZero},
    };
    for (const auto& row : cases) {
        // An exponential is never negative, so a -1 in a failure message shows that no result was
        // delivered.
        Extended r{-1};
        const std::uint16_t inExp = error_of([&] { r = exp_guarded(c, Extended{row.x}); });
        // Nothing was assigned to r in these rows, so there is nothing to store or classify.
        if (row.outcome == ExpOutcome::FailsInExp) {
            EXPECT_EQ(inExp, row.error) << row.note;
            continue;
        }
        EXPECT_EQ(inExp, kNone) << row.note;
        // An unexpected failure has just been reported; going on would only store the placeholder
        // -1 and add misleading messages.
        if (inExp != kNone) continue;
        double stored = -1;
        const std::uint16_t atStore = error_of([&] { stored = store(c, r); });
        // Past exp_guarded, the row's error is the one expected of the store. It is kNone by
        // default, so the rows that succeed leave it out.
        EXPECT_EQ(atStore, row.error) << row.note;
        if (row.outcome == ExpOutcome::FailsAtStore) continue;
        switch (row.outcome) {
        case ExpOutcome::ExactlyOne:
            EXPECT_EQ(r.value, 1.0L) << row.note;
            break;
        case ExpOutcome::PlusZero:
            EXPECT_EQ(bits(stored), bits(0.0)) << row.note << ": " << stored;
            break;
        case ExpOutcome::Normal:
            EXPECT_EQ(std::fpclassify(stored), FP_NORMAL) << row.note << ": " << stored;
            break;
        case ExpOutcome::Denormal:
            EXPECT_EQ(std::fpclassify(stored), FP_SUBNORMAL) << row.note << ": " << stored;
            break;
        case ExpOutcome::SmallestDenormal:
            EXPECT_EQ(stored, std::numeric_limits<double>::denorm_min()) << row.note << ": " << stored;
            break;
        // The intermediate is checked too: at -11380 it must still be a nonzero extended denormal,
        // which shows that exp_guarded did not flush it to zero. Only the store turns it into +0.
        case ExpOutcome::ExtendedDenormal:
            EXPECT_EQ(std::fpclassify(r.value), FP_SUBNORMAL) << row.note;
            EXPECT_EQ(bits(stored), bits(0.0)) << row.note;
            break;
        // The two failing outcomes have already left the loop body through continue.
        default:
            break;
        }
    }
}

TEST_F(Arithmetic, ExpGuardedAgreesWithTheLibraryExponential) {
    // y = x log2(e) is rounded to 64 bits, which costs about |x| ulps of
    // the result; the rest of the method adds a few.
    // ln(2) / 2 and 3 ln(2) / 2 put f at +0.5 and -0.5, the ends of its range.
    const std::vector<long double> arguments = {
        1, -1, 0.5L, -0.5L, 0.25L, 1e-12L, -1e-12L, 3.5L, 10, -10, 100.25L, -300, 700, 709.78L, -745, 11356, -11355,
        0.34657359027997265L, 1.0397207708399179L,
    };
    for (long double x : arguments) {
        const long double reference = std::exp(x);
        const long double r = exp_guarded(c, Extended{x}).value;
        // The bound is relative and grows with the argument: LDBL_EPSILON is 2^-63, so x = 700
        // allows 704 of them, about 7.6e-17, while an x near 0 is left with 4. Dividing by the
        // reference is sound because the arguments 11356 and -11355 still give normal extended
        // values.
        const long double tolerance = (std::fabs(x) + 4) * LDBL_EPSILON;
        EXPECT_LE(std::fabs(r - reference) / reference, tolerance) << "x = " << static_cast<double>(x);
    }
}

TEST_F(Arithmetic, ExpGuardedWorksToNearestAndPutsTheCallersSettingsBack) {
    const long double nearest = exp_guarded(c, load(1)).value;
    // An ASSERT, because if the mode could not be set the comparisons below would prove nothing.
    // TearDown puts the rounding back to nearest for the tests that follow.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    // Clears what the first call and the setup may have left, so that a flag found at the end can
    // only come from the two calls below.
    std::feclearexcept(FE_ALL_EXCEPT);
    const long double underUpward = exp_guarded(c, load(1)).value;
    exp_guarded(c, load(-11380));  // underflows inside
    EXPECT_EQ(underUpward, nearest);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST_F(Arithmetic, EstablishArithmeticSetsFullPrecisionAndNearestRounding) {
    // The extended setting has both precision bits set, so they must be cleared first; adding
    // _FPU_DOUBLE on top of them would change nothing. The word then holds the opposite of what
    // establish_arithmetic has to set, 53-bit precision and rounding upwards.
    fpu_control_t word = (_FPU_DEFAULT & ~_FPU_EXTENDED) | _FPU_DOUBLE | _FPU_RC_UP;
    _FPU_SETCW(word);
    console::establish_arithmetic();
    // 1 + 2^-60 needs 61 significant bits, so it comes out exact only when the 64-bit precision is
    // back.
    EXPECT_EQ(add(c, load(1), 0x1p-60).value, 1 + 0x1p-60L) << "precision";
    // 2^-64 is half an ulp above 1. Rounding to nearest ties to the even 1, while rounding upwards
    // would give 1 + 2^-63.
    EXPECT_EQ(add(c, load(1), 0x1p-64).value, 1.0L) << "rounding";
}

}  // namespace
