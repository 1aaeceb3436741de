#pragma once

// The interpreter's own vocabulary of reading: clauses, pieces, clause kinds and what building a clause
// gives, with the functions the reader, the builders and the planning share. Not for callers outside
// the interpreter and the dialogue, which reads its narrowing replies with them.
//
// One .cpp per stage: Entry (the loop), Clauses (splitting, detection, needs; a bare level is the track level
// only where no command is named), Words (the readers' word sets, each made of the lexicon's roles;
// Words::exclusions is the single-word table of "außer"), Values (numbers, levels, times, checkTime;
// timeWord, the one table of whether a word makes the next time a start, end, opening, closing or point),
// References (tracks, cameras, labels), Steps (build), ValueSteps (pauses, fades with their
// AssistantFadeSide, new tracks, export), Names (title, chapter, rename), Planning (plan), Resolution
// (resolve, the one gate of every step; replacing), Forecast (AssistantContext::applying), Descriptions
// (describe, exportLine, contextLine, previewStep), Building (speaker-follow orders, buildSpeakerFollow,
// combineSpeaker) and SpeakerSettings (speakerSettings; a gap is thrown as AssistantSpeakerGap, which resolve
// makes an AssistantMissing). AssistantFillerReading.cpp and AssistantSilenceReading.cpp hold those orders'
// word sets, tests, builders, resolutions and lines; the silence file holds what both share (cleanupFrame,
// cleanupScope, scopeQuestion).
//
// Keeping a plan to what was said: the queries of a Clause only answer; each reader records the positions it
// read in the clause's Spans (Spans::take of a query's positions, Clause::where, whereStem, wherePhrase, or
// of a span it read), words read without deciding by them as well, and the plan keeps each clause's Spans as
// byte ranges. A reading tried and dropped (a detection row that held in half, a level looked at) restores
// the Spans it copied; a piece tested and read again later (PieceFacts, continues, the carried words) records
// into one it drops. unreadWords (AssistantUnreadWords.cpp): a word or number outside every recorded span is
// unread unless glue (articles, connectors, "bitte", a preposition before a read word); the round trip runs
// first, so a slot a command does not take is named as such; the vocabulary only serves typo hints
// (corrected). verified is the one check of every road: the round trip, then every word read. A plan of
// interpret passes it; a question keeps only the options whose plans pass it and fails on an unread word of
// the order; the words read before asking stay in AssistantQuestion::said, and answered holds the plan of
// choose and answer to them, so an answer never drops a range, an exception or a value the order said. A said
// range binds to a question's options and to its pause settings as it does to steps.
//
// Steps' build is the one binder of a said range and point, by the slots of the clause's command (commandOf)
// or the steps built: a range as the step's scope or a selectRange first (withSaidRange), a point as a seek
// first where the command holds no time (withSaidPoint; a duration only after a point word). exceptionLeft is
// what an exception leaves, the complement within the tracks the command can act on.
//
// AssistantSelfRepair.cpp (repaired, selfRepaired) applies corrections first ("Spur 2 stumm, nein 3" is "Spur 3
// stumm"): the number, time, range, track, format or fade edge after the marker replaces the last of its
// kind, a new order the clause before it; a bare range after "und dann" takes the verb before it. Each is a
// link in the order's ranges (Repair); the order's own tokens are read with the links applied, the text only
// where a question's answer reads on from it.
// AssistantNegation.cpp runs after it, on orders, answers and replies alike: a negation beside a track
// ("nicht beim Gast", "den Gast nicht", "aber nicht X", "ausgenommen X", "mit Ausnahme von X", "X auslassen",
// "but not X") is the exception "außer X" every reader and the round trip know, on an order's tokens its own
// words in that role (negationsApplied), in answers and replies written out (negationsRead); a negation bound
// to no track or switch ("auf keinen Fall", "nicht jetzt", "nicht nicht Spur 2") is refused ("keine …" only
// where the order would otherwise plan or ask, as a Refusal); "nicht stumm", "nicht mehr solo", "nicht 50
// sondern 70" keep their readings. AssistantRoundTrip.cpp (roundTrip, on every plan of
// interpret) reads the plan back: a time, value or track number no step holds, a step on a track an exception
// of the order's frame (trackFrame) leaves out, two ranges, an exception word with nothing after it or a unit
// without its number fails, quoting the words.
//
// AssistantAnswerReading.cpp (answer, public) reads replies: short track, camera and place answers
// (tracksAnswer with its bounded "außer" chain, singleTrack, cameraAnswer, optionPlace, saysNone) and the
// reading by slot, which continues the order with the settled steps as prefix.

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantLexicon.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace PodcastCore::AssistantInterpreter {

// Positions count a clause's tokens from 0.
using Skip = std::set<std::size_t>;

// A clause's tokens read against the order they came from. Its queries only answer; what a reader read is
// recorded in the clause's Spans.
struct Clause {
    std::vector<Token> tokens;
    std::string_view source;

    // The token at i is the word or number key.
    bool is(std::size_t i, std::string_view key) const;
    // The token at i is a word whose key is in keys.
    bool in(std::size_t i, const Words::KeySet& keys) const;

    // The order's text from the first token to the last, as written.
    std::string text() const;
    // The tokens first to last as written; runs a correction put side by side are joined by a space.
    std::string written(std::size_t first, std::size_t last) const;
    // Some word token's key is in keys.
    bool has(const Words::KeySet& keys) const { return !where(keys).empty(); }
    // The words stand as consecutive tokens (plain keys, any token kind); no words always stand.
    bool phrase(const std::vector<std::string_view>& words) const {
        return words.empty() || !wherePhrase(words).empty();
    }
    // Some word token's key begins with one of the stems.
    bool stem(const std::vector<std::string>& stems) const { return !whereStem(stems).empty(); }
    // The positions of those matches: every word whose key is in keys, every word of one of the stems, every
    // run of the words.
    Skip where(const Words::KeySet& keys) const;
    Skip whereStem(const std::vector<std::string>& stems) const;
    Skip wherePhrase(const std::vector<std::string_view>& words) const;
};

// The positions of one clause that its readers read: each reader records what it consumed, and the
// every-token check reads their union. A reading tried and dropped is undone by restoring a copy.
struct Spans {
    explicit Spans(std::size_t count) : count(count) {}
    explicit Spans(const Clause& clause) : Spans(clause.tokens.size()) {}
    // Records positions first to last (within the clause); true, so a reading can record as it decides.
    bool take(std::size_t first, std::size_t last);
    bool take(std::size_t i) { return take(i, i); }
    // Records the positions and says whether there were any.
    bool take(const Skip& positions);
    bool contains(std::size_t i) const { return positions.contains(i); }
    // The order's byte ranges of the recorded positions.
    std::vector<Token::Range> ranges(const Clause& clause) const;

    std::size_t count;
    Skip positions;
};

// A run of tokens with the separators and connectors that stood before it.
struct Piece {
    std::vector<Token> tokens;
    std::vector<Token> join;
    bool operator==(const Piece&) const = default;
};

struct Kind {
    struct Flag {
        AssistantTrackFlag flag;
        bool operator==(const Flag&) const = default;
    };
    struct Tool {
        ShortcutCommand command;
        bool operator==(const Tool&) const = default;
    };
    enum class Plain {
        workflow,
        undo,
        redo,
        pauses,
        stripSilence,
        fillers,
        exportAudio,
        importAudio,
        save,
        sync,
        speakerFollow,
        transcribe,
        rename,
        title,
        chapter,
        fades,
        normalize,
        phase,
        record,
        volume,
        addTracks,
        selectAll,
        selectRange,
        seek,
        start,
        end,
        zoomIn,
        zoomOut,
        trim,
        cut,
        copy,
        paste,
        duplicate,
        remove,
        split
    };
    std::variant<Flag, Tool, Plain> value;

    Kind(Plain p) : value(p) {}
    static Kind flag(AssistantTrackFlag f) { return Kind(Flag{f}); }
    static Kind tool(ShortcutCommand c) { return Kind(Tool{c}); }
    bool operator==(const Kind&) const = default;

  private:
    explicit Kind(Flag f) : value(f) {}
    explicit Kind(Tool t) : value(t) {}
};

// What building one clause gives.
struct ClauseResult {
    struct Steps {
        std::vector<AssistantStep> steps;
        Kind kind;
    };
    struct Question {
        std::string prompt;
        std::vector<std::pair<std::string, std::vector<AssistantStep>>> options;
        AssistantQuestion::Slot slot;
    };
    struct Failure {
        AssistantError error;
    };
    struct None {};
    std::variant<Steps, Question, Failure, None> value = None{};
};

std::vector<Piece> split(const std::vector<Token>& tokens);
// Runs of spoken number words ("minus zwölf", "null komma fünf", "eine halbe Sekunde") as one number token.
std::vector<Token> spokenNumbers(std::vector<Token> tokens, std::string_view source);
// The next piece only adds figures to the piece before it: a threshold to pauses, details to a filler or
// silence order.
bool continues(const Piece& piece, const Piece& next, std::string_view text, const AssistantContext& context);
// What the continuation asks of the earlier piece.
struct PieceFacts {
    bool pauses = false;
    bool fillers = false;
    bool strip = false;
    bool silenceNoun = false; // "Stille auf Spur 1": silence named, its verb still to come
    static PieceFacts of(const Clause& clause);
};
bool continues(const PieceFacts& piece, const Piece& next, std::string_view text,
               const AssistantContext& context);
bool joinsFades(const std::vector<Token>& tokens, std::size_t index);
std::optional<Kind> detect(const Clause& clause, Spans& spans, const AssistantContext& context);
// The same readings for a caller that wants the answer and not what was read.
std::optional<Kind> detect(const Clause& clause, const AssistantContext& context);
// The command an order of this kind stands for; none where the kind builds commands that take their slots
// differently (trimming, the workflow offer).
std::optional<AssistantCommandID> commandOf(const Kind& kind);
bool isRecordStart(const Clause& clause, Spans& spans);
// Throws the missingContext failure of the first need the studio lacks.
void require(AssistantNeeds needs, const AssistantContext& context, std::string_view title);
AssistantError notUnderstood(std::string_view text);
// The words and numbers of an order outside every position a reader matched, leaving out glue: articles,
// connectors, politeness and a preposition bound by the matched word after it.
std::vector<std::string> unreadWords(const std::vector<Token>& tokens, const std::vector<Token::Range>& used);
// The words of a reply that names tracks which name none: every word and number is a track word, a word of a
// track's name, a number of a track, a word in `change` (the reply's own "außer", "auch" …) or glue; the rest
// is unread, so that "außer Spur 1 ab 2:00" is not read as "außer Spur 1".
std::vector<std::string> unreadTrackWords(const std::vector<Token>& tokens, const AssistantContext& context,
                                          const Words::KeySet& change);
// The plan read back against the order: a said time, value or track number no step holds, or a step acting
// on a track an exception named, gives the failure that quotes those words.
std::optional<AssistantError> roundTrip(const std::vector<Token>& tokens, std::string_view text,
                                        const std::vector<AssistantStep>& steps,
                                        const AssistantContext& context);
// Where an order names tracks and leaves none out, steps another reader made of it (the model's lines) act on
// those tracks only: "die Musik leiser" is no level of the Gast.
std::optional<AssistantError> tracksSaidHeld(const std::vector<Token>& tokens, std::string_view text,
                                             const std::vector<AssistantStep>& steps,
                                             const AssistantContext& context);
// A correction of an order as a link, in the order's own byte ranges: its words (the marker, the glue about
// it, a preposition it repeats), the slot it replaces (the last of its kind, or the clause before it) and
// what is said instead.
struct Repair {
    std::vector<Token::Range> words;
    std::vector<Token::Range> replaced;
    std::vector<Token::Range> with;
    bool clause = false; // a new order in place of the clause before it: every other word stays where it was
};
// The order read with its corrections' links applied: the text read, the links, and for each byte of the
// text the order's byte it came from.
struct Repaired {
    std::string text;
    std::vector<Repair> links;
    std::vector<std::size_t> origin;
    // Ranges of the text as the order's ranges.
    std::vector<Token::Range> said(const Token::Range& range) const;
    std::vector<Token::Range> said(const std::vector<Token::Range>& ranges) const;
    // The order's positions read: the ranges read of the text, the corrections' words and the slots they
    // replace.
    std::vector<Token::Range> read(const std::vector<Token::Range>& ranges) const;
    // The order's tokens with each link applied in turn: what is said instead in the place of the slot it
    // replaces, the correction's words and that slot gone; none where a link finds no slot among them.
    std::optional<std::vector<Token>> applied(const std::vector<Token>& said) const;
};
// None when a correction leaves open what is meant ("Spur 2 stumm, ich meine").
std::optional<Repaired> repaired(std::string_view order, const AssistantContext& context);
// The text of the above ("Spur 2 stumm, nein 3" reads as "Spur 3 stumm").
std::optional<std::string> selfRepaired(std::string_view order, const AssistantContext& context);
// The order with each negation bound to tracks written as the exception "außer …" ("Stille entfernen,
// nicht beim Gast" reads as "Stille entfernen außer beim Gast"); throws the refusal where a negation binds
// to no track and no switch ("auf keinen Fall", "nicht jetzt", "nicht nicht Spur 2").
// "keine Füllwörter" is refused as a `Refusal`, which stands only where the order would otherwise plan or ask
// ("das ist kein Auftrag" keeps its own failure; "keine" answers a question).
std::string negationsRead(std::string_view order, const AssistantContext& context);
// Particles of spoken German that change no reading: between a track and its negation ("Spur 2 doch nicht"),
// before a reply's change ("lieber ohne den Gast") or around a plan's verb said again ("Spur 3 bitte auch stumm").
const Words::KeySet& particles();
struct Refusal : AssistantError {
    using AssistantError::AssistantError;
};
// The same reading on the order's own tokens (its corrections' links applied): a negation bound to tracks
// becomes the exception word in its own place, or moved before the tracks it follows ("den Gast nicht"),
// and the connectors it takes with it are read. None when no negation is bound to tracks, or a token of
// the text read is not among the linked ones; throws as above.
struct Negated {
    std::vector<Token> tokens;
    std::vector<Token::Range> read; // the order's words the exception took with it
};
std::optional<Negated> negationsApplied(std::string_view said, const Repaired& repairs,
                                        const std::vector<Token>& linked, const AssistantContext& context);
// The order with its words a typo away from a command word mended; none when it has no such typo.
std::optional<std::string> corrected(std::string_view text);
// The start of the refusal of a command on the selection to which tracks were said: the words that named them
// by number, as written with the preposition before them ("„auf Spur 1 und 3“ passt nicht zu „Fade“: "), or
// empty when the clause names no track by number.
std::string tracksNotTaken(const Clause& clause, std::string_view command);
// The one check of every road to a plan (a typed order, each option of a question, an answered question,
// the model's lines): the round trip of what was said, then, where the readers' ranges are given, every
// word and number read.
std::optional<AssistantError> verified(const std::vector<Token>& words, std::string_view text,
                                       const std::vector<AssistantStep>& steps,
                                       const std::vector<Token::Range>* used, const AssistantContext& context);
// The steps another reader made of an order (the on-device model's lines) held to the order's own words by
// the check above: its self-repairs and negations read as for a typed order, the round trip of what it
// says; a negation bound to nothing fails as its refusal.
std::optional<AssistantError> heldToOrder(std::string_view order, const std::vector<AssistantStep>& steps,
                                          const AssistantContext& context);
// The same without the check that the steps act only on tracks the order names (a question's option may
// add the tracks of the selection).
std::optional<AssistantError> heldAsSaid(std::string_view order, const std::vector<AssistantStep>& steps,
                                         const AssistantContext& context, bool tracksNamed);
// The outcome of an answered question held to what the order said before it: a plan that drops a range,
// an exception or a value said there fails; a further question carries those words on.
AssistantOutcome answered(const AssistantQuestion& question, AssistantOutcome outcome,
                          const AssistantContext& context);
// Two word keys the readers take as one word: equal, or both of a stem the readers take words by
// ("exportiere" and "export"); a shared beginning alone is no reading ("rückgängige" is not "rückgängig").
bool sameWord(const std::string& a, const std::string& b);
// The failure that names the unread words of an order.
AssistantError unreadError(const std::vector<std::string>& words, std::string_view order);
extern const std::vector<std::string_view> examples;

// Values in a clause; skip holds positions used otherwise.
struct TimeMention {
    double seconds = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const TimeMention&) const = default;
};
// What a word says of the time that follows it, one table for every reader of ranges and points: the start
// of a range to the session's end ("ab 5:00", "nach", "seit"), its end from the start ("bis 2:00", "vor"),
// the opening of a range with two ends ("von 1:00 bis 2:00", "zwischen … und …"), or a point ("bei 0:45").
// "from" starts and opens; "to" closes a range ("from 1:00 to 2:00") and names a point ("go to 5:00").
struct TimeWord {
    bool start = false;
    bool end = false;
    bool opening = false;
    bool closing = false; // ends a range: the end words and "to"
    bool paired = false;  // the second end follows "und": "zwischen 1:00 und 2:00"
    bool point = false;
    bool ranged() const { return start || end || opening; }
    bool any() const { return ranged() || closing || point; }
};
TimeWord timeWord(std::string_view key);
// The time word at i, none where the token there is no word.
TimeWord timeWordAt(const std::vector<Token>& tokens, std::size_t i);
std::optional<std::int64_t> integer(const Token& token, bool articles);
std::vector<TimeMention> times(const Clause& clause, Spans& spans, const Skip& skip);
std::vector<TimeMention> times(const Clause& clause, const Skip& skip);
// The times a clause names as points; "ab 5:00", "bis 2:00" name a range, which the cursor commands do not
// take.
std::vector<TimeMention> pointTimes(const Clause& clause, Spans& spans);
// A level with its sign: "−6", "+3", "0".
std::string signedLevel(double decibels);

