#pragma once

// Splits a stereo source of the media pool, sample for sample, into two new mono sources beside it.

#include "PodcastCore/Session/AudioTimeline.hpp"
#include "PodcastCore/Session/StereoImport.hpp"

#include <string>

namespace AudioFileSupport::StereoMedia {

// `root` is the session folder. Throws PodcastError; nothing in the session is changed here.
PodcastCore::StereoImportFiles split(const PodcastCore::AudioAsset& asset, const std::string& root);

} // namespace AudioFileSupport::StereoMedia
