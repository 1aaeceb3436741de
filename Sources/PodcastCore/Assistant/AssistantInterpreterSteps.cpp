// Building a clause into steps: the dispatcher and the kinds whose steps it makes in place (flags,
// editor commands, recording, level, normalising, phase, range, cursor, trim, clipboard, transcription,
// sync, saving, import, the workflow offer); the kinds with a reader of their own are handed on to it.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace PodcastCore::AssistantInterpreter {

namespace {

using Plain = Kind::Plain;
using Steps = std::vector<AssistantStep>;

// The kind travels with the steps, so the result still says which sort of order they came from.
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

// Records the words of the lexicon's forms the reading names (checked against the table when compiled).
bool takeWords(const Clause& c, Spans& spans, std::initializer_list<Words::Lent> words) {
    // The result tells whether one of the words was there. Callers that ignore it just want the
    // word marked as read, so that it does not count as something the assistant failed to
    // understand.
    return spans.take(c.where(Words::words({}, words)));
}

// Numbers and names are listed with commas, so tracks 2 and 3 give "Spur 2, Spur 3". A reference
// of any other form has nothing to show here and becomes "die Spur".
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

// The action is quoted twice, once in the explanation and once at the end of the example order, so
// it has to read well in both places.
std::string selectionMessage(const Clause& clause, std::string_view action) {
    std::string a(action);
    return tracksNotTaken(clause, action) + "„" + a +
           "“ wirkt auf die aktuelle Auswahl. Den Bereich zuerst wählen, z. B. „Wähle 1:00 bis 2:00 auf Spur "
           "1 und " +
           a + "“.";
}

// GCC 12 reads the proposal slot's copied name list as maybe uninitialized when this file is built on its
// own (the same false report the dialogue tests silence under the thread sanitizer).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
ClauseResult buildWorkflow(const AssistantContext& context) {
    // Checked before any proposal is worked out. A running recording gets its own message, since
    // the other one speaks of some other process.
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
    // Only the first proposal is offered, and "Ja" runs its steps alone. front() is valid because
    // the empty list was refused above.
    const AssistantProposal& first = proposals.front();
    std::string offer;
    if (std::holds_alternative<AssistantProposal::Sync>(first.value))
        offer = std::string("Soll ich ") + (proposals.size() > 1 ? "zuerst " : "") +
                "alle Aufnahmen synchronisieren?";
    else if (std::holds_alternative<AssistantProposal::Multicam>(first.value))
        offer = "Soll ich den Multicam-Schnitt erstellen?";
    else
        offer = AssistantWorkflow::alignPrompt(std::get<AssistantProposal::Align>(first.value).names);
    // The remaining proposals go into the slot behind the one being asked about: of three, the
    // last two end up here, and of one, none.
    std::vector<AssistantProposal> next(proposals.begin() + 1, proposals.end());
    // The question's text stays the order; what was found leads the prompt.
    return question(found + " " + offer, {{"Ja", first.steps()}},
                    AssistantQuestion::Slot::proposal(first, next));
}
#pragma GCC diagnostic pop

// "alles nach 5:00", "alles bis 2:00", "alles von 1:00 bis 2:00": everything within that range, never the
// whole session. None when the clause names no range; a failure when it starts one and names no time.
ClauseResult everythingWithin(const Clause& clause, Spans& spans, const AssistantContext& context,
                              const Kind& kind) {
    // The first start word, the first end word and the first opening word are looked for
    // separately, since their order decides below which side of the time is meant.
    const auto& t = clause.tokens;
    std::optional<std::size_t> start, end, span;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const TimeWord word = timeWordAt(t, i);
        if (!start && word.start)
            start = i;
        else if (!end && word.end)
            end = i;
        else if (!span && word.opening)
            span = i;
    }
    // An empty result is no error. It tells the callers to read "alles" as the whole session.
    if (!start && !end && !span)
        return {};
    for (const auto& at : {start, end, span})
        if (at)
            spans.take(*at);
    // Tracks are read before times, and their tokens are kept out of the time search. In "Lösche
    // alles nach 5:00 auf Spur 2" the 2 is therefore no second time.
    auto mention = trackRefs(clause, spans, context, true);
    auto found = times(clause, spans, mention.used);
    // With no track named, the range covers all tracks, not just the selected ones.
    AssistantTracks tracks = mention.mentions.empty() ? AssistantTracks::all() : mention.tracks;
    // context.duration counts frames, while the times found are in seconds.
    const double duration = static_cast<double>(context.duration) / sessionRate;
    if (found.empty())
        return failure(AssistantError::Kind::incomplete,
                       "Ab oder bis wann? Beispiel: „Lösche alles nach 5:00“.");
    if (found.size() >= 2) {
        // Two ends only as "von/zwischen/ab … bis/und …": "bis 1:00 bis 2:00" leaves open what is meant.
        const auto wordBefore = [&](const TimeMention& m) {
            return m.first > 0 ? timeWordAt(t, m.first - 1) : TimeWord{};
        };
        // "zwischen 1:00 und 2:00" passes because "und" joins and the first word asks for a pair;
        // "von 1:00 bis 2:00" passes because "bis" closes. Both give 60 to 120 s.
        const bool joined = Words::isRole(t, found[1].first - 1, Words::Role::joining);
        const TimeWord first = wordBefore(found[0]);
        if (first.closing || !(wordBefore(found[1]).closing || (joined && first.paired)))
            return failure(AssistantError::Kind::incomplete,
                           "Welcher Bereich? Beispiel: „Lösche alles von 1:00 bis 2:00“.");
        return steps({AssistantStep::selectRange(found[0].seconds, found[1].seconds, tracks)}, kind);
    }
    // An opening word with a single time names one end and leaves the other open, so this asks
    // back instead of assuming the session's start or end.
    if (span && !start && !end)
        return failure(AssistantError::Kind::incomplete,
                       "Welcher Bereich? Beispiel: „Lösche alles von 1:00 bis 2:00“.");
    // With both a start and an end word but one time, the word that comes first decides the
    // direction.
    if (start && (!end || *start < *end)) {
        // "lösche alles nach 10:00" in a session of 10:00: the session ends there, nothing comes after.
        if (found[0].seconds == duration)
            return failure(AssistantError::Kind::outOfRange,
                           "Die Session endet bei " + time(duration) + "; nach " + time(found[0].seconds) +
                               " kommt nichts mehr.");
        if (found[0].seconds > duration)
            return failure(AssistantError::Kind::outOfRange, time(found[0].seconds) +
                                                                 " liegt hinter dem Sessionende (" +
                                                                 time(duration) + ").");
        return steps({AssistantStep::selectRange(found[0].seconds, duration, tracks)}, kind);
    }
    // What is left is an end word: "alles bis 2:00" gives 0 to 120 s.
    return steps({AssistantStep::selectRange(0, found[0].seconds, tracks)}, kind);
}

