// The rename step of the interpreter: the name check, the track lookup and label, the plan line, and the
// time format of the assistant's texts, as the Command API host uses them.

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace PodcastCore;
namespace AI = PodcastCore::AssistantInterpreter;
using Kind = AssistantError::Kind;

namespace {

// A small studio with only its tracks set. Position in the list is the track number counted from
// 1, so "Gast" is track 2.
AssistantContext twoTracks() {
    AssistantContext c;
    c.tracks = {{TestSupport::fixedID(1), "Moderator"}, {TestSupport::fixedID(2), "Gast"}};
    return c;
}

// The kind and text of the error `f` throws, or none.
template <class F> std::optional<std::pair<Kind, std::string>> failure(F f) {
    // Catches assistant errors only; another exception leaves the function and fails the test. The
    // returned pair owns its text, so it can be compared after the exception is gone.
    try {
        f();
    } catch (const AssistantError& error) {
        return std::pair{error.kind, error.message()};
    }
    return std::nullopt;
}

TEST(AssistantRename, NameCheck) {
    // One message covers length, line breaks, control and format characters and broken UTF-8,
    // which is why five cases below expect it.
    const std::string tooLong = "Spurnamen haben höchstens 64 Zeichen in einer Zeile.";
    // The combined text has 64 visible characters, 128 code points and 192 bytes and must pass a
    // limit of 64, so neither bytes nor code points may be counted. The 65 plain letters must
    // fail.
    std::string combined64, letters65(65, 'a');
    for (int i = 0; i < 64; ++i)
        combined64 += "e\xCC\x81"; // one user-visible character of two code points
    // A case fills either result or error; the loop picks its check by whether result is set.
    struct Case {
        const char* what;
        std::string value;
        std::optional<std::string> result;
        std::optional<std::pair<Kind, std::string>> error;
    };
    // Trimming comes before the other checks: a line break at the end of the text disappears,
    // while one inside it is refused. A blank text is empty after trimming and counts as
    // incomplete, not as out of range.
    const Case cases[] = {
        {"trimmed at both ends", " \n Gast\t ", "Gast", {}},
        {"64 clusters of two code points", combined64, combined64, {}},
        {"inner spaces stay", "Gast  Mikro", "Gast  Mikro", {}},
        {"empty", "", {}, std::pair{Kind::incomplete, std::string("Der Spurnamen fehlt.")}},
        {"blank", " \t\n ", {}, std::pair{Kind::incomplete, std::string("Der Spurnamen fehlt.")}},
        {"65 characters", letters65, {}, std::pair{Kind::outOfRange, tooLong}},
        {"inner line break", "Ga\nst", {}, std::pair{Kind::outOfRange, tooLong}},
        {"bell", "Ga\x07st", {}, std::pair{Kind::outOfRange, tooLong}},
        {"format character", "Ga\xE2\x80\x8Bst", {}, std::pair{Kind::outOfRange, tooLong}}, // U+200B
        {"invalid UTF-8", "Ga\xFFst", {}, std::pair{Kind::outOfRange, tooLong}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.result) {
            EXPECT_EQ(AI::validName(c.value, 64, "Spurnamen"), *c.result);
        } else {
            // If no error is thrown, failure gives an empty optional, which differs from the
            // expected pair, so a name accepted by mistake fails too.
            EXPECT_EQ(failure([&] { AI::validName(c.value, 64, "Spurnamen"); }), c.error);
        }
    }
    // The limit and the noun in the message both come from the arguments, here 200 and the session
    // title.
    EXPECT_EQ(failure([] { AI::validName(std::string(201, 'x'), 200, "Sessiontitel"); }),
              (std::pair{Kind::outOfRange,
                         std::string("Sessiontitel haben höchstens 200 Zeichen in einer Zeile.")}));
}

TEST(AssistantRename, TrackLookupLabelsAndPlanLine) {
    const AssistantContext two = twoTracks();
    AssistantContext one;
    // A single track is needed for the singular "1 Audiospur" in the message.
    one.tracks = {two.tracks[0]};
    const AssistantContext none;
    using Ref = AssistantTrackRef;
    struct Case {
        const char* what;
        Ref ref;
        // Held by reference, so the contexts have to be locals declared before the array.
        const AssistantContext& context;
        std::optional<Base::UUID> id;
        std::optional<std::pair<Kind, std::string>> error;
    };
    // The kind tells how a reference failed: an unknown number or name is out of range, while an
    // id without its track is a failure, even in a session without tracks. " gast " finds "Gast",
    // so outer spaces and case do not matter.
    const Case cases[] = {
        {"number", Ref::number(2), two, two.tracks[1].id, {}},
        {"number past the end",
         Ref::number(3),
         two,
         {},
         std::pair{Kind::outOfRange, std::string("Spur 3 gibt es nicht. Die Session hat 2 Audiospuren.")}},
        {"number 0, one track",
         Ref::number(0),
         one,
         {},
         std::pair{Kind::outOfRange, std::string("Spur 0 gibt es nicht. Die Session hat 1 Audiospur.")}},
        {"number, no tracks",
         Ref::number(1),
         none,
         {},
         std::pair{Kind::outOfRange, std::string("Die Session hat noch keine Audiospur.")}},
        {"id", Ref::id(two.tracks[0].id), two, two.tracks[0].id, {}},
        {"id gone",
         Ref::id(TestSupport::fixedID(9)),
         two,
         {},
         std::pair{Kind::failed, std::string("Die Spur gibt es nicht mehr.")}},
        {"id, no tracks",
         Ref::id(two.tracks[0].id),
         none,
         {},
         std::pair{Kind::failed, std::string("Die Spur gibt es nicht mehr.")}},
        {"name in another case and composition", Ref::name(" gast "), two, two.tracks[1].id, {}},
        {"unknown name",
         Ref::name("Musik"),
         two,
         {},
         std::pair{Kind::outOfRange, std::string("Keine Spur heißt „Musik“.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.id) {
            EXPECT_EQ(AI::trackID(c.ref, c.context), *c.id);
        } else {
            EXPECT_EQ(failure([&] { AI::trackID(c.ref, c.context); }), c.error);
        }
    }

    // Labels repeat the reference as given: a number stays without its name, and a name needs no
    // matching track. Only an id is looked up; when it is not found, the label falls back to
    // "Spur" instead of throwing.
    EXPECT_EQ(AI::label(Ref::number(2), two), "Spur 2");
    EXPECT_EQ(AI::label(Ref::name("Gast"), none), "Spur „Gast“");
    EXPECT_EQ(AI::label(Ref::id(two.tracks[1].id), two), "Spur 2 „Gast“");
    EXPECT_EQ(AI::label(Ref::id(two.tracks[1].id), none), "Spur");
    // Names as references compare by canonical equivalence.
    EXPECT_EQ(Ref::name("Caf\xC3\xA9"), Ref::name("Cafe\xCC\x81"));
    // A track named "2" and the second track are different references, even though they read
    // alike.
    EXPECT_FALSE(Ref::name("2") == Ref::number(2));

    // resolve: the studio lock first, then the track, then the name; the result names the track by id.
    const auto step = AssistantStep::renameTrack(Ref::number(1), "  Sprecherin ");
    const AssistantStep resolved = AI::resolve(step, two);
    EXPECT_EQ(resolved, AssistantStep::renameTrack(Ref::id(two.tracks[0].id), "Sprecherin"));
    // The id is turned into the track's place and current name, so the line shows the old name
    // beside the new one. The next check shows that describe does not trim: an unresolved step
    // keeps its spaces.
    EXPECT_EQ(AI::describe(resolved, two), "Spur 1 „Moderator“ in „Sprecherin“ umbenennen");
    EXPECT_EQ(AI::describe(step, two), "Spur 1 in „  Sprecherin “ umbenennen");
    AssistantContext recording = two;
    recording.canEdit = false;
    recording.isRecording = true;
    // Track 9 does not exist and the name is empty, yet the lock is reported, so it has to be
    // checked before both.
    EXPECT_EQ(failure([&] { AI::resolve(AssistantStep::renameTrack(Ref::number(9), ""), recording); }),
              (std::pair{Kind::notAllowed, std::string("Während der Aufnahme ist der Assistent gesperrt.")}));
    // canEdit stays false, so the step is still refused; isRecording only selects which reason is
    // given.
    recording.isRecording = false;
    EXPECT_EQ(failure([&] { AI::resolve(step, recording); }),
              (std::pair{Kind::notAllowed,
                         std::string("Gerade läuft ein anderer Vorgang. Danach erneut versuchen.")}));
    EXPECT_EQ(failure([&] { AI::resolve(AssistantStep::renameTrack(Ref::number(3), ""), two); })->second,
              "Spur 3 gibt es nicht. Die Session hat 2 Audiospuren."); // the track before the name
}

TEST(AssistantRename, TimeText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding to whole milliseconds comes before the split into units: 59.9996 s becomes 60000 ms
    // and so "1:00", not "0:60". Trailing zeros of the fraction are dropped, and hours appear from
    // 3600 s. Negative values and NaN give "0:00". Infinity is capped: 10^12 s are 277777777 hours
    // and 2800 s, hence 46:40 at the end.
    const Case cases[] = {
        {0, "0:00"},
        {5, "0:05"},
        {90.5, "1:30,5"},
        {61.25, "1:01,25"},
        {60.25, "1:00,25"},
        {3600, "1:00:00"},
        {3723.004, "1:02:03,004"},
        {59.9996, "1:00"},
        {3599.9996, "1:00:00"},
        {0.001, "0:00,001"},
        {0.1, "0:00,1"},
        {0.0004, "0:00"},
        {-4, "0:00"},
        {nan, "0:00"},
        {36000, "10:00:00"},
        {inf, "277777777:46:40"}, // capped at 10^12 s
    };
    for (const auto& c : cases)
        EXPECT_EQ(AI::time(c.seconds), c.text) << c.seconds;
}

} // namespace
