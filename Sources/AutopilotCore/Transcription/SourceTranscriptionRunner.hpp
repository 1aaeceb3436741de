#pragma once

// Transcribes whole source media files of a session, one source transcript record per asset, in the
// asset's own frames; stereo assets are mixed down to mono first. The session itself is not changed: the
// caller stores the records, replacing those with the same asset and source track.

#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace AutopilotCore {

// Removes the words another microphone picked up more strongly than the chosen track (bleed).
class BleedFilter {
  public:
    virtual ~BleedFilter() = default;
    virtual std::vector<PodcastCore::TranscriptWord> filter(std::vector<PodcastCore::TranscriptWord> words,
                                                            const Base::UUID& assetID,
                                                            const PipelineCancellation& cancel) = 0;
};

// The source spans (asset frames) to hear again, by asset; an asset not listed is heard whole.
using SourceSpans = std::map<Base::UUID, std::vector<PodcastCore::EditRange>>;

// Builds the bleed filter of one speech track; its errors end the run.
using BleedFilterFactory = std::function<std::unique_ptr<BleedFilter>(
    const PodcastCore::Session& project, const Base::UUID& trackID, const std::filesystem::path& root,
    const PipelineCancellation& cancel)>;

// A fraction from 0 to 1 and the text that goes with it; may be called from any thread.
using TextProgressCallback = std::function<void(double fraction, const std::string& text)>;

class SourceTranscriptionRunner final {
  public:
    // Records in the order of assetIDs. Throws PodcastError with the German message, the session's
    // validation error, the engine's or mixer's error unchanged, a file system error, or
    // Base::CancellationError. The work folder root/TranscriptionWork/<UUID> is removed on every way out.
    // Bleed is suppressed only with a source track, suppressBleed and a filter factory. An asset with
    // spans in `within` is heard only there: its record keeps the stored words and issues of the same
    // source track that lie wholly outside the spans and takes the new ones inside them.
    std::vector<PodcastCore::AssetTranscript>
    run(const PodcastCore::Session& project, const std::vector<Base::UUID>& assetIDs,
        const std::filesystem::path& root, const std::string& locale, TranscriptionEngine& speech,
        const std::optional<Base::UUID>& sourceTrackID, bool suppressBleed,
        const PipelineCancellation& cancel, bool allowCloud, const TextProgressCallback& progress,
        const BleedFilterFactory& isolation = {}, const SourceSpans& within = {}) const;
};

} // namespace AutopilotCore