// An off word; "ab" only where it closes the order ("Spur 2 stumm ab"), for "ab 5:00" and "ab sofort" name
// a time.
bool switchedOff(const Clause& clause, Spans& spans) {
    // Returns at the first off word that counts. An "ab" that belongs to a time is passed over and
    // the search goes on, so a clear off word later in the clause is still found.
    const auto& t = clause.tokens;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Kind::word || !Words::off().contains(t[i].key))
            continue;
        // Off words other than "ab" count wherever they stand.
        if (t[i].key != "ab") {
            spans.take(i);
            (clause.is(i + 1, "mehr") && spans.take(i + 1)); // "nicht mehr stumm"
            return true;
        }
        // Separators and fillers after "ab" do not hide the end of the order. Only the clause's
        // end or a connector may follow: in "Spur 2 stumm ab und ..." it switches off, in "ab
        // 5:00" the time comes next and it does not.
        std::size_t next = i + 1;
        while (next < t.size() && (t[next].kind == Token::Kind::separator || Words::fillers().contains(t[next].key)))
            ++next;
        if (next == t.size() || Words::connectors().contains(t[next].key)) {
            spans.take(i);
            return true;
        }
    }
    return false;
}

// A range said as time points, in seconds, with the tokens it takes: "von 1:00 bis 2:00", "1:00 bis 2:00",
// "zwischen 1:00 und 2:00", "ab 5:00" (to the end), "bis 2:00" (from the start). Durations ("ab 1 s",
// "über 2 s") are no time points.
struct SaidRange {
    // "bis 2:00" sets only the far end and relies on this 0 for the session's start.
    double from = 0;
    double to = 0;
    // Holds the time tokens together with the range words before them, because withSaidRange cuts
    // both out of the clause. A leftover "von" or "bis" would otherwise be read again without its
    // time.
    Skip positions;
};

