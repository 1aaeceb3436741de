// Replies to the assistant's open questions: short answers that name tracks, a camera, an offered
// option's place or nothing, and the reading of a reply by the question's slot, which continues the order
// the question belongs to.

#include "PodcastCore/Assistant/AssistantConfirmation.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace PodcastCore::AssistantInterpreter {

namespace Words {

// Maps each spoken ordinal to its 1-based place, with -1 for "last" because that place depends on
// how many things there are; every reader has to turn -1 into a real position before using it.
// German stems get five endings each, so "zweit" covers "zweite", "zweiter", "zweiten", "zweites"
// and "zweitem".
const std::unordered_map<std::string, std::int64_t>& ordinals() {
    static const auto map = [] {
        std::unordered_map<std::string, std::int64_t> m;
        const std::pair<std::string_view, std::int64_t> german[] = {
            {"erst", 1},   {"zweit", 2},   {"dritt", 3},  {"viert", 4},  {"fünft", 5},
            {"sechst", 6}, {"siebt", 7},   {"acht", 8},   {"neunt", 9},  {"zehnt", 10},
            {"elft", 11},  {"zwölft", 12}, {"letzt", -1}, {"siebent", 7}};
        for (const auto& [stem, place] : german)
            for (std::string_view ending : {"e", "er", "en", "es", "em"}) {
                const std::string word = std::string(stem) + std::string(ending);
                // German forms go through keys() so that they match the keys tokens carry; the
                // English words below are entered as they stand. emplace keeps the first place
                // when two forms share a key.
                for (const auto& key : keys({word}))
                    m.emplace(key, place);
            }
        const std::pair<std::string_view, std::int64_t> english[] = {
            {"first", 1},     {"second", 2},   {"third", 3},  {"fourth", 4}, {"fifth", 5},
            {"sixth", 6},     {"seventh", 7},  {"eighth", 8}, {"ninth", 9},  {"tenth", 10},
            {"eleventh", 11}, {"twelfth", 12}, {"last", -1}};
        for (const auto& [word, place] : english)
            m.emplace(std::string(word), place);
        return m;
    }();
    return map;
}
const KeySet& both() {
    static const KeySet set = Words::words({}, {"beide", "beiden", "both"});
    return set;
}
// The exclusions with the first words of "bis auf" and "but for", which the chain reads as pairs, and
// "besides", which only a reply to a question for tracks reads as one.
const KeySet& except() {
    static const KeySet set = [] {
        KeySet out = exclusions();
        out.merge(keys({"bis", "but", "besides"}));
        return out;
    }();
    return set;
}
const KeySet& none() {
    static const KeySet set = words({Role::kein, Role::nothing});
    return set;
}
// Words that carry no choice in a short answer. contentWords() drops them before the readers count
// what is left, so "die zweite Spur" comes down to the single word "zweite". A word added here
// disappears from option places, camera names and bare track numbers alike.
const KeySet& answerFillers() {
    static const KeySet set = [] {
        KeySet out =
            Words::words({Words::Role::article, Words::Role::take, Words::Role::answerGlue,
                          Words::Role::option},
                         {"die", "der", "das", "den", "the", "lieber", "eher", "besser", "doch", "mal", "eigentlich",
                          "also", "dann", "spur", "spuren", "track", "tracks", "kamera", "kameras", "camera",
                          "cameras"});
        out.merge(words({Role::only, Role::please})); // "nur die zweite"
        return out;
    }();
    return set;
}
// Nouns that may stand before a number when a reply picks an option by its place; optionPlace()
// accepts them only as the first of exactly two content words.
const KeySet& placeNouns() {
    static const KeySet set = Words::words({Words::Role::numberNoun, Words::Role::no}, {"option", "variante",
                                                                                        "möglichkeit"});
    return set;
}

} // namespace Words

