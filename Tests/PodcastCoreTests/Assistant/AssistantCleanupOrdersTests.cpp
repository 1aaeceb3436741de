// Filler-word and silence orders: their figures read by the number rules of each, their checks against
// the studio and their plan lines.

#include "AssistantReadingSupport.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;

namespace {

using S = AssistantStep;
using Ref = AssistantTrackRef;
using T = AssistantTracks;
using K = AssistantError::Kind;

// Reads filler-word and silence orders into settings, resolves those settings against a small
// studio and checks the plan lines shown for them. Values pass through two stages: the builders
// accept what was said, and resolve then checks ranges, selection and tracks and fills in track
// IDs. The helpers follow that split, with fillers and silence returning built settings and
// failure reporting what resolve throws. Track IDs are fixed so resolved lists can be compared.
// Track 3 has no audio clips, and no time range or track is selected unless a test sets one.
AssistantContext studio() {
    AssistantContext c;
    c.tracks = {{TestSupport::fixedID(1), "Moderator", 1, true, false},
                {TestSupport::fixedID(2), "Gast", 1, true, false},
                {TestSupport::fixedID(3), "Atmo", 1, false, false}};
    c.duration = 48000 * 600;
    c.hasAudio = true;
    return c;
}

// The tokens are placed in a vector owned by the caller, so they outlive this call. Each call
// overwrites that vector, so the tests use one clause before making the next.
Clause clause(const std::string& text, std::vector<Token>& keep) {
    keep = tokens(text);
    return Clause{keep, text};
}

// Returns the settings of the first step as built, before resolve has checked them. std::get and
// at throw if the text gave a question, a failure or no step, which fails the test without a
// separate assertion.
FillerSettings fillers(const std::string& text, const AssistantContext& c = studio()) {
    std::string owned = text;
    const auto r = buildFillers(Clause{tokens(owned), owned}, ignored(), c);
    return std::get<S::RemoveFillers>(std::get<ClauseResult::Steps>(r.value).steps.at(0).value).settings;
}

SilenceSettings silence(const std::string& text, const AssistantContext& c = studio()) {
    std::string owned = text;
    const auto r = buildStripSilence(Clause{tokens(owned), owned}, ignored(), c);
    return std::get<S::StripSilence>(std::get<ClauseResult::Steps>(r.value).steps.at(0).value).settings;
}

// Gives the kind and message of the AssistantError that resolve throws, or nullopt if the step
// resolves. Callers that dereference the result directly rely on the step being refused.
std::optional<std::pair<K, std::string>> failure(const S& step, const AssistantContext& c) {
    try {
        resolve(step, c);
    } catch (const AssistantError& e) {
        return std::pair{e.kind, e.message()};
    }
    return std::nullopt;
}

} // namespace

// The defaults are a 20 ms crossfade and 10 ms fades, so a row showing 0.02 or 0.01 there means
// the text did not change that value. A negative figure and a clock time such as 0:05 are both
// left unused. Of two figures for the same keyword the first counts, and a stated crossfade
// overrides an earlier "ohne Crossfade".
TEST(AssistantFillerOrders, ValuesByTheirNumberRules) {
    struct Case {
        const char* text;
        double crossfade, fade;
    } cases[] = {
        {"Füllwörter entfernen", 0.02, 0.01},
        {"Füllwörter ohne Crossfade entfernen", 0, 0.01},
        {"Füllwörter ohne Crossfade entfernen, Crossfade 30 ms", 0.03, 0.01},
        {"Füllwörter Crossfade 30", 0.03, 0.01},     // a bare number above 1 is milliseconds
        {"Füllwörter Crossfade 0,5", 0.5, 0.01},     // up to 1 it is seconds
        {"Füllwörter 15 ms Crossfade", 0.015, 0.01}, // the keyword after the unit
        {"Füllwörter Fade von je 5 ms", 0.02, 0.005},
        {"Füllwörter Fade von je der 5 ms", 0.02, 0.01}, // three linker words: too far back
        {"Füllwörter Fade 5 ms Fade 8 ms", 0.02, 0.005},
        {"Füllwörter Fade -5 ms", 0.02, 0.01},
        {"Füllwörter Fade 0:05", 0.02, 0.01},
    };
    for (const auto& c : cases) {
        const auto s = fillers(c.text);
        // Compared with a small floating-point tolerance, as values such as 0.03 may come from
        // converting milliseconds.
        EXPECT_DOUBLE_EQ(s.crossfadeSeconds, c.crossfade) << c.text;
        EXPECT_DOUBLE_EQ(s.fadeSeconds, c.fade) << c.text;
    }
    // Contradictory sensitivities don't fail the order; strict wins over loose.
    EXPECT_EQ(fillers("Füllwörter streng und locker").sensitivity, FillerSettings::Sensitivity::strict);
    EXPECT_FALSE(fillers("Füllwörter an Ort und Stelle").closeGaps);
    // When both scopes are named, the narrower one wins and the whole-session flag stays off, so
    // the two are not set together.
    const auto scoped = fillers("Füllwörter in der Auswahl der ganzen Session");
    EXPECT_TRUE(scoped.selectionOnly);
    EXPECT_FALSE(scoped.wholeSession);
    // The builder keeps repeated tracks as spoken. They are merged later, in resolve.
    EXPECT_EQ(fillers("Füllwörter auf Spur 2 und Spur 2").tracks, T::list({Ref::number(2), Ref::number(2)}));
}

