// Turn-taking and hands-free listening, and the interruptions "Stopp", "Abbrechen" and "Bearbeitung
// abbrechen" while the assistant speaks or works.

#include "KorvelPodcast/Assistant/AssistantTurns.hpp"

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Assistant/AssistantRun.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace KorvelPodcast {

namespace Turns = PodcastCore::AssistantTurnTaking;
using MicPhase = NarrelleDisplay::Phase;
using Purpose = NarrelleDisplay::Purpose;

namespace {

// A deadline with no known end, used for the echo line and for the answer window while the
// assistant still speaks. Tests such as "until > now" hold for it, and isinf or isfinite tell it
// from a real deadline; narrelleEnded replaces or clears it.
constexpr double heldOpen = std::numeric_limits<double>::infinity();
// Also serves as a marker: the note is compared by its text, so that refreshAssistantListening
// removes only its own pause note and other code leaves it alone.
constexpr const char* pauseNote = "Freihändig pausiert, solange aufgenommen wird.";

// A recording that is only requested counts too, so the monitor gives way before the recording
// itself runs.
bool recordingOrRequested(const StudioStore& store) {
    return store.isRecording() || store.recordRequested();
}

// Everything except answer maps to wake, talk included. The caller asks only in the monitoring
// phase, which assistantMonitorStarted does not enter with the talk purpose.
Turns::Listen modeOf(Purpose purpose) {
    return purpose == Purpose::answer ? Turns::Listen::answer : Turns::Listen::wake;
}

void assistantMonitorHeard(StudioStore& store, const std::string& text, const AssistantSpeechListening* from);
void beginAssistantTurn(StudioStore& store, const std::string& text);

// The monitor's listener ran or failed to start; false: the monitor was stopped or replaced meanwhile.
bool assistantMonitorStarted(StudioStore& store, const std::optional<std::string>& error) {
    NarrelleDisplay& voice = assistant(store).voice;
    // startAssistantListener calls this only while the listener is still the store's, so the reset
    // drops the one that failed and not a successor.
    if (error) {
        voice.listener.reset();
        voice.setPhase(MicPhase::idle);
        voice.setPurpose(Purpose::talk);
        voice.setMonitorNote(*error);
        // refreshAssistantListening starts no monitor before this time, which keeps a failing
        // start from being repeated on each refresh.
        voice.notBefore = voice.now() + 30;
        ensureNarrelleTick(store);
        return true;
    }
    // Returning false makes startAssistantListener cancel the listener, which has started although
    // nobody waits for it now.
    if (voice.phase() != MicPhase::starting || voice.purpose() == Purpose::talk)
        return false;
    // A recording may have been requested while the listener was starting. The result is true
    // because stopAssistantMonitor has dealt with the listener already.
    if (recordingOrRequested(store)) {
        stopAssistantMonitor(store);
        return true;
    }
    const double now = voice.now();
    voice.setPhase(MicPhase::monitoring);
    voice.monitorSince = now;
    voice.setSpeechStatus(AssistantSpeechStatus::installed);
    // A successful start makes an earlier error note obsolete. The pause note stays, since
    // refreshAssistantListening decides about that one.
    if (voice.monitorNote() && *voice.monitorNote() != pauseNote)
        voice.setMonitorNote(std::nullopt);
    // Time spent starting the listener must not shorten the answer time. With answerSeconds at 8,
    // a window opened at 100 ends at 108; if the listener runs from 103, it ends at 111. The max
    // never shortens a window, and a held-open one is left alone.
    if (voice.purpose() == Purpose::answer && voice.answerUntil() && std::isfinite(*voice.answerUntil()))
        voice.setAnswerUntil(std::max(*voice.answerUntil(), now + voice.answerSeconds()));
    ensureNarrelleTick(store);
    return true;
}

void startAssistantMonitor(StudioStore& store, Purpose purpose) {
    NarrelleDisplay& voice = assistant(store).voice;
    const double now = voice.now();
    std::uint32_t device = 0;
    if (!voice.inputUID().empty()) {
        const AssistantInputChoice choice = NarrelleDisplay::choose(
            voice.inputUID(), voice.listInputs ? voice.listInputs() : std::vector<AssistantInputDevice>{});
        // A chosen but missing microphone is not replaced by another one: the start is given up
        // and may be tried again after 3 seconds.
        if (choice.kind == AssistantInputChoice::Kind::missing) {
            const std::string who = voice.handsFree() ? "Freihändig" : "Das Antwortfenster";
            const std::string which = voice.inputName().empty() ? std::string("das gewählte Mikrofon")
                                                                : "„" + voice.inputName() + "“";
            const std::string note = who + " pausiert, bis " + which + " wieder verbunden ist.";
            // The retries come through here again and again while the device is away, so the note
            // is set only when its text differs.
            if (voice.monitorNote() != note)
                voice.setMonitorNote(note);
            voice.notBefore = now + 3;
            return;
        }
        device = choice.id;
    }
    std::shared_ptr<AssistantSpeechListening> listener = voice.makeListener ? voice.makeListener() : nullptr;
    if (!listener) {
        voice.setMonitorNote(std::string(noListenerText));
        voice.notBefore = now + 60;
        return;
    }
    // The listener, the cleared transcript state and the starting phase must be in place before
    // the start: the callbacks compare their listener with voice.listener and check the phase, and
    // would otherwise be ignored.
    voice.listener = listener;
    voice.monitorText.clear();
    voice.heard.clear();
    voice.consumed = 0;
    voice.turnEcho.reset();
    voice.setPurpose(purpose);
    voice.setPhase(MicPhase::starting);
    watchAssistantListener(store, listener);
    startAssistantListener(store, listener, device, assistantMonitorHeard, assistantMonitorStarted);
}

// Receives the whole transcript so far, not just the new words; voice.consumed and
// voice.captureFrom mark how many leading words are already dealt with. In a latched hands-free
// turn the text updates the command, while monitoring it may start a turn or stop the voice.
void assistantMonitorHeard(StudioStore& store, const std::string& text,
                           const AssistantSpeechListening* from) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    // A late transcript from a replaced listener is dropped. The pointer is only compared, never
    // dereferenced.
    if (voice.listener.get() != from)
        return;
    voice.monitorText = text;
    if (voice.phase() == MicPhase::latched && voice.purpose() != Purpose::talk) {
        const std::string command = assistantTurnCommand(store, text);
        // lastChange moves only when the command itself differs, so a repeated identical
        // transcript does not count as fresh speech. An empty command leaves the input field as it
        // is.
        if (command != voice.heard) {
            voice.heard = command;
            voice.lastChange = voice.now();
            if (!command.empty())
                display.setInput(command);
        }
        return;
    }
    if (voice.phase() != MicPhase::monitoring)
        return;
    const std::string rest = Turns::words(text, voice.consumed);
    const std::optional<std::string> echo = assistantEchoLine(store);
    const bool speaking = display.speech.isSpeaking();
    // Enough of the spoken line in the transcript means the microphone hears the assistant despite
    // the headphones. Both limits must be met: ordered 4 with orderedLong 2 counts as echo,
    // ordered 5 with orderedLong 1 goes on to Turns::heard.
    if (echo && speaking) {
        const auto split = PodcastCore::AssistantEcho::split(rest, *echo);
        if (split.ordered >= 4 && split.orderedLong >= 2) {
            assistantEchoHeard(store);
            return;
        }
    }
    const Turns::Heard heard = Turns::heard(rest, modeOf(voice.purpose()), speaking, echo);
    switch (heard.kind) {
    case Turns::Heard::Kind::turn:
        beginAssistantTurn(store, heard.text);
        break;
    case Turns::Heard::Kind::stopVoice: {
        // The transcript keeps growing, so its words are marked as used; otherwise the same stop
        // word would be found again in the next update.
        voice.consumed = Turns::wordCount(text);
        // Read before the stop, because afterwards it could no longer tell whether a line was cut
        // off and narrelleEnded is due.
        const bool wasSpeaking = display.speech.isSpeaking();
        display.speech.stop();
        if (wasSpeaking)
            narrelleEnded(store, true);
        break;
    }
    case Turns::Heard::Kind::nothing:
        break;
    }
}

// Turns the running monitor into a user turn without changing the listener, so words spoken right
// after the wake word are not lost to a restart.
void beginAssistantTurn(StudioStore& store, const std::string& text) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    const double now = voice.now();
    // Taken before the speech is stopped, because assistantEchoLine depends on whether the
    // assistant is speaking. assistantTurnCommand uses this copy for the rest of the turn.
    voice.turnEcho = assistantEchoLine(store);
    voice.captureFrom = voice.consumed;
    // Kept because the voice is stopped just below; interruptAssistant needs it to know that a
    // spoken interruption was aimed at a speaking assistant.
    voice.bargedIn = display.speech.isSpeaking();
    if (display.speech.isSpeaking()) {
        display.speech.stop();
        if (voice.echo)
            voice.echo->until = now + 1;
    }
    voice.answerPending = false;
    voice.setAnswerUntil(std::nullopt);
    voice.pressedAt = voice.startedAt = voice.lastChange = now;
    voice.heard = text;
    voice.setNotice(std::nullopt);
    voice.setPhase(MicPhase::latched);
    if (!text.empty())
        display.setInput(text);
    ensureNarrelleTick(store);
}

} // namespace

