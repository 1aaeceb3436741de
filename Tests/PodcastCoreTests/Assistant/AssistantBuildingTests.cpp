// Building a clause into steps: the kinds built in place, their questions and failures, and whole
// orders read through to a plan.

#include "AssistantReadingSupport.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;

namespace {

using S = AssistantStep;
using L = std::vector<AssistantStep>;
using C = ShortcutCommand;
using Ref = AssistantTrackRef;

// Builds single clauses and whole orders against a fixed four-track studio and compares the
// results with the expected steps, questions and failures. Most clause checks run through built,
// which tokenises the text, lets detect pick a kind and hands both to build; the speaker-follow
// cases call their builder directly. Whole orders go through interpret or readOnly, which join the
// clauses into one outcome, and choose then turns a picked option into a plan. The track IDs are
// random, so expected steps name tracks by number or name and can't compare IDs. The duration is
// 600 seconds at 48000 samples each.
AssistantContext fourTracks() {
    AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Musik", "Atmo"})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.duration = 48000 * 600;
    return context;
}

// Runs one clause through detection and building with nothing else around it, so a test sees the
// raw ClauseResult before any joining, resolving or describing. Callers pick the alternative they
// expect with get_if.
ClauseResult built(const std::string& text, const AssistantContext& context) {
    Clause clause{tokens(text), text};
    // The context takes part in detection as well as in building, so both calls must get the same
    // one.
    auto kind = detect(clause, context);
    // Without a detected kind there is nothing to build. The default-constructed result carries no
    // message, so the caller's comparison with the expected steps or text has to expose it.
    if (!kind)
        return {};
    return build(*kind, clause, ignored(), context);
}

} // namespace

TEST(AssistantBuilding, KindsBuiltInPlace) {
    AssistantContext context = fourTracks();
    // Copied before track 1 is armed, so the plain context keeps every track unarmed. The
    // recording orders need both: with no armed track the selected tracks are armed first, with
    // one armed the order is just record, and a track named in the order is armed even if another
    // already is.
    AssistantContext armed = context;
    armed.tracks[0].armed = true;
    // The step list is compared in order, because position matters: "schneide bei 1:00" must seek
    // to 60 before it splits. Surplus words are covered too: a third time in "Wähle 1:00 bis 2:00
    // bis 3:00" is dropped and 60 to 120 stays, and "Auswahl trimmen bei 0:10" yields no seek,
    // while "Anfang trimmen bei 0:10" seeks to 10 first.
    struct Case {
        std::string text;
        L steps;
        // Null stands for the plain four-track context. Rows that need the armed copy point at the
        // local above, which outlives the table.
        const AssistantContext* context = nullptr;
    } cases[] = {
        {"Rückgängig", {S::editor(C::undo)}},
        {"Zoomwerkzeug alles", {S::editor(C::zoomTool)}},
        {"alles kopieren", {S::editor(C::selectAll), S::editor(C::copy)}},
        {"kopieren", {S::editor(C::copy)}},
        {"Spur 3 stumm",
         {S::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::list({Ref::number(3)}))}},
        {"Spur 3 stumm laut",
         {S::setFlag(AssistantTrackFlag::mute, false, AssistantTracks::list({Ref::number(3)}))}},
        {"Solo aus", {S::setFlag(AssistantTrackFlag::solo, false, AssistantTracks::selected())}},
        {"Aufnahme starten",
         {S::setFlag(AssistantTrackFlag::arm, true, AssistantTracks::selected()), S::editor(C::record)}},
        {"Aufnahme starten", {S::editor(C::record)}, &armed},
        {"Aufnahme starten auf Spur 2",
         {S::setFlag(AssistantTrackFlag::arm, true, AssistantTracks::list({Ref::number(2)})),
          S::editor(C::record)},
         &armed},
        {"Spur 2 auf −3 dB", {S::trackVolume(-3, AssistantTracks::list({Ref::number(2)}))}},
        {"Normalisieren", {S::normalize(-1.0)}},
        {"Normalisieren auf −2 dB", {S::normalize(-2.0)}},
        {"Phase invertieren", {S::invertPhase()}},
        {"Wähle 1:00 bis 2:00 bis 3:00", {S::selectRange(60, 120, AssistantTracks::selected())}},
        {"Wähle 1:00 bis 2:00 auf Spur 1",
         {S::selectRange(60, 120, AssistantTracks::list({Ref::number(1)}))}},
        {"Springe zu 2:30", {S::seek(150)}},
        {"schneide bei 1:00", {S::seek(60), S::editor(C::split)}},
        {"Schnitt", {S::editor(C::split)}},
        {"einfügen bei 1:00", {S::seek(60), S::editor(C::paste)}},
        {"Anfang trimmen bei 0:10", {S::seek(10), S::editor(C::trimStart)}},
        {"Auswahl trimmen bei 0:10", {S::editor(C::trimSelection)}},
        {"löschen", {S::editor(C::deleteSelection)}},
        {"Audio importieren", {S::importAudio()}},
        {"Audio Sync öffnen", {S::openAudioSync()}},
        {"Ton synchronisieren", {S::syncAudio()}},
        {"Projekt sichern", {S::saveProject()}},
        {"Transkribiere Spur 2", {S::transcribe(AssistantTracks::list({Ref::number(2)}))}},
        {"Zum Ende", {S::editor(C::endSession)}},
    };
    for (const auto& c : cases) {
        auto result = built(c.text, c.context ? *c.context : context);
        auto* s = std::get_if<ClauseResult::Steps>(&result.value);
        // Fatal, because the next line dereferences s. A question or failure here ends the test
        // and prints the order that caused it.
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(s->steps, c.steps) << c.text;
    }
}

