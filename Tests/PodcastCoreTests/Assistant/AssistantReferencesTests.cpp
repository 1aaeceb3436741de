// Tracks and cameras as orders name them: mentions with their token ranges, lookups with their passes
// and question values, the missing-tracks question, and the labels.

#include "AssistantReadingSupport.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;

namespace {

using Ref = AssistantTrackRef;

// Track order decides the number: the first name becomes track 1. Ids are random, so expectations
// compare with context.tracks[i].id and never with a literal.
AssistantContext withTracks(std::vector<std::string> names) {
    AssistantContext context;
    for (auto& name : names)
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    return context;
}

// Clause takes the tokens and the raw text; both come from the same string so that token positions
// fit the text.
TrackMention mentionsOf(const std::string& text, const AssistantContext& context) {
    return trackRefs(Clause{tokens(text), text}, context, true);
}

// Hands back a copy of the exception so tests can look at its fields. An empty result means either
// that nothing was thrown or that another type was, since the catch-all swallows the rest.
template <class Error, class F> std::optional<Error> thrown(F f) {
    try {
        f();
    } catch (const Error& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

TEST(AssistantReferences, TrackMentionsWithTheirRanges) {
    AssistantContext context = withTracks({"Moderator Mikro", "Gast"});
    // Tokens are Spur 0, 2 at 1, und 2, 3 at 3, stumm 4. The second number has no track word of
    // its own, so its mention reaches back to token 0 and the ranges overlap. Token 4 stays out of
    // the used set, which leaves the command word to other readers.
    auto two = mentionsOf("Spur 2 und 3 stumm", context);
    EXPECT_EQ(two.tracks, AssistantTracks::list({Ref::number(2), Ref::number(3)}));
    ASSERT_EQ(two.mentions.size(), 2u);
    EXPECT_EQ(two.mentions[0].last, 1u);
    EXPECT_EQ(two.mentions[1].first, 0u);
    EXPECT_EQ(two.mentions[1].last, 3u);
    EXPECT_EQ(two.used, (Skip{0, 1, 2, 3}));

    // Mentions are read, not looked up: a quoted name after the track word counts even though no
    // such track exists here. Without the track word, a full track name is still found and takes
    // the track's own spelling, as the lower-case quoted case shows. If no track is named, the
    // result is the selection. "Spur eins" is number 1, but "Spur ein" is not, because "ein" is
    // also German for "on".
    struct Case {
        std::string text;
        AssistantTracks tracks;
    } cases[] = {
        {"Spur 1 und Spur 2", AssistantTracks::list({Ref::number(1), Ref::number(2)})},
        {"Spur 1, 2 sowie 3", AssistantTracks::list({Ref::number(1), Ref::number(2), Ref::number(3)})},
        {"Spur Moderator stumm", AssistantTracks::list({Ref::name("Moderator")})},
        {"Spur Moderator Mikro stumm", AssistantTracks::list({Ref::name("Moderator Mikro")})},
        {"Moderator Mikro stumm", AssistantTracks::list({Ref::name("Moderator Mikro")})},
        {"„moderator mikro“ stumm", AssistantTracks::list({Ref::name("Moderator Mikro")})},
        {"Spur „Intro Musik“", AssistantTracks::list({Ref::name("Intro Musik")})},
        {"alle Spuren stumm", AssistantTracks::all()},
        {"sämtliche stumm", AssistantTracks::all()},
        {"stumm", AssistantTracks::selected()},
        {"die Spur stumm", AssistantTracks::selected()},
        {"Spur eins", AssistantTracks::list({Ref::number(1)})},
        {"Spur ein", AssistantTracks::selected()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mentionsOf(c.text, context).tracks, c.tracks) << c.text;
}

TEST(AssistantReferences, TrackTypesAndCameraMentions) {
    // The first element spells out std::pair so the braced ones after it can convert to the same
    // type. The type word and the track word must both be there: "Stereo" alone and "Spur 2" alone
    // fail.
    for (auto [text, expected] : {std::pair{"2 Monospuren", true},
                                  {"Mono - Spur", true},
                                  {"stereo Spuren", true},
                                  {"Stereo", false},
                                  {"Spur 2", false}}) {
        std::string t = text;
        EXPECT_EQ(hasTrackType(Clause{tokens(t), t}), expected) << text;
    }
    AssistantContext context;
    context.cameras = {{1, "Video 1", true}, {2, "Totale", true}, {3, "Kamera 3", false}};
    auto cams = [&](std::string text) {
        return cameraMentions(Clause{tokens(text), text}, ignored(), context);
    };
    // The range covers the camera word and its number only; the track number later in the clause
    // must not become a second camera.
    EXPECT_EQ(cams("Kamera 2 auf Spur 1"),
              (std::vector<CameraMention>{{AssistantCameraRef::number(2), 0, 1}}));
    EXPECT_EQ(cams("Kamera Totale"),
              (std::vector<CameraMention>{{AssistantCameraRef::name("Totale"), 0, 1}}));
    EXPECT_TRUE(cams("Kamera").empty());
    // A number in front of the camera word belongs to the track, so the camera word has nothing to
    // refer to and is dropped.
    EXPECT_TRUE(cams("Spur 1 Kamera").empty());
}

TEST(AssistantReferences, TrackLookupPassesAndQuestionValues) {
    AssistantContext two = withTracks({"Moderator", "Gast"});
    // Numbers count from 1, so 3 is past the end of two tracks and 0 below is refused the same
    // way. The noun in the message follows the track count.
    EXPECT_EQ(thrown<AssistantError>([&] { trackID(Ref::number(3), two); })->message(),
              "Spur 3 gibt es nicht. Die Session hat 2 Audiospuren.");
    EXPECT_EQ(thrown<AssistantError>([&] { trackID(Ref::number(0), withTracks({"A"})); })->message(),
              "Spur 0 gibt es nicht. Die Session hat 1 Audiospur.");
    EXPECT_EQ(thrown<AssistantError>([&] { trackID(Ref::number(1), AssistantContext{}); })->message(),
              "Die Session hat noch keine Audiospur.");
    EXPECT_EQ(thrown<AssistantError>([&] { trackID(Ref::id(Base::UUID::random()), two); })->kind,
              AssistantError::Kind::failed);

    AssistantContext gaeste = withTracks({"Gast 1", "Gast 2"});
    // "Gast" equals neither name but begins both, so the lookup cannot choose. Candidates are
    // track numbers, not ids.
    EXPECT_EQ(thrown<AssistantAmbiguity>([&] { trackID(Ref::name("Gast"), gaeste); })->candidates,
              (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(trackID(Ref::name("gast 2"), gaeste), gaeste.tracks[1].id);
    AssistantContext mods = withTracks({"Moderator", "Moderator 2"});
    // "Moderator" also begins "Moderator 2", yet this is not ambiguous: an exact match wins before
    // beginnings are tried.
    EXPECT_EQ(trackID(Ref::name("Moderator"), mods), mods.tracks[0].id);
    AssistantContext mikro = withTracks({"Moderator Mikro", "Gast"});
    EXPECT_EQ(trackID(Ref::name("Moderator"), mikro), mikro.tracks[0].id); // by beginning
    EXPECT_EQ(trackID(Ref::name("mikro"), mikro), mikro.tracks[0].id);     // by containment

    EXPECT_EQ(thrown<AssistantError>([&] { trackID(Ref::name("xy"), two); })->message(),
              "Keine Spur heißt „xy“.");
    // One letter differs, e for o, which is close enough for a suggestion but not for a silent
    // match. The remaining track is offered under others.
    auto miss = thrown<AssistantNearMiss>([&] { trackID(Ref::name("Moderater"), two); });
    ASSERT_TRUE(miss);
    EXPECT_EQ(miss->suggestion, 1);
    EXPECT_EQ(miss->others, std::vector<std::int64_t>{2});
    // Against the whole name "Gast Mikro" the distance would be 7, so a near match must also be
    // measured on a part of the name; "gest" to "gast" is 1.
    EXPECT_EQ(nearNames("gest", withTracks({"Gast Mikro", "Moderator"})), std::vector<std::int64_t>{1});
    EXPECT_EQ(thrown<AssistantAmbiguity>([&] { trackID(Ref::name(""), two); })->candidates,
              (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(distance("", "abc"), 3);
    // Three edits: k to s, e to i, and an added g.
    EXPECT_EQ(distance("kitten", "sitting"), 3);
    // Counts characters, not bytes: ü takes two bytes in UTF-8, so a bytewise count would give 2.
    EXPECT_EQ(distance("grüß", "gruß"), 1);

    // Naming a track twice yields it once, so a step does not act on it twice.
    EXPECT_EQ(trackIDs(AssistantTracks::list({Ref::number(1), Ref::number(1)}), two, false).size(), 1u);
    // Nothing is selected here. With true as last argument this falls back to all tracks; with
    // false, as next, it throws and asks for one.
    EXPECT_EQ(trackIDs(AssistantTracks::selected(), two, true).size(), 2u);
    EXPECT_EQ(thrown<AssistantError>([&] { trackIDs(AssistantTracks::selected(), two, false); })->message(),
              "Welche Spur? Eine Spur auswählen oder nennen, z. B. „Spur 2 stumm“.");
    EXPECT_EQ(
        thrown<AssistantError>([&] { trackIDs(AssistantTracks::all(), AssistantContext{}, true); })->kind,
        AssistantError::Kind::missingContext);
}

TEST(AssistantReferences, MissingTracksQuestion) {
    AssistantContext eight = withTracks({"A", "B", "C", "D", "E", "F", "G", "H"});
    AssistantStep volume = AssistantStep::TrackVolume{-6, AssistantTracks::selected()};
    auto missing = thrown<AssistantMissing>([&] { askTracks(volume, AssistantTracks::selected(), eight); });
    ASSERT_TRUE(missing);
    // The prompt uses the real minus sign U+2212. The escape takes exactly four hex digits, so the
    // final 6 is the digit of the value.
    EXPECT_EQ(missing->prompt, "Welche Spur soll auf \u22126 dB?");
    // One option for all tracks plus the first six of eight; G and H get none. Option i is
    // therefore track i for 1 to 6.
    ASSERT_EQ(missing->options.size(), 7u);
    EXPECT_EQ(missing->options[0].title, "Alle Spuren");
    EXPECT_EQ(missing->options[6].title, "Spur 6 · F");
    // Each option carries the finished step with its track filled in and the volume kept, so an
    // answer can be used as it is.
    EXPECT_EQ((missing->options[1].steps), (std::vector<AssistantStep>{AssistantStep::TrackVolume{
                                               -6, AssistantTracks::list({Ref::number(1)})}}));
    EXPECT_EQ(missing->slot, AssistantQuestion::Slot::tracks());

    AssistantStep unmute =
        AssistantStep::SetFlag{AssistantTrackFlag::mute, false, AssistantTracks::selected()};
    EXPECT_EQ(
        thrown<AssistantMissing>([&] { askTracks(unmute, AssistantTracks::selected(), eight); })->prompt,
        "Bei welcher Spur soll die Stummschaltung aus?");
    AssistantContext selected = eight;
    selected.selectedTracks = {eight.tracks[0].id};
    // With a selection, or with all tracks named as below, the question is settled and askTracks
    // returns without throwing.
    EXPECT_NO_THROW(askTracks(volume, AssistantTracks::selected(), selected));
    EXPECT_NO_THROW(askTracks(volume, AssistantTracks::all(), eight));
}

TEST(AssistantReferences, CamerasAndLabels) {
    AssistantContext context = withTracks({"Moderator"});
    context.cameras = {{1, "Video 1", true}, {2, "Totale", true}, {3, "Kamera 3", false}};
    // The list adds a name in quotes only for camera 2; "Video 1" and "Kamera 3" are left out.
    // cameraOption below likewise shows camera 1 without its name.
    EXPECT_EQ(thrown<AssistantError>([&] { cameraID(AssistantCameraRef::number(5), context); })->message(),
              "Kamera 5 gibt es nicht. Videospuren: Kamera 1, Kamera 2 „Totale“, Kamera 3.");
    EXPECT_EQ(thrown<AssistantError>([&] {
                  cameraID(AssistantCameraRef::number(1), AssistantContext{});
              })->message(),
              "Die Session hat keine Videospur.");
    // Cameras match by beginning, ignoring case, but not by containment: "tale" lies inside
    // "Totale" and still fails, unlike "mikro" for tracks above.
    EXPECT_EQ(cameraID(AssistantCameraRef::name("tot"), context), 2);
    EXPECT_EQ(thrown<AssistantError>([&] { cameraID(AssistantCameraRef::name("tale"), context); })->message(),
              "Keine Kamera heißt „tale“.");
    EXPECT_EQ(cameraOption(2, context), "Kamera 2 · Totale");
    EXPECT_EQ(cameraOption(1, context), "Kamera 1");
    EXPECT_EQ(thrown<AssistantError>([&] { usableCamera(3, context); })->message(),
              "Kamera 3 hat kein sichtbares Videobild.");
    EXPECT_NO_THROW(usableCamera(2, context));

    EXPECT_EQ(label(Ref::id(context.tracks[0].id), context), "Spur 1 „Moderator“");
    // Labels are for display, so an unknown id falls back to the bare noun where trackID would
    // throw.
    EXPECT_EQ(label(Ref::id(Base::UUID::random()), context), "Spur");
    // References print as given: number 1 does not pick up the name "Moderator", and "Gast" is
    // printed though this session has no such track.
    EXPECT_EQ(labels(AssistantTracks::list({Ref::number(1), Ref::name("Gast")}), context),
              "Spur 1, Spur „Gast“");
    EXPECT_EQ(labels(AssistantTracks::selected(), context), "ausgewählte Spuren");
    EXPECT_EQ(labels(AssistantTracks::list({}), context), "");

    AssistantStep rename = AssistantStep::renameTrack(Ref::number(1), "X");
    // This two-argument overload swaps the tracks of a step; the one-argument helper above builds
    // a context. A rename addresses a single track and comes back unchanged.
    EXPECT_EQ(withTracks(rename, AssistantTracks::all()), rename);
    PauseSettings pauses;
    // Scoping to the selection must set one flag and leave the other off, so both are checked.
    AssistantStep scopedPauses = scoped(AssistantStep::ShortenPauses{pauses}, true);
    EXPECT_TRUE(std::get<AssistantStep::ShortenPauses>(scopedPauses.value).settings.selectionOnly);
    EXPECT_FALSE(std::get<AssistantStep::ShortenPauses>(scopedPauses.value).settings.wholeSession);
}
