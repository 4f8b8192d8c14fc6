#include "console/tones.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "console/console.hpp"

namespace console {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// The divisor of a pause: a pitch far above hearing.
constexpr std::uint16_t kPauseDivisor = 18;
constexpr int kLowestFrequency = 37;
constexpr int kHighestFrequency = 32767;
constexpr double kLongestDuration = 65535;
constexpr std::uint32_t kMostUnits = 65535;
constexpr std::uint32_t kMostPeriods = 65535;
// Units of the duration scale per clock tick.
constexpr double kUnitsPerTick = 22;

// The tone clock on a thread of its own. Its deadlines are absolute times
// on the monotonic clock (steady_clock waits are CLOCK_MONOTONIC waits), so
// however late it wakes, the periods it counts are the ones that have begun.
class ClockThread final : public ToneTimer {
public:
    ~ClockThread() override { finish(); }

    std::int64_t now_ns() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }

    void start(ToneQueue& queue) override {
        queue_ = &queue;
        quit_ = false;
        // Signals are the main thread's: the thread starts with them all
        // blocked, and so do the threads that the sound library starts from
        // it. Only a fault of the thread's own code stays unblocked, since a
        // fault whose signal is blocked ends the process without the handler
        // that gives the terminal back.
        sigset_t blocked{};
        sigfillset(&blocked);
        for (int fault : {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS}) sigdelset(&blocked, fault);
        struct MaskedWhileStarting {
            sigset_t before{};
            explicit MaskedWhileStarting(const sigset_t& mask) { ::pthread_sigmask(SIG_SETMASK, &mask, &before); }
            ~MaskedWhileStarting() { ::pthread_sigmask(SIG_SETMASK, &before, nullptr); }
        } masked(blocked);
        thread_ = std::thread([this] { run(); });
    }

    void wake() override { wakeClock_.notify_one(); }

    void wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) override {
        wakeProgram_.wait(lock, ready);
    }

    void finish() override {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard lock(queue_->mutex());
            quit_ = true;
            wakeClock_.notify_one();
        }
        thread_.join();
    }

private:
    using Clock = std::chrono::steady_clock;

    void run() {
        std::unique_lock lock(queue_->mutex());
        while (!quit_) {
            const std::optional<std::int64_t> next = queue_->serve(lock, now_ns());
            wakeProgram_.notify_all();
            if (quit_) break;
            if (queue_->needs_serving()) continue;
            if (next)
                wakeClock_.wait_until(lock, Clock::time_point(std::chrono::nanoseconds(*next)));
            else
                wakeClock_.wait(lock);
        }
    }

    ToneQueue* queue_ = nullptr;
    std::thread thread_;
    bool quit_ = false;  // guarded by the queue's mutex
    std::condition_variable wakeClock_;
    std::condition_variable wakeProgram_;
};

}  // namespace

std::int64_t tone_period_start_ns(std::uint64_t period) {
    constexpr __int128 perPeriod = static_cast<__int128>(kCyclesPerTonePeriod) * kNsPerSecond;
    return static_cast<std::int64_t>((period * perPeriod + kReferenceHz - 1) / kReferenceHz);
}

std::uint64_t tone_periods_begun(std::int64_t elapsedNs) {
    if (elapsedNs <= 0) return 0;
    constexpr __int128 perPeriod = static_cast<__int128>(kCyclesPerTonePeriod) * kNsPerSecond;
    return static_cast<std::uint64_t>(static_cast<__int128>(elapsedNs) * kReferenceHz / perPeriod);
}

std::optional<std::uint16_t> tone_divisor(int frequency) {
    if (frequency == 0) return kPauseDivisor;
    if (frequency < kLowestFrequency || frequency > kHighestFrequency) return std::nullopt;
    return static_cast<std::uint16_t>(kReferenceHz / frequency);
}

ToneQueue::ToneQueue(Speaker& speaker)
    : speaker_(speaker), ownTimer_(std::make_unique<ClockThread>()), timer_(ownTimer_.get()) {}

ToneQueue::~ToneQueue() { shut_down(); }

void ToneQueue::use_timer(ToneTimer& timer) { timer_ = &timer; }

void ToneQueue::wait_while_busy() {
    std::unique_lock lock(mutex_);
    if (timerStarted_) timer_->wait(lock, [this] { return !busy(); });
}