// ---- the situation ----

bool assistantAwaitsAnswer(const StudioStore& store) {
    // A report takes precedence over an outcome: when there is one, only a halted run with a
    // question awaits an answer, whatever the outcome holds. Without a report, any outcome that is
    // not an error does.
    const AssistantDisplay& display = assistant(store);
    if (display.running())
        return false;
    if (const auto& report = display.report())
        return report->phase == AssistantRunReport::Phase::halted && report->question.has_value();
    if (const auto& outcome = display.outcome())
        return !std::holds_alternative<PodcastCore::AssistantError>(outcome->value);
    return false;
}

Turns::Situation assistantTurnSituation(const StudioStore& store) {
    const AssistantDisplay& display = assistant(store);
    const NarrelleDisplay& voice = display.voice;
    Turns::Situation situation;
    situation.speechInput = display.enabled() && voice.speechEnabled();
    situation.panelShown = display.isVisible() && voice.panelShown;
    situation.handsFree = voice.handsFree();
    situation.recording = recordingOrRequested(store);
    situation.playing = store.isPlaying();
    situation.speaking = display.speech.isSpeaking();
    situation.headphones = display.speech.outputIsHeadphones();
    // A held-open window passes this test as well, since infinity is greater than any current
    // time.
    situation.answerOpen = voice.answerUntil() && *voice.answerUntil() > voice.now();
    situation.awaiting = assistantAwaitsAnswer(store);
    situation.micMissing = false;
    return situation;
}