// What a clause says about tracks.
struct TrackMention {
    struct Mention {
        AssistantTrackRef ref;
        std::size_t first = 0;
        std::size_t last = 0;
        bool operator==(const Mention&) const = default;
    };
    AssistantTracks tracks = AssistantTracks::selected();
    std::vector<Mention> mentions;
    Skip used;
};
struct CameraMention {
    AssistantCameraRef ref;
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const CameraMention&) const = default;
};

// The question-like errors of reference reading; the planning turns them into questions.
struct AssistantNearMiss {
    AssistantTrackRef ref;
    std::string name;
    std::int64_t suggestion = 0;
    std::vector<std::int64_t> others;
};
struct AssistantAmbiguity {
    AssistantTrackRef ref;
    std::string name;
    std::vector<std::int64_t> candidates;
};
struct AssistantCameraAmbiguity {
    AssistantCameraRef ref;
    std::string name;
    std::vector<std::int64_t> candidates;
};
// A value the order lacks, asked for with ready answers.
struct AssistantMissing {
    std::string prompt;
    std::vector<AssistantQuestion::Option> options;
    AssistantQuestion::Slot slot;
    std::optional<AssistantStep> open;
};
// A speaker-follow pairing or camera the order left open; the resolution asks it as an AssistantMissing.
struct AssistantSpeakerGap {
    std::string prompt;
    AssistantQuestion::Slot slot;
    std::vector<std::pair<std::string, AssistantSpeakerFollowRequest>> options;
    std::optional<AssistantSpeakerFollowRequest> open;
};

