#pragma once

// The video export run: a session's programme picture and its freshly rendered stereo mix, levelled as the
// settings' normalisation asks, into one movie at a destination the user chose. Everything is made in a
// hidden work folder beside the destination (".zb-video-export-<UUID>": mix.f32, bounded.f32,
// levelled.f32, corrected.f32, mix.wav, encoded.f32, lowered.f32, movie.mov|mp4), the movie is
// synchronised, opened again and checked, and only then renamed over the destination inside its folder,
// which is then synchronised. The work folder goes on every way out. Runs on the caller's worker thread.
//
// run: bounds; the destination guard (every ancestor up to "/" that is the work root or a "zbpod" folder in any case
// must grant permitsBounce); the folder's work entries of killed jobs swept; the work folder a WorkFiles::Held
// folder, locked while the run lives; the mix through MixRenderer (the app's offline mixer, since Export/ lies
// above), ExportPCM::prepare; the encoder; fsync without truncating; the checks (one picture track, one sound track
// exactly with sound, duration within two frames, size, coverage, the last picture decodes); the guard again;
// renameat through the descriptor opened at the start and fsync of that folder. A selection's export still mixes the
// whole session.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Video/VideoExportSettings.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace KorvelPodcast::NativeVideoExport {

inline constexpr const char* workFolderPrefix = ".zb-video-export-";

// Called on the run's thread (and the mixer's); must not block.
using Progress = std::function<void(double fraction, const std::string& text)>;
// Renders the session's whole mix into `to` (new, headerless interleaved stereo float32 at 48 kHz, at
// least `minimumFrames` long); the app passes the offline mixer.
using MixRenderer = std::function<void(
    const PodcastCore::Session& project, const std::string& root, const std::string& to,
    std::int64_t minimumFrames, const AutopilotCore::PipelineCancellation& cancel, const Progress& progress)>;

// Returns when the movie lies at `destination`: empty, or the German note that the sound missed its
// loudness target and which peak held it back. Throws Base::CancellationError when cancelled, else a
// PodcastError "Video · <stage>: <reason> [domain code]".
std::string run(const PodcastCore::Session& project, const std::string& root, const std::string& destination,
         const PodcastCore::VideoExportSettings& settings,
         const std::optional<PodcastCore::EditRange>& selection,
         const AutopilotCore::PipelineCancellation& cancel, const Progress& progress,
         const MixRenderer& mixer);

// "Video bitte in Bounced Files oder außerhalb der Session exportieren." unless the destination lies
// outside every session folder on its way up ("zbpod" packages in any case, the work root) or inside
// the work root's "Bounced Files". The parent is resolved; the file need not exist.
void checkDestination(const std::string& destination, const std::string& root);

// A file name from a session title: "/", NUL and control characters as "-", trimmed, at most 200 UTF-8
// bytes on a character boundary, "Video" when nothing (or only dots) is left; then "." and the extension.
std::string proposedName(const std::string& title, const std::string& extension);

// Removes the work entries in `folder` that no running job holds (a kill ended theirs). Best effort.
void removeLeftovers(const std::string& folder);

} // namespace KorvelPodcast::NativeVideoExport
