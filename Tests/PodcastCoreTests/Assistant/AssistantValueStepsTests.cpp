// Orders whose values are read before their step is made: pauses, fades, new tracks and export; and
// orders that carry a free name: title, chapter and rename.

#include "AssistantReadingSupport.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;

namespace {

using S = AssistantStep;
using L = std::vector<AssistantStep>;
using Ref = AssistantTrackRef;
using K = AssistantError::Kind;
using F = AssistantExportRequest::Format;

// The rename tests depend on these names and their order: track 2 is "Gast" and track 3 is
// "Musik", and both appear in spoken orders or expected labels.
AssistantContext threeTracks() {
    AssistantContext c;
    c.tracks = {{TestSupport::fixedID(1), "Moderator", 1, true, false},
                {TestSupport::fixedID(2), "Gast", 1, true, false},
                {TestSupport::fixedID(3), "Musik", 2, true, false}};
    c.duration = 48000 * 600;
    return c;
}

// Takes the whole text as a single clause through detect and build, without the splitting that
// interpret does, so an order containing "und" stays in one piece. If detect finds no kind, a
// default ClauseResult comes back and build is not run.
ClauseResult built(const std::string& text, const AssistantContext& context = threeTracks()) {
    Clause clause{tokens(text), text};
    auto kind = detect(clause, context);
    if (!kind)
        return {};
    return build(*kind, clause, ignored(), context);
}

// Gives nullopt for any other outcome. An empty optional never equals a list of steps, so an
// unexpected question or failure shows up as a failed comparison instead of an exception.
std::optional<L> stepsOf(const ClauseResult& r) {
    if (const auto* s = std::get_if<ClauseResult::Steps>(&r.value))
        return s->steps;
    return std::nullopt;
}

// Returns a copy, so the question stays usable after the temporary result of built is gone.
std::optional<ClauseResult::Question> questionOf(const ClauseResult& r) {
    if (const auto* q = std::get_if<ClauseResult::Question>(&r.value))
        return *q;
    return std::nullopt;
}

// Pairs the kind with the finished message, so a comparison covers the wording the user reads as
// well as the category.
std::optional<std::pair<K, std::string>> failureOf(const ClauseResult& r) {
    if (const auto* f = std::get_if<ClauseResult::Failure>(&r.value))
        return std::pair{f->error.kind, f->error.message()};
    return std::nullopt;
}

// The default threshold is the one expected whenever an order names none. Changing the default in
// PauseSettings means changing it here too.
S pauses(double minimum, double target, double threshold = -45) {
    PauseSettings s;
    s.minimumSeconds = minimum;
    s.targetSeconds = target;
    s.thresholdDB = threshold;
    return S::shortenPauses(s);
}

// An empty optional means the value was not said. The expected step must keep it empty rather than
// filled with a default: "Export 44,1" sets the rate to 44100 and leaves format and bits open.
S exported(std::optional<F> format, std::optional<std::int64_t> rate, std::optional<std::int64_t> bits,
           std::optional<std::int64_t> bitrate = {}) {
    AssistantExportRequest r;
    r.format = format;
    r.sampleRate = rate;
    r.bits = bits;
    r.bitrate = bitrate;
    return S::exportAudio(r);
}

} // namespace

