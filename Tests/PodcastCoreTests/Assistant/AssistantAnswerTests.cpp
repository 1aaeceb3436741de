// Replies to the assistant's questions: short track, camera and place answers, and replies read by the
// slot of real questions that interpret asks on a studio of four tracks and three cameras.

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
using T = AssistantTracks;
using K = AssistantError::Kind;

// Gives each track the fixed ID of its place, starting at 1, so tests can name track k either as
// Ref::number(k) or by fixedID(k). The count may be at most 5, the length of names; 0 leaves the
// track list empty for a test that adds its own.
AssistantContext studio(std::size_t count = 4) {
    AssistantContext c;
    const char* names[] = {"Moderator", "Gast", "Musik", "Atmo", "Jingle"};
    for (std::size_t k = 0; k < count; ++k)
        c.tracks.push_back(
            {TestSupport::fixedID(static_cast<std::uint8_t>(k + 1)), names[k], 1, true, false});
    // The numbers 4, 7 and 9 differ from the places 1, 2 and 3 on purpose of these tests: "die
    // zweite" has to give camera 7, not camera 2. The third camera has its flag off, and the
    // guided speaker setup below does not ask for it.
    c.cameras = {{4, "Video 1", true}, {7, "Totale", true}, {9, "Kamera 3", false}};
    // Times are counted at 48000 per second, so this is ten minutes; 48000 * 60 is printed as 1:00
    // in the plan lines below.
    c.duration = 48000 * 600;
    c.hasAudio = true;
    c.hasVideo = true;
    c.hasSelection = true;
    c.clipSelected = true;
    c.processingClips = 1;
    return c;
}

// Keeps the text the clause's tokens point into.
struct Reply {
    // Must stay declared before clause: members are initialised in declaration order, and clause
    // reads this string while it is being built.
    std::string text;
    Clause clause;
    // Once t has been moved from, text names the member, so the tokens refer to storage owned by
    // this object. Copying or moving a Reply could leave its clause pointing into the old string.
    // A temporary Reply lasts to the end of the full expression, long enough for a call that takes
    // its clause, but its clause must not be kept.
    explicit Reply(std::string t) : text(std::move(t)), clause{tokens(text), text} {}
};

// Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function with a
// result. If the order does not lead to a question, the failure is recorded and an empty question
// lets the caller go on. The question is returned as a copy, since outcome ends here.
AssistantQuestion asked(const std::string& order, const AssistantContext& c) {
    const auto outcome = interpret(order, c);
    const auto* q = std::get_if<AssistantQuestion>(&outcome.value);
    EXPECT_TRUE(q) << order;
    return q ? *q : AssistantQuestion{};
}

// Folds three results into nullopt: no reading at all, a further question, and an error. A test
// that has to tell these apart must look at the outcome's variant itself.
std::optional<L> planned(const std::optional<AssistantOutcome>& o) {
    if (!o)
        return std::nullopt;
    if (const auto* p = std::get_if<AssistantPlan>(&o->value))
        return p->steps;
    return std::nullopt;
}

} // namespace