std::optional<SaidRange> saidRange(const Clause& clause, Spans& spans, const AssistantContext& context) {
    static const Words::KeySet& joins = Words::words(Words::Role::joining);
    const auto& t = clause.tokens;
    // The word before a mention as a range word: a time word's roles, "und" the second end after "zwischen".
    struct Before {
        TimeWord word;
        bool join = false;
        bool ranged() const { return word.ranged() || word.closing || join; }
    };
    const auto before = [&](const TimeMention& m) {
        Before b;
        // A time at the very start of the clause has no word before it and gets an empty Before,
        // which is not ranged.
        if (m.first > 0 && t[m.first - 1].kind == Token::Kind::word) {
            b.word = timeWord(t[m.first - 1].key);
            b.join = joins.contains(t[m.first - 1].key);
        }
        return b;
    };
    // Clock times count as they are, while a number with a minute unit behind it needs a range
    // word in front. "bis 5 Minuten" is a point at 300 s; "5 Minuten" alone is a length and is
    // left out.
    std::vector<TimeMention> points;
    for (const auto& m : times(clause, spans, {})) {
        const bool ranged = before(m).ranged();
        const bool minutes = Words::minuteUnits().contains(t[m.first].key) ||
                             (ranged && m.last > m.first && Words::minuteUnits().contains(t[m.last].key));
        if (t[m.first].isClock || minutes)
            points.push_back(m);
    }
    if (points.empty())
        return std::nullopt;
    SaidRange r;
    // Collects into r.positions first. The tokens are marked in spans only after the range is
    // accepted, so the early returns below leave them unmarked by this step.
    const auto take = [&](const TimeMention& m) {
        for (std::size_t p = m.first; p <= m.last; ++p)
            r.positions.insert(p);
        if (before(m).ranged())
            r.positions.insert(m.first - 1);
    };
    const Before first = before(points[0]);
    // The first two points decide, and further ones are not looked at. The second needs a closing
    // word, or a joining one with a paired word before the first; the first may stand without a
    // word, as in "1:00 bis 2:00".
    if (points.size() >= 2) {
        // "von 1:00 bis 2:00", "1:00 bis 2:00", "zwischen 1:00 und 2:00"; "bis 1:00 bis 2:00" is none.
        const Before second = before(points[1]);
        if (!(second.word.closing || (second.join && first.word.paired)))
            return std::nullopt;
        if (first.word.closing || first.join)
            return std::nullopt;
        r.from = points[0].seconds;
        r.to = points[1].seconds;
        take(points[0]);
        take(points[1]);
        for (std::size_t p : r.positions)
            spans.take(p);
        return r;
    }
    // A single point makes a range only with a direction. A bare "5:00", or one after a word that
    // neither starts nor closes, returns none here and can still be read as a point for the
    // cursor.
    if (first.word.start) {
        r.from = points[0].seconds;
        r.to = static_cast<double>(context.duration) / sessionRate;
    } else if (first.word.closing) {
        r.to = points[0].seconds;
    } else {
        return std::nullopt;
    }
    take(points[0]);
    for (std::size_t p : r.positions)
        spans.take(p);
    return r;
}

} // namespace

// The command an order of this kind stands for, whose registry slots say how a said slot binds; none where
// the kind builds commands that take their slots differently (trimming, the workflow offer).
std::optional<AssistantCommandID> commandOf(const Kind& kind) {
    using ID = AssistantCommandID;
    // The return after the inner switch covers a flag value without a case. buildUnbound
    // dereferences this result for flags, so a new flag needs its command here.
    if (const auto* flag = std::get_if<Kind::Flag>(&kind.value)) {
        switch (flag->flag) {
        case AssistantTrackFlag::mute:
            return ID::trackMute;
        case AssistantTrackFlag::solo:
            return ID::trackSolo;
        case AssistantTrackFlag::arm:
            return ID::trackArm;
        }
        return std::nullopt;
    }
    // Matched by raw value, so the editor command and the assistant command have to share it for
    // the slots to be found.
    if (const auto* tool = std::get_if<Kind::Tool>(&kind.value))
        return assistantCommandIDFromRawValue(rawValue(tool->command));
    // Has no default. A Plain value without a case ends at the none below, and then neither a said
    // range nor the selection words are bound for it.
    switch (std::get<Plain>(kind.value)) {
    case Plain::workflow:
    case Plain::trim:
        return std::nullopt;
    case Plain::undo:
        return ID::undo;
    case Plain::redo:
        return ID::redo;
    case Plain::pauses:
        return ID::shortenPauses;
    case Plain::stripSilence:
        return ID::stripSilence;
    case Plain::fillers:
        return ID::removeFillers;
    case Plain::exportAudio:
        return ID::exportAudio;
    case Plain::importAudio:
        return ID::importAudio;
    case Plain::save:
        return ID::saveProject;
    case Plain::sync:
        return ID::syncAudio;
    case Plain::speakerFollow:
        return ID::speakerFollow;
    case Plain::transcribe:
        return ID::transcribe;
    case Plain::rename:
        return ID::renameTrack;
    case Plain::title:
        return ID::setTitle;
    case Plain::chapter:
        return ID::addChapter;
    // One kind stands for fades and crossfades alike, since commandOf needs only the slots.
    case Plain::fades: // crossfades take the same slots
        return ID::fades;
    case Plain::normalize:
        return ID::normalize;
    case Plain::phase:
        return ID::invertPhase;
    case Plain::record:
        return ID::record;
    case Plain::volume:
        return ID::trackVolume;
    case Plain::addTracks:
        return ID::addTracks;
    case Plain::selectAll:
        return ID::selectAll;
    case Plain::selectRange:
        return ID::selectRange;
    case Plain::seek:
        return ID::seek;
    case Plain::start:
        return ID::returnToStart;
    case Plain::end:
        return ID::endSession;
    case Plain::zoomIn:
        return ID::zoomIn;
    case Plain::zoomOut:
        return ID::zoomOut;
    case Plain::cut:
        return ID::cut;
    case Plain::copy:
        return ID::copy;
    case Plain::paste:
        return ID::paste;
    case Plain::duplicate:
        return ID::duplicate;
    case Plain::remove:
        return ID::deleteSelection;
    case Plain::split:
        return ID::split;
    }
    return std::nullopt;
}

