// The speaker through ALSA: a square wave of 1193180 / divisor Hz on a PCM
// device ("default", which desktops hand to PipeWire or PulseAudio).
//
// The tone clock says at which tone period each tone begins and ends; the
// samples are rendered from that schedule, so one tone is exactly its
// periods x rate x 2048 / 1193180 samples long (give or take one sample at
// each switch), whatever pace the device keeps. Software devices such as
// null or file take samples as fast as they come, so the device never sets
// the pace: every call sends only what has fallen due on the monotonic
// clock. A run of tones starts with a short stretch of silence, which keeps
// that much sound in the device, so a tone that follows another on the
// next period joins it without a gap although its samples are sent only
// once its period has begun.
//
// libasound itself is loaded, and the device opened, when the first tone
// begins (on the tone clock's thread, so start-up never waits for either). If it cannot be opened, or fails
// later, the speaker is silent for the rest of the run; libasound's own
// messages are kept off the terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/devices.hpp"

struct _snd_pcm;

namespace platform {

class AlsaSpeaker final : public console::Speaker {
public:
    explicit AlsaSpeaker(std::string device = "default");
    ~AlsaSpeaker() override;
    AlsaSpeaker(const AlsaSpeaker&) = delete;
    AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

    void begin(std::int64_t startNs) override;
    void sound(std::uint32_t period, std::uint16_t divisor) override;
    void silence(std::uint32_t period) override;
    void cut() override;
    std::optional<std::int64_t> play_until(std::int64_t nowNs) override;

    // False once the device could not be opened or has failed.
    bool usable() const { return !failed_; }

private:
    struct Switch {
        std::int64_t frame;     // the first frame of the new sound
        std::uint16_t divisor;  // 0: silence
    };

    struct Library;

    bool open();
    void give_up();
    bool start_stream(std::int64_t startNs);
    void stop_stream();
    std::int64_t frame_at(std::int64_t ns) const;
    std::int64_t frame_of_period(std::uint32_t period) const;
    void add_switch(std::uint32_t period, std::uint16_t divisor);
    void render(std::int64_t from, std::int64_t count);
    bool write_until(std::int64_t target);

    std::string device_;
    std::unique_ptr<Library> alsa_;
    _snd_pcm* pcm_ = nullptr;
    bool failed_ = false;
    bool streaming_ = false;
    unsigned rate_ = 0;
    std::int64_t leadFrames_ = 0;
    std::int64_t baseNs_ = 0;     // when the frame after the opening silence falls due
    std::int64_t written_ = 0;    // frames handed to the device since the stream started
    std::int64_t runFrame_ = 0;   // the frame where period 0 of the run begins
    std::int64_t idleFrame_ = 0;  // after the run's end: the stream stops here
    bool runEnded_ = true;
    std::vector<Switch> switches_;
    std::vector<std::int16_t> samples_;
};

}  // namespace platform
