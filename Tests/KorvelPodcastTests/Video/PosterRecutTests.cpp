/*
 * Checks the poster strips of a session's assets, the quick recut of a built video plan and the
 * white balance estimate of a still, using small media files written for each test. Folder pairs a
 * temporary directory with a session: a test writes a file under path, lists it with add and puts
 * it on a track with place. The calls under test then get the session or its video together with
 * root, from which they find the files. Cameras extends this to a two-camera multicam session,
 * from which one plan is built and then recut against edited copies of the session.
 */
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/TempFolder.hpp"
#include "Support/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <set>
#include <sys/stat.h>

using namespace KorvelPodcast;
using namespace PodcastCore;

namespace {

// Session times count samples at 48 kHz. The same number serves as the rate when a plan's times
// are turned back into samples.
constexpr std::int64_t second = 48000;

// The order of the members matters: root is initialised from temp, so temp has to be declared
// first. The directory belongs to temp and must outlive each use of root.
struct Folder {
    TestSupport::TempFolder temp{"posters"};
    std::string root = temp.path;
    Session session = Session::podcast();

    Folder() {
        ::mkdir((root + "/Video").c_str(), 0700);
        session.video.enabled = true;
    }
    std::string path(const std::string& filename) const { return root + "/Video/" + filename; }
    // Lists an asset without touching the disk, so a test can also list a file that does not
    // exist. The result is a copy: changing it later leaves the session's entry as it was.
    VideoAsset add(const std::string& filename, std::int64_t duration, bool still = false) {
        auto asset = VideoAsset::make(Base::UUID::random(), filename, filename, duration, 1000, 64, 36, 25);
        if (still)
            asset.stillImage = true;
        session.video.assets.push_back(asset);
        return asset;
    }
    // The reference points into the clips vector, and the next place may reallocate it. Use it
    // before placing another clip, or copy it.
    const VideoClip& place(const VideoAsset& asset, std::int64_t start, std::int64_t length,
                           std::int64_t track = 1) {
        session.video.clips.push_back(
            VideoClip::make(Base::UUID::random(), asset.id, asset.name, start, 0, length, track));
        return session.video.clips.back();
    }
};

// Undecodable bytes leave a null image of size 0 × 0, so the size checks fail on them without a
// separate test.
QImage image(const std::string& png) {
    QImage decoded;
    decoded.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "png");
    return decoded;
}

// The number a picture of the numbered clip carries in its 16 bars.
int barsNumber(const QImage& picture) {
    // Bar k from the left is bit k, sampled at its centre to keep clear of blurred edges. In a
    // picture 192 wide a bar is 12 pixels, read at x = 6, 18, 30 and so on. Picture 41 = 1 + 8 +
    // 32 has bars 0, 3 and 5 bright.
    int n = 0;
    const int bar = picture.width() / 16;
    for (int k = 0; k < 16; ++k)
        if (qGray(picture.pixel(k * bar + bar / 2, picture.height() / 2)) > 128)
            n |= 1 << k;
    return n;
}

} // namespace

TEST(VideoPosters, SixPicturesAtTheirTimesUprightAndFitted) {
    Folder f;
    ASSERT_TRUE(TestSupport::makeNumberedClip(f.path("bars.mp4"), "25", 250, 1));
    ASSERT_TRUE(TestSupport::makeTestPicture(f.path("wide.mp4"), 320, 240, "25", 1));
    ASSERT_TRUE(TestSupport::makeRotatedCopy(f.path("wide.mp4"), f.path("tall.mp4")));
    const auto bars = f.add("bars.mp4", 10 * second);
    const auto tall = f.add("tall.mp4", second);
    // The clip shows one second of the ten, yet the strip is expected to span the whole asset.
    f.place(bars, 0, second);
    f.place(tall, second, second);
    const NativeVideo::Posters posters = NativeVideo::posters(f.session.video, f.root);
    ASSERT_EQ(posters.size(), 2u);
    const auto& strip = posters.at(bars.id);
    ASSERT_EQ(strip.size(), 6u);
    // i × 479,999 / 6 samples: 0, 79,999, 159,999, 239,999, 319,999, 399,999 → pictures of 1,920 samples.
    const int expected[6] = {0, 41, 83, 124, 166, 208};
    for (int i = 0; i < 6; ++i) {
        const QImage picture = image(strip[std::size_t(i)]);
        EXPECT_EQ(picture.size(), QSize(192, 38));
        EXPECT_EQ(barsNumber(picture), expected[i]) << i;
    }
    // The rotated copy of 320 × 240 stands upright as 240 × 320. Scaled by 108 / 320 it becomes 81
    // × 108.
    for (const std::string& png : posters.at(tall.id))
        EXPECT_EQ(image(png).size(), QSize(81, 108));
}

