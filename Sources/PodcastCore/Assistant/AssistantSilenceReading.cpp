// Silence orders: their vocabulary, the test that tells a silence strip from a pause shortening, the
// reading of their figures into the setting slots they name, their check and their line; and what filler
// orders share with them (tracks, scope, the scope question).

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore::AssistantInterpreter {

namespace SilenceWords {

// Each vocabulary is a function-local static, built on first call and then handed out by
// reference. The references stay good for the rest of the program, which parameters() relies on
// when it takes their addresses.
const Words::KeySet& silence() {
    static const Words::KeySet set = Words::words({Words::Role::silenceNoun});
    return set;
}
const Words::KeySet& names() {
    static const Words::KeySet set = Words::words({Words::Role::silenceName});
    return set;
}
// Stem lists are handed to whereStem, while the key sets here go to where and contains. An
// inflected form missing from a key set is therefore not found through it.
const std::vector<std::string>& removeVerbs() {
    static const std::vector<std::string> list =
        Words::stems({Words::Role::removeStem});
    return list;
}
const std::vector<std::string>& shortenVerbs() {
    static const std::vector<std::string> list =
        Words::stems({Words::Role::shortenStem});
    return list;
}
const std::vector<std::string>& closing() {
    static const std::vector<std::string> list = Words::stems({Words::Role::closingStem});
    return list;
}
const Words::KeySet& preRoll() {
    static const Words::KeySet set = Words::words({Words::Role::preRoll});
    return set;
}
const Words::KeySet& postRoll() {
    static const Words::KeySet set =
        Words::words({Words::Role::postRoll});
    return set;
}
const Words::KeySet& sound() {
    static const Words::KeySet set = Words::words({Words::Role::soundNoun});
    return set;
}
// Written out form by form because the lookup compares whole keys. These words alone do not select
// tracks: cleanupFrame also wants a track word in the same clause.
const Words::KeySet& selected() {
    static const Words::KeySet set =
        Words::words({}, {"ausgewählte", "ausgewählten", "markierte", "markierten", "selected", "gewählte",
                          "gewählten", "diese", "dieser", "diesen", "these", "this"});
    return set;
}
const Words::KeySet& selectionNouns() {
    static const Words::KeySet set = Words::words({}, {"auswahl", "bereich", "selection", "range",
                                                       "markierung"});
    return set;
}
// Union of the words that name a setting of their own. The words for pauses, their minimum and
// their target length stay out.
const Words::KeySet& parameters() {
    static const Words::KeySet set = [] {
        Words::KeySet s;
        for (const auto* part :
             {&preRoll(), &postRoll(), &sound(), &Words::fades(), &Words::thresholdNouns()})
            s.insert(part->begin(), part->end());
        return s;
    }();
    return set;
}

} // namespace SilenceWords

namespace {

// What a figure in the order can set. A figure for target is never stored; it only raises
// targetNamed, which isStripSilence reads.
enum class Slot { threshold, silence, sound, preRoll, postRoll, fade, target };

// A generic name gives way to a more specific one, whether that stands further left of the figure
// or directly after it.
bool generic(Slot s) {
    return s == Slot::silence || s == Slot::target;
}

// The order of the tests decides when a word is in more than one set: the first match wins, so the
// names of single settings go before the general pause words.
std::optional<Slot> slot(const std::string& key) {
    if (SilenceWords::preRoll().contains(key))
        return Slot::preRoll;
    if (SilenceWords::postRoll().contains(key))
        return Slot::postRoll;
    if (Words::fades().contains(key))
        return Slot::fade;
    if (SilenceWords::sound().contains(key))
        return Slot::sound;
    if (Words::pauseThreshold().contains(key))
        return Slot::threshold;
    if (Words::pauseMinimum().contains(key) || Words::pauses().contains(key))
        return Slot::silence;
    if (Words::pauseTarget().contains(key))
        return Slot::target;
    return std::nullopt;
}

bool isUnit(const std::string& key) {
    return Words::milliseconds().contains(key) || Words::secondsUnits().contains(key) ||
           Words::minuteUnits().contains(key) || Words::decibelUnits().contains(key);
}

} // namespace

// Gives each figure to a setting by looking left for a name, then one word to the right. The first
// figure for a setting wins and later ones for it are ignored, though their words are still taken
// in spans. Settings the order leaves out stay empty, so the caller can keep its defaults.
SilenceValues silenceValues(const Clause& clause, Spans& spans, const std::vector<Frame::Value>& values) {
    // Filler between a name and its figure. These words are walked over without counting towards
    // the limit of unknown words below.
    static const Words::KeySet linkers =
        Words::keys({"von",  "of",    "als", "than", "etwa", "ca",    "circa", "je",  "jeweils",
                     "mit",  "with",  "bei", "at",   "die",  "der",   "den",   "das", "the",
                     "eine", "einen", "ein", "a",    "an",   "minus", "plus",  "=",   ":"});
    const auto& t = clause.tokens;
    SilenceValues out;
    for (const Frame::Value& said : values) {
        // A clock time is a position, not a length or a level, so it must not fill a setting.
        if (said.clock)
            continue;
        const std::size_t i = said.first;
        const double v = said.value;
        // A setting's figure is a length or a level; a rate or a bit depth is no unit of it.
        const bool hasUnit = said.unit == Words::Role::millisecond || said.unit == Words::Role::second ||
                             said.unit == Words::Role::minute || said.unit == Words::Role::decibel;
        // The unit is read from the token right after the figure, so a value carrying one of these
        // four units must have that token at i + 1.
        const std::string unit = hasUnit ? t[i + 1].key : std::string();
        std::optional<Slot> specific, remembered;
        std::size_t others = 0, specificAt = i, rememberedAt = i;
        // Counts j from i - 1 down to 0 and does nothing when the figure opens the clause.
        for (std::size_t j = i; j-- > 0;) {
            const Token& w = t[j];
            // An earlier number ends the walk, because words beyond it belong to that number.
            if (w.kind != Token::Kind::word && w.kind != Token::Kind::symbol)
                break;
            // A unit or a connector closes the previous setting. In "<name> 200 ms <connector> 300
            // ms" the walk from 300 stops at the connector, so 300 does not inherit the name of
            // 200.
            if (isUnit(w.key) || Words::connectors().contains(w.key))
                break;
            if (auto s = slot(w.key)) {
                // A specific name settles the matter at once. A generic one is only remembered,
                // the nearest first, and the walk goes on in case a specific name stands further
                // left.
                if (!generic(*s)) {
                    specific = s;
                    specificAt = j;
                    break;
                }
                if (!remembered) {
                    remembered = s;
                    rememberedAt = j;
                }
                continue;
            }
            if (linkers.contains(w.key))
                continue;
            // Two unknown words may stand between name and figure; the third ends the walk, so a
            // distant word cannot claim the number.
            if (++others == 3)
                break;
        }
        std::optional<Slot> found = specific ? specific : remembered;
        std::size_t foundAt = specific ? specificAt : rememberedAt;
        const bool timeUnit = hasUnit && !Words::decibelUnits().contains(unit);
        // Index of the word after the figure and its unit: with the figure at 3 and a unit at 4 it
        // is 5, without a unit 4. That word names the setting if none was found on the left, or if
        // it is specific and the left one was only generic.
        const std::size_t next = i + (hasUnit ? 2 : 1);
        // "ab 0,8 s unter -50 dB": the "unter" after a length begins the threshold, it does not name it.
        if (next < t.size() && t[next].kind == Token::Kind::word)
            if (auto after = slot(t[next].key); after && (!found || (!specific && !generic(*after))) &&
                                                !(timeUnit && *after == Slot::threshold)) {
                found = after;
                foundAt = next;
            }
        // Decibels can only mean the threshold, whatever name stands nearby. Setting foundAt to
        // the figure itself keeps the rejected name from being taken along with it.
        if (Words::decibelUnits().contains(unit) && found != Slot::threshold) {
            found = Slot::threshold;
            foundAt = i;
        }
        // Takes the figure and its unit, then everything from a name on the left up to the figure,
        // so the words in between count as read too.
        spans.take(i, hasUnit ? i + 1 : i);
        if (found && foundAt < i)
            spans.take(foundAt, i);
        // The setting's label: "Kleinste Äußerung 164 ms".
        static const Words::KeySet least = Words::keys({"kleinste", "kleinsten", "kürzeste", "kürzesten",
                                                        "minimale", "minimalen", "shortest", "minimum"});
        if (found && foundAt > 0 && foundAt <= i) {
            if (clause.tokens[foundAt - 1].kind == Token::Kind::word && least.contains(clause.tokens[foundAt - 1].key))
                spans.take(foundAt - 1);
        } else if (found && foundAt > i)
            spans.take(foundAt);
        // "unter -50 dB", "mit 200 ms": the word that binds the figure.
        for (std::size_t j = i; j-- > 0 && ((clause.in(j, linkers) && spans.take(j)) ||
                                            (clause.in(j, Words::pauseThreshold()) && spans.take(j)));)
            ;
        // Lengths are kept in seconds: 164 ms gives 0.164 and 2 min gives 120. A figure without a
        // unit passes through unchanged, so for the minimum silence a bare 1 is one second.
        const double seconds = Words::milliseconds().contains(unit)  ? v / 1000
                               : Words::minuteUnits().contains(unit) ? v * 60
                                                                     : v;
        // For the short settings a bare figure above 2 is read as milliseconds and anything up to
        // 2 as seconds: 200 gives 0.2, 0.5 stays 0.5, and 2 is still two seconds. A figure with a
        // time unit skips this guess.
        auto fine = [&](std::optional<double>& field) {
            if (!field)
                field = timeUnit ? seconds : v > 2 ? v / 1000 : v;
        };
        // A length with a unit but no name is the minimum silence, as 0.8 in "ab 0,8 s". A bare
        // number without a name sets nothing.
        if (!found) {
            if (timeUnit && !out.minimumSilence)
                out.minimumSilence = seconds;
            continue;
        }
        switch (*found) {
        case Slot::threshold:
            // The sign is forced, so "50 dB" and "-50 dB" both give -50.
            if (!out.threshold)
                out.threshold = -std::abs(v);
            break;
        case Slot::silence:
            if (!out.minimumSilence)
                out.minimumSilence = seconds;
            break;
        case Slot::sound:
            fine(out.minimumSound);
            break;
        case Slot::preRoll:
            fine(out.preRoll);
            break;
        case Slot::postRoll:
            fine(out.postRoll);
            break;
        case Slot::fade:
            fine(out.fade);
            break;
        case Slot::target:
            // Needs a time unit and stays true once set. A length to shorten pauses to marks a
            // different kind of order.
            out.targetNamed = out.targetNamed || timeUnit;
            break;
        }
    }
    return out;
}

// Each take both looks for a word and marks it as read, so a later term of a chain runs only once
// the earlier ones have matched. Any one of three wordings is enough.
bool isStripSilence(const Clause& clause, Spans& spans) {
    if (spans.take(clause.where(SilenceWords::names())) ||
        spans.take(clause.wherePhrase({"strip", "silence"})))
        return true;
    // The order says the gaps must not be closed. With a pause word or a remove verb beside it,
    // that means silencing in place rather than shortening.
    if (spans.take(clause.where(Words::negations())) &&
        spans.take(clause.whereStem(SilenceWords::closing())) &&
        (spans.take(clause.where(Words::pauses())) ||
         spans.take(clause.whereStem(SilenceWords::removeVerbs()))))
        return true;
    // Removing silence counts only without a shorten verb and without a target length. The figures
    // are read here just for that second test; buildStripSilence reads them again for the
    // settings.
    if (spans.take(clause.where(SilenceWords::silence())) &&
        spans.take(clause.whereStem(SilenceWords::removeVerbs())) &&
        !spans.take(clause.whereStem(SilenceWords::shortenVerbs())))
        return !silenceValues(clause, spans, valuesOf(clause, {})).targetNamed;
    return false;
}

} // namespace PodcastCore::AssistantInterpreter

