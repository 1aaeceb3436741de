#pragma once

// A still graphic as a video asset: the first image of a PNG, JPEG, TIFF, HEIC/HEIF, BMP or GIF file, decoded
// upright at full size (Qt's image readers; libheif for HEIC/HEIF, opened at the first such file) and stored
// as a PNG under a new UUID in the session's "Video" folder, transparency and colour space kept. Sizes are
// checked on what the file states before anything is decoded. Synchronous and stateless; progress may be
// called from any thread.
//
// The stated size comes from QImageReader::size() (libheif's ispe for HEIC/HEIF), bounded per side and in pixels.
// The PNG is written through Base::FileIO (exclusive, owner-only, synced, its folder synced) rather than QSaveFile,
// which neither syncs nor keeps the mode.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace KorvelPodcast::NativeGraphicImport {

using Progress = std::function<void(double fraction, const std::string& text)>;

constexpr std::int64_t maximumSide = 16384;
constexpr std::int64_t maximumPixels = 67108864;
// Thirty days at 48,000 frames per second.
constexpr std::int64_t stillDuration = 124416000000;

// The lower-case file extensions by which callers recognise a graphic.
const std::set<std::string>& extensions();

// Imports whatever the decoders read within the limits (the extension is the caller's business). Throws
// PodcastError with the import's texts, MediaError for the file system, Base::CancellationError.
PodcastCore::VideoAsset run(const std::string& source, const std::string& root,
                            const AutopilotCore::PipelineCancellation* cancel, const Progress& progress);

// A PNG of the still whose longer edge is at most `maximum` (smaller pictures keep their size).
std::string thumbnail(const std::string& path, int maximum);

} // namespace KorvelPodcast::NativeGraphicImport