// Values end up in fixed units: pauses in seconds, so 800 ms becomes 0.8, and fades in
// milliseconds, so 1 s becomes 1000. A pause length that is not said is filled in: "Pausen auf 0,4
// Sekunden" gets a minimum of 1.5, and "Pausen über 800 ms kürzen" a target of 0.5.
TEST(AssistantValueSteps, PausesFadesAndTracks) {
    // Two bare numbers are read as minimum, then target. A threshold is negative whether or not
    // "minus" is said, so "40 dB" gives -40. Naming both edges of a fade equals naming none.
    // addTracks takes channels before count, so three mono tracks are addTracks(1, 3).
    struct Case {
        const char* text;
        L steps;
    } cases[] = {
        {"Pausen über 2 Sekunden auf 0,5 Sekunden kürzen", {pauses(2, 0.5)}},
        {"Pausen über 800 ms kürzen", {pauses(0.8, 0.5)}},
        {"Pausen 2 0,5", {pauses(2, 0.5)}},
        {"Pausen auf 0,4 Sekunden", {pauses(1.5, 0.4)}},
        {"Pausen kürzen Schwelle 40 dB über 2 s", {pauses(2, 0.5, -40)}},
        {"Pausen kürzen Schwelle minus 40 über 2 s", {pauses(2, 0.5, -40)}},
        {"Pausen unter 2 Sekunden", {pauses(2, 0.5)}},
        {"Pausen über etwa 2 Sekunden", {pauses(2, 0.5)}},
        {"Fade 500 ms", {S::fades(500)}},
        {"Crossfade 20 ms", {S::crossfades(20)}},
        {"Fade-in und Fade-out 1 s", {S::fades(1000)}},
        {"Fade 500 ms nur am Anfang", {S::fades(500, AssistantFadeSide::in)}},
        {"Fade 200 ms zu Beginn", {S::fades(200, AssistantFadeSide::in)}},
        {"nur am Ende Fade 1 s", {S::fades(1000, AssistantFadeSide::out)}},
        {"Fade 500 ms am Anfang und am Ende", {S::fades(500)}},
        {"3 Monospuren und 1 Stereospur anlegen", {S::addTracks(1, 3), S::addTracks(2, 1)}},
        {"zwei neue Stereospuren", {S::addTracks(2, 2)}},
        {"Mono-Spur anlegen", {S::addTracks(1, 1)}},
        {"eine Stereo Spur anlegen", {S::addTracks(2, 1)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepsOf(built(c.text)), c.steps) << c.text;

    // Read as an order, "und" splits the two kinds into clauses of their own: still the same two steps.
    const auto outcome = interpret("3 Monospuren und 1 Stereospur anlegen", threeTracks());
    ASSERT_TRUE(std::holds_alternative<AssistantPlan>(outcome.value));
    EXPECT_EQ(std::get<AssistantPlan>(outcome.value).steps, (L{S::addTracks(1, 3), S::addTracks(2, 1)}));
}

// When a value is missing, the result is a question whose options already carry finished steps.
// The slot records which value is still open, along with what the order did say.
TEST(AssistantValueSteps, QuestionsForMissingValues) {
    auto q = questionOf(built("Pausen kürzen"));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prompt, "Welche Pausen sollen gekürzt werden?");
    ASSERT_EQ(q->options.size(), 3u);
    EXPECT_EQ(q->options[0].first, "Über 1 s auf 0,4 s");
    EXPECT_EQ(q->options[2].second, L{pauses(2, 0.7)});
    PauseSettings slot;
    // The order named no value, so the slot must hold untouched default settings.
    EXPECT_EQ(q->slot, AssistantQuestion::Slot::pauseLengths(slot));

    // "entfernen" leads to a different question from "kürzen". Its fourth option is a StripSilence
    // step, not a pause step, hence the check on the step's type.
    const auto removing = built("Pausen entfernen");
    q = questionOf(removing);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prompt, "Wie sollen die Pausen entfernt werden?");
    ASSERT_EQ(q->options.size(), 4u);
    EXPECT_EQ(q->options[3].first, "Stille entfernen · ohne Zusammenrücken");
    EXPECT_TRUE(std::holds_alternative<S::StripSilence>(q->options[3].second[0].value));

    q = questionOf(built("Crossfade"));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prompt, "Wie lang sollen die Crossfades sein?");
    // Compares labels, steps and order at once, so reordering the choices fails here too.
    EXPECT_EQ(q->options, (std::vector<std::pair<std::string, L>>{{"10 ms", {S::crossfades(10)}},
                                                                  {"100 ms", {S::crossfades(100)}},
                                                                  {"500 ms", {S::crossfades(500)}}}));
    EXPECT_EQ(q->slot, AssistantQuestion::Slot::fadeLength(true));

    // A spoken count must survive the question: "3 Spuren" puts the 3 into the prompt and into
    // both the channel choice and its step. Without a number the count is 1 and the prompt leaves
    // it out.
    q = questionOf(built("3 Spuren anlegen"));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prompt, "3 Mono- oder Stereospuren?");
    EXPECT_EQ(q->options[1].second, L{S::addTracks(2, 3)});
    q = questionOf(built("Spur anlegen"));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prompt, "Mono- oder Stereospur?");
    EXPECT_EQ(q->slot, AssistantQuestion::Slot::channels(1));
}