namespace {

using Tokens = std::vector<Token>;
using Slot = AssistantQuestion::Slot;

// Deeper "alle außer" chains are no answer anyone gives; the bound keeps long replies cheap.
constexpr int maximumExceptDepth = 4;

// Indexes into the result are not positions in the clause once a separator has been dropped, so
// they must not be handed to a Spans of that clause.
Tokens wordsOf(const Clause& clause) {
    Tokens out;
    for (const auto& t : clause.tokens)
        if (t.kind != Token::Kind::separator)
            out.push_back(t);
    return out;
}

Tokens contentWords(const Tokens& words) {
    Tokens out;
    for (const auto& t : words)
        if (!Words::answerFillers().contains(t.key))
            out.push_back(t);
    return out;
}

// Looks at the key alone, whatever kind the token is; -1 comes back unchanged for "last".
std::optional<std::int64_t> ordinal(const Token& t) {
    const auto& map = Words::ordinals();
    if (auto it = map.find(t.key); it != map.end())
        return it->second;
    return std::nullopt;
}

// A number token as a whole count from 0 to 999: 2 passes, while 2.5, 1000 and a clock time do
// not. Zero passes too, so a caller that needs at least one checks for it itself.
std::optional<std::int64_t> usableCount(const Token& t) {
    if (t.kind != Token::Kind::number || !t.value || t.isClock)
        return std::nullopt;
    const double v = *t.value;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // before the cast to an integer.
    if (!(v >= 0 && v < 1000) || v != std::round(v))
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// Both ends are included: 4 to 5 gives tracks 4 and 5. A start above the end gives an empty list.
AssistantTracks numbers(std::int64_t from, std::int64_t to) {
    std::vector<AssistantTrackRef> refs;
    for (std::int64_t k = from; k <= to; ++k)
        refs.push_back(AssistantTrackRef::number(k));
    return AssistantTracks::list(std::move(refs));
}

// Tries the readings from the most specific to the loosest: "all except", an ordinal with a count,
// a single telling word, the track mentions of the general reader, then bare numbers. The order
// matters, because "die ersten zwei" read as bare numbers would fail and "alle außer Spur 2" read
// as a mention could lose its exception. Several branches answer without marking anything in
// `spans`, so the spans alone do not tell which words were understood.
std::optional<AssistantTracks> readTracks(const Clause& clause, Spans& spans, const AssistantContext& context,
                                          int depth) {
    const auto count = static_cast<std::int64_t>(context.tracks.size());
    if (count == 0)
        return std::nullopt;
    const Tokens words = wordsOf(clause);
    // Only the first exception word counts: from there the loop either leaves for the ordinary
    // readings or returns.
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (!Words::except().contains(words[k].key))
            continue;
        // With nothing before the exception there is no set to take from; the rest is read as
        // usual, and for a question about tracks unread() then turns the reply into a failure.
        if (k == 0)
            break;
        const bool allBefore =
            std::any_of(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(k), [](const Token& t) {
                return Words::allWords().contains(t.key) || Words::everything().contains(t.key);
            });
        if (!allBefore)
            break;
        // An exception that names nothing is no answer. The depth starts at 0, so four exceptions
        // can be nested and a fifth is refused.
        if (k + 1 == words.size() || depth >= maximumExceptDepth)
            return std::nullopt;
        // The words after the exception are read as a clause of their own, so what is excepted can
        // take any form this function knows, even another "alle außer".
        const Clause rest{Tokens(words.begin() + static_cast<std::ptrdiff_t>(k) + 1, words.end()),
                          clause.source};
        Spans own(rest); // its positions are not the clause's
        const auto excluded = readTracks(rest, own, context, depth + 1);
        if (!excluded)
            return std::nullopt;
        // An exception that covers all tracks holds no list, and nothing would be left to keep, so
        // it gives no answer.
        const auto* refs = std::get_if<std::vector<AssistantTrackRef>>(&excluded->value);
        if (!refs)
            return std::nullopt;
        std::vector<Base::UUID> ids;
        // References are compared by the track they resolve to, so a name and a number for one
        // track count as the same. One that cannot be resolved is skipped here and caught by the
        // size check below.
        for (const auto& ref : *refs) {
            try {
                const auto id = trackID(ref, context);
                if (std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
            } catch (...) {
            }
        }
        // Fewer ids than references means that one did not resolve or that two named the same
        // track: "außer Spur 2 und 2" gives one id for two references. Neither is answered, since
        // keeping a track that was meant to be left out would be worse than asking again.
        if (ids.size() != refs->size())
            return std::nullopt;
        // What remains is written as 1-based positions in the context's order: with four tracks,
        // excluding the second gives 1, 3 and 4.
        std::vector<AssistantTrackRef> kept;
        for (std::size_t p = 0; p < context.tracks.size(); ++p)
            if (std::find(ids.begin(), ids.end(), context.tracks[p].id) == ids.end())
                kept.push_back(AssistantTrackRef::number(static_cast<std::int64_t>(p + 1)));
        if (kept.empty())
            return std::nullopt;
        return AssistantTracks::list(std::move(kept));
    }
    // Looks for "first" or "last" directly followed by a count. With five tracks, "die letzten
    // zwei" gives 5 - 2 + 1 = 4, so tracks 4 to 5; "die ersten zwei" gives 1 to 2.
    for (std::size_t j = 0; j + 1 < words.size(); ++j) {
        const auto place = ordinal(words[j]);
        // A word that is no ordinal has an empty place, which differs from both values and is
        // skipped here as well.
        if (place != 1 && place != -1)
            continue;
        const Token& next = words[j + 1];
        std::optional<std::int64_t> n;
        if (Words::both().contains(next.key))
            n = 2;
        else if (next.kind == Token::Kind::word && Words::articles().contains(next.key))
            continue;
        else if (next.kind == Token::Kind::word) {
            const auto& map = Words::numberWords();
            if (auto it = map.find(next.key); it != map.end() && it->second > 0)
                n = it->second;
        } else if (auto c = usableCount(next); c && *c > 0) {
            n = c;
        }
        if (!n)
            continue;
        // Asking for more tracks than exist gives no answer instead of a shortened range: "die
        // ersten fünf" of three tracks is refused.
        if (*n > count)
            return std::nullopt;
        return *place == 1 ? numbers(1, *n) : numbers(count - *n + 1, count);
    }
    const Tokens content = contentWords(words);
    if (content.size() == 1) {
        const Token& w = content.front();
        // "last" becomes the number of the last track. A place beyond the last track stays as
        // said, so "die fünfte" of three tracks yields number 5, which names no track of the
        // context.
        if (auto place = ordinal(w))
            return AssistantTracks::list({AssistantTrackRef::number(*place == -1 ? count : *place)});
        // "both" has a meaning only with exactly two tracks; with one or three the reply is
        // refused at once, without trying the looser readings.
        if (Words::both().contains(w.key))
            return count == 2 ? std::optional(AssistantTracks::all()) : std::nullopt;
        if (Words::allWords().contains(w.key) || Words::everything().contains(w.key))
            return AssistantTracks::all();
    }
    // The first reading that works on the full clause with the caller's spans, so positions it
    // takes are valid for the caller.
    const auto mention = trackRefs(clause, spans, context, true);
    if (std::holds_alternative<AssistantTracks::All>(mention.tracks.value))
        return AssistantTracks::all();
    if (!mention.mentions.empty()) {
        std::vector<AssistantTrackRef> refs;
        for (const auto& m : mention.mentions)
            refs.push_back(m.ref);
        return AssistantTracks::list(std::move(refs));
    }
    // The last resort, for replies such as "1 und 3". Apart from fillers and connectors each word
    // has to be a number; a single other word refuses the whole reply, so no part of it is dropped
    // silently.
    std::vector<AssistantTrackRef> bare;
    for (const auto& t : content) {
        if (Words::connectors().contains(t.key))
            continue;
        std::optional<std::int64_t> v;
        if (t.kind == Token::Kind::word && !Words::articles().contains(t.key)) {
            const auto& map = Words::numberWords();
            if (auto it = map.find(t.key); it != map.end())
                v = it->second;
        } else {
            v = usableCount(t);
        }
        if (!v)
            return std::nullopt;
        bare.push_back(AssistantTrackRef::number(*v));
    }
    if (bare.empty())
        return std::nullopt;
    return AssistantTracks::list(std::move(bare));
}

} // namespace

// Finds the words of a reply that a list of tracks does not account for. It judges the tokens
// afresh instead of relying on spans, because readTracks() leaves several of its readings
// unmarked. Track names are marked first, then track words, ordinals, exceptions and numbers by
// their context; what stays unmarked goes to unreadWords(). `change` holds further words to
// accept, which unread() fills with those of the order asked about.
std::vector<std::string> unreadTrackWords(const std::vector<Token>& rest, const AssistantContext& context,
                                          const Words::KeySet& change) {
    using Kind = Token::Kind;
    std::vector<bool> read(rest.size(), false);
    // Each occurrence of a track's full name is marked, so a number inside a name counts as read
    // even where a loose number would not.
    for (const auto& track : context.tracks) {
        std::vector<std::string> name;
        for (const auto& t : tokens(track.name))
            if (t.kind != Kind::separator)
                name.push_back(t.key);
        if (name.empty())
            continue;
        for (std::size_t i = 0; i + name.size() <= rest.size(); ++i)
            if (std::equal(name.begin(), name.end(), rest.begin() + static_cast<std::ptrdiff_t>(i),
                           [](const std::string& k, const Token& t) { return k == t.key; }))
                std::fill(read.begin() + static_cast<std::ptrdiff_t>(i),
                          read.begin() + static_cast<std::ptrdiff_t>(i + name.size()), true);
    }
    // A clock time is not a track number, so "1:00" stays unread even beside a track.
    const auto isNumber = [](const Token& t) {
        return (t.kind == Kind::number && !t.isClock) ||
               (t.kind == Kind::word && Words::numberWords().contains(t.key));
    };
    // Connectors and separators are left out of both counts, so the two are equal exactly when the
    // reply is all numbers: "1, 2 und 3" gives 3 and 3, while "Spur 1, 2" gives 3 words and 2
    // numbers.
    std::size_t content = 0, numbers = 0;
    for (const auto& t : rest)
        if (t.kind != Kind::separator && !Words::connectors().contains(t.key)) {
            ++content;
            numbers += isNumber(t) ? 1 : 0;
        }
    // A number names a track after a track word or another track's number ("Spur 1, 2 und 3"), or when the
    // reply is nothing but numbers.
    bool afterTrack = false, everything = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const Token& t = rest[i];
        // Stays set once an "all" word has been met, so an exception word is accepted only after
        // one; in "außer Spur 2" it stays unread.
        everything = everything || Words::allWords().contains(t.key) || Words::everything().contains(t.key);
        // Skipped before afterTrack is updated, so the link to a track survives commas and "und".
        // In "Spur 1, 2 und 3" the track word admits 1, 1 admits 2 across the comma, and 2 admits
        // 3 across the connector.
        if (t.kind == Kind::separator || (t.kind == Kind::word && Words::connectors().contains(t.key)))
            continue;
        const bool word = t.kind == Kind::word;
        if (word && (Words::trackWords().contains(t.key) || Words::allWords().contains(t.key) ||
                     Words::everything().contains(t.key) || Words::both().contains(t.key) ||
                     Words::ordinals().contains(t.key) || change.contains(t.key)))
            read[i] = true;
        else if (word && Words::except().contains(t.key) && everything)
            read[i] = true; // "alle außer Spur 2"
        else if (isNumber(t) && (afterTrack || numbers == content))
            read[i] = true;
        // "die ersten zwei": the count after an ordinal is read with it.
        afterTrack = read[i] && (isNumber(t) || (word && (Words::trackWords().contains(t.key) ||
                                                          Words::ordinals().contains(t.key))));
    }
    std::vector<Token::Range> used;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (read[i])
            used.push_back(rest[i].range);
    return unreadWords(rest, used);
}

