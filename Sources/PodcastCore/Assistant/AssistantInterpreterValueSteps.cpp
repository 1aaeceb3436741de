// The builders that read values out of a clause before they make a step: pause shortening, fade
// lengths, new tracks and audio export.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <cmath>

namespace PodcastCore::AssistantInterpreter {

namespace {

using Plain = Kind::Plain;
using Steps = std::vector<AssistantStep>;
using Options = std::vector<std::pair<std::string, Steps>>;

// Each of these three helpers fills one alternative of ClauseResult, so a builder ends in exactly
// one of steps, a failure or a question. Arguments come by value and are moved on, so callers can
// hand over temporaries or move their vectors in.
ClauseResult steps(Steps s, Kind kind) {
    return {ClauseResult::Steps{std::move(s), kind}};
}
ClauseResult failure(AssistantError::Kind kind, std::string message) {
    return {ClauseResult::Failure{AssistantError(kind, std::move(message))}};
}
ClauseResult question(std::string prompt, Options options, AssistantQuestion::Slot slot) {
    return {ClauseResult::Question{std::move(prompt), std::move(options), std::move(slot)}};
}

// The two flags are adjacent bools, so swapped arguments would compile silently: selection comes
// first, whole second. Lengths are in seconds, the threshold in dB.
PauseSettings pauses(double minimum, double target, double threshold, bool selection, bool whole) {
    PauseSettings s;
    s.minimumSeconds = minimum;
    s.targetSeconds = target;
    s.thresholdDB = threshold;
    s.selectionOnly = selection;
    s.wholeSession = whole;
    return s;
}

// Matches the whole key exactly, and several spellings share a format, so "wave" gives F::wav and
// "m4a" gives F::aac. An unlisted key gives nullopt, which callers read as "this word names no
// format".
std::optional<AssistantExportRequest::Format> format(const std::string& key) {
    using F = AssistantExportRequest::Format;
    static const std::vector<std::pair<std::string_view, F>> table = {
        {"wav", F::wav},   {"wave", F::wav}, {"bwf", F::bwf},   {"broadcast", F::bwf},
        {"aiff", F::aiff}, {"aif", F::aiff}, {"caf", F::caf},   {"mp3", F::mp3},
        {"aac", F::aac},   {"m4a", F::aac},  {"alac", F::alac}, {"lossless", F::alac}};
    for (const auto& [k, f] : table)
        if (key == k)
            return f;
    return std::nullopt;
}

// A whole export value; none for what no 64-bit integer holds (then no export value fits).
std::optional<std::int64_t> rounded(double x) {
    // The check has to come before the cast, since casting NaN, infinity or a value outside the
    // 64-bit range is undefined. The bound also lies below 2^53, where a double still holds every
    // whole number exactly.
    if (!std::isfinite(x) || std::abs(x) > 9e15)
        return std::nullopt;
    // Rounds to nearest rather than cutting off, so a product such as 44.1 * 1000 ends as 44100
    // even if the double lands slightly below it.
    return static_cast<std::int64_t>(std::round(x));
}

} // namespace

// Asks the same table that buildExport reads formats from, so both agree on which words are
// formats. A new spelling needs adding in that table alone.
bool namesExportFormat(const std::string& key) {
    return format(key).has_value();
}

// Sorts the figures in two passes: the first gives each figure to the slot its label names, the
// second fills the slots still empty by position. Each value's first and last must index into this
// clause's tokens. Results are in seconds and dB, and a slot nobody named stays empty so that the
// caller can choose a default or ask.
PauseValues pauseValues(const Clause& clause, Spans& spans, const std::vector<Frame::Value>& said) {
    static const Words::KeySet passed = Words::keys(
        {"als", "than", "then", "etwa", "ca", "circa", "jeweils", "je", "just", "at", "von", "of"});
    const auto& t = clause.tokens;
    PauseValues out;
    // The pointers refer into said, which is not changed here, and they are used only before the
    // function returns.
    std::vector<std::pair<double, const Frame::Value*>> unlabelled; // seconds, the value said
    const auto timeUnit = [](const Frame::Value& x) {
        using R = Words::Role;
        return x.unit == R::millisecond || x.unit == R::second || x.unit == R::minute;
    };
    for (const auto& x : said) {
        // Clock positions are no lengths, so they are skipped without being marked as read.
        if (x.clock)
            continue;
        const std::size_t i = x.first;
        const double v = x.value;
        std::optional<std::size_t> p;
        // Walks back from the figure over filler words to the nearest other token, which becomes
        // the label. In "über etwa 2 s" it passes "etwa" and stops at "über". The test decrements
        // before use, so a figure at index 0 runs no pass and has no label.
        for (std::size_t j = i; j-- > 0;)
            if (!(t[j].kind == Token::Kind::word && passed.contains(t[j].key))) {
                p = j;
                break;
            }
        const std::string label = p ? t[*p].key : std::string();
        // Decibels make a threshold whatever the label says. Without that unit a threshold word
        // must stand before the figure, directly or with "minus" between, and a time unit rules
        // this reading out.
        const bool threshold =
            x.unit == Words::Role::decibel ||
            (!timeUnit(x) && p &&
             (Words::pauseThreshold().contains(label) ||
              (label == "minus" && *p > 0 && Words::pauseThreshold().contains(t[*p - 1].key))));
        // The label a figure was read by ("über", "auf", "Schwelle minus"), the words it passed with it.
        const bool minusLabel = label == "minus" && *p > 0 && Words::pauseThreshold().contains(t[*p - 1].key);
        const bool labelled = p && (Words::pauseThreshold().contains(label) || Words::pauseMinimum().contains(label) ||
                                    Words::pauseTarget().contains(label) || minusLabel);
        // Marks everything from the label to the figure, fillers included, then the unit. For
        // "Schwelle minus 40 dB" the span starts one word earlier, at "Schwelle", because the
        // label found is "minus".
        const auto take = [&, i] {
            spans.take(labelled ? (minusLabel ? *p - 1 : *p) : i, i);
            if (timeUnit(x) || x.unit == Words::Role::decibel)
                spans.take(x.last);
        };
        // A figure without a label is not marked yet. That happens in the second pass, and only if
        // a slot takes it.
        if (labelled || threshold)
            take();
        if (threshold) {
            // The sign is forced negative, so "40 dB" and "minus 40 dB" both give -40. If several
            // thresholds are said, the last one stays.
            out.threshold = -std::abs(v);
            continue;
        }
        // A bare number counts as seconds: 500 ms becomes 0.5, 2 minutes become 120, and a plain 2
        // stays 2.
        const double seconds = x.unit == Words::Role::millisecond ? v / 1000
                               : x.unit == Words::Role::minute    ? v * 60
                                                                  : v;
        // The first figure with a label keeps the slot. A later one with the same label joins the
        // unlabelled figures instead of overwriting it.
        if (p && Words::pauseMinimum().contains(label) && !out.minimum)
            out.minimum = seconds;
        else if (p && Words::pauseTarget().contains(label) && !out.target)
            out.target = seconds;
        else
            unlabelled.emplace_back(seconds, &x);
    }
    // A figure no slot took stays unread ("… auf 1 s 2").
    const auto unit = [&](const Frame::Value* x) {
        spans.take(x->first);
        if (timeUnit(*x) || x->unit == Words::Role::decibel)
            spans.take(x->last);
    };
    // Position decides from here: the minimum is filled before the target. "1 s 0,4 s" gives
    // minimum 1 and target 0.4. In "2 s auf 0,5 s" the target is already 0.5, so the lone
    // unlabelled 2 becomes the minimum.
    if (out.minimum) {
        if (!out.target && !unlabelled.empty()) {
            out.target = unlabelled[0].first;
            unit(unlabelled[0].second);
        }
    } else {
        if (!unlabelled.empty()) {
            out.minimum = unlabelled[0].first;
            unit(unlabelled[0].second);
        }
        if (!out.target && unlabelled.size() > 1) {
            out.target = unlabelled[1].first;
            unit(unlabelled[1].second);
        }
    }
    return out;
}

// Makes a step as soon as a length is known or tracks are named, and otherwise asks with
// ready-made options. The threshold and the scope are read before that choice, so they go into the
// step, the options and the question's slot alike.
ClauseResult buildPauses(const Clause& clause, Spans& spans, const AssistantContext& context) {
    // Shortening moves every track at once, so the tracks the frame names are left unread for the round trip
    // to refuse by their words, and no number of theirs is read as a length ("außer Spur 2 über 2 s").
    Frame frame = targets(AssistantCommandID::shortenPauses, clause, context);
    // The scope said in the clause replaces the one targets() found, and it must be set before the
    // two flags below are derived from it. Both compare the same enum value, so at most one of
    // them is true.
    frame.scope = saidScope(clause, spans, false);
    spans.take(clause.whereStem(Words::pauseVerbs()));
    spans.take(clause.whereStem(SilenceWords::shortenVerbs()));
    spans.take(clause.where(Words::allWords())); // "alle Pausen"
    const bool selection = frame.scope == Frame::Scope::selection;
    const bool whole = frame.scope == Frame::Scope::whole;
    const PauseValues values = pauseValues(clause, spans, frame.values);
    const double threshold = values.threshold.value_or(PauseSettings::defaultThresholdDB);
    // Tracks named make no question: the plan meets the round trip, which refuses them by their words, and a
    // clause the next piece continues ("Stille auf Spur 1 und 2 entfernen") is read again with it.
    const bool tracksNamed = !frame.include.empty() || !frame.exclude.empty();
    // One length is enough, the other takes its default: "Pausen über 2 s" sets the minimum to 2
    // and leaves the target at PauseSettings::defaultTarget. A threshold alone does not count as a
    // length and still leads to the question.
    if (values.minimum || values.target || tracksNamed)
        return steps({AssistantStep::shortenPauses(pauses(
                         values.minimum.value_or(PauseSettings::defaultMinimum),
                         values.target.value_or(PauseSettings::defaultTarget), threshold, selection, whole))},
                     Plain::pauses);
    Options options;
    // The numbers in each title repeat the values beside it, so change both together or the user
    // picks something other than what is shown.
    for (auto [title, minimum, target] :
         {std::tuple{"Über 1 s auf 0,4 s", 1.0, 0.4}, std::tuple{"Über 1,5 s auf 0,5 s", 1.5, 0.5},
          std::tuple{"Über 2 s auf 0,7 s", 2.0, 0.7}})
        options.push_back(
            {title, {AssistantStep::shortenPauses(pauses(minimum, target, threshold, selection, whole))}});
    // A removal verb adds a fourth option, which strips silence instead of shortening pauses, and
    // changes the prompt to match. It uses the same threshold and selection flag as the other
    // options.
    const bool removing = spans.take(clause.whereStem(SilenceWords::removeVerbs()));
    if (removing) {
        SilenceSettings s;
        s.thresholdDB = threshold;
        s.minimumSilenceSeconds = 0.5;
        s.minimumSoundSeconds = 0.08;
        s.preRollSeconds = 0.1;
        s.postRollSeconds = 0.2;
        s.fadeSeconds = 0.01;
        s.tracks = AssistantTracks::all();
        s.selectionOnly = selection;
        options.push_back({"Stille entfernen · ohne Zusammenrücken", {AssistantStep::stripSilence(s)}});
    }
    // The slot carries the default lengths along with the threshold and scope already read, so
    // those two are not lost while the lengths are open.
    return question(
        removing ? "Wie sollen die Pausen entfernt werden?" : "Welche Pausen sollen gekürzt werden?",
        std::move(options),
        AssistantQuestion::Slot::pauseLengths(pauses(
            PauseSettings::defaultMinimum, PauseSettings::defaultTarget, threshold, selection, whole)));
}

// Checks run from refusals to values: contradictory wording and named tracks fail before any
// length is read, so a clause with a valid length is still refused. Without a length it asks,
// keeping the kind of fade and the side.
ClauseResult buildFades(const Clause& clause, Spans& spans) {
    const Frame::Options options = optionsOf(clause);
    const bool crossfade = spans.take(options.crossfade);
    bool joined = false;
    for (std::size_t i = 0; i < clause.tokens.size() && !joined; ++i)
        joined = joinsFades(clause.tokens, i);
    // "nur am Anfang" shapes the clip starts only, "nur am Ende" the ends only; "Fade-in 200 ms" keeps its
    // refusal.
    const bool atStart = spans.take(options.start);
    // Start and end are taken in separate statements so that both get marked. Joined with ||, the
    // second would be skipped whenever the first matched.
    const bool atEnd = spans.take(options.end);
    if (crossfade && (atStart || atEnd))
        return failure(AssistantError::Kind::unavailable,
                       "Crossfades liegen an den Schnittstellen der Auswahl; „am Anfang“ oder „am Ende“ "
                       "passt nicht dazu. Für einen Fade nur am Anfang: „Fade 500 ms nur am Anfang“.");
    AssistantFadeSide side = AssistantFadeSide::both;
    if (!joined && !crossfade) {
        const bool in = spans.take(options.fadeIn);
        const bool out = spans.take(options.fadeOut);
        // Exactly one of the two named is refused. Both named, or neither, means a plain fade on
        // both sides.
        if (in != out)
            return failure(AssistantError::Kind::unavailable,
                           "Nur Fade-in oder nur Fade-out mit Länge kann der "
                           "Assistent noch nicht. „Fade 500 ms“ legt beide an.");
        // One side alone narrows the fade. "Am Anfang" and "am Ende" together cancel out and leave
        // the side at both.
        if (atStart != atEnd)
            side = atStart ? AssistantFadeSide::in : AssistantFadeSide::out;
    }
    // This applies to crossfades as well, since the message picks its noun from the flag. Track
    // words are refused rather than ignored because the fade would otherwise land on the selection
    // instead of the tracks named.
    if (spans.take(clause.where(Words::trackWords())))
        return failure(
            AssistantError::Kind::notAllowed,
            tracksNotTaken(clause, crossfade ? "Crossfade" : "Fade") + "Fades wirken auf die aktuelle Auswahl. Den Bereich zuerst wählen, z. B. „Wähle 1:00 bis "
            "2:00 auf Spur 1 und Fade 500 ms“.");
    // The length step and the offered options are both built here, so they cannot differ in kind
    // or side. The side has no effect on a crossfade.
    auto step = [&](double ms) {
        return crossfade ? AssistantStep::crossfades(ms) : AssistantStep::fades(ms, side);
    };
    if (auto length = milliseconds(spans, valuesOf(clause, {})))
        return steps({step(*length)}, Plain::fades);
    Options lengths;
    for (double ms : {10.0, 100.0, 500.0})
        lengths.push_back({number(ms) + " ms", {step(ms)}});
    return question(crossfade ? "Wie lang sollen die Crossfades sein?" : "Wie lang sollen die Fades sein?",
                    std::move(lengths), AssistantQuestion::Slot::fadeLength(crossfade, side));
}

// Looks for a count by walking back from the token before the given index, stepping over
// adjectives. With "zwei", an adjective and then the noun, it marks the adjective and returns 2.
// The first token that is no plain adjective decides: it is marked and returned if it reads as an
// integer, otherwise the result is empty. Reaching the clause start also gives nothing.
std::optional<std::int64_t> count(std::size_t before, const Clause& clause, Spans& spans) {
    const auto& t = clause.tokens;
    for (std::size_t j = before; j-- > 0;) {
        if (t[j].kind != Token::Kind::word) {
            auto n = integer(t[j], true);
            if (n)
                spans.take(j);
            return n;
        }
        if (Words::adjectives().contains(t[j].key)) {
            // An adjective that itself reads as a number is the count, so this test must come
            // before the word is stepped over.
            if (auto n = integer(t[j], true)) {
                spans.take(j);
                return n;
            }
            spans.take(j);
            continue;
        }
        auto n = integer(t[j], true);
        if (n)
            spans.take(j);
        return n;
    }
    return std::nullopt;
}

// "mono" before "und eine stereo Spur": the adjective shares the track noun of the one after it.
static bool sharesNoun(const std::vector<Token>& t, std::size_t i) {
    std::size_t j = i + 1;
    if (j >= t.size() || !(t[j].key == "," || Words::isRole(t, j, Words::Role::joining)))
        return false;
    // Looks at no more than three tokens after the comma or joining word. In "mono und eine stereo
    // Spur" with mono at 0, "eine" at 2 is passed, "stereo" at 3 matches and "Spur" at 4 confirms
    // it. Only articles and numbers may stand between, so any other word ends the search.
    for (++j; j < t.size() && j <= i + 4; ++j) {
        if (Words::mono().contains(t[j].key) || Words::stereo().contains(t[j].key))
            return j + 1 < t.size() && Words::trackWords().contains(t[j + 1].key);
        if (!(Words::articles().contains(t[j].key) || t[j].kind == Token::Kind::number ||
              Words::numberWords().contains(t[j].key)))
            return false;
    }
    return false;
}

// Adds one step per mono or stereo mention, in the order said, so "eine mono und zwei stereo
// Spuren" gives one mono track and then two stereo tracks. If no mention is found, it asks for the
// channel type and keeps the count.
ClauseResult buildTracks(const Clause& clause, Spans& spans) {
    const auto& t = clause.tokens;
    Steps out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Kind::word)
            continue;
        // Zero means this word names no channel type. The branches go from compound words to an
        // adjective followed by a noun or "-", and last to an adjective sharing a later noun. A
        // bare "mono" matching none of them makes no step.
        std::int64_t channels = 0;
        if (Words::monoTracks().contains(t[i].key))
            channels = 1;
        else if (Words::stereoTracks().contains(t[i].key))
            channels = 2;
        else if ((Words::mono().contains(t[i].key) || Words::stereo().contains(t[i].key)) &&
                 i + 1 < t.size() && (Words::trackWords().contains(t[i + 1].key) || t[i + 1].key == "-"))
            channels = Words::mono().contains(t[i].key) ? 1 : 2;
        else if ((Words::mono().contains(t[i].key) || Words::stereo().contains(t[i].key)) && sharesNoun(t, i))
            channels = Words::mono().contains(t[i].key) ? 1 : 2; // "eine mono und eine stereo Spur"
        if (!channels)
            continue;
        spans.take(i);
        if (i + 1 < t.size() && (Words::trackWords().contains(t[i + 1].key) || t[i + 1].key == "-"))
            spans.take(i + 1);
        spans.take(clause.where(Words::addWords()));
        // A number before the track noun that is no count ("tausend", "2,5") is no single track.
        if (i > 0 && t[i - 1].kind == Token::Kind::number && !count(i, clause, spans))
            return failure(AssistantError::Kind::outOfRange,
                           "„" + t[i - 1].text + "“ ist keine Anzahl von Spuren.");
        // count() reads the tokens and not the marks, so calling it again after the check above
        // gives the same number. With no number said, one track is added.
        out.push_back(AssistantStep::addTracks(channels, count(i, clause, spans).value_or(1)));
    }
    if (!out.empty())
        return steps(std::move(out), Plain::addTracks);
    // Only the first track noun is used for the count, and the number goes into the prompt, both
    // answers and the slot, so "drei Spuren" still means three once the type is chosen.
    std::int64_t n = 1;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (Words::trackWords().contains(t[i].key)) {
            n = count(i, clause, spans).value_or(1);
            break;
        }
    return question(
        n == 1 ? std::string("Mono- oder Stereospur?") : std::to_string(n) + " Mono- oder Stereospuren?",
        {{"Mono", {AssistantStep::addTracks(1, n)}}, {"Stereo", {AssistantStep::addTracks(2, n)}}},
        AssistantQuestion::Slot::channels(n));
}

