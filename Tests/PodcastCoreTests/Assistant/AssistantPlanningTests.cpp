// Planning a step list: its shape checks, the questions that carry the whole corrected list, and how
// errors of the check come back.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;

namespace {

using S = AssistantStep;
using L = std::vector<AssistantStep>;
using Ref = AssistantTrackRef;
using K = AssistantError::Kind;

// Tracks are referred to by their place counted from 1, so the order of names here fixes the
// numbers the tests expect: Moderator 1, Gast 2, Musik 3, Atmo 4. The ids are random on each call,
// so a test that needs the same tracks twice has to keep one context.
AssistantContext fourTracks() {
    AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Musik", "Atmo"})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.duration = 48000 * 600;
    // A clip on the first track is selected, so the editing steps of these lists find what they need.
    context.selectedTracks = {context.tracks[0].id};
    context.clipSelected = true;
    context.hasSelection = true;
    context.processingClips = 1;
    context.hasAudio = true;
    context.hasVideo = true;
    context.canUndo = true;
    return context;
}

// Sample steps shared by the step lists below. Which shape rule a list meets depends on the effect
// the registry gives its steps, so swapping a command here can change what a case tests.
const S edit = S::editor(ShortcutCommand::duplicate);
const S view = S::editor(ShortcutCommand::zoomIn);
const S undo = S::editor(ShortcutCommand::undo);
const S save = S::saveProject();
const S handoff = S::openSpeakerFollow();

// Empty leaves the mode open, which is what can lead to a question; false removes at once, true
// shows the suggestions first.
S fillers(std::optional<bool> review) {
    FillerSettings settings;
    settings.review = review;
    return S::removeFillers(settings);
}

AssistantError failureOf(const AssistantOutcome& outcome) {
    const auto* e = std::get_if<AssistantError>(&outcome.value);
    EXPECT_TRUE(e);
    return e ? *e : AssistantError(K::failed, "kein Fehler");
}

// On a wrong outcome this returns an empty question, so a caller has to assert the number of
// options before it indexes them.
AssistantQuestion questionOf(const AssistantOutcome& outcome) {
    const auto* q = std::get_if<AssistantQuestion>(&outcome.value);
    EXPECT_TRUE(q);
    return q ? *q : AssistantQuestion{};
}

} // namespace

TEST(AssistantPlanning, ShapeChecksComeFirstAndInOrder) {
    // The table below rests on these three effects. If the registry classed one of them
    // differently, its cases would exercise another rule, so the test stops here.
    ASSERT_EQ(AssistantRegistry::spec(edit.id()).effect, AssistantEffect::edit);
    ASSERT_EQ(AssistantRegistry::spec(undo.id()).effect, AssistantEffect::history);
    ASSERT_EQ(AssistantRegistry::spec(handoff.id()).effect, AssistantEffect::handoff);
    const std::string undoTitle = AssistantRegistry::spec(undo.id()).title;
    struct Case {
        L steps;
        std::optional<AssistantError> failure; // none: a plan
    };
    // Lists that break two rules pin the order of the checks: thirteen undos report the length,
    // not the single-command rule, and a handoff before an undo reports the undo. The last number
    // of an error is the place of the offending step counted from 1, so {save, handoff, edit}
    // gives 2. An empty list is reported as an order not understood, quoting its text.
    const std::vector<Case> cases{
        {L(12, save), std::nullopt},
        {L(13, save), AssistantError(K::notAllowed, "Höchstens 12 Schritte in einem Auftrag.")},
        {L(13, undo), AssistantError(K::notAllowed, "Höchstens 12 Schritte in einem Auftrag.")},
        {{undo}, std::nullopt},
        {{undo, save}, AssistantError(K::notAllowed, "„" + undoTitle + "“ geht nur als einzelner Befehl.")},
        {{save, undo}, AssistantError(K::notAllowed, "„" + undoTitle + "“ geht nur als einzelner Befehl.")},
        {{handoff, undo},
         AssistantError(K::notAllowed, "„" + undoTitle + "“ geht nur als einzelner Befehl.")},
        {{save, edit, handoff}, std::nullopt},
        {{handoff, save, edit},
         AssistantError(K::notAllowed, "„„Video folgt Audio“ öffnen“ geht nur als letzter Schritt.", 1)},
        {{save, handoff, edit},
         AssistantError(K::notAllowed, "„„Video folgt Audio“ öffnen“ geht nur als letzter Schritt.", 2)},
        {{}, notUnderstood("blub")},
    };
    for (const auto& c : cases) {
        int checked = 0;
        const auto outcome =
            plan(c.steps, "blub", fourTracks(), [&](const S&, const AssistantContext&) { ++checked; });
        if (!c.failure) {
            const auto* p = std::get_if<AssistantPlan>(&outcome.value);
            ASSERT_TRUE(p) << c.steps.size();
            EXPECT_EQ(p->steps, c.steps);
            EXPECT_EQ(p->lines.size(), c.steps.size());
            // An accepted list has its check run once per step, repeated steps included: twelve
            // saves give twelve calls.
            EXPECT_EQ(checked, static_cast<int>(c.steps.size()));
        } else {
            EXPECT_EQ(failureOf(outcome), *c.failure) << c.failure->message();
            EXPECT_EQ(checked, 0) << "no step is checked when the shape fails";
        }
    }
}