// A number beside the "none" word makes the reply something else, so "keine 2" is not a plain
// none. The word is taken from the spans before the numbers are checked, so it is marked even when
// the result is false.
bool saysNone(const Clause& clause, Spans& spans) {
    return spans.take(clause.where(Words::none())) &&
           std::none_of(clause.tokens.begin(), clause.tokens.end(),
                        [](const Token& t) { return t.kind == Token::Kind::number; });
}

// The 1-based place of an offered option, from a lone ordinal ("die zweite") or a place noun with
// a number. A bare "2" is deliberately not enough: with one content word only ordinals are looked
// up, so the number stays available as a value.
std::optional<std::int64_t> optionPlace(const Clause& clause, std::int64_t count) {
    const Tokens content = contentWords(wordsOf(clause));
    std::optional<std::int64_t> place;
    if (content.size() == 1)
        place = ordinal(content[0]);
    else if (content.size() == 2 && Words::placeNouns().contains(content[0].key))
        place = integer(content[1], false);
    if (!place)
        return std::nullopt;
    if (*place == -1)
        place = count;
    // The caller indexes its options with place - 1, so the result has to lie within 1 to count.
    // With no options "last" becomes 0 and is refused here too.
    if (*place < 1 || *place > count)
        return std::nullopt;
    return place;
}

// For callers that only want the tracks and do not need to know which words were used.
std::optional<AssistantTracks> tracksAnswer(const Clause& clause, const AssistantContext& context) {
    Spans unused(clause);
    return tracksAnswer(clause, unused, context);
}

std::optional<AssistantTracks> tracksAnswer(const Clause& clause, Spans& spans,
                                            const AssistantContext& context) {
    return readTracks(clause, spans, context, 0);
}

