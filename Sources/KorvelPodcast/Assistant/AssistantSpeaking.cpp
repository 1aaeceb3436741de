// The assistant's words on their way to its voice: the routing gate, the four announcers and the silence
// a recording start asks for.
//
// speakAssistant asks AssistantSpeechRouting::route (a device and channel, a notice, or nothing);
// StudioStore::assistantRecordingStarts(), called by the recording start, stops speech on an output not marked as
// headphones.

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"
#include "KorvelPodcast/Displays/FillerPreviewDisplay.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantSpeechRouting.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"

#include <QPointer>

namespace KorvelPodcast {

namespace Routing = PodcastCore::AssistantSpeechRouting;
namespace Wording = PodcastCore::AssistantSpeechWording;
using PodcastCore::AssistantCommandID;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantQuestion;

namespace {

// Strips ASCII whitespace at both ends, so " a b " becomes "a b". Text made only of whitespace
// gives an empty string, which speakAssistant treats as nothing to say.
std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    const auto from = text.find_first_not_of(space);
    if (from == std::string::npos)
        return {};
    return text.substr(from, text.find_last_not_of(space) - from + 1);
}

// An index past the plan answers false. announceAssistantResult relies on this when it passes
// steps.size() - 1: for an empty plan that wraps to the largest size_t and must not reach the
// vector.
bool stepTakesTime(const AssistantPlan& plan, std::size_t index) {
    return index < plan.steps.size() && plan.steps[index].spec().takesTime();
}

} // namespace

// Gathers the state of display, voice and store into one Situation, then turns the route it gets
// back into speech, a notice or nothing. A call that is not a probe reports once through
// assistantReplied whether a line went to the voice; a probe never does.
void speakAssistant(StudioStore& store, const std::string& text, AssistantSpeechKind kind, bool longOrder,
                    bool probe) {
    AssistantDisplay& display = assistant(store);
    AssistantSpeechDisplay& speech = display.speech;
    const std::string line = trimmed(text);
    Routing::Situation situation;
    situation.speechEnabled = display.enabled() && speech.enabled();
    situation.statusEnabled = speech.statusEnabled();
    situation.kind = kind;
    situation.voiceTurn = speech.voiceTurn;
    situation.longOrder = longOrder;
    situation.probe = probe;
    situation.panelVisible = display.isVisible();
    situation.listening = display.voice.isUserTurn();
    // A recording that is requested but not yet running counts as recording, so the gate already
    // applies while it is being started.
    situation.recording = store.isRecording() || store.recordRequested();
    // Leaves before the output list is read, so an unwanted line costs no device query.
    if (line.empty() || !Routing::wanted(situation)) {
        if (!probe)
            assistantReplied(store, false);
        return;
    }
    // Outputs are listed only when one is chosen by uid and a lister is installed. Otherwise the
    // route gets an empty list.
    const auto devices = speech.output().uid.empty() || !speech.listOutputs
                             ? std::vector<AssistantSpeechDevice>{}
                             : speech.listOutputs(false);
    // While echoHeard() holds, the headphone marks are withheld, and the route decides as if no
    // output had been marked.
    Routing::HeadphoneKeys marks;
    if (!speech.echoHeard())
        marks.insert(speech.headphones().begin(), speech.headphones().end());
    const PodcastCore::AssistantSpeechRoute route =
        Routing::route(situation, speech.output(), devices, marks);
    bool spoken = false;
    switch (route.kind) {
    case PodcastCore::AssistantSpeechRoute::Kind::speak: {
        // The end of the line may be reported after the store is gone. The QPointer is null by
        // then and the callback does nothing.
        QPointer<StudioStore> weak(&store);
        // Installed before say(), so an end reported during that call meets this callback and not
        // the one of an earlier line.
        speech.lineEnded = [weak] {
            if (weak)
                narrelleEnded(*weak, true);
        };
        speech.say(line, route.device, route.firstChannel);
        narrelleBegins(store, line);
        spoken = true;
        break;
    }
    case PodcastCore::AssistantSpeechRoute::Kind::textOnly:
        // A line still being spoken is cut off here, whereas the silent route below lets it run
        // on. In both cases spoken stays false.
        speech.stop();
        speech.setNotice(route.text);
        break;
    case PodcastCore::AssistantSpeechRoute::Kind::silent:
        break;
    }
    if (!probe)
        assistantReplied(store, spoken);
}