TEST(AssistantBuilding, QuestionsAndFailures) {
    AssistantContext context = fourTracks();
    // Reduces a clause to the kind and message of its failure, so that one comparison covers both.
    auto failureOf = [&](const std::string& text) -> std::pair<AssistantError::Kind, std::string> {
        auto result = built(text, context);
        auto* f = std::get_if<ClauseResult::Failure>(&result.value);
        // The placeholder pair avoids a null dereference when the clause did not fail, and its
        // text shows up in the mismatch. A fatal assertion can't be used here, since the lambda
        // returns a value.
        if (!f)
            return {AssistantError::Kind::failed, "(kein Fehler)"};
        // A clause that fails while being built has no step yet, so its error must not refer to
        // one.
        EXPECT_FALSE(f->error.step);
        return {f->error.kind, f->error.message()};
    };
    using K = AssistantError::Kind;
    EXPECT_EQ(failureOf("Video importieren"),
              (std::pair{K::unavailable, std::string("Der Assistent importiert in Etappe 1 nur Audio.")}));
    EXPECT_EQ(failureOf("Spuren löschen"),
              (std::pair{K::unavailable, std::string("Spuren löschen kann der Assistent noch nicht.")}));
    // The relative word "lauter" decides, even though a figure follows: 3 dB is not taken as the
    // target level.
    EXPECT_EQ(failureOf("Spur 2 lauter auf 3 dB").second,
              "Relative Pegeländerungen kann der Assistent noch nicht. Den Zielpegel nennen, z. B. „Spur 2 "
              "auf −3 dB“.");
    // Phase inversion works on the current selection, so a named track is refused instead of being
    // silently ignored. The message quotes both the misplaced part and the order, then shows how
    // to select first.
    EXPECT_EQ(
        failureOf("Phase invertieren auf Spur 1"),
        (std::pair{K::notAllowed,
                   std::string("„auf Spur 1“ passt nicht zu „Phase invertieren“: „Phase invertieren“ wirkt auf "
                               "die aktuelle Auswahl. Den Bereich zuerst "
                               "wählen, z. B. „Wähle 1:00 bis 2:00 auf Spur 1 und Phase invertieren“.")}));
    // "Normalisieren auf −2 dB" builds, so it is the named track, not the level, that makes this
    // one fail.
    EXPECT_EQ(failureOf("Spur 1 normalisieren auf −1 dB").first, K::notAllowed);
    // One time is no range: the order is understood but incomplete, and it ends as a failure with
    // an example, not as a question with options.
    EXPECT_EQ(failureOf("Wähle 1:00 auf Spur 1"),
              (std::pair{K::incomplete,
                         std::string("Welcher Bereich? Beispiel: „Wähle 1:00 bis 2:00 auf Spur 1“.")}));

    // Returns the question by value, so it stays usable after the local result is gone. If there
    // is none, the placeholder has its own prompt and no options, which is why the option count is
    // asserted before indexing.
    auto questionOf = [&](const std::string& text) {
        auto result = built(text, context);
        auto* q = std::get_if<ClauseResult::Question>(&result.value);
        return q ? *q : ClauseResult::Question{"(keine Frage)", {}, {}};
    };
    auto level = questionOf("Lautstärke Spur 2");
    EXPECT_EQ(level.prompt, "Auf welchen Pegel soll Spur 2?");
    ASSERT_EQ(level.options.size(), 3u);
    // The title uses the minus sign U+2212, not the ASCII hyphen, and must match it byte for byte.
    EXPECT_EQ(level.options[0].first, "\u22126 dB");
    EXPECT_EQ(level.options[2].first, "0 dB");
    // The options run −6, −3 and 0 dB, so index 1 is −3. Each one already carries the finished
    // step for the track that was named.
    EXPECT_EQ(level.options[1].second, (L{S::trackVolume(-3, AssistantTracks::list({Ref::number(2)}))}));
    // The slot keeps the track list beside the kind of value asked for, so the question still
    // knows which track the level belongs to.
    EXPECT_EQ(level.slot, AssistantQuestion::Slot::level(AssistantTracks::list({Ref::number(2)})));
    auto cursor = questionOf("Springe");
    EXPECT_EQ(cursor.prompt, "Wohin soll der Cursor?");
    EXPECT_EQ(cursor.options[0].second, L{S::seek(0)});
    EXPECT_EQ(questionOf("trimmen").prompt, "Wie trimmen?");

    // Recording is tested on a studio that has tracks, so the refusal comes from the recording
    // state and not from missing material.
    AssistantContext recording = context;
    recording.canEdit = false;
    recording.isRecording = true;
    auto workflow = built("Folge fertig machen", recording);
    auto* f = std::get_if<ClauseResult::Failure>(&workflow.value);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->error.message(), "Während der Aufnahme ist der Assistent gesperrt.");
    // An empty context has nothing to work on. This is a different kind of failure from the lock
    // during recording, and its text lists what each part of the workflow needs.
    auto nothing = built("Folge fertig machen", AssistantContext{});
    f = std::get_if<ClauseResult::Failure>(&nothing.value);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->error.kind, AssistantError::Kind::missingContext);
    // Just the closing part of the message is pinned; the wording before it may change without
    // breaking this test.
    EXPECT_TRUE(f->error.message().ends_with(
        " Zum Synchronisieren braucht es zwei Aufnahmen, für den Multicam-Schnitt zwei "
        "Kameras mit Bild. Zum Beispiel „Füllwörter entfernen“."));
}