// The one track a reply means. "All tracks" is refused even when the context has just one, because
// that reading holds no list of references.
std::optional<AssistantTrackRef> singleTrack(const Clause& clause, Spans& spans,
                                             const AssistantContext& context) {
    const auto tracks = tracksAnswer(clause, spans, context);
    const auto* refs = tracks ? std::get_if<std::vector<AssistantTrackRef>>(&tracks->value) : nullptr;
    if (!refs || refs->empty())
        return std::nullopt;
    // A single reference is returned without resolving it, so one that names no track is passed on
    // to whoever uses it.
    if (refs->size() == 1)
        return refs->front();
    // Several references still count as one when all resolve to the same track, such as its name
    // said beside its number. Two different tracks, or one that cannot be resolved, give no
    // answer.
    std::optional<Base::UUID> first;
    for (const auto& ref : *refs) {
        try {
            const auto id = trackID(ref, context);
            if (first && *first != id)
                return std::nullopt;
            first = id;
        } catch (...) {
            return std::nullopt;
        }
    }
    return refs->front();
}

// The camera a reply means, tried as a mention by the general reader, then as a lone ordinal or
// number, then as a full name. More than one mention ends the search, since choosing among them
// would be a guess.
std::optional<AssistantCameraRef> cameraAnswer(const Clause& clause, Spans& spans,
                                               const AssistantContext& context) {
    const auto mentions = cameraMentions(clause, spans, context);
    if (mentions.size() == 1)
        return mentions.front().ref;
    if (mentions.size() > 1)
        return std::nullopt;
    const Tokens content = contentWords(wordsOf(clause));
    const auto cameras = static_cast<std::int64_t>(context.cameras.size());
    if (content.size() == 1) {
        // An ordinal goes by position in the camera list, a plain number by the camera's own
        // number. With cameras numbered 1 and 3, "die zweite" gives camera 3, while "2" gives
        // number 2.
        if (auto place = ordinal(content[0])) {
            if (*place == -1)
                return cameras ? std::optional(AssistantCameraRef::number(context.cameras.back().id))
                               : std::nullopt;
            // A place beyond the list cannot be looked up, so it is kept as the number said. This
            // also bounds the index below, which starts at 0 because the ordinals hold nothing
            // under 1 except -1, handled above.
            if (*place > cameras)
                return AssistantCameraRef::number(*place);
            return AssistantCameraRef::number(context.cameras[static_cast<std::size_t>(*place - 1)].id);
        }
        if (auto n = integer(content[0], false))
            return AssistantCameraRef::number(*n);
    }
    // The content words must equal a camera's name word for word and in order; a part of a name
    // does not match.
    std::vector<std::string> said;
    for (const auto& t : content)
        said.push_back(t.key);
    const AssistantContext::CameraInfo* found = nullptr;
    for (const auto& camera : context.cameras) {
        std::vector<std::string> name;
        for (const auto& t : tokens(camera.name))
            if (t.kind != Token::Kind::separator)
                name.push_back(t.key);
        if (name == said) {
            // Two cameras with the same name make the name ambiguous, so neither is taken.
            if (found)
                return std::nullopt;
            found = &camera;
        }
    }
    if (found)
        return AssistantCameraRef::name(found->name);
    return std::nullopt;
}

namespace {

// What a slot's reading yields: the step that completes the order, or a follow-up question. One of
// them has to be set, because Answer::read() uses the step unchecked when there is no question.
struct Reading {
    std::optional<AssistantStep> step;
    std::optional<AssistantQuestion> question;
};

// Puts the answered step back where the question interrupted the order: the steps before it, the
// step itself, then those that were to follow. Losing either side would silently drop parts of
// what was ordered.
std::vector<AssistantStep> around(const AssistantQuestion& q, const AssistantStep& step) {
    auto prefix = q.before;
    prefix.push_back(step);
    prefix.insert(prefix.end(), q.after.begin(), q.after.end());
    return prefix;
}

// The second half of a rename whose track is now known but whose new name is not. The surrounding
// steps, the remainder and the original wording are carried over so that the order can go on after
// the name; no options are offered, since the reply itself is the name.
AssistantQuestion nameQuestion(const AssistantQuestion& q, const AssistantTrackRef& track,
                               const std::string& text, const AssistantContext& context) {
    AssistantQuestion next;
    next.text = text;
    next.prompt = "Wie soll " + label(track, context) + " heißen?";
    next.slot = Slot::trackName(track);
    next.before = q.before;
    next.remainder = q.remainder;
    next.after = q.after;
    next.said = q.said;
    return next;
}

// Reads one reply to one question. The spans collect what the readers take and are never reset, so
// an object serves for a single read(). It keeps references to the question, the context and the
// check, which must outlive it; answer() uses it only as a temporary.
class Answer {
  public:
    // `reply` as said, `read` with its negations written out; `given` the reply's own tokens with each
    // negation the exception in its place (none: the tokens of `reply`).
    Answer(std::string_view reply, std::string_view read, const std::vector<Token>* given,
           const AssistantQuestion& q, const AssistantContext& context, const Check& check)
        : reply_(Base::Unicode::trimWhitespace(reply)), read_(Base::Unicode::trimWhitespace(read)), q_(q),
          context_(context), check_(check), combined_(q.text + " \u2192 " + reply_),
          tokens_(given ? *given : tokens(reply_)), clause_{tokens_, reply_}, spans_(clause_) {
        // The distinct words of the reply, for matching option titles regardless of order.
        for (const auto& t : tokens_)
            if (t.kind != Token::Kind::separator)
                words_.insert(t.key);
    }

