// Filler-word orders: their vocabulary, the test for a wish to keep every position in place, the reading
// of sensitivity, gap mode and lengths, their check and their line.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>

namespace PodcastCore::AssistantInterpreter {

namespace FillerWords {

// Built on the first call and then shared, so the reference handed out stays valid for the rest of
// the program. The other word sets here work the same way.
const Words::KeySet& nouns() {
    static const Words::KeySet set = Words::words({Words::Role::fillerNoun});
    return set;
}
// The role's words plus one extra inflected form, "sichere".
const Words::KeySet& strict() {
    static const Words::KeySet set = Words::words({Words::Role::strict}, {"sichere"});
    return set;
}
const Words::KeySet& loose() {
    static const Words::KeySet set =
        Words::words({Words::Role::loose});
    return set;
}
const Words::KeySet& normal() {
    static const Words::KeySet set = Words::words({Words::Role::normal});
    return set;
}
// Union of the three levels' words with the role's own, for callers that need to know that
// sensitivity is mentioned but not which level.
const Words::KeySet& sensitivity() {
    static const Words::KeySet set = [] {
        Words::KeySet s = Words::words({Words::Role::sensitivity});
        // Pointers keep the loop from copying the three sets.
        for (const auto* part : {&strict(), &loose(), &normal()})
            s.insert(part->begin(), part->end());
        return s;
    }();
    return set;
}

} // namespace FillerWords

// True when the gaps are to stay open. The words that decided it are taken from the clause, so the
// caller must call this once and keep the result.
bool keepsPositions(const Clause& clause, Spans& spans) {
    static const Words::KeySet inplace = Words::words({Words::Role::inPlace});
    static const Words::KeySet off = Words::words({}, {"aus", "off"}), on = Words::words({}, {"an", "ein",
                                                                                              "on"});
    // The setting's label and its state: "Zusammenrücken aus".
    const auto& t = clause.tokens;
    // The label must stand directly before its state. Writing the bound as i + 1 < size also keeps
    // an empty clause from wrapping around below zero.
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].kind == Token::Kind::word && t[i + 1].kind == Token::Kind::word &&
            (off.contains(t[i + 1].key) || on.contains(t[i + 1].key)) &&
            std::any_of(SilenceWords::closing().begin(), SilenceWords::closing().end(),
                        [&](const std::string& stem) { return t[i].key.starts_with(stem); })) {
            spans.take(i, i + 1);
            // An "an" or "on" ends the reading here with false, before the negations and phrases
            // below are tried.
            return off.contains(t[i + 1].key);
        }
    // Without a label and state, a negation counts only together with a closing word, while the
    // fixed phrases and the in-place words count by themselves.
    return (spans.take(clause.where(Words::negations())) &&
            spans.take(clause.whereStem(SilenceWords::closing()))) ||
           spans.take(clause.wherePhrase({"ort", "und", "stelle"})) ||
           spans.take(clause.wherePhrase({"in", "place"})) || spans.take(clause.where(inplace));
}

} // namespace PodcastCore::AssistantInterpreter

namespace PodcastCore::AssistantInterpreter {

namespace {

enum class Keyword { none, crossfade, fade };

Keyword keywordOf(const Token& t) {
    if (t.kind != Token::Kind::word)
        return Keyword::none;
    // Crossfade is tested first, so it wins for a key found in both sets.
    if (Words::crossfade().contains(t.key))
        return Keyword::crossfade;
    if (Words::fades().contains(t.key))
        return Keyword::fade;
    return Keyword::none;
}

// An unset length leaves the settings' default alone, whereas 0 replaces it; "ohne Crossfade"
// depends on that difference.
struct FillerValues {
    std::optional<double> crossfade;
    std::optional<double> fade;
};

// Ties each number of the frame to a crossfade or fade word near it and converts it to seconds.
// Numbers with neither word nearby set nothing and are not taken.
FillerValues fillerValues(const Clause& clause, Spans& spans, const Frame& frame) {
    // Words that may stand between a keyword and its number, as in "Crossfade von 20 ms"; any
    // other word ends the search.
    static const Words::KeySet linkers =
        Words::keys({"von", "of", "mit", "with", "je", "jeweils", "als", "die", "der", "den", "the", "a",
                     "an", "ein", "einen", "eine", "auf", "to"});
    const auto& t = clause.tokens;
    FillerValues out;
    if (spans.take(frame.options.noCrossfade))
        out.crossfade = 0;
    for (const Frame::Value& said : frame.values) {
        // Written as a negated comparison so that NaN is dropped along with negative numbers.
        if (said.clock || !(said.value >= 0))
            continue;
        const std::size_t i = said.first;
        const double v = said.value;
        const bool ms = said.unit == Words::Role::millisecond, s = said.unit == Words::Role::second;
        // A bare number up to 1 is read as seconds and a larger one as milliseconds: "0,5" gives
        // 0.5, "300" gives 0.3. A unit settles it: "2 s" stays 2 and "1 ms" becomes 0.001.
        const double seconds = ms ? v / 1000 : v <= 1 ? v : s ? v : v / 1000;
        Keyword keyword = Keyword::none;
        std::size_t first = i, last = (ms || s) ? i + 1 : i;
        // Looks back first, at most three tokens. In "Crossfade 20 ms Fade 10 ms" the 20 thus
        // belongs to the crossfade, although "Fade" follows it directly.
        for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
            const Token& w = t[i - back];
            if (w.kind != Token::Kind::word)
                break;
            if (keywordOf(w) != Keyword::none) {
                keyword = keywordOf(w);
                first = i - back;
                break;
            }
            if (!linkers.contains(w.key))
                break;
        }
        // Nothing before the number, so the token after it and its unit is tried: "20 ms
        // Crossfade".
        if (keyword == Keyword::none) {
            const std::size_t next = i + ((ms || s) ? 2 : 1);
            if (next < t.size())
                keyword = keywordOf(t[next]);
            if (keyword != Keyword::none)
                last = next;
        }
        if (keyword != Keyword::none)
            spans.take(first, last);
        // A crossfade of 0, including the one from "ohne Crossfade", gives way to a later length;
        // otherwise the first length said stays. For fades the first one stays even when it is 0.
        if (keyword == Keyword::crossfade && (!out.crossfade || *out.crossfade == 0))
            out.crossfade = seconds;
        else if (keyword == Keyword::fade && !out.fade)
            out.fade = seconds;
    }
    return out;
}

// The cast makes this a floating-point division, so half of sessionRate gives 0.5 seconds rather
// than 0.
std::string at(std::int64_t frames) {
    return time(static_cast<double>(frames) / sessionRate);
}

} // namespace

