// Clip and camera cut selections, chapter drags, edge scrolling, range deletion on chosen tracks, and the
// ruler labels against a python3 reimplementation.

#include "PodcastCore/Editing/TimelineRulerUnit.hpp"
#include "PodcastCore/Editing/TimelineSelection.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "TimelineFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace PodcastCore;
using namespace TimelineFixtures;

namespace {

using IDs = std::set<Base::UUID>;

// Ids count up from 1 on every call, so cuts at the same position in two lists share an id. Tests
// take the ids from the list instead of writing them out.
std::vector<CameraCut> cutList(std::vector<std::pair<std::int64_t, std::int64_t>> frames) {
    std::vector<CameraCut> cuts;
    std::uint32_t n = 1;
    for (auto [frame, camera] : frames)
        cuts.push_back(CameraCut{std::nullopt, id(n++, 0xCC), frame, camera});
    return cuts;
}

} // namespace

TEST(TimelineSelection, ClipClicks) {
    // The current selection is empty in most of these calls, so the single picks x and {v} stand
    // in for it. A plain click on y, which is outside them, replaces them. A plain click on x,
    // which is among them, keeps both.
    const Base::UUID x = id(1, 1), y = id(2, 1), v = id(3, 1);
    using TimelineClipSelection::choosing;
    EXPECT_EQ(choosing(y, {}, x, {v}, false), IDs{y});
    EXPECT_EQ(choosing(x, {}, x, {v}, false), (IDs{x, v}));
    // With the last argument true the click toggles, starting from the single picks: y joins x and
    // v here, and in the next line v drops out and leaves x.
    EXPECT_EQ(choosing(y, {}, x, {v}, true), (IDs{x, v, y}));
    EXPECT_EQ(choosing(v, {}, x, {v}, true), IDs{x});
    EXPECT_EQ(choosing(v, {y}, x, {v}, true), (IDs{y, v})); // a current selection wins over the singles
    EXPECT_EQ(choosing(y, {}, std::nullopt, {}, true), IDs{y});
}

