// Steps, references, proposals, context, questions, plans and outcomes of the assistant: the command of
// every step case, the merging of speaker-follow requests, the coverage of proposals and the plan's
// preview step, project change and long-run flags.

#include "PodcastCore/Assistant/AssistantCommands.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace PodcastCore;
using ID = AssistantCommandID;
using Step = AssistantStep;
using Request = AssistantSpeakerFollowRequest;

namespace {

// One step of every case, with the id it stands for.
std::vector<std::pair<Step, ID>> everyCase() {
    // The id is not always fixed by the kind of step. An editor step takes it from the wrapped
    // shortcut command, and setFlag from its flag, so mute, solo and arm appear as three rows. A
    // new kind of step needs a row here for EveryCaseHasItsCommand to check it.
    return {
        {Step::editor(ShortcutCommand::split), ID::split},
        {Step::editor(ShortcutCommand::deleteSelection), ID::deleteSelection},
        {Step::editor(ShortcutCommand::record), ID::record},
        {Step::editor(ShortcutCommand::undo), ID::undo},
        {Step::editor(ShortcutCommand::shuffleMode), ID::shuffleMode},
        {Step::fades(500), ID::fades},
        {Step::crossfades(20), ID::crossfades},
        {Step::addTracks(1, 3), ID::addTracks},
        {Step::renameTrack(AssistantTrackRef::number(1), "Moderator"), ID::renameTrack},
        {Step::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::all()), ID::trackMute},
        {Step::setFlag(AssistantTrackFlag::solo, true, AssistantTracks::selected()), ID::trackSolo},
        {Step::setFlag(AssistantTrackFlag::arm, false, AssistantTracks::list({})), ID::trackArm},
        {Step::trackVolume(-3, AssistantTracks::all()), ID::trackVolume},
        {Step::seek(750), ID::seek},
        {Step::selectRange(60, 120, AssistantTracks::list({AssistantTrackRef::number(1)})), ID::selectRange},
        {Step::setTitle("Folge 12"), ID::setTitle},
        {Step::addChapter(std::nullopt), ID::addChapter},
        {Step::normalize(-1), ID::normalize},
        {Step::exportAudio({}), ID::exportAudio},
        {Step::shortenPauses({}), ID::shortenPauses},
        {Step::stripSilence({}), ID::stripSilence},
        {Step::removeFillers({}), ID::removeFillers},
        {Step::speakerFollow({}), ID::speakerFollow},
        {Step::transcribe(AssistantTracks::all()), ID::transcribe},
        {Step::saveProject(), ID::saveProject},
        {Step::invertPhase(), ID::invertPhase},
        {Step::syncAudio(), ID::syncAudio},
        {Step::openAudioSync(), ID::openAudioSync},
        {Step::openSpeakerFollow(), ID::openSpeakerFollow},
        {Step::importAudio(), ID::importAudio},
    };
}

TEST(AssistantSteps, EveryCaseHasItsCommand) {
    for (const auto& [step, id] : everyCase()) {
        // Puts the command's name into a failure message, which would otherwise not tell which row
        // failed.
        SCOPED_TRACE(rawValue(id));
        EXPECT_EQ(step.id(), id);
        // Compares addresses, not contents: a step must hand out the registry's own entry, and a
        // spec returned as a copy would fail.
        EXPECT_EQ(&step.spec(), &AssistantRegistry::spec(id));
    }
    // Every editor command of the registry makes a step of its own id.
    for (ShortcutCommand c : AssistantRegistry::editorCommands())
        EXPECT_EQ(rawValue(Step::editor(c).id()), rawValue(c));
    // Undo has an effect of its own. The plan test below accordingly expects a plan with only an
    // undo step not to count as a project change.
    EXPECT_EQ(Step::editor(ShortcutCommand::undo).spec().effect, AssistantEffect::history);
}

