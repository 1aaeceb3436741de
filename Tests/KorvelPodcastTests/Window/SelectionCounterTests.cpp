// The selection counter: the time text as a table (truncated milliseconds, hours beyond 99, negative
// frames), what is counted in which order, its tooltip, and that it repaints only when a shown value
// changes.

#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Window/SelectionCounterView.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include <QAccessible>
#include <QApplication>

#include <gtest/gtest.h>

#include <limits>

using namespace KorvelPodcast;
using PodcastCore::SelectionCounter;

// At 48 kHz one millisecond is 48 frames, so 47 still reads .000 and 48 is the first count to read
// .001. 2'879'999 is one frame short of a minute and must stay at 59.999 rather than round up.
// Negative counts read as zero, down to the smallest 64-bit value, which has no positive
// counterpart to negate to.
TEST(SelectionCounterText, FramesAsHoursMinutesSecondsAndMilliseconds) {
    for (auto [frames, text] : std::vector<std::pair<std::int64_t, const char*>>{
             {0, "00:00:00.000"},
             {47, "00:00:00.000"},
             {48, "00:00:00.001"},
             {72'000, "00:00:01.500"},
             {2'879'999, "00:00:59.999"},
             {172'800'000, "01:00:00.000"},
             {100LL * 172'800'000, "100:00:00.000"},
             {-48'000, "00:00:00.000"},
             {std::numeric_limits<std::int64_t>::min(), "00:00:00.000"}})
        EXPECT_EQ(SelectionCounter::formatted(frames), text) << frames;
    // The ends come in swapped and one is below zero: -5 is raised to 0 and becomes the start,
    // 96'000 the end.
    const SelectionCounter reversed(96'000, -5);
    EXPECT_EQ(reversed.start, 0);
    EXPECT_EQ(reversed.end, 96'000);
    // The tooltip gives raw sample counts instead of formatted times.
    EXPECT_EQ(
        selectionCounterTooltip(SelectionCounter(72'000, 72'000)),
        QStringLiteral("Edit-Auswahl · Start 72000, Ende 72000, Länge 0 Samples bei 48 kHz. Ohne Auswahl: "
                       "Cursor und Länge null."));
}

class Counter : public AppTest::StoreTest {};

TEST_F(Counter, WhatIsCountedFirstMatchWins) {
    StudioStore& s = makeStore();
    PodcastCore::Session session = AppTest::sessionWithClips();
    PodcastCore::VideoClip a;
    a.id = TestSupport::fixedID(1, 0xD0);
    a.start = 0;
    a.length = 48'000;
    // The copy keeps the length of 48'000, so the two clips cover 0 to 48'000 and 96'000 to
    // 144'000, with a gap of one second between them. It needs its own id because clips are
    // selected by id.
    PodcastCore::VideoClip b = a;
    b.id = TestSupport::fixedID(2, 0xD0);
    b.start = 96'000;
    session.video.clips = {a, b};
    s.setSession(session);
    SelectionCounterView view(s, s.selection(), s.transport(), s.selectionRange());
    EXPECT_EQ(view.size(), QSize(166, 78));
    using Texts = std::array<QString, 3>;

    // Nothing selected: the cursor, length zero.
    s.setCursor(72'000);
    EXPECT_EQ(view.texts(), (Texts{"00:00:01.500", "00:00:01.500", "00:00:00.000"}));
    EXPECT_EQ(view.toolTip(), selectionCounterTooltip(SelectionCounter(72'000, 72'000)));

    // The focused audio clip; a range wins over it.
    s.selection().setSelectedClip(AppTest::clipID(2));
    // The cursor still stands at 72'000, which is also where this clip ends, so only the start and
    // the length show that the clip is counted.
    EXPECT_EQ(view.texts(), (Texts{"00:00:01.000", "00:00:01.500", "00:00:00.500"}));
    // The ends are passed in reverse, yet the view shows them in order, from 1 s to 2 s.
    s.setEditRange(PodcastCore::EditRange(96'000, 48'000));
    EXPECT_EQ(view.texts(), (Texts{"00:00:01.000", "00:00:02.000", "00:00:01.000"}));
    s.setEditRange(std::nullopt);

    // Video editing: the span over the selected video clips, gaps included.
    s.selection().setVideoEditingFocused(true);
    s.selection().setSelectedClip(AppTest::clipID(2));
    EXPECT_EQ(view.texts(), (Texts{"00:00:01.500", "00:00:01.500", "00:00:00.000"}))
        << "no video clip selected: the cursor, even with an audio clip";
    s.selection().setVideoEditingFocused(true);
    s.selection().setSelectedVideoClips({a.id});
    s.selection().setSelectedVideoClip(b.id);
    // This function gets no transport and so knows no cursor; its result is optional and is
    // checked before it is read.
    auto counter = selectionCounter(s.session(), s.selection(), s.selectionRange());
    ASSERT_TRUE(counter);
    EXPECT_EQ(*counter, SelectionCounter(0, 144'000));
    EXPECT_EQ(view.shown(), SelectionCounter(0, 144'000));
    // From 0 to 144'000 is 3 s, although the two clips together last only 2 s.
    EXPECT_EQ(view.texts()[2], QStringLiteral("00:00:03.000"));
}

TEST_F(Counter, FollowsTheTransportOnlyWhenAValueChanges) {
    StudioStore& s = makeStore();
    s.setSession(AppTest::sessionWithClips());
    SelectionCounterView view(s, s.selection(), s.transport(), s.selectionRange());
    view.show();
    // The first paint has to be over before the baseline is taken, or it would count as a repaint
    // below.
    QApplication::processEvents();
    const int repaints = view.repaints();
    for (int i = 0; i < 10; ++i)
        s.transport().setDisplay(s.transport().display()); // ticks with the playhead standing still
    QApplication::processEvents();
    EXPECT_EQ(view.repaints(), repaints);
    // 48 frames is the smallest move from zero that alters the text. Start and end both change,
    // but one repaint covers them.
    s.setCursor(48);
    QApplication::processEvents();
    EXPECT_EQ(view.repaints(), repaints + 1);
    EXPECT_EQ(view.texts()[0], QStringLiteral("00:00:00.001"));
    // With a clip selected, the playhead moving changes nothing shown.
    s.selection().setSelectedClip(AppTest::clipID(1));
    // Selecting the clip changes the shown values, so that repaint is let through before the next
    // baseline.
    QApplication::processEvents();
    const int withClip = view.repaints();
    s.setCursor(96'000);
    QApplication::processEvents();
    EXPECT_EQ(view.repaints(), withClip);
    // Qt keeps ownership of the interface, so it is not deleted here. The name carries the values
    // of the clip, not the cursor at 96'000.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name),
              QStringLiteral("START 00:00:00.000, END 00:00:00.500, LENGTH 00:00:00.500"));
}
