#include "platform/alsa_speaker.hpp"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr unsigned kWantedRate = 48000;
// About 20 ms of buffer: small, so that a cut is heard at once.
constexpr unsigned kBufferMicroseconds = 20000;
// How often the stream is topped up while it runs.
constexpr std::int64_t kServiceNs = 5'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kReferenceHz = 1193180;
constexpr std::int64_t kCyclesPerTonePeriod = 2048;
constexpr std::int16_t kAmplitude = 8000;

// libasound writes its complaints to standard error, which is the terminal.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

}  // namespace

// libasound, loaded when the first tone begins rather than at start: a run
// that never sounds a tone (most runs sound one only on a wrong key) never
// maps it, and start-up does not pay for it. A machine without libasound
// runs the planner all the same, silently.
struct AlsaSpeaker::Library {
    decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler = nullptr;
    decltype(&::snd_pcm_open) snd_pcm_open = nullptr;
    decltype(&::snd_pcm_set_params) snd_pcm_set_params = nullptr;
    decltype(&::snd_pcm_get_params) snd_pcm_get_params = nullptr;
    decltype(&::snd_pcm_hw_params_sizeof) snd_pcm_hw_params_sizeof = nullptr;
    decltype(&::snd_pcm_hw_params_current) snd_pcm_hw_params_current = nullptr;
    decltype(&::snd_pcm_hw_params_get_rate) snd_pcm_hw_params_get_rate = nullptr;
    decltype(&::snd_pcm_sw_params_sizeof) snd_pcm_sw_params_sizeof = nullptr;
    decltype(&::snd_pcm_sw_params_current) snd_pcm_sw_params_current = nullptr;
    decltype(&::snd_pcm_sw_params_set_start_threshold) snd_pcm_sw_params_set_start_threshold = nullptr;
    decltype(&::snd_pcm_sw_params) snd_pcm_sw_params = nullptr;
    decltype(&::snd_pcm_prepare) snd_pcm_prepare = nullptr;
    decltype(&::snd_pcm_writei) snd_pcm_writei = nullptr;
    decltype(&::snd_pcm_recover) snd_pcm_recover = nullptr;
    decltype(&::snd_pcm_drop) snd_pcm_drop = nullptr;
    decltype(&::snd_pcm_close) snd_pcm_close = nullptr;

    // Nothing when the library or one of its functions is missing.
    static std::unique_ptr<Library> load() {
        // Once loaded it stays: its plugins and configuration cache must not
        // outlive its code.
        void* h = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!h) return nullptr;
        auto a = std::make_unique<Library>();
        const bool complete =
            bind(h, "snd_lib_error_set_handler", a->snd_lib_error_set_handler) &&
            bind(h, "snd_pcm_open", a->snd_pcm_open) && bind(h, "snd_pcm_set_params", a->snd_pcm_set_params) &&
            bind(h, "snd_pcm_get_params", a->snd_pcm_get_params) &&
            bind(h, "snd_pcm_hw_params_sizeof", a->snd_pcm_hw_params_sizeof) &&
            bind(h, "snd_pcm_hw_params_current", a->snd_pcm_hw_params_current) &&
            bind(h, "snd_pcm_hw_params_get_rate", a->snd_pcm_hw_params_get_rate) &&
            bind(h, "snd_pcm_sw_params_sizeof", a->snd_pcm_sw_params_sizeof) &&
            bind(h, "snd_pcm_sw_params_current", a->snd_pcm_sw_params_current) &&
            bind(h, "snd_pcm_sw_params_set_start_threshold", a->snd_pcm_sw_params_set_start_threshold) &&
            bind(h, "snd_pcm_sw_params", a->snd_pcm_sw_params) && bind(h, "snd_pcm_prepare", a->snd_pcm_prepare) &&
            bind(h, "snd_pcm_writei", a->snd_pcm_writei) && bind(h, "snd_pcm_recover", a->snd_pcm_recover) &&
            bind(h, "snd_pcm_drop", a->snd_pcm_drop) && bind(h, "snd_pcm_close", a->snd_pcm_close);
        return complete ? std::move(a) : nullptr;
    }
};