TEST(AssistantSteps, EqualityOfStepsAndReferences) {
    // A chapter without a title and one called "Intro" are different steps of the same command, so
    // equality must look at the payload and not only at the id.
    EXPECT_NE(Step::addChapter(std::nullopt), Step::addChapter("Intro"));
    EXPECT_EQ(Step::addChapter(std::nullopt).id(), Step::addChapter("Intro").id());
    EXPECT_EQ(Step::addChapter("Intro"), Step::addChapter("Intro"));
    // The reverse case: the same number in both steps, but a different kind.
    EXPECT_NE(Step::fades(500), Step::crossfades(500));
    EXPECT_NE(Step::syncAudio(), Step::openAudioSync());
    EXPECT_NE(Step::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::all()),
              Step::setFlag(AssistantTrackFlag::mute, false, AssistantTracks::all()));

    // An empty list names no track. It must not be taken for the selection or for all tracks,
    // which would widen a command to tracks nobody named.
    EXPECT_NE(AssistantTracks::list({}), AssistantTracks::selected());
    EXPECT_NE(AssistantTracks::list({}), AssistantTracks::all());
    // A track called "2" is not track number 2, so the kind of reference takes part in the
    // comparison.
    EXPECT_NE(AssistantTrackRef::number(2), AssistantTrackRef::name("2"));
    // Names compare by canonical equivalence, and equal references hash alike.
    const auto composed = AssistantTrackRef::name("Gäste"),
               decomposed = AssistantTrackRef::name("Ga\xCC\x88ste");
    // The first name holds ä as one code point, the second as an a followed by the combining mark
    // U+0308. The bytes differ, so a plain string comparison would call them unequal.
    EXPECT_EQ(composed, decomposed);
    // Hashing the raw bytes would break the unordered containers, which require equal keys to have
    // equal hashes.
    EXPECT_EQ(std::hash<AssistantTrackRef>{}(composed), std::hash<AssistantTrackRef>{}(decomposed));
    // Number 1, the name "1", an id and a real name are four distinct keys, hence the size of 4.
    // The lookup below then finds the composed name through its decomposed spelling.
    std::unordered_set<AssistantTrackRef> refs{AssistantTrackRef::number(1), AssistantTrackRef::name("1"),
                                               AssistantTrackRef::id(TestSupport::fixedID(1)), composed};
    EXPECT_EQ(refs.size(), 4u);
    EXPECT_TRUE(refs.contains(decomposed));
    std::unordered_set<AssistantCameraRef> cameras{AssistantCameraRef::number(2),
                                                   AssistantCameraRef::name("2")};
    EXPECT_EQ(cameras.size(), 2u);

    // Switched on without a value and switched on with 3.0 are different wishes, so the optional
    // number counts in the comparison.
    EXPECT_NE(AssistantOption::on(), AssistantOption::on(3.0));
    EXPECT_NE(AssistantOption::on(), AssistantOption::off());
    EXPECT_EQ(AssistantOption::on(3.0), AssistantOption::on(3.0));

    EXPECT_EQ(title(AssistantTrackFlag::arm), "Aufnahmebereit");
    EXPECT_EQ(assistantTrackFlagFromRawValue("solo"), AssistantTrackFlag::solo);
    // Raw values match exactly, capitals included. An unknown one gives nullopt rather than a
    // default flag.
    EXPECT_EQ(assistantTrackFlagFromRawValue("Solo"), std::nullopt);
    using Format = AssistantExportRequest::Format;
    const auto& formats = AssistantExportRequest::allFormats();
    // Must hold before front and back are read, which are undefined on an empty vector. Only the
    // ends of the order are pinned, wav first and alac last.
    ASSERT_EQ(formats.size(), 7u);
    EXPECT_EQ(formats.front(), Format::wav);
    EXPECT_EQ(formats.back(), Format::alac);
    EXPECT_EQ(AssistantExportRequest::fromRawValue("flac"), std::nullopt);
    EXPECT_EQ(AssistantExportRequest::title(Format::alac), "Apple Lossless");
}

