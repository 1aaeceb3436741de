// The reader of orders: splitting into pieces, the clause tests, kind detection by its ordered word
// tests, the needs check, the not-understood failure, the seam of two step lists and the entries.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <random>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;
using Plain = Kind::Plain;

namespace {

// Lists the words of each piece as they were spelled, since it reads text and not the folded key.
// The separators and connectors between pieces sit in Piece::join and do not show up here, so the
// expected tables hold only the words that stay in a clause.
std::vector<std::vector<std::string>> pieceTexts(std::string_view order) {
    std::vector<std::vector<std::string>> out;
    for (const Piece& p : split(tokens(order))) {
        std::vector<std::string> words;
        for (const Token& t : p.tokens)
            words.push_back(t.text);
        out.push_back(words);
    }
    return out;
}

// Detects over the whole order as one clause, without splitting it first, and with an empty
// context. No track, selection or range can sway the answer, so a row that changes its kind points
// at the word tests.
std::optional<Kind> kindOf(std::string_view order) {
    std::string text(order);
    return detect(Clause{tokens(text), text}, AssistantContext{});
}

// The closing sentence shared by the failure messages for blank and for unreadable orders. It
// begins with a space because it is appended straight after the full stop of the first sentence,
// and the comparisons are exact, so a change of wording in the reader must be repeated here.
const std::string examplesTail = " Beispiele: „Fade 500 ms“, „3 Monospuren und 1 Stereospur anlegen“, "
                                 "„Spur 1 in Moderator umbenennen“, „Export WAV 48 kHz / 24 Bit“.";

} // namespace

// A comma alone does not decide whether a new order begins: the piece before it matters as much as
// the piece after. "Vorlauf 100 ms" belongs to "Stille entfernen" but not to "Stille kürzen", and
// "Pausen ab 2 s" stands alone after "Pausen kürzen" although "Schwelle −50 dB" does not.
TEST(AssistantReading, PiecesThatContinueTheClauseBefore) {
    struct Case {
        std::string first, next;
        bool continues;
    } cases[] = {
        {"Pausen kürzen", "Schwelle −50 dB", true},
        {"Pausen kürzen", "Pausen ab 2 s", false},
        {"Füllwörter entfernen", "Ähms auch", true},
        {"Füllwörter entfernen", "Crossfade 20 ms", true},
        {"Füllwörter entfernen", "streng", true},
        {"Füllwörter entfernen", "nicht zusammenrücken", true},
        {"Füllwörter entfernen", "an Ort und Stelle", true}, // would read as a cursor order
        {"Füllwörter entfernen", "Spur 2 stumm", false},
        {"Füllwörter entfernen", "Pausen mit Fade", false},
        {"Stille entfernen", "Vorlauf 100 ms", true},
        {"Stille entfernen", "Fade 10 ms", true},
        {"Stille entfernen", "Spur 1 stumm", false},
        {"Stille kürzen", "Vorlauf 100 ms", false},
    };
    for (const auto& c : cases) {
        // The two halves are joined to one order because continues takes the full text beside the
        // pieces cut from it.
        const std::string text = c.first + ", " + c.next;
        const auto pieces = split(tokens(text));
        // Has to be an ASSERT: the next line indexes both pieces, so a row that splits differently
        // must stop here.
        ASSERT_EQ(pieces.size(), 2u) << text;
        EXPECT_EQ(continues(pieces[0], pieces[1], text, AssistantContext{}), c.continues) << text;
    }
    // Merged, the keep-positions piece asks no cursor question.
    const auto outcome = interpret("Füllwörter entfernen, an Ort und Stelle", AssistantContext{});
    // Checks just the absence of a question. The context is empty, so nothing is claimed about the
    // steps that come out.
    EXPECT_FALSE(std::holds_alternative<AssistantQuestion>(outcome.value));
}

// Shows when "und" parts clauses and when it stays a word of one. It stays in "Fade-in und
// Fade-out", in the fixed phrase "an Ort und Stelle" and between two times after "zwischen". It
// parts in "Ort und Zeit" and in "zwischen Spur 1 und Spur 2", whose ends are tracks and not
// times. Connectors at either end leave no empty piece behind, and an order made of nothing else
// gives no pieces at all.
TEST(AssistantReading, SplitsAtSeparatorsAndConnectors) {
    using P = std::vector<std::vector<std::string>>;
    struct Case {
        std::string order;
        P pieces;
    } cases[] = {
        {"Spur 1 stumm, dann Fade 500 ms", {{"Spur", "1", "stumm"}, {"Fade", "500", "ms"}}},
        {"Fade-in und Fade-out 500 ms", {{"Fade-in", "und", "Fade-out", "500", "ms"}}},
        {"ein- und ausblenden", {{"ein", "-", "und", "ausblenden"}}},
        {"fade in and out", {{"fade", "in", "and", "out"}}},
        {"Spur 1 stumm und Spur 2 solo", {{"Spur", "1", "stumm"}, {"Spur", "2", "solo"}}},
        {"an Ort und Stelle löschen", {{"an", "Ort", "und", "Stelle", "löschen"}}},
        // The "und" of a range joins its ends; after them it parts clauses again.
        {"Stille zwischen 2:00 und 4:00 entfernen",
         {{"Stille", "zwischen", "2:00", "und", "4:00", "entfernen"}}},
        {"zwischen Minute eins und Minute zwei löschen und Spur 2 stumm",
         {{"zwischen", "Minute", "eins", "und", "Minute", "zwei", "löschen"}, {"Spur", "2", "stumm"}}},
        {"zwischen Spur 1 und Spur 2", {{"zwischen", "Spur", "1"}, {"Spur", "2"}}},
        {"Ort und Zeit", {{"Ort"}, {"Zeit"}}},
        {"und Spur 1 stumm", {{"Spur", "1", "stumm"}}},
        {"Spur 1 stumm und", {{"Spur", "1", "stumm"}}},
        {"anschliessend Fade", {{"Fade"}}},
        {", ; und dann", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pieceTexts(c.order), c.pieces) << c.order;

    // The words that parted two clauses are not lost: they are kept in the join of the piece that
    // follows them. Here the second piece holds the comma and "dann", in the order they were said,
    // and the first piece has nothing before it.
    auto pieces = split(tokens("Spur 1 stumm, dann Fade 500 ms"));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].join.empty());
    ASSERT_EQ(pieces[1].join.size(), 2u);
    EXPECT_EQ(pieces[1].join[0].key, ",");
    EXPECT_EQ(pieces[1].join[1].key, "dann");
    // A connector at the start has no clause before it, yet it is still kept in the join of the
    // first piece.
    auto leading = split(tokens("und Spur 1 stumm"));
    ASSERT_EQ(leading.size(), 1u);
    ASSERT_EQ(leading[0].join.size(), 1u);
    EXPECT_EQ(leading[0].join[0].key, "und");
}