TEST(AssistantAnswers, TrackCameraAndPlaceReplies) {
    // With five tracks, counting from the front and from the back gives different results: "die
    // letzten drei" is 3, 4 and 5. Asking for seven gives nothing instead of the five that exist,
    // and "2 und 3,5" is refused as a whole instead of yielding track 2.
    const auto five = studio(5);
    struct Case {
        const char* reply;
        std::optional<T> tracks;
    } cases[] = {
        {"die ersten beiden", T::list({Ref::number(1), Ref::number(2)})},
        {"die letzten drei", T::list({Ref::number(3), Ref::number(4), Ref::number(5)})},
        {"die ersten sieben", std::nullopt},
        {"alle außer Spur 2", T::list({Ref::number(1), Ref::number(3), Ref::number(4), Ref::number(5)})},
        {"alle außer allen", std::nullopt},
        {"alle außer", std::nullopt},
        {"die dritte", T::list({Ref::number(3)})},
        {"die letzte", T::list({Ref::number(5)})},
        {"2 und 3", T::list({Ref::number(2), Ref::number(3)})},
        {"2 und 3,5", std::nullopt},
        {"alle", T::all()},
        {"beide", std::nullopt},
        {"Gast und Musik", T::list({Ref::name("Gast"), Ref::name("Musik")})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tracksAnswer(Reply(c.reply).clause, five), c.tracks) << c.reply;
    // "beide" depends on the number of tracks: with two it means all of them, while the table
    // above expects no answer with five.
    EXPECT_EQ(tracksAnswer(Reply("beide").clause, studio(2)), T::all());
    // Without tracks even "alle" has nothing to refer to, so the result is no answer, not an empty
    // or all-tracks selection.
    EXPECT_EQ(tracksAnswer(Reply("alle").clause, AssistantContext{}), std::nullopt);
    // Builds one "alle" followed by 500 exclusions, each of which could itself be read as a
    // selection with an exclusion.
    std::string chain = "alle";
    for (int i = 0; i < 500; ++i)
        chain += " außer alle";
    EXPECT_EQ(tracksAnswer(Reply(chain).clause, five), std::nullopt)
        << "a long chain ends, without deep recursion";

    // "Gast" is the name of track 2, so both mentions agree on one track and the reference takes
    // the form of the number. Two mentions of different tracks, as in the next check, give no
    // answer.
    EXPECT_EQ(singleTrack(Reply("Spur 2 und Gast").clause, ignored(), five), Ref::number(2));
    EXPECT_EQ(singleTrack(Reply("Spur 1 und Spur 2").clause, ignored(), five), std::nullopt);

    const auto c = studio();
    // An ordinal counts places in the camera list first: the second entry is camera 7. With three
    // cameras "die fünfte" has no such place and is taken as camera number 5, so a returned
    // reference does not prove that the camera exists.
    EXPECT_EQ(cameraAnswer(Reply("die zweite").clause, ignored(), c), AssistantCameraRef::number(7));
    EXPECT_EQ(cameraAnswer(Reply("die fünfte").clause, ignored(), c), AssistantCameraRef::number(5));
    EXPECT_EQ(cameraAnswer(Reply("die letzte").clause, ignored(), AssistantContext{}), std::nullopt);
    EXPECT_EQ(cameraAnswer(Reply("die Totale").clause, ignored(), c), AssistantCameraRef::name("Totale"));

    // The second argument is the number of options and the result is a place counted from 1, so
    // "die letzte" of four is 4. A place beyond the count, such as 3 of 2, is no answer. Extra
    // words around the ordinal do not prevent the reading.
    EXPECT_EQ(optionPlace(Reply("die zweite").clause, 3), 2);
    EXPECT_EQ(optionPlace(Reply("Nummer 3").clause, 2), std::nullopt);
    EXPECT_EQ(optionPlace(Reply("die letzte").clause, 4), 4);
    EXPECT_EQ(optionPlace(Reply("zweite Spur bitte").clause, 2), 2);
    EXPECT_EQ(optionPlace(Reply("eigentlich die zweite").clause, 3), 2);
    EXPECT_TRUE(saysNone(Reply("keine").clause, ignored()));
    // A number after "keine" makes it more than a plain refusal, so it must not count as none.
    EXPECT_FALSE(saysNone(Reply("keine 2").clause, ignored()));
    EXPECT_TRUE(saysNone(Reply("nichts davon").clause, ignored()));
}

TEST(AssistantAnswers, RepliesToRealQuestionsBySlot) {
    const auto c = studio();
    // A copy that differs in having a marked range from 60 to 90 seconds. The cases hold pointers
    // to c and marked, so both have to outlive the table.
    auto marked = c;
    marked.range = EditRange::bounds(48000 * 60, 48000 * 90);
    struct Case {
        const char* order;
        const AssistantContext* context;
        const char* reply;
        std::optional<L> steps; // none: no reading or no plan
    } cases[] = {
        {"Fade", &c, "200 ms", L{S::fades(200)}},
        {"Crossfade", &c, "20", L{S::crossfades(20)}},
        {"Fade", &c, "die zweite", L{S::fades(100)}},
        {"Fade", &c, "500 ms", L{S::fades(500)}},
        {"Fade nur am Ende", &c, "200 ms", L{S::fades(200, AssistantFadeSide::out)}}, // the edge stays
        {"Fade nur am Anfang", &c, "die zweite", L{S::fades(100, AssistantFadeSide::in)}},
        {"Fade", &c, "Spur 2 stumm", std::nullopt}, // another order
        {"Spur 2 umbenennen", &c, "„Gastgeberin“", L{S::renameTrack(Ref::number(2), "Gastgeberin")}},
        {"Spur anlegen", &c, "stereo", L{S::addTracks(2, 1)}},
        {"3 Spuren anlegen", &c, "Mono bitte", L{S::addTracks(1, 3)}},
        {"Titel setzen", &c, "Spur 1 stumm",
         L{S::setTitle("Spur 1 stumm")}}, // a title may read like an order
        {"Lautstärke Spur 2", &c, "−6 dB", L{S::trackVolume(-6, T::list({Ref::number(2)}))}},
        {"Lautstärke Spur 2", &c, "Spur 3 auf −5 dB", std::nullopt},
        {"Springe", &c, "zum Ende", L{S::editor(ShortcutCommand::endSession)}},
        {"Springe", &c, "zum Anfang", L{S::seek(0)}},
        {"Springe", &c, "1:30", L{S::seek(90)}},
        {"Springe", &c, "Spur 2 auf −6 dB", std::nullopt},
        // A part of one option's title, with a word only that title has; "Cursor" is in two.
        {"Trimmen", &marked, "auf Auswahl", L{S::editor(ShortcutCommand::trimSelection)}},
        {"Trimmen", &c, "zum Anfang", L{S::editor(ShortcutCommand::trimStart)}},
        {"Trimmen", &c, "Ende", L{S::editor(ShortcutCommand::trimEnd)}},
        {"Trimmen", &c, "Cursor", std::nullopt},
        {"Trimmen", &c, "Auswahl stumm", std::nullopt},
        {"Spur stumm", &c, "die ersten beiden",
         L{S::setFlag(AssistantTrackFlag::mute, true, T::list({Ref::number(1), Ref::number(2)}))}},
        {"Spur stumm", &c, "alle", L{S::setFlag(AssistantTrackFlag::mute, true, T::all())}},
        {"Umbenennen in Gästin", &c, "die zweite", L{S::renameTrack(Ref::number(2), "Gästin")}},
        {"Umbenennen in Gästin", &c, "Spur 3", L{S::renameTrack(Ref::number(3), "Gästin")}},
        {"Pausen kürzen", &c, "über 3 s auf 1 s", std::nullopt}, // set below
        {"Pausen kürzen", &c, "Schwelle 50 dB", std::nullopt},
        {"Pausen über 2 s kürzen", &marked, "nur die Auswahl", std::nullopt}, // set below
        {"", &c, "", std::nullopt},
    };
    // Each case runs the whole exchange: the order produces a question, and the reply is read
    // against that question. For "Fade", "200 ms" is taken as a value while "die zweite" picks the
    // second offered option, 100 ms. For "Springe", "1:30" becomes 90 seconds.
    for (const auto& k : cases) {
        if (!*k.order)
            continue;
        // The question and the answer use the same context, since options and ranges depend on it;
        // mixing c and marked would test a different conversation.
        const auto q = asked(k.order, *k.context);
        const auto a = answer(k.reply, q, *k.context);
        if (k.steps) {
            // Compares the complete step list, so an additional or reordered step fails as well as
            // a wrong value.
            EXPECT_EQ(planned(a), k.steps) << k.order << " → " << k.reply;
        } else if (std::string(k.order) != "Pausen kürzen" &&
                   std::string(k.order) != "Pausen über 2 s kürzen") {
            // The rows for the two pause orders skip this check; at least "über 3 s auf 1 s" does
            // give a plan, and their answers are examined individually after the loop. For the
            // other rows a further question or an error passes here too, because planned() folds
            // them into nullopt.
            EXPECT_FALSE(planned(a)) << k.order << " → " << k.reply;
        }
    }

    // A level said with another track is answered with the failure, not left to be read as a new order
    // that would set the other track.
    const auto other = answer("−5 dB auf Spur 3", asked("Lautstärke Spur 2", c), c);
    // Fatal because the next line dereferences the result. The distinction matters here: planned()
    // would return nullopt both for no reading and for the error that is expected.
    ASSERT_TRUE(other);
    EXPECT_TRUE(std::holds_alternative<AssistantError>(other->value));

    const auto pauses = asked("Pausen kürzen", c);
    const auto longer = planned(answer("über 3 s auf 1 s", pauses, c));
    ASSERT_TRUE(longer);
    // Refers into the vector held by longer, which therefore has to stay alive while settings is
    // used.
    const auto& settings = std::get<S::ShortenPauses>(longer->at(0).value).settings;
    EXPECT_DOUBLE_EQ(settings.minimumSeconds, 3);
    EXPECT_DOUBLE_EQ(settings.targetSeconds, 1);
    EXPECT_FALSE(answer("Schwelle 50 dB", pauses, c)) << "a threshold alone is no pause length";

    const auto scope = asked("Pausen über 2 s kürzen", marked);
    const auto within = answer("nur die Auswahl", scope, marked);
    ASSERT_TRUE(within);
    const auto* p = std::get_if<AssistantPlan>(&within->value);
    ASSERT_TRUE(p);
    // The plan's text joins the order and the reply with an arrow, so it records what was said
    // over both turns.
    EXPECT_EQ(p->text, "Pausen über 2 s kürzen → nur die Auswahl");
    // The 2 seconds come from the order and 1:00–1:30 from the marked range. Neither the order nor
    // the reply gives a target length or a threshold, so 0,5 s and −45 dBFS are the values filled
    // in.
    EXPECT_EQ(p->lines.at(0), "Pausen über 2 s auf 0,5 s kürzen · Bereich 1:00–1:30 · Schwelle −45 dBFS");

    // A rename target chosen without a name asks for the name, and its answer extends the text again.
    const auto target = asked("Spur umbenennen", c);
    // First of two turns: choosing the track completes one part of the order and leads to a second
    // question, which must be passed to the next answer() call in place of target.
    const auto named = answer("die zweite", target, c);
    ASSERT_TRUE(named && std::holds_alternative<AssistantQuestion>(named->value));
    const auto& follow = std::get<AssistantQuestion>(named->value);
    EXPECT_EQ(follow.prompt, "Wie soll Spur 2 heißen?");
    const auto done = answer("Gästin", follow, c);
    ASSERT_TRUE(done && std::holds_alternative<AssistantPlan>(done->value));
    EXPECT_EQ(std::get<AssistantPlan>(done->value).text, "Spur umbenennen → die zweite → Gästin");

    // Blank text, a reply of 2001 characters and bytes that cannot occur in UTF-8 each give no
    // reading, even though the question is still open.
    EXPECT_FALSE(answer(" \n ", target, c));
    EXPECT_FALSE(answer(std::string(2001, 'x'), target, c));
    EXPECT_FALSE(answer("\xFF\xFE", target, c));
}

TEST(AssistantAnswers, ConfirmationsAndProposals) {
    const auto c = studio();
    // "Moderater" is close to "Moderator" but not equal, so the order is not carried out at once;
    // the name has to be confirmed. "ja" then gives the mute step for track 1.
    const auto near = asked("Spur Moderater stumm", c);
    ASSERT_EQ(near.slot, AssistantQuestion::Slot::confirmName());
    EXPECT_EQ(planned(answer("ja", near, c)),
              (L{S::setFlag(AssistantTrackFlag::mute, true, T::list({Ref::number(1)}))}));
    const auto no = answer("nein", near, c);
    ASSERT_TRUE(no && std::holds_alternative<AssistantQuestion>(no->value));
    const auto& which = std::get<AssistantQuestion>(no->value);
    EXPECT_EQ(which.prompt, "Welche Spur ist gemeint?");
    // The refused suggestion is dropped from the choices, so the follow-up offers one option fewer
    // and waits for a choice instead of another confirmation.
    EXPECT_EQ(which.options.size(), near.options.size() - 1);
    EXPECT_EQ(which.slot, AssistantQuestion::Slot::choice());
    AssistantQuestion single = near;
    // Keeps just the first option. Declining it leaves nothing to choose from, so "nein" has to
    // end in an error that shows how to name the track, not in a question without options.
    single.options.erase(single.options.begin() + 1, single.options.end());
    const auto failed = answer("nein", single, c);
    ASSERT_TRUE(failed && std::holds_alternative<AssistantError>(failed->value));
    EXPECT_EQ(std::get<AssistantError>(failed->value),
              AssistantError(K::incomplete, "Dann bitte die Spur nennen, z. B. „Spur 2 stumm“."));

    // Built by hand instead of through interpret, so the test decides which proposal is current
    // and which follow. Here align is on offer and multicam waits behind it.
    AssistantQuestion offer;
    offer.text = "Folge fertig machen";
    offer.slot = AssistantQuestion::Slot::proposal(AssistantProposal::align({"Kamera 2"}),
                                                   {AssistantProposal::multicam()});
    // The option for "Ja" carries the steps of the same proposal as the slot; the two have to
    // agree for accepting and declining to concern the same offer.
    offer.options.emplace_back("Ja", AssistantProposal::align({"Kamera 2"}).steps());
    const auto declined = answer("nein", offer, c);
    ASSERT_TRUE(declined && std::holds_alternative<AssistantQuestion>(declined->value));
    EXPECT_EQ(std::get<AssistantQuestion>(declined->value).prompt,
              "Soll ich jetzt den Multicam-Schnitt erstellen?");
    // Declining moves to the next waiting proposal. After align and then multicam are declined
    // nothing is left, so the result is no outcome at all.
    EXPECT_FALSE(answer("nein", std::get<AssistantQuestion>(declined->value), c))
        << "the last proposal declined";
    // "nein danke" is not taken as the plain "nein" that would lead on to the multicam question.
    EXPECT_FALSE(answer("nein danke", offer, c));
}

TEST(AssistantAnswers, FillerModeAndScope) {
    // Two clauses in one order: the muting needs no further information, so the question concerns
    // the second clause, and its answer has to complete the plan without losing the first.
    const auto c = studio();
    const auto q = asked("Spur 1 stumm, dann Füllwörter entfernen", c);
    ASSERT_EQ(q.slot, AssistantQuestion::Slot::fillerMode());
    // The outer optional says whether the reply led to a plan, the inner one is the review setting
    // itself. Keeping both layers separates "no plan" from "a plan that leaves review unset".
    auto review = [&](const char* reply) -> std::optional<std::optional<bool>> {
        const auto steps = planned(answer(reply, q, c));
        if (!steps)
            return std::nullopt;
        // Takes the last step because the filler removal comes after the muting. std::get throws
        // if that step is of another type, which would fail the test.
        return std::get<S::RemoveFillers>(steps->back().value).settings.review;
    };
    EXPECT_EQ(review("zeig mir erst die Vorschläge"), std::optional<bool>(true));
    EXPECT_EQ(review("einfach entfernen"), std::optional<bool>(false));
    // The reply asks both to remove directly and to show the suggestions first, so no mode is
    // picked.
    EXPECT_EQ(review("direkt, aber zeig sie vorher"), std::nullopt);
}

TEST(AssistantAnswers, SpeakerFollowSlots) {
    using R = AssistantSpeakerFollowRequest;
    using Cam = AssistantCameraRef;
    const auto c = studio();
    // The guided question names its track by ID, while a reply such as "Spur 2" gives a reference
    // by number. The expected requests must use the matching form, even where both would mean the
    // same track.
    const Ref moderator = Ref::id(TestSupport::fixedID(1));
    // The follow-up's open request, or the plan's request; none when the reply is no answer.
    auto request = [&](const AssistantQuestion& q, const char* reply) -> std::optional<R> {
        const auto a = answer(reply, q, c);
        if (!a)
            return std::nullopt;
        // A follow-up question can hold the request in two places: in its open step, looked at
        // first, or in the last step of its first option. If neither holds one, the result is
        // nullopt, the same as for an unread reply.
        if (const auto* next = std::get_if<AssistantQuestion>(&a->value)) {
            if (next->open)
                if (const auto* f = std::get_if<S::SpeakerFollow>(&next->open->value))
                    return f->request;
            if (!next->options.empty())
                if (const auto* f = std::get_if<S::SpeakerFollow>(&next->options[0].steps.back().value))
                    return f->request;
        }
        // In a finished plan the request is in the last step.
        if (const auto* p = std::get_if<AssistantPlan>(&a->value))
            return std::get<S::SpeakerFollow>(p->steps.back().value).request;
        return std::nullopt;
    };

    const auto guided = asked("Video folgt Audio", c);
    ASSERT_EQ(guided.slot, AssistantQuestion::Slot::speakerCamera(moderator));
    R g;
    g.guided = true;
    // Takes the request by value, so adding a link leaves the base request unchanged for the other
    // cases.
    auto linkedTo = [&](R r, Ref t, std::int64_t camera) {
        r.links.push_back({std::move(t), Cam::number(camera)});
        return r;
    };
    // "keine" records the speaker as skipped instead of adding a link, so the request still shows
    // that this track was dealt with.
    R none = g;
    none.skipped = {moderator};
    R held = g;
    held.holdSeconds = 2;

    const auto camera = asked("Kamera 7 Hold 2 s", c);
    ASSERT_EQ(camera.slot, AssistantQuestion::Slot::speakerTrack(Cam::number(7)));
    // Holds just the 2 seconds from the order. Camera 7 is not in a link yet, because its role
    // depends on the reply: "Spur 2" pairs it with that track, while "die Totale" makes it the
    // wide camera.
    R open;
    open.holdSeconds = 2;
    R wideOpen = open;
    wideOpen.wide = Cam::number(7);
    wideOpen.guided = true; // no pairing yet: the guided setup asks next

    const auto wide = asked("Spur 1 auf Kamera 4, Totale bei Stille über 3 s", c);
    ASSERT_EQ(wide.slot, AssistantQuestion::Slot::wideCamera());
    // The order already gives the link from track 1 to camera 4 and the switch to wide after 3
    // seconds of silence; what it lacks is which camera is the wide one.
    R silent;
    silent.links = {{Ref::number(1), Cam::number(4)}};
    silent.silenceWide = AssistantOption::on(3);
    // Without a wide camera there is nothing to switch to, so "keine" turns off both the overlap
    // and the silence switch but keeps the link.
    R without = silent;
    without.overlap = false;
    without.silenceWide = AssistantOption::off();
    R heldWide = silent;
    heldWide.holdSeconds = 3;

    // The rows point to the three questions above instead of copying them. Rows with nullopt cover
    // replies that are a different order or add nothing to the question.
    const struct {
        const AssistantQuestion* q;
        const char* reply;
        std::optional<R> request;
    } cases[] = {
        {&guided, "Kamera 7", linkedTo(g, moderator, 7)},
        {&guided, "die zweite", linkedTo(g, moderator, 7)},
        {&guided, "keine", none},
        {&guided, "Hold 2 s", held},
        {&guided, "Spur 2 stumm", std::nullopt},
        {&guided, "Video folgt Audio", std::nullopt}, // nothing added and no camera
        {&camera, "Spur 2", linkedTo(open, Ref::number(2), 7)},
        {&camera, "Gast", linkedTo(open, Ref::name("Gast"), 7)},
        {&camera, "die Totale", wideOpen},
        {&camera, "Video folgt Audio", std::nullopt},
        {&camera, "Spur 2 stumm", std::nullopt},
        {&wide, "Kamera 7",
         [&] {
             // The lambda is called in place to derive the expected request from silent by a
             // single change, the wide camera, without altering silent for other rows.
             R r = silent;
             r.wide = Cam::number(7);
             return r;
         }()},
        {&wide, "keine", without},
        {&wide, "Hold 3 s", heldWide},
        {&wide, "Fade 200 ms", std::nullopt},
    };
    for (const auto& k : cases) {
        auto got = request(*k.q, k.reply);
        // The expected requests do not set resolved, so it is cleared to compare what was asked
        // for and nothing else.
        if (got)
            got->resolved.reset();
        EXPECT_EQ(got, k.request) << k.q->text << " → " << k.reply;
    }

    // The guided setup ends in a plan with both links and the line of the settings; the text is the whole
    // conversation.
    const auto next = answer("Kamera 4", guided, c);
    ASSERT_TRUE(next && std::holds_alternative<AssistantQuestion>(next->value));
    const auto& second = std::get<AssistantQuestion>(next->value);
    // The first reply settled track 1, so the setup moves on to track 2, and the question's text
    // already carries the first reply.
    EXPECT_EQ(second.prompt, "Welche Kamera zeigt Spur 2 „Gast“?");
    EXPECT_EQ(second.text, "Video folgt Audio → Kamera 4");
    // Both cameras with a picture are taken: nothing more is asked.
    const auto done = answer("Kamera 7", second, c);
    ASSERT_TRUE(done);
    const auto* plan = std::get_if<AssistantPlan>(&done->value);
    ASSERT_TRUE(plan);
    // Both links share one line because they belong to one step. Hold, threshold, distance and
    // attack were not mentioned in the conversation, so the line shows the values used without
    // them.
    EXPECT_EQ(plan->lines,
              std::vector<std::string>{"Video folgt Audio · Spur 1 „Moderator“ → Kamera 4 „Video 1“, "
                                       "Spur 2 „Gast“ → Kamera 7 „Totale“ · Hold 1,5 s · Schwelle "
                                       "−38 dBFS · Abstand 6 dB · Attack 0,25 s"});
}

TEST(AssistantAnswers, RandomRepliesToEveryQuestionNeverThrow) {
    const auto c = studio();
    const char* orders[] = {"Fade",
                            "Crossfade",
                            "Spur 2 umbenennen",
                            "Spur anlegen",
                            "Titel setzen",
                            "Lautstärke Spur 2",
                            "Springe",
                            "Spur stumm",
                            "Spur umbenennen",
                            "Pausen kürzen",
                            "Spur Moderater stumm",
                            "Spur 1 stumm, dann Füllwörter entfernen",
                            "Video folgt Audio",
                            "Kamera 7 Hold 2 s",
                            "Spur 1 auf Kamera 4, Totale bei Stille über 3 s"};
    // Mixes ordinary answer words with awkward input: a lone opening quote, a number with twelve
    // digits, "NaN", the infinity sign and a byte that is not valid UTF-8.
    const char* words[] = {"die",   "zweite",       "alle",   "außer",  "Spur",   "2",     "ja",     "nein",
                           "keine", "ms",           "−6",     "dB",     "mono",   "1:30",  "„",      "Ende",
                           "und",   "400000000000", "NaN",    "∞",      "Fade",   "beide", "letzte", "\xFF",
                           ",",     "Auswahl",      "sofort", "Kamera", "Totale", "Hold",  "aus",    "ohne"};
    // A fixed seed makes each run try the same replies, so a failure can be repeated. The state
    // carries on from one order to the next, so changing the orders or the number of replies
    // shifts the later ones.
    std::uint32_t seed = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps at 32 bits by definition, which the generator relies on. The
        // result is taken from higher bits, as the lowest bits of such a generator repeat quickly,
        // and lies between 0 and 32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (const char* order : orders) {
        const auto outcome = interpret(order, c);
        const auto* q = std::get_if<AssistantQuestion>(&outcome.value);
        // Fatal because q is dereferenced below. Unlike asked(), this keeps a pointer into
        // outcome, which therefore has to live through the inner loop.
        ASSERT_TRUE(q) << order;
        for (int n = 0; n < 40; ++n) {
            std::string reply;
            // Draws the length once, from 0 to 5 words, and then one word per round. The first
            // draw is 21468, and 21468 % 6 is 0, so the empty reply is the first one tried.
            for (std::uint32_t k = next() % 6; k > 0; --k)
                reply += std::string(words[next() % std::size(words)]) + " ";
            // Declared outside the assertion so the result can be inspected afterwards; if answer
            // throws, it stays empty and the next reply is tried.
            std::optional<AssistantOutcome> a;
            EXPECT_NO_THROW(a = answer(reply, *q, c)) << order << " → " << reply;
            const auto* p = a ? std::get_if<AssistantPlan>(&a->value) : nullptr;
            if (p) {
                // Whatever the words were, a plan must describe each step with one line.
                EXPECT_EQ(p->lines.size(), p->steps.size());
            }
        }
    }
}