TEST(VideoPosters, FirstThirtyTwoUsedAssetsAndOnlyTheReadableOnes) {
    Folder f;
    QImage pixel(4000, 3000, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    pixel.save(QString::fromStdString(f.path("big.png")));
    QImage small(8, 8, QImage::Format_ARGB32);
    small.fill(Qt::green);
    small.save(QString::fromStdString(f.path("small.png")));
    // It comes first in the list, so if listed assets counted towards the 32, the last expected
    // one, used[31], would drop out.
    f.add("small.png", second, true); // listed, used by no clip
    std::vector<VideoAsset> used;
    // The assets are listed, placed and timed in the same order, so the first 32 are the same by
    // each of these. The last eight get no posters.
    for (int i = 0; i < 40; ++i) {
        used.push_back(f.add(i == 0 ? "big.png" : "small.png", second, true));
        f.place(used.back(), i * second, second, 1 + i % 3);
    }
    const NativeVideo::Posters posters = NativeVideo::posters(f.session.video, f.root);
    ASSERT_EQ(posters.size(), 32u);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(posters.count(used[std::size_t(i)].id), 1u) << i;
    // The large still shrinks by 192 / 4000 to 192 × 144, taller than the 108 of the upright movie
    // above. The 8 × 8 still is not enlarged.
    EXPECT_EQ(image(posters.at(used[0].id).at(0)).size(), QSize(192, 144));
    EXPECT_EQ(image(posters.at(used[1].id).at(0)).size(), QSize(8, 8));

    // A missing file and a movie without a picture leave only themselves without posters.
    Folder g;
    ASSERT_TRUE(TestSupport::makeSoundOnlyMovie(g.path("sound.mov"), 1));
    ASSERT_TRUE(TestSupport::makeTestPicture(g.path("ok.mov"), 64, 36, "25", 1));
    const auto gone = g.add("gone.mov", second);
    const auto sound = g.add("sound.mov", second);
    const auto ok = g.add("ok.mov", second);
    for (const auto& a : {gone, sound, ok})
        g.place(a, 0, second);
    const NativeVideo::Posters some = NativeVideo::posters(g.session.video, g.root);
    EXPECT_EQ(some.size(), 1u);
    EXPECT_EQ(some.at(ok.id).size(), 6u);
}

TEST(VideoPosters, ACancelledTaskEndsTheCall) {
    Folder f;
    ASSERT_TRUE(TestSupport::makeTestPicture(f.path("ok.mov"), 64, 36, "25", 1));
    f.place(f.add("ok.mov", second), 0, second);
    std::stop_source stop;
    // The stop is requested before the call begins. Unlike an unreadable file, which is left out
    // of the result, a cancellation has to escape as an exception.
    stop.request_stop();
    Base::TaskScope scope(stop.get_token());
    EXPECT_THROW(NativeVideo::posters(f.session.video, f.root), Base::CancellationError);
}

namespace {

// Both cameras cover the same four seconds on tracks 1 and 2. The cuts name track 1 from 0 and
// track 2 from two seconds on, so the plan changes picture halfway.
struct Cameras : Folder {
    VideoAsset a, b;
    Cameras() {
        TestSupport::makeTestPicture(path("a.mov"), 64, 36, "25", 4);
        TestSupport::makeTestPicture(path("b.mov"), 64, 36, "25", 4);
        a = add("a.mov", 4 * second);
        b = add("b.mov", 4 * second);
        place(a, 0, 4 * second, 1);
        place(b, 0, 4 * second, 2);
        session.video.multicam.enabled = true;
        session.video.multicam.cameraTracks = {1, 2};
        session.video.multicam.cuts.push_back({std::nullopt, Base::UUID::random(), 0, 1});
        session.video.multicam.cuts.push_back({std::nullopt, Base::UUID::random(), 2 * second, 2});
    }
};

} // namespace

TEST(VideoRecut, KeepsTheCompositionForCutsAndLooksAndDeclinesOtherEdits) {
    Cameras f;
    const NativeVideoPlan plan = NativeVideo::build(f.session, f.root);

    // The flag recut tells whether a plan is expected or an empty result, which means that a full
    // build is needed. A new track name is declined too, so an empty result does not prove that a
    // clip changed.
    struct Case {
        const char* what;
        std::function<void(Session&)> edit;
        bool recut;
    } cases[] = {
        {"moved cut", [](Session& s) { s.video.multicam.cuts[1].frame = 3 * second; }, true},
        {"multicam off", [](Session& s) { s.video.multicam.enabled = false; }, true},
        {"look",
         [](Session& s) { s.video.tracks[0].whiteBalance = NativeWhiteBalance::fromNeutral(4000, 10); },
         true},
        {"hidden", [](Session& s) { s.video.tracks[1].isVisible = false; }, true},
        {"renamed track", [](Session& s) { s.video.tracks[0].name = "Kamera X"; }, false},
        {"trimmed clip", [](Session& s) { s.video.clips[1].length -= second; }, false},
        {"moved clip", [](Session& s) { s.video.clips[1].start += second; }, false},
        {"frame rate", [](Session& s) { s.video.frameRate = VideoFrameRate::fps30; }, false},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy, so no edit carries over into the next comparison with the
        // plan.
        Session edited = f.session;
        c.edit(edited);
        const auto next = NativeVideo::recut(plan, edited);
        ASSERT_EQ(next.has_value(), c.recut) << c.what;
        if (!next)
            continue;
        EXPECT_EQ(next->composition, plan.composition) << c.what;
        EXPECT_EQ(next->sourceTimeline, edited.video) << c.what;
        EXPECT_EQ(next->end, edited.duration());
        EXPECT_EQ(next->instructions.renderWidth, plan.instructions.renderWidth);
        EXPECT_FALSE(next->instructions.validate(*next->composition, {{0, second}, {next->end, second}}));
    }
    // A moved cut changes what is shown when: the stretches now meet at the new cut.
    Session moved = f.session;
    moved.video.multicam.cuts[1].frame = 3 * second;
    // Collects the start of each instruction in samples. The cut at 96,000 must give way to one at
    // 144,000.
    const auto starts = [](const NativeVideoPlan& p) {
        std::set<std::int64_t> frames;
        for (const auto& i : p.instructions.instructions)
            frames.insert(i->timeRange().start.frames(second));
        return frames;
    };
    EXPECT_TRUE(starts(plan).count(2 * second));
    EXPECT_TRUE(starts(*NativeVideo::recut(plan, moved)).count(3 * second));
    EXPECT_FALSE(starts(*NativeVideo::recut(plan, moved)).count(2 * second));

    // A session of another length (its sound, say) needs a build.
    NativeVideoPlan shorter = plan;
    // The session moved was accepted just above, so the changed end alone makes recut decline.
    shorter.end -= second;
    EXPECT_FALSE(NativeVideo::recut(shorter, moved));

    // Neutral looks without multicam or graphics: no compositor.
    Session plain = f.session;
    plain.video.multicam.enabled = false;
    // The same edit was accepted in the table, so the result can be dereferenced here.
    EXPECT_FALSE(NativeVideo::recut(plan, plain)->instructions.customCompositor);
    EXPECT_TRUE(plan.instructions.customCompositor);

    // A track hidden at the build has no picture in the composition: shown again, it needs a build.
    Session hidden = f.session;
    // The reverse order works: a track visible at the build can be hidden by a recut, as the table
    // shows.
    hidden.video.tracks[1].isVisible = false;
    const NativeVideoPlan without = NativeVideo::build(hidden, f.root);
    EXPECT_FALSE(NativeVideo::recut(without, f.session));

    // An invalid look is the session's error, not a decline.
    Session broken = f.session;
    // A caller must be ready for both outcomes: an empty result asks for a build, an exception
    // reports a value that is not a number.
    broken.video.tracks[0].whiteBalance = VideoWhiteBalance{};
    broken.video.tracks[0].whiteBalance->temperature = std::nan("");
    EXPECT_THROW(NativeVideo::recut(plan, broken), PodcastError);
}

TEST(WhiteBalanceEstimate, ReadsAStillThroughItsPreview) {
    Folder f;
    // A blue cast on grey, larger than the preview.
    QImage cast(2000, 1200, QImage::Format_RGB32);
    cast.fill(QColor(180, 196, 228));
    cast.save(QString::fromStdString(f.path("cast.png")));
    Platform::Media::VideoFrame same = Platform::Media::VideoFrame::make(64, 64);
    // Blue comes first in this call, so the frame has the colour of the cast, QColor(180, 196,
    // 228). Its estimate is the reference that the path through file and preview has to match.
    same.fill(228, 196, 180, 255);
    const auto still = f.add("cast.png", second, true);
    const VideoWhiteBalance fromStill = NativeWhiteBalance::estimate(still, 0, f.root);
    const VideoWhiteBalance direct = NativeWhiteBalance::estimate(same);
    EXPECT_GT(fromStill.temperature, 6500);
    EXPECT_NEAR(fromStill.temperature, direct.temperature, 1);
    EXPECT_NEAR(fromStill.tint, direct.tint, 0.1);
    auto gone = still;
    // Only the copy is renamed, which suffices because estimate gets the asset itself. A missing
    // file is an error here, whereas posters skips it.
    gone.filename = "gone.png";
    EXPECT_THROW(NativeWhiteBalance::estimate(gone, 0, f.root), PodcastError);
}