TEST(AssistantFillerOrders, ResolutionAndLine) {
    auto c = studio();
    FillerSettings s;
    // The line names the fade that applies: the crossfade when gaps close, the edge fades when the
    // cuts stay in place, as in the next check.
    EXPECT_EQ(fillerLine(s, c), "Füllwörter entfernen · alle Mikrofonspuren · Empfindlichkeit normal · rückt "
                                "zusammen · Crossfade 20 ms");
    FillerSettings inPlace;
    inPlace.closeGaps = false;
    inPlace.review = true;
    // ID 9 belongs to no track in the studio and is left out of the line instead of producing an
    // empty name.
    inPlace.trackIDs = std::vector<Base::UUID>{TestSupport::fixedID(2), TestSupport::fixedID(9)};
    EXPECT_EQ(fillerLine(inPlace, c),
              "Füllwörter entfernen · Spur 2 „Gast“ · Empfindlichkeit normal · an Ort und "
              "Stelle · Fades 10 ms · Vorschläge zuerst prüfen");

    FillerSettings wide;
    // Half a second is accepted while reading, as "Crossfade 0,5" showed above; the limit is
    // applied when the step is resolved.
    wide.crossfadeSeconds = 0.5;
    EXPECT_EQ(failure(S::removeFillers(wide), c)->first, K::outOfRange);
    FillerSettings selection;
    selection.selectionOnly = true;
    EXPECT_EQ(
        failure(S::removeFillers(selection), c),
        (std::pair{
            K::missingContext,
            std::string("„Füllwörter entfernen in der Auswahl“ braucht einen ausgewählten Zeitbereich.")}));
    FillerSettings chosen;
    chosen.tracks = T::selected();
    EXPECT_EQ(
        failure(S::removeFillers(chosen), c),
        (std::pair{
            K::missingContext,
            std::string(
                "Welche Spur? Eine Spur auswählen oder nennen, z. B. „Entferne Füllwörter auf Spur 2“.")}));
    FillerSettings listed;
    listed.tracks = T::list({Ref::number(2), Ref::number(2)});
    // Track 2 was listed twice but gives a single ID, so it is not processed twice.
    EXPECT_EQ(std::get<S::RemoveFillers>(resolve(S::removeFillers(listed), c).value).settings.trackIDs,
              std::vector<Base::UUID>{TestSupport::fixedID(2)});
    // Track 3 exists but has no clips, so naming it is an error, not an empty run.
    listed.tracks = T::list({Ref::number(3)});
    EXPECT_EQ(failure(S::removeFillers(listed), c),
              (std::pair{K::missingContext, std::string("Spur 3 „Atmo“ hat keine Audioclips.")}));

    // At 48000 samples per second this marks the span from 1 s to 2 s. Setting it on a copy leaves
    // the unmarked studio available for comparison.
    auto marked = c;
    marked.range = EditRange::bounds(48000, 96000);
    marked.selectedTracks = {TestSupport::fixedID(1), TestSupport::fixedID(2)};
    selection.tracks = T::all();
    const auto settled =
        std::get<S::RemoveFillers>(resolve(S::removeFillers(selection), marked).value).settings;
    // "All" settles to tracks 1 and 2, and the marked range is stored in the settings as well, so
    // the resolved step holds its own scope.
    EXPECT_EQ(settled.trackIDs, marked.selectedTracks);
    EXPECT_EQ(settled.range, marked.range);
    try {
        // Default settings name no scope. With a range marked, both the whole session and the
        // range are possible, so resolve throws a question instead of choosing.
        resolve(S::removeFillers(FillerSettings{}), marked);
        ADD_FAILURE() << "the scope is asked";
    } catch (const AssistantMissing& m) {
        ASSERT_EQ(m.options.size(), 2u);
        // The sample positions 48000 and 96000 appear in the title as 0:01 and 0:02.
        EXPECT_EQ(m.options[1].title, "Nur der markierte Bereich · 0:01–0:02");
        // The chosen option must resolve in the same marked studio without asking again. It
        // carries the whole-session flag, and the marked range is then not copied into the
        // settings.
        const auto whole = std::get<S::RemoveFillers>(resolve(m.options[0].steps[0], marked).value).settings;
        EXPECT_TRUE(whole.wholeSession);
        EXPECT_FALSE(whole.range);
    }
}

