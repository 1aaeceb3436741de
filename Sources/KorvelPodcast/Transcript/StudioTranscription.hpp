#pragma once

// Transcription runs: the complete source files of chosen audio tracks (or what they play inside a range)
// are transcribed on this computer into source transcripts, stored with review markers for the words that
// need a look as one undo step. The state of a run is the store's TranscriptionDisplay. The static parts
// (transcribing, building the installed session) are shared with the command host's transcript job. Main
// thread unless stated.
//
// The engine is the on-device Platform::LocalSpeechEngine unless TranscriptionDisplay names another; a run installs
// through installingSourceTranscripts only into the session it started from. With a range (the assistant's
// "Transkribiere Spur 1 von 1:00 bis 2:00") spansWithin maps it through the clips to source spans, and only those
// are heard again.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "AutopilotCore/Transcription/SourceTranscriptionRunner.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#endif

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

namespace StudioTranscription {

inline constexpr const char* preparing = "Lokale Spracherkennung wird vorbereitet …";
inline constexpr const char* changedMeanwhile =
    "Das Projekt wurde inzwischen geändert. Transkript nicht übernommen.";
inline constexpr const char* cancelled = "Transkription abgebrochen. Vorheriges Transkript bleibt erhalten.";
inline constexpr const char* failedPrefix = "Transkription fehlgeschlagen: ";

// Track index in `tracks`, the runner's fraction for that track and its text; called on the worker.
using TrackProgress = std::function<void(std::size_t index, double fraction, const std::string& text)>;

// Starts a run over the listed audio tracks that hold clips. Refused silently for an empty list, an
// unknown track, a video track's sound track, a track without clips, a run under way, a store that
// cannot edit, or a failed pause (whose status stays). With a range (session frames) only the audio the
// tracks play inside it is heard again and the words outside it stay; tracks that play nothing there are
// left out, and the run is refused when none is left.
void transcribeTracks(StudioStore& store, const std::vector<Base::UUID>& trackIDs,
                      const std::optional<PodcastCore::EditRange>& range = std::nullopt);

// The source spans of the track's assets that it plays inside the range, joined where they meet.
AutopilotCore::SourceSpans spansWithin(const PodcastCore::Track& track, const PodcastCore::EditRange& range);

// Transcribes the tracks one after another (assets in upper-case id order, each with its track as the
// source track, cloud refused; with a range only the assets and spans it reaches); any thread. Throws the
// first failure.
std::vector<PodcastCore::AssetTranscript>
sourceTranscripts(const std::vector<PodcastCore::Track>& tracks, const PodcastCore::Session& session,
                  const std::string& root, const std::string& locale,
                  AutopilotCore::TranscriptionEngine& engine, bool suppressBleed,
                  const AutopilotCore::PipelineCancellation& cancel, const TrackProgress& progress,
                  const std::optional<PodcastCore::EditRange>& range = std::nullopt);

// The session with the new transcripts in place of those of the chosen tracks and assets, the chosen
// tracks' transcription markers renewed (in the order of `tracks`), validated. Throws; any thread.
PodcastCore::Session installingSourceTranscripts(const std::vector<PodcastCore::AssetTranscript>& transcripts,
                                                 const std::vector<Base::UUID>& tracks,
                                                 const std::set<Base::UUID>& assetIDs,
                                                 const PodcastCore::Session& session);

// Installs them into the store's session as one undo step without a key; throws and changes nothing on a
// failure.
void installSourceTranscripts(StudioStore& store,
                              const std::vector<PodcastCore::AssetTranscript>& transcripts,
                              const std::vector<Base::UUID>& tracks, const std::set<Base::UUID>& assetIDs);

} // namespace StudioTranscription

} // namespace KorvelPodcast