TEST(AssistantBuilding, OrdersReadThroughToAPlanOrAQuestion) {
    AssistantContext context = fourTracks();
    // Both "und" and ", dann" separate clauses here, giving three steps in spoken order.
    auto outcome = interpret("Spur 1 stumm und Spur 2 solo, dann Projekt sichern", context);
    auto* plan = std::get_if<AssistantPlan>(&outcome.value);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->steps,
              (L{S::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::list({Ref::number(1)})),
                 S::setFlag(AssistantTrackFlag::solo, true, AssistantTracks::list({Ref::number(2)})),
                 S::saveProject()}));
    // Lines and steps run in parallel, one line for each step.
    EXPECT_EQ(plan->lines.size(), plan->steps.size());

    // The asking clause stops the reading; the rest waits in the remainder.
    std::string order = "Spur 1 stumm, Lautstärke Spur 2, dann Projekt sichern";
    // Assigning to outcome invalidates what plan pointed to, so plan must be set again before its
    // next use.
    outcome = interpret(order, context);
    auto* q = std::get_if<AssistantQuestion>(&outcome.value);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->text, order);
    EXPECT_EQ(q->before,
              (L{S::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::list({Ref::number(1)}))}));
    // The remainder keeps its leading comma and "dann"; it is the unread text as it stood in the
    // order.
    EXPECT_EQ(q->remainder, ", dann Projekt sichern");
    ASSERT_EQ(q->options.size(), 3u);
    // An option holds what came before the question plus its own answer: the mute step and the
    // level step make two.
    EXPECT_EQ(q->options[0].steps.size(), 2u);
    EXPECT_TRUE(q->after.empty());
    EXPECT_FALSE(q->open);
    // The result goes into its own variable, because q still points into outcome while choose
    // reads it. Option 1 brings the mute and −3 dB steps, and the remainder is then read and adds
    // the save, which makes three.
    auto chosen = choose(q->options[1], *q, context);
    plan = std::get_if<AssistantPlan>(&chosen.value);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->text, order + " \u2192 \u22123 dB");
    EXPECT_EQ(plan->steps.back(), S::saveProject());
    EXPECT_EQ(plan->steps.size(), 3u);

    // A failing clause ends the order with its failure.
    outcome = interpret("Ton synchronisieren, Video importieren", context);
    // The first clause builds on its own, yet no partial plan comes back: the later failure
    // replaces the whole outcome.
    auto* e = std::get_if<AssistantError>(&outcome.value);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Der Assistent importiert in Etappe 1 nur Audio.");
}