// Each figure goes to the keyword it belongs to, and one without a keyword sets the minimum
// silence. In "Vorlauf 100 ms 200 ms" the pre-roll takes 0.1 and the leftover 200 ms becomes a
// minimum of 0.2. "über 2 s" alone sets that minimum to 2, but after "Nachlauf" it sets the
// post-roll.
TEST(AssistantSilenceOrders, ValuesBySlot) {
    struct Case {
        const char* text;
        // Every row lists all six values, so a figure that lands in the wrong slot shows up twice:
        // in the slot it missed and in the one it changed.
        double threshold, minimum, sound, pre, post, fade;
    } cases[] = {
        {"Entferne Stille unter −45 dB", -45, 0.5, 0.08, 0.1, 0.2, 0.01},
        {"Stille entfernen Vorlauf 150 ms", -45, 0.5, 0.08, 0.15, 0.2, 0.01},
        {"Stille entfernen Vorlauf 150", -45, 0.5, 0.08, 0.15, 0.2, 0.01}, // bare above 2: milliseconds
        {"Stille entfernen Vorlauf 1", -45, 0.5, 0.08, 1, 0.2, 0.01},
        {"Stille entfernen über 2 s", -45, 2, 0.08, 0.1, 0.2, 0.01},
        {"Stille entfernen Nachlauf über 2 s", -45, 0.5, 0.08, 0.1, 2, 0.01},
        {"Stille entfernen Vorlauf 100 ms 200 ms", -45, 0.2, 0.08, 0.1, 0.2, 0.01},
        {"Stille entfernen Vorlauf und 100 ms", -45, 0.1, 0.08, 0.1, 0.2, 0.01}, // "und" ends the walk
        {"Stille entfernen Schwelle 45 Schwelle 50", -45, 0.5, 0.08, 0.1, 0.2, 0.01},
        {"Stille entfernen Klicks ab 30 ms Fade 5 ms", -45, 0.5, 0.03, 0.1, 0.2, 0.005},
    };
    for (const auto& c : cases) {
        const auto s = silence(c.text);
        EXPECT_DOUBLE_EQ(s.thresholdDB, c.threshold) << c.text;
        EXPECT_DOUBLE_EQ(s.minimumSilenceSeconds, c.minimum) << c.text;
        EXPECT_DOUBLE_EQ(s.minimumSoundSeconds, c.sound) << c.text;
        EXPECT_DOUBLE_EQ(s.preRollSeconds, c.pre) << c.text;
        EXPECT_DOUBLE_EQ(s.postRollSeconds, c.post) << c.text;
        EXPECT_DOUBLE_EQ(s.fadeSeconds, c.fade) << c.text;
    }
    std::vector<Token> keep;
    EXPECT_TRUE(isStripSilence(clause("noisegate", keep), ignored()));
    // Shortening pauses is a different order from removing silence, so the added verb rules this
    // kind out.
    EXPECT_FALSE(isStripSilence(clause("Stille entfernen und kürzen", keep), ignored()));
    // A target length with its unit also points to shortening. The same figure without "s" does
    // not, as the next check shows.
    EXPECT_FALSE(isStripSilence(clause("Stille entfernen auf 0,3 s", keep), ignored()));
    EXPECT_TRUE(isStripSilence(clause("Stille entfernen auf 0,3", keep), ignored()));
    // "kürzeste" names the setting: it is not the pauses' "kürzen".
    for (const char* order :
         {"Entferne Stille kürzeste Äußerung 50 ms", "Stille entfernen, kürzeste Äußerung 50 ms"}) {
        const auto outcome = interpret(order, studio());
        const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
        const auto* question = std::get_if<AssistantQuestion>(&outcome.value);
        // Either outcome is accepted, but a question must have an option, because front() on an
        // empty list is undefined.
        ASSERT_TRUE(plan || (question && !question->options.empty())) << order;
        const auto& steps = plan ? plan->steps : question->options.front().steps;
        // One step shows that the comma and "kürzeste" did not start a second order for pauses.
        ASSERT_EQ(steps.size(), 1u) << order;
        const auto* strip = std::get_if<S::StripSilence>(&steps[0].value);
        ASSERT_TRUE(strip) << order;
        EXPECT_DOUBLE_EQ(strip->settings.minimumSoundSeconds, 0.05) << order;
    }
}