    // Tries the ways a reply can answer in a fixed order: yes or no, an exact option title, the
    // slot's own reading, title words, an option's place, and last a missing value. The exact
    // title comes before the slot so that repeating an offered option always picks it. An empty
    // result means that the reply does not answer the question.
    std::optional<AssistantOutcome> read() {
        if (reply_.empty())
            return std::nullopt;
        // Yes and no are read only where the question asks for them; elsewhere "ja" goes through
        // the other readings like any word.
        const bool yesNoSlot =
            std::holds_alternative<Slot::Proposal>(q_.slot.value) || q_.slot == Slot::confirmName();
        if (yesNoSlot)
            if (const auto yes = AssistantConfirmation::yesNo(read_))
                return confirmed(*yes);
        for (const auto& option : q_.options)
            if (norm(option.title) == norm(read_))
                return take(option);
        if (auto r = readSlot()) {
            // Has to come after readSlot(), because it compares the reply with the spans that
            // reading has taken.
            if (auto failure = unread())
                return *failure;
            if (r->question)
                return AssistantOutcome::question(std::move(*r->question));
            return proceed(around(q_, *r->step));
        }
        // Options by their words: first those whose whole title is in the reply, then, if there is
        // none, those named by a part. Just one option may match; with two or more the reply goes
        // on to the later readings.
        if (!words_.empty()) {
            const AssistantQuestion::Option* only = nullptr;
            int matches = 0;
            for (const auto& option : q_.options) {
                const auto titleTokens = tokens(option.title);
                // The reply names the option and nothing else ("500 ms Quaxel" is not the option "500 ms").
                Words::KeySet title = ordered();
                for (const auto& t : titleTokens)
                    title.insert(t.key);
                if (std::all_of(titleTokens.begin(), titleTokens.end(),
                                [&](const Token& t) { return words_.contains(t.key); }) &&
                    unreadWords(tokens_, said(title)).empty()) {
                    only = &option;
                    ++matches;
                }
            }
            if (matches == 1)
                return take(*only);
            // "auf Auswahl" to "Auf Auswahl trimmen": a part of one title, with a word no other title has.
            if (matches == 0) {
                // The words of the order are accepted in the reply but cannot select an option,
                // since they say nothing about which one is meant.
                const Words::KeySet asked = ordered();
                for (const auto& option : q_.options) {
                    Words::KeySet title = asked;
                    for (const auto& t : tokens(option.title))
                        title.insert(t.key);
                    // A word shared by two titles tells nothing apart, so one word of the reply
                    // has to belong to this title alone. In "auf Auswahl", "auf" may occur in
                    // other titles as long as "Auswahl" does not.
                    const bool own = std::any_of(words_.begin(), words_.end(), [&](const std::string& w) {
                        return title.contains(w) && !asked.contains(w) &&
                               std::none_of(q_.options.begin(), q_.options.end(), [&](const auto& other) {
                                   if (&other == &option)
                                       return false;
                                   const auto others = tokens(other.title);
                                   return std::any_of(others.begin(), others.end(),
                                                      [&](const Token& t) { return t.key == w; });
                               });
                    });
                    if (own && unreadWords(tokens_, said(title)).empty()) {
                        only = &option;
                        ++matches;
                    }
                }
                if (matches == 1)
                    return take(*only);
            }
        }
        // Place words come after the titles, so a title that contains an ordinal is matched as a
        // title first. The place is already bounded by the number of options.
        if (auto place = optionPlace(clause_, static_cast<std::int64_t>(q_.options.size())))
            return take(q_.options[static_cast<std::size_t>(*place - 1)]);
        const std::optional<Kind> kind = detect(clause_, spans_, context_);
        // Pause lengths may be given in part: whatever the reply leaves out keeps the value from
        // the question's settings, so a reply with just a target leaves the minimum unchanged.
        if (const auto* lengths = std::get_if<Slot::PauseLengths>(&q_.slot.value)) {
            const auto v = pauseValues(clause_, spans_, valuesOf(clause_, {}));
            // Lengths can also look like a time or a range, so those kinds are let through here;
            // another kind of order is no answer to this question.
            const bool fits = !kind || *kind == Kind(Kind::Plain::selectRange) ||
                              *kind == Kind(Kind::Plain::seek) || *kind == Kind(Kind::Plain::pauses);
            // A threshold alone does not answer, as the question is about lengths; it is taken
            // along when a minimum or a target is given.
            if ((v.minimum || v.target) && fits) {
                PauseSettings s = lengths->settings;
                s.minimumSeconds = v.minimum.value_or(s.minimumSeconds);
                s.targetSeconds = v.target.value_or(s.targetSeconds);
                s.thresholdDB = v.threshold.value_or(s.thresholdDB);
                if (auto failure = unread())
                    return *failure;
                return proceed(around(q_, AssistantStep::shortenPauses(s)));
            }
        }
        // These slots take free text, so a title or name that happens to sound like an order must
        // not be turned away.
        const bool free = q_.slot == Slot::title() || q_.slot == Slot::choice() ||
                          std::holds_alternative<Slot::TrackName>(q_.slot.value);
        // For the remaining slots a reply that is itself an order does not answer the question, so
        // no value is picked out of it.
        if (!free && kind)
            return std::nullopt;
        if (auto step = missingValue()) {
            if (auto failure = unread())
                return *failure;
            return proceed(around(q_, *step));
        }
        return std::nullopt;
    }

  private:
    // The words of the order asked about: a reply may say them again ("Fade 500 ms" to the fade's length).
    Words::KeySet ordered() const {
        Words::KeySet out;
        for (const auto& t : tokens(q_.text))
            if (t.kind == Token::Kind::word)
                out.insert(t.key);
        return out;
    }

    // Where the reply says one of these words.
    std::vector<Token::Range> said(const Words::KeySet& keys) const {
        std::vector<Token::Range> out;
        for (const auto& t : tokens_)
            if (keys.contains(t.key))
                out.push_back(t.range);
        return out;
    }