TEST(TimelineSelection, CameraCuts) {
    // Each cut holds until the next one begins, and the last until the end passed as 8,000. That
    // gives a 0 to 1,000, b 1,000 to 5,000 and c 5,000 to 8,000.
    const auto cuts = cutList({{0, 1}, {1'000, 2}, {5'000, 3}});
    const Base::UUID a = cuts[0].id, b = cuts[1].id, c = cuts[2].id;
    using CameraCutSelection::crossed;
    // The two ends may come in either order: 4,000 back to 1,500 lies wholly inside b.
    EXPECT_EQ(crossed(cuts, 8'000, 4'000, 1'500), IDs{b});
    // The right end is exclusive. The span 900 to 5,000 meets a and b but not c, which starts at
    // exactly 5,000.
    EXPECT_EQ(crossed(cuts, 8'000, 900, 5'000), (IDs{a, b}));
    // A span without length still hits the cut holding at that frame, and at 5,000 that is already
    // c.
    EXPECT_EQ(crossed(cuts, 8'000, 5'000, 5'000), IDs{c});
    EXPECT_EQ(crossed(cuts, 8'000, -10, -10), IDs{});
    EXPECT_EQ(crossed(cuts, 8'000, 7'000, 9'000), IDs{c});
    // Frame 8,000 is the end itself and belongs to no cut, while the span 7,000 to 9,000 above
    // still meets the tail of c.
    EXPECT_EQ(crossed(cuts, 8'000, 8'000, 9'000), IDs{});

    const auto four = cutList({{0, 1}, {1'000, 2}, {2'000, 3}, {3'000, 1}});
    const Base::UUID d = four[3].id;
    using CameraCutSelection::choosing;
    // The fourth argument is the anchor and the fifth asks for a range. Anchor and clicked cut are
    // both included, and the next line shows that the anchor may also lie to the right of the
    // click.
    EXPECT_EQ(choosing(four[2].id, four, {}, four[0].id, true, false),
              (IDs{four[0].id, four[1].id, four[2].id}));
    EXPECT_EQ(choosing(four[0].id, four, {}, d, true, false), (IDs{four[0].id, four[1].id, four[2].id, d}));
    // An anchor that is not in the list spans nothing, so the click acts on its own cut alone and
    // adds it to d.
    EXPECT_EQ(choosing(four[2].id, four, {d}, id(99, 9), true, true), (IDs{four[2].id, d}));
    EXPECT_EQ(choosing(four[0].id, four, {four[0].id}, std::nullopt, false, true), IDs{});
    // A click on an id that is not in the list leaves the selection as it was, whereas a plain
    // click on a known cut replaces it.
    EXPECT_EQ(choosing(id(99, 9), four, {d}, std::nullopt, false, false), IDs{d});
    EXPECT_EQ(choosing(four[1].id, four, {d}, std::nullopt, false, false), IDs{four[1].id});
}

TEST(TimelineSelection, RemovingSelectedCuts) {
    GroupedStudio f;
    f.multicam({{0, 1}, {96'000, 2}, {192'000, 1}, {300'000, 3}});
    VideoTimeline t = f.session.video;
    IDs every;
    for (const auto& c : t.multicam.cuts)
        every.insert(c.id);
    // Even when every cut is named, the one at frame 0 stays, so the program still has a camera
    // from its start.
    MulticamEdits::remove(every, t);
    ASSERT_EQ(t.multicam.cuts.size(), 1u);
    EXPECT_EQ(t.multicam.cuts[0].frame, 0);

    // The only cut between two cuts of camera 1 goes; the later camera 1 cut repeats and goes too.
    VideoTimeline u = f.session.video;
    MulticamEdits::remove(IDs{u.multicam.cuts[1].id}, u);
    ASSERT_EQ(u.multicam.cuts.size(), 2u);
    EXPECT_EQ(u.multicam.cuts[1].frame, 300'000);
    EXPECT_EQ(u.multicam.cuts[1].trackID, 3);

    // A program that no longer validates keeps its cuts.
    VideoTimeline bad = f.session.video;
    // Camera track 3 is listed twice, which is what makes this program invalid. The copy taken
    // before the call shows that the refused removal changed nothing.
    bad.multicam.cameraTracks = {1, 2, 3, 3};
    const auto before = bad.multicam.cuts;
    EXPECT_NE(messageOf([&] { MulticamEdits::remove(IDs{bad.multicam.cuts[1].id}, bad); }), "");
    EXPECT_EQ(bad.multicam.cuts, before);
}

TEST(TimelineSelection, ChapterDrag) {
    Studio f;
    f.session.chapters = {Chapter::make(id(1, 0xF1), "A", 100), Chapter::make(id(2, 0xF1), "B", 500)};
    Session s = f.session;
    // A moves from 100 past B at 500, so the list has to be put back in order of position: B comes
    // first and A, now at 900, second.
    ChapterEdits::move(id(1, 0xF1), 900, s);
    ASSERT_EQ(s.chapters.size(), 2u);
    EXPECT_EQ(s.chapters[0].name, "B");
    EXPECT_EQ(s.chapters[1].position, 900);
    // These are the nearest positions outside the range on either side. The session must come out
    // of the failed move equal to the original.
    for (std::int64_t bad : {std::int64_t{-1}, VideoTimeline::maximumTime + 1}) {
        Session t = f.session;
        EXPECT_EQ(messageOf([&] { ChapterEdits::move(id(1, 0xF1), bad, t); }), "Ungültige Markerposition.");
        EXPECT_EQ(t, f.session);
    }
    Session t = f.session;
    // An unknown chapter id is refused with the same message as a position out of range.
    EXPECT_EQ(messageOf([&] { ChapterEdits::move(id(9, 0xF1), 10, t); }), "Ungültige Markerposition.");
}

TEST(TimelineSelection, EdgeScroll) {
    using TimelineEdgeScroll::velocity;
    const double inf = INFINITY;
    // The expected speeds fit 0.45 per point of depth into the edge zone, at most 40. Pointer 10
    // with inset 50 is 40 deep: 40 * 0.45 = 18, negative towards the start. A short strip narrows
    // the zone to a third of its length: 90 / 3 = 30, and 30 * 0.45 = 13.5. Lengths of zero or
    // less and values that are not finite give 0.
    struct Case {
        double pointer, origin, length, inset, expected;
    } cases[] = {
        {10, 0, 1'000, 50, -18},
        {990, 0, 1'000, 50, 18},
        {-100, 0, 1'000, 50, -40},
        {500, 0, 1'000, 50, 0},
        {1'010, 1'000, 1'000, 50, -18},
        {0, 0, 90, 50, -13.5},
        {60, 0, 90, 50, 0},
        {10, 0, 0, 50, 0},
        {10, 0, -5, 50, 0},
        {NAN, 0, 1'000, 50, 0},
        {10, inf, 1'000, 50, 0},
        {10, 0, inf, 50, 0},
        {1e300, 0, 1'000, 50, 40},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(velocity(c.pointer, c.origin, c.length, c.inset), c.expected)
            << c.pointer << " " << c.length << " " << c.inset;
}

TEST(TimelineSelection, DeletingARange) {
    Studio f;
    const Session& s = f.session;
    const IDs mics{id(1, 0xB1), id(2, 0xB1)};
    // With a picture involved both ends snap to 1,920: nothing to delete.
    EXPECT_EQ(TimelineRangeSelection::deleting(EditRange(1'000, 2'000), mics, {1}, EditMode::shuffle, s), s);
    // Without a picture track the range is not snapped, so exactly 1,000 frames go. Shuffle closes
    // the gap and the second clip starts at 1,000; slip, further down, leaves it at 2,000.
    Session closed =
        TimelineRangeSelection::deleting(EditRange(1'000, 2'000), mics, {}, EditMode::shuffle, s);
    EXPECT_EQ(closed.tracks[0].clips.size(), 2u);
    EXPECT_EQ(closed.tracks[0].clips[1].start, 1'000);
    EXPECT_EQ(closed.tracks[0].clips[0].length + closed.tracks[0].clips[1].length, minute / 2 - 1'000);
    Session gap = TimelineRangeSelection::deleting(EditRange(1'000, 2'000), mics, {}, EditMode::slip, s);
    EXPECT_EQ(gap.tracks[0].clips[1].start, 2'000);
    // Picture and its sound: the camera sound follows.
    Session cut = TimelineRangeSelection::deleting(EditRange(48'000, 96'000), {}, {2}, EditMode::slip, s);
    EXPECT_EQ(Studio::cameraSound(cut, 2)->clips.size(), 2u);
    // A range without length returns the session unchanged.
    EXPECT_EQ(TimelineRangeSelection::deleting(EditRange(5, 5), mics, {1}, EditMode::slip, s), s);

    // A single-track edit may not touch an enabled group.
    Session grouped = s;
    grouped.editGroups = {f.group("Interview", {1, 2}, {1})};
    EXPECT_EQ(messageOf([&] {
                  TimelineRangeSelection::deleting(EditRange(1'000, 2'000), {id(1, 0xB1)}, {}, EditMode::slip,
                                                   grouped);
              }),
              "Gemeinsam mit Schnittgruppe bearbeiten: Interview");
}

TEST(TimelineSelection, RandomRangeDeletionsJudgedByWhatPlays) {
    std::mt19937_64 random(6'115);
    const auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    const Studio f;
    const Session& s = f.session;
    // This snapshot is compared after each round, so a deletion that wrote into its input would
    // show up, even one that ended in an error.
    const std::string encoded = SessionDocument::encode(s);
    int successes = 0;
    for (int round = 0; round < 200; ++round) {
        // Whole picture frames, so that snapping leaves the range as drawn.
        const std::int64_t a = 1'920 * pick(0, 40);
        // The length is at least one picture frame, so no drawn range is empty.
        const std::int64_t b = a + 1'920 * pick(1, 40);
        IDs audio;
        std::set<std::int64_t> video;
        for (std::uint32_t n = 1; n <= 2; ++n)
            if (pick(0, 1) == 1)
                audio.insert(id(n, 0xB1));
        for (std::int64_t v = 1; v <= 3; ++v)
            if (pick(0, 1) == 1)
                video.insert(v);
        const bool shuffle = pick(0, 1) == 1;
        // Which entries of the model belong to the chosen tracks: microphones, then picture and sound of
        // each camera.
        std::vector<bool> chosen{audio.count(id(1, 0xB1)) > 0, audio.count(id(2, 0xB1)) > 0};
        for (std::int64_t v = 1; v <= 3; ++v) {
            chosen.push_back(video.count(v) > 0);
            chosen.push_back(video.count(v) > 0);
        }
        try {
            const Session after = TimelineRangeSelection::deleting(
                EditRange(a, b), audio, video, shuffle ? EditMode::shuffle : EditMode::slip, s);
            EXPECT_EQ(SessionDocument::decode(SessionDocument::encode(after)), after);
            // Thirty random moments are compared by what plays there, not by how the clips are
            // divided.
            for (int k = 0; k < 30; ++k) {
                const std::int64_t t = pick(0, 2 * minute);
                const Frame now = frameAt(after, t);
                const Frame then = frameAt(s, t);
                // After a shuffle, a chosen track plays at t what it used to play one range length
                // later. With a = 1,920 and b = 5,760, the moment 1,920 now plays the old 5,760.
                // After a slip the range itself is silent and the rest stays in place.
                const Frame later = frameAt(s, t + (b - a));
                for (std::size_t i = 0; i < chosen.size(); ++i) {
                    if (!chosen[i] || t < a)
                        EXPECT_EQ(now.tracks[i], then.tracks[i]) << a << " " << b << " " << t << " " << i;
                    else if (shuffle)
                        EXPECT_EQ(now.tracks[i], later.tracks[i]) << a << " " << b << " " << t << " " << i;
                    else
                        EXPECT_EQ(now.tracks[i], t < b ? std::nullopt : then.tracks[i])
                            << a << " " << b << " " << t << " " << i;
                }
            }
            ++successes;
        } catch (const PodcastError&) {
        }
        EXPECT_EQ(SessionDocument::encode(s), encoded);
    }
    // Refused deletions are allowed and skipped, so this makes sure that more than half of the 200
    // rounds were really judged.
    EXPECT_GT(successes, 100);
}

TEST(TimelineRulerUnit, LabelsAgreeWithPython) {
    TestSupport::TempFolder dir("ruler");
    std::mt19937_64 random(6'105);
    std::ostringstream input;
    std::ostringstream ours;
    for (auto rate : allVideoFrameRates)
        for (int i = 0; i < 1'250; ++i) {
            std::int64_t frame = 0;
            // The four kinds of frame cover the first two minutes with some negative values, the
            // full range, the surroundings of whole seconds, and times beyond an hour.
            switch (i % 4) {
            case 0:
                frame = std::uniform_int_distribution<std::int64_t>(-1'000, 48'000 * 120)(random);
                break;
            case 1:
                frame = std::uniform_int_distribution<std::int64_t>(0, VideoTimeline::maximumTime)(random);
                break;
            case 2:
                // Here i % 48 runs 2, 6, up to 46, so the frame is at most 22 away from a whole
                // second. 47,978 is 999 ms and 26 frames, which rounds up and carries into
                // 00:01.000.
                frame = 48'000 * std::uniform_int_distribution<std::int64_t>(0, 10'000)(random) - 24 + i % 48;
                break;
            default:
                frame = std::uniform_int_distribution<std::int64_t>(0, 48'000 * 4'000)(random);
                break;
            }
            input << numerator(rate) << " " << denominator(rate) << " " << frame << "\n";
            // The script writes its three lines per frame in this same order of units, and the two
            // texts are compared as a whole.
            for (auto unit : allTimelineRulerUnits)
                ours << label(unit, frame, rate) << "\n";
        }
    TestSupport::writeFile(dir / "frames.txt", input.str());
    // The script takes negative frames as 0, rounds milliseconds up from 24 of 48 frames, and
    // counts a fractional rate by its nearest whole number: 30000/1001 would count 30 pictures to
    // a second.
    TestSupport::writeFile(dir / "ruler.py", R"PY(
import math, sys
out = []
for line in open(sys.argv[1]):
    num, den, frame = (int(v) for v in line.split())
    f = max(0, frame)
    ms = f // 48 + (1 if f % 48 >= 24 else 0)
    out.append("%02d:%02d.%03d" % (ms // 60000, ms % 60000 // 1000, ms % 1000))
    n = math.floor(float(f) * float(num) / (float(den) * 48000.0))
    q = num / den
    r = int(math.floor(q + 0.5))
    s = n // r
    out.append("%02d:%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60, n % r))
    out.append(str(f))
open(sys.argv[2], "w").write("\n".join(out) + "\n")
)PY");
    // The / binds tighter than +, so each path is joined first and then put in quotes, which keeps
    // a path with spaces in one piece.
    const std::string command = TestSupport::python3Program() + " '" + dir / "ruler.py" + "' '" +
                                dir / "frames.txt" + "' '" + dir / "theirs.txt" + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(TestSupport::readFile(dir / "theirs.txt"), ours.str());
}
