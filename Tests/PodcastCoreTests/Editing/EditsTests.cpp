/*
 * Exercises the clip edits as functions on values: they take clips or a track and return changed
 * copies, and a refused edit throws a PodcastError and leaves its input as it was. Positions and
 * lengths are frames, and a clip covers its start but not its end. Two rules recur in the expected
 * numbers: the source offset moves along with a cut or trimmed start, and a newly cut edge gets a
 * fade of 240 frames, or less where the piece is too short. The geometry and hit tests at either
 * end of the clip edits cover the pointer side.
 */
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;

namespace {

// Clip and asset ids are random, so two clips built from the same numbers are still unequal. Keep
// a clip in a variable when a later comparison needs its id.
Clip clipAt(std::int64_t start, std::int64_t length, std::int64_t offset = 0, std::int64_t fadeIn = 0,
            std::int64_t fadeOut = 0) {
    return Clip::make(Base::UUID::random(), Base::UUID::random(), "Clip", start, offset, length, fadeIn,
                      fadeOut, 0);
}

Track trackWith(std::vector<Clip> clips) {
    Track track =
        Track::make(Base::UUID::random(), "Host", 0, 1, 1, 0, 0, false, false, false, 0, std::move(clips));
    // The point at frame 100 lets the delete tests show that track automation stays in place while
    // clips move.
    track.gainAutomation = {GainPoint{100, -3}};
    return track;
}

// Reduces a clip to its timing, since a whole-clip comparison would fail on the new id that a cut
// gives to one of its pieces.
struct Span {
    std::int64_t start, length, offset, fadeIn, fadeOut;
    bool operator==(const Span&) const = default;
};
Span span(const Clip& c) {
    return {c.start, c.length, c.offset, c.fadeIn, c.fadeOut};
}

template <class F> std::string messageOf(F&& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "";
}

} // namespace

TEST(EditRange, OrdersClampsAndIntersects) {
    EXPECT_EQ(EditRange(10, 3), EditRange(3, 10));
    EXPECT_EQ(EditRange(10, 3).length(), 7);
    // Bounds are sorted first and negative ones raised to 0, so -48,000 to 48,000 becomes 0 to
    // 48,000, and a range entirely below zero collapses to an empty one at 0.
    EXPECT_EQ(EditRange(-48000, 48000), EditRange::bounds(0, 48000));
    EXPECT_EQ(EditRange(-5, -2), EditRange::bounds(0, 0));
    EXPECT_TRUE(EditRange(5, 5).isEmpty());
    EXPECT_EQ(EditRange(5, 5).length(), 0);
    // The clip covers frames 100 to 199. A range from 200 or one ending at 100 merely touches it,
    // while 199 shares one frame. An empty range strictly inside still intersects, so callers that
    // need a real length must test isEmpty themselves.
    Clip c = clipAt(100, 100);
    EXPECT_FALSE(EditRange(200, 300).intersects(c));
    EXPECT_TRUE(EditRange(199, 300).intersects(c));
    EXPECT_FALSE(EditRange(0, 100).intersects(c));
    EXPECT_TRUE(EditRange(150, 150).intersects(c));
}

TEST(EditToolsAndModes, NamesTitlesAndParsing) {
    std::vector<std::string> names;
    for (auto tool : allEditTools())
        names.push_back(wireName(tool));
    EXPECT_EQ(names, (std::vector<std::string>{"zoom", "trim", "selector", "grabber", "smart"}));
    EXPECT_EQ(title(EditTool::selector), "Auswahl");
    EXPECT_EQ(title(EditTool::grabber), "Greifer");
    EXPECT_EQ(symbol(EditTool::smart), "cursorarrow.and.square.on.square.dashed");
    EXPECT_EQ(editToolFromWireName("trim"), EditTool::trim);
    // Parsing is case-sensitive, and an unknown name yields no value instead of a default.
    EXPECT_EQ(editToolFromWireName("Trim"), std::nullopt);
    EXPECT_EQ(editModeFromWireName("shuffle"), EditMode::shuffle);
    EXPECT_EQ(editModeFromWireName("ripple"), std::nullopt);
    EXPECT_EQ(title(EditMode::slip), "Slip");
    EXPECT_EQ(allEditModes()[1], EditMode::shuffle);
}

