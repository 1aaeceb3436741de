/*
 * Checks how a timeline becomes a list of picture instructions, and how a session folder becomes a
 * complete plan. The first half needs no media: Layout supplies invented output numbers,
 * transforms and overlay images to NativeVideo::makeInstructions, and a table of cases inspects
 * the resulting stretches. The second half uses VideoSession to register assets and clips over
 * real files, calls NativeVideo::build and compares transforms, a rendered picture and error
 * texts. Times are counts of samples at 48000 a second throughout.
 */
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

using namespace KorvelPodcast;
using namespace PodcastCore;
using Platform::Media::Affine;
using Platform::Media::ColorLUT;
using Platform::Media::StandardInstruction;
using Platform::Media::VideoFrame;

namespace {

constexpr std::int64_t second = 48000;

// Every call draws a new ID, so one asset placed twice gives two clips, each with its own entry in
// the maps keyed by clip.
VideoClip clipOf(const VideoAsset& asset, std::int64_t start, std::int64_t length, std::int64_t track) {
    return VideoClip::make(Base::UUID::random(), asset.id, asset.name, start, 0, length, track);
}

// ---- instructions, without media ----

struct Layout {
    // The fields below are the arguments of makeInstructions. A case changes them first and then
    // calls make(), which reads them as they stand.
    VideoTimeline timeline;
    VideoAsset movieA = VideoAsset::make(Base::UUID::random(), "a.mov", "A", 60 * second, 1, 64, 36, 25);
    VideoAsset movieB = VideoAsset::make(Base::UUID::random(), "b.mov", "B", 60 * second, 1, 64, 36, 25);
    // A graphic has no running time of its own, so it gets the longest the timeline allows and a
    // clip of it can have whatever length a case needs.
    VideoAsset graphic =
        VideoAsset::make(Base::UUID::random(), "g.png", "G", VideoTimeline::maximumTime, 1, 8, 8, 25);
    // Maps track IDs to output numbers. They differ from the track IDs on purpose, so a mix-up of
    // the two shows: track 2 must appear as source 12, never as 2.
    std::map<std::int64_t, std::int32_t> outputs{{1, 11}, {2, 12}, {3, 13}};
    std::map<Base::UUID, Affine> transforms;
    OverlayImages overlays;
    std::int64_t end = 20 * second;