TrackMention trackRefs(const Clause& clause, Spans& spans, const AssistantContext& context, bool bare);
TrackMention trackRefs(const Clause& clause, const AssistantContext& context, bool bare);
// "außer", "ohne", "bis auf" stand in the clause; where the first one ends.
bool namesException(const Clause& clause);
std::optional<std::size_t> exceptionEnd(const Clause& clause);

// What one clause says a command acts on, filled in one pass and planned from: the tracks named to act on
// (include) and to leave out (exclude: after "außer", "ohne", "bis auf"), the tracks the command takes, the
// scope said; spans holds the positions the pass read, which the readings add to theirs.
struct Frame {
    enum class Scope { unsaid, selection, whole };
    explicit Frame(const Clause& clause) : spans(clause) {}
    std::vector<AssistantTrackRef> include;
    std::vector<AssistantTrackRef> exclude;
    std::optional<std::size_t> exceptionEnd; // one past the exception word
    AssistantTracks tracks = AssistantTracks::selected();
    Scope scope = Scope::unsaid;
    Skip mentioned; // the positions of the tracks named, which no value reader takes
    Skip used;      // those with the words the track reading read besides ("alle", the exception word)
    Spans spans;
    std::vector<TrackMention::Mention> mentions;
    // Each exception said and the list of tracks after it that it leaves out, which the round trip holds
    // every step to: its word ("bis" of "bis auf") to its last, whether tracks must follow ("außer", "bis
    // auf", "but for"; "ohne" and "nicht" may leave a setting out), whether nothing follows at all.
    struct Exception {
        std::size_t word = 0;
        std::size_t last = 0;
        bool strict = false;
        bool closing = false;
        std::vector<TrackMention::Mention> left;
    };
    std::vector<Exception> exceptions;
    // Every number said outside the tracks named, with the unit word after it (its role; none for a bare
    // number): the values the readers and the round trip take.
    struct Value {
        double value = 0;
        std::optional<Words::Role> unit;
        std::size_t first = 0;
        std::size_t last = 0; // the unit's position where there is one
        bool clock = false;
    };
    std::vector<Value> values;
    // The options said, each with the positions that say it: a crossfade named, one a negation turns off
    // ("ohne Crossfade"), a fade's edge ("am Anfang", "nur am Ende"), a fade-in or fade-out named.
    struct Options {
        Skip crossfade;
        Skip noCrossfade;
        Skip start;
        Skip end;
        Skip fadeIn;
        Skip fadeOut;
    };
    Options options;
    // Where names stand: each quoted text, the first title noun ("Titel", "Projekt") and chapter noun, the
    // last word of a renaming or a track ("umbenennen", "heißen", "Spur"); an unquoted name follows its noun.
    // Only the naming builders read it (namesOf), so a track frame does not carry it.
    struct Names {
        std::vector<std::size_t> quoted;
        std::optional<std::size_t> title;
        std::optional<std::size_t> chapter;
        std::optional<std::size_t> renaming;
    };
};
std::vector<Frame::Value> valuesOf(const Clause& clause, const Skip& skip);
Frame::Options optionsOf(const Clause& clause);
Frame::Names namesOf(const Clause& clause);
// A length among the values said, in milliseconds: the first with a time unit, else the first bare or
// with a unit of no length.
std::optional<double> milliseconds(Spans& spans, const std::vector<Frame::Value>& values);
// The level among the values said: the first in decibels, else (bare) the first number no word follows.
std::optional<std::pair<double, std::size_t>> decibels(const Clause& clause, Spans& spans,
                                                       const std::vector<Frame::Value>& values, bool bare);