TEST(AssistantSteps, SpeakerFollowRequestEmptinessAndMerging) {
    const auto track = AssistantTrackRef::number(1);
    const auto camera = AssistantCameraRef::number(2);
    EXPECT_TRUE(Request{}.isEmpty());
    // A label and one edit to a fresh request. The lambdas below capture nothing, which is what
    // lets them convert to a plain function pointer.
    struct Change {
        const char* what;
        void (*apply)(Request&);
    };
    // Each row sets a single field. The last two set a wish to off or false, and that still counts
    // as content: a request is empty when nothing was said, not when everything said is negative.
    const Change changes[] = {
        {"guided", [](Request& r) { r.guided = true; }},
        {"one skipped track", [](Request& r) { r.skipped.push_back(AssistantTrackRef::number(3)); }},
        {"resolved", [](Request& r) { r.resolved = SpeakerFollowSettings{}; }},
        {"silence wide off", [](Request& r) { r.silenceWide = AssistantOption::off(); }},
        {"overlap false", [](Request& r) { r.overlap = false; }},
    };
    for (const auto& c : changes) {
        // A new request for each row, so that no earlier edit can make isEmpty false in place of
        // the one being tested.
        Request r;
        c.apply(r);
        EXPECT_FALSE(r.isEmpty()) << c.what;
    }

    // The fields are spread so that each merge rule shows: holdSeconds is set in both, wide only
    // in the earlier request, guided and interjections only in the later one, and the lists in
    // both.
    Request earlier, later;
    earlier.holdSeconds = 3;
    earlier.links = {{track, camera}};
    earlier.wide = AssistantCameraRef::name("Totale");
    earlier.openTracks = {AssistantTrackRef::number(4)};
    earlier.resolved = SpeakerFollowSettings{};
    later.holdSeconds = 2;
    later.links = {{track, camera}};
    later.openTracks = {AssistantTrackRef::number(5)};
    later.guided = true;
    later.interjections = AssistantOption::on(1.0);

    // A single value comes from the later request if it is set there, so 3 and 2 give 2, and
    // otherwise from the earlier one, as with wide. Lists are joined instead of replaced.
    Request merged = earlier.merging(later);
    EXPECT_EQ(merged.holdSeconds, 2);
    EXPECT_EQ(merged.links.size(), 2u); // repeats stay
    EXPECT_EQ(merged.wide, AssistantCameraRef::name("Totale"));
    // The earlier entries come first, so the order in which the tracks were named is kept.
    EXPECT_EQ(merged.openTracks, (std::vector{AssistantTrackRef::number(4), AssistantTrackRef::number(5)}));
    EXPECT_TRUE(merged.guided);
    EXPECT_EQ(merged.interjections, AssistantOption::on(1.0));
    // The earlier request had resolved settings, but the merged one has none: settings worked out
    // for one request do not stand for the combination.
    EXPECT_EQ(merged.resolved, std::nullopt);

    // With no value in the later request the earlier 3 holds. It also shows that the first merge
    // returned a new request and left the earlier one alone, since otherwise 2 would be found
    // here.
    later.holdSeconds.reset();
    EXPECT_EQ(earlier.merging(later).holdSeconds, 3);
    Request resolved;
    resolved.resolved = SpeakerFollowSettings{};
    // Resolved settings are dropped from the later side too. The result is empty, although a
    // request holding only such settings is not empty by itself.
    EXPECT_EQ(Request{}.merging(resolved).resolved, std::nullopt);
    EXPECT_TRUE(Request{}.merging(resolved).isEmpty());
}