TEST(ToolHitTest, SmartZonesOnWideAndNarrowCards) {
    using A = ClipGestureAction;
    struct Case {
        double x, y, width;
        A audio, video;
    };
    // The upper part of a card selects and the lower part moves. Near the sides, smart gives fades
    // at the very top and trims below, and a video card trims in both places. The side zone
    // shrinks on narrow cards: x = 10 is still inside it at width 100, but at width 20 it ends
    // just before 5, a quarter of the width.
    const Case cases[] = {
        {10, 5, 100, A::fadeIn, A::trimStart}, {91, 5, 100, A::fadeOut, A::trimEnd},
        {10, 20, 100, A::select, A::select},   {5, 20, 100, A::trimStart, A::trimStart},
        {95, 20, 100, A::trimEnd, A::trimEnd}, {50, 40, 100, A::move, A::move},
        {4.9, 3, 20, A::fadeIn, A::trimStart}, {5, 3, 20, A::select, A::select},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToolHitTest::action(EditTool::smart, c.x, c.y, c.width, 60), c.audio) << c.x << "," << c.y;
        EXPECT_EQ(ToolHitTest::videoAction(EditTool::smart, c.x, c.y, c.width, 60), c.video)
            << c.x << "," << c.y;
    }
    // The trim tool splits the card at its middle, and x = 50 of 100 already belongs to the end.
    EXPECT_EQ(ToolHitTest::action(EditTool::trim, 50, 10, 100, 60), A::trimEnd);
    EXPECT_EQ(ToolHitTest::action(EditTool::trim, 49.9, 10, 100, 60), A::trimStart);
    EXPECT_EQ(ToolHitTest::action(EditTool::zoom, 1, 1, 100, 60), A::zoom);
    EXPECT_EQ(ToolHitTest::action(EditTool::grabber, 1, 1, 100, 60), A::move);
    EXPECT_EQ(ToolHitTest::action(EditTool::selector, 1, 1, 100, 60), A::select);
}

TEST(SplitClip, CutFadesAndRefusedPositions) {
    Clip c = clipAt(1000, 500, 10);
    // 1,000 and 1,500 are the clip's own bounds. A cut there would leave a piece without length,
    // so the allowed positions run from 1,001 to 1,499.
    for (std::int64_t at : {1000, 1500, 999, 2000})
        EXPECT_EQ(messageOf([&] { Edits::split(c, at); }), "Cursor innerhalb des ausgewählten Clips setzen.")
            << at;
    // The left piece has one frame, so its new fade-out shrinks from 240 to 1. The right piece
    // starts one frame later in the source, at offset 11. The left piece keeps the id, so
    // references to the clip go on pointing at its beginning.
    auto [l, r] = Edits::split(c, 1001);
    EXPECT_EQ(span(l), (Span{1000, 1, 10, 0, 1}));
    EXPECT_EQ(span(r), (Span{1001, 499, 11, 240, 0}));
    EXPECT_EQ(l.id, c.id);
    EXPECT_NE(r.id, c.id);

    Clip faded = clipAt(0, 48000, 0, 1000, 1000);
    faded.color = 3;
    faded.gainDB = -2;
    auto [l2, r2] = Edits::split(faded, 24000);
    EXPECT_EQ(span(l2), (Span{0, 24000, 0, 1000, 240}));
    EXPECT_EQ(span(r2), (Span{24000, 24000, 24000, 240, 1000}));
    EXPECT_EQ(r2.color, 3);
    EXPECT_EQ(r2.gainDB, -2);

    // The existing fade-in has priority over the new fade-out: 2,000 is cut to the piece's 100
    // frames, which leaves 100 - 100 = 0 for the fade at the cut.
    auto [l3, r3] = Edits::split(clipAt(0, 48000, 0, 2000, 1000), 100);
    EXPECT_EQ(l3.fadeIn, 100);
    EXPECT_EQ(l3.fadeOut, 0);
    EXPECT_EQ(r3.fadeOut, 1000);
    EXPECT_EQ(r3.fadeIn, 240);
}