// Puts the current outcome into the dialogue and hands a wording of it to the voice. An error is
// written in full but spoken only up to its first sentence; a question and a plan have separate
// wordings for reading and for hearing.
void announceAssistantOutcome(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    if (!display.outcome())
        return;
    const auto& value = display.outcome()->value;
    std::string line;
    if (const auto* error = std::get_if<PodcastCore::AssistantError>(&value)) {
        const std::string description = error->errorDescription();
        display.changeDialogue([&](auto& d) { d.said(description); });
        line = Wording::spoken(Wording::firstSentence(description));
    } else if (const auto* question = std::get_if<AssistantQuestion>(&value)) {
        display.changeDialogue([&](auto& d) { d.said(question->prompt); });
        line = Wording::question(*question);
    } else {
        // The error and the question are ruled out above, so std::get counts on the plan being
        // what is left; with another alternative it would throw.
        const auto& plan = std::get<AssistantPlan>(value);
        display.changeDialogue([&](auto& d) { d.said(PodcastCore::AssistantDialogue::planned(plan)); });
        const auto preview = plan.previewIndex();
        // A planned removal whose preview is still measuring is announced as a search; its count follows.
        if (preview && *preview < plan.steps.size() && *preview < plan.lines.size() &&
            plan.steps[*preview].id() == AssistantCommandID::removeFillers && !display.fillers.plan) {
            // Keeps at most the first two parts of the plan line: "A · B · C" gives the head "A ·
            // B", and a line without a separator is taken whole because the loop ends after its
            // first part.
            const std::string& description = plan.lines[*preview];
            std::string head;
            std::size_t from = 0;
            for (int part = 0; part < 2; ++part) {
                const auto at = description.find(" · ", from);
                head += (part == 0 ? "" : " · ") + description.substr(from, at - from);
                if (at == std::string::npos)
                    break;
                // Taken from the literal because the middle dot needs two bytes in UTF-8, which
                // makes the separator four bytes long, not three.
                from = at + std::string_view(" · ").size();
            }
            line = Wording::spoken(head + ". Ich suche nach Füllwörtern.");
        } else {
            line = Wording::plan(plan);
        }
    }
    speakAssistant(store, line, AssistantSpeechKind::reply, false, false);
}