    // A reply that gives tracks, a level, a time or a length says nothing else: a word or number of it that
    // its reading did not take ("Spur 2 ab 1:00", "außer Spur 2" with no "alle" before it) gives the failure
    // that names it, never the step without it. Names and titles take the whole reply.
    std::optional<AssistantOutcome> unread() const {
        const auto& slot = q_.slot.value;
        std::vector<std::string> words;
        // Tracks are checked by their own word rules and not by the spans, because ordinals, bare
        // numbers and exceptions are read without marking the reply's spans.
        if (q_.slot == Slot::tracks()) {
            words = unreadTrackWords(tokens_, context_, ordered());
            // An exception with nothing to except from: said again without it, the reply would mean the opposite.
            const auto first = std::find_if(tokens_.begin(), tokens_.end(),
                                            [](const Token& t) { return t.kind != Token::Kind::separator; });
            // The message quotes the reply as said but builds its example from the text with
            // negations written out: "außer Spur 2" suggests "alle außer Spur 2".
            if (!words.empty() && first != tokens_.end() && Words::except().contains(first->key))
                return AssistantOutcome::failure(AssistantError(
                    AssistantError::Kind::incomplete,
                    "„" + reply_ + "“ – außer welchen Spuren? Zum Beispiel „alle " + read_ + "“."));
        }
        else if (std::holds_alternative<Slot::Level>(slot) || std::holds_alternative<Slot::FadeLength>(slot) ||
                 std::holds_alternative<Slot::PauseLengths>(slot) || std::holds_alternative<Slot::Channels>(slot) ||
                 q_.slot == Slot::time() || q_.slot == Slot::scope()) {
            // Read words are those the readers took plus those repeated from the order; the
            // remaining ones are handed to unreadWords().
            auto used = spans_.ranges(clause_);
            const auto again = said(ordered());
            used.insert(used.end(), again.begin(), again.end());
            words = unreadWords(tokens_, used);
        }
        if (words.empty())
            return std::nullopt;
        return AssistantOutcome::failure(unreadError(words, reply_));
    }

    // Resumes the order: the remainder is interpreted after the steps in `prefix`, and the text
    // goes on as question and reply joined by an arrow, so a further question shows the whole
    // exchange.
    AssistantOutcome proceed(const std::vector<AssistantStep>& prefix) const {
        return answered(q_, interpret(q_.remainder, context_, prefix, check_, combined_, false), context_);
    }

    // For a rename that still lacks its name, the chosen option only tells which track is meant:
    // the track is taken from the option's last step and the name is asked for next. Otherwise the
    // option's steps are the whole prefix; unlike a slot's reading they are not passed through
    // around().
    AssistantOutcome take(const AssistantQuestion::Option& option) const {
        const auto* target = std::get_if<Slot::RenameTarget>(&q_.slot.value);
        if (target && !target->name && !option.steps.empty())
            if (const auto* rename = std::get_if<AssistantStep::RenameTrack>(&option.steps.back().value))
                return AssistantOutcome::question(nameQuestion(q_, rename->track, combined_, context_));
        return proceed(option.steps);
    }

    // "Yes" takes the first option, so a yes/no question has to put its confirming option first.
    // "No" moves on to the next proposal, or from a doubted name to the other candidates.
    std::optional<AssistantOutcome> confirmed(bool yes) const {
        if (yes && !q_.options.empty())
            return take(q_.options.front());
        if (const auto* p = std::get_if<Slot::Proposal>(&q_.slot.value)) {
            // The last proposal has been declined and nothing is left to offer.
            if (p->next.empty())
                return std::nullopt;
            const AssistantProposal& next = p->next.front();
            // Each refusal passes on one proposal fewer, so a series of "no" comes to an end.
            std::vector<AssistantProposal> rest(p->next.begin() + 1, p->next.end());
            AssistantQuestion out;
            out.text = q_.text;
            // "zuerst" is said only while more proposals follow, and "jetzt" only when the
            // declined proposal was the alignment.
            if (std::holds_alternative<AssistantProposal::Sync>(next.value))
                out.prompt = std::string("Soll ich ") + (rest.empty() ? "" : "zuerst ") +
                             "alle Aufnahmen synchronisieren?";
            else if (std::holds_alternative<AssistantProposal::Multicam>(next.value))
                out.prompt =
                    std::string("Soll ich ") +
                    (std::holds_alternative<AssistantProposal::Align>(p->proposal.value) ? "jetzt " : "") +
                    "den Multicam-Schnitt erstellen?";
            else
                out.prompt =
                    AssistantWorkflow::alignPrompt(std::get<AssistantProposal::Align>(next.value).names);
            // The option carries the steps before the question itself, because take() uses an
            // option's steps as they are.
            auto steps = q_.before;
            const auto own = next.steps();
            steps.insert(steps.end(), own.begin(), own.end());
            out.options.emplace_back("Ja", std::move(steps));
            out.slot = Slot::proposal(next, std::move(rest));
            out.before = q_.before;
            out.remainder = q_.remainder;
            out.said = q_.said;
            return AssistantOutcome::question(std::move(out));
        }
        // A name confirmation declined, or confirmed without a track to take.
        if (q_.options.size() <= 1)
            return AssistantOutcome::failure(AssistantError(
                AssistantError::Kind::incomplete, "Dann bitte die Spur nennen, z. B. „Spur 2 stumm“."));
        AssistantQuestion out;
        out.text = combined_;
        out.prompt = "Welche Spur ist gemeint?";
        // The first option is the candidate just declined, so the new question offers only the
        // others, and its slot becomes a plain choice.
        out.options.assign(q_.options.begin() + 1, q_.options.end());
        out.slot = Slot::choice();
        out.before = q_.before;
        out.remainder = q_.remainder;
        out.open = q_.open;
        out.after = q_.after;
        out.said = q_.said;
        return AssistantOutcome::question(std::move(out));
    }

