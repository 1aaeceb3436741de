#pragma once

// The step actions' helpers on the store: the track ids of an assistant reference, the range selection
// as a timeline drag makes it, the export's destination without asking in a session folder, and the
// Audio Sync step. GUI thread only.
//
// The export's destination is the session folder's "Bounced Files" with the title as a file name through
// assistantExportName (path and control characters as "-", cut on a grapheme boundary, "Export" when nothing is
// left; numbered by uniqueDestination); elsewhere it is the export's save panel.
//
// The Audio Sync step (AssistantAudioSync.cpp) takes the sources and default reference with the sheet's clap and
// group settings, runs NativeMediaSync::analyze on a worker over copies (never under the run's grant), compares the
// session afterwards, commits the sure proposals through commitMediaSync and counts the summary from the start
// positions after the commit.

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Assistant/AssistantJob.hpp"
#include "KorvelPodcast/Assistant/AssistantRun.hpp"
#include "PodcastCore/Assistant/AssistantTracks.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AudioFileSupport {
struct AudioExportSettings;
}

namespace KorvelPodcast {

class StudioStore;

// The ids of the id references of a list, in list order; numbers, names, `selected` and `all` give none.
std::vector<Base::UUID> assistantTrackIDs(const PodcastCore::AssistantTracks& tracks);

// Selects the range on these tracks the way a drag in the timeline does; nothing when editing is refused.
void selectAssistantRange(StudioStore& store, PodcastCore::EditRange range,
                          const std::vector<Base::UUID>& tracks);

// The export's file name without extension for a session title: trimmed, "/", ":", "\" and control
// characters as "-", cut at about 200 bytes on a character boundary; "Export" when nothing usable is left.
std::string assistantExportName(std::string_view title);
// In a session folder its "Bounced Files" (made when missing) under the title's name, the first free
// numbered variant; elsewhere the export's save panel. None when the choice was cancelled.
std::optional<std::string> assistantExportDestination(StudioStore& store,
                                                      const AudioFileSupport::AudioExportSettings& settings);

// The assistant's Audio Sync: every sync source against the default reference in the background, the sure
// proposals committed as one undo step, the places to review counted and named.
AssistantJob<AssistantStepResult>
synchronizeAudio(StudioStore& store, std::shared_ptr<AutopilotCore::PipelineCancellation> cancel,
                 std::function<void(double)> progress);

namespace AssistantSyncText {
// "3 Clips ausgerichtet", "1 Clip liegt bereits synchron · 2 Prüfstellen", "Kein sicherer Treffer · 1
// Prüfstelle".
std::string summary(std::int64_t moved, bool alreadyInSync, std::int64_t review);
// The first part before " · " of each name, each text once, in order.
std::vector<std::string> reviewNames(const std::vector<std::string>& names);
} // namespace AssistantSyncText

} // namespace KorvelPodcast