// The clause under test is a slice of a longer order. Positions count from the start of the slice,
// so "Spur" is 0 and "stumm" is 2, while the byte ranges of its tokens still point into the whole
// order.
TEST(AssistantReading, ClauseTestsReadTokensOnly) {
    std::string text = "bitte Spur 1   stumm!";
    auto all = tokens(text);
    // The end of the copied range is exclusive: tokens 1 to 3 are taken, which leaves out "bitte"
    // at 0 and whatever follows "stumm".
    std::vector<Token> three(all.begin() + 1, all.begin() + 4);
    Clause clause{three, text};
    // The text is cut from the order between the first and the last token and not put together
    // from the words, so the three spaces survive and the "!" stays out.
    EXPECT_EQ(clause.text(), "Spur 1   stumm");
    // Without tokens there is no first or last one to cut between, so the answer is empty even
    // though an order is present.
    EXPECT_EQ((Clause{{}, text}.text()), "");

    // An empty set of words matches nothing, whereas the empty phrase below matches trivially. A
    // caller that passes an empty list gets opposite answers from the two tests.
    EXPECT_FALSE(clause.has({}));
    EXPECT_FALSE(clause.has(Words::keys({"1"}))); // a number never counts as a word
    EXPECT_TRUE(clause.has(Words::keys({"stumm"})));
    EXPECT_TRUE(clause.phrase({}));
    EXPECT_TRUE(clause.phrase({"spur", "1"}));
    // A phrase longer than the clause has to fail without reading past the last token.
    EXPECT_FALSE(clause.phrase({"spur", "1", "stumm", "solo"}));
    // A stem needs only a part of the word, here "stu" for "stumm". Numbers are left out of this
    // test as they are out of the word test, so the stem "1" does not find the token "1".
    EXPECT_TRUE(clause.stem(Words::stems({"stu"})));
    EXPECT_FALSE(clause.stem(Words::stems({"1"})));

    // The positions of the matches, which a reader records in its Spans; the clause itself keeps none.
    EXPECT_EQ(clause.where(Words::keys({"stumm", "spur"})), (Skip{0, 2}));
    EXPECT_EQ(clause.wherePhrase({"spur", "1"}), (Skip{0, 1}));
    EXPECT_EQ(clause.whereStem(Words::stems({"stu", "sp"})), (Skip{0, 2}));
    // The clause and its record are separate objects: the where functions only answer positions,
    // and take is what stores them. That lets a reader look for words without marking them as
    // read.
    Spans spans(clause);
    // Taking an empty list of positions answers false and records nothing, so take can serve as
    // the condition that a word was found.
    EXPECT_FALSE(spans.take(clause.where(Words::keys({"solo"}))));
    EXPECT_TRUE(spans.take(clause.where(Words::keys({"stumm"}))));
    EXPECT_TRUE(spans.take(1, 99)); // bounded by the clause
    // "stumm" put in 2, then the take from 1 up to 99 was cut off at the last position, 2, and
    // added 1. Position 2 is held once although it was taken twice, and 0 was not taken.
    EXPECT_EQ(spans.positions, (Skip{1, 2}));
    // Neighbouring positions stay separate ranges: 1 and 2 give two of them, not one from "1" to
    // "stumm". The offsets count bytes of the whole order, which is why they can be cut out of
    // text directly.
    const auto ranges = spans.ranges(clause);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(text.substr(ranges[0].lower, ranges[0].upper - ranges[0].lower), "1");
    EXPECT_EQ(text.substr(ranges[1].lower, ranges[1].upper - ranges[1].lower), "stumm");
}

// What detection records is the words of the row that decided; a row that held only in half leaves nothing.
TEST(AssistantReading, DetectionRecordsTheWordsOfItsRow) {
    // The context has no tracks, so the recorded positions come from the words alone.
    const AssistantContext context;
    const struct Case {
        std::string order;
        Skip read;
    } cases[] = {
        {"Spur 2 stumm", {2}},
        {"zoom bitte", {}},               // "zoom" without "rein" or "raus" decides nothing
        {"bitte näher heranzoomen", {2}}, // "näher" is the zoom builder's to read
        {"Aufnahme bereit auf Spur 1", {0, 1}},
    };
    // In "Spur 2 stumm" only position 2 is recorded: the word that decided the kind. The track
    // words stay unrecorded for the reader that looks for tracks. "Aufnahme bereit" needs both its
    // words to decide, so both are recorded.
    for (const auto& c : cases) {
        const Clause clause{tokens(c.order), c.order};
        Spans spans(clause);
        // The kind itself is dropped here, since the table of kinds below checks it through the
        // overload without a Spans.
        detect(clause, spans, context);
        EXPECT_EQ(spans.positions, c.read) << c.order;
    }
}