// Hostile track names in the questions' texts: a name with nothing visible is the number alone, control
// characters are spaces, a right-to-left name is isolated; a reply by that name still takes its track.
TEST(AssistantAnswers, QuestionsNameHostileTracksReadablyAndStillTakeThem) {
    const std::string hebrew = "מיקרופון שני של האורחת";
    const std::string wide(64, 'W');
    AssistantContext c = studio(0);
    // In order: empty, blanks, a tab and a bell character, 64 wide letters, right-to-left text, a
    // letter with two combining accents, and a combining accent with no letter to sit on.
    const std::string names[] = {"",     "   ",  "Gast\tmit\x07Klingel", wide,
                                 hebrew, "e\xCC\x81\xCC\x81", "\xCC\x81"};
    for (std::size_t k = 0; k < std::size(names); ++k)
        c.tracks.push_back(
            {TestSupport::fixedID(static_cast<std::uint8_t>(k + 1)), names[k], 1, true, false});
    const auto q = asked("Spur stumm schalten", c);
    std::vector<std::string> titles;
    for (const auto& o : q.options)
        titles.push_back(o.title);
    // Tracks 1 and 2 appear by number alone. U+2068 and U+2069 isolate the Hebrew name so that it
    // cannot reorder the text around it. The list ends with track 6; the seventh track, whose name
    // is a lone accent, is not among the options.
    EXPECT_EQ(titles, (std::vector<std::string>{"Alle Spuren", "Spur 1", "Spur 2",
                                                "Spur 3 · Gast mit Klingel", "Spur 4 · " + wide,
                                                "Spur 5 · \u2068" + hebrew + "\u2069",
                                                "Spur 6 · e\xCC\x81\xCC\x81"}));
    // Two spaces after the separator would mean that a name began with a blank or a replaced
    // control character.
    for (const auto& t : titles)
        EXPECT_EQ(t.find("·  "), std::string::npos) << t;
    // The reply is the bare name without the isolating characters shown in the option, so matching
    // must work on the track's own name.
    const auto taken = answer(hebrew, q, c);
    ASSERT_TRUE(taken && std::holds_alternative<AssistantPlan>(taken->value));
    EXPECT_EQ(std::get<AssistantPlan>(taken->value).lines,
              std::vector<std::string>{"Stumm ein · Spur 5 „\u2068" + hebrew + "\u2069“"});

    // A near miss of a track whose name is only a mark asks by its number.
    AssistantContext marks = studio(1);
    // Its ID comes from 9 but it is the second track, so the expected "Spur 2" shows that the
    // number is taken from the position, not from the ID.
    marks.tracks.push_back({TestSupport::fixedID(9), "\xCC\x81", 1, true, false});
    EXPECT_EQ(describe(S::renameTrack(Ref::id(TestSupport::fixedID(9)), "Neu"), marks),
              "Spur 2 in „Neu“ umbenennen");
    EXPECT_EQ(AssistantTrackNames::quoted(3, "\u0645\u064A\u0643"),
              "Spur 3 „\u2068\u0645\u064A\u0643\u2069“");
    // The escape character becomes a space, which together with the one after the separator makes
    // two; the rest of the sequence stays as ordinary text.
    EXPECT_EQ(AssistantTrackNames::option(4, "\x1B[0m"), "Spur 4 ·  [0m");
}
