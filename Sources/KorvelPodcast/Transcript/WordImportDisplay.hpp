#pragma once

// The customer review sheet's round and the acoustic check and audition of its word cuts. Every setter emits
// changed() when the value differs. Main thread only.
//
// The audition runs on the store's playback engines; play and record end and drop it.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Widgets/PublishedDisplay.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Transcript/WordCutPlan.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace KorvelPodcast {

class WordImportDisplay final : public PublishedDisplay {
  public:
    bool isPresented() const { return isPresented_; }
    // The first document's plan of the round under review; none before an import and after a failed one.
    const std::optional<PodcastCore::WordCutPlan>& plan() const { return plan_; }
    const std::optional<PodcastCore::CustomerRevision>& revision() const { return revision_; }
    bool showHistory() const { return showHistory_; }
    // The ticked cut wishes.
    const std::set<Base::UUID>& selected() const { return selected_; }
    // The documents' file names, joined by ", ".
    const std::string& filename() const { return filename_; }
    const std::optional<std::string>& error() const { return error_; }
    // The running check's or audition preparation's token; none while idle.
    const std::shared_ptr<AutopilotCore::PipelineCancellation>& analysisCancellation() const {
        return analysisCancellation_;
    }

    void setIsPresented(bool value) { publish(isPresented_, value); }
    void setPlan(std::optional<PodcastCore::WordCutPlan> value) { publish(plan_, std::move(value)); }
    void setRevision(std::optional<PodcastCore::CustomerRevision> value) {
        publish(revision_, std::move(value));
    }
    void setShowHistory(bool value) { publish(showHistory_, value); }
    void setSelected(std::set<Base::UUID> value) { publish(selected_, std::move(value)); }
    void setFilename(std::string value) { publish(filename_, std::move(value)); }
    void setError(std::optional<std::string> value) { publish(error_, std::move(value)); }
    void setAnalysisCancellation(std::shared_ptr<AutopilotCore::PipelineCancellation> value) {
        publish(analysisCancellation_, std::move(value));
    }

    // Not published: the engines and device check an audition plays with (the store's playback engines).
    CutAuditionPlayer::Engines engines;
    std::function<bool(std::uint32_t)> deviceAvailable;
    // The player of a cut audition while one exists.
    std::optional<CutAuditionPlayer> cutAudition;

  private:
    bool isPresented_ = false;
    std::optional<PodcastCore::WordCutPlan> plan_;
    std::optional<PodcastCore::CustomerRevision> revision_;
    bool showHistory_ = false;
    std::set<Base::UUID> selected_;
    std::string filename_;
    std::optional<std::string> error_;
    std::shared_ptr<AutopilotCore::PipelineCancellation> analysisCancellation_;
};

class StudioStore;

// The store's one, attached by attachWordImport on the store's playback engines (play and record end and
// drop its cut audition first).
WordImportDisplay& wordImport(StudioStore& store);
void attachWordImport(StudioStore& store);

} // namespace KorvelPodcast