// Many orders hold words of several kinds, and the test that comes first wins. "Füllwörter in den
// Pausen entfernen" is about fillers though it names pauses, and "Spur Totale stumm" mutes though
// "Totale bei Stille" means the camera. A unit can decide too: "Stille entfernen auf 0,5 s" gives
// a target length and shortens pauses, while "auf 0,5" without the unit leaves it at strip
// silence. When a word test is moved or widened, these mixed rows are the ones to watch.
TEST(AssistantReading, DetectsKindsInTheirOrderOfPriority) {
    struct Case {
        std::string order;
        std::optional<Kind> kind;
    } cases[] = {
        {"Rückgängig", Plain::undo},
        {"redo", Plain::redo},
        {"Record starten", Plain::record},
        {"Rec", Kind::flag(AssistantTrackFlag::arm)},
        {"Füllwörter in den Pausen entfernen", Plain::fillers},
        {"Ähms raus", Plain::fillers},
        {"Video folgt Audio auf Spur 1", Plain::speakerFollow},
        {"Kamera folgt dem Sprecher", Plain::speakerFollow},
        {"Zwischenrufe ignorieren", Plain::speakerFollow},
        {"Abstand 6 dB", Plain::speakerFollow},
        {"Totale bei Stille", Plain::speakerFollow},
        {"Spur Totale stumm", Kind::flag(AssistantTrackFlag::mute)},
        {"Noisegate auf Spur 2", Plain::stripSilence},
        {"strip silence", Plain::stripSilence},
        {"Pausen entfernen ohne Zusammenrücken", Plain::stripSilence},
        {"Stille entfernen", Plain::stripSilence},
        {"Stille entfernen auf 0,5 s", Plain::pauses},
        {"Stille entfernen auf 0,5", Plain::stripSilence},
        {"Stille kürzen und entfernen", Plain::pauses},
        {"Pausen kürzen Schwelle −50 dB", Plain::pauses},
        {"Schwelle −50 dB", std::nullopt},
        {"Export WAV 48 kHz", Plain::exportAudio},
        {"Audio importieren", Plain::importAudio},
        {"Projekt sichern", Plain::save},
        {"Ton synchronisieren", Plain::sync},
        {"Transkribiere Spur 1", Plain::transcribe},
        {"Spur 1 in Moderator umbenennen", Plain::rename},
        {"Session umbenennen in Folge 3", Plain::title},
        {"benenne in Gast um", Plain::rename},
        {"Titel Folge 12", Plain::title},
        {"Kapitel Intro", Plain::chapter},
        {"Überblendungen 20 ms", Plain::fades},
        {"fade in 200 ms", Plain::fades},
        {"Normalisieren auf −1 dB", Plain::normalize},
        {"Phase invertieren", Plain::phase},
        {"Spur 1 stumm", Kind::flag(AssistantTrackFlag::mute)},
        {"Spur 2 solo", Kind::flag(AssistantTrackFlag::solo)},
        {"Aufnahme starten", Plain::record},
        {"nimm auf Spur 1 auf", Plain::record},
        {"Spur 1 aufnahmebereit", Kind::flag(AssistantTrackFlag::arm)},
        {"Spur 1 Aufnahme bereit", Kind::flag(AssistantTrackFlag::arm)},
        {"Schalte Spur 1 auf Aufnahme", Kind::flag(AssistantTrackFlag::arm)},
        {"Lautstaerke Spur 2", Plain::volume},
        {"neue Spur anlegen", Plain::addTracks},
        {"Zoomwerkzeug", Kind::tool(ShortcutCommand::zoomTool)},
        {"trim tool", Kind::tool(ShortcutCommand::trimTool)},
        {"Greifer", Kind::tool(ShortcutCommand::grabberTool)},
        {"Slip-Modus", Kind::tool(ShortcutCommand::slipMode)},
        {"Zoom rein", Plain::zoomIn},
        {"vergroessern", Plain::zoomIn},
        {"Zoom raus", Plain::zoomOut},
        {"trimmen", Plain::trim},
        {"schneide das aus", Plain::cut},
        {"ausschneiden", Plain::cut},
        {"kopieren", Plain::copy},
        {"füge ein", Plain::paste},
        {"Dupliziere die Auswahl", Plain::duplicate},
        {"loeschen", Plain::remove},
        {"schneide bei 1:00", Plain::split},
        {"alles", Plain::selectAll},
        {"select all", Plain::selectAll},
        {"Zum Anfang", Plain::start},
        {"Zum Ende", Plain::end},
        {"Springe zu 1:00", Plain::seek},
        {"Folge fertig machen", Plain::workflow},
        {"Podcast bearbeiten", Plain::workflow},
        {"Frühstück", std::nullopt},
        {"Spur 2 auf −6 dB", Plain::volume},
        {"Kamera 2 auf Spur 1", Plain::speakerFollow},
        {"2 Monospuren", Plain::addTracks},
        {"Wähle 1:00 auf Spur 1", Plain::selectRange},
        {"1:00 bis 2:00", Plain::selectRange},
        {"Springe zu 1:00", Plain::seek},
    };
    // Kind is compared inside an optional, so a row with nullopt demands that no kind is found, as
    // for "Schwelle −50 dB", which has a setting but no command.
    for (const auto& c : cases)
        EXPECT_EQ(kindOf(c.order), c.kind) << c.order;
}

// The needs are a set of flags, yet only one message can be shown, so the order in which they are
// checked is part of what the user sees.
TEST(AssistantReading, NeedsCheckReportsTheFirstMissingNeed) {
    AssistantContext empty;
    // Answers the message of the error thrown by require, or an empty string when it returns
    // normally. An empty result therefore stands for "all needs met".
    auto message = [&](AssistantNeeds needs, const AssistantContext& context) -> std::string {
        try {
            require(needs, context, "Ausschneiden");
        } catch (const AssistantError& e) {
            EXPECT_EQ(e.kind, AssistantError::Kind::missingContext);
            // The check knows only the needs and a label, not a place in a list of steps, so the
            // error leaves it without a step.
            EXPECT_FALSE(e.step);
            return e.message();
        }
        return "";
    };
    // Both needs are missing here, and the one for a selection is reported.
    EXPECT_EQ(message(AssistantNeeds::selection | AssistantNeeds::range, empty),
              "„Ausschneiden“ braucht eine Auswahl. Zuerst einen Bereich oder Clip auswählen, z. B. „Wähle "
              "1:00 bis "
              "2:00 auf Spur 1“.");
    // The messages for the clipboard and for the history do not mention the label passed in,
    // unlike those for the selection and the range.
    EXPECT_EQ(message(AssistantNeeds::clipboard, empty), "Die Zwischenablage ist leer.");
    EXPECT_EQ(message(AssistantNeeds::redoHistory, empty), "Es gibt nichts zu wiederholen.");
    EXPECT_EQ(message(AssistantNeeds{}, empty), "");
    AssistantContext selected;
    // A selected clip counts as a selection but brings no time range: context.range stays unset.
    // So the missing range is now the need that is named, with a message of its own.
    selected.hasSelection = true;
    selected.clipSelected = true;
    EXPECT_EQ(message(AssistantNeeds::selection | AssistantNeeds::target | AssistantNeeds::range, selected),
              "„Ausschneiden“ braucht einen ausgewählten Zeitbereich.");
}

