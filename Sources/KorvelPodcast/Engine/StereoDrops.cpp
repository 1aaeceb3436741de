/*
 * Splits a stereo asset into two mono files and notes each one's device, inode, size and change
 * time right after the split. removeCreated later reads the same values from the path and unlinks
 * only on a full match.
 */
#include "KorvelPodcast/Engine/StereoDrops.hpp"

#include "AudioFileSupport/StereoMedia.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace KorvelPodcast {

namespace StereoDrops {

namespace {

// One number in nanoseconds: 2 s and 5 ns give 2000000005. A later write or permission change
// moves it, and the file then counts as foreign.
std::int64_t changeTime(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

// lstat does not follow a symbolic link, so a link under this name is refused as not regular.
CreatedFile identify(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw PodcastCore::PodcastError("Aufgeteilte Monodatei fehlt.");
    return {path, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), changeTime(info)};
}

void removeIfCreated(const CreatedFile& file) {
    // An empty path marks a half that was never identified.
    if (file.path.empty())
        return;
    struct stat info {};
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
        result.left = identify(PodcastCore::SessionPaths::join(media, result.files.left.filename));
        result.right = identify(PodcastCore::SessionPaths::join(media, result.files.right.filename));
    } catch (...) {
        // If the right half fails, the left one is already identified and is removed.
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

} // namespace KorvelPodcast