bool assistantMayOpenAnswerWindow(const StudioStore& store) {
    const AssistantDisplay& display = assistant(store);
    const NarrelleDisplay& voice = display.voice;
    return !voice.isUserTurn() && display.isVisible() && voice.panelShown &&
           Turns::opensAnswerWindow(voice.answerSeconds(), display.speech.voiceTurn,
                                    assistantAwaitsAnswer(store), store.isPlaying(),
                                    recordingOrRequested(store));
}

// Also closes: when the conditions are not met, a window that was open before is cleared. At time
// 200 with answerSeconds at 8, a permitted window ends at 208.
void openAssistantAnswerWindow(StudioStore& store) {
    NarrelleDisplay& voice = assistant(store).voice;
    if (assistantMayOpenAnswerWindow(store))
        voice.setAnswerUntil(voice.now() + voice.answerSeconds());
    else
        voice.setAnswerUntil(std::nullopt);
    ensureNarrelleTick(store);
}

// ---- listening ----

void refreshAssistantListening(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    // During a user turn the listener belongs to that turn, so neither the window nor the monitor
    // is touched here.
    if (voice.isUserTurn()) {
        ensureNarrelleTick(store);
        return;
    }
    const double now = voice.now();
    Turns::Situation situation = assistantTurnSituation(store);
    // The snapshot was taken before the window closed, so its answerOpen has to be corrected by
    // hand, or Turns::listen would still choose the answer mode.
    if (voice.answerUntil() &&
        (!situation.awaiting || now >= *voice.answerUntil() || situation.recording || situation.playing)) {
        voice.setAnswerUntil(std::nullopt);
        situation.answerOpen = false;
    }
    // A pending answer window makes sense only while a line that awaits an answer is being spoken;
    // narrelleEnded then opens it.
    if (!(situation.speaking && situation.awaiting))
        voice.answerPending = false;
    const bool paused = situation.recording && situation.handsFree && situation.panelShown;
    if (paused || voice.monitorNote() == pauseNote) {
        const std::optional<std::string> target =
            paused ? std::optional<std::string>(pauseNote) : std::nullopt;
        if (voice.monitorNote() != target)
            voice.setMonitorNote(target);
    }
    const Turns::Listen mode = Turns::listen(situation);
    if (mode != Turns::Listen::off) {
        const Purpose purpose = mode == Turns::Listen::answer ? Purpose::answer : Purpose::wake;
        if (voice.isWaiting()) {
            // The listener carries on under the new purpose. Words heard so far are marked as
            // used, so that something said while waiting for the wake word is not taken as an
            // answer, or the reverse.
            if (voice.purpose() != purpose) {
                voice.setPurpose(purpose);
                voice.consumed = Turns::wordCount(voice.monitorText);
            }
            // A long-running monitor is renewed while the assistant is silent.
            if (voice.phase() == MicPhase::monitoring && !situation.speaking &&
                now - voice.monitorSince >= 600) {
                // Only the stop happens in this pass. The phase is idle afterwards, and the next
                // refresh starts a new listener, which notBefore set to now permits.
                stopAssistantMonitor(store);
                voice.notBefore = now;
            }
        } else if (voice.phase() == MicPhase::idle && now >= voice.notBefore) {
            startAssistantMonitor(store, purpose);
        }
    } else {
        stopAssistantMonitor(store);
        if (!voice.handsFree() && !voice.answerUntil() && voice.monitorNote() &&
            *voice.monitorNote() != pauseNote)
            voice.setMonitorNote(std::nullopt);
    }
    ensureNarrelleTick(store);
}