TEST(AssistantReading, UnreadableOrdersFailWithTheExamples) {
    // Runs the same checks under two locales because the character functions of the C library
    // depend on the locale, and the bytes of "ü" or of the quotation marks must come through
    // unchanged in both. If the German locale is not installed, setlocale returns null and leaves
    // the current one in place.
    for (const char* locale : {"de_DE.UTF-8", "C"}) {
        std::setlocale(LC_ALL, locale);
        // White space alone counts as no order, so the user is asked to enter one and no blank
        // text is quoted back.
        EXPECT_EQ(notUnderstood("  \n").message(), "Bitte einen Befehl eingeben." + examplesTail);
        // The blanks around the order are trimmed before it is quoted, but its spelling and
        // umlauts are kept.
        EXPECT_EQ(notUnderstood("  Frühstück ").message(),
                  "„Frühstück“ habe ich nicht verstanden." + examplesTail);
        EXPECT_EQ(notUnderstood("x").kind, AssistantError::Kind::notUnderstood);
    }
    // The locale belongs to the whole process, so it is put back to "C" for the code and the tests
    // that follow.
    std::setlocale(LC_ALL, "C");

    AssistantContext context;
    // Answers the error's message, or a marker text when the order was understood after all. The
    // comparison then fails with readable output where a null pointer would have been followed.
    auto failure = [&](std::string_view order) {
        auto outcome = interpret(order, context);
        auto* e = std::get_if<AssistantError>(&outcome.value);
        return e ? e->message() : std::string("(kein Fehler)");
    };
    EXPECT_EQ(failure(""), "Bitte einen Befehl eingeben." + examplesTail);
    // Separators alone leave no piece to read, so this order gets the same message as an empty one
    // and is not quoted.
    EXPECT_EQ(failure(" , ; "), "Bitte einen Befehl eingeben." + examplesTail);
    EXPECT_EQ(failure(" Frühstück "), "„Frühstück“ habe ich nicht verstanden." + examplesTail);
    // A leading piece that reads as nothing is carried into the next one.
    EXPECT_EQ(failure("Frühstück, dann Kaffee"),
              "„Frühstück, dann Kaffee“ habe ich nicht verstanden." + examplesTail);
    // Two bytes that are not valid UTF-8 and a quotation mark that is not closed: the reader must
    // neither stop at them nor repair them, and the message repeats the order byte for byte.
    EXPECT_EQ(failure("\xff\xfe und „offen"),
              "„\xff\xfe und „offen“ habe ich nicht verstanden." + examplesTail);
}

// Checks both sides of the limit: 2001 characters are refused as not allowed, while 2000 get as
// far as being read and fail only because they mean nothing. The kind of the error is what tells
// the two apart.
TEST(AssistantReading, OrdersAreCappedAtTwoThousandCharacters) {
    AssistantContext context;
    auto error = [&](const std::string& order) -> std::optional<AssistantError> {
        auto outcome = interpret(order, context);
        if (auto* e = std::get_if<AssistantError>(&outcome.value))
            return *e;
        return std::nullopt;
    };
    // One character past the limit, in plain ASCII, where bytes and characters agree.
    auto tooLong = error(std::string(2001, 'x'));
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->kind, AssistantError::Kind::notAllowed);
    EXPECT_EQ(tooLong->message(), "Höchstens 2000 Zeichen in einem Auftrag.");
    // Characters, not bytes: 2000 umlauts are within the cap.
    std::string umlauts;
    // "ä" takes two bytes in UTF-8, so this order is 4000 bytes long and would be refused if bytes
    // were counted.
    for (int i = 0; i < 2000; ++i)
        umlauts += "ä";
    EXPECT_EQ(error(umlauts)->kind, AssistantError::Kind::notUnderstood);
    std::string unclosed;
    // 2000 opening quotation marks without a closing one, at three bytes each. The order is within
    // the limit, so the search for the end of a quotation has to cope with 2000 failed attempts.
    for (int i = 0; i < 2000; ++i)
        unclosed += "\u201e";
    EXPECT_EQ(error(unclosed)->kind, AssistantError::Kind::notUnderstood);
    // A number of 400 digits is beyond the range of a double, which ends near 1.8e308. It has to
    // come back as an ordinary failure to understand, not as an exception.
    EXPECT_EQ(error(std::string(400, '9'))->kind, AssistantError::Kind::notUnderstood);
    // The same for a clock time: its first part has twenty digits, more than a 64-bit integer can
    // hold.
    EXPECT_EQ(error("99999999999999999999:00")->kind, AssistantError::Kind::notUnderstood);
}

// The last step of the first list and the first step of the second can be the same order read
// twice. That seam is the place where the lists are compared.
TEST(AssistantReading, SeamOfTwoStepLists) {
    AssistantStep a = AssistantStep::Fades{500};
    AssistantStep b = AssistantStep::SaveProject{};
    AssistantStep c = AssistantStep::InvertPhase{};
    using L = std::vector<AssistantStep>;
    // The step b ends one list and begins the other, so it appears once in the result.
    EXPECT_EQ(joined({a, b}, {b, c}), (L{a, b, c}));
    EXPECT_EQ(joined({}, {c}), (L{c}));
    EXPECT_EQ(joined({a}, {}), (L{a}));
    // Different steps at the seam are simply put one after the other.
    EXPECT_EQ(joined({a}, {c}), (L{a, c}));

    AssistantSpeakerFollowRequest r1, r2;
    r1.wide = AssistantCameraRef::number(1);
    r2.wide = AssistantCameraRef::number(2);
    // Two speaker-follow steps that meet at the seam become one even though they differ, here in
    // their wide camera.
    L merged = joined({a, AssistantStep::SpeakerFollow{r1}}, {AssistantStep::SpeakerFollow{r2}, c});
    // The expected step is built with merging itself, so this fixes the order of the two requests,
    // earlier one first, and leaves it to merging which camera wins.
    EXPECT_EQ(merged, (L{a, AssistantStep::SpeakerFollow{r1.merging(r2)}, c}));
}