// The frame of the tracks: the mentions split at the exception, the tracks they leave for the command (the
// complement within those it can act on, exceptionLeft), the values and options said. The flag, level,
// recording, range and cleanup readings plan from it.
Frame targets(AssistantCommandID id, const Clause& clause, const AssistantContext& context);
// The same frame apart from a command (its tracks as named, before an exception takes its tracks out).
Frame trackFrame(const Clause& clause, const AssistantContext& context);
// The tracks an exception leaves for a command: the list within the tracks it can act on (those that hold
// clips where its slots say so); the list itself when none of them is left.
AssistantTracks exceptionLeft(AssistantCommandID id, const AssistantTracks& tracks, const AssistantContext& context);
bool hasTrackType(const Clause& clause);
std::vector<CameraMention> cameraMentions(const Clause& clause, Spans& spans,
                                          const AssistantContext& context);
std::vector<Base::UUID> trackIDs(const AssistantTracks& tracks, const AssistantContext& context,
                                 bool fallbackToAll);
void askTracks(const AssistantStep& step, const AssistantTracks& tracks, const AssistantContext& context);
AssistantStep scoped(const AssistantStep& step, bool selection);
std::int64_t distance(std::string_view a, std::string_view b);
// Every reference equal to ref put in the place of with, wherever the step names tracks.
AssistantStep replacing(const AssistantTrackRef& ref, const AssistantTrackRef& with,
                        const AssistantStep& step);
