#pragma once

// Turns a snapshot of a session into delivered audio files: offline mix per target (whole session or one
// track through its routing), export range, measurement and normalisation gain, rate and layout
// conversion, encoding, optional re-decoding into delivery reports, and the final moves. Everything is made
// in a hidden work folder beside the destination and moved into place only after the last check, so a
// failed or cancelled run leaves nothing at the destination. Runs on a worker; the mixer's preparation
// hops to the GUI thread, which must keep running its event loop.
//
// run is a sequence of named parts, from the work folder through mix, export frames, gain, prepared programme and
// ceiling correction to verification and delivery. The work folder is a hidden ".korvel-export-<UUID>" beside the
// destination; the results are renamed into place only after the last cancellation check, readable by their owner
// only whatever the umask. At 0 dB, 48 kHz and stereo from the range's first frame the mix itself is encoded after
// ExportPCM::ensureFinite, with no prepared copy; a normalisation measures the mix itself where its copy would be
// the mix's first frames unchanged. Without a mix on disk the export frames come from the rendered count.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AudioFileSupport/ExportWorkFolder.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Review/DeliveryReport.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KorvelPodcast {

struct AudioExportOutcome {
    std::vector<std::string> files;                   // final paths, in production order
    std::vector<PodcastCore::DeliveryReport> reports; // one per file when verified, else empty
    // A loudness target a file fell short of, in German: the reached level and why, one line per track
    // (the track's name first when several), and the status line's one sentence. Empty when every file
    // reached it.
    std::string loudnessNote;
    std::string loudnessSummary;
};

namespace AudioExportJob {

inline constexpr const char* workFolderPrefix = AudioFileSupport::ExportWorkFolder::prefix;
using AudioFileSupport::maximumPeakGainDB;

// Called from the job's thread, in order for the job's own reports; the mixer's come from its render.
using Progress = std::function<void(double fraction, const std::string& text)>;

// The file names of a run's outputs for the destination, in production order (for the save panel's and
// the tests' expectations): base, "-" track name with "/" and ":" as "-", ".L"/".R", the extension.
std::string outputName(const std::string& base, const std::optional<std::string>& trackName, int mode,
                       AudioFileSupport::AudioExportFormat format);

AudioExportOutcome run(const PodcastCore::Session& project, const std::string& root,
                       const std::string& destination, const AudioFileSupport::AudioExportSettings& settings,
                       const std::optional<PodcastCore::EditRange>& range,
                       const std::set<Base::UUID>& selected,
                       const AutopilotCore::PipelineCancellation& cancel, bool verify,
                       const Progress& progress);

} // namespace AudioExportJob

} // namespace KorvelPodcast