TEST(AssistantValueSteps, ExportValuesAndFailures) {
    // Shared ending of the longer messages. The rows for "1:00" and "0" expect the short sentence
    // without the example, so they spell it out themselves.
    const std::string example = " passt zu keinem Exportwert. Beispiel: „Export WAV 48 kHz / 24 Bit“.";
    // Each row fills either step or error, and the loop picks its check by whether step is set.
    // The format decides what a number means: "256 k" after AAC is a bitrate of 256, while "96 k"
    // without a format is a sample rate of 96000. When two sample rates are said, the message
    // quotes the second, whichever is larger.
    struct Case {
        const char* text;
        std::optional<S> step;
        std::optional<std::pair<K, std::string>> error;
    } cases[] = {
        {"Export WAV 48 kHz 24 Bit", exported(F::wav, 48000, 24), {}},
        {"Export MP3 128", exported(F::mp3, {}, {}, 128), {}},
        {"Export 44,1", exported({}, 44100, {}), {}},
        {"Export AAC 256 k", exported(F::aac, {}, {}, 256), {}},
        {"Export 96 k", exported({}, 96000, {}), {}},
        {"Export 48000", exported({}, 48000, {}), {}},
        {"Export MP3 16", {}, std::pair{K::notUnderstood, "„16“" + example}},
        {"Export WAV 48 96", {}, std::pair{K::notUnderstood, "„96“" + example}},
        {"Export WAV 96000 48", {}, std::pair{K::notUnderstood, "„48“" + example}},
        {"Export 1:00", {}, std::pair{K::notUnderstood, std::string("„1:00“ passt zu keinem Exportwert.")}},
        {"Export 0 Bit", {}, std::pair{K::notUnderstood, std::string("„0“ passt zu keinem Exportwert.")}},
        {"Transkript exportieren 48",
         {},
         std::pair{K::unavailable, std::string("Der Assistent exportiert in Etappe 1 nur Audio.")}},
        {"Video exportieren",
         {},
         std::pair{K::unavailable, std::string("Video exportieren kann der Assistent noch nicht.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = built(c.text);
        if (c.step)
            EXPECT_EQ(stepsOf(r), L{*c.step});
        else
            EXPECT_EQ(failureOf(r), c.error);
    }
    // A digit run beyond any 64-bit value fits no export value and never overflows.
    const std::string huge = "Export " + std::string(30, '9') + " Hz";
    EXPECT_EQ(failureOf(built(huge))->first, K::notUnderstood);

    auto mono = stepsOf(built("Export Mono Auswahl"));
    ASSERT_TRUE(mono);
    // This refers into the step list held by mono, so mono has to stay alive while request is
    // read.
    const auto& request = std::get<S::ExportAudio>((*mono)[0].value).request;
    EXPECT_EQ(request.mono, true);
    EXPECT_TRUE(request.selectionOnly);
    auto stems = stepsOf(built("Export als Einzelspuren"));
    ASSERT_TRUE(stems);
    EXPECT_TRUE(std::get<S::ExportAudio>((*stems)[0].value).request.separateTracks);
}

TEST(AssistantValueSteps, FadeFailures) {
    // The length is refused with the compound "Fade-in", although "Fade 500 ms nur am Anfang" is
    // accepted as a one-sided fade. The message points to the form that sets both edges.
    EXPECT_EQ(failureOf(built("Fade-in 200 ms")),
              (std::pair{K::unavailable,
                         std::string("Nur Fade-in oder nur Fade-out mit Länge kann der Assistent noch "
                                     "nicht. „Fade 500 ms“ legt beide an.")}));
    // A fade aimed at one track is refused as notAllowed, a different kind from the unavailable
    // used for the other failures here.
    EXPECT_EQ(failureOf(built("Fade auf Spur 2"))->first, K::notAllowed);
    // A crossfade lies on a cut; an edge said with it would go unused.
    EXPECT_EQ(failureOf(built("Crossfade 20 ms nur am Anfang"))->first, K::unavailable);
    EXPECT_EQ(failureOf(built("Fade-in 200 ms nur am Anfang"))->first, K::unavailable);
}

TEST(AssistantNames, TitleChapterAndRename) {
    auto c = threeTracks();
    // Quotes fix a name exactly, so "Podcast" after „Der Titel“ is dropped. Without quotes a
    // closing "bitte setzen" is cut off but numbers stay, giving "Folge 12". For "bei 1:30" the
    // seek to 90 seconds must precede addChapter, because that step carries only a name and no
    // position. A chapter without a name is nullopt, not an empty string.
    struct Case {
        const char* text;
        L steps;
    } cases[] = {
        {"Spur 1 in Moderatorin umbenennen", {S::renameTrack(Ref::number(1), "Moderatorin")}},
        {"Spur 2 umbenennen in „Gast Zwei“", {S::renameTrack(Ref::number(2), "Gast Zwei")}},
        {"Titel: Mein Podcast", {S::setTitle("Mein Podcast")}},
        {"Titel Folge 12 bitte setzen", {S::setTitle("Folge 12")}},
        {"Titel „Der Titel“ Podcast", {S::setTitle("Der Titel")}},
        {"Kapitel Intro bei 1:30", {S::seek(90), S::addChapter("Intro")}},
        {"Kapitel setzen", {S::addChapter(std::nullopt)}},
        {"Kapitel „Teil 2“ setzen", {S::addChapter("Teil 2")}},
        // The current place is the cursor and a closing verb no part of the name; a name's own words stay.
        {"kannst du mir ein Kapitel an die aktuelle Stelle machen", {S::addChapter(std::nullopt)}},
        {"bitte ein Kapitel an der aktuellen Stelle", {S::addChapter(std::nullopt)}},
        {"Kapitel Intro an der aktuellen Position machen", {S::addChapter("Intro")}},
        {"Kapitel Aktuelle Lage", {S::addChapter("Aktuelle Lage")}},
        {"Kapitel „Einfach machen“", {S::addChapter("Einfach machen")}},
        // A name of a track after a naming preposition is the new name, not the track.
        {"Spur 3 umbenennen in Gast", {S::renameTrack(Ref::number(3), "Gast")}},
        {"„Gast“ Spur 2 umbenennen in Gastgeber", {S::renameTrack(Ref::number(2), "Gastgeber")}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(stepsOf(built(k.text, c)), k.steps) << k.text;

    // The track is known and only the name is missing, so the slot keeps the track reference for
    // the answer.
    auto q = questionOf(built("Spur 2 umbenennen", c));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prompt, "Wie soll Spur 2 heißen?");
    EXPECT_EQ(q->slot, AssistantQuestion::Slot::trackName(Ref::number(2)));
    q = questionOf(built("Spur 2 umbenennen „“", c));
    ASSERT_TRUE(q) << "an empty quoted name asks";
    q = questionOf(built("„Gast“ Spur 2 umbenennen", c));
    ASSERT_TRUE(q) << "a quoted name before the track is not taken";
    EXPECT_EQ(q->prompt, "Wie soll Spur 2 heißen?");
    q = questionOf(built("Titel setzen", c));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prompt, "Wie soll die Session heißen?");
    // A word after the closing verb makes the clause unreadable as a title. The result is None,
    // neither a question nor a shortened title.
    EXPECT_TRUE(std::holds_alternative<ClauseResult::None>(built("Titel Folge 12 setzen Kaffee", c).value));
    EXPECT_EQ(failureOf(built("Kapitel löschen", c)),
              (std::pair{K::unavailable, std::string("Kapitel löschen kann der Assistent noch nicht.")}));

    // Without a track reference: the one selected track, else a choice among the first six.
    auto one = c;
    // With one track selected no question is needed. The step then refers to the track by id,
    // whereas a spoken "Spur 2" gives a reference by number.
    one.selectedTracks = {c.tracks[1].id};
    EXPECT_EQ(stepsOf(built("Umbenennen in Moderatorin", one)),
              L{S::renameTrack(Ref::id(c.tracks[1].id), "Moderatorin")});
    EXPECT_EQ(stepsOf(built("Umbenennen in Moderator", one)),
              L{S::renameTrack(Ref::id(c.tracks[1].id), "Moderator")})
        << "a bare track name after „in“ is the new name";
    // Nothing is selected in c, so the user has to choose. The new name is kept in the steps of
    // the options and in the slot, so it need not be said again.
    q = questionOf(built("Umbenennen in Moderatorin", c));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->prompt, "Welche Spur soll umbenannt werden?");
    ASSERT_EQ(q->options.size(), 3u);
    EXPECT_EQ(q->options[2].first, "Spur 3 · Musik");
    EXPECT_EQ(q->options[2].second, L{S::renameTrack(Ref::number(3), "Moderatorin")});
    EXPECT_EQ(q->slot, AssistantQuestion::Slot::renameTarget(std::string("Moderatorin")));
    auto eight = c;
    // Adds tracks 4 to 8 to the three existing ones. Eight tracks exceed the limit, so the
    // question must offer exactly six options.
    for (std::uint8_t k = 4; k <= 8; ++k)
        eight.tracks.push_back({TestSupport::fixedID(k), "Spur", 1, false, false});
    EXPECT_EQ(questionOf(built("Umbenennen in X", eight))->options.size(), 6u);
    // Without tracks there is nothing to choose from, so the order fails instead of asking a
    // question with no options.
    EXPECT_EQ(failureOf(built("Umbenennen in X", AssistantContext{})),
              (std::pair{K::missingContext, std::string("Die Session hat noch keine Audiospur.")}));

    // Outer spaces and quotation marks are removed only where they enclose the whole text; marks
    // around a word in the middle stay. Nested pairs come off layer by layer, three in the last
    // case.
    EXPECT_EQ(unquoted("  „Gast“ "), "Gast");
    EXPECT_EQ(unquoted("Der „Gast“ Podcast"), "Der „Gast“ Podcast");
    EXPECT_EQ(unquoted("»'\"Gast\"'«"), "Gast");
}