// The noun of chapter names in the name checks.
inline constexpr std::string_view chapterNoun = "Kapitelnamen";
std::vector<std::int64_t> nearNames(std::string_view name, const AssistantContext& context);
std::string labels(const AssistantTracks& tracks, const AssistantContext& context);
std::int64_t cameraID(const AssistantCameraRef& ref, const AssistantContext& context);
void usableCamera(std::int64_t camera, const AssistantContext& context);
std::string cameraOption(std::int64_t camera, const AssistantContext& context);

// A name cut from a clause from position start on: none, something after it that belongs to no naming
// order, or the name as written.
struct NameReading {
    enum class Kind { none, notName, name };
    Kind kind = Kind::none;
    std::string text;
};
NameReading name(const Clause& clause, Spans& spans, std::size_t start);
// A typed answer without the quotes around it.
std::string unquoted(std::string_view text);

// Short replies: the tracks, the one track or camera, the offered option's place, or nothing.
std::optional<AssistantTracks> tracksAnswer(const Clause& clause, Spans& spans,
                                            const AssistantContext& context);
std::optional<AssistantTracks> tracksAnswer(const Clause& clause, const AssistantContext& context);
std::optional<AssistantTrackRef> singleTrack(const Clause& clause, Spans& spans,
                                             const AssistantContext& context);