// Covers the speaker-follow builder, its recogniser and the merging of neighbouring steps. Sign
// and unit are settled while building: "Schwelle 40 dB" becomes −40, "Pegelabstand minus 8 dB"
// becomes 8, "Hold 500 ms" becomes 0.5 and "Hold 2 min" becomes 120.
TEST(AssistantBuilding, SpeakerFollowOrders) {
    using R = AssistantSpeakerFollowRequest;
    using Cam = AssistantCameraRef;
    using O = AssistantOption;
    AssistantContext context = fourTracks();
    context.cameras = {{1, "Video 1", true}, {2, "Nah", true}, {3, "Totale", true}};
    // Starts from a default request and applies one change, so each row states just what its text
    // should set. The comparison covers the whole request and therefore also catches a field that
    // was set by mistake.
    auto with = [](auto change) {
        R r;
        change(r);
        return S::speakerFollow(r);
    };
    auto link = [](Ref track, std::int64_t camera) { return R::Link{std::move(track), Cam::number(camera)}; };
    const struct {
        const char* text;
        S step;
    } cases[] = {
        {"Spur 1 auf Kamera 2", with([&](R& r) { r.links = {link(Ref::number(1), 2)}; })},
        {"Kamera 2 für Spur 1", with([&](R& r) { r.links = {link(Ref::number(1), 2)}; })},
        {"Spur 1 und Spur 2 auf Kamera 1", with([&](R& r) {
             // The camera goes to the track named directly before it.
             r.links = {link(Ref::number(2), 1)};
             // The earlier track is not linked to the same camera; it is kept as open, so the
             // request still shows it lacks one.
             r.openTracks = {Ref::number(1)};
         })},
        {"Kamera 1 Spur 1 Kamera 2 Spur 2", with([&](R& r) {
             r.links = {link(Ref::number(1), 1), link(Ref::number(2), 2)};
         })},
        {"Gast auf Kamera 3", with([&](R& r) { r.links = {link(Ref::name("Gast"), 3)}; })},
        {"Totale ist Kamera 3", with([](R& r) { r.wide = Cam::number(3); })},
        {"Kamera 3 ist die Totale", with([](R& r) { r.wide = Cam::number(3); })},
        {"Kamera 3", with([](R& r) { r.openCameras = {Cam::number(3)}; })},
        {"Hold 500 ms", with([](R& r) { r.holdSeconds = 0.5; })},
        {"Hold 2 min", with([](R& r) { r.holdSeconds = 120; })},
        {"Attack 0,3 s Hold 2", with([](R& r) {
             r.attackSeconds = 0.3;
             // A bare number after "Hold" counts as seconds, so 2 stays 2.
             r.holdSeconds = 2;
         })},
        {"Schwelle 40 dB", with([](R& r) { r.thresholdDB = -40; })},
        {"Schwelle minus 40 dB", with([](R& r) { r.thresholdDB = -40; })},
        {"Pegelabstand minus 8 dB", with([](R& r) { r.dominanceDB = 8; })},
        {"Totale bei Stille über 3 s", with([](R& r) { r.silenceWide = O::on(3); })},
        {"Totale bei Stille aus", with([](R& r) { r.silenceWide = O::off(); })},
        {"ohne Totale", with([](R& r) {
             // "ohne Totale" switches off both uses of the wide shot, in silence and when people
             // talk over each other.
             r.silenceWide = O::off();
             r.overlap = false;
         })},
        {"Totale bei Doppelsprechen", with([](R& r) { r.overlap = true; })},
        {"Totale bei Doppelsprechen aus", with([](R& r) { r.overlap = false; })},
        {"Zwischenrufe ignorieren", with([](R& r) { r.interjections = O::on(); })},
        {"Zwischenrufe unter 0,5 s ignorieren", with([](R& r) { r.interjections = O::on(0.5); })},
        {"Zwischenrufe nicht ignorieren", with([](R& r) { r.interjections = O::off(); })},
        {"Zwischenrufe aus", with([](R& r) { r.interjections = O::off(); })},
        {"Video folgt Audio", S::speakerFollow({})},
        {"Video folgt Audio öffnen", S::openSpeakerFollow()},
        {"Video folgt Audio öffnen Hold 2 s", with([](R& r) { r.holdSeconds = 2; })},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        // The builder is called directly because some of these texts, such as "Schwelle 40 dB",
        // are not recognised as speaker-follow orders on their own, as the list further down
        // shows.
        const auto result = buildSpeakerFollow(Clause{tokens(text), text}, ignored(), context);
        const auto* s = std::get_if<ClauseResult::Steps>(&result.value);
        ASSERT_TRUE(s) << text;
        EXPECT_EQ(s->steps, L{c.step}) << text;
        EXPECT_EQ(s->kind, Kind(Kind::Plain::speakerFollow));
    }

    // Begins with the closing quotation mark, so a row puts the opening mark and the quoted value
    // in front of it.
    const std::string level = "“ ist ein Pegel. Dieser Wert steht in Sekunden, z. B. „Hold 2 s“.";
    const std::pair<const char*, std::string> failures[] = {
        {"Hold 2 dB", "„2 dB" + level},
        {"Schwelle 3 s", "„3 s“ ist eine Zeit. Die Schwelle steht in dB, z. B. „Schwelle −40 dB“."},
        {"Pegelabstand 8 ms",
         "„8 ms“ ist eine Zeit. Der Pegelabstand steht in dB, z. B. „Pegelabstand 8 dB“."},
        {"Video folgt Audio 5", "„5“ passt zu keinem Wert von „Video folgt Audio“. Beispiele: „Hold 2 s“, "
                                "„Totale bei Stille über 3 s“, „Schwelle −40 dB“, „Pegelabstand 8 dB“."},
    };
    for (const auto& [text, message] : failures) {
        const std::string t = text;
        const auto result = buildSpeakerFollow(Clause{tokens(t), t}, ignored(), context);
        const auto* f = std::get_if<ClauseResult::Failure>(&result.value);
        ASSERT_TRUE(f) << t;
        EXPECT_EQ(f->error, AssistantError(AssistantError::Kind::notUnderstood, message));
    }

    // A keyword needs its value: "Pegelabstand" alone is not enough. "Schwelle" is also a word of
    // the silence orders, so it does not claim a clause by itself, and "Totale" after "Spur" is
    // read as a track name.
    const std::pair<const char*, bool> recognised[] = {{"Hold 2 s", true},
                                                       {"Totale bei Stille über 3 s", true},
                                                       {"Zwischenrufe ignorieren", true},
                                                       {"Pegelabstand 8 dB", true},
                                                       {"Pegelabstand", false},
                                                       {"Schwelle 40 dB", false},
                                                       {"Spur Totale stumm", false}};
    for (const auto& [text, yes] : recognised) {
        const std::string t = text;
        EXPECT_EQ(isSpeakerFollow(Clause{tokens(t), t}, ignored()), yes) << t;
    }

    R links;
    links.links = {link(Ref::number(1), 1)};
    const S open = S::openSpeakerFollow();
    // Opening the window adds nothing to a request with content, so the request alone remains.
    EXPECT_EQ(combineSpeaker({open}, {S::speakerFollow(links)}), L{S::speakerFollow(links)});
    EXPECT_EQ(combineSpeaker({open}, {open}), L{open});
    // A request without any values merges with opening into plain opening.
    EXPECT_EQ(combineSpeaker({S::speakerFollow({})}, {open}), L{open});
    // Merging takes one speaker-follow step on each side. Two steps on the left, or a step of
    // another kind as in the next check, give nullopt and leave the lists unmerged.
    EXPECT_EQ(combineSpeaker({open, open}, {S::speakerFollow(links)}), std::nullopt);
    EXPECT_EQ(combineSpeaker({S::saveProject()}, {open}), std::nullopt);

    // Two clauses of one order end as one step.
    const auto read = readOnly("Spur 1 auf Kamera 1 und Spur 2 auf Kamera 2", context);
    const auto* plan = std::get_if<AssistantPlan>(&read.value);
    ASSERT_TRUE(plan);
    // The links of both clauses are gathered in spoken order; separate steps would make this
    // comparison fail.
    EXPECT_EQ(plan->steps, L{with([&](R& r) {
                  r.links = {link(Ref::number(1), 1), link(Ref::number(2), 2)};
              })});
}
