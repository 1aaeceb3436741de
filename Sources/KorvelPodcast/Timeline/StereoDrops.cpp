// A stereo clip dropped on a mono track becomes a left/right pair of mono clips; the split behind it
// runs on a worker (Lifecycle/SessionMediaInsertion.cpp). Main thread only, but for `split`.

#include "KorvelPodcast/Timeline/StereoDrops.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Timeline/TimelineMoves.hpp"

#include "AudioFileSupport/StereoMedia.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

namespace KorvelPodcast {

namespace StereoDrops {

namespace {

// Seconds and nanoseconds go into one integer so that two change times compare with a single `!=`:
// 2 s and 5 ns give 2'000'000'005. The cast comes before the multiplication, which keeps the
// product in 64 bits.
std::int64_t changeTime(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

// Records what the path names right now. `lstat` does not follow links, so a symbolic link fails
// the regular-file test and throws just as an absent file does.
CreatedFile identify(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw PodcastCore::PodcastError("Aufgeteilte Monodatei fehlt.");
    return {path, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), changeTime(info)};
}

void removeIfCreated(const CreatedFile& file) {
    // An empty path means `identify` never filled this side, so there is nothing to remove.
    if (file.path.empty())
        return;
    struct stat info {};
    // Device, inode, size and change time must all still match. A file that was replaced or
    // rewritten under the same name since `identify` differs in at least one of them and stays on
    // disk.
    if (::lstat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_dev) != file.device ||
        static_cast<std::uint64_t>(info.st_ino) != file.inode ||
        static_cast<std::int64_t>(info.st_size) != file.size || changeTime(info) != file.changed)
        return;
    ::unlink(file.path.c_str());
}

} // namespace

OwnedSplit split(const PodcastCore::AudioAsset& asset, const std::string& root) {
    OwnedSplit result{AudioFileSupport::StereoMedia::split(asset, root), {}, {}};
    const std::string media = PodcastCore::SessionPaths::media(root);
    try {
        // Each side is assigned as soon as it is identified. If the right one throws,
        // `result.left` is already filled and `removeCreated` deletes that file before the error
        // goes on to the caller.
        result.left = identify(PodcastCore::SessionPaths::join(media, result.files.left.filename));
        result.right = identify(PodcastCore::SessionPaths::join(media, result.files.right.filename));
    } catch (...) {
        removeCreated(result);
        throw;
    }
    return result;
}

void removeCreated(const OwnedSplit& split) {
    removeIfCreated(split.left);
    removeIfCreated(split.right);
}

} // namespace StereoDrops

// The result tells whether the drop was dealt with here, not whether clips were made: false means
// it is no stereo-to-mono drop, true covers refused ones too.
bool StudioStore::moveStereoToMono(const Base::UUID& id, std::int64_t start,
                                   std::optional<Base::UUID> target) {
    if (!target)
        return false;
    std::optional<PodcastCore::Clip> clip;
    for (const auto& track : session_.visibleAudioTracks()) {
        for (const auto& candidate : track.clips)
            if (candidate.id == id) {
                // Copied, so the clip outlives the track list being looped over.
                clip = candidate;
                break;
            }
        if (clip)
            break;
    }
    if (!clip)
        return false;
    auto source = session_.asset(clip->assetID);
    if (!source || source->channels != 2)
        return false;
    const PodcastCore::Track* destination = nullptr;
    for (const auto& track : session_.tracks)
        if (track.id == *target) {
            destination = &track;
            break;
        }
    if (destination == nullptr || destination->channels != 1)
        return false;
    PodcastCore::StereoImportDestination pair;
    try {
        pair = PodcastCore::StereoImportDestination::resolve(session_, target, selectedTracks_);
    } catch (const std::exception& error) {
        // The error text reaches the user through the status, and true marks the drop as handled.
        setStatus(error.what());
        return true;
    }
    // Any other kind of destination inserts nothing, and the drop still counts as handled.
    if (pair.kind != PodcastCore::StereoImportDestination::Kind::monoPair)
        return true;
    insertPoolStereo(*source, start, pair.left, pair.right, clip);
    return true;
}

bool TimelineMoveSeam::moveStereoToMono(StudioStore& store, const Base::UUID& id, std::int64_t start,
                                        std::optional<Base::UUID> target) {
    return store.moveStereoToMono(id, start, target);
}

} // namespace KorvelPodcast