namespace {

// A said range is never dropped: the commands whose slots take it as their scope (cleanup orders,
// transcription) hold it in their step, the ones that act on the selection select it first (on the tracks
// named, else the selection's, else all). None where the clause names no range or the command takes it in
// no such way; "alles …" keeps its own reading.
std::optional<ClauseResult> withSaidRange(const Kind& kind, const Clause& clause, Spans& spans,
                                          const AssistantContext& context) {
    using Time = AssistantSlots::Time;
    // A kind without a command takes no time and leaves at once, so its builder sees the clause
    // unchanged.
    const auto command = commandOf(kind);
    const Time taken = command ? AssistantRegistry::spec(*command).accepts.time : Time::none;
    const bool cleanup = taken == Time::scope;
    const bool onSelection = taken == Time::selection;
    if (!cleanup && !onSelection)
        return std::nullopt;
    // Belongs to the selection commands alone. Their "alles" goes through everythingWithin later,
    // which reads "nach" and "bis" itself; binding the range here as well would select twice.
    if (onSelection &&
        (spans.take(clause.where(Words::everything())) || spans.take(clause.where(Words::allWords()))))
        return std::nullopt;
    const auto range = saidRange(clause, spans, context);
    if (!range)
        return std::nullopt;
    // Equal ends are refused too. "ab 10:00" in a session of 10:00 gives 600 to 600 s and stops
    // here, as does "von 2:00 bis 1:00".
    if (!(range->from < range->to))
        return failure(AssistantError::Kind::outOfRange, "Der Bereich " + time(range->from) + " bis " +
                                                             time(range->to) + " endet, bevor er beginnt.");
    try {
        // Checking the far end is enough, because the near end was just shown to lie before it.
        // The error is turned into a failure result instead of leaving this function as an
        // exception.
        checkTime(range->to, context);
    } catch (const AssistantError& e) {
        return ClauseResult{ClauseResult::Failure{e}};
    }
    Skip drop = range->positions;
    // The default when the order names no track: the selected tracks if there are any, else all of
    // them.
    AssistantTracks tracks = context.selectedTracks.empty() ? AssistantTracks::all() : AssistantTracks::selected();
    // Only selection commands have their tracks cut out here, since those go into the selectRange
    // step. Cleanup orders and transcription keep them in the clause, where their own builder
    // reads them.
    if (onSelection) {
        static const Words::KeySet on = Words::words({}, {"auf", "in", "für", "on", "of"});
        const auto mention = trackRefs(clause, spans, context, true);
        for (const auto& m : mention.mentions) {
            for (std::size_t p = m.first; p <= m.last; ++p)
                drop.insert(p);
            // The preposition goes with its track. In "auf Spur 1" an "auf" left behind would
            // stand in the rest without anything to refer to.
            if (m.first > 0 && on.contains(clause.tokens[m.first - 1].key))
                drop.insert(m.first - 1);
        }
        for (std::size_t p : mention.used)
            drop.insert(p);
        if (!mention.mentions.empty())
            tracks = mention.tracks;
    }
    // The rest is the clause without the range, but it keeps the full source text. from maps its
    // positions back: if tokens 1 to 4 of six are dropped, from is {0, 5}, and position 1 of the
    // rest is token 5 of the clause.
    Clause rest{{}, clause.source};
    std::vector<std::size_t> from;
    for (std::size_t p = 0; p < clause.tokens.size(); ++p)
        if (!drop.contains(p)) {
            rest.tokens.push_back(clause.tokens[p]);
            from.push_back(p);
        } else {
            spans.take(p);
        }
    Spans read(rest); // the rest's positions, taken back to the clause's
    // Calls build again, which comes back to this function. That ends because each round drops at
    // least the tokens of one time, so the clause gets shorter until no range is found.
    ClauseResult out = build(kind, rest, read, context);
    // Without this step words understood in the shortened clause would look unread in the full
    // one.
    for (std::size_t p : read.positions)
        spans.take(from[p]);
    // Rounds to the nearest frame. Cutting off the fraction could land one frame early when a
    // decimal time falls just short of a whole frame.
    const auto frames = [](double seconds) { return static_cast<std::int64_t>(std::llround(seconds * sessionRate)); };
    const EditRange said = EditRange::bounds(frames(range->from), frames(range->to));
    // The two flags are cleared with the range set, so the settings do not also ask for the
    // selection or the whole session.
    const auto scope = [&](auto& settings) {
        settings.range = said;
        settings.selectionOnly = false;
        settings.wholeSession = false;
    };
    // A question's options and the settings its answer starts from hold the range as a plan would.
    const auto bind = [&](std::vector<AssistantStep>& steps) {
        // These commands act on what is selected when they run, so the selection has to come
        // before all their steps. The steps themselves then need no range.
        if (onSelection) {
            steps.insert(steps.begin(), AssistantStep::selectRange(range->from, range->to, tracks));
            return;
        }
        for (auto& step : steps)
            std::visit(
                [&](auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    // Only these step types hold a range of their own. Others in the same plan
                    // stay as they were built.
                    if constexpr (std::is_same_v<T, AssistantStep::ShortenPauses> ||
                                  std::is_same_v<T, AssistantStep::StripSilence> ||
                                  std::is_same_v<T, AssistantStep::RemoveFillers>)
                        scope(v.settings);
                    else if constexpr (std::is_same_v<T, AssistantStep::Transcribe>)
                        v.range = said;
                },
                step.value);
    };
    // Plans and questions get the range. A failure has no steps to bind it to and is returned as
    // it is.
    if (auto* built = std::get_if<ClauseResult::Steps>(&out.value)) {
        bind(built->steps);
    } else if (auto* asked = std::get_if<ClauseResult::Question>(&out.value)) {
        for (auto& option : asked->options)
            bind(option.second);
        if (auto* lengths = std::get_if<AssistantQuestion::Slot::PauseLengths>(&asked->slot.value); lengths && !onSelection)
            scope(lengths->settings);
    }
    return out;
}

} // namespace

