// Speakers: the silent one keeps every tone's timing and makes no sound.
#pragma once

#include "console/devices.hpp"

namespace platform {

class SilentSpeaker final : public console::Speaker {
public:
    void begin(std::int64_t) override {}
    void sound(std::uint32_t, std::uint16_t) override {}
    void silence(std::uint32_t) override {}
    void cut() override {}
    std::optional<std::int64_t> play_until(std::int64_t) override { return std::nullopt; }
};

}  // namespace platform
