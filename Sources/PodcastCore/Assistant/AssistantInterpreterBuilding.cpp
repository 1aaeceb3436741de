// Speaker-follow orders: the word test, the reading of one clause into a request (pairing by position,
// numbers by their nearest value word, switches with their negations) and the joining of two clauses.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore::AssistantInterpreter {

// Turns one clause about speaker-following cameras into a single step, and merges the steps of two
// such clauses. isSpeakerFollow decides whether a clause belongs here; buildSpeakerFollow then
// reads it in passes over the same tokens: cameras and tracks first, whose positions are marked as
// taken so that later passes leave them alone, then numbers, then switches, then the open word.
// What a pass has read is recorded in the caller's Spans. The order matters, because the switch
// pass writes the pause and interjection options again, using the seconds the number pass kept.
// combineSpeaker works on finished steps and no longer sees any tokens.
bool isSpeakerFollow(const Clause& clause, Spans& spans) {
    static const std::vector<std::vector<std::string_view>> pairs = {
        {"folgt", "audio"},    {"follows", "audio"},  {"kamera", "folgt"}, {"camera", "follows"},
        {"speaker", "follow"}, {"follow", "speaker"}, {"camera", "cuts"}};
    // Two neighbouring tokens are enough, so "folgt audio" already recognises "Video folgt Audio".
    // The first pair found ends the search, and the full phrase is then taken as well so that
    // "video" does not stay behind as an unread word.
    for (const auto& pair : pairs)
        if (spans.take(clause.wherePhrase(pair))) {
            spans.take(clause.wherePhrase({"video", "folgt", "audio"})); // the feature's name
            return true;
        }
    if (spans.take(clause.where(Words::speakerFollow())) ||
        spans.take(clause.whereStem(Words::interjections())))
        return true;
    // A level-distance word does not decide alone; the clause must hold a decibel value too.
    if (spans.take(clause.where(Words::dominance())) && decibels(clause, spans, valuesOf(clause, {}), false))
        return true;
    const auto& t = clause.tokens;
    // A wide-shot word counts unless a track word stands right before it, since "Spur Totale"
    // names a track. Nothing is taken here: buildSpeakerFollow takes the word once it is paired
    // with a camera or belongs to a switch.
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].kind == Token::Kind::word && Words::wide().contains(t[i].key) &&
            (i == 0 || !Words::trackWords().contains(t[i - 1].key)))
            return true;
    return false;
}

namespace {

using Request = AssistantSpeakerFollowRequest;

// The meanings a number can have. Overlap is missing because it is a plain on/off switch without a
// value; it appears in Option instead.
enum class Value { hold, attack, threshold, dominance, silence, interjection };
enum class Option { silence, overlap, interjection };

bool startsWithStem(const std::string& key, const std::vector<std::string>& stems) {
    return std::any_of(stems.begin(), stems.end(), [&](const std::string& s) { return key.starts_with(s); });
}

// The sets are asked in this order and the first hit wins, should a key stand in more than one.
// Interjections are compared by beginning, so inflected forms match. An empty result means the
// word gives a number no meaning.
std::optional<Value> classify(const std::string& key) {
    if (Words::hold().contains(key))
        return Value::hold;
    if (Words::attack().contains(key))
        return Value::attack;
    if (Words::speechThreshold().contains(key))
        return Value::threshold;
    if (Words::dominance().contains(key))
        return Value::dominance;
    if (Words::pauses().contains(key))
        return Value::silence;
    if (startsWithStem(key, Words::interjections()))
        return Value::interjection;
    return std::nullopt;
}

ClauseResult failure(std::string message) {
    return {ClauseResult::Failure{AssistantError(AssistantError::Kind::notUnderstood, std::move(message))}};
}

// Something a camera can be paired with: a track mention or a wide-shot word. Once used it is out
// of reach for later cameras, so one mention never serves two.
struct Candidate {
    std::size_t position = 0;
    std::optional<AssistantTrackRef> track; // none: a wide-shot word
    bool used = false;
};

// A word that switches an option, kept with its token index so that negations can be matched by
// which side of it they stand on.
struct SwitchMention {
    std::size_t position = 0;
    Option option = Option::silence;
    bool negated = false;
};

// "Zwischenrufe nicht ignorieren", "don't ignore": a negation right before the verb keeps them.
bool keepsInterjections(const Clause& clause, Spans& spans) {
    static const Words::KeySet ignore = Words::words({}, {"ignorieren", "ignoriert", "ignore"});
    const auto& t = clause.tokens;
    bool found = false;
    // The negation must touch the verb; with a word between them the pair is not recognised.
    // "dont" is how "don't" looks after norm has removed the apostrophe. Both tokens are taken.
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].kind == Token::Kind::word && t[i + 1].kind == Token::Kind::word && ignore.contains(t[i + 1].key) &&
            (Words::role(t[i].key) == Words::Role::negator || t[i].key == "dont")) {
            spans.take(i, i + 1);
            found = true;
        }
    return found;
}

} // namespace