TEST(AssistantProposals, TitlesStepsAndCoverage) {
    using P = AssistantProposal;
    EXPECT_EQ(P::align({"A", "B"}), P::align({"A", "B"}));
    // The order of the names is part of the proposal, so swapping them gives a different one.
    EXPECT_NE(P::align({"A", "B"}), P::align({"B", "A"}));
    EXPECT_NE(P::align({"A", "B"}), P::align({}));
    EXPECT_EQ(P::align({}).title(), "Manuell ausrichten");
    EXPECT_EQ(P::sync().title(), "Synchronisieren");
    EXPECT_EQ(P::multicam().title(), "Multicam-Schnitt");
    EXPECT_EQ(P::align({"A"}).steps(), std::vector{Step::openAudioSync()});
    EXPECT_EQ(P::sync().steps(), std::vector{Step::syncAudio()});
    const auto multicamSteps = P::multicam().steps();
    // Stops the test before the element access below, which needs at least one step.
    ASSERT_EQ(multicamSteps.size(), 1u);
    // Gives a null pointer when the step is of another kind. The check that follows must therefore
    // stop the test before the request is read.
    auto* follow = std::get_if<Step::SpeakerFollow>(&multicamSteps[0].value);
    ASSERT_NE(follow, nullptr);
    // The multicam proposal adds no wishes of its own to the speaker-follow request.
    EXPECT_TRUE(follow->request.isEmpty());

    struct Case {
        P proposal;
        std::vector<Step> steps;
        bool covered;
    };
    // One matching step anywhere in the list is enough, so a seek or a save in front does not
    // matter. Sync is covered by synchronizing or by opening the audio sync, multicam by speaker
    // follow or by opening it. Align is stricter: automatic synchronizing does not cover it, only
    // the opened audio sync does. An empty list covers nothing.
    const Case cases[] = {
        {P::sync(), {Step::openAudioSync()}, true},
        {P::sync(), {Step::seek(1), Step::syncAudio()}, true},
        {P::sync(), {Step::speakerFollow({})}, false},
        {P::align({"A"}), {Step::syncAudio()}, false},
        {P::align({"A"}), {Step::openAudioSync()}, true},
        {P::multicam(), {Step::openSpeakerFollow()}, true},
        {P::multicam(), {Step::saveProject(), Step::speakerFollow({})}, true},
        {P::multicam(), {Step::syncAudio()}, false},
        {P::sync(), {}, false},
        {P::align({}), {}, false},
        {P::multicam(), {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.proposal.isCovered(c.steps), c.covered) << c.proposal.title() << " " << c.steps.size();
}

TEST(AssistantContextValues, DefaultsErrorsAndQuestions) {
    const AssistantContext context;
    EXPECT_TRUE(context.canEdit);
    // Joined with "or", so a single flag that starts as true fails the check. Editing is the one
    // permission that is on by default.
    EXPECT_FALSE(context.hasSelection || context.clipSelected || context.hasAudio || context.hasVideo ||
                 context.canSynchronize || context.hasClipboard || context.canUndo || context.canRedo ||
                 context.isRecording || context.transcriptionRunning);
    EXPECT_TRUE(context.tracks.empty() && context.selectedTracks.empty() && context.cameras.empty());
    EXPECT_EQ(context.range, std::nullopt);
    EXPECT_EQ(context.speakerFollow, std::nullopt);
    EXPECT_EQ(context.processingClips + context.cursor + context.duration + context.trackCount +
                  context.chapterCount,
              0);

    const AssistantError plain(AssistantError::Kind::missingContext, "Die Zwischenablage ist leer.");
    // The third argument is the number of the step. It adds the prefix "Schritt 2: " to the
    // description and takes part in equality, while the message itself is the same.
    const AssistantError second(AssistantError::Kind::missingContext, "Die Zwischenablage ist leer.", 2);
    EXPECT_EQ(plain.errorDescription(), "Die Zwischenablage ist leer.");
    EXPECT_EQ(second.errorDescription(), "Schritt 2: Die Zwischenablage ist leer.");
    EXPECT_NE(plain, second);
    EXPECT_EQ(second,
              AssistantError(AssistantError::Kind::missingContext, "Die Zwischenablage ist leer.", 2));
    EXPECT_NE(second, AssistantError(AssistantError::Kind::failed, "Die Zwischenablage ist leer.", 2));
    // The error must derive from std::exception, so that a handler for that type catches it.
    EXPECT_THROW(throw second, std::exception);
    EXPECT_EQ(wireName(AssistantError::Kind::missingContext), "missingContext");
    EXPECT_EQ(assistantErrorKindFromWireName("notUnderstood"), AssistantError::Kind::notUnderstood);

    using Slot = AssistantQuestion::Slot;
    AssistantQuestion q;
    q.slot = Slot::confirmName();
    EXPECT_TRUE(q.isYesNo());
    EXPECT_EQ(q.proposal(), std::nullopt);
    // The second argument lists further proposals. proposal() returns the first argument, and for
    // a slot without a proposal it gives nullopt.
    q.slot = Slot::proposal(AssistantProposal::sync(), {AssistantProposal::multicam()});
    EXPECT_TRUE(q.isYesNo());
    EXPECT_EQ(q.proposal(), AssistantProposal::sync());
    // These slots want a choice, a name or a value, so a plain yes or no does not answer them.
    for (Slot s : {Slot::choice(), Slot::title(), Slot::fadeLength(false), Slot::renameTarget("Gast"),
                   Slot::level(AssistantTracks::all())}) {
        q.slot = s;
        EXPECT_FALSE(q.isYesNo());
    }
    EXPECT_NE(Slot::fadeLength(false), Slot::fadeLength(true));
    // Both slots carry the same track reference, so only their kind can tell them apart.
    EXPECT_NE(Slot::trackName(AssistantTrackRef::number(1)),
              Slot::speakerCamera(AssistantTrackRef::number(1)));
}

TEST(AssistantPlans, PreviewProjectChangeAndLongRuns) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        // Position of the step that can be shown as a preview, or nullopt if the plan has none.
        std::optional<std::size_t> preview;
        bool changes;
        bool long_;
    };
    // A preview needs a step such as pauses, silence or fillers with no project change in front of
    // it. Seek and copy change nothing, so the preview is step 1, while normalize or record in
    // front rules it out. If two steps qualify, the first wins, as with fillers then speaker
    // follow. Project change and long run are independent: inverting the phase changes the project
    // but is quick.
    const Case cases[] = {
        {"empty", {}, std::nullopt, false, false},
        {"seek then pauses", {Step::seek(1), Step::shortenPauses({})}, 1, true, true},
        {"normalize then pauses", {Step::normalize(-1), Step::shortenPauses({})}, std::nullopt, true, true},
        {"fillers then speaker follow", {Step::removeFillers({}), Step::speakerFollow({})}, 0, true, true},
        {"export only", {Step::exportAudio({})}, std::nullopt, true, true},
        {"save only", {Step::saveProject()}, std::nullopt, false, false},
        {"open audio sync only", {Step::openAudioSync()}, std::nullopt, false, false},
        {"undo only", {Step::editor(ShortcutCommand::undo)}, std::nullopt, false, false},
        {"copy then silence", {Step::editor(ShortcutCommand::copy), Step::stripSilence({})}, 1, true, true},
        {"invert phase", {Step::invertPhase()}, std::nullopt, true, false},
        {"record then fades",
         {Step::editor(ShortcutCommand::record), Step::fades(10), Step::removeFillers({})},
         std::nullopt,
         true,
         true},
        {"import only", {Step::importAudio()}, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One line is made for each step, so that the plan has the same shape as a real one with a
        // line per step.
        AssistantPlan plan{"Auftrag", c.steps, std::vector<std::string>(c.steps.size(), "Zeile"), ""};
        EXPECT_EQ(plan.previewIndex(), c.preview);
        EXPECT_EQ(plan.changesProject(), c.changes);
        EXPECT_EQ(plan.takesTime(), c.long_);
    }

    const AssistantPlan a{"Fade 500 ms", {Step::fades(500)}, {"Fade-in und Fade-out · 500 ms"}, "Auswahl"};
    // A copy that differs only in its lines. The outcomes must compare the whole plan inside them,
    // not just that both are plans.
    AssistantPlan b = a;
    b.lines = {"anders"};
    EXPECT_NE(AssistantOutcome::plan(a), AssistantOutcome::plan(b));
    EXPECT_EQ(AssistantOutcome::plan(a), AssistantOutcome::plan(a));
    const AssistantError error(AssistantError::Kind::notUnderstood, "Nicht verstanden.");
    EXPECT_NE(AssistantOutcome::failure(error), AssistantOutcome::plan(a));
    EXPECT_EQ(AssistantOutcome::failure(error), AssistantOutcome::failure(error));
    EXPECT_NE(AssistantOutcome::question({}), AssistantOutcome::failure(error));
}

} // namespace
