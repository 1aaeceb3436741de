#pragma once

// A session folder with raw float media for the autopilot's tests.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TempFolder.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace AutopilotFixture {

inline std::vector<float> sine(std::int64_t frames, int channels, double amplitude, double hz = 1000) {
    std::vector<float> s(static_cast<size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i * channels + c)] =
                static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / 48000.0));
    return s;
}

inline void writeFloats(const std::filesystem::path& path, const std::vector<float>& samples) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 4));
}

inline std::vector<float> readFloats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> out(std::filesystem::file_size(path) / 4);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
    return out;
}

struct SessionFolder {
    TestSupport::TempFolder folder{"autopilot"};
    std::filesystem::path root{folder.path};
    PodcastCore::Session session;

    SessionFolder() {
        std::filesystem::create_directory(root / "Media");
        session.tracks = std::vector<PodcastCore::Track>{};
    }

    // Writes the samples as media file n and adds the asset.
    Base::UUID addAsset(std::uint8_t n, const std::vector<float>& samples, int channels) {
        const Base::UUID id = TestSupport::fixedID(n, 0xA0);
        const std::string name = "asset" + std::to_string(n) + ".f32";
        writeFloats(root / "Media" / name, samples);
        session.assets.mutableItems().push_back(PodcastCore::AudioAsset::make(
            id, name, name, static_cast<std::int64_t>(samples.size()) / channels, channels, {}));
        return id;
    }

    // A track at the end of the session, holding one clip of the whole asset at `start`.
    PodcastCore::Track& addTrack(std::uint8_t n, int channels) {
        session.tracks.mutableItems().push_back(
            PodcastCore::Track::make(TestSupport::fixedID(n, 0xB0), "Spur " + std::to_string(n), 0, channels,
                                     0, 0, 0, false, false, false, 0));
        return session.tracks.mutableItems().back();
    }

    static PodcastCore::Clip clip(std::uint8_t n, const Base::UUID& asset, std::int64_t start,
                                  std::int64_t offset, std::int64_t length, double gainDB = 0,
                                  std::int64_t fadeIn = 0, std::int64_t fadeOut = 0) {
        return PodcastCore::Clip::make(TestSupport::fixedID(n, 0xC0), asset, "Clip", start, offset, length,
                                       fadeIn, fadeOut, gainDB);
    }
};

} // namespace AutopilotFixture

#include <array>
#include <cstdio>

namespace AutopilotFixture {

// Runs a shell command and returns what it printed (stdout and stderr) and its exit status.
struct CommandOutput {
    std::string text;
    int status = -1;
};
inline CommandOutput runCommand(const std::string& command) {
    auto run = TestSupport::runCommand(command + " 2>&1");
    return {std::move(run.output), run.exitCode};
}

// Whether `name` is `prefix`, "-" and eight upper-case hexadecimal digits (the id part of an export name).
inline bool isPrefixAndID(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0 ||
        name[prefix.size()] != '-')
        return false;
    for (size_t i = prefix.size() + 1; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'F')))
            return false;
    return true;
}

} // namespace AutopilotFixture