std::optional<AssistantCameraRef> cameraAnswer(const Clause& clause, Spans& spans,
                                               const AssistantContext& context);
std::optional<std::int64_t> optionPlace(const Clause& clause, std::int64_t count);
bool saysNone(const Clause& clause, Spans& spans);

// The builders and the planning behind the reader.
ClauseResult buildTitle(const Clause& clause, Spans& spans);
ClauseResult buildChapter(const Clause& clause, Spans& spans);
ClauseResult buildRename(const Clause& clause, Spans& spans, const AssistantContext& context);
ClauseResult buildPauses(const Clause& clause, Spans& spans, const AssistantContext& context);
ClauseResult buildFades(const Clause& clause, Spans& spans);
ClauseResult buildTracks(const Clause& clause, Spans& spans);
ClauseResult buildExport(const Clause& clause, Spans& spans);
// "wav", "mp3", "m4a" …: a word that names an export format.
bool namesExportFormat(const std::string& key);
struct PauseValues {
    std::optional<double> minimum;
    std::optional<double> target;
    std::optional<double> threshold;
};
// The lengths and threshold of the values said (a frame's: no track's number is one of them).
PauseValues pauseValues(const Clause& clause, Spans& spans, const std::vector<Frame::Value>& values);
std::optional<std::int64_t> count(std::size_t before, const Clause& clause, Spans& spans);
// The word tests of the speaker-follow, filler and silence orders; the kind detection and the merging of
// pieces use them.
bool isSpeakerFollow(const Clause& clause, Spans& spans);
bool keepsPositions(const Clause& clause, Spans& spans);
bool isStripSilence(const Clause& clause, Spans& spans);
// The figures of a silence order by the setting they name; targetNamed: a length stood in the pause-target
// slot, which makes the order a pause shortening.
struct SilenceValues {
    std::optional<double> threshold;
    std::optional<double> minimumSilence;
    std::optional<double> minimumSound;
    std::optional<double> preRoll;
    std::optional<double> postRoll;
    std::optional<double> fade;
    bool targetNamed = false;
};
SilenceValues silenceValues(const Clause& clause, Spans& spans, const std::vector<Frame::Value>& values);
// What filler and silence orders share: their frame (the tracks named, else the selected ones where the
// order says so, else all; the scope said), the checked scope and tracks of their settings, the scope
// question and the tracks part of their lines.
Frame cleanupFrame(AssistantCommandID id, const Clause& clause, const AssistantContext& context);
// The scope a cleanup order says, its words recorded in spans. Where the command takes tracks, only a
// selection noun ("Auswahl", "Bereich") names the range ("die markierten Spuren" are tracks); pause
// shortening takes none, so any selection word does ("die markierten Pausen").
Frame::Scope saidScope(const Clause& clause, Spans& spans, bool tracksTaken);
struct CleanupScope {
    std::optional<std::vector<Base::UUID>> trackIDs;
    std::optional<EditRange> range;
    bool ask = false; // neither scope was ordered and a range is marked
};
CleanupScope cleanupScope(const std::string& action, const AssistantTracks& tracks, bool selectionOnly,
                          bool wholeSession, const AssistantContext& context);