// Returns either one step or a failure. The failures come from the number pass: a number without a
// value word, or one whose unit contradicts its meaning, refuses the whole clause instead of being
// dropped.
ClauseResult buildSpeakerFollow(const Clause& clause, Spans& spans, const AssistantContext& context) {
    const auto& t = clause.tokens;
    const std::size_t n = t.size();
    Request request;

    const std::vector<CameraMention> cameras = cameraMentions(clause, spans, context);
    const TrackMention tracks = trackRefs(clause, spans, context, true);
    // Tokens that belong to a camera or track. Without this mark the "2" of "Spur 2" would be read
    // as a value and fail for lack of a value word.
    std::vector<bool> taken(n, false);
    for (const auto& c : cameras)
        for (std::size_t p = c.first; p <= c.last && p < n; ++p)
            taken[p] = true;
    for (const auto p : tracks.used)
        if (p < n)
            taken[p] = true;
    auto isWord = [&](std::size_t p) { return t[p].kind == Token::Kind::word; };

    // Pairing by position alone: the nearest free candidate before a camera, else after it.
    std::vector<Candidate> candidates;
    std::vector<std::size_t> trackCandidate; // kept track mentions, by their candidate index
    for (const auto& m : tracks.mentions) {
        // When a track mention and a camera mention share a token, the camera reading wins and the
        // track is dropped. Both ends are inclusive.
        const bool onCamera = std::any_of(cameras.begin(), cameras.end(), [&](const CameraMention& c) {
            return m.first <= c.last && c.first <= m.last;
        });
        if (onCamera)
            continue;
        // Stores the index at which the next push_back lands, so this line has to stay before it.
        trackCandidate.push_back(candidates.size());
        candidates.push_back({m.first, m.ref});
    }
    for (std::size_t p = 0; p < n; ++p)
        if (!taken[p] && isWord(p) && Words::wide().contains(t[p].key))
            candidates.push_back({p, std::nullopt});
    // Sorting indices instead of the candidates keeps the indices in trackCandidate valid.
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].position < candidates[b].position;
    });
    // Each camera looks only between the end of the previous camera and the start of the next. In
    // "Spur 1 Kamera 2 Spur 2 Kamera 3" the first camera sees tracks on both sides and takes "Spur
    // 1" before it, which leaves "Spur 2" for the second. In "Kamera 1 Spur 1 Kamera 2 Spur 2"
    // nothing precedes the first camera, so each takes the track after it.
    for (std::size_t k = 0; k < cameras.size(); ++k) {
        const auto& camera = cameras[k];
        const long long previous = k == 0 ? -1 : static_cast<long long>(cameras[k - 1].last);
        const std::size_t next = k + 1 < cameras.size() ? cameras[k + 1].first : n;
        Candidate* before = nullptr;
        Candidate* after = nullptr;
        for (const auto index : order) {
            auto& c = candidates[index];
            if (c.used)
                continue;
            // The walk goes by position: "before" is overwritten until the last, nearest one
            // remains, while "after" keeps the first it meets. Both point into candidates, which
            // must not grow during this loop.
            if (static_cast<long long>(c.position) > previous && c.position < camera.first)
                before = &c;
            else if (!after && c.position > camera.last && c.position < next)
                after = &c;
        }
        Candidate* chosen = before ? before : after;
        if (!chosen) {
            request.openCameras.push_back(camera.ref);
            continue;
        }
        chosen->used = true;
        // A candidate without a track is the wide shot. If several cameras pair with one, the last
        // camera stays.
        if (chosen->track)
            request.links.push_back({*chosen->track, camera.ref});
        else
            request.wide = camera.ref;
    }
    for (const auto index : trackCandidate)
        if (!candidates[index].used)
            request.openTracks.push_back(*candidates[index].track);
    // "Kamera 3 zeigt Spur 2, die Totale ist Kamera 2": the wide shot paired and the verbs that pair.
    for (const auto& c : candidates)
        if (c.used && !c.track)
            spans.take(c.position);
    // The verb counts as read only when something was paired; otherwise it stays unread.
    if (!request.links.empty() || request.wide) {
        static const Words::KeySet pairing = Words::words({Words::Role::shows});
        spans.take(clause.where(pairing));
    }

    // Numbers take their meaning from the nearest value word, before them first.
    std::vector<std::size_t> listed;
    // Clock times are left out, as are the numbers of cameras and tracks. Those numbers do not
    // limit the search for a value word either.
    for (std::size_t p = 0; p < n; ++p)
        if (!taken[p] && t[p].kind == Token::Kind::number && !t[p].isClock)
            listed.push_back(p);
    auto value = [&](std::size_t p) -> std::optional<Value> {
        if (taken[p] || !isWord(p))
            return std::nullopt;
        return classify(t[p].key);
    };
    std::optional<double> silenceSeconds, interjectionSeconds;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const std::size_t i = listed[k];
        // The digits formed no valid number. It gets no meaning, but it still bounds the search of
        // its neighbours.
        if (!t[i].value)
            continue;
        double v = *t[i].value;
        const long long q = k == 0 ? -1 : static_cast<long long>(listed[k - 1]);
        const std::size_t r = k + 1 < listed.size() ? listed[k + 1] : n;
        std::optional<Value> meaning;
        std::size_t word = i;
        // The search stops at the neighbouring numbers, so a value word is not borrowed across
        // them. In "Hold 2 s Schwelle minus 40 dB" the 40 steps back over "minus" to "Schwelle",
        // and the 2 finds "Hold". Only when nothing stands before the number is the stretch after
        // it searched, as in "2 s Hold".
        for (long long p = static_cast<long long>(i) - 1; p > q && !meaning; --p)
            if ((meaning = value(static_cast<std::size_t>(p))))
                word = static_cast<std::size_t>(p);
        for (std::size_t p = i + 1; p < r && !meaning; ++p)
            if ((meaning = value(p)))
                word = p;
        // Whatever word follows the number, unit or not, so that an error can quote it. It is
        // taken further down only if it is a known unit.
        const std::optional<std::string> unit =
            i + 1 < n && isWord(i + 1) ? std::optional(t[i + 1].key) : std::nullopt;
        const std::string shown = t[i].text + (unit ? " " + t[i + 1].text : "");
        if (!meaning)
            return failure(
                "„" + shown +
                "“ passt zu keinem Wert von „Video folgt Audio“. Beispiele: „Hold 2 s“, „Totale bei "
                "Stille über 3 s“, „Schwelle −40 dB“, „Pegelabstand 8 dB“.");
        if (i > 0 && t[i - 1].key == "minus")
            v = -std::fabs(v);
        // The value, its word and its unit are what the request read ("Hold 2 s", "Schwelle minus 40 dB").
        spans.take(word);
        spans.take(i > 0 && t[i - 1].key == "minus" ? i - 1 : i, i);
        if (unit && (Words::milliseconds().contains(*unit) || Words::secondsUnits().contains(*unit) ||
                     Words::minuteUnits().contains(*unit) || Words::decibelUnits().contains(*unit)))
            spans.take(i + 1);
        // The sign is fixed by meaning, not by what was said: a threshold becomes negative and a
        // level distance positive, so "Schwelle 40 dB" and "Schwelle minus 40 dB" both give -40. A
        // time unit is refused here, just as decibels are refused for the time values below.
        if (*meaning == Value::threshold || *meaning == Value::dominance) {
            if (unit && (Words::milliseconds().contains(*unit) || Words::secondsUnits().contains(*unit) ||
                         Words::minuteUnits().contains(*unit)))
                return failure("„" + shown + "“ ist eine Zeit. " +
                               (*meaning == Value::threshold
                                    ? "Die Schwelle steht in dB, z. B. „Schwelle −40 dB“."
                                    : "Der Pegelabstand steht in dB, z. B. „Pegelabstand 8 dB“."));
            if (*meaning == Value::threshold)
                request.thresholdDB = -std::fabs(v);
            else
                request.dominanceDB = std::fabs(v);
            continue;
        }
        if (unit && Words::decibelUnits().contains(*unit))
            return failure("„" + shown + "“ ist ein Pegel. Dieser Wert steht in Sekunden, z. B. „Hold 2 s“.");
        // Without a unit the number counts as seconds. 500 ms gives 0.5, 2 minutes give 120.
        const double seconds = unit && Words::milliseconds().contains(*unit)  ? v / 1000
                               : unit && Words::minuteUnits().contains(*unit) ? v * 60
                                                                              : v;
        switch (*meaning) {
        case Value::hold:
            request.holdSeconds = seconds;
            break;
        case Value::attack:
            request.attackSeconds = seconds;
            break;
        case Value::silence:
            // The seconds are also kept aside, because the switch pass sets this option anew from
            // the same word and would otherwise lose them.
            request.silenceWide = AssistantOption::on(seconds);
            silenceSeconds = seconds;
            break;
        default:
            request.interjections = AssistantOption::on(seconds);
            interjectionSeconds = seconds;
            break;
        }
    }

    // Switches, negated by a word before them ("ohne") or after them ("aus").
    std::vector<SwitchMention> switches;
    // Words that already gave a number its meaning are collected again: the "Stille" of "Stille
    // über 3 s" is a value word and a switch at once.
    for (std::size_t p = 0; p < n; ++p) {
        if (taken[p] || !isWord(p))
            continue;
        const auto& key = t[p].key;
        if (Words::pauses().contains(key))
            switches.push_back({p, Option::silence});
        else if (Words::overlap().contains(key))
            switches.push_back({p, Option::overlap});
        else if (startsWithStem(key, Words::interjections()))
            switches.push_back({p, Option::interjection});
    }
    bool noWide = false;
    for (std::size_t p = 0; p < n; ++p) {
        if (!isWord(p))
            continue;
        const auto& key = t[p].key;
        if (Words::negations().contains(key)) {
            // Interjections are passed over because their option means ignoring them: "ohne
            // Zwischenrufe" asks for it to be on. Their negation is read by keepsInterjections.
            auto it = std::find_if(switches.begin(), switches.end(), [&](const SwitchMention& s) {
                return s.position > p && s.option != Option::interjection;
            });
            if (it != switches.end()) {
                it->negated = true;
                spans.take(p);
            } else if (std::any_of(t.begin() + static_cast<std::ptrdiff_t>(p) + 1, t.end(),
                                   [](const Token& w) { return Words::wide().contains(w.key); })) {
                noWide = true; // "ohne Totale"
                spans.take(p);
                for (std::size_t w = p + 1; w < n; ++w)
                    if (isWord(w) && Words::wide().contains(t[w].key))
                        spans.take(w);
            }
        } else if (Words::switchedOff().contains(key)) {
            // Searched from the back, so the nearest switch before "aus" is the one turned off.
            // Only when none stands before it does the first one after it count.
            auto before = std::find_if(switches.rbegin(), switches.rend(),
                                       [&](const SwitchMention& s) { return s.position < p; });
            if (before != switches.rend()) {
                before->negated = true;
                spans.take(p);
            } else {
                auto after = std::find_if(switches.begin(), switches.end(),
                                          [&](const SwitchMention& s) { return s.position > p; });
                if (after != switches.end()) {
                    after->negated = true;
                    spans.take(p);
                }
            }
        }
    }
    const bool keeps = keepsInterjections(clause, spans);
    // A switch said is read, with the wide shot it is about ("Totale bei Stille aus") and the verb that turns
    // interjections off ("Zwischenrufe ignorieren").
    static const Words::KeySet ignoring = Words::words({Words::Role::ignore});
    for (const auto& s : switches) {
        spans.take(s.position);
        if (s.option != Option::interjection) {
            for (std::size_t w = 0; w < n; ++w)
                if (!taken[w] && isWord(w) && Words::wide().contains(t[w].key))
                    spans.take(w);
        } else {
            spans.take(clause.where(ignoring));
        }
    }
    // Empty when the option was not mentioned, which leaves the request's field as it is. One
    // negated mention outweighs the others. For interjections, a negated ignore verb turns the
    // option off as well.
    auto state = [&](Option option) -> std::optional<bool> {
        bool mentioned = false, negated = false;
        for (const auto& s : switches)
            if (s.option == option) {
                mentioned = true;
                negated = negated || s.negated;
            }
        if (!mentioned)
            return std::nullopt;
        if (negated)
            return false;
        return option == Option::interjection ? !keeps : true;
    };
    const auto silence = state(Option::silence);
    if (silence)
        request.silenceWide = *silence ? AssistantOption::on(silenceSeconds) : AssistantOption::off();
    const auto overlap = state(Option::overlap);
    if (overlap)
        request.overlap = *overlap;
    if (const auto interjection = state(Option::interjection))
        request.interjections =
            *interjection ? AssistantOption::on(interjectionSeconds) : AssistantOption::off();
    // "Ohne Totale" turns off both occasions for the wide shot, pauses and overlap, but leaves
    // alone what the clause said about either of them itself.
    if (noWide) {
        if (!silence && !silenceSeconds)
            request.silenceWide = AssistantOption::off();
        if (!overlap)
            request.overlap = false;
    }

    // "Video folgt Audio öffnen Hold 2 s": the open word is read; with a value the request wins.
    const bool opens = spans.take(clause.where(Words::open()));
    // A request without any value still becomes a speaker-follow step when no open word was said.
    AssistantStep step = request.isEmpty() && opens
                             ? AssistantStep::openSpeakerFollow()
                             : AssistantStep::speakerFollow(request);
    return {ClauseResult::Steps{{std::move(step)}, Kind::Plain::speakerFollow}};
}

