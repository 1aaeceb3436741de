/*
 * Plays one script line at a time against a Host and returns a JSON record of what happened. A
 * line is a finished run, a button or a text reply; play() passes it to the dialogue or the
 * interpreter, updates the shown outcome and appends the dialogue's state. The Host carries the
 * shown outcome and the plan waiting to run from one line to the next, so the lines have to be
 * played in order. A new outcome goes through show() first and announce() second, since announce()
 * reads what show() stored.
 */
#include "AssistantDialogueScript.hpp"

#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"

#include <stdexcept>

namespace AssistantDialogueScript {

using namespace PodcastCore;
using AssistantProbeJSON::ProbeError;
using Move = AssistantDialogue::Move;

namespace {

json encode(const AssistantDialogue::Reply& reply) {
    return {{"text", reply.text}, {"spoken", reply.spoken}};
}

// What the panel says when it shows an outcome.
std::string announcement(const AssistantOutcome& outcome) {
    if (const auto* plan = std::get_if<AssistantPlan>(&outcome.value))
        return AssistantDialogue::planned(*plan);
    if (const auto* question = std::get_if<AssistantQuestion>(&outcome.value))
        return AssistantDialogue::asked(*question);
    // Whatever is neither plan nor question is taken as an error; std::get would throw for another
    // alternative.
    return std::get<AssistantError>(outcome.value).errorDescription();
}

void show(Host& host, AssistantOutcome outcome) {
    // The prompt is recorded before the move below, because question points into outcome.
    if (const auto* question = std::get_if<AssistantQuestion>(&outcome.value))
        host.asked.push_back(question->prompt);
    host.shown = std::move(outcome);
}

// The panel says what it shows; a plan the user already agreed to starts at once, acknowledged in one
// sentence instead.
void announce(Host& host, json& out) {
    if (!host.shown)
        return;
    // The plan isn't put into running here. It stays in shown, where a following run line finds it
    // if running is empty.
    if (host.dialogue.startsDirectly(*host.shown)) {
        const auto reply = host.dialogue.understood(std::get<AssistantPlan>(host.shown->value), host.context);
        out["understood"] = encode(reply);
        host.dialogue.said(reply.text);
        return;
    }
    host.dialogue.said(announcement(*host.shown));
}

// Called last for each line that plays through, so the counts and lists include what the line
// itself added to the dialogue.
void state(const Host& host, json& out) {
    json decisions = json::array();
    for (const auto& decision : host.dialogue.decisions)
        decisions.push_back(decision.line);
    json proposals = json::array();
    for (const auto& proposal : host.dialogue.proposals)
        proposals.push_back(proposal.title());
    out["turns"] = host.dialogue.turns.size();
    out["decisions"] = decisions;
    out["proposals"] = proposals;
    out["agreed"] = host.dialogue.agreed();
}

} // namespace

// Any name other than "assistant" gives the plain exception, so a misspelled name isn't reported.
AssistantInterpreter::Check refusing(const std::string& how) {
    if (how == "assistant")
        return [](const AssistantStep&, const AssistantContext&) {
            throw AssistantError(AssistantError::Kind::failed, "Die Prüfung lehnt jeden Schritt ab.");
        };
    return [](const AssistantStep&, const AssistantContext&) { throw std::runtime_error("check refused"); };
}

json play(Host& host, const json& line) {
    json out = json::object();
    // The keys are tested in the order run, button, typed, spoken, and the first match wins: a
    // line with both run and typed is played as a run.
    if (line.contains("run")) {
        std::vector<std::string> review;
        for (const auto& name : line.at("run"))
            review.push_back(name.get<std::string>());
        AssistantPlan plan;
        // A plan left by a run move goes before the shown one. With neither, the
        // default-constructed plan is used and the line still plays. The plan is copied because
        // both sources are reset next.
        if (host.running)
            plan = *host.running;
        else if (const auto* shown = host.shown ? std::get_if<AssistantPlan>(&host.shown->value) : nullptr)
            plan = *shown;
        host.running.reset();
        host.shown.reset();
        host.dialogue.end();
        const auto question = host.dialogue.followUp(plan, review, host.context);
        out["run"] = plan.text;
        // The key is always written for a run line, with JSON null when the dialogue has no
        // follow-up question.
        out["followUp"] =
            question ? AssistantProbeJSON::encode(AssistantOutcome::question(*question)) : json();
        if (question) {
            show(host, AssistantOutcome::question(*question));
            announce(host, out);
        }
        state(host, out);
        return out;
    }
    if (line.contains("button")) {
        const auto* question = host.shown ? std::get_if<AssistantQuestion>(&host.shown->value) : nullptr;
        const auto n = line.at("button").get<std::int64_t>();
        // Buttons count from 1: with three options 1 to 3 are valid, while 0 and 4 throw. The test
        // for n < 1 comes before the cast, which would turn a negative number into a huge index.
        // Nothing in the host has changed when this throws.
        if (!question || n < 1 || static_cast<std::size_t>(n) > question->options.size())
            throw ProbeError("keine Antwort Nummer " + std::to_string(n));
        // A copy, because show() below replaces host.shown and question would then dangle; option
        // refers into this copy.
        const AssistantQuestion asked = *question;
        const auto& option = asked.options[static_cast<std::size_t>(n - 1)];
        host.dialogue.chose(option, asked, host.context);
        auto outcome = AssistantInterpreter::choose(option, asked, host.context, host.check);
        out["move"] = "outcome";
        out["outcome"] = AssistantProbeJSON::encode(outcome);
        show(host, std::move(outcome));
        announce(host, out);
    } else {
        AssistantDialogue::Channel channel = AssistantDialogue::Channel::typed;
        std::string text;
        if (line.contains("typed")) {
            text = line.at("typed").get<std::string>();
        } else if (line.contains("spoken")) {
            text = line.at("spoken").get<std::string>();
            channel = AssistantDialogue::Channel::spoken;
        } else {
            throw ProbeError("Zeile ohne typed, spoken, button oder run");
        }
        const Move move = host.dialogue.respond(text, channel, host.shown, host.context, host.check);
        out["move"] = wireName(move.kind);
        switch (move.kind) {
        case Move::Kind::outcome:
        case Move::Kind::order:
            out["outcome"] = AssistantProbeJSON::encode(*move.result);
            // show() gets a copy of the result, as move is const, and it replaces whatever was
            // shown before.
            show(host, *move.result);
            announce(host, out);
            break;
        // Leaves the shown outcome in place, so a question can still be answered by a button on
        // the next line.
        case Move::Kind::info:
            out["reply"] = encode(*move.reply);
            break;
        case Move::Kind::done:
            out["reply"] = encode(*move.reply);
            host.shown.reset();
            break;
        case Move::Kind::run:
            // The plan has to be copied before shown is reset. It then waits in running for a run
            // line. If no plan is shown, running keeps its earlier value.
            if (const auto* plan = host.shown ? std::get_if<AssistantPlan>(&host.shown->value) : nullptr)
                host.running = *plan;
            host.shown.reset();
            break;
        case Move::Kind::cancel:
            host.shown.reset();
            // The words go to the dialogue alone; the record of a cancel line has the move but no
            // reply.
            host.dialogue.said("Abgebrochen.");
            break;
        }
    }
    state(host, out);
    return out;
}

} // namespace AssistantDialogueScript