AssistantMissing scopeQuestion(const AssistantStep& step, const AssistantContext& context);
std::string cleanupTracksLine(const std::optional<std::vector<Base::UUID>>& ids,
                              const AssistantContext& context);
ClauseResult buildFillers(const Clause& clause, Spans& spans, const AssistantContext& context);
ClauseResult buildStripSilence(const Clause& clause, Spans& spans, const AssistantContext& context);
FillerSettings resolveFillers(const FillerSettings& settings, const AssistantContext& context);
SilenceSettings resolveSilence(const SilenceSettings& settings, const AssistantContext& context);
std::string fillerLine(const FillerSettings& settings, const AssistantContext& context);
std::string silenceLine(const SilenceSettings& settings, const AssistantContext& context);
ClauseResult build(const Kind& kind, const Clause& clause, Spans& spans, const AssistantContext& context);
ClauseResult buildSpeakerFollow(const Clause& clause, Spans& spans, const AssistantContext& context);
// The settings a speaker-follow request gives in this studio; throws AssistantError or AssistantSpeakerGap.
SpeakerFollowSettings speakerSettings(const AssistantSpeakerFollowRequest& request,
                                      const AssistantContext& context);
std::optional<std::vector<AssistantStep>> combineSpeaker(const std::vector<AssistantStep>& earlier,
                                                         const std::vector<AssistantStep>& later);
AssistantOutcome plan(const std::vector<AssistantStep>& steps, std::string_view text,
                      const AssistantContext& context, const Check& check);
std::vector<AssistantStep> joined(const std::vector<AssistantStep>& first,
                                  const std::vector<AssistantStep>& second);