// Returns nothing unless both sides are exactly one step of this kind; the caller then has to keep
// them apart.
std::optional<std::vector<AssistantStep>> combineSpeaker(const std::vector<AssistantStep>& first,
                                                         const std::vector<AssistantStep>& second) {
    auto request = [](const std::vector<AssistantStep>& steps) -> std::optional<Request> {
        if (steps.size() != 1)
            return std::nullopt;
        if (const auto* follow = std::get_if<AssistantStep::SpeakerFollow>(&steps.front().value))
            return follow->request;
        // Opening counts as an empty request, so it can merge with values from the other clause.
        if (std::holds_alternative<AssistantStep::OpenSpeakerFollow>(steps.front().value))
            return Request{};
        return std::nullopt;
    };
    const auto r1 = request(first), r2 = request(second);
    if (!r1 || !r2)
        return std::nullopt;
    Request merged = r1->merging(*r2);
    auto opens = [](const std::vector<AssistantStep>& steps) {
        return std::any_of(steps.begin(), steps.end(), [](const AssistantStep& s) {
            return std::holds_alternative<AssistantStep::OpenSpeakerFollow>(s.value);
        });
    };
    // Opening survives only when the merged request holds no value: "Video folgt Audio öffnen"
    // joined with "Hold 2 s" gives the request alone.
    if (merged.isEmpty() && (opens(first) || opens(second)))
        return std::vector<AssistantStep>{AssistantStep::openSpeakerFollow()};
    return std::vector<AssistantStep>{AssistantStep::speakerFollow(std::move(merged))};
}

} // namespace PodcastCore::AssistantInterpreter
