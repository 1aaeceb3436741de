#pragma once

// The customer review sheet's round and the acoustic check and audition of its word cuts. Whoever changes
// it calls notify(). Main thread only.
//
// The audition runs on the store's playback engines; play and record end and drop it.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Widgets/DisplayObservers.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Transcript/WordCutPlan.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace KorvelPodcast {

struct WordImportDisplay : DisplayObservers {
    bool isPresented = false;
    // The first document's plan of the round under review; none before an import and after a failed one.
    std::optional<PodcastCore::WordCutPlan> plan;
    std::optional<PodcastCore::CustomerRevision> revision;
    bool showHistory = false;
    // The ticked cut wishes.
    std::set<Base::UUID> selected;
    // The documents' file names, joined by ", ".
    std::string filename;
    std::optional<std::string> error;
    // The running check's or audition preparation's token; none while idle.
    std::shared_ptr<AutopilotCore::PipelineCancellation> analysisCancellation;
    // The engines and device check an audition plays with (the store's playback engines).
    CutAuditionPlayer::Engines engines;
    std::function<bool(std::uint32_t)> deviceAvailable;
    // The player of a cut audition while one exists.
    std::optional<CutAuditionPlayer> cutAudition;
};

class StudioStore;

// The store's one, attached by attachWordImport on the store's playback engines (play and record end and
// drop its cut audition first).
WordImportDisplay& wordImport(StudioStore& store);
void attachWordImport(StudioStore& store);

} // namespace KorvelPodcast