// Follows the two ways an order goes on after its first reading: extend takes settled steps and a
// follow-up text, choose takes a picked option and the question it belongs to. Both answer an
// outcome that holds a plan, a question or an error.
TEST(AssistantReading, EntriesPlanSettledStepsAndContinueQuestions) {
    AssistantContext context;
    context.tracks.push_back({Base::UUID::random(), "Moderator", 1, true, false});
    context.tracks.push_back({Base::UUID::random(), "Gast", 1, true, false});
    context.range = EditRange::bounds(0, 48000); // the fade needs a marked range
    context.hasSelection = true;
    AssistantStep fade = AssistantStep::Fades{500};
    AssistantStep save = AssistantStep::SaveProject{};

    // A blank follow-up plans the prefix alone, under the label.
    auto extended = extend({fade}, "  ", "Fade 500 ms", context);
    auto* plan = std::get_if<AssistantPlan>(&extended.value);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->text, "Fade 500 ms");
    EXPECT_EQ(plan->steps, std::vector<AssistantStep>{fade});
    // A plan has one line of text for each of its steps, so the two lists can be walked together.
    EXPECT_EQ(plan->lines.size(), plan->steps.size());

    AssistantQuestion question;
    question.text = "Fade";
    question.prompt = "Wie lang?";
    // An option carries the full list of steps and not just the part that the question was about,
    // so choosing it can plan the list as it stands.
    question.options.emplace_back("500 ms", std::vector<AssistantStep>{fade, save});
    auto chosen = choose(question.options[0], question, context);
    plan = std::get_if<AssistantPlan>(&chosen.value);
    ASSERT_TRUE(plan);
    // The text of the result is the question's text, an arrow and the label of the option, which
    // shows the user both the order and the answer given.
    EXPECT_EQ(plan->text, "Fade \u2192 500 ms");
    EXPECT_EQ(plan->steps, (std::vector<AssistantStep>{fade, save}));

    // A rename target picked without a name asks for the name next.
    AssistantQuestion target;
    target.text = "Umbenennen in";
    // The slot says what the question asks for. Here it is the track to rename, and nullopt means
    // that the new name is not known yet either.
    target.slot = AssistantQuestion::Slot::renameTarget(std::nullopt);
    target.before = {fade};
    target.remainder = ", dann Fade";
    target.after = {save};
    // The empty name in the rename step is what makes this option incomplete: a step with a name
    // could be planned, this one has to lead to another question.
    target.options.emplace_back(
        "Spur 2",
        std::vector<AssistantStep>{fade, AssistantStep::renameTrack(AssistantTrackRef::number(2), "")});
    auto asked = choose(target.options[0], target, context);
    auto* next = std::get_if<AssistantQuestion>(&asked.value);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text, "Umbenennen in \u2192 Spur 2");
    EXPECT_EQ(next->prompt, "Wie soll Spur 2 heißen?");
    // The chosen track moves into the slot, so the answer to come needs to supply nothing but the
    // name.
    EXPECT_EQ(next->slot, AssistantQuestion::Slot::trackName(AssistantTrackRef::number(2)));
    // What surrounds the open step has to pass unchanged from one question to the next: the steps
    // before it, the text not read yet and the steps after it. Anything dropped here would be
    // missing from the final plan. The unfinished rename is not among the steps before, as the
    // slot stands for it.
    EXPECT_EQ(next->before, target.before);
    EXPECT_EQ(next->remainder, target.remainder);
    EXPECT_EQ(next->after, target.after);
    // A name can be anything, so there are no options to pick from.
    EXPECT_TRUE(next->options.empty());
    EXPECT_FALSE(next->open);
}

// Only two things are demanded of an order put together at random: that reading it does not throw,
// and that a plan has as many lines as steps. Whether the words make sense plays no part.
TEST(AssistantReading, RandomWordSoupsNeverThrow) {
    // Besides ordinary words the list holds troublemakers: an opening and a closing quotation mark
    // as separate entries, so that quotations may stay open or close late, a byte that is not
    // valid UTF-8, a clock time too large for an integer, and bare separators.
    const std::vector<std::string> vocabulary = {"Spur",       "1",
                                                 "stumm",      "und",
                                                 "dann",       ",",
                                                 "Fade",       "500",
                                                 "ms",         "Pausen",
                                                 "Schwelle",   "−50",
                                                 "dB",         "„Gast",
                                                 "“",          "umbenennen",
                                                 "Export",     "Zoom",
                                                 "rein",       "alles",
                                                 "\xff",       "99999999999999999999:00",
                                                 "-",          "Ort",
                                                 "Stelle",     "ein",
                                                 "ausblenden", "Kapitel",
                                                 "Titel",      "Aufnahme",
                                                 "starten",    "Rec",
                                                 ";",          "nimm",
                                                 "auf"};
    // The seed is fixed and the sequence of mt19937 is laid down by the standard. Taking
    // remainders avoids the distribution classes, whose results differ between libraries, so a
    // failing order turns up again on another platform.
    std::mt19937 random(97);
    AssistantContext context;
    for (int round = 0; round < 500; ++round) {
        std::string order;
        // Gives 0 to 11 words, so the empty order is among the cases.
        int count = static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k)
            order += vocabulary[random() % vocabulary.size()] + " ";
        // Declared outside the macro because the outcome is looked at afterwards. If interpret
        // throws, it keeps its default value and the loop goes on.
        AssistantOutcome outcome;
        EXPECT_NO_THROW(outcome = interpret(order, context)) << order;
        if (auto* plan = std::get_if<AssistantPlan>(&outcome.value)) {
            EXPECT_EQ(plan->lines.size(), plan->steps.size());
        }
    }
}

TEST(AssistantReading, VocabularyKeysAdmitEverySpelling) {
    // Gives the folded key of the first token. The word must yield at least one token, since front
    // is called without a check.
    auto key = [](std::string_view word) { return tokens(word).front().key; };
    // A key ignores case and turns "ä" into "a", but a typed "ae" stays as it is. The set
    // therefore has to hold both forms for all three spellings to be found.
    for (auto w : {"Lautstaerke", "Lautstärke", "LAUTSTÄRKE"})
        EXPECT_TRUE(Words::volume().contains(key(w))) << w;
    for (auto w : {"anschliessend", "anschließend"})
        EXPECT_TRUE(Words::connectors().contains(key(w))) << w;
    // The sets may overlap: this word belongs to crossfades and to fades, so the order in which a
    // reader asks them matters.
    EXPECT_TRUE(Words::crossfade().contains(key("Überblendungen")));
    EXPECT_TRUE(Words::fades().contains(key("Überblendungen")));

    const auto& numbers = Words::numberWords();
    // "ein" is both an article and the number 1, while its inflected forms are numbers only. A
    // reader that skips articles would pass over "ein" but not over "eine".
    EXPECT_TRUE(Words::articles().contains("ein"));
    for (auto w : {"ein", "eine", "einen", "einer"})
        EXPECT_EQ(numbers.at(w), 1) << w;
    for (auto w : {"eine", "einen", "einer"})
        EXPECT_FALSE(Words::articles().contains(w)) << w;
    // The table is looked up by key, so "fünf" arrives as "funf" and the typed "fuenf" needs an
    // entry of its own.
    EXPECT_EQ(numbers.at("funf"), 5);
    EXPECT_EQ(numbers.at("fuenf"), 5);
    EXPECT_EQ(numbers.at("zwoelf"), 12);
    EXPECT_FALSE(numbers.contains("zwanzig"));

    // One set of stems has to cover the verb, its prefixed form and the noun, which share only a
    // part of their letters.
    for (auto w : {"kürzen", "verkürzt", "Kürzung"})
        EXPECT_TRUE((Clause{tokens(w), w}.stem(Words::pauseVerbs()))) << w;
    for (auto w : {"umbenennen", "umbenannt"})
        EXPECT_TRUE((Clause{tokens(w), w}.stem(Words::renameStems()))) << w;

    // The selected words only widen the reserved set; so do the extra words.
    for (auto w : {"diese", "the", "export", "normalisiere", "fadein", "lauter", "=", "spur"})
        EXPECT_TRUE(Words::reserved().contains(w)) << w;
    // "moderator" is a track name in these tests and must stay free, or it would count as a word
    // of the language of orders.
    EXPECT_FALSE(Words::reserved().contains("moderator"));
}