// Does nothing unless the monitor is waiting, so it can be called during a user turn without
// taking that turn's listener away.
void stopAssistantMonitor(StudioStore& store) {
    NarrelleDisplay& voice = assistant(store).voice;
    if (!voice.isWaiting())
        return;
    // The store's pointer is emptied before the cancel, so a callback that arrives during or after
    // it no longer matches the current listener.
    if (auto listener = std::exchange(voice.listener, nullptr))
        listener->cancel();
    voice.setPhase(MicPhase::idle);
    voice.setPurpose(Purpose::talk);
    voice.setProgress(std::nullopt);
    voice.monitorText.clear();
    voice.consumed = 0;
}

void assistantPanelShown(StudioStore& store, bool shown) {
    NarrelleDisplay& voice = assistant(store).voice;
    voice.panelShown = shown;
    if (!shown) {
        voice.setAnswerUntil(std::nullopt);
        voice.answerPending = false;
        // Hiding the panel ends a turn begun hands-free or in the answer window, but not one with
        // the talk purpose.
        if (voice.isUserTurn() && voice.purpose() != Purpose::talk)
            cancelAssistantTalk(store, std::nullopt);
        stopAssistantMonitor(store);
        voice.setMonitorNote(std::nullopt);
    }
    refreshAssistantListening(store);
}

void setAssistantHandsFree(StudioStore& store, bool on) {
    NarrelleDisplay& voice = assistant(store).voice;
    voice.setHandsFree(on);
    if (!on) {
        if (voice.isUserTurn() && voice.purpose() == Purpose::wake)
            cancelAssistantTalk(store, std::nullopt);
        // Only a monitor waiting for the wake word ends here; one that serves an open answer
        // window keeps running, since that window does not depend on hands-free.
        if (voice.purpose() == Purpose::wake)
            stopAssistantMonitor(store);
        voice.setMonitorNote(std::nullopt);
    }
    // Lifts any remaining wait, such as the 60 seconds after no listener could be made, so the
    // switch takes effect at once.
    voice.notBefore = 0;
    refreshAssistantListening(store);
}

void assistantMicrophoneInterrupted(StudioStore& store, const AssistantSpeechListening* listener,
                                    const std::string& message) {
    NarrelleDisplay& voice = assistant(store).voice;
    if (voice.listener.get() != listener)
        return;
    // A user turn is lost with its microphone and the user is asked to repeat it. A mere monitor
    // only shows the note and waits a second before it may start again.
    if (voice.isUserTurn()) {
        cancelAssistantTalk(store, message + " Bitte noch einmal sprechen.");
        refreshAssistantListening(store);
        return;
    }
    stopAssistantMonitor(store);
    voice.setMonitorNote(message);
    voice.notBefore = voice.now() + 1;
    ensureNarrelleTick(store);
}

void watchAssistantListener(StudioStore& store, const std::shared_ptr<AssistantSpeechListening>& listener) {
    QPointer<StudioStore> weak(&store);
    // A raw pointer used only for comparison: capturing the shared pointer in the listener's own
    // handlers would make it keep itself alive. The QPointer becomes null when the store is
    // destroyed.
    const AssistantSpeechListening* identity = listener.get();
    listener->onInterrupted([weak, identity](std::string message) {
        if (weak)
            assistantMicrophoneInterrupted(*weak, identity, message);
    });
    listener->onFellBehind([weak, identity] {
        if (weak && assistant(*weak).voice.listener.get() == identity)
            assistant(*weak).voice.setMonitorNote(std::string(fellBehindText));
    });
}

