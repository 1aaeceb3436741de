#pragma once

// Session folders with real float media for the waveform tests, and brute-force peaks to compare with.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#include "Support/TempFolder.hpp"
#include "WaveformSupport/WaveformPeak.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace WaveformTest {

namespace fs = std::filesystem;

// Ramps, sines, silence and runs of NaN and infinity, interleaved for `channels`.
inline std::vector<float> makeSamples(std::int64_t frames, int channels, unsigned seed = 1) {
    std::vector<float> s(static_cast<std::size_t>(frames * channels));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (std::int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            float v;
            switch ((f / 7919 + c) % 4) {
            case 0:
                v = static_cast<float>(std::sin(0.0031 * static_cast<double>(f) * (c + 1)));
                break;
            case 1:
                v = -1.0f + 2.0f * static_cast<float>(f % 4001) / 4000.0f;
                break; // ramp
            case 2:
                v = 0.0f;
                break; // silence
            default:
                v = noise(random) - 0.5f;
                break; // all negative
            }
            if (f % 12007 >= 12000)
                v = std::numeric_limits<float>::quiet_NaN();
            if (f % 30011 == 5)
                v = (c == 0) ? std::numeric_limits<float>::infinity()
                             : -std::numeric_limits<float>::infinity();
            s[static_cast<std::size_t>(f * channels + c)] = v;
        }
    }
    return s;
}

inline float finite(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// Min/max of frames [from, to) per channel, mono repeating its left pair.
inline WaveformSupport::WaveformPeak brutePeak(const std::vector<float>& s, int channels, std::int64_t from,
                                               std::int64_t to) {
    float lmin = std::numeric_limits<float>::infinity(), lmax = -lmin, rmin = lmin, rmax = -lmin;
    for (std::int64_t f = from; f < to; ++f) {
        float l = finite(s[static_cast<std::size_t>(f * channels)]);
        float r = channels == 2 ? finite(s[static_cast<std::size_t>(f * channels + 1)]) : l;
        lmin = std::min(lmin, l);
        lmax = std::max(lmax, l);
        rmin = std::min(rmin, r);
        rmax = std::max(rmax, r);
    }
    return {lmin, lmax, rmin, rmax};
}

// Peaks of `bin` frames from `start`, the last cut at `end`.
inline std::vector<WaveformSupport::WaveformPeak> brutePeaks(const std::vector<float>& s, int channels,
                                                             std::int64_t start, std::int64_t end,
                                                             std::int64_t bin) {
    std::vector<WaveformSupport::WaveformPeak> out;
    for (std::int64_t f = start; f < end; f += bin)
        out.push_back(brutePeak(s, channels, f, std::min(f + bin, end)));
    return out;
}

inline void writeBytes(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets a file's modification time (seconds and nanoseconds since 1970).
inline void setModified(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        std::abort();
}

// A temporary session folder (with the layout file, so its waveform folder is "WaveCache") and its "Media".
struct SessionFolder {
    TestSupport::TempFolder folder{"wave"};
    fs::path root{folder.path};

    explicit SessionFolder(bool folderSession = true) {
        fs::create_directories(root / "Media");
        if (folderSession)
            writeBytes(root / ".zb-session-layout.json", "{\"version\":1,\"document\":\"S.brx\"}", 33);
    }

    fs::path media(const std::string& name) const { return root / "Media" / name; }
    fs::path waveforms() const { return root / "WaveCache"; }

    // Writes the samples as the asset's media file and returns the asset.
    PodcastCore::AudioAsset addAsset(const std::vector<float>& samples, int channels,
                                     std::string filename = "", std::string name = "Aufnahme") const {
        PodcastCore::AudioAsset asset;
        asset.id = Base::UUID::random();
        asset.filename = filename.empty() ? asset.id.text() + ".f32" : filename;
        asset.name = std::move(name);
        asset.channels = channels;
        asset.frames = static_cast<std::int64_t>(samples.size()) / channels;
        writeBytes(media(asset.filename), samples.data(), samples.size() * sizeof(float));
        return asset;
    }
};

} // namespace WaveformTest