namespace Words {
// A unit of a value, not a word of what the order leaves out or adds.
bool isUnit(Role role);
// A word of the grammar of an order (negation, exclusion, joining, politeness, repair), not of what it does.
bool isFunctionWord(Role role);
std::optional<Role> role(const std::string& key);
// The token at i is a word of that role.
bool isRole(const std::vector<Token>& t, std::size_t i, Role role);
// The keys of one role, and of several with the forms the set takes in their second reading.
const KeySet& words(Role role);
KeySet words(std::initializer_list<Role> roles, std::initializer_list<Lent> lent = {});
// The stems of those roles, table order, with the stems the list takes in their second reading.
std::vector<std::string> stems(std::initializer_list<Role> roles, std::initializer_list<LentStem> lent = {});
// An exclusion said in two words ("bis auf", "but for") at t[i]: the position after it.
std::optional<std::size_t> exclusionPair(const std::vector<Token>& t, std::size_t i);
// Process-wide word sets, built once on first use. Key sets are tested with Clause::has or by a token's
// key, stem lists with Clause::stem.
const KeySet& connectors();
const KeySet& fillers();
const KeySet& everything();
const KeySet& allWords();
const KeySet& selectionScope();
const KeySet& wholeScope();
const KeySet& selectedWords();
const KeySet& negations();
// The one table of the single words that leave out the tracks after them ("außer", "ohne", "except" …);
// "bis auf" and "but for" are read as pairs beside it, and a negation beside a track is written as "außer".
const KeySet& exclusions();
const KeySet& switchedOff();
const KeySet& trackWords();
const KeySet& mono();
const KeySet& stereo();
const KeySet& monoTracks();
const KeySet& stereoTracks();
const KeySet& addWords();
const KeySet& adjectives();
const KeySet& cameras();
const KeySet& wide();
const KeySet& undo();
const KeySet& redo();
const KeySet& save();
const std::vector<std::string>& renameStems();
const KeySet& renameWords();
const KeySet& titleWords();
const KeySet& titleObjects();
const KeySet& chapterWords();
const KeySet& fadeIn();
const KeySet& fadeOut();
// The clip edge a fade names with "am Anfang", "zu Beginn", "am Ende" or "am Schluss" from position i: 1 the
// start, 2 the end, 0 none.
int fadeEdge(const std::vector<Token>& tokens, std::size_t i);
const KeySet& crossfade();
const KeySet& mute();
const KeySet& solo();
const KeySet& arm();
const KeySet& off();
const KeySet& volume();
const KeySet& relative();
const KeySet& selectWords();
const KeySet& recordNouns();
const KeySet& recordStarts();
const KeySet& recordings();
const KeySet& setVerbs();
const KeySet& seekWords();
const KeySet& startWords();
const KeySet& endWords();
const KeySet& episodes();
const std::vector<std::string>& workflowVerbs();
const KeySet& open();
const KeySet& pauses();
const std::vector<std::string>& pauseVerbs();
const KeySet& pauseMinimum();
const KeySet& pauseTarget();
const KeySet& pauseThreshold();
const KeySet& thresholdNouns();
const KeySet& speakerFollow();
const std::vector<std::string>& interjections();
const KeySet& overlap();
const KeySet& hold();
const KeySet& attack();
const KeySet& speechThreshold();
const KeySet& dominance();
const KeySet& decibelUnits();
const KeySet& milliseconds();
const KeySet& secondsUnits();
const KeySet& minuteUnits();
const KeySet& hourUnits();
const KeySet& timePrepositions();
const KeySet& articles();
const KeySet& leadingName();
const KeySet& nameEnd();
const KeySet& chapterJunk();
const std::vector<std::string>& reviewStems();
const KeySet& directWords();
const KeySet& fades();    // with fadeIn, fadeOut and crossfade
const KeySet& reserved(); // never a track's name by itself
const std::unordered_map<std::string, std::int64_t>& numberWords();
// The answer words: places (−1 the last), both, except, none, the fillers of short replies, place nouns.
const std::unordered_map<std::string, std::int64_t>& ordinals();
const KeySet& both();
const KeySet& except();
const KeySet& none();
const KeySet& answerFillers();
const KeySet& placeNouns();
} // namespace Words

namespace FillerWords {
const Words::KeySet& nouns();
const Words::KeySet& strict();
const Words::KeySet& loose();
const Words::KeySet& normal();
const Words::KeySet& sensitivity();
} // namespace FillerWords

namespace SilenceWords {
const Words::KeySet& silence();
const Words::KeySet& names();
const std::vector<std::string>& removeVerbs();
const std::vector<std::string>& shortenVerbs();
const std::vector<std::string>& closing();
const Words::KeySet& preRoll();
const Words::KeySet& postRoll();
const Words::KeySet& sound();
const Words::KeySet& selected();
const Words::KeySet& selectionNouns();
const Words::KeySet& parameters();
} // namespace SilenceWords

} // namespace PodcastCore::AssistantInterpreter
