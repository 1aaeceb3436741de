#pragma once

// Clip processing on the store: peak normalising through clip gain, polarity inversion, and gluing the
// selected clips of each lane into one clip of a new media file. Each is one undo step; media files are
// never changed, and the media the glued clips used stay in the session. Main thread, except
// `normalizedGains`.
//
// Normalising works on processingClipIDs, measuring on a worker over MappedAsset maps (bounds and channels checked
// first: "Audiodaten beschädigt: " + name), and installs the gains as one validated undo step; the typed target is
// read with std::from_chars and printed shortest with ".0". Gluing (StudioClipConsolidation.cpp) plans with
// ClipConsolidation::plans, runs Media/NativeClipConsolidation::run on a worker and commits only when work root and
// session are unchanged and the import's token is not cancelled; progress is posted coalesced, non-finite fractions
// dropped. Video lanes fail with "Videoclips zusammenkleben ist in dieser Version noch nicht verfügbar."; quitting
// cancels a running run.

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace KorvelPodcast {

class StudioStore;

namespace StudioClipProcessing {

inline constexpr const char* nothingSelected = "Zuerst Audioclips oder Audiospuren auswählen.";
inline constexpr const char* badTarget = "Ziel zwischen \u221224 und 0 dBFS eingeben.";
inline constexpr const char* consolidated =
    "Clips zusammengeklebt · Zeitlücken erhalten · ein Undo-Schritt · "
    "ursprüngliche Medien weiter im Session-Browser.";
inline constexpr const char* consolidationCancelled = "Zusammenkleben abgebrochen; Session unverändert.";

// The timeline's selected clips on visible tracks, else the focused clip, else the clips of the edit tracks
// that overlap the range (all of them without a range).
std::set<Base::UUID> processingClipIDs(const StudioStore& store);

// Asks for the peak target ("-1"; a comma counts as a point) and starts normalising.
void normalizeSelectedAudio(StudioStore& store);
// Measures on a worker, then installs; busy until it ends. `finished` (may be empty) gets whether the
// gains were installed.
void startNormalizing(StudioStore& store, std::set<Base::UUID> ids, double targetDB,
                      std::function<void(bool)> finished = {});
// The gain per clip that brings its faded peak to the target; silent clips have none. Any thread; throws
// the first error ("Audioquelle fehlt.", "Audiodaten beschädigt: <name>", "Audioclip enthält ungültige
// Samples: <name>", the gain's own).
std::map<Base::UUID, double> normalizedGains(const std::set<Base::UUID>& ids,
                                             const PodcastCore::Session& session, const std::string& root,
                                             double targetDB,
                                             const AutopilotCore::PipelineCancellation* cancel,
                                             const std::function<void(double)>& progress);
// One undo step; throws a validation or edit-group error and changes nothing then.
void installNormalizedGains(StudioStore& store, const std::map<Base::UUID, double>& gains, double targetDB);
void invertSelectedPhase(StudioStore& store);

// The typed target: a number from −24 to 0 as the fields read it ("−3,5"), else nothing.
std::optional<double> parseTarget(std::string text);
// The shortest German text that reads back as the same number, always with a fraction: "−1,0", "−3,5".
std::string targetText(double value);

// Glues the selected clips of each lane (Strg+Umschalt+J); the job runs on a worker with the media
// import's progress display, and its result is taken over only when the session is still the same.
void consolidateSelectedClips(StudioStore& store, std::function<void(bool)> finished = {});

} // namespace StudioClipProcessing
} // namespace KorvelPodcast