TEST(RippleDelete, ClosesGapOrRefusesOverlap) {
    Clip a = clipAt(0, 1000), b = clipAt(1000, 500), c = clipAt(1500, 700), d = clipAt(5000, 10);
    Track track = trackWith({a, b, c, d});
    // Clips after b move left by its length of 500: c goes from 1,500 to 1,000 and d from 5,000 to
    // 4,500. The gap of 2,800 frames between c and d stays as it was.
    Track result = Edits::rippleDelete(b.id, track);
    ASSERT_EQ(result.clips.size(), 3u);
    EXPECT_EQ(result.clips[0], a);
    EXPECT_EQ(result.clips[1].start, 1000);
    EXPECT_EQ(result.clips[2].start, 4500);
    EXPECT_EQ(result.gainAutomation, track.gainAutomation);

    EXPECT_EQ(Edits::rippleDelete(Base::UUID::random(), track), track);

    // The first clip reaches one frame into b. Closing the gap would push later material under it,
    // so a single shared frame is enough for the refusal.
    Track overlapped = trackWith({clipAt(0, 1001), b});
    const Track before = overlapped;
    EXPECT_EQ(messageOf([&] { Edits::rippleDelete(b.id, overlapped); }),
              "Ein anderer Clip überlappt diesen Bereich. Kein Lückenschluss möglich.");
    EXPECT_EQ(overlapped, before);
}

TEST(DeleteRange, CutsRemaindersWithFades) {
    Clip c = clipAt(0, 48000, 1000, 480, 480);
    Track track = trackWith({c});
    for (bool ripple : {true, false}) {
        // Cutting 12,000 to 24,000 leaves a right piece whose source offset is 1,000 + 24,000 =
        // 25,000 in both modes. Ripple changes its start alone: 24,000 - 12,000 = 12,000.
        Track result = Edits::deleteRange(EditRange(12000, 24000), track, ripple);
        ASSERT_EQ(result.clips.size(), 2u);
        EXPECT_EQ(result.clips[0].id, c.id);
        EXPECT_EQ(span(result.clips[0]), (Span{0, 12000, 1000, 480, 240}));
        EXPECT_NE(result.clips[1].id, c.id);
        EXPECT_EQ(span(result.clips[1]), (Span{ripple ? 12000 : 24000, 24000, 25000, 240, 480}));
        EXPECT_EQ(result.gainAutomation, track.gainAutomation);
        EXPECT_EQ(Edits::deleteRange(EditRange(5, 5), track, ripple), track);
    }

    Clip before = clipAt(0, 100), inside = clipAt(150, 50), after = clipAt(300, 100);
    Track three = trackWith({after, inside, before}); // stored order is kept, not sorted
    // The first clip ends exactly where the range starts and stays equal, fades included. The last
    // one starts exactly at its end and moves from 300 to 100 without being cut.
    Track result = Edits::deleteRange(EditRange(100, 300), three, true);
    ASSERT_EQ(result.clips.size(), 2u);
    EXPECT_EQ(result.clips[0].start, 100);
    EXPECT_EQ(result.clips[0].id, after.id);
    EXPECT_EQ(result.clips[1], before);

    // With no left piece, the right remainder inherits the id. It would start at 500 and ripples
    // back to 0; its old fade-in of 480 was deleted with the front, so the cut edge gets 240.
    Track head = Edits::deleteRange(EditRange(0, 500), trackWith({c}), true);
    ASSERT_EQ(head.clips.size(), 1u);
    EXPECT_EQ(head.clips[0].id, c.id);
    EXPECT_EQ(span(head.clips[0]), (Span{0, 47500, 1500, 240, 480}));
}