void ToneQueue::append(ToneEntry entry) {
    std::unique_lock lock(mutex_);
    if (timerStarted_) timer_->wait(lock, [this] { return count_ < entries_.size(); });
    entries_[(first_ + count_) % entries_.size()] = entry;
    ++count_;
    if (running_) return;
    // The clock starts now; the first tone begins with the next period.
    running_ = true;
    runStartNs_ = timer_->now_ns();
    runAnnounced_ = false;
    period_ = 0;
    if (!timerStarted_) {
        timer_->start(*this);
        timerStarted_ = true;
    }
    timer_->wake();
}

void ToneQueue::wait_until_silent() {
    std::unique_lock lock(mutex_);
    if (timerStarted_) timer_->wait(lock, [this] { return !running_; });
}

void ToneQueue::stop() {
    std::unique_lock lock(mutex_);
    stop_clock();
    if (!timerStarted_) return;
    // The speaker belongs to the clock's thread: it cuts the sound there,
    // and we go on once it has.
    cutPending_ = true;
    timer_->wake();
    timer_->wait(lock, [this] { return !cutPending_; });
}

void ToneQueue::shut_down() {
    stop();
    bool started = false;
    {
        const std::lock_guard lock(mutex_);
        std::swap(started, timerStarted_);
    }
    if (started) timer_->finish();
}

ToneQueue::State ToneQueue::state() {
    const std::lock_guard lock(mutex_);
    return State{count_, periodsLeft_, running_};
}

std::optional<std::int64_t> ToneQueue::serve(std::unique_lock<std::mutex>& lock, std::int64_t nowNs) {
    if (running_ && !runAnnounced_) {
        runAnnounced_ = true;
        const std::int64_t start = runStartNs_;
        // The first run opens the device, which can take a while: nobody
        // waits for that (a stop meanwhile is served just below).
        lock.unlock();
        speaker_.begin(start);
        lock.lock();
    }
    if (cutPending_) {
        speaker_.cut();
        cutPending_ = false;
    }
    const std::uint64_t begun = tone_periods_begun(nowNs - runStartNs_);
    while (running_ && runAnnounced_ && period_ < begun) count_period();
    std::optional<std::int64_t> next = speaker_.play_until(nowNs);
    if (running_) {
        // The next period that changes anything: the one that leaves the
        // sounding tone in its last period (a waiting play_tone may go on),
        // or the one after it.
        const std::uint64_t due = period_ + (periodsLeft_ >= 2 ? periodsLeft_ - 1 : 1);
        const std::int64_t dueNs = runStartNs_ + tone_period_start_ns(due);
        next = next ? std::min(*next, dueNs) : dueNs;
    }
    return next;
}

void ToneQueue::count_period() {
    ++period_;
    if (periodsLeft_ > 0 && --periodsLeft_ > 0) return;
    if (count_ == 0) {
        speaker_.silence(static_cast<std::uint32_t>(period_));
        stop_clock();
        return;
    }
    const ToneEntry entry = entries_[first_];
    first_ = (first_ + 1) % entries_.size();
    --count_;
    periodsLeft_ = entry.length;
    speaker_.sound(static_cast<std::uint32_t>(period_), entry.divisor);
}

void ToneQueue::stop_clock() {
    first_ = 0;
    count_ = 0;
    periodsLeft_ = 0;
    running_ = false;
    runAnnounced_ = false;
}

void play_tone(Console& console, int frequency, float duration, const Site& site) {
    enter_service(console, site);
    if (std::signbit(duration)) raise_run_error(console, kIllegalFunctionCall, site);
    if (duration == 0) {
        console.tones.stop();
        return;
    }
    // Not a number fails this test too.
    if (!(std::nearbyint(duration) <= kLongestDuration)) raise_run_error(console, kIllegalFunctionCall, site);
    // In double, 22 times a float is exact; nearbyint rounds a half to even.
    const double units = std::nearbyint(kUnitsPerTick * static_cast<double>(duration));
    const std::uint32_t n = units > kMostUnits ? kMostUnits : static_cast<std::uint32_t>(units);
    if (n == 0) return;
    console.tones.wait_while_busy();
    const std::optional<std::uint16_t> divisor = tone_divisor(frequency);
    if (!divisor) raise_run_error(console, kIllegalFunctionCall, site);
    const std::uint32_t length = std::min(n + n / 2, kMostPeriods);
    console.tones.append(ToneEntry{*divisor, static_cast<std::uint16_t>(length)});
}

void wait_for_tones(Console& console) { console.tones.wait_until_silent(); }

void stop_tones(Console& console) { console.tones.shut_down(); }

}  // namespace console
