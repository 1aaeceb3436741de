/*
 * Builds throwaway work folders for media tests and keeps a session in step with the files placed
 * there. Adding a movie or cache writes or measures the file, appends an asset to the session and
 * hands back a copy of it; the free builders turn that asset into a sync source with a fresh id.
 * Tests then pass session, root and sources to the code they check, and look at folder entries or
 * thrown messages afterwards. Changing a returned asset does not change the session, so a test
 * that wants a faulty listing has to edit the session's own element.
 */
#pragma once

// A work folder with its "Video" and "Media" folders and a session that lists what the tests put there:
// camera movies made by ffmpeg and 48 kHz float caches of microphones.

#include "Base/Tasks.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"
#include "Support/MovieFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace MediaTestSupport {

namespace Paths = PodcastCore::SessionPaths;

struct MediaSession {
    // Declared before `root`, since members are initialised in declaration order and `root` reads
    // its path.
    TestSupport::TempFolder folder{"media-sync"};
    std::string root = folder.path;
    PodcastCore::Session session;

    explicit MediaSession(bool sessionFolder = false) {
        if (sessionFolder)
            Paths::prepareFolder(root, "Show.brx");
        ::mkdir(Paths::video(root).c_str(), 0700);
        ::mkdir(Paths::media(root).c_str(), 0700);
    }

    // A movie file already in "Video" under `filename`, listed with `duration` frames.
    PodcastCore::VideoAsset addMovie(const std::string& filename, std::int64_t duration,
                                     const std::string& name = "Kamera A") {
        // A file that is absent is listed with a size of 1 byte, which lets a test list a movie
        // that was never made.
        struct stat info {};
        const std::int64_t bytes = ::stat(moviePath(filename).c_str(), &info) == 0 ? info.st_size : 1;
        auto asset = PodcastCore::VideoAsset::make(Base::UUID::random(), filename, name, duration, bytes, 320,
                                                   240, 25);
        session.video.assets.push_back(asset);
        return asset;
    }
    std::string moviePath(const std::string& filename) const {
        return Paths::join(Paths::video(root), filename);
    }

    // A float cache of interleaved samples in "Media", listed as an audio asset.
    PodcastCore::AudioAsset addCache(const std::vector<float>& samples, int channels, const std::string& name,
                                     std::optional<std::int64_t> statedFrames = std::nullopt) {
        const Base::UUID id = Base::UUID::random();
        const std::string filename = id.text() + ".f32";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the asset is listed.
        std::ofstream(Paths::join(Paths::media(root), filename), std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * 4));
        // One frame holds a sample per channel: 288000 interleaved stereo samples are 144000
        // frames. `statedFrames` overrides that count, so a listing can claim more than the file
        // holds.
        const std::int64_t frames =
            statedFrames.value_or(static_cast<std::int64_t>(samples.size()) / channels);
        auto asset = PodcastCore::AudioAsset::make(id, filename, name, frames, channels, {});
        session.assets.push_back(asset);
        return asset;
    }
    // A 48 kHz mono float file made elsewhere (sox), moved into "Media".
    PodcastCore::AudioAsset adoptCache(const std::string& file, const std::string& name) {
        const Base::UUID id = Base::UUID::random();
        const std::string filename = id.text() + ".f32";
        // The size has to be read before the rename, after which the old path no longer exists.
        // The caller loses its file, so a shared recording must be copied first.
        struct stat info {};
        ::stat(file.c_str(), &info);
        std::rename(file.c_str(), Paths::join(Paths::media(root), filename).c_str());
        auto asset = PodcastCore::AudioAsset::make(id, filename, name, info.st_size / 4, 1, {});
        session.assets.push_back(asset);
        return asset;
    }

    // Entries of the work folder whose name starts with `prefix`.
    std::vector<std::string> entries(const std::string& folder, const std::string& prefix) const {
        std::vector<std::string> found;
        // A folder that can't be opened gives an empty list, the same as one without matches.
        // Names come in directory order, unsorted.
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(dir))
                if (std::string(e->d_name).rfind(prefix, 0) == 0)
                    found.emplace_back(e->d_name);
            ::closedir(dir);
        }
        return found;
    }
};

// Two sources made from one asset differ in id, so a test can list the same cache many times.
// Without a length the source runs to the asset's end: 144000 frames with an offset of 48000 leave
// 96000.
inline PodcastCore::MediaSyncSource microphone(const PodcastCore::AudioAsset& asset, std::int64_t start = 0,
                                               std::int64_t offset = 0,
                                               std::optional<std::int64_t> length = {}) {
    PodcastCore::MediaSyncSource source;
    source.id = Base::UUID::random();
    source.assetID = asset.id;
    source.kind = PodcastCore::MediaSyncKind::audio;
    source.name = asset.name;
    source.start = start;
    source.offset = offset;
    source.length = length.value_or(asset.frames - offset);
    source.channels = asset.channels;
    return source;
}

inline PodcastCore::MediaSyncSource camera(const PodcastCore::VideoAsset& asset, std::int64_t start = 0,
                                           std::int64_t offset = 0, std::optional<std::int64_t> length = {}) {
    PodcastCore::MediaSyncSource source;
    source.id = Base::UUID::random();
    source.assetID = asset.id;
    source.kind = PodcastCore::MediaSyncKind::video;
    source.name = asset.name;
    source.start = start;
    source.offset = offset;
    source.length = length.value_or(asset.duration - offset);
    // Stereo is stated for a camera whatever the movie holds, since the video asset isn't asked.
    source.channels = 2;
    return source;
}

inline std::vector<float> floats(const std::string& path) {
    const std::string bytes = TestSupport::readFile(path);
    // Whole floats only: a file of 10 bytes gives two values and the last two bytes are dropped.
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// What the body threw: the error's text, "<cancelled>" for a cancellation, empty when it returned.
inline std::string messageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Base::CancellationError&) {
        return "<cancelled>";
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// The count includes ".", ".." and the descriptor that opendir itself holds, so only the
// difference between two calls means something. Without /proc it is 0.
inline int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

} // namespace MediaTestSupport