TEST(Separate, CutsAtBothBoundsAndCropsClips) {
    Track track = trackWith({clipAt(0, 1000)});
    // The middle piece is 460 frames long. Its fade-in takes 240, so the fade-out gets the
    // remaining 220 instead of 240. The first piece is 40 long and its fade-out is capped there.
    Track cut = Edits::separate(EditRange(40, 500), track);
    ASSERT_EQ(cut.clips.size(), 3u);
    EXPECT_EQ(span(cut.clips[0]), (Span{0, 40, 0, 0, 40}));
    EXPECT_EQ(span(cut.clips[1]), (Span{40, 460, 40, 240, 220}));
    EXPECT_EQ(span(cut.clips[2]), (Span{500, 500, 500, 240, 0}));
    // Both bounds fall on the same frame, which makes one cut and two clips. So unlike
    // deleteRange, separate does act on an empty range.
    EXPECT_EQ(Edits::separate(EditRange(500, 500), track).clips.size(), 2u);
    EXPECT_EQ(Edits::separate(EditRange(1000, 2000), track), track);

    Clip c = clipAt(100, 1000, 0, 50, 60);
    EXPECT_EQ(Edits::cropped(c, EditRange(0, 50), false), std::nullopt);
    auto inner = Edits::cropped(c, EditRange(0, 2000), false);
    EXPECT_EQ(*inner, c);
    // The flag asks for a new id. The clip ends at 1,100, so 500 frames remain from 600 on; the
    // untouched right side keeps its fade of 60 and the cut left side gets 240.
    auto part = Edits::cropped(c, EditRange(600, 2000), true);
    EXPECT_NE(part->id, c.id);
    EXPECT_EQ(span(*part), (Span{600, 500, 500, 240, 60}));
}

TEST(Trims, StopAtTheSourceAndKeepFadeEdges) {
    Clip c = clipAt(1000, 2000, 500, 100, 0);
    // The source has 500 frames in front of the clip, so the start stops at 1,000 - 500 = 500
    // instead of 200. The fade-in ended at frame 1,100 and keeps that end, which makes it 600
    // long. Trimming past the other side leaves one frame and no fade.
    EXPECT_EQ(span(Edits::trimStart(c, 200, 10000)), (Span{500, 2500, 0, 600, 0}));
    EXPECT_EQ(span(Edits::trimStart(c, 5000, 10000)), (Span{2999, 1, 2499, 0, 0}));
    Clip e = clipAt(1000, 2000, 500, 0, 100);
    // The last argument bounds the source: 4,000 - 500 = 3,500 frames at most. The fade-out keeps
    // its beginning at 2,900, and with the new end at 4,500 it grows to 1,600.
    EXPECT_EQ(span(Edits::trimEnd(e, 9000, 4000)), (Span{1000, 3500, 500, 0, 1600}));
    EXPECT_EQ(span(Edits::trimEnd(e, 0, 4000)), (Span{1000, 1, 500, 0, 0}));
}

TEST(InsertTime, CutsAndPushesLaterClips) {
    Clip a = clipAt(0, 1000), b = clipAt(2000, 100);
    Track track = trackWith({a, b});
    EXPECT_EQ(Edits::insertTime(0, 500, track), track);
    EXPECT_EQ(Edits::insertTime(-5, 500, track), track);
    // The first argument is the inserted length and the second the position. The clip is cut at
    // 500, its right half starts at 800, and the clip at 2,000 moves to 2,300.
    Track pushed = Edits::insertTime(300, 500, track);
    ASSERT_EQ(pushed.clips.size(), 3u);
    EXPECT_EQ(pushed.clips[0].start, 0);
    EXPECT_EQ(pushed.clips[0].length, 500);
    EXPECT_EQ(pushed.clips[1].start, 800);
    EXPECT_EQ(pushed.clips[2].start, 2300);
}

