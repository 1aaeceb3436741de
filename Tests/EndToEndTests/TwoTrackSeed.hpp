#pragma once

// The session of the export and transcript seed programs: a new folder session whose first two tracks,
// "Host" and "Gast/Studio", each hold one clip of the given 48 kHz mono float32 media, copied into the
// session's "Media" folder when the session is saved.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace TwoTrackSeed {

// The folder is made first; the Host clip is `hostLength` frames long when given, else the whole medium.
inline PodcastCore::Session make(const std::string& folder, const std::string& host, const std::string& gast,
                                 std::optional<std::int64_t> hostLength = std::nullopt) {
    auto session = PodcastCore::Session::podcast();
    session.title = "Folge";
    PodcastCore::ProjectFiles::createFolderSession(session, folder);
    const char* names[] = {"Host", "Gast/Studio"};
    const std::string media[] = {host, gast};
    for (std::size_t i = 0; i < 2; ++i) {
        PodcastCore::AudioAsset asset;
        asset.id = Base::UUID::random();
        asset.filename = asset.id.text() + ".f32";
        asset.name = names[i];
        asset.frames = static_cast<std::int64_t>(std::filesystem::file_size(media[i]) / 4);
        asset.channels = 1;
        asset.waveform.assign(64, 0.25f);
        session.assets.push_back(asset);
        const std::int64_t length = i == 0 && hostLength ? *hostLength : asset.frames;
        session.tracks[i].name = names[i];
        session.tracks[i].clips.push_back(
            PodcastCore::Clip::make(Base::UUID::random(), asset.id, names[i], 0, 0, length, 0, 0, 0));
    }
    return session;
}

// Copies the media, then writes the document that names them; returns the document's path.
inline std::string save(const PodcastCore::Session& session, const std::string& folder,
                        const std::string& host, const std::string& gast) {
    const std::string media[] = {host, gast};
    for (std::size_t i = 0; i < 2; ++i)
        std::filesystem::copy_file(media[i], folder + "/Media/" + session.assets[i].filename);
    const std::string document = PodcastCore::SessionPaths::primaryFile(folder);
    PodcastCore::ProjectFiles::saveFolderSession(session, folder, document, {}, nullptr);
    return document;
}

} // namespace TwoTrackSeed