std::vector<TimeMention> pointTimes(const Clause& clause, Spans& spans) {
    std::vector<TimeMention> out;
    for (const auto& m : times(clause, spans, {})) {
        const TimeWord before = m.first == 0 ? TimeWord{} : timeWordAt(clause.tokens, m.first - 1);
        // "300 ms", "2 Sekunden" say how long, not where; only "bei 2 Sekunden" places the cursor.
        const Token& head = clause.tokens[m.first];
        // A plain number followed by a word counts as a length, a clock time does not. "0:45" is
        // kept without any word before it, "2 Sekunden" is dropped, and "bei 2 Sekunden" is kept
        // because its point word outweighs the length.
        const bool duration = head.kind == Token::Kind::number && !head.isClock && m.first + 1 < clause.tokens.size() &&
                              clause.tokens[m.first + 1].kind == Token::Kind::word;
        if (!before.ranged() && (before.point || !duration))
            out.push_back(m);
    }
    return out;
}

namespace {

// A point said to a command whose slots take one and whose parameters hold no time ("Schnitt bei 0:45",
// "Kapitel Intro bei 2:00") puts the cursor there first; "Gehe zu 12:30" holds it as its own value.
void withSaidPoint(ClauseResult& out, const Clause& clause, Spans& spans) {
    // Questions and failures are left alone, since they have no plan into which a cursor move
    // could go.
    auto* built = std::get_if<ClauseResult::Steps>(&out.value);
    if (!built)
        return;
    // Picks the first step that works at a point but has no parameter in seconds. The second
    // condition keeps a step that already holds its time from getting another cursor move in front
    // of it.
    const auto at = std::find_if(built->steps.begin(), built->steps.end(), [](const AssistantStep& s) {
        const auto& spec = s.spec();
        return spec.accepts.time == AssistantSlots::Time::point &&
               std::none_of(spec.parameters.begin(), spec.parameters.end(),
                            [](const AssistantParameter& p) { return p.kind == AssistantParameter::Kind::seconds; });
    });
    if (at == built->steps.end())
        return;
    // The cursor has to move before the step that uses it: "Schnitt bei 0:45" becomes a seek to 45
    // s and then the split. Of several points the first is taken. at is not used after the insert,
    // which may invalidate it.
    if (const auto found = pointTimes(clause, spans); !found.empty())
        built->steps.insert(at, AssistantStep::seek(found.front().seconds));
}

ClauseResult buildUnbound(const Kind& kind, const Clause& clause, Spans& spans,
                          const AssistantContext& context) {
    // Shared by cutting, copying, duplicating and deleting. Without "alles" the command runs alone
    // on the current selection; "alles nach 5:00" selects that range first; plain "alles" selects
    // the whole session first. A failure from reading the range is passed on, so an unclear range
    // does not turn into the whole session.
    auto whole = [&](ShortcutCommand c) {
        if (spans.take(clause.where(Words::everything())) || spans.take(clause.where(Words::allWords()))) {
            ClauseResult range = everythingWithin(clause, spans, context, kind);
            if (auto* s = std::get_if<ClauseResult::Steps>(&range.value)) {
                s->steps.push_back(AssistantStep::editor(c));
                return range;
            }
            if (!std::holds_alternative<ClauseResult::None>(range.value))
                return range;
            return steps({AssistantStep::editor(ShortcutCommand::selectAll), AssistantStep::editor(c)}, kind);
        }
        return steps({AssistantStep::editor(c)}, kind);
    };
    if (const auto* flag = std::get_if<Kind::Flag>(&kind.value)) {
        static const Words::KeySet making = Words::words({Words::Role::make}, {"make"});
        // These takes change no step. They mark the verbs as read, because the track and the flag
        // alone carry the order.
        spans.take(clause.where(Words::setVerbs()));
        spans.take(clause.where(making));
        spans.take(clause.wherePhrase({"ab", "sofort"}));
        // "laut" and its like mean off for muting only, so "Spur 2 laut" clears the mute flag.
        // With solo or record arm they have no such sense and stay unread.
        bool off = switchedOff(clause, spans) || (flag->flag == AssistantTrackFlag::mute &&
                                                  takeWords(clause, spans, {"laut", "hörbar", "audible"}));
        const Frame frame = targets(*commandOf(kind), clause, context);
        spans.take(frame.spans.positions);
        const AssistantTracks& tracks = frame.tracks;
        if (std::holds_alternative<AssistantTracks::Selected>(tracks.value))
            spans.take(clause.where(Words::selectionScope())); // "Auswahl stumm": the selected tracks
        return steps({AssistantStep::setFlag(flag->flag, !off, tracks)}, kind);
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
        // Tested before "audio" is taken, so an order naming both audio and video is refused as a
        // whole instead of importing half of it.
        if (takeWords(clause, spans, {"video", "videos", "film", "bild", "grafik"}))
            return failure(AssistantError::Kind::unavailable,
                           "Der Assistent importiert in Etappe 1 nur Audio.");
        takeWords(clause, spans, {"audio"});
        return steps({AssistantStep::importAudio()}, kind);
    case Plain::save:
        takeWords(clause, spans, {"projekt", "project", "session"});
        return steps({AssistantStep::saveProject()}, kind);
    case Plain::sync:
        spans.take(clause.where(Words::allWords()));
        takeWords(clause, spans, {"aufnahmen", "aufnahme", "recordings", "spuren", "tracks", "audio", "ton"});
        // One word from the open list decides between opening the synchronisation and running it.
        return steps({spans.take(clause.where(Words::open())) ? AssistantStep::openAudioSync()
                                                              : AssistantStep::syncAudio()},
                     kind);
    case Plain::transcribe: {
        const Frame frame = targets(AssistantCommandID::transcribe, clause, context);
        spans.take(frame.spans.positions);
        // "Verschriftliche die Aufnahmen": the tracks the order means when it names none.
        if (frame.include.empty() && frame.exclude.empty())
            takeWords(clause, spans, {"aufnahmen", "recordings"});
        return steps({AssistantStep::transcribe(frame.tracks)}, kind);
    }
    case Plain::normalize: {
        // Normalising works on the selection, so a named track is refused with a hint instead of
        // being dropped while something else gets normalised.
        if (spans.take(clause.where(Words::trackWords())))
            return failure(AssistantError::Kind::notAllowed, selectionMessage(clause, "Normalisieren"));
        auto level = decibels(clause, spans, valuesOf(clause, {}), true);
        // Without a level in the order the target is -1 dB.
        return steps({AssistantStep::normalize(level ? level->first : -1.0)}, kind);
    }
    case Plain::phase:
        // Includes "um", the split-off part of "kehre ... um", which would otherwise remain
        // unread.
        takeWords(clause, spans, {"invertieren", "invertiere", "umkehren", "kehre", "um", "invert"});
        if (spans.take(clause.where(Words::trackWords())))
            return failure(AssistantError::Kind::notAllowed, selectionMessage(clause, "Phase invertieren"));
        return steps({AssistantStep::invertPhase()}, kind);
    case Plain::record: {
        // Reads its tracks with the slots of arming, because that is the step the named tracks go
        // into; the record command itself gets none.
        const Frame frame = targets(AssistantCommandID::trackArm, clause, context);
        spans.take(frame.spans.positions);
        const AssistantTracks& tracks = frame.tracks;
        AssistantStep record = AssistantStep::editor(ShortcutCommand::record);
        // Named tracks are armed first and recording starts after that, whether or not others are
        // armed already.
        if (!std::holds_alternative<AssistantTracks::Selected>(tracks.value))
            return steps({AssistantStep::setFlag(AssistantTrackFlag::arm, true, tracks), record}, kind);
        // With no track named, any armed track in the session is enough and the arming stays as it
        // is. Only when none is armed are the selected tracks armed before recording.
        bool armed =
            std::any_of(context.tracks.begin(), context.tracks.end(), [](const auto& t) { return t.armed; });
        if (armed)
            return steps({record}, kind);
        return steps(
            {AssistantStep::setFlag(AssistantTrackFlag::arm, true, AssistantTracks::selected()), record},
            kind);
    }
    case Plain::volume: {
        spans.take(clause.where(Words::setVerbs()));
        takeWords(clause, spans, {"set"});
        // Refused before a level is read, so that the amount of a change is not taken for the
        // target level.
        if (spans.take(clause.where(Words::relative())))
            return failure(AssistantError::Kind::unavailable,
                           "Relative Pegeländerungen kann der Assistent noch nicht. "
                           "Den Zielpegel nennen, z. B. „Spur 2 auf −3 dB“.");
        const Frame frame = targets(AssistantCommandID::trackVolume, clause, context);
        spans.take(frame.spans.positions);
        auto level = decibels(clause, spans, frame.values, spans.take(clause.where(Words::volume())));
        // "Spur 2 auf minus drei und Spur 3 auf minus sechs dB": one level for all would be a guess.
        std::set<double> levels;
        // Counts distinct levels that follow "auf". The same level said for two tracks is one
        // entry and passes; -3 and -6 are two and lead to the question which belongs where.
        for (const Frame::Value& said : frame.values)
            if (said.first > 0 && clause.tokens[said.first - 1].key == "auf")
                levels.insert(said.value);
        if (levels.size() > 1)
            return failure(AssistantError::Kind::incomplete,
                           "Welcher Pegel gilt für welche Spur? Je Spur mit Einheit, z. B. "
                           "„Spur 2 auf −3 dB und Spur 3 auf −6 dB“.");
        if (level)
            return steps({AssistantStep::trackVolume(level->first, frame.tracks)}, kind);
        std::vector<std::pair<std::string, Steps>> options;
        // Each option is a complete step for the same tracks, so picking -3 dB needs nothing else
        // from the order.
        for (double v : {-6.0, -3.0, 0.0})
            options.push_back({signedLevel(v) + " dB", {AssistantStep::trackVolume(v, frame.tracks)}});
        return question("Auf welchen Pegel soll " + trackLabel(frame.tracks) + "?", std::move(options),
                        AssistantQuestion::Slot::level(frame.tracks));
    }
    case Plain::selectAll: {
        spans.take(clause.where(Words::selectWords()));
        takeWords(clause, spans, {"aus"}); // "Wähle alles aus", "alles aus wählen"
        // "Wähle alles nach 5:00" arrives here too and becomes a range. Only an empty result means
        // that the whole session is selected.
        ClauseResult range = everythingWithin(clause, spans, context, kind);
        if (!std::holds_alternative<ClauseResult::None>(range.value))
            return range;
        return steps({AssistantStep::editor(ShortcutCommand::selectAll)}, kind);
    }
    case Plain::selectRange: {
        const Frame frame = targets(AssistantCommandID::selectRange, clause, context);
        spans.take(frame.spans.positions);
        // frame.used keeps the numbers of tracks out of the search, so the 1 in "auf Spur 1"
        // cannot become a time.
        auto found = times(clause, spans, frame.used);
        // "bei 0:45" is a point, no end of the range; left unread, the refusal quotes it.
        std::erase_if(found, [&](const TimeMention& m) {
            const TimeWord word = m.first == 0 ? TimeWord{} : timeWordAt(clause.tokens, m.first - 1);
            return word.point && !word.closing;
        });
        if (found.size() < 2)
            return failure(AssistantError::Kind::incomplete,
                           "Welcher Bereich? Beispiel: „Wähle 1:00 bis 2:00 auf Spur 1“.");
        // The first two times are the ends, in the order they were said.
        return steps({AssistantStep::selectRange(found[0].seconds, found[1].seconds, frame.tracks)}, kind);
    }
    case Plain::seek: {
        auto found = times(clause, spans, {});
        // The first time wins. Without one the start and the end of the session are offered, and
        // the slot waits for a time.
        if (!found.empty())
            return steps({AssistantStep::seek(found.front().seconds)}, kind);
        return question("Wohin soll der Cursor?",
                        {{"Anfang", {AssistantStep::seek(0)}},
                         {"Ende", {AssistantStep::editor(ShortcutCommand::endSession)}}},
                        AssistantQuestion::Slot::time());
    }
    case Plain::start:
        spans.take(clause.where(Words::seekWords()));
        return steps({AssistantStep::editor(ShortcutCommand::returnToStart)}, kind);
    case Plain::end:
        spans.take(clause.where(Words::seekWords()));
        return steps({AssistantStep::editor(ShortcutCommand::endSession)}, kind);
    case Plain::zoomIn:
        takeWords(clause, spans, {"näher", "weiter"}); // "näher heranzoomen"
        return steps({AssistantStep::editor(ShortcutCommand::zoomIn)}, kind);
    case Plain::zoomOut:
        return steps({AssistantStep::editor(ShortcutCommand::zoomOut)}, kind);
    case Plain::trim:
        // Asked in the order selection, start, end, and the first match decides. Trimming has no
        // command in commandOf, so its selection words have to be read here and not by the general
        // binding in build.
        if (takeWords(clause, spans,
                      {"auswahl", "bereich", "selection", "markierung", "range", "ausgewählten"}))
            return steps({AssistantStep::editor(ShortcutCommand::trimSelection)}, kind);
        if (spans.take(clause.where(Words::startWords())) || takeWords(clause, spans, {"vorne", "begin"}))
            return steps({AssistantStep::editor(ShortcutCommand::trimStart)}, kind);
        if (spans.take(clause.where(Words::endWords())) || takeWords(clause, spans, {"hinten"}))
            return steps({AssistantStep::editor(ShortcutCommand::trimEnd)}, kind);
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
        return steps({AssistantStep::editor(ShortcutCommand::paste)}, kind);
    case Plain::duplicate:
        return whole(ShortcutCommand::duplicate);
    case Plain::remove: {
        // "rauschen entfernen auf Spur 1": the thing to remove is what the assistant cannot, not the tracks.
        static const Words::KeySet unavailable =
            Words::words({Words::Role::unavailableCleanup}, {"klicks"});
        // Compares the normalised key but quotes the word as it was written.
        for (const Token& t : clause.tokens)
            if (t.kind == Token::Kind::word && unavailable.contains(t.key))
                return failure(AssistantError::Kind::unavailable,
                               "„" + t.text + "“ entfernen kann der Assistent noch nicht; er entfernt Stille, "
                                              "Pausen und Füllwörter.");
        // A track word leads to a refusal, because going on would delete the current selection
        // instead of the tracks the order names.
        if (spans.take(clause.where(Words::trackWords())))
            return failure(AssistantError::Kind::unavailable, tracksNotTaken(clause, "Löschen") +
                                                                  "Spuren löschen kann der Assistent noch nicht.");
        return whole(ShortcutCommand::deleteSelection);
    }
    case Plain::split:
        takeWords(clause, spans, {"setze", "setzen", "setz", "set"}); // "setze einen Schnitt"
        return steps({AssistantStep::editor(ShortcutCommand::split)}, kind);
    case Plain::speakerFollow:
        // From here on the kinds have readers of their own. Their results still return through
        // build, which binds a said point and marks the remaining scope words.
        return buildSpeakerFollow(clause, spans, context);
    case Plain::pauses:
        return buildPauses(clause, spans, context);
    case Plain::fades:
        return buildFades(clause, spans);
    case Plain::addTracks:
        return buildTracks(clause, spans);
    case Plain::exportAudio:
        return buildExport(clause, spans);
    case Plain::rename:
        return buildRename(clause, spans, context);
    case Plain::title:
        return buildTitle(clause, spans);
    case Plain::chapter:
        return buildChapter(clause, spans);
    case Plain::stripSilence:
        return buildStripSilence(clause, spans, context);
    case Plain::fillers:
        return buildFillers(clause, spans, context);
    }
    // The empty result for a kind no case above handled.
    return {};
}

} // namespace

