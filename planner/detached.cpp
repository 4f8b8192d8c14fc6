#include "planner/detached.hpp"

namespace planner {

// Nothing of a detached plan reaches a device: with the error trap held, a
// RunError is thrown before anything is written. Should some service still
// call on one, it finds nothing there: no frame is kept, no key comes, the
// printer is unavailable, the streams are not the terminal and take nothing.
struct DetachedPlanner::InertDevices {
    struct NoDisplay : console::Display {
        void show(const console::Frame&) override {}
    };
    struct NoKeys : console::KeySource {
        bool key_waiting() override { return false; }
        console::KeyPress take_key() override { throw console::InputClosed{}; }
        void discard_typed_ahead() override {}
    };
    struct NoSpeaker : console::Speaker {
        void begin(std::int64_t) override {}
        void sound(std::uint32_t, std::uint16_t) override {}
        void silence(std::uint32_t) override {}
        void cut() override {}
        std::optional<std::int64_t> play_until(std::int64_t) override { return std::nullopt; }
    };
    struct NoPrinter : console::PrinterPort {
        console::PortStatus open() override { return console::PortStatus::Unavailable; }
        console::PortStatus write_byte(std::uint8_t) override { return console::PortStatus::Unavailable; }
        void close() override {}
    };
    struct NoStreams : console::StandardStreams {
        bool stdin_is_console() const override { return false; }
        bool stdout_is_console() const override { return false; }
        void write_out(std::string_view) override {}
        void flush_out() override {}
        console::InputChunk read_in(std::uint8_t*, std::size_t, bool) override {
            return {console::InputChunk::Kind::Ended, 0};
        }
        std::optional<std::string> environment(std::string_view) const override { return std::nullopt; }
    };
    struct NoPause : console::Pause {
        void sleep_ms(int) override {}
    };

    NoDisplay display;
    NoKeys keys;
    NoSpeaker speaker;
    NoPrinter printer;
    NoStreams streams;
    NoPause pause;
};

DetachedPlanner::DetachedPlanner()
    : devices_(std::make_unique<InertDevices>()),
      console_(console::Devices{devices_->display, devices_->keys, devices_->speaker, devices_->printer,
                                devices_->streams, devices_->pause}) {
    console_.run.errorTrap = true;
    console_.run.stdinIsConsole = false;
    console_.run.stdoutIsConsole = false;
}

DetachedPlanner::~DetachedPlanner() = default;

std::optional<console::RunError> DetachedPlanner::compute(const PlanInputs& in, PlanResults& out) {
    try {
        compute_plan(console_, in, out);
    } catch (const console::RunError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace planner