AlsaSpeaker::AlsaSpeaker(std::string device) : device_(std::move(device)) {}

AlsaSpeaker::~AlsaSpeaker() {
    if (pcm_ != nullptr) {
        if (streaming_) alsa_->snd_pcm_drop(pcm_);
        alsa_->snd_pcm_close(pcm_);
    }
}

bool AlsaSpeaker::open() {
    if (!alsa_) alsa_ = Library::load();
    if (!alsa_) return false;
    const Library& a = *alsa_;
    a.snd_lib_error_set_handler(ignore_alsa_message);
    if (a.snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        pcm_ = nullptr;
        return false;
    }
    if (a.snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kWantedRate, 1,
                             kBufferMicroseconds) < 0)
        return false;
    // The parameter records are opaque; libasound says how large they are.
    std::vector<unsigned char> hwRecord(a.snd_pcm_hw_params_sizeof());
    auto* hw = reinterpret_cast<snd_pcm_hw_params_t*>(hwRecord.data());
    int direction = 0;
    if (a.snd_pcm_hw_params_current(pcm_, hw) < 0 || a.snd_pcm_hw_params_get_rate(hw, &rate_, &direction) < 0 ||
        rate_ == 0)
        return false;
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    if (a.snd_pcm_get_params(pcm_, &bufferFrames, &periodFrames) < 0 || bufferFrames < 2) return false;
    leadFrames_ = static_cast<std::int64_t>(bufferFrames / 2);
    // The stream starts with the first frame written, not once the buffer
    // is full: it never is, since only what has fallen due is sent.
    std::vector<unsigned char> swRecord(a.snd_pcm_sw_params_sizeof());
    auto* sw = reinterpret_cast<snd_pcm_sw_params_t*>(swRecord.data());
    if (a.snd_pcm_sw_params_current(pcm_, sw) < 0 || a.snd_pcm_sw_params_set_start_threshold(pcm_, sw, 1) < 0 ||
        a.snd_pcm_sw_params(pcm_, sw) < 0)
        return false;
    samples_.resize(bufferFrames);
    return true;
}

void AlsaSpeaker::give_up() {
    if (pcm_ != nullptr) {
        alsa_->snd_pcm_drop(pcm_);
        alsa_->snd_pcm_close(pcm_);
    }
    pcm_ = nullptr;
    failed_ = true;
    streaming_ = false;
    switches_.clear();
}

bool AlsaSpeaker::start_stream(std::int64_t startNs) {
    if (alsa_->snd_pcm_prepare(pcm_) < 0) return false;
    streaming_ = true;
    baseNs_ = startNs;
    written_ = 0;
    switches_.clear();
    // The opening silence: the sound runs this far behind the tone clock.
    return write_until(leadFrames_);
}

void AlsaSpeaker::stop_stream() {
    alsa_->snd_pcm_drop(pcm_);
    streaming_ = false;
    switches_.clear();
}

std::int64_t AlsaSpeaker::frame_at(std::int64_t ns) const {
    return leadFrames_ + static_cast<std::int64_t>(static_cast<__int128>(ns - baseNs_) * rate_ / kNsPerSecond);
}

std::int64_t AlsaSpeaker::frame_of_period(std::uint32_t period) const {
    const __int128 cycles = static_cast<__int128>(period) * kCyclesPerTonePeriod;
    return runFrame_ + static_cast<std::int64_t>(cycles * rate_ / kReferenceHz);
}

void AlsaSpeaker::begin(std::int64_t startNs) {
    if (failed_) return;
    if (pcm_ == nullptr && !open()) {
        give_up();
        return;
    }
    if (!streaming_ && !start_stream(startNs)) {
        give_up();
        return;
    }
    // A run that begins while the last one's sound is still playing out
    // continues the same stream; the frames between them stay silent.
    runFrame_ = std::max(frame_at(startNs), written_);
    runEnded_ = false;
}

void AlsaSpeaker::add_switch(std::uint32_t period, std::uint16_t divisor) {
    if (!streaming_) return;
    // Never before what has been sent (a rounding of one frame at most).
    switches_.push_back(Switch{std::max(frame_of_period(period), written_), divisor});
}