    // Reads the reply as the value its question waits for. An empty result is not final: read()
    // goes on to titles, places and missing values. The kind of order detected in the reply
    // decides in most branches whether it is an answer at all, so it is worked out first.
    std::optional<Reading> readSlot() {
        const std::optional<Kind> kind = detect(clause_, spans_, context_);
        const auto& slot = q_.slot.value;
        if (const auto* level = std::get_if<Slot::Level>(&slot)) {
            // A track said beside the level is no new order but words the level does not take: "minus 6 dB
            // auf Spur 2" to Spur 1's question would plan another track than asked.
            if (kind && *kind != Kind(Kind::Plain::volume))
                return std::nullopt;
            if (auto v = decibels(clause_, spans_, valuesOf(clause_, {}), true))
                return Reading{AssistantStep::trackVolume(v->first, level->tracks), {}};
            return std::nullopt;
        }
        if (const auto* target = std::get_if<Slot::RenameTarget>(&slot)) {
            if (kind)
                return std::nullopt;
            const auto t = singleTrack(clause_, spans_, context_);
            if (!t)
                return std::nullopt;
            // With the new name already known the rename is complete; otherwise the track leads to
            // a question for the name.
            if (target->name)
                return Reading{AssistantStep::renameTrack(*t, *target->name), {}};
            return Reading{{}, nameQuestion(q_, *t, combined_, context_)};
        }
        if (q_.slot == Slot::tracks()) {
            // The open step is the order waiting for its tracks; without it there is nothing to
            // put them into.
            if (kind || !q_.open)
                return std::nullopt;
            if (auto tracks = tracksAnswer(clause_, spans_, context_))
                return Reading{withTracks(*q_.open, *tracks), {}};
            return std::nullopt;
        }
        if (q_.slot == Slot::time()) {
            // A time said alone or with a seek order counts, and the first one found is used.
            // "Start" becomes second 0, while "end" becomes an editor command, as no time is known
            // for it here.
            if (!kind || *kind == Kind(Kind::Plain::seek)) {
                const auto found = times(clause_, spans_, {});
                if (found.empty())
                    return std::nullopt;
                return Reading{AssistantStep::seek(found.front().seconds), {}};
            }
            if (*kind == Kind(Kind::Plain::start))
                return Reading{AssistantStep::seek(0), {}};
            if (*kind == Kind(Kind::Plain::end))
                return Reading{AssistantStep::editor(ShortcutCommand::endSession), {}};
            return std::nullopt;
        }
        if (q_.slot == Slot::scope()) {
            if (!q_.open)
                return std::nullopt;
            static const Words::KeySet& only = Words::words(Words::Role::only); // "nur die Auswahl"
            // Taken only so that unread() does not report "nur" as a word that was not understood;
            // whether it occurs changes nothing else.
            spans_.take(clause_.where(only));
            // Both scopes are looked up before deciding. Equal results mean that neither or both
            // were said, and neither case tells which is wanted.
            const bool selection = spans_.take(clause_.where(Words::selectionScope())),
                       whole = spans_.take(clause_.where(Words::wholeScope()));
            if (selection == whole)
                return std::nullopt;
            return Reading{scoped(*q_.open, selection), {}};
        }
        if (q_.slot == Slot::fillerMode()) {
            const auto* fillers =
                q_.open ? std::get_if<AssistantStep::RemoveFillers>(&q_.open->value) : nullptr;
            if (!fillers)
                return std::nullopt;
            // Starts from the settings of the open order, so only the review choice changes.
            auto settings = fillers->settings;
            const bool review = spans_.take(clause_.whereStem(Words::reviewStems()));
            // A direct word settles for no review, but contradicts a review word in the same
            // reply. Without one, exactly one of reviewing and removing has to be said: review
            // alone sets the flag, remove alone clears it.
            if (spans_.take(clause_.where(Words::directWords()))) {
                if (review)
                    return std::nullopt;
                settings.review = false;
            } else {
                const bool remove = spans_.take(clause_.whereStem(SilenceWords::removeVerbs()));
                if (review == remove)
                    return std::nullopt;
                settings.review = review;
            }
            return Reading{AssistantStep::removeFillers(settings), {}};
        }
        const auto* follow = q_.open ? std::get_if<AssistantStep::SpeakerFollow>(&q_.open->value) : nullptr;
        const bool speakerSlot = std::holds_alternative<Slot::SpeakerCamera>(slot) ||
                                 std::holds_alternative<Slot::SpeakerTrack>(slot) ||
                                 q_.slot == Slot::wideCamera();
        if (!speakerSlot || !follow)
            return std::nullopt;
        const auto& request = follow->request;
        // Tried before the plain answers, so a reply that gives a fuller speaker-follow request is
        // merged with the open one instead of being cut down to one camera or track.
        if (auto extra = speakerExtra(kind))
            return Reading{AssistantStep::speakerFollow(request.merging(*extra)), {}};
        // Naming the speaker-follow order again without adding to it still counts as a plain
        // answer.
        const bool plain = !kind || *kind == Kind(Kind::Plain::speakerFollow);
        if (const auto* camera = std::get_if<Slot::SpeakerCamera>(&slot)) {
            if (!plain)
                return std::nullopt;
            auto r = request.answered(camera->track);
            // "None" is recorded as a skipped track and a camera as a link, so the two outcomes
            // stay distinct in the request.
            if (saysNone(clause_, spans_)) {
                r.skipped.push_back(camera->track);
            } else {
                const auto c = cameraAnswer(clause_, spans_, context_);
                if (!c)
                    return std::nullopt;
                r.links.push_back({camera->track, *c});
            }
            return Reading{AssistantStep::speakerFollow(std::move(r)), {}};
        }
        if (const auto* track = std::get_if<Slot::SpeakerTrack>(&slot)) {
            auto r = request.answered(track->camera);
            // Tested before the detected kind, so a reply that calls the camera the wide one is
            // accepted whatever order it resembles.
            if (spans_.take(clause_.where(Words::wide()))) {
                r.wide = track->camera;
            } else {
                if (kind)
                    return std::nullopt;
                // "None" is a valid answer that adds no link; the request goes on as answered()
                // returned it.
                if (!saysNone(clause_, spans_)) {
                    const auto t = singleTrack(clause_, spans_, context_);
                    if (!t)
                        return std::nullopt;
                    r.links.push_back({*t, track->camera});
                }
            }
            return Reading{AssistantStep::speakerFollow(std::move(r)), {}};
        }
        if (!plain)
            return std::nullopt;
        auto r = request;
        // Without a wide camera the two behaviours set here are switched off with it, overlap and
        // the wide shot in silence; otherwise the named camera becomes the wide one.
        if (saysNone(clause_, spans_)) {
            r.overlap = false;
            r.silenceWide = AssistantOption::off();
        } else {
            const auto c = cameraAnswer(clause_, spans_, context_);
            if (!c)
                return std::nullopt;
            r.wide = *c;
        }
        return Reading{AssistantStep::speakerFollow(std::move(r)), {}};
    }