// Settles the format first, then scope and channels, and the numbers last, because a bare number
// means different things for different formats. Video, text and foreign formats are refused before
// any value is looked at.
ClauseResult buildExport(const Clause& clause, Spans& spans) {
    using F = AssistantExportRequest::Format;
    static const Words::KeySet video = Words::words({Words::Role::videoFormat}, {"video"});
    static const auto text =
        Words::stems({Words::Role::textExportStem});
    static const Words::KeySet selection = Words::words({}, {"auswahl", "bereich", "selection", "range",
                                                             "markierung", "ausgewählten", "ausgewählte"});
    static const Words::KeySet separate = Words::words({Words::Role::separate});
    if (spans.take(clause.where(video)))
        return failure(AssistantError::Kind::unavailable, "Video exportieren kann der Assistent noch nicht.");
    if (spans.take(clause.whereStem(text)))
        return failure(AssistantError::Kind::unavailable, "Der Assistent exportiert in Etappe 1 nur Audio.");
    const auto& t = clause.tokens;
    AssistantExportRequest r;
    static const Words::KeySet foreign = Words::words({Words::Role::foreignFormat});
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Token& token = t[i];
        if (token.kind != Token::Kind::word)
            continue;
        if (foreign.contains(token.key))
            return failure(AssistantError::Kind::unavailable, "Format " + token.text + " gibt es nicht.");
        // "Broadcast WAV" is one format, not a WAV after a Broadcast WAV.
        if (auto f = format(token.key)) {
            spans.take(i);
            // The reverse order needs no exception: in "WAV Broadcast" the later word simply
            // replaces the earlier one. For other formats too the last one said stays.
            if (!(r.format == F::bwf && *f == F::wav))
                r.format = f;
        }
    }
    // Must be computed after the whole format loop, so that the format may stand after the number:
    // "192 als MP3" reads like "MP3 192".
    const bool lossy = r.format == F::mp3 || r.format == F::aac;
    // Mono is checked first and wins if both are said. With neither, the request keeps its initial
    // setting.
    if (spans.take(clause.where(Words::mono())))
        r.mono = true;
    else if (spans.take(clause.where(Words::stereo())))
        r.mono = false;
    r.selectionOnly = spans.take(clause.where(selection));
    spans.take(clause.where(Words::wholeScope()));
    r.separateTracks = spans.take(clause.where(separate)) ||
                       spans.take(clause.wherePhrase({"separate", "tracks"})) ||
                       spans.take(clause.wherePhrase({"einzelne", "spuren"}));
    auto unfit = [](const Token& token) {
        return failure(AssistantError::Kind::notUnderstood,
                       "„" + token.text +
                           "“ passt zu keinem Exportwert. Beispiel: „Export WAV 48 kHz / 24 Bit“.");
    };
    const auto noValue = [](const Token& token) {
        return failure(AssistantError::Kind::notUnderstood, "„" + token.text + "“ passt zu keinem Exportwert.");
    };
    // A number that reads as no value ("1.2.3") is refused where it stands among the values.
    std::size_t seen = 0;
    // Moves a single cursor forward over the tokens and returns the first number without a value.
    // Each call continues where the last one stopped, so complaints come in the order of the text.
    const auto valueless = [&](std::size_t upTo) -> const Token* {
        for (; seen < upTo; ++seen)
            if (t[seen].kind == Token::Kind::number && !t[seen].value)
                return &t[seen];
        return nullptr;
    };
    bool rateSet = false;
    for (const Frame::Value& value : valuesOf(clause, {})) {
        if (const Token* bad = valueless(value.first))
            return noValue(*bad);
        const std::size_t i = value.first;
        seen = i + 1;
        const Token& token = t[i];
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // numbers. Clock times are refused here too.
        if (value.clock || !(value.value > 0))
            return noValue(token);
        const double v = value.value;
        // Writes the field only if the rounded number fits. Otherwise the field is left alone and
        // the false result leads to the refusal after the chain.
        auto set = [&](std::optional<std::int64_t>& field, double x) {
            auto n = rounded(x);
            if (!n)
                return false;
            field = n;
            return true;
        };
        bool ok = true;
        static const Words::KeySet units =
            Words::words({Words::Role::kilohertz, Words::Role::hertz, Words::Role::bit, Words::Role::kilobit,
                          Words::Role::kilo});
        const auto said = value.unit;
        spans.take(i);
        // Each take depends on the one before, so a slash is marked only after a known unit. In
        // "48 kHz / 24 Bit" the slash is marked, no "s" follows, and 24 keeps its own turn in the
        // loop.
        if ((clause.in(i + 1, units) && spans.take(i + 1)) && (clause.is(i + 2, "/") && spans.take(i + 2)))
            (clause.is(i + 3, "s") && spans.take(i + 3)); // "kbit/s"
        if (said == Words::Role::kilohertz) {
            ok = set(r.sampleRate, v * 1000);
            rateSet = true;
        } else if (said == Words::Role::hertz) {
            // "48.000 Hz": a thousands point, as German writes rates.
            const auto point = token.text.find('.');
            // True when exactly three characters follow the first point and there is no comma or
            // colon. "48.000" has its point at 2 and a length of 6, so 48 is scaled to 48000,
            // while "44100" has no point and stays as it is.
            const bool thousands = point != std::string::npos && point + 4 == token.text.size() &&
                                   token.text.find_first_of(",:") == std::string::npos;
            ok = set(r.sampleRate, thousands ? v * 1000 : v);
            rateSet = true;
        } else if (said == Words::Role::bit) {
            ok = set(r.bits, v);
        } else if (said == Words::Role::kilobit) {
            ok = set(r.bitrate, v);
        } else if (said == Words::Role::kilo) {
            // A bare "k" depends on the format: "MP3 192k" sets the bitrate to 192, "WAV 48k" the
            // sample rate to 48000.
            if (lossy) {
                ok = set(r.bitrate, v);
            } else {
                ok = set(r.sampleRate, v * 1000);
                rateSet = true;
            }
        } else if (v >= 8000) {
            // From here on no unit was recognised and the size decides, so the order of the
            // branches matters. A number this large is a rate in hertz for lossy formats too.
            ok = set(r.sampleRate, v);
            rateSet = true;
        } else if ((v == 44.1 || v == 48 || v == 88.2 || v == 96 || v == 176.4 || v == 192) && !rateSet &&
                   !lossy) {
            ok = set(r.sampleRate, v * 1000);
            rateSet = true;
        } else if (v == 16 || v == 24 || v == 32) {
            // For lossless formats these are bit depths, so "WAV 48 24" gives 48000 Hz and 24
            // bits. For lossy ones 32 is a bitrate, and 16 and 24 are refused.
            if (!lossy)
                ok = set(r.bits, v);
            else if (v >= 32)
                ok = set(r.bitrate, v);
            else
                ok = false;
        } else if (lossy && v >= 32 && v == std::round(v)) {
            ok = set(r.bitrate, v);
        } else {
            ok = false;
        }
        if (!ok)
            return unfit(token);
    }
    // Covers the tokens after the last value, or the whole clause when no value was found, which
    // the check inside the loop does not reach.
    if (const Token* bad = valueless(t.size()))
        return noValue(*bad);
    return steps({AssistantStep::exportAudio(r)}, Plain::exportAudio);
}

} // namespace PodcastCore::AssistantInterpreter
