#pragma once
// The session both autopilot probes run: one clip per mono track from headerless float32 files at 48 kHz
// in FOLDER/Media, the first file on the first track (the sync reference).

#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace AutopilotProbe {

struct ProbeSession {
    PodcastCore::Session session;
    std::vector<Base::UUID> tracks; // the tracks holding the files, in file order
};

// Empty when there are more files than mono tracks.
inline std::optional<ProbeSession> probeSession(const std::filesystem::path& root, int count, char** names) {
    ProbeSession p{PodcastCore::Session::podcast(), {}};
    int mono = 0;
    for (auto& track : p.session.tracks.mutableItems()) {
        if (track.channels != 1 || mono == count)
            continue;
        const std::string name = names[mono++];
        PodcastCore::AudioAsset a;
        a.id = Base::UUID::random();
        a.filename = name;
        a.name = std::filesystem::path(name).stem().string();
        a.frames = static_cast<std::int64_t>(std::filesystem::file_size(root / "Media" / name) / 4);
        a.channels = 1;
        a.waveform.assign(64, 0.25f);
        p.session.assets.mutableItems().push_back(a);
        track.clips.mutableItems().push_back(
            PodcastCore::Clip::make(Base::UUID::random(), a.id, a.name, 0, 0, a.frames, 0, 0, 0));
        p.tracks.push_back(track.id);
    }
    if (mono != count)
        return std::nullopt;
    p.session.validate();
    return p;
}

} // namespace AutopilotProbe
