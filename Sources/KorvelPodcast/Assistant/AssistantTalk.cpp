// Push-to-talk: the talk control held while speaking, or tapped once and spoken to until a pause. The
// live transcript fills the order field; the finished turn is read like a typed order.
//
// assistantTalkReleased(at) takes the event's steady-clock seconds; narrelleTick is the voice tick.

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Assistant/AssistantTurns.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QPointer>

#include <algorithm>

namespace KorvelPodcast {

using MicPhase = NarrelleDisplay::Phase;
using Purpose = NarrelleDisplay::Purpose;

namespace {

constexpr const char* recordingLocked = "Während der Aufnahme ist das Befehlsmikro gesperrt.";

// Blank text gives an empty string, which finishAssistantTalk takes as nothing said. For "  stopp
// \n" the first search gives 2 and the last 6, so 5 characters are kept. The second search needs
// no check, because the first has found a character by then.
std::string trimmedWhole(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    const auto from = text.find_first_not_of(space);
    if (from == std::string::npos)
        return {};
    return text.substr(from, text.find_last_not_of(space) - from + 1);
}

// Asked at the press and again on each tick of a listening turn, so hiding the panel or switching
// speech off also ends a turn that is already running.
bool microphoneAllowed(StudioStore& store) {
    const AssistantDisplay& display = assistant(store);
    return display.enabled() && display.isVisible() && display.voice.speechEnabled();
}

void assistantHeard(StudioStore& store, const std::string& text, const AssistantSpeechListening* from) {
    NarrelleDisplay& voice = assistant(store).voice;
    // `from` is only compared: a late transcript of a replaced listener must not overwrite the
    // field of the current turn.
    if (voice.listener.get() != from || voice.phase() == MicPhase::idle)
        return;
    // A repeated identical transcript returns before lastChange moves. Otherwise a recogniser that
    // keeps sending the same words would put off the speech pause in narrelleTick.
    if (text == voice.heard)
        return;
    voice.heard = text;
    voice.lastChange = voice.now();
    assistant(store).setInput(text);
}

// The talk turn's listener ran or failed to start; false: the turn was cancelled or replaced meanwhile.
bool assistantTalkStarted(StudioStore& store, const std::optional<std::string>& error) {
    NarrelleDisplay& voice = assistant(store).voice;
    if (error) {
        voice.listener.reset();
        voice.setPhase(MicPhase::idle);
        voice.setNotice(*error);
        return true;
    }
    // A cancel during the start has already set the phase to idle, so the listener that comes up
    // late is turned down here.
    if (voice.phase() != MicPhase::starting || voice.purpose() != Purpose::talk)
        return false;
    // Recording may have begun between the press and this callback, so the check made at the press
    // is repeated.
    if (store.isRecording()) {
        cancelAssistantTalk(store, std::string(recordingLocked));
        return true;
    }
    // Both clocks run from the listener's start, not from the press: a slow start takes nothing
    // from the 30 and 8 second limits in narrelleTick.
    voice.startedAt = voice.lastChange = voice.now();
    // If the release came during the start, no further one will follow, so the turn must begin
    // latched instead of waiting in holding.
    voice.setPhase(voice.latchWhenStarted ? MicPhase::latched : MicPhase::holding);
    voice.setSpeechStatus(AssistantSpeechStatus::installed);
    ensureNarrelleTick(store);
    return true;
}

} // namespace

// Speech output stops before any check, so a press silences the assistant even when no turn can
// begin.
void assistantTalkPressed(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    const bool wasSpeaking = display.speech.isSpeaking();
    display.speech.stop();
    if (wasSpeaking) {
        voice.answerPending = false;
        narrelleEnded(store, false);
    }
    if (voice.phase() == MicPhase::latched) {
        // A second tap ends a latched turn; the release of that tap is not a release of the first.
        voice.ignoreRelease = true;
        finishAssistantTalk(store);
        return;
    }
    if (voice.isWaiting())
        stopAssistantMonitor(store);
    voice.setAnswerUntil(std::nullopt);
    voice.answerPending = false;
    // While a turn is starting, held or finishing, another press is dropped; only one turn runs at
    // a time.
    if (voice.phase() != MicPhase::idle)
        return;
    // A flag left set by an earlier tap would swallow the release of this new turn.
    voice.ignoreRelease = false;
    if (!microphoneAllowed(store))
        return;
    if (store.isRecording()) {
        voice.setNotice(std::string(recordingLocked));
        return;
    }
    std::shared_ptr<AssistantSpeechListening> listener = voice.makeListener ? voice.makeListener() : nullptr;
    if (!listener) {
        voice.setNotice(std::string(noListenerText));
        return;
    }
    // Cleared before the input is chosen, because a missing microphone sets a notice below that
    // has to stay.
    voice.setNotice(std::nullopt);
    voice.pressedAt = voice.now();
    voice.latchWhenStarted = false;
    const AssistantInputChoice choice = NarrelleDisplay::choose(
        voice.inputUID(), voice.listInputs ? voice.listInputs() : std::vector<AssistantInputDevice>{});
    // Stays 0 unless the chosen device was found; for a missing one the notice names the system's
    // default input.
    std::uint32_t device = 0;
    if (choice.kind == AssistantInputChoice::Kind::device)
        device = choice.id;
    else if (choice.kind == AssistantInputChoice::Kind::missing)
        voice.setNotice(
            "„" + (voice.inputName().empty() ? std::string("Das gewählte Mikrofon") : voice.inputName()) +
            "“ ist nicht angeschlossen. Es hört der Standard-Eingang des Systems.");
    // Listener, purpose and phase must be set before startAssistantListener: assistantHeard
    // compares the listener, and assistantTalkStarted accepts only a starting talk turn.
    voice.listener = listener;
    voice.heard.clear();
    voice.bargedIn = wasSpeaking;
    voice.setPurpose(Purpose::talk);
    voice.setPhase(MicPhase::starting);
    watchAssistantListener(store, listener);
    startAssistantListener(store, listener, device, assistantHeard, assistantTalkStarted);
}

void assistantTalkReleased(StudioStore& store, std::optional<double> at) {
    NarrelleDisplay& voice = assistant(store).voice;
    if (voice.ignoreRelease) {
        voice.ignoreRelease = false;
        return;
    }
    const double now = voice.now();
    // A stamp from the future (another clock, a skewed server) counts as now.
    const double release = std::min(at.value_or(now), now);
    // Pressed at 10.0 and started at 10.2, a release at 10.5 finishes the turn (0.5 s held), while
    // one at 10.3 latches it. A release stamped before the start latches too, however long the key
    // was down.
    switch (voice.phase()) {
    case MicPhase::holding:
        if (release - voice.pressedAt >= 0.35 && release >= voice.startedAt) {
            finishAssistantTalk(store);
        } else {
            // The pause is counted from the release, so words heard while holding do not end the
            // latched turn at once.
            voice.lastChange = now;
            voice.setPhase(MicPhase::latched);
        }
        break;
    case MicPhase::starting:
        voice.latchWhenStarted = true;
        break;
    default:
        break;
    }
}

void finishAssistantTalk(StudioStore& store) {
    NarrelleDisplay& voice = assistant(store).voice;
    if (!voice.isListening() || !voice.listener)
        return;
    const Purpose purpose = voice.purpose();
    // The result comes through the callback of stop. Until then the phase is finishing and the
    // listener stays set, so that the callback can recognise its own turn.
    voice.setPhase(MicPhase::finishing);
    std::shared_ptr<AssistantSpeechListening> listener = voice.listener;
    const AssistantSpeechListening* identity = listener.get();
    QPointer<StudioStore> weak(&store);
    listener->stop([weak, identity, purpose](std::string text) {
        if (!weak)
            return;
        StudioStore& s = *weak;
        AssistantDisplay& display = assistant(s);
        NarrelleDisplay& v = display.voice;
        // A cancelled or replaced turn no longer owns the listener, and its text is dropped.
        if (v.listener.get() != identity)
            return;
        if (purpose != Purpose::talk)
            text = assistantTurnCommand(s, text);
        text = trimmedWhole(text);
        // The turn is closed before the text is interpreted, so interpretAssistant already finds
        // the voice idle and without a listener.
        v.listener.reset();
        v.setPurpose(Purpose::talk);
        v.setPhase(MicPhase::idle);
        v.monitorText.clear();
        v.consumed = 0;
        v.turnEcho.reset();
        if (!text.empty()) {
            if (s.isRecording()) {
                v.setNotice(std::string(recordingLocked));
            } else {
                display.setInput(text);
                // Set before interpretAssistant runs; bargedIn is cleared only after it, so both
                // are there while the order is read.
                display.speech.voiceTurn = true;
                interpretAssistant(s, text, std::nullopt);
                v.bargedIn = false;
            }
        } else if (purpose == Purpose::talk) {
            display.setInput({});
            v.setNotice(std::string("Keine Sprache erkannt."));
        } else if (purpose == Purpose::wake) {
            v.setNotice("Nach „" + std::string(PodcastCore::AssistantWakeWord::phrase) +
                        "“ kam kein Auftrag.");
        }
        refreshAssistantListening(s);
    });
}

void cancelAssistantTalk(StudioStore& store, std::optional<std::string> notice) {
    NarrelleDisplay& voice = assistant(store).voice;
    // The member is emptied before cancel(), so a callback arriving during the cancel fails the
    // identity checks.
    if (auto listener = std::exchange(voice.listener, nullptr))
        listener->cancel();
    voice.setPhase(MicPhase::idle);
    voice.setPurpose(Purpose::talk);
    voice.setProgress(std::nullopt);
    voice.monitorText.clear();
    voice.consumed = 0;
    voice.turnEcho.reset();
    // Without a notice the one already shown stays.
    if (notice)
        voice.setNotice(std::move(notice));
    ensureNarrelleTick(store);
}

void narrelleTick(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    // The order matters: recording and a lost permission discard the turn, the time limits finish
    // it and use its text. A latched turn started at 100 with its last change at 104 ends at 106;
    // with nothing heard it ends at 108. A held turn knows only the 30 seconds.
    if (voice.isListening()) {
        const double now = voice.now();
        if (store.isRecording())
            cancelAssistantTalk(store, std::string("Die Aufnahme läuft: Das Befehlsmikro ist beendet."));
        else if (!microphoneAllowed(store))
            cancelAssistantTalk(store, std::nullopt);
        else if (now - voice.startedAt >= 30)
            finishAssistantTalk(store);
        else if (voice.phase() == MicPhase::latched &&
                 ((!voice.heard.empty() && now - voice.lastChange >= 2) ||
                  (voice.heard.empty() && now - voice.startedAt >= 8)))
            finishAssistantTalk(store);
    } else if (voice.phase() == MicPhase::idle || voice.phase() == MicPhase::monitoring) {
        refreshAssistantListening(store);
    }
    ensureNarrelleTick(store);
}

} // namespace KorvelPodcast