// The one binder of a clause's said range and point: the command's slots in the registry say where they go.
ClauseResult build(const Kind& kind, const Clause& clause, Spans& spans, const AssistantContext& context) {
    // A range that was bound returns at once. The inner build call on the shortened clause has
    // already done the steps below, and its read words were carried back.
    if (auto scoped = withSaidRange(kind, clause, spans, context))
        return std::move(*scoped);
    // The plan is built first and the said point bound afterwards, because the finished steps show
    // whether one of them works at the cursor. The takes that follow add no step; they mark words
    // whose meaning the command already implies.
    ClauseResult out = buildUnbound(kind, clause, spans, context);
    withSaidPoint(out, clause, spans);
    // "Schnitt am Cursor", "Anfang zum Cursor trimmen": the cursor is the point these commands take.
    if (kind == Kind(Plain::split) || kind == Kind(Plain::trim) || kind == Kind(Plain::chapter))
        takeWords(clause, spans, {"cursor", "playhead"});
    // "Auswahl löschen": the selection a command acts on is its scope as said.
    if (const auto command = commandOf(kind);
        command && AssistantRegistry::spec(*command).accepts.time == AssistantSlots::Time::selection)
        spans.take(clause.where(Words::selectionScope()));
    // "Trenne den Clip bei 0:45", "lösche den ausgewählten Clip": the clip under the cursor or selected.
    if (const auto command = commandOf(kind); command && AssistantRegistry::spec(*command).accepts.time !=
                                                             AssistantSlots::Time::none)
        takeWords(clause, spans, {"clip", "clips"});
    return out;
}

} // namespace PodcastCore::AssistantInterpreter
