// Gluing clips: plans and their refusals, healing pieces of one take, and swapping in rendered files whose
// length sox and soxi measure.

#include "PodcastCore/Editing/ClipConsolidation.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "TimelineFixtures.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace PodcastCore;
using namespace TimelineFixtures;

namespace {

using IDs = std::set<Base::UUID>;

// Microphone 1 holds two pieces of one take: 0 … 48,000 and 96,000 … 144,000 (a gap between).
struct Glue : Studio {
    // Kept as a member so tests can select the piece. The case tables below have no fixture at
    // hand and spell out the same id.
    Base::UUID second = id(2, 0xC2);
    Glue() {
        Track& m = mic(1);
        m.clips[0].length = 48'000;
        // Start and offset are both 96,000, so the piece still plays at its own place in the take.
        m.clips.push_back(Clip::make(second, id(1, 0xA1), "Mikro", 96'000, 96'000, 48'000, 0, 0, 0));
        // Fails in the constructor if the fixture ever stops being a valid session, before a test
        // can misread the cause.
        session.validate();
    }
};

// soxi -s prints the number of samples per channel. -1 means that no number could be read, which
// can't equal a real length.
std::int64_t soxiSamples(const std::string& file) {
    long long samples = -1;
    if (std::sscanf(TestSupport::commandOutput("soxi -s '" + file + "'").c_str(), "%lld", &samples) != 1)
        samples = -1;
    return samples;
}

} // namespace

TEST(ClipConsolidation, Plans) {
    Glue f;
    auto plans = ClipConsolidation::plans(f.session, {Studio::micClip(1), f.second});
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].lane, ConsolidationLane::audio(id(1, 0xB1)));
    // The range runs from the first start to the last end, 96,000 + 48,000 = 144,000, with the gap
    // included.
    EXPECT_EQ(plans[0].range, EditRange(0, 144'000));

    // Two audio lanes and a video lane, in that order.
    auto three = ClipConsolidation::plans(f.session, {Studio::cameraClip(2), Studio::micClip(2), f.second});
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].lane, ConsolidationLane::audio(id(1, 0xB1)));
    EXPECT_EQ(three[1].lane, ConsolidationLane::audio(id(2, 0xB1)));
    EXPECT_EQ(three[2].lane, ConsolidationLane::video(2));