TEST(AssistantPlanning, FillerModeIsAskedOnlyAfterAnEditingStep) {
    const auto context = fourTracks();
    // The empty check cannot raise anything, so this question comes from the planning itself. The
    // edit before the open filler step triggers it.
    const auto q = questionOf(plan({save, edit, fillers(std::nullopt), view}, "o", context, {}));
    EXPECT_EQ(q.prompt, "Soll ich die Füllwörter gleich entfernen oder dir zuerst die Vorschläge zeigen?");
    EXPECT_EQ(q.slot, AssistantQuestion::Slot::fillerMode());
    EXPECT_EQ(q.text, "o");
    EXPECT_TRUE(q.remainder.empty());
    EXPECT_EQ(q.before, (L{save, edit}));
    EXPECT_EQ(q.open, fillers(std::nullopt));
    EXPECT_EQ(q.after, L{view});
    ASSERT_EQ(q.options.size(), 2u);
    // Each option holds all four steps, with only the review setting of the third filled in, so a
    // choice loses neither the steps before the question nor those after it.
    EXPECT_EQ(q.options[0],
              AssistantQuestion::Option("Gleich entfernen", {save, edit, fillers(false), view}));
    EXPECT_EQ(q.options[1],
              AssistantQuestion::Option("Zuerst die Vorschläge zeigen", {save, edit, fillers(true), view}));

    // No question arises when the filler step stands alone, when only a view step precedes it, or
    // when its mode is already set, even after an edit.
    for (const L& steps : {L{fillers(std::nullopt)}, L{view, fillers(std::nullopt)}, L{edit, fillers(true)}})
        EXPECT_TRUE(std::holds_alternative<AssistantPlan>(plan(steps, "o", context, {}).value))
            << steps.size();
}

TEST(AssistantPlanning, TrackQuestionsCarryTheWholeCorrectedList) {
    const auto context = fourTracks();
    const S second = S::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::list({Ref::name("Ga")}));
    const L steps{save, second, edit};
    // The list expected once track n is chosen: the name gives way to the number, and both
    // neighbours stay in place.
    auto numbered = [&](std::int64_t n) {
        return L{save, S::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::list({Ref::number(n)})),
                 edit};
    };
    // The check stands in for the resolution until it raises the reference errors itself.
    auto raising = [](auto error) {
        return [error](const S& s, const AssistantContext&) {
            if (std::holds_alternative<S::SetFlag>(s.value))
                throw error;
        };
    };

    // The candidates are offered as the error lists them, not matched against the name again:
    // „Atmo“ appears although it does not contain „Ga“.
    auto q =
        questionOf(plan(steps, "o", context, raising(AssistantAmbiguity{Ref::name("Ga"), "Ga", {2, 4}})));
    EXPECT_EQ(q.prompt, "Welche Spur ist mit „Ga“ gemeint?");
    EXPECT_EQ(q.slot, AssistantQuestion::Slot::choice());
    EXPECT_EQ(q.before, L{save});
    EXPECT_EQ(q.open, second);
    EXPECT_EQ(q.after, L{edit});
    EXPECT_EQ(q.options, (std::vector<AssistantQuestion::Option>{{"Spur 2 · Gast", numbered(2)},
                                                                 {"Spur 4 · Atmo", numbered(4)}}));

    // The best guess, 2, is named in the prompt and becomes the first option; the other
    // candidates, here 3, follow it.
    q = questionOf(plan(steps, "o", context, raising(AssistantNearMiss{Ref::name("Ga"), "Ga", 2, {3}})));
    EXPECT_EQ(q.prompt, "Keine Spur heißt „Ga“. Meinst du Spur 2 „Gast“?");
    EXPECT_EQ(q.slot, AssistantQuestion::Slot::confirmName());
    EXPECT_EQ(q.options, (std::vector<AssistantQuestion::Option>{{"Spur 2 · Gast", numbered(2)},
                                                                 {"Spur 3 · Musik", numbered(3)}}));

    // This error brings its own prompt, slot, open step and options. An option's steps take the
    // place of the step that raised it: {view} between save and edit gives {save, view, edit}.
    AssistantMissing missing{"Welche Spur?", {{"Alle", L{view}}}, AssistantQuestion::Slot::tracks(), view};
    q = questionOf(plan(steps, "o", context, raising(missing)));
    EXPECT_EQ(q.prompt, "Welche Spur?");
    EXPECT_EQ(q.slot, AssistantQuestion::Slot::tracks());
    EXPECT_EQ(q.open, view);
    EXPECT_EQ(q.options, (std::vector<AssistantQuestion::Option>{{"Alle", L{save, view, edit}}}));
}