namespace PodcastCore::AssistantInterpreter {

namespace {

// Turns session frames into seconds before formatting them as a time.
std::string at(std::int64_t frames) {
    return time(static_cast<double>(frames) / sessionRate);
}

// Why silence and filler removal pass the track by; empty when they clean it.
std::string passedBy(const AssistantContext::TrackInfo& t) {
    // The track's own reason comes before the locked group, so a track with both shows only the
    // first.
    if (!t.skipped.empty())
        return t.skipped;
    return t.lockedGroup.empty() ? std::string() : "Schnittgruppe „" + t.lockedGroup + "“ gesperrt";
}

// k is the zero-based index into context.tracks, while the number shown to the user starts at 1.
std::string trackLabel(std::size_t k, const AssistantContext& context) {
    return AssistantTrackNames::quoted(static_cast<std::int64_t>(k + 1), context.tracks[k].name);
}

} // namespace

// The frame of a cleanup order: the tracks named, else the selected tracks when the order says so, else all;
// the scope it says.
Frame cleanupFrame(AssistantCommandID id, const Clause& clause, const AssistantContext& context) {
    Frame frame = targets(id, clause, context);
    if (!frame.include.empty() || !frame.exclude.empty()) {
        if (!std::holds_alternative<std::vector<AssistantTrackRef>>(frame.tracks.value)) {
            std::vector<AssistantTrackRef> refs = frame.include;
            refs.insert(refs.end(), frame.exclude.begin(), frame.exclude.end());
            frame.tracks = AssistantTracks::list(std::move(refs));
        }
    } else if (frame.spans.take(clause.where(Words::trackWords())) &&
               frame.spans.take(clause.where(SilenceWords::selected()))) {
        // Reached only when no track is named or excluded, and only when a track word and a word
        // for "selected" both occur.
        frame.tracks = AssistantTracks::selected();
    } else {
        frame.tracks = AssistantTracks::all();
    }
    frame.scope = saidScope(clause, frame.spans, true);
    return frame;
}

// tracksTaken says that words like "selected" may already describe tracks. Then only a noun for a
// range opens the selection scope, so "selected tracks" does not also narrow the order in time.
Frame::Scope saidScope(const Clause& clause, Spans& spans, bool tracksTaken) {
    if (spans.take(clause.where(tracksTaken ? SilenceWords::selectionNouns() : Words::selectionScope()))) {
        spans.take(clause.where(Words::selectionScope())); // "im markierten Bereich"
        return Frame::Scope::selection;
    }
    // The selection was tested first and wins if both are said. Unsaid is kept apart from whole
    // because cleanupScope may then have to ask.
    return spans.take(clause.where(Words::wholeScope())) ? Frame::Scope::whole : Frame::Scope::unsaid;
}

// Turns the tracks and scope of an order into ids and a range, or throws what the user must fix
// first. Empty trackIDs mean all tracks and an empty range means the whole session.
CleanupScope cleanupScope(const std::string& action, const AssistantTracks& tracks, bool selectionOnly,
                          bool wholeSession, const AssistantContext& context) {
    CleanupScope out;
    // A range whose ends coincide is only a cursor position and counts as no selection.
    const bool marked = context.range && context.range->lower != context.range->upper;
    if (selectionOnly) {
        if (!marked)
            throw AssistantError(AssistantError::Kind::missingContext,
                                 "„" + action + " in der Auswahl“ braucht einen ausgewählten Zeitbereich.");
        out.range = context.range;
    }
    if (std::holds_alternative<AssistantTracks::Selected>(tracks.value)) {
        // The example in the message depends on an exact comparison with the action text that
        // resolveSilence passes. Changing that text in one place would make a silence order show
        // the filler example.
        if (context.selectedTracks.empty())
            throw AssistantError(AssistantError::Kind::missingContext,
                                 "Welche Spur? Eine Spur auswählen oder nennen, z. B. „Entferne " +
                                     std::string(action == "Stille entfernen" ? "Stille" : "Füllwörter") +
                                     " auf Spur 2“.");
        out.trackIDs = context.selectedTracks;
    } else if (std::holds_alternative<AssistantTracks::All>(tracks.value)) {
        // Working in the selection on "all" tracks means the selected tracks if there are some.
        // Otherwise trackIDs stays empty and all tracks are meant.
        if (selectionOnly && !context.selectedTracks.empty())
            out.trackIDs = context.selectedTracks;
    } else {
        // A track named twice is kept once, at its first mention, so it appears once in the plan's
        // line.
        std::vector<Base::UUID> ids;
        for (const auto& ref : std::get<std::vector<AssistantTrackRef>>(tracks.value)) {
            const Base::UUID id = trackID(ref, context);
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        // A track without clips is an error only when named. Under "all" or "selected" the loop
        // further down just leaves it out.
        for (const auto& id : ids)
            for (std::size_t k = 0; k < context.tracks.size(); ++k)
                if (context.tracks[k].id == id && !context.tracks[k].hasClips)
                    throw AssistantError(AssistantError::Kind::missingContext,
                                         "Spur " + std::to_string(k + 1) + " „" + context.tracks[k].name +
                                             "“ hat keine Audioclips.");
        out.trackIDs = std::move(ids);
    }
    // A plan whose run would clean no track at all is refused here, with the reasons, not at the run.
    std::string passed;
    // Refuses only if at least one track in scope has clips and each such track is passed by. With
    // two tracks, one locked and one free, the order goes through. If no track in scope has clips,
    // passed stays empty and nothing is thrown here.
    bool cleaned = false;
    for (std::size_t k = 0; k < context.tracks.size(); ++k) {
        const auto& t = context.tracks[k];
        if (!t.hasClips || (out.trackIDs && std::find(out.trackIDs->begin(), out.trackIDs->end(), t.id) ==
                                                out.trackIDs->end()))
            continue;
        if (passedBy(t).empty())
            cleaned = true;
        else
            passed += (passed.empty() ? "" : ", ") + trackLabel(k, context) + " (" + passedBy(t) + ")";
    }
    if (!cleaned && !passed.empty())
        throw AssistantError(AssistantError::Kind::missingContext,
                             "„" + action + "“ würde jede Spur überspringen: " + passed + ".");
    // Ask only when the order left the scope open and a real range is marked; without one there is
    // nothing to choose between.
    out.ask = !selectionOnly && !wholeSession && marked;
    return out;
}

// Needs context.range to be set, since it is dereferenced for the label. resolveSilence calls this
// only after cleanupScope set ask, which requires a marked range. Each option carries the complete
// step with its scope settled, so the answer needs no second reading.
AssistantMissing scopeQuestion(const AssistantStep& step, const AssistantContext& context) {
    AssistantMissing missing{"Soll die gesamte Session bearbeitet werden oder nur der markierte Bereich?",
                             {},
                             AssistantQuestion::Slot::scope(),
                             std::nullopt};
    missing.options.emplace_back("Gesamte Session", std::vector<AssistantStep>{scoped(step, false)});
    missing.options.emplace_back("Nur der markierte Bereich · " + at(context.range->lower) + "–" +
                                     at(context.range->upper),
                                 std::vector<AssistantStep>{scoped(step, true)});
    return missing;
}

// The run passes a track by that is not heard or that a locked edit group holds; the line says so, so the
// plan never names more than it does.
std::string cleanupTracksLine(const std::optional<std::vector<Base::UUID>>& ids,
                              const AssistantContext& context) {
    std::string out;
    if (!ids) {
        std::string passed;
        for (std::size_t k = 0; k < context.tracks.size(); ++k)
            if (context.tracks[k].hasClips && !passedBy(context.tracks[k]).empty())
                passed += (passed.empty() ? "" : ", ") + trackLabel(k, context) + " (" +
                          passedBy(context.tracks[k]) + ")";
        return "alle Mikrofonspuren" + (passed.empty() ? "" : " · übersprungen: " + passed);
    }
    // Follows the order of ids, not of the session. An id that matches no track adds nothing, and
    // an empty list gives an empty text.
    for (const auto& id : *ids)
        for (std::size_t k = 0; k < context.tracks.size(); ++k)
            if (context.tracks[k].id == id)
                out += (out.empty() ? "" : ", ") + trackLabel(k, context) +
                       (passedBy(context.tracks[k]).empty()
                            ? ""
                            : " (wird übersprungen: " + passedBy(context.tracks[k]) + ")");
    return out;
}

// Reads the order into settings without resolving track ids or the range; that is left to
// resolveSilence.
ClauseResult buildStripSilence(const Clause& clause, Spans& spans, const AssistantContext& context) {
    SilenceSettings s;
    const Frame frame = cleanupFrame(AssistantCommandID::stripSilence, clause, context);
    // cleanupFrame marks words in the frame's own spans. They are merged back so that the caller's
    // spans also cover the words for tracks and scope.
    spans.take(frame.spans.positions);
    s.tracks = frame.tracks;
    s.selectionOnly = frame.scope == Frame::Scope::selection;
    s.wholeSession = frame.scope == Frame::Scope::whole;
    const SilenceValues v = silenceValues(clause, spans, frame.values);
    // A setting the order does not mention keeps the default from SilenceSettings.
    s.thresholdDB = v.threshold.value_or(s.thresholdDB);
    s.minimumSilenceSeconds = v.minimumSilence.value_or(s.minimumSilenceSeconds);
    s.minimumSoundSeconds = v.minimumSound.value_or(s.minimumSoundSeconds);
    s.preRollSeconds = v.preRoll.value_or(s.preRollSeconds);
    s.postRollSeconds = v.postRoll.value_or(s.postRollSeconds);
    s.fadeSeconds = v.fade.value_or(s.fadeSeconds);
    return {ClauseResult::Steps{{AssistantStep::stripSilence(s)}, Kind::Plain::stripSilence}};
}

// Completes the settings for the run. It leaves by exception in two ways: an AssistantError
// refuses the order, while an AssistantMissing puts the scope question to the user.
SilenceSettings resolveSilence(const SilenceSettings& settings, const AssistantContext& context) {
    // Checked first, so an impossible figure is refused before the user is asked about scope.
    if (auto text = settings.outOfRange())
        throw AssistantError(AssistantError::Kind::outOfRange, *text);
    // A range the order said is the scope; the tracks are read as for the whole session.
    const bool said = settings.range && !settings.selectionOnly;
    // Passing true for a said range keeps cleanupScope from asking and from demanding a marked
    // one. It then returns no range, which is why the said range is put back below.
    const CleanupScope scope = cleanupScope("Stille entfernen", settings.tracks, settings.selectionOnly,
                                            settings.wholeSession || said, context);
    if (scope.ask)
        throw scopeQuestion(AssistantStep::stripSilence(settings), context);
    // Only trackIDs and range are filled in; the flags and figures stay as given. With
    // selectionOnly the range marked now replaces the one in the settings.
    SilenceSettings out = settings;
    out.trackIDs = scope.trackIDs;
    out.range = said ? settings.range : scope.range;
    return out;
}

// Expects settings from resolveSilence, because unresolved ones have no trackIDs and would read as
// all tracks.
std::string silenceLine(const SilenceSettings& s, const AssistantContext& context) {
    std::string out = "Stille entfernen";
    auto part = [&](const std::string& p) { out += " · " + p; };
    // Left out for the whole session, so a line without a range means no limit in time.
    if (s.range)
        part("Bereich " + at(s.range->lower) + "–" + at(s.range->upper));
    part(cleanupTracksLine(s.trackIDs, context));
    part("unter " + SilenceText::decibels(s.thresholdDB));
    part("ab " + SilenceText::seconds(s.minimumSilenceSeconds));
    part("Äußerungen ab " + SilenceText::milliseconds(s.minimumSoundSeconds));
    part("Vorlauf " + SilenceText::milliseconds(s.preRollSeconds));
    part("Nachlauf " + SilenceText::milliseconds(s.postRollSeconds));
    part("Fades " + SilenceText::milliseconds(s.fadeSeconds));
    part("nichts rückt zusammen");
    return out;
}

} // namespace PodcastCore::AssistantInterpreter