    Layout() {
        // Has to come before the assets are copied into the timeline; set later, the flag would be
        // missing from the copy the timeline works with.
        graphic.stillImage = true;
        timeline.enabled = true;
        timeline.assets = {movieA, movieB, graphic};
    }
    // Adds a clip with everything a visible one needs: a transform and, for a graphic, its image.
    // The returned reference points into the vector and is good only until the next clip is added.
    const VideoClip& add(const VideoAsset& asset, std::int64_t start, std::int64_t length,
                         std::int64_t track) {
        timeline.clips.push_back(clipOf(asset, start, length, track));
        const VideoClip& clip = timeline.clips.back();
        // The shift equals the track number, so transforms of different tracks are never equal.
        transforms[clip.id] = Affine::translation(double(track), 0);
        // Images are kept by asset, not by clip. Adding the same graphic again replaces the image,
        // and both clips then share the newer one.
        if (asset.isStillImage())
            overlays[asset.id] = std::make_shared<VideoFrame>(VideoFrame::make(8, 8));
        return clip;
    }
    // Switches multicam on with tracks 1 and 2 as cameras and appends one cut. The cases call it
    // in rising order of time.
    void cut(std::int64_t frame, std::int64_t track) {
        timeline.multicam.enabled = true;
        timeline.multicam.cameraTracks = {1, 2};
        timeline.multicam.cuts.push_back({std::nullopt, Base::UUID::random(), frame, track});
    }
    Instructions make() const {
        // 99 is the output number of the black source and 16 × 16 its size; the canvas is 64 × 36.
        return NativeVideo::makeInstructions(timeline, end, outputs, transforms, 99, {16, 16}, overlays,
                                             VideoSize{64, 36});
    }
};

// Stretches are half open: at a boundary the one that begins there is returned, not the one that
// ends. A time outside the list gives a null pointer.
const Platform::Media::CompositionInstruction* at(const Instructions& list, std::int64_t t) {
    for (const auto& i : list)
        if (i->timeRange().start.frames(second) <= t && t < i->timeRange().end().frames(second))
            return i.get();
    return nullptr;
}

// Reads the source number from either of the two instruction classes. The second cast is
// dereferenced unchecked, so the argument must be non-null and of one of them.
std::int32_t sourceOf(const Platform::Media::CompositionInstruction* i) {
    if (const auto* s = dynamic_cast<const StandardInstruction*>(i))
        return s->trackID();
    return dynamic_cast<const ColorVideoInstruction*>(i)->sourceID();
}

std::vector<std::int64_t> starts(const Instructions& list) {
    std::vector<std::int64_t> out;
    for (const auto& i : list)
        out.push_back(i->timeRange().start.frames(second));
    return out;
}

TEST(VideoInstructions, CutTheLengthIntoStretchesAndChooseSourceLookAndOverlays) {
    struct Case {
        // The name goes into the failure trace, arrange sets up the layout, and check looks at
        // what is special about the case. What holds for all of them is tested in the loop at the
        // end.
        std::string name;
        std::function<void(Layout&)> arrange;
        std::function<void(const Layout&, const Instructions&)> check;
    };
    const std::vector<Case> cases = {
        {"no visible track shows black",
         [](Layout& l) {
             l.add(l.movieA, 0, 5 * second, 1);
             for (auto& t : l.timeline.tracks)
                 t.isVisible = false;
             // Hidden tracks get no output, so the map is emptied to match.
             l.outputs.clear();
         },
         [](const Layout&, const Instructions& list) {
             // One stretch for all 20 seconds: a clip on a hidden track sets no boundary at its
             // end.
             EXPECT_EQ(starts(list), (std::vector<std::int64_t>{0}));
             EXPECT_EQ(sourceOf(list[0].get()), 99);
             const auto* s = dynamic_cast<const StandardInstruction*>(list[0].get());
             ASSERT_TRUE(s);
             // 64 / 16 = 4 across and 36 / 16 = 2.25 down.
             EXPECT_EQ(s->transform(), Affine::scaling(4, 2.25)); // the black frame stretched over 64 × 36
         }},
        {"overlapping movies: the first track wins",
         [](Layout& l) {
             l.add(l.movieA, 2 * second, 4 * second, 1);
             l.add(l.movieB, 0, 10 * second, 2);
         },
         [](const Layout&, const Instructions& list) {
             // The boundaries are the clip edges. B alone runs from 0 to 2 s, A covers it from 2
             // to 6 s, B is back until 10 s, and black fills the rest up to 20 s.
             EXPECT_EQ(starts(list), (std::vector<std::int64_t>{0, 2 * second, 6 * second, 10 * second}));
             EXPECT_EQ(sourceOf(at(list, second)), 12);
             EXPECT_EQ(sourceOf(at(list, 3 * second)), 11);
             EXPECT_EQ(sourceOf(at(list, 7 * second)), 12);
             EXPECT_EQ(sourceOf(at(list, 11 * second)), 99);
             for (const auto& i : list)
                 EXPECT_TRUE(dynamic_cast<const StandardInstruction*>(i.get())) << "nothing needs processing";
         }},
        {"a graphic over a movie: movie source, graphic on top",
         [](Layout& l) {
             // The movie lies between two graphics. It still becomes the source, and the graphic
             // below it in track order is drawn over it as well.
             l.add(l.graphic, 0, 5 * second, 1);
             l.add(l.movieB, 0, 5 * second, 2);
             l.add(l.graphic, 0, 5 * second, 3);
         },
         [](const Layout& l, const Instructions& list) {
             const auto* c = dynamic_cast<const ColorVideoInstruction*>(at(list, second));
             ASSERT_TRUE(c);
             EXPECT_EQ(c->sourceID(), 12);
             ASSERT_EQ(c->overlays().size(), 2u);
             EXPECT_EQ(c->overlays()[0].track.id, 3); // bottom first
             EXPECT_EQ(c->overlays()[1].track.id, 1); // first track topmost
             // Compares shared pointers, so this is the very image handed in and not a copy.
             EXPECT_EQ(c->overlays()[1].image, l.overlays.at(l.graphic.id));
             // Graphics come from the overlay images and ask for no source track.
             EXPECT_EQ(c->requiredSourceTrackIDs(), (std::vector<std::int32_t>{12}));
         }},
        {"a graphic alone lies over black", [](Layout& l) { l.add(l.graphic, 0, 5 * second, 2); },
         [](const Layout&, const Instructions& list) {
             const auto* c = dynamic_cast<const ColorVideoInstruction*>(at(list, second));
             ASSERT_TRUE(c);
             EXPECT_EQ(c->sourceID(), 99);
             EXPECT_EQ(c->overlays().size(), 1u);
             // The stretch goes through the compositor for its overlay alone; none of the three
             // looks is set.
             EXPECT_FALSE(c->balance() || c->geometry() || c->color());
         }},
        {"a hidden multicam camera shows black",
         [](Layout& l) {
             l.add(l.movieA, 0, 20 * second, 1);
             l.add(l.movieB, 0, 20 * second, 2);
             // Track 1 is visible and has a movie at this time, yet it must not step in for the
             // hidden camera.
             l.cut(0, 2);
             l.timeline.tracks[1].isVisible = false;
             l.outputs.erase(2);
         },
         [](const Layout&, const Instructions& list) { EXPECT_EQ(sourceOf(at(list, second)), 99); }},
        {"a cut at 10 s warms camera 2 from 9.6 s",
         [](Layout& l) {
             l.add(l.movieA, 9 * second, 2 * second, 1);
             l.add(l.movieB, 9 * second, 2 * second, 2);
             l.cut(0, 1);
             l.cut(10 * second, 2);
         },
         [](const Layout&, const Instructions& list) {
             // 460800 is 9.6 s, which is 10 s less 0.4 s or 19200 samples. The stretch from there
             // to the cut is split off so that the second camera can be requested before it is
             // shown. Black runs before 9 s and after 11 s.
             EXPECT_EQ(starts(list),
                       (std::vector<std::int64_t>{0, 9 * second, 460800, 10 * second, 11 * second}));
             const auto* warm = at(list, 460800);
             EXPECT_EQ(sourceOf(warm), 11);
             // The picture still comes from camera 1, while both sources are required. Once the
             // cut has passed, the old camera is dropped from the list.
             EXPECT_EQ(warm->requiredSourceTrackIDs(), (std::vector<std::int32_t>{11, 12}));
             EXPECT_EQ(sourceOf(at(list, 10 * second)), 12);
             EXPECT_EQ(at(list, 10 * second)->requiredSourceTrackIDs(), (std::vector<std::int32_t>{12}));
             EXPECT_EQ(sourceOf(at(list, 9 * second)), 11);
         }},
        {"a cut at 0.2 s warms from 0",
         [](Layout& l) {
             l.add(l.movieA, 0, 5 * second, 1);
             l.add(l.movieB, 0, 5 * second, 2);
             l.cut(0, 1);
             l.cut(9600, 2);
         },
         [](const Layout&, const Instructions& list) {
             // 0.4 s before 9600 would be sample −9600. The warm-up starts at 0 instead, so the
             // first stretch carries both sources and no extra boundary appears.
             EXPECT_EQ(starts(list), (std::vector<std::int64_t>{0, 9600, 5 * second}));
             EXPECT_EQ(list[0]->requiredSourceTrackIDs(), (std::vector<std::int32_t>{11, 12}));
         }},
        {"a look makes every stretch a compositor stretch carrying it",
         [](Layout& l) {
             l.add(l.movieA, 0, 5 * second, 1);
             l.timeline.tracks[0].colorCorrection = VideoColorCorrection{};
             l.timeline.tracks[0].colorCorrection->saturation = 0.5;
         },
         [](const Layout&, const Instructions& list) {
             const auto* c = dynamic_cast<const ColorVideoInstruction*>(at(list, second));
             ASSERT_TRUE(c);
             ASSERT_TRUE(c->color());
             EXPECT_EQ(c->color()->saturation, 0.5);
             EXPECT_TRUE(c->table());
             // At 6 s the clip has ended and black is shown, and this stretch has to be a
             // compositor stretch as well.
             EXPECT_TRUE(dynamic_cast<const ColorVideoInstruction*>(at(list, 6 * second)));
         }},
        {"a clip without its transform shows black",
         [](Layout& l) {
             const auto& clip = l.add(l.movieA, 0, 5 * second, 1);
             // The clip and its output are still there; without a transform it cannot be placed,
             // so it counts as absent.
             l.transforms.erase(clip.id);
         },
         [](const Layout&, const Instructions& list) { EXPECT_EQ(sourceOf(at(list, second)), 99); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh layout for every case, so no clip or cut carries over.
        Layout layout;
        c.arrange(layout);
        const Instructions list = layout.make();
        // Every list tiles 0 … end.
        std::int64_t expected = 0;
        // Each stretch must begin where the one before it ended, which rules out gaps and
        // overlaps. An empty list fails too, because the expected time then stays 0 instead of
        // reaching the end.
        for (const auto& i : list) {
            EXPECT_EQ(i->timeRange().start.frames(second), expected);
            expected = i->timeRange().end().frames(second);
        }
        EXPECT_EQ(expected, layout.end);
        c.check(layout, list);
    }
}

// ---- building from a session folder ----

struct VideoSession {
    TestSupport::TempFolder folder{"video-plan"};
    // Initialised from the folder, so it must stay declared after it.
    std::string root = folder.path;
    Session session = Session::podcast();

    VideoSession() {
        ::mkdir((root + "/Video").c_str(), 0700);
        session.video.enabled = true;
    }
    std::string path(const std::string& filename) const { return root + "/Video/" + filename; }
    // Only registers the asset; the file has to be made by the test. That lets a test name a movie
    // that does not exist. Duration and byte count are nominal and need not match the file.
    VideoAsset movie(const std::string& filename, const std::string& name, std::int64_t width = 64,
                     std::int64_t height = 36) {
        auto asset =
            VideoAsset::make(Base::UUID::random(), filename, name, 1 * second, 1000, width, height, 25);
        session.video.assets.push_back(asset);
        return asset;
    }
    VideoAsset graphic(const std::string& filename, const std::string& name) {
        auto asset = VideoAsset::make(Base::UUID::random(), filename, name, 5 * second, 1000, 16, 16, 25);
        asset.stillImage = true;
        session.video.assets.push_back(asset);
        return asset;
    }
    // The reference is good until the next clip is placed, which is why callers that place several
    // keep the ID.
    const VideoClip& place(const VideoAsset& asset, std::int64_t start, std::int64_t length,
                           std::int64_t track = 1) {
        session.video.clips.push_back(clipOf(asset, start, length, track));
        return session.video.clips.back();
    }
};

void expectAffine(const Affine& m, const Affine& expected) {
    EXPECT_NEAR(m.a, expected.a, 1e-9);
    EXPECT_NEAR(m.b, expected.b, 1e-9);
    EXPECT_NEAR(m.c, expected.c, 1e-9);
    EXPECT_NEAR(m.d, expected.d, 1e-9);
    EXPECT_NEAR(m.tx, expected.tx, 1e-9);
    EXPECT_NEAR(m.ty, expected.ty, 1e-9);
}

TEST(VideoPlanBuild, FitsMoviesAndGraphicsIntoTheCanvasAndOpensEachMovieOnce) {
    VideoSession s;
    ASSERT_TRUE(TestSupport::makeTestPicture(s.path("wide.mov"), 1920, 1080, "25", 0.2));
    ASSERT_TRUE(TestSupport::makeRGBAGraphic(s.path("logo.png"), 500, 500));
    const auto wide = s.movie("wide.mov", "Weit", 1920, 1080);
    const auto logo = s.graphic("logo.png", "Logo");
    // The movie plays at 0 and again at 9600, with a gap between the two. The last clip ends at
    // 9600 + 4800 = 14400, the value used for the end below.
    const auto first = s.place(wide, 0, 4800).id;
    const auto again = s.place(wide, 9600, 4800).id;
    const auto still = s.place(logo, 0, 9600, 2).id;

    // With no canvas passed to build(), the size comes from this format.
    s.session.video.canvasFormat = VideoCanvasFormat::vertical;
    const NativeVideoPlan vertical = NativeVideo::build(s.session, s.root);
    EXPECT_EQ(vertical.instructions.renderWidth, 1080);
    EXPECT_EQ(vertical.instructions.renderHeight, 1920);
    // 1920 × 1080 on 1080 × 1920: scaled by 0.5625 and centred vertically.
    expectAffine(vertical.transforms.at(first), {0.5625, 0, 0, 0.5625, 0, (1920 - 1080 * 0.5625) / 2});
    // Transforms depend on asset and canvas and not on when the clip plays.
    expectAffine(vertical.transforms.at(again), vertical.transforms.at(first));
    EXPECT_EQ(vertical.sourceAssets.size(), 2u); // the black frame and the movie, once
    EXPECT_EQ(vertical.composition->sources().size(), 2u);
    EXPECT_TRUE(vertical.instructions.customCompositor); // a graphic is on
    EXPECT_EQ(vertical.outputs.size(), 3u);              // every visible track, with or without clips

    s.session.video.canvasFormat = VideoCanvasFormat::landscape;
    const NativeVideoPlan landscape = NativeVideo::build(s.session, s.root);
    // 500 × 500 on 1920 × 1080: 2.16, placed at x = 420.
    expectAffine(landscape.transforms.at(still), {2.16, 0, 0, 2.16, 420, 0});
    ASSERT_EQ(landscape.overlayImages.count(logo.id), 1u);
    EXPECT_EQ(landscape.overlayImages.at(logo.id)->width, 500);
    // The plan ends with the session or with the last clip, whichever is later.
    EXPECT_EQ(landscape.end, s.session.duration() > 14400 ? s.session.duration() : 14400);
    EXPECT_EQ(landscape.composition->duration().frames(second), landscape.end);

    // Without graphics or looks nothing needs the compositor; a hidden track gets no output.
    s.session.video.clips.erase(s.session.video.clips.begin() + 2);
    s.session.video.tracks[2].isVisible = false;
    const NativeVideoPlan plain = NativeVideo::build(s.session, s.root);
    EXPECT_FALSE(plain.instructions.customCompositor);
    EXPECT_EQ(plain.outputs.count(3), 0u);
    for (const auto& i : plain.instructions.instructions)
        EXPECT_TRUE(dynamic_cast<const StandardInstruction*>(i.get()));
}

TEST(VideoPlanBuild, ATurnedMovieStandsUpright) {
    VideoSession s;
    // The colour matrix and range are fixed and tagged, so a different guess about untagged colour
    // cannot add to the difference measured below.
    ASSERT_TRUE(
        TestSupport::makeTestPicture(s.path("flat.mov"), 64, 36, "25", 0.2,
                                     "-vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709"));
    ASSERT_TRUE(TestSupport::makeRotatedCopy(s.path("flat.mov"), s.path("turned.mov")));
    // Registered with the unturned 64 × 36. The upright result on the 36 × 64 canvas therefore has
    // to come from the turn stored in the file.
    const auto turned = s.movie("turned.mov", "Hochkant", 64, 36);
    s.place(turned, 0, 4800);
    const NativeVideoPlan plan = NativeVideo::build(s.session, s.root, VideoSize{36, 64});
    Platform::Media::FrameRenderer renderer(plan.composition, plan.instructions);
    const VideoFrame frame = renderer.render({0, 48000});
    // ffmpeg's own upright picture of the same file.
    const std::vector<std::uint8_t> peer = TestSupport::commandBytes(
        "ffmpeg -v error -i " + TestSupport::shellWord(s.path("turned.mov")) +
            " -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv,format=bgra -f rawvideo -",
        36 * 64 * 4);
    ASSERT_EQ(peer.size(), std::size_t(36 * 64 * 4));
    // Against the upright picture and against it turned half a circle (the wrong way round).
    double difference = 0, turnedAround = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 36; ++x)
            for (int c = 0; c < 3; ++c) {
                // The reference picture is tightly packed at 36 pixels a row, while the rendered
                // one is read through row(). Three of the four bytes are compared; alpha is left
                // out.
                difference += std::abs(int(frame.row(y)[4 * x + c]) - int(peer[(y * 36 + x) * 4 + c]));
                // Mirroring both coordinates is a half turn: pixel (0, 0) is compared with (35,
                // 63). A movie turned by 90° in the wrong direction would match this one.
                turnedAround +=
                    std::abs(int(frame.row(y)[4 * x + c]) - int(peer[((63 - y) * 36 + 35 - x) * 4 + c]));
            }
    difference /= 36 * 64 * 3;
    turnedAround /= 36 * 64 * 3;
    EXPECT_LT(difference, 8.0);
    // A small difference alone would say little about a picture that looks alike both ways. With a
    // difference of 5, the wrong way round has to score above 20.
    EXPECT_GT(turnedAround, 4 * difference);
}

TEST(VideoPlanBuild, FailuresNameTheStepAndTheError) {
    struct Case {
        std::string name;
        std::function<void(VideoSession&)> arrange;
        std::optional<VideoSize> canvas;
        std::string expected; // the whole text, or its start where a path follows
    };
    const std::vector<Case> cases = {
        {"video off", [](VideoSession& s) { s.session.video.enabled = false; }, std::nullopt,
         "Video \xC2\xB7 Projekt für Komposition prüfen: Keine aktive Videospur."},
        {"odd canvas", [](VideoSession& s) { s.place(s.movie("m.mov", "M"), 0, 4800); },
         VideoSize{1921, 1080},
         "Video \xC2\xB7 Projekt für Komposition prüfen: Videomaße müssen gerade und zwischen 2 und 16384 "
         "Pixeln "
         "liegen."},
        {"deleted movie", [](VideoSession& s) { s.place(s.movie("gone.mov", "Kamera A"), 0, 4800); },
         std::nullopt, "Video \xC2\xB7 Quellspur laden: Kamera A: Film öffnen"},
        {"movie without picture",
         [](VideoSession& s) {
             TestSupport::makeSoundOnlyMovie(s.path("sound.mov"), 1);
             s.place(s.movie("sound.mov", "Ton"), 0, 4800);
         },
         std::nullopt, "Video \xC2\xB7 Quellspur laden: Ton: Videoquelle ist nicht lesbar: Ton"},
        {"empty graphic",
         [](VideoSession& s) {
             // Opening for writing and closing at once leaves a file of 0 bytes: it exists but
             // cannot be read as an image.
             std::fclose(std::fopen(s.path("empty.png").c_str(), "w"));
             s.place(s.graphic("empty.png", "Leer"), 0, 4800);
         },
         std::nullopt, "Video \xC2\xB7 Projekt für Komposition prüfen: Grafik ist nicht lesbar: Leer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoSession s;
        c.arrange(s);
        try {
            NativeVideo::build(s.session, s.root, c.canvas);
            // Reached only if build() returns, which is wrong for each of these cases. Exceptions
            // of other types are not caught here, so the test framework reports them as failures.
            ADD_FAILURE() << "built";
        } catch (const PodcastError& error) {
            // The text goes on with a path in the temporary folder, which differs from run to run,
            // so only the fixed beginning is compared.
            const bool pathFollows = c.name == "deleted movie";
            EXPECT_EQ(pathFollows ? error.message().substr(0, c.expected.size()) : error.message(),
                      c.expected);
        }
    }
    // The deleted movie's text carries the system's words after its bracket.
    VideoSession s;
    // The table already demands that this setup throws; here only the wording of the message is
    // examined.
    s.place(s.movie("gone.mov", "Kamera A"), 0, 4800);
    try {
        NativeVideo::build(s.session, s.root);
    } catch (const PodcastError& error) {
        EXPECT_NE(error.message().find("[POSIX 2]"), std::string::npos) << error.message();
    }
}

// The text uses a decimal comma and keeps at least one digit after it, so 300 becomes 300,0. It is
// the shortest text that gives the same number back: 0.1 stays 0,1 without a tail of digits.
TEST(VideoPlanBuild, NumbersAreShortestRoundTripTextWithAFraction) {
    EXPECT_EQ(NativeVideo::number(0), "0,0");
    EXPECT_EQ(NativeVideo::number(2.5), "2,5");
    EXPECT_EQ(NativeVideo::number(12.04), "12,04");
    EXPECT_EQ(NativeVideo::number(300), "300,0");
    EXPECT_EQ(NativeVideo::number(0.1), "0,1");
    // The sign is the typographic minus U+2212, not the ASCII hyphen, so a plain "-1,5" would
    // fail.
    EXPECT_EQ(NativeVideo::number(-1.5), "\u2212" "1,5");
}

} // namespace