TEST(AssistantPlanning, CheckErrorsBecomeFailuresWithTheirStep) {
    const auto context = fourTracks();
    // The counter lives in the returned lambda, so each call of onThird starts again at zero.
    auto onThird = [](auto error) {
        return [error, n = 0](const S&, const AssistantContext&) mutable {
            if (++n == 3)
                throw error;
        };
    };
    const L four{save, edit, view, save};
    // In a list of several steps the place of the failing step replaces the number the error came
    // with: 7 becomes 3.
    EXPECT_EQ(failureOf(plan(four, "o", context, onThird(AssistantError(K::outOfRange, "Zu laut.", 7)))),
              AssistantError(K::outOfRange, "Zu laut.", 3));
    // A standard exception keeps its text and gets the kind failed; a thrown value of another
    // type, like the int below, has no text to show and gets a general sentence.
    EXPECT_EQ(failureOf(plan(four, "o", context, onThird(std::runtime_error("Platte voll")))),
              AssistantError(K::failed, "Platte voll", 3));
    EXPECT_EQ(failureOf(plan(four, "o", context, onThird(5))),
              AssistantError(K::failed, "Der Schritt konnte nicht geprüft werden.", 3));

    // With a single step no place is added: an error keeps its own 7, and one without a number
    // stays without.
    auto always = [](auto error) { return [error](const S&, const AssistantContext&) { throw error; }; };
    EXPECT_EQ(failureOf(plan({save}, "o", context, always(AssistantError(K::outOfRange, "Zu laut.", 7)))),
              AssistantError(K::outOfRange, "Zu laut.", 7));
    EXPECT_EQ(failureOf(plan({save}, "o", context, always(AssistantError(K::outOfRange, "Zu laut.")))),
              AssistantError(K::outOfRange, "Zu laut."));
    EXPECT_EQ(failureOf(plan({save}, "o", context, always(std::runtime_error("Platte voll")))),
              AssistantError(K::failed, "Platte voll"));

    int calls = 0;
    plan(four, "o", context, [&](const S&, const AssistantContext&) {
        if (++calls == 2)
            throw AssistantError(K::failed, "x");
    });
    EXPECT_EQ(calls, 2) << "no step is checked after one failed";
}

TEST(AssistantPlanning, AnOptionReplacesOnlyTheAmbiguousReference) {
    const auto context = fourTracks();
    const auto ga = Ref::name("Ga");
    AssistantSpeakerFollowRequest request;
    request.links.push_back({ga, AssistantCameraRef::number(1)});
    request.openTracks = {Ref::number(3), ga};
    AssistantSpeakerFollowRequest replaced = request;
    // The name occurs both in a link and among the open tracks, and both have to change; the
    // camera and track 3 stay as they were.
    replaced.links[0].track = Ref::number(2);
    replaced.openTracks[1] = Ref::number(2);
    const struct {
        S step;
        S expected;
    } cases[]{
        {S::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::list({ga, Ref::number(1)})),
         S::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::list({Ref::number(2), Ref::number(1)}))},
        {S::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::selected()),
         S::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::selected())},
        {S::renameTrack(ga, "Neu"), S::renameTrack(Ref::number(2), "Neu")},
        {S::renameTrack(Ref::name("Gast"), "Neu"), S::renameTrack(Ref::name("Gast"), "Neu")},
        {S::speakerFollow(request), S::speakerFollow(replaced)},
    };
    for (const auto& c : cases) {
        // Only a reference equal to the ambiguous one is replaced. „Gast“ is another name than
        // „Ga“ and stays, and a step on the selected tracks holds no reference to replace.
        EXPECT_EQ(replacing(ga, Ref::number(2), c.step), c.expected);
        // A speaker-follow step asks for its own gaps before any check runs.
        if (std::holds_alternative<S::SpeakerFollow>(c.step.value))
            continue;
        // One candidate is enough for a question. Its option must hold the same step that
        // replacing gave above, so the two cannot drift apart.
        const auto q = questionOf(plan({c.step}, "o", context, [&](const S&, const AssistantContext&) {
            throw AssistantAmbiguity{ga, "Ga", {2}};
        }));
        ASSERT_EQ(q.options.size(), 1u);
        EXPECT_EQ(q.options[0].steps, L{c.expected});
    }
}