// The run passes a muted, soloed-out or locked track by; the line says so instead of naming it as cleaned.
// Pauses are measured on the heard tracks but cut on all, so their line names the unheard ones, never a lock
// (a locked group refuses the whole run).
TEST(AssistantSilenceOrders, TheLineNamesTheTracksTheRunPassesBy) {
    // Naming both tracks by ID gives the "named" wording, where the reason stands behind the track
    // itself instead of in a separate list.
    const auto both = std::vector{TestSupport::fixedID(1), TestSupport::fixedID(2)};
    // The default pause settings, 1.5 s down to 0.5 s, produce this shared opening; the rows
    // differ in what follows.
    const std::string pauses = "Pausen über 1,5 s auf 0,5 s kürzen · ganze Session · ";
    struct Row {
        const char* what;
        // skipped holds the reason as shown in the text and locked the name of the group; an empty
        // string means the state does not apply. If both are set, the skip reason is the one shown
        // and the group is not mentioned.
        std::string skipped, locked;
        std::string all, named, pause;
    } rows[] = {
        {"heard", "", "", "alle Mikrofonspuren", "Spur 1 „Moderator“, Spur 2 „Gast“",
         pauses + "Schwelle −45 dBFS"},
        {"muted", "stumm", "", "alle Mikrofonspuren · übersprungen: Spur 2 „Gast“ (stumm)",
         "Spur 1 „Moderator“, Spur 2 „Gast“ (wird übersprungen: stumm)",
         pauses + "gemessen ohne Spur 2 „Gast“ (stumm) · Schwelle −45 dBFS"},
        {"locked", "", "Interview",
         "alle Mikrofonspuren · übersprungen: Spur 2 „Gast“ (Schnittgruppe „Interview“ gesperrt)",
         "Spur 1 „Moderator“, Spur 2 „Gast“ (wird übersprungen: Schnittgruppe „Interview“ gesperrt)",
         pauses + "Schwelle −45 dBFS"},
        {"muted and locked", "stumm", "Interview",
         "alle Mikrofonspuren · übersprungen: Spur 2 „Gast“ (stumm)",
         "Spur 1 „Moderator“, Spur 2 „Gast“ (wird übersprungen: stumm)",
         pauses + "gemessen ohne Spur 2 „Gast“ (stumm) · Schwelle −45 dBFS"},
    };
    for (const auto& row : rows) {
        // Built anew for each row, so a mute or lock from one row does not carry over to the next.
        auto c = studio();
        c.tracks[1].skipped = row.skipped;
        c.tracks[1].lockedGroup = row.locked;
        c.tracks[2].skipped = "stumm"; // no clips: nothing of it is passed by
        // nullopt means no tracks were named, which gives the "alle Mikrofonspuren" form with the
        // passed-by tracks appended.
        EXPECT_EQ(cleanupTracksLine(std::nullopt, c), row.all) << row.what;
        EXPECT_EQ(cleanupTracksLine(both, c), row.named) << row.what;
        EXPECT_EQ(describe(S::shortenPauses(PauseSettings{}), c), row.pause) << row.what;
    }
}

// "Stille auf Spur 1 und Spur 2 entfernen": the verb at the end takes the silence and every track before it.
TEST(AssistantSilenceOrders, TracksBeforeTheClosingVerbAreAllCleaned) {
    const Check check;
    for (const char* text : {"Stille auf Spur 1 und Spur 2 entfernen", "Stille beim Moderator und beim Gast entfernen",
                             "Stille auf Spur 1 und auf Spur 2 löschen"}) {
        const auto outcome = interpret(text, studio(), check);
        const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
        // A single line means both tracks ended up in one silence step, not in a silence step
        // followed by a separate deletion.
        ASSERT_TRUE(plan && plan->lines.size() == 1) << text;
        // The separator at the end is part of the search text: it shows that the track list stops
        // after track 2 and that neither track is marked as skipped.
        EXPECT_NE(plan->lines.front().find("Stille entfernen · Spur 1 „Moderator“, Spur 2 „Gast“ ·"),
                  std::string::npos)
            << plan->lines.front();
    }
    // A clip is no track: the second half stays a deletion, which needs a selection.
    const auto clip = interpret("Stille auf Spur 1 und den Clip entfernen", studio(), check);
    EXPECT_TRUE(std::holds_alternative<AssistantError>(clip.value));
}

