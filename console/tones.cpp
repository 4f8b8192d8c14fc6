#include "console/tones.hpp"

#include <algorithm>

namespace console {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// The divisor of a pause: a pitch far above hearing.
constexpr std::uint16_t kPauseDivisor = 18;
constexpr int kLowestFrequency = 37;
constexpr int kHighestFrequency = 32767;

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

ToneQueue::ToneQueue(Speaker& speaker, ToneTimer& timer) : speaker_(speaker), timer_(&timer) {}

ToneQueue::~ToneQueue() { shut_down(); }

void ToneQueue::use_timer(ToneTimer& timer) { timer_ = &timer; }

void ToneQueue::wait_while_busy(KeySource* keys) {
    std::unique_lock lock(mutex_);
    if (timerStarted_) timer_->wait(lock, [this] { return !busy(); }, keys);
}

void ToneQueue::append(ToneEntry entry, KeySource* keys) {
    std::unique_lock lock(mutex_);
    if (timerStarted_) timer_->wait(lock, [this] { return count_ < entries_.size(); }, keys);
    entries_[(first_ + count_) % entries_.size()] = entry;
    ++count_;
    if (running_) return;
    // The clock starts now; the first tone begins with the next period.
    running_ = true;
    cutSinceRun_ = false;
    runStartNs_ = timer_->now_ns();
    runAnnounced_ = false;
    period_ = 0;
    if (!timerStarted_) {
        timer_->start(*this);
        timerStarted_ = true;
    }
    timer_->wake();
}

void ToneQueue::wait_until_silent(KeySource* keys) {
    std::unique_lock lock(mutex_);
    if (timerStarted_) timer_->wait(lock, [this] { return !running_; }, keys);
}

void ToneQueue::stop() {
    const std::lock_guard lock(mutex_);
    stop_clock();
    // Once per run is enough: a second stop finds nothing to cut.
    if (!timerStarted_ || cutSinceRun_) return;
    // The speaker belongs to the clock's thread: it cuts the sound there.
    cutPending_ = true;
    cutSinceRun_ = true;
    timer_->wake();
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

void ToneQueue::cut_speaker(std::unique_lock<std::mutex>& lock) {
    cutPending_ = false;
    lock.unlock();
    speaker_.cut();
    lock.lock();
}

std::optional<std::int64_t> ToneQueue::serve(std::unique_lock<std::mutex>& lock, std::int64_t nowNs) {
    // A cut goes before a new run's start: a stop and a new tone may both
    // have come since the last step.
    if (cutPending_) cut_speaker(lock);
    if (running_ && !runAnnounced_) {
        runAnnounced_ = true;
        const std::int64_t start = runStartNs_;
        // The first run opens the device, which can take a while: nobody
        // waits for that (a stop meanwhile is served just below).
        lock.unlock();
        speaker_.begin(start);
        lock.lock();
        if (cutPending_) cut_speaker(lock);
    }
    switchCount_ = 0;
    const std::uint64_t begun = tone_periods_begun(nowNs - runStartNs_);
    while (running_ && runAnnounced_ && period_ < begun) count_period();
    std::optional<std::int64_t> due;
    if (running_) {
        // The next period that changes anything: the one that leaves the
        // sounding tone in its last period (a waiting play_tone may go on),
        // or the one after it.
        const std::uint64_t p = period_ + (periodsLeft_ >= 2 ? periodsLeft_ - 1 : 1);
        due = runStartNs_ + tone_period_start_ns(p);
    }
    // The speaker hears of the switches, and sends its sound, without the
    // lock: a device call may sleep (an underrun mended).
    const std::array<Switch, kToneQueueCapacity + 1> switches = switches_;
    const std::size_t count = switchCount_;
    lock.unlock();
    for (std::size_t i = 0; i < count; ++i) {
        if (switches[i].divisor != 0)
            speaker_.sound(switches[i].period, switches[i].divisor);
        else
            speaker_.silence(switches[i].period);
    }
    std::optional<std::int64_t> next = speaker_.play_until(nowNs);
    lock.lock();
    if (due) next = next ? std::min(*next, *due) : *due;
    return next;
}

void ToneQueue::count_period() {
    ++period_;
    if (periodsLeft_ > 0 && --periodsLeft_ > 0) return;
    if (count_ == 0) {
        switches_[switchCount_++] = Switch{static_cast<std::uint32_t>(period_), 0};
        stop_clock();
        return;
    }
    const ToneEntry entry = entries_[first_];
    first_ = (first_ + 1) % entries_.size();
    --count_;
    periodsLeft_ = entry.length;
    switches_[switchCount_++] = Switch{static_cast<std::uint32_t>(period_), entry.divisor};
}

void ToneQueue::stop_clock() {
    first_ = 0;
    count_ = 0;
    periodsLeft_ = 0;
    running_ = false;
    runAnnounced_ = false;
}

}  // namespace console