// Unreadable pieces are carried into the next one however often their words repeat: a later piece still
// reads with them, and a word pair or a number that only the later pieces bring still counts.
TEST(AssistantReading, RepeatedUnreadablePiecesStillJoinLaterOnes) {
    AssistantContext context;
    for (const char* name : {"Moderator", "Gast"})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.duration = 48000 * 600;
    using Step = AssistantStep;
    // In the first row the last piece is complete by itself. In the second an "x" stands between
    // "Spur" and "2", so no track is named and the mute goes to the selected tracks. In the third
    // the two times come from different pieces, and still give the range from 60 to 120 seconds.
    const struct {
        const char* order;
        std::vector<Step> steps;
    } cases[] = {
        {"x, x, x, Spur 2 stumm",
         {Step::setFlag(AssistantTrackFlag::mute, true,
                        AssistantTracks::list({AssistantTrackRef::number(2)}))}},
        {"x, y, x, y, x, Spur, x, 2, stumm",
         {Step::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::selected())}},
        {"x, Zeit, x, Zeit, 1:00, x, 2:00", {Step::selectRange(60, 120, AssistantTracks::selected())}},
    };
    for (const auto& c : cases) {
        const auto outcome = readOnly(c.order, context);
        const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
        ASSERT_TRUE(plan) << c.order;
        EXPECT_EQ(plan->steps, c.steps) << c.order;
    }
    // No later piece helps here, so all five are carried to the end and the message quotes the
    // whole order with its commas. The get would throw, and so fail the test, if the order were
    // read as anything but an error.
    const auto junk = interpret("x, y, x, y, x", context);
    EXPECT_EQ(std::get<AssistantError>(junk.value).message(),
              "„x, y, x, y, x“ habe ich nicht verstanden. Beispiele: „Fade 500 ms“, „3 Monospuren und 1 "
              "Stereospur anlegen“, „Spur 1 in Moderator umbenennen“, „Export WAV 48 kHz / 24 Bit“.");
}

// Every word of the lexicon that joins clauses starts the next one, so none is left unread between two
// orders.
TEST(AssistantReading, EveryWordThatJoinsClausesStartsTheNext) {
    // Three tracks are needed because the second order names track 3.
    AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Musik"})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.duration = 48000 * 600;
    // The steps are the same for all the words tried, so the connector must not change what either
    // clause means.
    const std::vector<AssistantStep> steps = {
        AssistantStep::setFlag(AssistantTrackFlag::mute, true,
                               AssistantTracks::list({AssistantTrackRef::number(2)})),
        AssistantStep::setFlag(AssistantTrackFlag::solo, true,
                               AssistantTracks::list({AssistantTrackRef::number(3)}))};
    // The words are taken from the lexicon and not listed here, so a word added to one of these
    // roles is tested without a change to this loop.
    for (const auto role : {Words::Role::then, Words::Role::besides, Words::Role::joining})
        for (const auto& word : Words::words(role)) {
            // No comma is put in: the word alone has to part the two clauses.
            const std::string order = "Spur 2 stumm " + word + " Spur 3 solo";
            const auto outcome = readOnly(order, context);
            const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
            ASSERT_TRUE(plan) << order;
            EXPECT_EQ(plan->steps, steps) << order;
        }
}

// The lexicon gives every key one role: a form spelt twice, or two forms that fold to one key ("über",
// "ueber"), under two roles would drop the key from the second role's words.
TEST(AssistantReading, EveryKeyOfTheLexiconHasOneRole) {
    // The map is keyed by the folded form together with the stem flag, so the same letters may
    // stand once as a whole word and once as a stem, even under different roles.
    std::map<std::pair<std::string, bool>, Words::Role> seen;
    for (const Words::Entry& e : Words::lexicon) {
        // "einwürf" adds "einwuerf" to "einwurf"; "äusserung" would add nothing to "äußerung".
        bool adds = false;
        // One form can give several keys, one for each way of spelling its umlauts.
        for (const std::string& key : Words::keys({e.form})) {
            // emplace does not overwrite: for a key already present it answers the older entry and
            // false. The comparison below then sets the role of the first entry against that of
            // the current one. For a new key it compares the role with itself.
            const auto [at, fresh] = seen.emplace(std::pair{key, e.stem}, e.role);
            EXPECT_EQ(at->second, e.role) << e.form << " has two roles";
            // One new key is enough to justify an entry, so a form that shares some of its keys
            // with an earlier one is still allowed.
            adds = adds || fresh;
        }
        EXPECT_TRUE(adds) << e.form << " stands twice";
    }
    // A form's key answers its role, and the role's words hold it.
    for (const Words::Entry& e : Words::lexicon)
        if (!e.stem)
            for (const std::string& key : Words::keys({e.form})) {
                EXPECT_EQ(Words::role(key), e.role) << e.form;
                EXPECT_TRUE(Words::words(e.role).contains(key)) << e.form;
            }
}

