#pragma once

// Before/after renders of a cut and their playback. The renderer mixes the few seconds around a cut's
// edges without any plug-in, once per version, and brings both to one common level; the player plays one
// rendered file on an output device and owns the work folder of its renders.
//
// Each range is mixed with PortableMixer::renderRange into a "korvel-cut-<UUID>" folder made owner-only with mkdir
// (an existing one or a link fails), joined, both versions levelled with one gain and written as two WAVs; the
// folder goes on every failure, and removeFolder deletes only a "korvel-cut-" folder directly in the temporary
// directory, never through a link. CutAuditionPlayer plays on a FilePlayer and owns the folder until clean().

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Engine/FilePlayer.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace KorvelPodcast {

// A session and the ranges an audition plays of it, in order.
struct CutAuditionInput {
    PodcastCore::Session session;
    std::vector<PodcastCore::EditRange> ranges;
};

namespace CutAuditionRenderer {

inline constexpr const char* folderPrefix = "korvel-cut-";
// The edit previews' auditions.
inline constexpr const char* fillerPrefix = "korvel-filler-";
inline constexpr const char* pausePrefix = "korvel-pause-";
inline constexpr const char* silencePrefix = "korvel-silence-";

// A new work folder's path (the prefix and a new upper-case UUID in the temporary directory); not made.
std::filesystem::path newFolder(const char* prefix = folderPrefix);
// Removes a work folder with everything in it, never through a link and only a folder of one of the four
// prefixes directly in the temporary directory; false when it refused or failed.
bool removeFolder(const std::filesystem::path& folder);

// The common gain of two true peaks (dBTP): the louder down to −1 dBTP, never raised; silence keeps 1.
// Throws PodcastError for a NaN peak.
double commonGain(double truePeakA, double truePeakB);

// Renders both versions into `folder` (made here, mode 0700; it must not exist) and returns their WAV files
// (before, after). On any failure the folder is removed again and the error passed on.
std::pair<std::filesystem::path, std::filesystem::path>
render(const CutAuditionInput& before, const CutAuditionInput& after, const std::filesystem::path& root,
       const std::filesystem::path& folder, const AutopilotCore::PipelineCancellation& cancel);

} // namespace CutAuditionRenderer

class CutAuditionPlayer {
  public:
    using Engines = std::function<std::unique_ptr<Platform::Audio::AudioEngine>()>;
    // The engine each audition plays on, and whether an output device other than 0 exists (PortAudio's
    // device list unless given).
    explicit CutAuditionPlayer(Engines engines = {}, std::function<bool(std::uint32_t)> deviceAvailable = {});
    ~CutAuditionPlayer();
    CutAuditionPlayer(CutAuditionPlayer&&) noexcept;
    CutAuditionPlayer& operator=(CutAuditionPlayer&&) noexcept;

    // Stops what plays and plays the file once on the device (0: the default output). Throws PodcastError
    // "Audioausgang für den Schnittvergleich fehlt." or "Schnittvergleich kann nicht abgespielt werden.",
    // or the file player's error.
    void play(const std::filesystem::path& file, std::uint32_t device);
    // Stops playback; the folder stays.
    void stop();
    // Stops playback and removes the held work folder; never fails.
    void clean();

    FilePlayer* player() { return player_.get(); }
    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    void setFolder(std::filesystem::path folder) { folder_ = std::move(folder); }

  private:
    Engines engines_;
    std::function<bool(std::uint32_t)> deviceAvailable_;
    std::unique_ptr<FilePlayer> player_;
    std::optional<std::filesystem::path> folder_;
};

} // namespace KorvelPodcast
