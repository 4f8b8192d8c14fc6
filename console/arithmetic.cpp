#include "console/arithmetic.hpp"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <numbers>


namespace console {
namespace {

static_assert(std::numeric_limits<long double>::digits == 64,
              "intermediates must be x87 double-extended values");

// x87 control word of the run: every exception masked (bits 0-5), so that a
// trapped condition shows as a flag that the operation tests, 64-bit
// precision (bits 8-9 = 11), rounding to nearest (bits 10-11 = 00).
constexpr std::uint16_t kControlWord = 0x037F;

// Beyond 2^±32767.5 no result can come back into the extended range.
constexpr long double kExponentLimit = 32767.5L;

void load_control_word(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// Fixes a value at this point of the instruction stream. From -O1 on, g++
// moves x87 arithmetic and the double store past fetestexcept even with
// -frounding-math, and the flags then read 0. The memory clobber also keeps
// the point on its side of the <cfenv> calls.
void pin(long double& x) { __asm__ volatile("" : "+t"(x) : : "memory"); }
void pin(double& x) { __asm__ volatile("" : "+x"(x) : : "memory"); }

// Every guarded operation, the store to a double included, runs on the x87
// unit, so its traps show in the x87 status word alone. Reading that word
// costs a few cycles; clearing it (FNCLEX) costs some fifty nanoseconds, and
// feclearexcept, which rewrites the environment of both units, more: done
// before every operation it was the larger part of a plan's cost. So an
// operation clears the flags only when one of the three it tests is still
// raised from elsewhere (other x87 code, a trap already reported).
constexpr std::uint16_t kInvalidFlag = 0x01;
constexpr std::uint16_t kDivideByZeroFlag = 0x04;
constexpr std::uint16_t kOverflowFlag = 0x08;
constexpr std::uint16_t kTrapFlags = kInvalidFlag | kDivideByZeroFlag | kOverflowFlag;

std::uint16_t x87_flags() {
    std::uint16_t status;
    __asm__ volatile("fnstsw %0" : "=a"(status) : : "memory");
    return status;
}

// The sink's failure, as the compiler can see that it does not return
// (through a virtual call it cannot).
[[noreturn]] void fail(ArithmeticSink& sink, std::uint16_t number, const Site& site) {
    sink.fail(number, site);
    std::terminate();
}

void start_operation() {
    if (x87_flags() & kTrapFlags) __asm__ volatile("fnclex" : : : "memory");
}

// Raises the RunError of a trapped condition flagged by the operation.
void check_traps(ArithmeticSink& sink, const Site& site) {
    const std::uint16_t raised = x87_flags();
    if (raised & kInvalidFlag) fail(sink, kOverflow, site);
    if (raised & kDivideByZeroFlag) fail(sink, kDivisionByZero, site);
    if (raised & kOverflowFlag) fail(sink, kOverflow, site);
}

template <typename Operation>
Extended guarded(ArithmeticSink& sink, long double a, long double b, Operation operation, const Site& site) {
    sink.note_place(site);
    start_operation();
    pin(a);
    pin(b);
    long double result = operation(a, b);
    pin(result);
    check_traps(sink, site);
    // A quiet NaN or an infinity going in comes out again without raising
    // any flag; no chain may go on with one.
    if (!std::isfinite(result)) fail(sink, kOverflow, site);
    return Extended{result};
}

// The exponential's own settings for its duration; the caller's control word
// and flags come back when it ends, however it ends. The flags it raises on
// the way (expected there: its own tests decide) are usually ones the caller
// has already, and then nothing needs doing; only new ones are taken back,
// through the full environment.
class ExponentialSettings {
public:
    ExponentialSettings() : callerFlags_(x87_flags() & kAllFlags) {
        __asm__ volatile("fnstcw %0" : "=m"(callerControl_) : : "memory");
        load_control_word(kControlWord);
    }
    ~ExponentialSettings() {
        if ((x87_flags() & kAllFlags) != callerFlags_) {
            std::fenv_t environment;
            std::fegetenv(&environment);
            environment.__status_word =
                static_cast<unsigned short>((environment.__status_word & ~kAllFlags) | callerFlags_);
            std::fesetenv(&environment);
        }
        load_control_word(callerControl_);
    }
    ExponentialSettings(const ExponentialSettings&) = delete;
    ExponentialSettings& operator=(const ExponentialSettings&) = delete;

private:
    // Invalid, denormal, divide by zero, overflow, underflow, inexact.
    static constexpr std::uint16_t kAllFlags = 0x3F;
    std::uint16_t callerFlags_;
    std::uint16_t callerControl_ = kControlWord;
};

// The nearest integer, ties to even (the control word's rounding): FRNDINT
// does in one instruction what nearbyintl does around saving the environment.
long double round_to_integer(long double x) {
    __asm__("frndint" : "+t"(x));
    return x;
}

// 2^f for |f| <= 0.5. F2XM1 gives 2^|f| - 1 in one operation, which keeps
// full precision near 0 where computing 2^|f| first and subtracting would
// cancel.
long double two_to_fraction(long double f) {
    long double r = std::fabs(f);
    __asm__("f2xm1" : "+t"(r));
    r = r + 1.0L;
    return f < 0 ? 1.0L / r : r;
}

// r × 2^n, exact while the result stays in the extended range.
long double scale_by_power_of_two(long double r, long double n) {
    __asm__("fscale" : "+t"(r) : "u"(n));
    return r;
}

}  // namespace

void establish_arithmetic() {
    // The default environment: both units masked, rounding to nearest, no flags.
    std::fesetenv(FE_DFL_ENV);
    load_control_word(kControlWord);
}

Extended add(ArithmeticSink& sink, Extended a, double b, const Site& site) {
    return guarded(sink, a.value, b, [](long double x, long double y) { return x + y; }, site);
}

Extended subtract(ArithmeticSink& sink, Extended a, double b, const Site& site) {
    return subtract(sink, a, load(b), site);
}

Extended multiply(ArithmeticSink& sink, Extended a, double b, const Site& site) {
    return multiply(sink, a, load(b), site);
}

Extended divide(ArithmeticSink& sink, Extended a, double b, const Site& site) { return divide(sink, a, load(b), site); }

Extended subtract(ArithmeticSink& sink, Extended a, Extended b, const Site& site) {
    return guarded(sink, a.value, b.value, [](long double x, long double y) { return x - y; }, site);
}

Extended multiply(ArithmeticSink& sink, Extended a, Extended b, const Site& site) {
    return guarded(sink, a.value, b.value, [](long double x, long double y) { return x * y; }, site);
}

Extended divide(ArithmeticSink& sink, Extended a, Extended b, const Site& site) {
    return guarded(sink, a.value, b.value, [](long double x, long double y) { return x / y; }, site);
}

Extended exp_guarded(ArithmeticSink& sink, Extended x, const Site& site) {
    sink.note_place(site);
    const ExponentialSettings settings;
    switch (std::fpclassify(x.value)) {
    case FP_ZERO:
    case FP_SUBNORMAL:
        return Extended{1.0L};
    case FP_NAN:
        fail(sink, kIllegalFunctionCall, site);
    case FP_INFINITE:
        if (x.value > 0) fail(sink, kOverflow, site);
        return Extended{0.0L};
    default:
        break;
    }
    // Overflow and underflow on the way are expected here (a huge x makes y
    // infinite); the tests below decide, and the flags go with the settings.
    const long double y = x.value * std::numbers::log2e_v<long double>;
    if (std::fabs(y) >= kExponentLimit) {
        if (y < 0) return Extended{0.0L};
        fail(sink, kOverflow, site);
    }
    const long double n = round_to_integer(y);
    long double r = two_to_fraction(y - n);
    if (n != 0) r = scale_by_power_of_two(r, n);
    pin(r);
    // Upwards out of the extended range; downwards r is a denormal or +0.
    if (std::isinf(r)) fail(sink, kOverflow, site);
    return Extended{r};
}

double store(ArithmeticSink& sink, Extended a, const Site& site) {
    sink.note_place(site);
    start_operation();
    long double value = a.value;
    pin(value);
    double stored = static_cast<double>(value);
    pin(stored);
    check_traps(sink, site);
    // Nothing beyond the largest double is ever kept, whether it got there by
    // overflowing now or arrived as an infinity or a NaN.
    if (!std::isfinite(stored)) fail(sink, kOverflow, site);
    return stored;
}

bool doubles_equal(ArithmeticSink& sink, double a, double b, const Site& site) {
    sink.note_place(site);
    if (std::isnan(a) || std::isnan(b)) fail(sink, kOverflow, site);
    return a == b;
}

}  // namespace console