// One pass fills a cleanup order's frame: the tracks named to act on and to leave out, split at the
// exception word, the tracks the command takes and the scope said.
TEST(AssistantReading, TheFrameHoldsWhatTheClauseSaysOfItsTracks) {
    AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Musik"})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.duration = 48000 * 600;
    // Turns references into track numbers, counted from 1, by comparing ids. "Gast" said by name
    // and "Spur 2" both become 2, so the tables need not care how a track was named. The numbers
    // keep the order of the references, and one that finds no track adds nothing.
    const auto numbers = [&](const std::vector<AssistantTrackRef>& refs) {
        std::string out;
        for (const auto& ref : refs)
            for (std::size_t k = 0; k < context.tracks.size(); ++k)
                if (context.tracks[k].id == trackID(ref, context))
                    out += (out.empty() ? "" : ",") + std::to_string(k + 1);
        return out;
    };
    // Keeps the three forms apart: all tracks, the selected ones and an explicit list. "all" is
    // not written out as "1,2,3", so a list that happens to name every track does not pass for it.
    const auto tracks = [&](const AssistantTracks& t) {
        if (std::holds_alternative<AssistantTracks::All>(t.value))
            return std::string("all");
        if (std::holds_alternative<AssistantTracks::Selected>(t.value))
            return std::string("selected");
        return numbers(std::get<std::vector<AssistantTrackRef>>(t.value));
    };
    using Scope = Frame::Scope;
    // include and exclude hold what was said, tracks what follows from it. "außer beim Gast" names
    // no track to act on and leaves out 2, so of the three tracks 1 and 3 remain.
    struct Case {
        std::string order, include, exclude, tracks;
        Scope scope;
    };
    const Case cases[] = {
        {"Stille entfernen auf Spur 1 und 3", "1,3", "", "1,3", Scope::unsaid},
        {"Stille entfernen außer beim Gast", "", "2", "1,3", Scope::unsaid},
        {"Füllwörter entfernen bis auf Spur 1 in der Auswahl", "", "1", "2,3", Scope::selection},
        {"Stille entfernen ohne die Musik in der gesamten Session", "", "3", "1,2", Scope::whole},
        {"Stille entfernen auf den ausgewählten Spuren", "", "", "selected", Scope::unsaid},
        {"Füllwörter entfernen", "", "", "all", Scope::unsaid},
    };
    for (const auto& c : cases) {
        const Clause clause{tokens(c.order), c.order};
        // The same command is passed for all rows, those about fillers too, so the differences
        // between the frames come from the words of the clause.
        const Frame frame = cleanupFrame(AssistantCommandID::stripSilence, clause, context);
        EXPECT_EQ(numbers(frame.include), c.include) << c.order;
        EXPECT_EQ(numbers(frame.exclude), c.exclude) << c.order;
        EXPECT_EQ(tracks(frame.tracks), c.tracks) << c.order;
        EXPECT_EQ(frame.scope, c.scope) << c.order;
        // The words the frame read are its spans: the track words and the exception, not the verb.
        EXPECT_FALSE(frame.spans.contains(1)) << c.order;
    }    // A flag takes the same frame: "alle außer Spur 2" leaves Spur 2 out of the tracks muted.
    // The expected text is the tracks left out, a bar, and the tracks the command takes. Nothing
    // before the bar means that no exception was said.
    const std::pair<std::string, std::string> flags[] = {{"alle außer Spur 2 stumm", "2|1,3"},
                                                         {"Spur 1 und 3 stumm", "|1,3"}};
    for (const auto& [order, expected] : flags) {
        const Frame frame = targets(AssistantCommandID::trackMute, Clause{tokens(order), order}, context);
        EXPECT_EQ(numbers(frame.exclude) + "|" + tracks(frame.tracks), expected) << order;
    }
}