void AlsaSpeaker::sound(std::uint32_t period, std::uint16_t divisor) { add_switch(period, divisor); }

void AlsaSpeaker::silence(std::uint32_t period) {
    add_switch(period, 0);
    if (!streaming_) return;
    runEnded_ = true;
    // Stop once the device has played the last tone out.
    idleFrame_ = switches_.back().frame + 2 * leadFrames_;
}

void AlsaSpeaker::cut() {
    if (streaming_) stop_stream();
    runEnded_ = true;
}

// Fills samples_ with `count` frames from frame `from` on, a half-wave of
// the square wave at a time.
void AlsaSpeaker::render(std::int64_t from, std::int64_t count) {
    const std::int64_t end = from + count;
    std::int64_t frame = from;
    auto next = std::upper_bound(switches_.begin(), switches_.end(), frame,
                                 [](std::int64_t f, const Switch& s) { return f < s.frame; });
    while (frame < end) {
        const std::int64_t stretchEnd = next == switches_.end() ? end : std::min(end, next->frame);
        const Switch* inForce = next == switches_.begin() ? nullptr : &*(next - 1);
        const std::int64_t cyclesPerFrame2 = 2 * kReferenceHz;  // half-waves x divisor x rate, per frame
        const std::int64_t perHalfWave = inForce ? static_cast<std::int64_t>(inForce->divisor) * rate_ : 0;
        // A pitch the rate cannot carry (a pause is one) stays silent.
        if (inForce == nullptr || inForce->divisor == 0 || cyclesPerFrame2 >= perHalfWave) {
            std::fill(samples_.begin() + (frame - from), samples_.begin() + (stretchEnd - from), std::int16_t{0});
            frame = stretchEnd;
        } else {
            while (frame < stretchEnd) {
                // Half-wave h covers the frames f with floor((f - start) x 2R / (divisor x rate)) = h.
                const std::int64_t h = (frame - inForce->frame) * cyclesPerFrame2 / perHalfWave;
                const std::int64_t flip = inForce->frame + ((h + 1) * perHalfWave + cyclesPerFrame2 - 1) / cyclesPerFrame2;
                const std::int64_t stop = std::min(stretchEnd, flip);
                const std::int16_t value = h % 2 == 0 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
                std::fill(samples_.begin() + (frame - from), samples_.begin() + (stop - from), value);
                frame = stop;
            }
        }
        if (next != switches_.end() && frame >= next->frame) ++next;
    }
}

bool AlsaSpeaker::write_until(std::int64_t target) {
    while (written_ < target) {
        const std::int64_t count = std::min<std::int64_t>(target - written_, static_cast<std::int64_t>(samples_.size()));
        render(written_, count);
        const snd_pcm_sframes_t sent =
            alsa_->snd_pcm_writei(pcm_, samples_.data(), static_cast<snd_pcm_uframes_t>(count));
        if (sent == -EAGAIN) return true;  // the device is full; the rest goes next time
        if (sent < 0) {
            // An underrun or a suspend can be mended; anything else means
            // the device is gone.
            if (alsa_->snd_pcm_recover(pcm_, static_cast<int>(sent), 1) < 0) return false;
            continue;
        }
        written_ += sent;
    }
    // Switches wholly in the past are no longer needed; keep the one in force.
    auto inForce = std::upper_bound(switches_.begin(), switches_.end(), written_,
                                    [](std::int64_t frame, const Switch& s) { return frame < s.frame; });
    if (inForce != switches_.begin()) switches_.erase(switches_.begin(), inForce - 1);
    return true;
}

std::optional<std::int64_t> AlsaSpeaker::play_until(std::int64_t nowNs) {
    if (!streaming_) return std::nullopt;
    if (!write_until(frame_at(nowNs))) {
        give_up();
        return std::nullopt;
    }
    if (runEnded_ && written_ >= idleFrame_) {
        stop_stream();
        return std::nullopt;
    }
    return nowNs + kServiceNs;
}

}  // namespace platform
