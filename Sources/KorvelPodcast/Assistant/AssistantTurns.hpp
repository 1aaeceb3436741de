#pragma once

// Turn-taking between the user and the assistant's voice: the hands-free monitor waiting for "Hey
// Brisolette", the answer window after a spoken question, the echo of the assistant's own line in the
// microphone, and the 0.1 s voice tick. Free functions on the store, GUI thread only; the entry points the
// rest of the assistant calls are in AssistantExecution.hpp.
//
// ensureNarrelleTick keeps a precise QTimer in NarrelleDisplay::timer that exists only while needed.

#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace KorvelPodcast {

class StudioStore;

// The note and notice when no recogniser can run on this computer.
inline constexpr std::string_view noListenerText =
    "Sprachbefehle brauchen pocketsphinx oder whisper.cpp auf diesem Computer.";
inline constexpr std::string_view fellBehindText =
    "Die Spracherkennung kommt nicht nach: Der älteste Ton wurde verworfen.";

PodcastCore::AssistantTurnTaking::Situation assistantTurnSituation(const StudioStore& store);
bool assistantAwaitsAnswer(const StudioStore& store);
bool assistantMayOpenAnswerWindow(const StudioStore& store);
void openAssistantAnswerWindow(StudioStore& store);
// The assistant line the microphone may be hearing now (only with headphones).
std::optional<std::string> assistantEchoLine(const StudioStore& store);
void assistantEchoHeard(StudioStore& store);
// The command of the running hands-free turn in a transcript.
std::string assistantTurnCommand(StudioStore& store, const std::string& text);
// The listener reports that its microphone went away or changed.
void assistantMicrophoneInterrupted(StudioStore& store, const AssistantSpeechListening* listener,
                                    const std::string& message);
// Hands the listener its interruption and fell-behind handlers (holding the store and listener weakly).
void watchAssistantListener(StudioStore& store, const std::shared_ptr<AssistantSpeechListening>& listener);
using AssistantListenerHeard = void (*)(StudioStore&, const std::string& text,
                                        const AssistantSpeechListening* from);
// Runs while the listener is still the store's; false on success: the turn no longer wants it.
using AssistantListenerStarted = bool (*)(StudioStore&, const std::optional<std::string>& error);
// Starts the turn's listener on the chosen locale: its transcript goes to `heard`, its download text to the
// progress line, the start's outcome to `started`; the callbacks hold the store and the listener weakly.
void startAssistantListener(StudioStore& store, const std::shared_ptr<AssistantSpeechListening>& listener,
                            std::uint32_t device, AssistantListenerHeard heard,
                            AssistantListenerStarted started);
bool needsNarrelleTick(const StudioStore& store);
// Starts or ends the 100 ms voice tick as needed.
void ensureNarrelleTick(StudioStore& store);

} // namespace KorvelPodcast