void startAssistantListener(StudioStore& store, const std::shared_ptr<AssistantSpeechListening>& listener,
                            std::uint32_t device, AssistantListenerHeard heard,
                            AssistantListenerStarted started) {
    QPointer<StudioStore> weak(&store);
    QPointer<NarrelleDisplay> display(&assistant(store).voice);
    const AssistantSpeechListening* identity = listener.get();
    std::weak_ptr<AssistantSpeechListening> held = listener;
    listener->start(
        assistant(store).voice.locale(), device,
        [weak, identity, heard](const std::string& text) {
            if (weak)
                heard(*weak, text, identity);
        },
        [display](std::optional<std::string> text) {
            if (display)
                display->setProgress(std::move(text));
        },
        [weak, held, identity, started](std::optional<std::string> error) {
            if (!weak)
                return;
            NarrelleDisplay& voice = assistant(*weak).voice;
            voice.setProgress(std::nullopt);
            // A failure of a listener that is no longer the store's changes nothing; a late success is
            // cancelled.
            const bool current = voice.listener.get() == identity;
            // Two cases fall through to the cancel: the listener was replaced while starting, or
            // `started` no longer wants it. After an error there is nothing to cancel.
            if (current && started(*weak, error))
                return;
            if (auto late = held.lock(); late && !error)
                late->cancel();
        });
}

// ---- the hands-free turn ----

std::string assistantTurnCommand(StudioStore& store, const std::string& text) {
    const NarrelleDisplay& voice = assistant(store).voice;
    std::string rest = Turns::words(text, voice.captureFrom);
    // The echo is removed before the wake word is looked for. When a revised transcript no longer
    // contains the wake word, the last command stands instead of being lost.
    if (voice.purpose() == Purpose::wake) {
        if (voice.turnEcho)
            rest = PodcastCore::AssistantEcho::split(rest, *voice.turnEcho).rest;
        if (auto command = PodcastCore::AssistantWakeWord::command(rest))
            return *command;
        return voice.heard;
    }
    return Turns::command(rest, Turns::Listen::answer, voice.turnEcho);
}

// ---- echo ----

std::optional<std::string> assistantEchoLine(const StudioStore& store) {
    const AssistantDisplay& display = assistant(store);
    const NarrelleDisplay& voice = display.voice;
    if (!display.speech.outputIsHeadphones() || !voice.echo)
        return std::nullopt;
    // While speaking, the line counts however long it takes. Afterwards it counts until its finite
    // deadline: a line that ended at 50 is still returned at 50.6 but not at 51.
    if (display.speech.isSpeaking())
        return voice.echo->line;
    if (std::isfinite(voice.echo->until) && voice.echo->until > voice.now())
        return voice.echo->line;
    return std::nullopt;
}

void assistantEchoHeard(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    display.speech.setEchoHeard(true);
    display.speech.setNotice(std::string(
        "Das Befehlsmikro hört die Ansage, obwohl der Ausgang als Kopfhörer markiert ist. Bis du den Ausgang "
        "prüfst, ist das Mikro zu, solange der Assistent spricht."));
    stopAssistantMonitor(store);
    // The microphone is to stay shut while the line is spoken, so the held-open window becomes a
    // pending one, which narrelleEnded opens once the line is over.
    if (voice.answerUntil() && std::isinf(*voice.answerUntil())) {
        voice.setAnswerUntil(std::nullopt);
        voice.answerPending = true;
    }
    voice.notBefore = std::max(voice.notBefore, voice.now() + 0.35);
    refreshAssistantListening(store);
}

// ---- the assistant's voice ----

void narrelleBegins(StudioStore& store, const std::string& line) {
    NarrelleDisplay& voice = assistant(store).voice;
    voice.echo = NarrelleDisplay::Echo{line, heldOpen};
    // Words heard before the line began are marked as used, so they cannot be taken for an
    // interruption of it.
    voice.consumed = Turns::wordCount(voice.monitorText);
    refreshAssistantListening(store);
}