    // A speaker-follow order inside the reply that adds something of its own.
    std::optional<AssistantSpeakerFollowRequest> speakerExtra(const std::optional<Kind>& kind) {
        if (!kind || *kind != Kind(Kind::Plain::speakerFollow))
            return std::nullopt;
        const auto built = buildSpeakerFollow(clause_, spans_, context_);
        const auto* steps = std::get_if<ClauseResult::Steps>(&built.value);
        if (!steps || steps->steps.size() != 1)
            return std::nullopt;
        const auto* follow = std::get_if<AssistantStep::SpeakerFollow>(&steps->steps.front().value);
        if (!follow || follow->request.isEmpty())
            return std::nullopt;
        return follow->request;
    }

    // The values left for last: a fade's length, a name, a channel layout, a title. It runs after
    // the option readings, so a reply that matches an offered option is not stored as a title or
    // name.
    std::optional<AssistantStep> missingValue() {
        const auto& slot = q_.slot.value;
        if (const auto* fade = std::get_if<Slot::FadeLength>(&slot)) {
            if (auto ms = milliseconds(spans_, valuesOf(clause_, {})))
                return fade->crossfade ? AssistantStep::crossfades(*ms)
                                       : AssistantStep::fades(*ms, fade->side);
            return std::nullopt;
        }
        // The whole reply becomes the name, without surrounding quotes, taken from the words as
        // said and not from the text with negations written out.
        if (const auto* name = std::get_if<Slot::TrackName>(&slot))
            return AssistantStep::renameTrack(name->track, unquoted(reply_));
        if (const auto* channels = std::get_if<Slot::Channels>(&slot)) {
            // "drei stereo": the answer's count where the order said none; a count the order said stays.
            std::int64_t count = channels->count;
            // Looks for a number in the original order, because a count of 1 in the slot does not
            // show whether it was said or assumed.
            const auto order = tokens(q_.said);
            const bool said = std::any_of(order.begin(), order.end(),
                                          [](const Token& t) { return integer(t, true).has_value(); });
            // The first whole number in the reply is the count. If the order gave none, "drei
            // stereo" adds three tracks with two channels; if the order said two, the same reply
            // contradicts it and gives no answer.
            for (std::size_t i = 0; i < clause_.tokens.size(); ++i)
                if (const auto n = integer(clause_.tokens[i], true)) {
                    if ((said && *n != channels->count) || *n < 1)
                        return std::nullopt;
                    count = *n;
                    // Marks the number as read, by its position in the full token list with
                    // separators, so that unread() does not report it.
                    spans_.take(i);
                    break;
                }
            if (spans_.take(clause_.where(Words::mono())))
                return AssistantStep::addTracks(1, count);
            if (spans_.take(clause_.where(Words::stereo())))
                return AssistantStep::addTracks(2, count);
            return std::nullopt;
        }
        if (q_.slot == Slot::title())
            return AssistantStep::setTitle(unquoted(reply_));
        return std::nullopt;
    }

    // The trimmed reply as said, which is quoted in messages and used for names and titles.
    std::string reply_;
    // The trimmed reply with negations written out, used for yes or no and for exact titles.
    std::string read_;
    const AssistantQuestion& q_;
    const AssistantContext& context_;
    const Check& check_;
    std::string combined_;
    // Members are initialised in the order they are declared: the clause is built from the tokens
    // and the spans from the clause, so these three must keep their order.
    Tokens tokens_;
    Clause clause_;
    Spans spans_;
    Words::KeySet words_;
};

} // namespace

// The entry point for a reply: writes out its negations, then has Answer read it. An empty result
// means the reply did not answer the question, while a failure carries a message for the user.
// Exceptions from the reading are turned into one of these two.
std::optional<AssistantOutcome> answer(std::string_view reply, const AssistantQuestion& question,
                                       const AssistantContext& context, const Check& check) {
    // A reply this long is no answer; reading it would only cost time.
    if (Base::Unicode::graphemeCount(reply) > 2000)
        return std::nullopt;
    try {
        // "Spur 2 nicht" is the exception "außer Spur 2" here as in an order; "auf keinen Fall" answers nothing.
        std::string read;
        try {
            read = negationsRead(reply, context);
        } catch (const Refusal&) {
            read = std::string(reply); // "keine" answers a question
        }
        // Read on the reply's own tokens where the negation reading can place them, so that what it quotes
        // is what was said ("nicht die Musik", not "außer die Musik").
        if (read != reply) {
            // The text has not been altered, so each byte's origin is its own index. Trimming
            // comes first so that the origins and tokens refer to the same text that Answer keeps.
            const std::string own(Base::Unicode::trimWhitespace(reply));
            Repaired plain{own, {}, {}};
            plain.origin.resize(own.size());
            std::iota(plain.origin.begin(), plain.origin.end(), std::size_t{0});
            // The reply's own tokens are used only if the negations could be placed on them;
            // otherwise the rewritten text below serves as both the reply and its reading, and
            // messages quote that.
            if (const auto negated = negationsApplied(own, plain, tokens(own), context))
                return Answer(own, read, &negated->tokens, question, context, check).read();
        }
        return Answer(read, read, nullptr, question, context, check).read();
    } catch (const AssistantError& e) {
        return AssistantOutcome::failure(e);
    } catch (...) {
        // The readers throw only their question values, which the planning catches; nothing leaves here.
        return std::nullopt;
    }
}

} // namespace PodcastCore::AssistantInterpreter