// A plan whose run would pass every track it names by is refused with the reasons; one heard track keeps it.
TEST(AssistantSilenceOrders, APlanThatWouldCleanNoTrackIsRefused) {
    // Tracks are referred to by ID here, while the messages still have to show number and name.
    const Ref host = Ref::id(TestSupport::fixedID(1)), guest = Ref::id(TestSupport::fixedID(2));
    struct Row {
        const char* what;
        AssistantTracks tracks;
        // Track 2 is muted in every row, so this flag decides whether any track with clips is left
        // to clean.
        bool hostLocked;
        // Holds the complete message, or nullopt if the plan must stand. With several tracks
        // passed by, each is listed with its own reason.
        std::optional<std::string> refused;
    } rows[] = {
        {"the muted track named", T::list({guest}), false,
         "„Stille entfernen“ würde jede Spur überspringen: Spur 2 „Gast“ (stumm)."},
        {"a heard track beside it", T::list({host, guest}), false, std::nullopt},
        {"all, one heard", T::all(), false, std::nullopt},
        {"all, none heard", T::all(), true,
         "„Stille entfernen“ würde jede Spur überspringen: Spur 1 „Moderator“ (Schnittgruppe „Interview“ "
         "gesperrt), Spur 2 „Gast“ (stumm)."},
    };
    for (const auto& row : rows) {
        auto c = studio();
        c.tracks[1].skipped = "stumm";
        if (row.hostLocked)
            c.tracks[0].lockedGroup = "Interview";
        SilenceSettings silence;
        silence.tracks = row.tracks;
        // The filler order gets the same tracks, because both cleanups must refuse under the same
        // conditions.
        FillerSettings filler;
        filler.tracks = row.tracks;
        const auto refused = failure(S::stripSilence(silence), c);
        // Drops the error kind, so the message can be compared with the row as one optional; the
        // kind is checked separately below.
        EXPECT_EQ(refused ? std::optional(refused->second) : std::nullopt, row.refused) << row.what;
        const auto fillers = failure(S::removeFillers(filler), c);
        // The expected text names "Stille entfernen", so for fillers just the fact of a refusal is
        // compared.
        EXPECT_EQ(fillers.has_value(), row.refused.has_value()) << row.what;
        EXPECT_TRUE(!refused || refused->first == K::missingContext) << row.what;
    }
}

TEST(AssistantSilenceOrders, ResolutionAndLine) {
    auto c = studio();
    // The unit follows the size of the value: 0.5 is shown in seconds, while 0.08 is shown as 80
    // ms and 0.2 as 200 ms.
    EXPECT_EQ(
        silenceLine(SilenceSettings{}, c),
        "Stille entfernen · alle Mikrofonspuren · unter −45 dBFS · ab 0,5 s · Äußerungen ab 80 ms · Vorlauf "
        "100 ms · Nachlauf 200 ms · Fades 10 ms · nichts rückt zusammen");
    // Breaks three rules at once: a threshold outside its range, a selection order without a
    // marked range, and selected tracks when none are selected. The one reported shows which check
    // runs first.
    SilenceSettings wrong;
    wrong.thresholdDB = -10;
    wrong.selectionOnly = true;
    wrong.tracks = T::selected();
    // The range texts come before the selection and track checks.
    const auto first = failure(S::stripSilence(wrong), c);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, K::outOfRange);
    // The message is the one the settings give for themselves, so the wording is kept in one
    // place.
    EXPECT_EQ(first->second, *wrong.outOfRange());
    SilenceSettings chosen;
    chosen.tracks = T::selected();
    EXPECT_EQ(failure(S::stripSilence(chosen), c)->second,
              "Welche Spur? Eine Spur auswählen oder nennen, z. B. „Entferne Stille auf Spur 2“.");
    // With the track check already failing, adding the missing range changes the message. The
    // order is therefore figures first, then the time selection, then the tracks.
    chosen.selectionOnly = true;
    EXPECT_EQ(failure(S::stripSilence(chosen), c)->second,
              "„Stille entfernen in der Auswahl“ braucht einen ausgewählten Zeitbereich.");
}