// Callers that refresh the listening themselves pass false for refresh. The echo line stays valid
// for one more second, because the recogniser may deliver its last words late.
void narrelleEnded(StudioStore& store, bool refresh) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    const double now = voice.now();
    if (voice.echo)
        voice.echo->until = now + 1;
    // Without headphones, the monitor waits a moment so that it does not pick up the tail of the
    // line; the max keeps a longer wait already set.
    if (!display.speech.outputIsHeadphones())
        voice.notBefore = std::max(voice.notBefore, now + 0.35);
    // A pending window starts counting only now, so the user gets the full answer time after the
    // line. A held-open window with nothing pending is closed, as no line would end it later.
    if (voice.answerPending) {
        voice.answerPending = false;
        openAssistantAnswerWindow(store);
    } else if (voice.answerUntil() && std::isinf(*voice.answerUntil())) {
        voice.setAnswerUntil(std::nullopt);
    }
    if (refresh)
        refreshAssistantListening(store);
}

void assistantReplied(StudioStore& store, bool spoken) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    if (!(voice.answerSeconds() > 0) || !display.speech.voiceTurn || voice.isUserTurn())
        return;
    // A reply that is not spoken has no end to wait for, so its window opens at once.
    if (!spoken) {
        openAssistantAnswerWindow(store);
        return;
    }
    voice.answerPending = true;
    // With headphones the user may answer while the line is still spoken, so the window is held
    // open right away; narrelleEnded later gives it a finite end. Otherwise it stays pending until
    // then.
    if (display.speech.outputIsHeadphones() && assistantMayOpenAnswerWindow(store))
        voice.setAnswerUntil(heldOpen);
    ensureNarrelleTick(store);
}

// ---- the voice tick ----

bool needsNarrelleTick(const StudioStore& store) {
    const AssistantDisplay& display = assistant(store);
    const NarrelleDisplay& voice = display.voice;
    // Hands-free keeps the tick alive even in the idle phase, for example while notBefore holds
    // back the next start of the monitor.
    return voice.phase() != MicPhase::idle || voice.answerUntil().has_value() || voice.answerPending ||
           (voice.handsFree() && voice.speechEnabled() && voice.panelShown && display.isVisible() &&
            display.enabled());
}

void ensureNarrelleTick(StudioStore& store) {
    NarrelleDisplay& voice = assistant(store).voice;
    if (!needsNarrelleTick(store)) {
        voice.timer.reset();
        return;
    }
    // A running timer is left alone: restarting it on each call would put off the timeout whenever
    // calls come more often than every 100 ms.
    if (voice.timer)
        return;
    voice.timer = std::make_unique<QTimer>();
    voice.timer->setTimerType(Qt::PreciseTimer);
    voice.timer->setInterval(100);
    QPointer<StudioStore> weak(&store);
    QObject::connect(voice.timer.get(), &QTimer::timeout, [weak] {
        if (weak)
            narrelleTick(*weak);
    });
    voice.timer->start();
}

// ---- interruptions ----

void interruptAssistant(StudioStore& store, PodcastCore::AssistantInterruption interruption,
                        std::string_view text, AssistantChannel channel) {
    AssistantDisplay& display = assistant(store);
    NarrelleDisplay& voice = display.voice;
    Turns::Now now;
    // A spoken interruption has already silenced the voice in beginAssistantTurn, so bargedIn
    // stands in for it; otherwise "Stopp" would appear to find nothing to stop.
    now.speaking = display.speech.isSpeaking() || (channel == AssistantChannel::spoken && voice.bargedIn);
    now.job = display.running().has_value() && !voice.isReading() && display.progress.active();
    now.reading = voice.isReading();
    now.open = display.outcome().has_value() || display.report().has_value();
    // Decided from the state before anything is stopped, since the steps below change the very
    // values it rests on.
    const Turns::Interrupt answer = Turns::interrupt(interruption, now);
    display.setInput({});
    display.changeDialogue([&](auto& dialogue) { dialogue.heard(std::string(text), channel); });
    if (answer.stopVoice) {
        display.speech.stop();
        // Cleared before narrelleEnded, which would otherwise open an answer window for the line
        // the user has just cut off.
        voice.answerPending = false;
        narrelleEnded(store, true);
    }
    if (answer.stopJob)
        stopAssistantRun(store);
    if (answer.drop)
        cancelAssistant(store);
    // The reply comes last, after the voice, the run and the dialogue have been dealt with, so
    // that stopping the old line does not cut off the confirmation.
    if (answer.reply) {
        const std::string spoken = PodcastCore::AssistantSpeechWording::spoken(*answer.reply);
        display.changeDialogue([&](auto& dialogue) { dialogue.said(*answer.reply); });
        display.setReply(AssistantReply(*answer.reply, spoken));
        speakAssistant(store, spoken, AssistantSpeechKind::reply, false, false);
    }
}

} // namespace KorvelPodcast
