// Speakers: the silent one keeps every tone's timing and makes no sound.
#pragma once

#include "console/devices.hpp"

namespace platform {

class SilentSpeaker final : public console::Speaker {
public:
    void sound(std::uint16_t) override {}
    void silence() override {}
};

}  // namespace platform
