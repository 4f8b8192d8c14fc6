// Bytes from a terminal into the key decoder: whatever arrives, it must come
// back to rest, never invent a Ctrl-Break, and decode the next plain key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/key_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::KeyDecoder decoder;
    std::vector<console::KeyPress> out;
    std::int64_t now = 0;
    if (size > 0) decoder.treat_as_cooked(data[0] % 8);
    for (std::size_t i = 0; i < size; ++i) {
        // A byte 0xFF now and then also stands for a pause in the arrival.
        if (data[i] == 0xFF && i + 1 < size) {
            now += data[++i];
            decoder.timeout(now, out);
            continue;
        }
        decoder.feed(data[i], now, out);
        if (auto due = decoder.deadline(); due && *due < now) std::abort();  // a deadline in the past
    }
    decoder.timeout(now + 100'000, out);
    if (decoder.deadline()) std::abort();  // still waiting after every deadline
    for (const console::KeyPress& key : out)
        if (key == console::kCtrlBreak) std::abort();  // only a signal is Ctrl-Break
    out.clear();
    decoder.feed('z', now + 200'000, out);
    if (out.size() != 1 || !(out[0] == console::KeyPress{'z', 0})) std::abort();
    return 0;
}
