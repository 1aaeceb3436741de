#pragma once

// The command assistant on the store: the check handed to the order reader with the studio snapshot
// (`StudioStore::assistantContext`), the order entry and what it shows, the confirmation of a shown plan
// and the driver of its run. Free functions on the store, GUI thread only. The voice side's entry points
// are here too (Assistant/AssistantTalk.cpp, Assistant/AssistantTurns.cpp).
//
// assistantContext() is read in place: no session copy, sync sources counted only as far as the order needs.
// executeAssistant plans again and compares before it runs. Spoken commands count as available while
// voice.speechEnabled() and assistantSpeechSupported() hold.

#include "KorvelPodcast/Assistant/AssistantRun.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantDialogue.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantSpeechRouting.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace KorvelPodcast {

class StudioStore;

using AssistantChannel = PodcastCore::AssistantDialogue::Channel;
using AssistantReply = PodcastCore::AssistantDialogue::Reply;

// ---- studio context ----
// Tests an export step against a copy of the export settings taken now; every other step passes.
PodcastCore::AssistantInterpreter::Check assistantCheck(const StudioStore& store);

// ---- order entry and outcome presentation ----
void interpretAssistant(StudioStore& store, std::string_view text,
                        std::optional<AssistantChannel> channel = std::nullopt);
std::optional<AssistantReply> assistantReportReply(StudioStore& store, std::string_view text,
                                                   const AssistantRunReport& report);
void presentAssistantOutcome(StudioStore& store, PodcastCore::AssistantOutcome outcome, bool announce);
// A plan's lines with what only the app knows: the Audio Sync method and the export's format and place.
PodcastCore::AssistantOutcome withRunDetails(const StudioStore& store, PodcastCore::AssistantOutcome outcome);
void chooseAssistantOption(StudioStore& store, const PodcastCore::AssistantQuestion::Option& option);
void assistantBack(StudioStore& store);
// Stops a run with progress; otherwise drops what is shown and the conversation's open state.
void cancelAssistant(StudioStore& store);
// The four edit previews follow what is shown.
void refreshAssistantPreviews(StudioStore& store);
// Another session opens: the conversation ends, unless a run is going.
void endAssistantForNewSession(StudioStore& store);
// Quiets speech that may not go on and ends the command microphone (Assistant/AssistantSpeaking.cpp).
void assistantRecordingStarts(StudioStore& store);
// Fills the assistant display's store hooks with the two above.
void attachAssistant(StudioStore& store);

// ---- plan confirmation and run driver ----
// Plans the shown plan again and starts it when it still fits; otherwise shows why.
void executeAssistant(StudioStore& store);
AssistantJob<AssistantResult> runAssistant(StudioStore& store, PodcastCore::AssistantPlan plan);
// Starts runAssistant as the root of a run with a grant of its own; done hears the result.
void startAssistantRun(StudioStore& store, PodcastCore::AssistantPlan plan,
                       std::function<void(AssistantResult)> done = {});

// ---- the assistant's speech (Assistant/AssistantSpeaking.cpp) ----
using AssistantSpeechKind = PodcastCore::AssistantSpeechKind;
// The one road of the assistant's words to its voice: spoken on the routed output, shown as a notice
// instead, or dropped, by the voice settings, the order's channel, the panel, the microphone and recording.
void speakAssistant(StudioStore& store, const std::string& text, AssistantSpeechKind kind, bool longOrder,
                    bool probe);
void announceAssistantOutcome(StudioStore& store);
void announceAssistantResult(StudioStore& store, const PodcastCore::AssistantPlan& plan,
                             const AssistantResult& result,
                             const std::optional<PodcastCore::AssistantQuestion>& next);
void announceAssistantMilestone(StudioStore& store, const std::string& text);
void announceFillerPreview(StudioStore& store);

// ---- the command microphone: push-to-talk (Assistant/AssistantTalk.cpp) ----
// The talk control went down (the panel's microphone button or Alt+Space).
void assistantTalkPressed(StudioStore& store);
// The talk control went up; `at`: the event's time in seconds of the steady clock, none for now.
void assistantTalkReleased(StudioStore& store, std::optional<double> at);
// Ends a holding or latched turn and reads its text as an order.
void finishAssistantTalk(StudioStore& store);
// The voice tick, every 0.1 s while the microphone needs it.
void narrelleTick(StudioStore& store);

// ---- turn-taking and hands-free listening (Assistant/AssistantTurns.cpp) ----
// The panel appeared or disappeared.
void assistantPanelShown(StudioStore& store, bool shown);
// The hands-free switch of the voice settings; stored.
void setAssistantHandsFree(StudioStore& store, bool on);
void assistantReplied(StudioStore& store, bool spoken);
void narrelleBegins(StudioStore& store, const std::string& text);
void stopAssistantMonitor(StudioStore& store);
void narrelleEnded(StudioStore& store, bool refresh);
void refreshAssistantListening(StudioStore& store);
void interruptAssistant(StudioStore& store, PodcastCore::AssistantInterruption interruption,
                        std::string_view text, AssistantChannel channel);
void cancelAssistantTalk(StudioStore& store, std::optional<std::string> notice);
// ---- free-form reading with the on-device model (Assistant/AssistantLanguageModel.cpp) ----
// Hands a not understood order to the on-device model; false: no model reads it (the reason in the hint).
bool readAssistantFreely(StudioStore& store, std::string_view text,
                         const PodcastCore::AssistantOutcome& fallback);
void cancelAssistantReading(StudioStore& store);
// The model's call within the limit; none when it fails, is cancelled or comes too late. Any thread.
std::optional<PodcastCore::AssistantModelReply>
readAssistantOrder(Platform::AssistantLanguageModel& model, const std::string& order,
                   const PodcastCore::AssistantContext& context, std::chrono::milliseconds limit,
                   const std::atomic<bool>& cancelled);

} // namespace KorvelPodcast