TEST(ShuffleEdits, MoveSnapsAndTrimFollows) {
    Clip a = clipAt(0, 1000), b = clipAt(1000, 2000), c = clipAt(3000, 1000);
    Track track = trackWith({a, b, c});
    // 3,500 is the middle of c, and b stays in front of it; 3,600 is past the middle and puts b
    // behind. The moved clip goes to the end of the list even when its position does not change,
    // so list order is not time order.
    Track same = Edits::shuffleMove(b.id, 3500, track);
    ASSERT_EQ(same.clips.size(), 3u);
    EXPECT_EQ(same.clips[0].start, 0);
    EXPECT_EQ(same.clips[1].id, c.id);
    EXPECT_EQ(same.clips[1].start, 3000);
    EXPECT_EQ(same.clips[2].id, b.id);
    EXPECT_EQ(same.clips[2].start, 1000);

    Track moved = Edits::shuffleMove(b.id, 3600, track);
    ASSERT_EQ(moved.clips.size(), 3u);
    EXPECT_EQ(span(moved.clips[0]).start, 0);
    EXPECT_EQ(moved.clips[1].id, c.id);
    EXPECT_EQ(moved.clips[1].start, 1000);
    EXPECT_EQ(moved.clips[2].id, b.id);
    EXPECT_EQ(moved.clips[2].start, 2000);
    EXPECT_EQ(Edits::shuffleMove(Base::UUID::random(), 10, track), track);

    Clip b2 = clipAt(1000, 1000, 500), c2 = clipAt(2000, 1000);
    Track pair = trackWith({b2, c2});
    Track endTrim = Edits::shuffleTrim(b2.id, 1500, false, 100000, pair);
    EXPECT_EQ(endTrim.clips[0].length, 500);
    EXPECT_EQ(endTrim.clips[1].start, 1500);
    // A start trim in shuffle drops 300 frames from the front without moving the clip: the start
    // stays at 1,000, the offset rises to 800, and the follower closes up to 1,700.
    Track startTrim = Edits::shuffleTrim(b2.id, 1300, true, 100000, pair);
    EXPECT_EQ(span(startTrim.clips[0]), (Span{1000, 700, 800, 0, 0}));
    EXPECT_EQ(startTrim.clips[1].start, 1700);

    Track overlapping = trackWith({clipAt(0, 1500), b2});
    const Track before = overlapping;
    EXPECT_EQ(messageOf([&] { Edits::shuffleTrim(b2.id, 1500, false, 100000, overlapping); }),
              "Überlappende Clips zuerst bereinigen oder im Slip-Modus trimmen.");
    EXPECT_EQ(messageOf([&] { Edits::shuffleMove(b2.id, 5000, overlapping); }),
              "Ein anderer Clip überlappt diesen Bereich. Kein Lückenschluss möglich.");
    EXPECT_EQ(overlapping, before);
}

