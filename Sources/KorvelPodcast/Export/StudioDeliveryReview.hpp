#pragma once

// The store's commands on the delivery reports of the session: confirm that a delivered file is still the
// measured one (and then audition its findings), save a report as JSON, decide a finding, remove a report.
// Main thread; the digest runs on a worker.
//
// The check reads a regular file, its size, then SHA-256, cancellable through DeliveryReviewDisplay::cancellation;
// findings are auditioned on the display's player, polled by a timer; decisions and removals are undo steps.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "PodcastCore/Review/DeliveryReport.hpp"
#endif

#include <optional>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

namespace StudioDeliveryReview {

inline constexpr const char* changedText =
    "Datei seit der Messung verändert. Bitte neu exportieren und prüfen. "
    "Bisherige Hörentscheidungen gelten für die frühere Datei.";
inline constexpr const char* unchangedText = "Datei unverändert · gemessener Export bestätigt.";

// With `audition` (also an empty one) the findings are played after a successful check.
void verifyDeliveryFile(StudioStore& store, const PodcastCore::DeliveryReport& report,
                        const std::optional<std::vector<PodcastCore::DeliveryFinding>>& audition);
void exportDeliveryReport(StudioStore& store, const PodcastCore::DeliveryReport& report);
void setDeliveryDecision(StudioStore& store, const Base::UUID& reportID, const Base::UUID& findingID,
                         PodcastCore::DeliveryDecision decision);
void removeDeliveryReport(StudioStore& store, const Base::UUID& reportID);

// "Folge 12.final.mp3" → "Folge 12.final-Pruefbericht.json".
std::string reportFileName(const std::string& filePath);

} // namespace StudioDeliveryReview
} // namespace KorvelPodcast
