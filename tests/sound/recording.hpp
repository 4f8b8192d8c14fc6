// Reading back what a file sound device recorded: the WAV, and the tones in
// it with their pitches and lengths.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace recording {

struct Wav {
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    std::vector<std::int16_t> samples;
};

inline std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The WAV as far as it has been written: a file still being recorded has no
// final sizes in its header yet, so the data runs to the end of the file.
inline std::optional<Wav> read_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    Wav wav;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = little_endian(bytes, at + 4, 4);
        at += 8;
        if (id == "fmt " && at + 16 <= bytes.size()) {
            wav.channels = little_endian(bytes, at + 2, 2);
            wav.rate = little_endian(bytes, at + 4, 4);
            wav.bits = little_endian(bytes, at + 14, 2);
        } else if (id == "data") {
            const std::size_t end = std::min<std::size_t>(bytes.size(), size == 0 ? bytes.size() : at + size);
            for (std::size_t i = at; i + 2 <= end; i += 2)
                wav.samples.push_back(static_cast<std::int16_t>(little_endian(bytes, i, 2)));
            return wav;
        }
        at += size;
    }
    return std::nullopt;
}

// One tone found in the recording.
struct Tone {
    std::size_t start = 0;    // first sample
    std::size_t length = 0;   // samples
    double pitch = 0;         // Hz, from its whole half-waves
    bool joinsPrevious = false;  // no silent sample since the tone before
};

// A sound is a run of non-zero samples (the square wave never passes through
// zero; silence is zero). Within a sound the tones are told apart by the
// length of their half-waves: a tone starts where two half-waves in a row,
// alike, differ by more than a fifth from those of the tone before. The odd
// half-wave where one tone hands over to the next stays with the first.
inline std::vector<Tone> find_tones(const Wav& wav) {
    struct HalfWave {
        std::size_t start;
        std::size_t length;
    };
    std::vector<std::vector<HalfWave>> sounds;
    int sign = 0;
    for (std::size_t i = 0; i < wav.samples.size(); ++i) {
        const int s = wav.samples[i] > 0 ? 1 : wav.samples[i] < 0 ? -1 : 0;
        if (s == 0) {
            sign = 0;
            continue;
        }
        if (sign == 0) sounds.emplace_back();
        if (s != sign) sounds.back().push_back({i, 0});
        ++sounds.back().back().length;
        sign = s;
    }
    const auto differ = [](double a, double b) { return std::abs(a - b) > 0.2 * std::max(a, b); };
    std::vector<Tone> tones;
    for (const auto& waves : sounds) {
        std::size_t first = 0;
        bool joins = false;
        while (first < waves.size()) {
            const double reference = static_cast<double>(waves[std::min(first + 1, waves.size() - 1)].length);
            std::size_t end = first + 2;
            while (end + 1 < waves.size() &&
                   !(differ(waves[end].length, reference) && differ(waves[end + 1].length, reference) &&
                     !differ(waves[end].length, waves[end + 1].length)))
                ++end;
            if (end + 1 >= waves.size()) end = waves.size();
            Tone tone;
            tone.start = waves[first].start;
            const std::size_t last = std::min(end, waves.size()) - 1;
            tone.length = waves[last].start + waves[last].length - tone.start;
            // The first and last half-waves may be cut short: leave them out.
            if (last > first + 1) {
                const double seconds = static_cast<double>(waves[last].start - waves[first + 1].start) / wav.rate;
                tone.pitch = static_cast<double>(last - first - 1) / 2 / seconds;
            }
            tone.joinsPrevious = joins;
            tones.push_back(tone);
            joins = true;
            first = end;
        }
    }
    return tones;
}

}  // namespace recording