    const std::string audioGap = "Alle Audioclips zwischen Anfang und Ende zum Zusammenkleben auswählen.";
    const std::string videoRule = "Zusammenhängende Auswahl einer Videospur mit einheitlicher Tonverknüpfung "
                                  "wählen. Grafiken bleiben als transparente Standbilder erhalten.";
    // An empty message means the plan is accepted. Each change is applied to a fresh fixture, so
    // the cases can't influence one another.
    struct Case {
        const char* what;
        std::function<void(Glue&)> change;
        IDs selected;
        std::string message;
    };
    const Case cases[] = {
        {"nothing", [](Glue&) {}, {}, "Audio- oder Videoclips zum Zusammenkleben auswählen."},
        {"unknown ids", [](Glue&) {}, {id(99, 9)}, "Audio- oder Videoclips zum Zusammenkleben auswählen."},
        {"camera sound id joins its video lane", [](Glue&) {}, {Studio::cameraClip(3)}, ""},
        {"clip in the gap",
         [](Glue& g) {
             // The new clip covers 60,000 to 61,000, between the two selected pieces, and is not
             // selected itself. Gluing the range would run over it.
             g.mic(1).clips.push_back(
                 Clip::make(id(5, 0xC5), id(1, 0xA1), "x", 60'000, 60'000, 1'000, 0, 0, 0));
         },
         {Studio::micClip(1), id(2, 0xC2)},
         audioGap},
        {"clip touching the start",
         [](Glue& g) {
             // The selection now begins at 1,000, exactly where the new clip ends. Clips that
             // merely touch the range are outside it and need no selection.
             g.mic(1).clips[0].start = 1'000;
             g.mic(1).clips[0].offset = 1'000;
             g.mic(1).clips[0].length = 47'000;
             g.mic(1).clips.push_back(Clip::make(id(5, 0xC5), id(1, 0xA1), "x", 0, 0, 1'000, 0, 0, 0));
         },
         {Studio::micClip(1), id(2, 0xC2)},
         ""},
        {"linked detached sound",
         [](Glue& g) { g.mic(1).clips[0].linkedVideoClipID = Studio::cameraClip(1); },
         {Studio::micClip(1)},
         "Vor dem Konsolidieren getrennten Tons die magnetische Videoverbindung deaktivieren."},
        {"linked, linking off",
         [](Glue& g) {
             g.mic(1).clips[0].linkedVideoClipID = Studio::cameraClip(1);
             // The link is the same as in the case before; only the switch differs. A link blocks
             // gluing only while linking is on.
             g.session.detachedAudioLinking = false;
         },
         {Studio::micClip(1)},
         ""},
        {"still image",
         [](Glue& g) { g.session.video.assets[0].stillImage = true; },
         {Studio::cameraClip(1)},
         videoRule},
        {"mixed detached",
         [](Glue& g) {
             auto& v = g.session.video;
             // The camera clip becomes two halves that meet without a gap, so the only thing left
             // to object to is that the sound of one half is detached and that of the other is
             // not.
             v.clips[0].length = minute / 2;
             v.clips.push_back(
                 VideoClip::make(id(9, 0xC3), v.assets[0].id, "b", minute / 2, minute / 2, minute / 2, 1));
             v.clips.back().audioDetached = true;
         },
         {Studio::cameraClip(1), id(9, 0xC3)},
         videoRule},
        {"detached picture whose sound is linked",
         [](Glue& g) {
             g.session.video.clips[0].audioDetached = true;
             // Here the picture is selected and the linked sound is not, so the planning has to
             // look for links that point at the selection as well as links within it.
             g.mic(1).clips[0].linkedVideoClipID = Studio::cameraClip(1);
         },
         {Studio::cameraClip(1)},
         "Vor dem Konsolidieren die magnetische Verbindung zu getrenntem Ton deaktivieren."},
        {"detached picture, linking off",
         [](Glue& g) {
             g.session.video.clips[0].audioDetached = true;
             g.mic(1).clips[0].linkedVideoClipID = Studio::cameraClip(1);
             // With linking off, the same detached picture and link are accepted.
             g.session.detachedAudioLinking = false;
         },
         {Studio::cameraClip(1)},
         ""},
        {"aspect ratios 16:9 alike",
         [](Glue& g) {
             // The pixel counts differ but the ratio stays 16:9, so the comparison must be of
             // ratios and not of sizes.
             g.session.video.assets[1].width = 1280;
             g.session.video.assets[1].height = 720;
             // Camera 2's clip is placed right behind camera 1's on the same track, so both fall
             // into one lane and one plan.
             g.session.video.clips[1].trackID = 1;
             g.session.video.clips[1].start = minute;
         },
         {Studio::cameraClip(1), Studio::cameraClip(2)},
         ""},
        {"aspect ratios differ",
         [](Glue& g) {
             // Only the width changes, which is enough to change the ratio. The clips are arranged
             // as in the case before.
             g.session.video.assets[1].width = 1440;
             g.session.video.clips[1].trackID = 1;
             g.session.video.clips[1].start = minute;
         },
         {Studio::cameraClip(1), Studio::cameraClip(2)},
         "Zum Zusammenkleben einer Videospur Quellen mit gleichem Seitenverhältnis wählen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Glue g;
        c.change(g);
        EXPECT_EQ(messageOf([&] { ClipConsolidation::plans(g.session, c.selected); }), c.message);
    }
}

TEST(ClipConsolidation, HealJoinsPiecesOfOneTake) {
    Studio f;
    // Different outer fades and a gain show whether the joined clip takes its fade-in from the
    // left piece and its fade-out from the right one.
    f.mic(1).clips[0].fadeIn = 300;
    f.mic(1).clips[0].fadeOut = 400;
    f.mic(1).clips[0].gainDB = -2;
    auto [left, right] = Edits::split(f.mic(1).clips[0], 48'000);
    // The fades at the cut have to be 0, since healing refuses a fade there (see the first case
    // below).
    left.fadeOut = 0;
    right.fadeIn = 0;
    // Copied before the pieces go in, as the reference for the healed clip.
    const Session whole = f.session;
    f.mic(1).clips = {left, right};
    const auto plan = ClipConsolidation::plans(f.session, {left.id, right.id})[0];

    Session healed = f.session;
    EXPECT_TRUE(ClipConsolidation::heal(plan, healed));
    ASSERT_EQ(healed.tracks[0].clips.size(), 1u);
    EXPECT_EQ(healed.tracks[0].clips[0], whole.tracks[0].clips[0]); // the take as it was before the cut

    // Each case breaks one condition of a seamless join. Setting colour 0 counts as a difference
    // because the other piece has no colour at all, and a source shift of a single frame is
    // enough.
    struct Case {
        const char* what;
        std::function<void(Clip&, Clip&)> spoil;
    } cases[] = {
        {"fade at the cut", [](Clip& l, Clip&) { l.fadeOut = 1; }},
        {"gain differs", [](Clip&, Clip& r) { r.gainDB = -2.1; }},
        {"colour differs", [](Clip&, Clip& r) { r.color = 0; }},
        {"source moved", [](Clip&, Clip& r) { r.offset += 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Studio g;
        Clip l = left, r = right;
        c.spoil(l, r);
        // The spoiled pieces keep their ids, so the plan made earlier still names them and heal
        // has to judge the clips' current state.
        g.mic(1).clips = {l, r};
        const Session before = g.session;
        EXPECT_FALSE(ClipConsolidation::heal(plan, g.session));
        // A refused heal must leave the session as it was.
        EXPECT_EQ(g.session, before);
    }
    Session single = f.session;
    // One piece alone has nothing to join, so heal reports false here too.
    EXPECT_FALSE(ClipConsolidation::heal(ClipConsolidation::plans(single, {left.id})[0], single));
}

TEST(ClipConsolidation, HealVideoAndItsLinks) {
    Studio f;
    auto& v = f.session.video;
    v.clips[0].length = minute / 2;
    v.clips.push_back(
        VideoClip::make(id(9, 0xC3), v.assets[0].id, "b", minute / 2, minute / 2, minute / 2, 1));
    // The pictures were edited directly, so the camera sound has to be brought in line with the
    // two halves before the session is valid.
    f.session.synchronizeVideoAudio();
    // Detached sound of the later piece, with linking off (so it may be planned).
    f.session.detachedAudioLinking = false;
    f.mic(2).clips[0].linkedVideoClipID = id(9, 0xC3);
    f.session.validate();
    // Video lanes come after audio lanes, so the last plan is the one for the picture.
    const auto plan = ClipConsolidation::plans(f.session, {Studio::cameraClip(1), id(9, 0xC3)}).back();

    Session faded = f.session;
    // The fade is put on the camera sound only. The pictures would still join, but the fade at the
    // cut blocks the heal.
    for (auto& t : faded.tracks.mutableItems())
        if (t.videoTrackID == 1)
            t.clips[0].fadeOut = 10;
    EXPECT_FALSE(ClipConsolidation::heal(plan, faded));

    ASSERT_TRUE(ClipConsolidation::heal(plan, f.session));
    // The earlier piece keeps its id and grows from half a minute to the full one, while the id of
    // the later piece disappears. The camera sound is joined along with it.
    EXPECT_EQ(findVideo(f.session, Studio::cameraClip(1))->length, minute);
    EXPECT_EQ(findVideo(f.session, id(9, 0xC3)), nullptr);
    EXPECT_EQ(Studio::cameraSound(f.session, 1)->clips.size(), 1u);
    // The link to the removed piece now names the joined clip.
    EXPECT_EQ(f.mic(2).clips[0].linkedVideoClipID, Studio::cameraClip(1));
}

TEST(ClipConsolidation, ReplaceAudioTakesOnlyTheExactRender) {
    Glue f;
    // Only the second piece gets a colour, so the result tells which of the two pieces the glued
    // clip takes its colour from.
    f.mic(1).clips[1].color = 5;
    const auto plan = ClipConsolidation::plans(f.session, {Studio::micClip(1), f.second})[0];
    TestSupport::TempFolder dir("consolidate");
    // 144,000 frames, gap included. The renders one frame longer and one frame shorter must both
    // be refused.
    const std::int64_t n = plan.range.length();
    struct Render {
        std::string name;
        std::int64_t frames;
        int channels;
        bool fits;
    } renders[] = {{"exact", n, 1, true},
                   {"longer", n + 1, 1, false},
                   {"shorter", n - 1, 1, false},
                   {"stereo", n, 2, false}};
    for (const auto& r : renders) {
        SCOPED_TRACE(r.name);
        const std::string file = dir / (r.name + ".wav");
        // The s after the length makes sox count samples instead of seconds, which gives the exact
        // frame count.
        const std::string make = "sox -n -r 48000 -c " + std::to_string(r.channels) + " -b 24 '" + file +
                                 "' synth " + std::to_string(r.frames) + "s sine 300";
        ASSERT_EQ(std::system(make.c_str()), 0);
        // The asset gets the length measured from the file, not the one requested, so the test
        // depends on what was really written.
        const std::int64_t measured = soxiSamples(file);
        ASSERT_EQ(measured, r.frames);
        const AudioAsset asset = AudioAsset::make(Base::UUID::random(), r.name + ".f32", "Zusammengeklebt",
                                                  measured, r.channels, {});
        Session s = f.session;
        const std::string message = messageOf([&] { ClipConsolidation::replaceAudio(plan, asset, s); });
        EXPECT_EQ(message, r.fits ? "" : "Konsolidierte Audiodaten passen nicht zur Auswahl.");
        if (!r.fits) {
            // A refusal must not leave the asset in the pool or the clips half replaced.
            EXPECT_EQ(s, f.session);
            continue;
        }
        const auto& clips = s.tracks[0].clips;
        ASSERT_EQ(clips.size(), 1u);
        // The glued clip begins at the start of the plan's range and reads the render from its
        // first frame, with no fades and 0 dB.
        EXPECT_EQ(std::tuple(clips[0].start, clips[0].offset, clips[0].length, clips[0].fadeIn,
                             clips[0].fadeOut, clips[0].gainDB),
                  std::tuple(0, 0, n, 0, 0, 0.0));
        EXPECT_EQ(clips[0].color, std::nullopt); // the first selected clip in list order has none
        EXPECT_EQ(std::as_const(s.assets).items().back(), asset);

        // The same file handed back twice, or a file already in the pool: refused.
        AudioAsset again = asset;
        // A new id does not help, because the file name is already in the pool. The pooled case
        // below is the reverse: a new file name with an id that is already taken.
        again.id = Base::UUID::random();
        EXPECT_EQ(messageOf([&] { ClipConsolidation::replaceAudio(plan, again, s); }),
                  "Konsolidierte Audiodaten passen nicht zur Auswahl.");
        Session t = f.session;
        AudioAsset pooled = asset;
        pooled.id = id(2, 0xA1);
        EXPECT_EQ(messageOf([&] { ClipConsolidation::replaceAudio(plan, pooled, t); }),
                  "Konsolidierte Audiodaten passen nicht zur Auswahl.");
        EXPECT_EQ(t, f.session);
    }
    Session s = f.session;
    // A plan for a video lane must not be carried out with audio, even though the asset is mono
    // like the accepted one.
    const auto videoPlan = ClipConsolidation::plans(f.session, {Studio::cameraClip(1)})[0];
    EXPECT_EQ(messageOf([&] {
                  ClipConsolidation::replaceAudio(
                      videoPlan, AudioAsset::make(Base::UUID::random(), "v.f32", "v", n, 1, {}), s);
              }),
              "Konsolidierte Audiodaten passen nicht zur Auswahl.");
}

TEST(ClipConsolidation, ReplaceVideo) {
    Studio f;
    // A sound clip on another track that points at the picture about to be replaced.
    f.mic(2).clips[0].linkedVideoClipID = Studio::cameraClip(1);
    f.session.detachedAudioLinking = false;
    f.session.validate();
    const auto plan = ClipConsolidation::plans(f.session, {Studio::cameraClip(1)})[0];
    // 1,920 frames longer than the plan. Unlike audio, a video render may run over, and only the
    // planned minute of it is used.
    const VideoAsset longer =
        VideoAsset::make(Base::UUID::random(), "glued.mov", "Geklebt", minute + 1'920, 1'000, 1920, 1080, 25);
    Session s = f.session;
    ClipConsolidation::replaceVideo(plan, longer, s);
    ASSERT_EQ(s.video.clips.size(), 3u);
    // The new clip is appended at the end. The count stays at 3 because one clip goes and one
    // comes.
    const VideoClip& glued = s.video.clips.back();
    EXPECT_EQ(std::tuple(glued.start, glued.offset, glued.length, glued.trackID),
              std::tuple(0, 0, minute, 1));
    // The link named the clip that is gone, so it is cleared, whereas healing points it at the
    // joined clip. The sound itself stays where it was.
    EXPECT_FALSE(s.tracks[1].clips[0].linkedVideoClipID);
    EXPECT_EQ(s.tracks[1].clips[0].start, f.session.tracks[1].clips[0].start);

    VideoAsset shorter = longer;
    // A single missing frame is refused, since the render would no longer fill the range.
    shorter.duration = minute - 1;
    Session t = f.session;
    EXPECT_EQ(messageOf([&] { ClipConsolidation::replaceVideo(plan, shorter, t); }),
              "Konsolidiertes Video passt nicht zur Auswahl.");
    EXPECT_EQ(t, f.session);
}