TEST(Crossfades, MakeListAndResize) {
    Clip left = clipAt(0, 48000, 0, 0, 0);
    Clip right = clipAt(48000, 48000, 10000, 0, 480);
    // Each clip is extended by half the length across the boundary at 48,000: the left ends at
    // 50,400 and the right starts at 45,600 with its offset lowered by 2,400. The fades are one
    // frame shorter than the overlap, 4,799 against 4,800.
    auto [l, r] = Edits::crossfade(left, right, 4800, 96000);
    EXPECT_EQ(span(l), (Span{0, 50400, 0, 0, 4799}));
    EXPECT_EQ(span(r), (Span{45600, 50400, 7600, 4799, 480}));
    EXPECT_EQ(Edits::crossfade(left, right, 4801, 96000), std::make_pair(l, r));
    auto list = Edits::crossfades(trackWith({r, l}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (CrossfadeEdit{l.id, r.id, 45600, 50400}));
    EXPECT_EQ(list[0].duration(), 4800);
    EXPECT_EQ(list[0].boundary(), 48000);
    EXPECT_EQ(list[0].id(), l.id.text() + r.id.text());

    Clip shortReserve = right;
    shortReserve.offset = 1000;
    auto [l2, r2] = Edits::crossfade(left, shortReserve, 4800, 96000);
    // The right clip has just 1,000 source frames before its offset, so both halves shrink to
    // 1,000. The left clip starts at 0, so its length is its end and the sum gives the overlap:
    // 49,000 - 47,000 = 2,000.
    EXPECT_EQ(l2.length - 48000 + 48000 - r2.start, 2000);
    EXPECT_EQ(l2.fadeOut, 1999);

    Clip noReserve = right;
    noReserve.offset = 0;
    EXPECT_EQ(messageOf([&] { Edits::crossfade(left, noReserve, 4800, 96000); }),
              "An dieser Schnittstelle fehlen Audioreserven für einen Crossfade.");
    EXPECT_EQ(messageOf([&] { Edits::crossfade(left, right, 1, 96000); }),
              "Crossfade benötigt zwei direkt aneinanderliegende Clips.");
    Clip gap = right;
    gap.start += 1;
    EXPECT_EQ(messageOf([&] { Edits::crossfade(left, gap, 4800, 96000); }),
              "Crossfade benötigt zwei direkt aneinanderliegende Clips.");

    // A link needs both fades to be one less than the overlap and the overlap to be even. The
    // third pair has matching fades of 4,798 but overlaps by 4,799 frames, which equal halves
    // cannot produce.
    EXPECT_TRUE(Edits::crossfadeLink(clipAt(0, 10000, 0, 0, 4799), clipAt(5200, 10000, 0, 4799, 0)));
    EXPECT_FALSE(Edits::crossfadeLink(clipAt(0, 10000, 0, 0, 4800), clipAt(5200, 10000, 0, 4800, 0)));
    EXPECT_FALSE(Edits::crossfadeLink(clipAt(0, 10000, 0, 0, 4798), clipAt(5201, 10000, 0, 4798, 0)));

    auto [l3, r3] = Edits::resizeCrossfade(l, r, 960, 96000);
    EXPECT_EQ(r3.start, 47520);
    EXPECT_EQ(l3.start + l3.length, 48480);
    EXPECT_EQ(l3.fadeOut, 959);
    EXPECT_EQ(r3.fadeIn, 959);
    EXPECT_EQ(r3.fadeOut, 480);
    // Length 0 undoes the crossfade: both clips meet at 48,000 again, the right offset returns to
    // 10,000, and its outer fade of 480 survives.
    auto [l4, r4] = Edits::resizeCrossfade(l, r, 0, 96000);
    EXPECT_EQ(span(l4), (Span{0, 48000, 0, 0, 0}));
    EXPECT_EQ(span(r4), (Span{48000, 48000, 10000, 0, 480}));
    EXPECT_EQ(messageOf([&] { Edits::resizeCrossfade(left, right, 960, 96000); }),
              "Kein zusammengehöriger Crossfade an dieser Schnittstelle.");
}

TEST(ClipFadeGeometry, HandlesAndHits) {
    ClipFadeGeometry g(clipAt(0, 48000, 0, 4800, 0), 200, 40);
    EXPECT_DOUBLE_EQ(g.fadeInX, 20);
    EXPECT_DOUBLE_EQ(g.fadeOutX, 200);
    EXPECT_DOUBLE_EQ(g.handleY, 22);
    EXPECT_DOUBLE_EQ(g.handleX(false), 194);
    // A clip without length must not lead to a division by zero. The handle height is not
    // proportional either: 22 on a card of height 40 and 30 on one of height 200.
    ClipFadeGeometry zero(clipAt(0, 0, 0, 0, 0), 100, 200);
    EXPECT_DOUBLE_EQ(zero.fadeInX, 0);
    EXPECT_DOUBLE_EQ(zero.handleY, 30);

    // Both fades meet at x = 50. The tie goes to the fade-out, and to the fade-in when the last
    // flag rules the fade-out out. A point 10 lower or 20 to the side misses both handles.
    ClipFadeGeometry middle(clipAt(0, 100, 0, 50, 50), 100, 88);
    EXPECT_EQ(middle.action(49, 22, true, true), ClipGestureAction::fadeIn);
    EXPECT_EQ(middle.action(50, 22, true, true), ClipGestureAction::fadeOut);
    EXPECT_EQ(middle.action(50, 22, true, false), ClipGestureAction::fadeIn);
    EXPECT_EQ(middle.action(50, 32, true, true), std::nullopt);
    EXPECT_EQ(middle.action(70, 22, true, true), std::nullopt);
    ClipFadeGeometry narrow(clipAt(0, 100, 0, 50, 50), 11, 88);
    EXPECT_EQ(narrow.action(5, 22, true, true), std::nullopt);
}