// The frame holds every number said outside the tracks named, with its unit and place, and the options said
// with the words that say them; positions count the order's words from 0.
TEST(AssistantReading, TheFrameHoldsTheValuesAndOptionsSaid) {
    AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Musik"})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.duration = 48000 * 600;
    using R = Words::Role;
    // first and last are the positions of the number and of its unit, both included: "500 ms" in
    // "Fade 500 ms" is 1 to 2. Without a unit they are equal.
    struct Value {
        double value;
        std::optional<R> unit;
        std::size_t first, last;
        bool clock;
    };
    struct Case {
        std::string order;
        std::vector<Value> values;
        // Each option is given as the positions of the words that say it, and an empty list means
        // it was not said.
        Skip crossfade, noCrossfade, start, end, fadeIn, fadeOut;
    };
    // "ohne Crossfade" fills both lists: the crossfade at 2 and the refusal at 1 and 2. A filled
    // crossfade list alone therefore does not mean that one is wanted, and the refusal has to be
    // looked at as well. "nur am Anfang" counts all three of its words, and "Fade in" both of its
    // own.
    const Case cases[] = {
        {"Füllwörter ohne Crossfade entfernen", {}, {2}, {1, 2}, {}, {}, {}, {}},
        {"Fade 500 ms nur am Anfang", {{500, R::millisecond, 1, 2, false}}, {}, {}, {3, 4, 5}, {}, {}, {}},
        {"Fade 2 s am Ende", {{2, R::second, 1, 2, false}}, {}, {}, {}, {3, 4}, {}, {}},
        {"Fade in 200 ms", {{200, R::millisecond, 2, 3, false}}, {}, {}, {}, {}, {0, 1}, {}},
        {"Ausblenden über 3 Sekunden", {{3, R::second, 2, 3, false}}, {}, {}, {}, {}, {}, {0}},
        {"Crossfade 30 ms", {{30, R::millisecond, 1, 2, false}}, {0}, {}, {}, {}, {}, {}},
        // The track's number is no value; a bare number has no unit; a clock time is marked.
        {"Stille entfernen auf Spur 2 unter 50 dB", {{50, R::decibel, 6, 7, false}}, {}, {}, {}, {}, {}, {}},
        {"Spur 3 auf 6", {{6, std::nullopt, 3, 3, false}}, {}, {}, {}, {}, {}, {}},
        {"Stille entfernen ab 1:30 mit 300 ms Vorlauf",
         {{90, std::nullopt, 3, 3, true}, {300, R::millisecond, 5, 6, false}}, {}, {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const Frame frame = trackFrame(Clause{tokens(c.order), c.order}, context);
        // Stops the test when the counts differ, because the loop below indexes both lists with
        // the same k.
        ASSERT_EQ(frame.values.size(), c.values.size()) << c.order;
        for (std::size_t k = 0; k < c.values.size(); ++k) {
            const auto& got = frame.values[k];
            const auto& want = c.values[k];
            EXPECT_EQ(got.clock, want.clock) << c.order;
            // For a clock time only the mark, the missing unit and the place are compared. The 90
            // in the table is 1:30 in seconds.
            if (!want.clock) {
                EXPECT_DOUBLE_EQ(got.value, want.value) << c.order;
            }
            EXPECT_EQ(got.unit, want.unit) << c.order;
            EXPECT_EQ(got.first, want.first) << c.order;
            EXPECT_EQ(got.last, want.last) << c.order;
        }
        EXPECT_EQ(frame.options.crossfade, c.crossfade) << c.order;
        EXPECT_EQ(frame.options.noCrossfade, c.noCrossfade) << c.order;
        EXPECT_EQ(frame.options.start, c.start) << c.order;
        EXPECT_EQ(frame.options.end, c.end) << c.order;
        EXPECT_EQ(frame.options.fadeIn, c.fadeIn) << c.order;
        EXPECT_EQ(frame.options.fadeOut, c.fadeOut) << c.order;
    }
    // Where names stand: the quoted texts, the nouns an unquoted name follows.
    using At = std::optional<std::size_t>;
    // The positions again count tokens. A quotation is a single token whatever its length, so
    // „Folge 7“ takes up position 3 alone and "sein" follows at 4.
    struct Named {
        std::string order;
        std::vector<std::size_t> quoted;
        At title, chapter, renaming;
    };
    // The last row holds two orders in one clause: "Nenne" at 0 starts the renaming, "Projekt" at
    // 6 is the noun for the title, and the quotations at 3 and 7 are the names for each. The
    // noun's position is what tells which quotation is the title.
    const Named named[] = {
        {"Der Titel soll „Folge 7“ sein", {3}, 1, {}, {}},
        {"Kapitel Intro bei 2:00", {}, {}, 0, {}},
        {"Spur 3 soll Anna heißen", {}, {}, {}, 4},
        {"Nenne die Musik „Jingles“ und das Projekt „Folge 8“", {3, 7}, 6, {}, 0},
    };
    for (const auto& c : named) {
        const Frame::Names names = namesOf(Clause{tokens(c.order), c.order});
        EXPECT_EQ(names.quoted, c.quoted) << c.order;
        EXPECT_EQ(names.title, c.title) << c.order;
        EXPECT_EQ(names.chapter, c.chapter) << c.order;
        EXPECT_EQ(names.renaming, c.renaming) << c.order;
    }
}

// A correction replaces the slot it repeats, where it says which: the value after the same label, of the
// same unit's kind, a level by its sign; the clauses around it stay.
TEST(AssistantSelfRepair, ACorrectionReplacesTheSlotItRepeats) {
    // The replaced value need not be the nearest one. In the third row "-10" skips the 3 of "Spur
    // 3" and takes the place of "-12", since its sign makes it a level, and the unit "dB" is kept.
    // "300 ms" replaces the fade length and "-10 dB" the volume in the same order. A bare "0,4 s"
    // without "über" goes to the later time, 0,5 s.
    const std::pair<const char*, const char*> cases[] = {
        {"Pausen über 2 s auf 0,5 s kürzen, nein über 3 s", "Pausen über 3 s auf 0,5 s kürzen"},
        {"Pausen über 2 s auf 0,5 s kürzen, nein 0,4 s", "Pausen über 2 s auf 0,4 s kürzen"},
        {"Spur 2 auf -12 dB und Spur 3 stumm, nein -10", "Spur 2 auf -10 dB und Spur 3 stumm"},
        {"Spur 2 auf -6 dB und Fade 200 ms, nein -10 dB", "Spur 2 auf -10 dB und Fade 200 ms"},
        {"Spur 2 auf -6 dB und Fade 200 ms, nein 300 ms", "Spur 2 auf -6 dB und Fade 300 ms"},
        {"Spur 2 stumm, nein 3", "Spur 3 stumm"},
        // An exception said again replaces the one the order ends with, its tracks too.
        {"Stille entfernen außer Spur 1, nein außer Spur 2", "Stille entfernen außer Spur 2"},
        {"Stille entfernen, nicht auf Spur 2, ich meine nicht auf Spur 3", "Stille entfernen, nicht auf Spur 3"},
    };
    for (const auto& [said, meant] : cases)
        EXPECT_EQ(selfRepaired(said, AssistantContext{}), std::optional<std::string>(meant)) << said;
}

// Each correction is a link in the order's own words: the marker with its glue, the slot it replaces (a value,
// a time, a track, or the clause before it) and what is said instead; every byte read maps back to the byte
// of the order it was said as.
TEST(AssistantSelfRepair, ACorrectionLinksTheSlotItReplacesInTheOrderAsSaid) {
    struct Case {
        const char* said;
        // The strings are pieces of the order with their blanks, so ", nein über " shows that a
        // repeated label belongs to the words of the correction and not to the value.
        std::vector<std::vector<std::string>> links; // each link: its words, what it replaces, what instead
    };
    // In "Spur 2 stumm, nein 3, nein 4" the second link replaces the 3 that stands after the first
    // "nein", not the 2, so the links form a chain that can be followed back through the order.
    const Case cases[] = {
        {"Spur 2 stumm, nein 3", {{", nein ", "2", "3"}}},
        {"Spur 2 stumm, nein Spur 3", {{", nein ", "Spur 2", "Spur 3"}}},
        {"Spur 2 auf -12 dB und Spur 3 stumm, nein -10", {{", nein ", "-12", "-10"}}},
        {"Pausen über 2 s auf 0,5 s kürzen, nein über 3 s", {{", nein über ", "2 s", "3 s"}}},
        {"von 1:00 bis 2:00 löschen, äh nein von 3:00 bis 4:00", {{", äh nein ", "von 1:00 bis 2:00",
                                                                    "von 3:00 bis 4:00"}}},
        {"Export WAV, ich meine MP3", {{", ich meine ", "WAV", "MP3"}}},
        {"Stille entfernen außer Spur 1, nein außer Spur 2", {{", nein ", "außer Spur 1", "außer Spur 2"}}},
        {"spur 2 stumm und spur 4 solo, nein spur 3 solo", {{", nein ", "spur 4 solo", "spur 3 solo"}}},
        // The second correction replaces what the first said instead, where the order said it.
        {"Spur 2 stumm, nein 3, nein 4", {{", nein ", "2", "3"}, {", nein ", "3", "4"}}},
        {"Spur 2 stumm", {}},
        {"nein, Spur 2 stumm", {}}, // an answer, not a correction
    };
    // Cuts the ranges out of the order and strings them together without anything between, so a
    // part made of several ranges can be compared as one text.
    const auto quoted = [](std::string_view order, const std::vector<Token::Range>& ranges) {
        std::string out;
        for (const auto& r : ranges)
            out += std::string(order.substr(r.lower, r.upper - r.lower));
        return out;
    };
    for (const auto& c : cases) {
        const std::string_view order = c.said;
        const auto mended = repaired(order, AssistantContext{});
        // An order without a correction also gives a result, with no links. Only a correction that
        // is left unfinished gives none.
        ASSERT_TRUE(mended) << c.said;
        // Must hold before the loop, which indexes the expected links by the number of those
        // found.
        ASSERT_EQ(mended->links.size(), c.links.size()) << c.said;
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            EXPECT_EQ(quoted(order, mended->links[i].words), c.links[i][0]) << c.said;
            EXPECT_EQ(quoted(order, mended->links[i].replaced), c.links[i][1]) << c.said;
            EXPECT_EQ(quoted(order, mended->links[i].with), c.links[i][2]) << c.said;
        }
        for (const auto& link : mended->links)
            EXPECT_EQ(link.clause, std::string(c.said).starts_with("spur 2 stumm und")) << c.said;
        // There is one origin for each byte, not for each character, so an umlaut has two. For
        // "Spur 2 stumm, nein 3" the text becomes "Spur 3 stumm", and the origin of its 3 lies
        // behind "nein" while the bytes of "stumm" point back before it. Origins may therefore
        // jump forward and back.
        ASSERT_EQ(mended->origin.size(), mended->text.size()) << c.said;
        for (std::size_t i = 0; i < mended->text.size(); ++i)
            EXPECT_EQ(order[mended->origin[i]], mended->text[i]) << c.said << " at " << i;
    }
    // What the correction leaves open is no reading.
    EXPECT_FALSE(repaired("Spur 2 stumm, ich meine", AssistantContext{}));
}