// Reads the clause into one step. Tracks stay as they were said; resolveFillers turns them into
// track IDs and a range later.
ClauseResult buildFillers(const Clause& clause, Spans& spans, const AssistantContext& context) {
    FillerSettings s;
    static const Words::KeySet taking = Words::words({Words::Role::takeOut}, {"raus", "heraus"});
    spans.take(clause.whereStem(SilenceWords::removeVerbs()));
    spans.take(clause.where(taking));
    spans.take(clause.wherePhrase({"filler", "words"}));
    const Frame frame = cleanupFrame(AssistantCommandID::removeFillers, clause, context);
    spans.take(frame.spans.positions);
    s.tracks = frame.tracks;
    s.selectionOnly = frame.scope == Frame::Scope::selection;
    s.wholeSession = frame.scope == Frame::Scope::whole;
    // A wish to review is tested before the direct words and wins when both are said. With
    // neither, the field keeps its default.
    if (spans.take(clause.whereStem(Words::reviewStems())))
        s.review = true;
    else if (spans.take(clause.where(Words::directWords())))
        s.review = false;
    // Strict is tested before loose, so an order naming both becomes strict; with neither the
    // level is normal.
    s.sensitivity = spans.take(clause.where(FillerWords::strict()))  ? FillerSettings::Sensitivity::strict
                    : spans.take(clause.where(FillerWords::loose())) ? FillerSettings::Sensitivity::loose
                                                                     : FillerSettings::Sensitivity::normal;
    s.closeGaps = !keepsPositions(clause, spans);
    const FillerValues v = fillerValues(clause, spans, frame);
    s.crossfadeSeconds = v.crossfade.value_or(s.crossfadeSeconds);
    s.fadeSeconds = v.fade.value_or(s.fadeSeconds);
    return {ClauseResult::Steps{{AssistantStep::removeFillers(s)}, Kind::Plain::fillers}};
}

// Works on a copy and throws in two cases: a value out of range, or a scope that has to be asked
// for. The range check comes first, so nobody is asked about tracks for an order that would fail
// anyway.
FillerSettings resolveFillers(const FillerSettings& settings, const AssistantContext& context) {
    if (auto text = settings.outOfRange())
        throw AssistantError(AssistantError::Kind::outOfRange, *text);
    // A range the order said is the scope; the tracks are read as for the whole session.
    const bool said = settings.range && !settings.selectionOnly;
    const CleanupScope scope = cleanupScope("Füllwörter entfernen", settings.tracks, settings.selectionOnly,
                                            settings.wholeSession || said, context);
    // The question carries the settings as ordered, without the track IDs and range filled in
    // below.
    if (scope.ask)
        throw scopeQuestion(AssistantStep::removeFillers(settings), context);
    FillerSettings out = settings;
    out.trackIDs = scope.trackIDs;
    // With selectionOnly set, a range already in the settings is replaced by the one from the
    // scope.
    out.range = said ? settings.range : scope.range;
    return out;
}

// Expects settings that went through resolveFillers, since it prints the track IDs and the range
// set there.
std::string fillerLine(const FillerSettings& s, const AssistantContext& context) {
    std::string out = "Füllwörter entfernen";
    auto part = [&](const std::string& p) { out += " · " + p; };
    if (s.range)
        part("Bereich " + at(s.range->lower) + "–" + at(s.range->upper));
    part(cleanupTracksLine(s.trackIDs, context));
    part(std::string("Empfindlichkeit ") + (s.sensitivity == FillerSettings::Sensitivity::strict ? "streng"
                                            : s.sensitivity == FillerSettings::Sensitivity::loose
                                                ? "locker"
                                                : "normal"));
    // Only the length that matters for the chosen gap mode is shown: the crossfade when gaps
    // close, the fades when positions stay.
    if (s.closeGaps) {
        part("rückt zusammen");
        part(s.crossfadeSeconds > 0 ? "Crossfade " + FillerSettings::milliseconds(s.crossfadeSeconds)
                                    : std::string("ohne Crossfade"));
    } else {
        part("an Ort und Stelle");
        part("Fades " + FillerSettings::milliseconds(s.fadeSeconds));
    }
    if (s.review == true)
        part("Vorschläge zuerst prüfen");
    return out;
}

} // namespace PodcastCore::AssistantInterpreter