// Chooses one line by precedence: an error, a missing report, a halt for fillers, a halt with a
// question, a halt with a message, and last the number and kind of entries. A new case has to go
// in at the right rank, since the first match wins.
void announceAssistantResult(StudioStore& store, const AssistantPlan& plan, const AssistantResult& result,
                             const std::optional<AssistantQuestion>& next) {
    AssistantDisplay& display = assistant(store);
    const auto& report = display.report();
    std::string line;
    // Used for a run without a report and for a report with fewer than two entries. A missing
    // result text counts as empty.
    auto plain = [&] {
        const std::string text = result.text.value_or("");
        if (plan.steps.size() == 1 && (plan.steps[0].id() == AssistantCommandID::syncAudio ||
                                       plan.steps[0].id() == AssistantCommandID::speakerFollow))
            return Wording::milestone(plan.steps[0].id(), text);
        return Wording::result(text);
    };
    using Phase = AssistantRunReport::Phase;
    using State = AssistantRunReport::State;
    if (result.error) {
        line = Wording::spoken(Wording::firstSentence(result.error->errorDescription()));
    } else if (!report) {
        line = plain();
    } else if (report->phase == Phase::halted && report->halt == AssistantRunReport::Halt::fillers) {
        std::string milestone;
        // Walks backwards to the latest long step that ended, pairing entries and steps by index.
        // With a long step 0 done, a short step 1 done and step 2 halted, step 0 supplies the
        // milestone. If none fits, only the search sentence is spoken.
        for (std::size_t i = report->entries.size(); i-- > 0;) {
            const auto& entry = report->entries[i];
            if (i < plan.steps.size() && stepTakesTime(plan, i) &&
                (entry.state == State::done || entry.state == State::nothingToDo)) {
                milestone = Wording::milestone(plan.steps[i].id(), entry.result) + " ";
                break;
            }
        }
        line = milestone + "Ich suche jetzt die Füllwörter.";
    } else if (report->phase == Phase::halted && report->question) {
        line = Wording::spoken(*report->question);
    } else if (report->phase == Phase::halted && report->message) {
        line = Wording::spoken(Wording::firstSentence(*report->message));
    } else if (report->entries.size() >= 2 && stepTakesTime(plan, plan.steps.size() - 1)) {
        // stepTakesTime was true for the last index, so the plan has at least one step and back()
        // is valid.
        line = Wording::milestone(plan.steps.back().id(), report->entries.back().result);
    } else if (report->entries.size() >= 2) {
        line = Wording::finished(static_cast<std::int64_t>(report->entries.size()));
    } else {
        line = plain();
    }
    // With the panel hidden the status line shows the result. It is set before a follow-up
    // question could be added to the line.
    if (!display.isVisible())
        studioStatus(store).setStatus("Assistent: " + line);
    if (next && display.isVisible()) {
        // The dialogue takes result and question as two entries, so this has to run before the
        // question is appended to the line for the voice.
        display.changeDialogue([&](auto& d) {
            d.said(line);
            d.said(next->prompt);
        });
        line += " " + Wording::question(*next);
    } else {
        display.changeDialogue([&](auto& d) { d.said(line); });
    }
    speakAssistant(store, line, AssistantSpeechKind::status, plan.takesTime(), false);
}

// The same text goes to the dialogue, to the status line if the panel is hidden, and to the voice,
// there marked as belonging to a long order.
void announceAssistantMilestone(StudioStore& store, const std::string& text) {
    AssistantDisplay& display = assistant(store);
    display.changeDialogue([&](auto& d) { d.said(text); });
    if (!display.isVisible())
        studioStatus(store).setStatus("Assistent: " + text);
    speakAssistant(store, text, AssistantSpeechKind::status, true, false);
}

// Delivers the count that announceAssistantOutcome left open when it announced a search. It stays
// quiet unless the outcome is still a plan, nothing is running and the filler plan has arrived.
void announceFillerPreview(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    const auto& outcome = display.outcome();
    const auto* plan = outcome ? std::get_if<AssistantPlan>(&outcome->value) : nullptr;
    if (plan == nullptr || display.running() || !display.fillers.plan)
        return;
    // Worked out against the present context, so the count is dropped when the step now previewed
    // is no longer the filler removal.
    const auto preview = PodcastCore::AssistantInterpreter::previewStep(*plan, assistantContext(store));
    if (!preview || preview->id() != AssistantCommandID::removeFillers)
        return;
    const std::string line =
        Wording::fillersFound(static_cast<std::int64_t>(display.fillers.plan->candidates.size()));
    display.changeDialogue([&](auto& d) { d.said(line); });
    speakAssistant(store, Wording::spoken(line), AssistantSpeechKind::status, true, false);
}

void assistantRecordingStarts(StudioStore& store) {
    AssistantDisplay& display = assistant(store);
    AssistantSpeechDisplay& speech = display.speech;
    if (speech.isSpeaking() && !speech.outputIsHeadphones()) {
        speech.stop();
        speech.setNotice(std::string(Routing::Notice::recordingStarted));
    }
    // The wait for an answer is cleared first, then the user's turn or the monitor is ended.
    // Listening is refreshed last so that it sees the settled state.
    display.voice.setAnswerUntil(std::nullopt);
    display.voice.answerPending = false;
    if (display.voice.isUserTurn())
        cancelAssistantTalk(store, std::string("Die Aufnahme startet: Das Befehlsmikro ist beendet."));
    else
        stopAssistantMonitor(store);
    refreshAssistantListening(store);
}

} // namespace KorvelPodcast
