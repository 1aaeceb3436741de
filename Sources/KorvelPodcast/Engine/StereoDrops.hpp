#pragma once

// The stereo split of a drop or a pool insertion with the proof of which files it created: the split
// names are new and created exclusively, and its cleanup removes a file only while the path still holds
// the very file this split wrote, so it can never take away media the session uses.
//
// The media folder is synced after both halves are written.

#include "PodcastCore/Session/AudioTimeline.hpp"
#include "PodcastCore/Session/StereoImport.hpp"

#include <cstdint>
#include <string>

namespace KorvelPodcast::StereoDrops {

struct CreatedFile {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // An inode number is reused at once after a deletion; size and change time tell the files apart.
    std::int64_t size = 0;
    std::int64_t changed = 0; // ns
};

struct OwnedSplit {
    PodcastCore::StereoImportFiles files;
    CreatedFile left;
    CreatedFile right;
};

// Runs on any thread; throws PodcastError. `root` is the session folder.
OwnedSplit split(const PodcastCore::AudioAsset& asset, const std::string& root);
// Removes both files where they are still the created ones; errors are ignored.
void removeCreated(const OwnedSplit& split);

} // namespace KorvelPodcast::StereoDrops
