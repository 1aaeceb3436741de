// Building a clause into steps: the dispatcher and the kinds whose steps it makes in place (flags,
// editor commands, recording, level, normalising, phase, range, cursor, trim, clipboard, transcription,
// sync, saving, import, the workflow offer); the kinds with a reader of their own are handed on to it.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include <algorithm>

namespace PodcastCore::AssistantInterpreter {

namespace {

using Plain = Kind::Plain;
using Steps = std::vector<AssistantStep>;

ClauseResult steps(Steps s, Kind kind) {
    return {ClauseResult::Steps{std::move(s), kind}};
}
ClauseResult failure(AssistantError::Kind kind, const std::string& message) {
    return {ClauseResult::Failure{AssistantError(kind, message)}};
}
ClauseResult question(std::string prompt, std::vector<std::pair<std::string, Steps>> options,
                      AssistantQuestion::Slot slot) {
    return {ClauseResult::Question{std::move(prompt), std::move(options), std::move(slot)}};
}

bool hasWord(const Clause& c, std::vector<std::string_view> words) {
    return c.has(Words::keys(words));
}

std::string trackLabel(const AssistantTracks& tracks) {
    if (std::holds_alternative<AssistantTracks::Selected>(tracks.value))
        return "die Spur";
    if (std::holds_alternative<AssistantTracks::All>(tracks.value))
        return "alle Spuren";
    std::string out;
    for (const auto& ref : std::get<std::vector<AssistantTrackRef>>(tracks.value)) {
        if (!out.empty())
            out += ", ";
        if (const auto* n = std::get_if<AssistantTrackRef::Number>(&ref.value))
            out += "Spur " + std::to_string(n->value);
        else if (const auto* s = std::get_if<AssistantTrackRef::Name>(&ref.value))
            out += "Spur „" + s->value + "“";
        else
            out += "die Spur";
    }
    return out;
}

std::string selectionMessage(std::string_view action) {
    std::string a(action);
    return "„" + a +
           "“ wirkt auf die aktuelle Auswahl. Den Bereich zuerst wählen, z. B. „Wähle 1:00 bis 2:00 auf Spur "
           "1 und " +
           a + "“.";
}

ClauseResult buildWorkflow(const AssistantContext& context) {
    if (!context.canEdit)
        return failure(AssistantError::Kind::notAllowed,
                       context.isRecording ? "Während der Aufnahme ist der Assistent gesperrt."
                                           : "Gerade läuft ein anderer Vorgang. Danach erneut versuchen.");
    auto proposals = AssistantWorkflow::proposals(context);
    std::string found = AssistantWorkflow::found(context);
    if (proposals.empty())
        return failure(
            AssistantError::Kind::missingContext,
            found + " Zum Synchronisieren braucht es zwei Aufnahmen, für den Multicam-Schnitt zwei Kameras "
                    "mit Bild. Zum Beispiel „Füllwörter entfernen“.");
    const AssistantProposal& first = proposals.front();
    std::string offer;
    if (std::holds_alternative<AssistantProposal::Sync>(first.value))
        offer = std::string("Soll ich ") + (proposals.size() > 1 ? "zuerst " : "") +
                "alle Aufnahmen synchronisieren?";
    else if (std::holds_alternative<AssistantProposal::Multicam>(first.value))
        offer = "Soll ich den Multicam-Schnitt erstellen?";
    else
        offer = AssistantWorkflow::alignPrompt(std::get<AssistantProposal::Align>(first.value).names);
    std::vector<AssistantProposal> next(proposals.begin() + 1, proposals.end());
    // The question's text stays the order; what was found leads the prompt.
    return question(found + " " + offer, {{"Ja", first.steps()}},
                    AssistantQuestion::Slot::proposal(first, next));
}

} // namespace

ClauseResult build(const Kind& kind, const Clause& clause, const AssistantContext& context) {
    auto timeFirst = [&](AssistantStep step) {
        auto found = times(clause, {});
        if (found.empty())
            return steps({step}, kind);
        return steps({AssistantStep::seek(found.front().seconds), step}, kind);
    };
    auto whole = [&](ShortcutCommand c) {
        if (clause.has(Words::everything()) || clause.has(Words::allWords()))
            return steps({AssistantStep::editor(ShortcutCommand::selectAll), AssistantStep::editor(c)}, kind);
        return steps({AssistantStep::editor(c)}, kind);
    };
    if (const auto* flag = std::get_if<Kind::Flag>(&kind.value)) {
        bool off = clause.has(Words::off()) ||
                   (flag->flag == AssistantTrackFlag::mute && hasWord(clause, {"laut", "hörbar", "audible"}));
        return steps({AssistantStep::setFlag(flag->flag, !off, trackRefs(clause, context, true).tracks)},
                     kind);
    }
    if (const auto* tool = std::get_if<Kind::Tool>(&kind.value))
        return steps({AssistantStep::editor(tool->command)}, kind);
    switch (std::get<Plain>(kind.value)) {
    case Plain::workflow:
        return buildWorkflow(context);
    case Plain::undo:
        return steps({AssistantStep::editor(ShortcutCommand::undo)}, kind);
    case Plain::redo:
        return steps({AssistantStep::editor(ShortcutCommand::redo)}, kind);
    case Plain::importAudio:
        if (hasWord(clause, {"video", "videos", "film", "bild", "grafik"}))
            return failure(AssistantError::Kind::unavailable,
                           "Der Assistent importiert in Etappe 1 nur Audio.");
        return steps({AssistantStep::importAudio()}, kind);
    case Plain::save:
        return steps({AssistantStep::saveProject()}, kind);
    case Plain::sync:
        return steps(
            {clause.has(Words::open()) ? AssistantStep::openAudioSync() : AssistantStep::syncAudio()}, kind);
    case Plain::transcribe:
        return steps({AssistantStep::transcribe(trackRefs(clause, context, true).tracks)}, kind);
    case Plain::normalize: {
        if (clause.has(Words::trackWords()))
            return failure(AssistantError::Kind::notAllowed, selectionMessage("Normalisieren"));
        auto level = decibels(clause, {}, true);
        return steps({AssistantStep::normalize(level ? level->first : -1.0)}, kind);
    }
    case Plain::phase:
        if (clause.has(Words::trackWords()))
            return failure(AssistantError::Kind::notAllowed, selectionMessage("Phase invertieren"));
        return steps({AssistantStep::invertPhase()}, kind);
    case Plain::record: {
        auto tracks = trackRefs(clause, context, true).tracks;
        AssistantStep record = AssistantStep::editor(ShortcutCommand::record);
        if (!std::holds_alternative<AssistantTracks::Selected>(tracks.value))
            return steps({AssistantStep::setFlag(AssistantTrackFlag::arm, true, tracks), record}, kind);
        bool armed =
            std::any_of(context.tracks.begin(), context.tracks.end(), [](const auto& t) { return t.armed; });
        if (armed)
            return steps({record}, kind);
        return steps(
            {AssistantStep::setFlag(AssistantTrackFlag::arm, true, AssistantTracks::selected()), record},
            kind);
    }
    case Plain::volume: {
        if (clause.has(Words::relative()))
            return failure(AssistantError::Kind::unavailable,
                           "Relative Pegeländerungen kann der Assistent noch nicht. "
                           "Den Zielpegel nennen, z. B. „Spur 2 auf −3 dB“.");
        auto mention = trackRefs(clause, context, true);
        auto level = decibels(clause, mention.used, clause.has(Words::volume()));
        if (level)
            return steps({AssistantStep::trackVolume(level->first, mention.tracks)}, kind);
        std::vector<std::pair<std::string, Steps>> options;
        for (double v : {-6.0, -3.0, 0.0})
            options.push_back({signedLevel(v) + " dB", {AssistantStep::trackVolume(v, mention.tracks)}});
        return question("Auf welchen Pegel soll " + trackLabel(mention.tracks) + "?", std::move(options),
                        AssistantQuestion::Slot::level(mention.tracks));
    }
    case Plain::selectAll:
        return steps({AssistantStep::editor(ShortcutCommand::selectAll)}, kind);
    case Plain::selectRange: {
        auto mention = trackRefs(clause, context, true);
        auto found = times(clause, mention.used);
        if (found.size() < 2)
            return failure(AssistantError::Kind::incomplete,
                           "Welcher Bereich? Beispiel: „Wähle 1:00 bis 2:00 auf Spur 1“.");
        return steps({AssistantStep::selectRange(found[0].seconds, found[1].seconds, mention.tracks)}, kind);
    }
    case Plain::seek: {
        auto found = times(clause, {});
        if (!found.empty())
            return steps({AssistantStep::seek(found.front().seconds)}, kind);
        return question("Wohin soll der Cursor?",
                        {{"Anfang", {AssistantStep::seek(0)}},
                         {"Ende", {AssistantStep::editor(ShortcutCommand::endSession)}}},
                        AssistantQuestion::Slot::time());
    }
    case Plain::start:
        return steps({AssistantStep::editor(ShortcutCommand::returnToStart)}, kind);
    case Plain::end:
        return steps({AssistantStep::editor(ShortcutCommand::endSession)}, kind);
    case Plain::zoomIn:
        return steps({AssistantStep::editor(ShortcutCommand::zoomIn)}, kind);
    case Plain::zoomOut:
        return steps({AssistantStep::editor(ShortcutCommand::zoomOut)}, kind);
    case Plain::trim:
        if (hasWord(clause, {"auswahl", "bereich", "selection", "markierung", "range", "ausgewählten"}))
            return steps({AssistantStep::editor(ShortcutCommand::trimSelection)}, kind);
        if (clause.has(Words::startWords()) || hasWord(clause, {"vorne", "begin"}))
            return timeFirst(AssistantStep::editor(ShortcutCommand::trimStart));
        if (clause.has(Words::endWords()) || hasWord(clause, {"hinten"}))
            return timeFirst(AssistantStep::editor(ShortcutCommand::trimEnd));
        return question("Wie trimmen?",
                        {{"Auf Auswahl trimmen", {AssistantStep::editor(ShortcutCommand::trimSelection)}},
                         {"Anfang zum Cursor trimmen", {AssistantStep::editor(ShortcutCommand::trimStart)}},
                         {"Ende zum Cursor trimmen", {AssistantStep::editor(ShortcutCommand::trimEnd)}}},
                        AssistantQuestion::Slot::choice());
    case Plain::cut:
        return whole(ShortcutCommand::cut);
    case Plain::copy:
        return whole(ShortcutCommand::copy);
    case Plain::paste:
        return timeFirst(AssistantStep::editor(ShortcutCommand::paste));
    case Plain::duplicate:
        return whole(ShortcutCommand::duplicate);
    case Plain::remove:
        if (clause.has(Words::trackWords()))
            return failure(AssistantError::Kind::unavailable,
                           "Spuren löschen kann der Assistent noch nicht.");
        return whole(ShortcutCommand::deleteSelection);
    case Plain::split:
        return timeFirst(AssistantStep::editor(ShortcutCommand::split));
    case Plain::speakerFollow:
        return buildSpeakerFollow(clause, context);
    case Plain::pauses:
        return buildPauses(clause);
    case Plain::fades:
        return buildFades(clause);
    case Plain::addTracks:
        return buildTracks(clause);
    case Plain::exportAudio:
        return buildExport(clause);
    case Plain::rename:
        return buildRename(clause, context);
    case Plain::title:
        return buildTitle(clause);
    case Plain::chapter:
        return buildChapter(clause);
    case Plain::stripSilence:
        return buildStripSilence(clause, context);
    case Plain::fillers:
        return buildFillers(clause, context);
    }
    return {};
}

} // namespace PodcastCore::AssistantInterpreter
