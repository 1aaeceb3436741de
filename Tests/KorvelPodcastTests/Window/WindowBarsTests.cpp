// The studio window's bars on the real store, found by object name in offscreen widgets: the meter
// smoothing, the transport layout and buttons, the edit tools with zoom and the workflow record, the header
// and status bands.

#include "KorvelPodcast/Engine/ChannelLevel.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Window/EditToolsBar.hpp"
#include "KorvelPodcast/Window/StudioBars.hpp"
#include "KorvelPodcast/Window/TransportBar.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QScrollArea>
#include <QToolButton>

#include <cmath>
#include <limits>

using namespace AppTest;
using KorvelPodcast::ChannelLevel;
using KorvelPodcast::StudioEditToolsBar;
using KorvelPodcast::StudioStore;
using KorvelPodcast::StudioTransportBar;
using KorvelPodcast::TransportBarLayout;
using KorvelPodcast::TransportState;

namespace {

// Checks the window's bars in both directions: store state goes in through setters and comes back
// as enabled flags, text and geometry of the widgets, then controls are clicked or triggered and
// the store is read. Smoothing and layout are tested without a store, on an injected clock and on
// plain child widgets. Table rows run one after another on the same objects, so a row either sets
// its whole state or builds on the clock left by the row before. Several tests also compare a
// bar's apply count before and after a change, which pins down that frequent changes such as
// playhead moves do not redraw the whole bar.
template <class T> T* child(QWidget& root, const char* name) {
    auto* found = root.findChild<T*>(QString::fromLatin1(name));
    // A missing child, or one of another type, is reported under its object name. The failure is
    // non-fatal because a gtest ASSERT only works in a function returning void, so null still goes
    // back to the caller.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Mono tracks come first: withTracks(8, 3) gives indices 0 to 7 one channel and 8 to 10 two. The
// list replaces the tracks the podcast session starts with, so the counts are exact.
PodcastCore::Session withTracks(int mono, int stereo) {
    auto session = PodcastCore::Session::podcast();
    std::vector<PodcastCore::Track> tracks;
    for (int i = 0; i < mono + stereo; ++i)
        tracks.push_back(PodcastCore::Track::make(Base::UUID::random(), "Spur " + std::to_string(i), 0,
                                                  i < mono ? 1 : 2, 0, 0, 0, false, false, false, 0));
    session.tracks = tracks;
    return session;
}

// A child of the transport layout with a fixed ideal size and a width range.
class Sized final : public QWidget {
  public:
    // Equal minimum and maximum pin the width, as for the first child of the layout test; a wider
    // range lets the layout stretch the widget up to the maximum.
    Sized(QSize ideal, int minimum, int maximum) : ideal_(ideal) {
        setMinimumWidth(minimum);
        setMaximumWidth(maximum);
    }
    QSize sizeHint() const override { return ideal_; }

  private:
    QSize ideal_;
};

} // namespace

// A reading of 0 leaves only the decay of the held level visible in the result. The level falls by
// a factor of ten per second of elapsed time, so one tick of 1/60 s takes 1.0 to about 0.962.
TEST(TransportSmoothing, DecaysByElapsedTimeAndShowsBrokenReadingsAsFullScale) {
    double now = 10;
    // The clock is captured by reference, so adding to now moves time for the transport without
    // any waiting.
    TransportState transport([&] { return now; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // The first call assumes one 60 Hz tick.
    transport.setDisplay({{{"a", ChannelLevel{1, 1, false, false}}}, 0, 0, {0, 0, 0, 0}, 0});
    auto first = transport.smooth({{"a", ChannelLevel{0, 0, false, false}}});
    EXPECT_NEAR(first["a"].left, std::pow(10.0, -1.0 / 60), 1e-6);

    struct Case {
        const char* name;
        double step;
        float expected;
    };
    // Elapsed time is held between 0 and 1 second. A gap of 1.5 s therefore gives 0.1 and not
    // 10^-1.5, about 0.03, while a clock that steps back by 0.5 s leaves the level at 1.0 instead
    // of raising it.
    const Case cases[] = {{"a gap of a second or more", 1.5, 0.1f}, {"time running backwards", -0.5, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.setDisplay({{{"a", ChannelLevel{1, 1, false, false}}}, 0, 0, {0, 0, 0, 0}, 0});
        // The step is added to the time of the previous smooth call, so the second row really runs
        // backwards, from 11.5 to 11.0.
        now += c.step;
        auto out = transport.smooth({{"a", ChannelLevel{0, 0, false, false}}});
        EXPECT_NEAR(out["a"].left, c.expected, 1e-6);
    }

    // NaN, infinite and negative readings never reach the display as such.
    transport.setDisplay({});
    // The held levels were just emptied, so the values below come from the broken readings alone
    // and not from a decaying older level.
    now += 1.0 / 60;
    auto broken = transport.smooth({{"nan", ChannelLevel{nan, -inf, false, false}},
                                    {"negative", ChannelLevel{-0.5f, 0.25f, false, false}}});
    // NaN and infinity, even negative infinity, count as full scale with the overload flag set, so
    // a broken signal is noticed. An ordinary negative number such as -0.5 becomes 0 and raises no
    // overload.
    EXPECT_EQ(broken["nan"].left, 1.0f);
    EXPECT_TRUE(broken["nan"].leftOverload);
    EXPECT_EQ(broken["nan"].right, 1.0f);
    EXPECT_TRUE(broken["nan"].rightOverload);
    EXPECT_EQ(broken["negative"].left, 0.0f);
    EXPECT_FALSE(broken["negative"].leftOverload);
    // A held NaN-free level keeps decaying normally afterwards.
    transport.setDisplay({broken, 0, 0, {0, 0, 0, 0}, 0});
    // The smoothed result was handed back as the held display, so this call decays from the
    // replaced value 1.0 and not from NaN, which would have stayed NaN through every
    // multiplication.
    now += 1.0 / 60;
    auto after = transport.smooth({{"nan", ChannelLevel{0, 0, false, false}}});
    EXPECT_TRUE(std::isfinite(after["nan"].left));
    EXPECT_TRUE(after["nan"].leftOverload); // sticky until cleared
}

// The two children sit side by side from the width at which both ideal widths and the gap fit, and
// are stacked below that.
TEST(TransportLayout, PutsTheMeterGroupBesideWhileItFitsAtItsIdealWidth) {
    QWidget host;
    // 14 is the gap between the children side by side, 10 the gap when stacked. The host owns the
    // layout and, once added, both children, hence the bare new.
    auto* layout = new TransportBarLayout(14, 10, &host);
    auto* first = new Sized(QSize(700, 50), 700, 700);
    auto* second = new Sized(QSize(600, 78), 600, 1100);
    layout->addWidget(first);
    layout->addWidget(second);

    struct Case {
        int width;
        bool side;
        int secondWidth;
        QSize size;
    };
    // 700 + 14 + 600 = 1314 is the equality case.
    const Case cases[] = {
        {1313, false, 1100, QSize(1313, 50 + 10 + 78)},
        {1314, true, 600, QSize(1314, 78)},
        {1500, true, 786, QSize(1500, 78)},
        {3000, true, 1100, QSize(1814, 78)},
    };
    // Stacked at 1313, the second child takes its maximum of 1100 and the heights add up to 138.
    // Side by side it gets what is left after 700 + 14: 600 at 1314 and 786 at 1500. At 3000 it
    // stops at 1100, so the bar uses only 700 + 14 + 1100 = 1814.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto a = layout->arrangement(c.width);
        EXPECT_EQ(a.sideBySide, c.side);
        EXPECT_EQ(a.second.width(), c.secondWidth);
        EXPECT_EQ(layout->sizeFor(c.width), c.size);
    }
    // Without a given width the layout answers with its ideal size: both children side by side at
    // their ideal widths, as high as the taller one.
    EXPECT_EQ(layout->sizeFor(std::nullopt), QSize(1314, 78));

    // Placement: stacked, the second is centred under the first.
    layout->setGeometry(QRect(0, 0, 1000, 200));
    // QRect::bottom() is top + height - 1, so the 1 below reaches the real lower edge before the
    // gap of 10 is added.
    EXPECT_EQ(first->geometry().left(), 0);
    EXPECT_EQ(second->geometry().top(), first->geometry().bottom() + 1 + 10);
    // QRect::center() rounds down in whole pixels: an even width centred in 0 to 999 has its
    // centre at 499, an odd one may land on 500.
    EXPECT_EQ(second->geometry().center().x(), 500 - 1 + (second->width() % 2 == 0 ? 0 : 1));
    layout->setGeometry(QRect(0, 0, 1314, 100));
    EXPECT_EQ(second->geometry().left(), 714);

    // Any other number of children measures nothing.
    delete second;
    // Deleting a widget also removes its item from the layout, so one child is left here and the
    // size is 0 by 0 instead of the first child's own size.
    EXPECT_EQ(layout->sizeFor(1500), QSize(0, 0));
}

class WindowBars : public StoreTest {};

// Walks one bar through the four transport states, then uses its controls to change the store.
TEST_F(WindowBars, TransportButtonsFollowStoppedPlayingRecordingAndBusy) {
    auto& s = makeStore();
    StudioTransportBar bar(s);
    auto* start = child<QToolButton>(bar, "returnToStart");
    auto* stop = child<QToolButton>(bar, "stop");
    auto* play = child<QToolButton>(bar, "play");
    auto* record = child<QToolButton>(bar, "record");
    auto* badge = child<QLabel>(bar, "recordingBadge");
    auto* tools = child<QWidget>(bar, "modesAndTools");

    struct Case {
        const char* name;
        bool playing, recording, busy;
        bool start, stop, play, record, tools, badge, playActive, recordActive;
    };
    // While recording, stop and record stay usable so that a take can be ended, whereas play,
    // return to start and the tools are locked. Busy locks everything, stop included.
    const Case cases[] = {
        {"stopped", false, false, false, true, true, true, true, true, false, false, false},
        {"playing", true, false, false, true, true, true, true, true, false, true, false},
        {"recording", false, true, false, false, true, false, true, false, true, false, true},
        {"busy", false, false, true, false, false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three flags are set in every row, so nothing is carried over from the row before.
        s.setIsPlaying(c.playing);
        s.setIsRecording(c.recording);
        s.setIsBusy(c.busy);
        EXPECT_EQ(start->isEnabled(), c.start);
        EXPECT_EQ(stop->isEnabled(), c.stop);
        EXPECT_EQ(play->isEnabled(), c.play);
        EXPECT_EQ(record->isEnabled(), c.record);
        EXPECT_EQ(tools->isEnabled(), c.tools);
        // The bar is never shown, so isVisible() would be false throughout; isVisibleTo asks
        // whether the badge would appear if the bar did.
        EXPECT_EQ(badge->isVisibleTo(&bar), c.badge);
        EXPECT_EQ(play->property("active").toBool(), c.playActive);
        EXPECT_EQ(record->property("active").toBool(), c.recordActive);
    }
    // The last row leaves the store busy, which would keep the controls used below disabled.
    s.setIsBusy(false);

    // A tool pressed while editing is refused changes nothing, even though the group is only greyed.
    s.setIsRecording(true);
    child<QToolButton>(bar, "tool_trim")->click();
    EXPECT_EQ(timelineState(s).editTool(), PodcastCore::EditTool::smart);
    s.setIsRecording(false);
    child<QToolButton>(bar, "tool_trim")->click();
    EXPECT_EQ(timelineState(s).editTool(), PodcastCore::EditTool::trim);
    EXPECT_TRUE(child<QToolButton>(bar, "tool_trim")->isChecked());
    EXPECT_FALSE(child<QToolButton>(bar, "tool_smart")->isChecked());
    EXPECT_EQ(child<QToolButton>(bar, "tool_zoom")->accessibleName(), QStringLiteral("Zoom"));

    // "Zum Anfang" puts the playhead at 0; the mode buttons set the store's mode.
    s.setSession(sessionWithClips());
    // A cursor away from 0 is needed first, otherwise the check after the click would pass without
    // the button doing anything.
    s.setCursor(96'000);
    start->click();
    EXPECT_EQ(s.cursor(), 0);
    child<QToolButton>(bar, "modeShuffle")->click();
    EXPECT_EQ(timelineState(s).editMode(), PodcastCore::EditMode::shuffle);
    EXPECT_TRUE(child<QToolButton>(bar, "modeShuffle")->isChecked());
}

// Split needs only a selected clip; fades need a selection and no video focus. Switching the focus
// on with the clip still selected separates the two conditions.
TEST_F(WindowBars, SelectionCommandsFollowTheSelectionAndTheVideoFocus) {
    auto& s = makeStore();
    s.setSession(sessionWithClips());
    StudioEditToolsBar bar(
        s, [] { return true; }, [](bool) {});
    auto* split = child<QPushButton>(bar, "split");
    auto* fades = child<QPushButton>(bar, "fades");
    auto* ripple = child<QPushButton>(bar, "rippleDelete");
    EXPECT_FALSE(split->isEnabled());
    s.selection().setSelectedClip(clipID(1));
    EXPECT_TRUE(split->isEnabled());
    EXPECT_TRUE(fades->isEnabled());
    s.selection().setVideoEditingFocused(true);
    EXPECT_FALSE(fades->isEnabled()); // even with a selection
    EXPECT_TRUE(split->isEnabled());
    // The focus goes back to audio before the ripple delete, whose effect is checked on the audio
    // track.
    s.selection().setVideoEditingFocused(false);
    // Closing the gap deletes the audio clip and moves its neighbour left.
    ripple->click();
    // Fatal on purpose: the lines below index the first clip and may only run if exactly one is
    // left.
    ASSERT_EQ(s.session().tracks[0].clips.size(), 1u);
    EXPECT_EQ(s.session().tracks[0].clips[0].id, clipID(2));
    EXPECT_EQ(s.session().tracks[0].clips[0].start, 24'000);
}

TEST_F(WindowBars, ClockWidensAtHundredMinutesAndShowsNegativePositionsAsZero) {
    auto& s = makeStore();
    StudioTransportBar bar(s);
    auto* clock = bar.clock();
    auto session = sessionWithClips();
    // Starting 24'000 samples before the full hour leaves room for the clip's own half second at
    // 48 kHz, so the session ends on exactly 60:00.000.
    session.tracks[0].clips[1].start = 3600 * 48'000 - 24'000;
    s.setSession(session);
    EXPECT_EQ(child<QLabel>(bar, "sessionDuration")->text(), QStringLiteral("60:00.000"));

    s.transport().setPosition(-48'000);
    EXPECT_EQ(clock->text(), QStringLiteral("00:00.000"));
    s.transport().setPosition(99 * 60 * 48'000);
    // The width has to be read before the next position is set, since the size hint follows the
    // displayed text: 99:00.000 has one digit less than 100:00.000.
    int narrow = clock->sizeHint().width();
    EXPECT_EQ(clock->text(), QStringLiteral("99:00.000"));
    s.transport().setPosition(100 * 60 * 48'000);
    EXPECT_EQ(clock->text(), QStringLiteral("100:00.000"));
    EXPECT_GT(clock->sizeHint().width(), narrow);

    // Moving the playhead redraws the clock, never the bar.
    int applies = bar.applyCount();
    for (int i = 0; i < 10; ++i)
        s.transport().setPosition(i * 4'800);
    EXPECT_EQ(bar.applyCount(), applies);
}

// At the default window width the tail of the bar does not fit: it moves into the overflow menu, whose
// entries do what the hidden controls do; at 1920 it is back in the row.
TEST_F(WindowBars, TheToolsBarTailGoesIntoTheOverflowMenuWhenNarrow) {
    auto& s = makeStore();
    StudioEditToolsBar bar(
        s, [] { return true; }, [](bool) {});
    auto* tail = child<QWidget>(bar, "toolsTail");
    auto* more = child<QToolButton>(bar, "toolsOverflow");
    // The third width repeats the first, so the tail must also come back after it was hidden, not
    // merely start out visible.
    for (int width : {1920, 1390, 1920}) {
        SCOPED_TRACE(width);
        bar.resize(width, 48);
        bar.show();
        // Layout changes are delivered as posted events, so they have to be processed before
        // visibility and widths are read.
        QApplication::processEvents();
        EXPECT_EQ(tail->isVisible(), width == 1920);
        EXPECT_EQ(more->isVisible(), width != 1920);
        auto* content = bar.findChild<QScrollArea*>()->widget();
        EXPECT_LE(content->width(), bar.width()) << "no sideways scrolling";
    }
    bar.resize(1390, 48);
    QApplication::processEvents();
    ASSERT_TRUE(more->isVisible());
    // The signal is emitted by hand to run what is connected to the menu's opening without
    // bringing up a popup.
    emit more->menu()->aboutToShow();
    QStringList entries;
    for (QAction* a : more->menu()->actions())
        entries << a->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Schrittweite"), QStringLiteral("Verkleinern"),
                                    QStringLiteral("Vergrößern"), QStringLiteral("Befehls-Tastaturfokus (a–z)"),
                                    QStringLiteral("Kurzbefehle anzeigen")}));
    // The chip's entry is a name; its help, a paragraph, is the entry's tooltip, wrapped, never a cut line.
    const QString help = more->menu()->actions()[3]->toolTip();
    // The paragraph tag makes Qt treat the tooltip as rich text, which it wraps; the chip's own
    // text is compared in escaped form for the same reason.
    EXPECT_TRUE(help.startsWith(QStringLiteral("<p>")));
    EXPECT_TRUE(help.contains(child<QToolButton>(bar, "commandFocus")->toolTip().toHtmlEscaped()));
    // QMenu shows no tooltips for its actions unless this property is switched on.
    EXPECT_TRUE(more->menu()->toolTipsVisible());
    timelineState(s).setZoom(500'000);
    // Entry 2 zooms in. From 500'000 the step ends at the upper limit of 768'000, as it does with
    // the button in the bar.
    more->menu()->actions()[2]->trigger();
    EXPECT_EQ(timelineState(s).zoom(), 768'000);
    // The step width entry carries a submenu whose items share the order of the nudge box, so the
    // third item selects index 2.
    QAction* step = more->menu()->actions()[0]->menu()->actions()[2];
    step->trigger();
    EXPECT_EQ(child<QComboBox>(bar, "nudge")->currentIndex(), 2);
}

TEST_F(WindowBars, ZoomButtonsAndSliderClampAndKeepThePlayheadInView) {
    auto& s = makeStore();
    StudioEditToolsBar bar(
        s, [] { return true; }, [](bool) {});
    auto* out = child<QToolButton>(bar, "zoomOut");
    auto* in = child<QToolButton>(bar, "zoomIn");
    auto* slider = child<QSlider>(bar, "zoomSliderControl");
    int applies = bar.applyCount();

    struct Case {
        double from;
        QToolButton* button;
        double expected;
    };
    // Both ends are tested from just inside and from the limit itself: 0.6 goes out to 0.5 and 0.5
    // stays there, and likewise at 768'000.
    const Case cases[] = {{0.6, out, 0.5}, {0.5, out, 0.5}, {500'000, in, 768'000}, {768'000, in, 768'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        timelineState(s).setZoom(c.from);
        c.button->click();
        EXPECT_EQ(timelineState(s).zoom(), c.expected);
    }
    // Zoom values that are no zoom at all.
    for (double bad : {std::nan(""), 0.0, -4.0})
        EXPECT_EQ(KorvelPodcast::TimelineZoomControl::clamped(bad), 0.5);

    s.transport().setPosition(96'000);
    // The revision counts focus requests. It is read after the button clicks so that only the
    // slider moves below are counted.
    std::int64_t revision = s.selection().focusRevision();
    // QSlider reports only a changed value. The last table row left the zoom at 768'000 and thus
    // the slider at its top, so minimum, maximum and middle are three real changes, each
    // requesting the focus once, at the playhead.
    slider->setValue(slider->minimum());
    EXPECT_EQ(timelineState(s).zoom(), 0.5);
    slider->setValue(slider->maximum());
    EXPECT_EQ(timelineState(s).zoom(), 768'000);
    slider->setValue(slider->maximum() / 2);
    EXPECT_EQ(s.selection().focusRevision(), revision + 3);
    EXPECT_EQ(s.selection().timelineFocus(), 96'000);
    // The slider is logarithmic: its ends are log2(0.5) = -1 and log2(768'000), about 19.55, so
    // the middle is about 9.275, a zoom near 620. The tolerance covers the slider's whole-number
    // steps.
    EXPECT_NEAR(std::log2(timelineState(s).zoom()), (19.550746785383243 - 1) / 2, 1e-3);
    EXPECT_DOUBLE_EQ(KorvelPodcast::TimelineZoomControl::position(768'000), 19.550746785383243);
    // A zoom set elsewhere moves the slider without writing the zoom back.
    timelineState(s).setZoom(1024);
    // log2(1024) = 10 lies 11 above the lower end of -1, on a scale 20.55 long, so the slider
    // stands at about 53.5 percent.
    EXPECT_EQ(slider->value(), static_cast<int>(std::lround(11.0 / 20.550746785383243 * slider->maximum())));
    // Exact equality matters: a zoom written back from the rounded slider position would come out
    // slightly off 1024.
    EXPECT_EQ(timelineState(s).zoom(), 1024);
    EXPECT_EQ(bar.applyCount(), applies); // zoom alone never redraws the bar
}

// Mono and stereo tracks have separate limits, 8 and 4. Starting with 8 and 3 shows one action at
// its limit and the other one step before it.
TEST_F(WindowBars, AddTrackMenuCountsAndDisablesAtTheLimits) {
    auto& s = makeStore();
    s.setSession(withTracks(8, 3));
    StudioEditToolsBar bar(
        s, [] { return true; }, [](bool) {});
    auto* mono = bar.findChild<QAction*>(QStringLiteral("addMono"));
    auto* stereo = bar.findChild<QAction*>(QStringLiteral("addStereo"));
    ASSERT_TRUE(mono && stereo);
    EXPECT_EQ(mono->text(), QStringLiteral("Mono (8/8)"));
    EXPECT_FALSE(mono->isEnabled());
    EXPECT_EQ(stereo->text(), QStringLiteral("Stereo (3/4)"));
    EXPECT_TRUE(stereo->isEnabled());
    // Adding the track updates the text and state of the same action object, so the pointers found
    // earlier remain usable. The session then holds 8 + 4 = 12 tracks.
    stereo->trigger();
    EXPECT_EQ(stereo->text(), QStringLiteral("Stereo (4/4)"));
    EXPECT_FALSE(stereo->isEnabled());
    EXPECT_EQ(s.session().tracks.size(), 12u);

    // No editing: the menu and the import button are greyed; undo too, though snapshots exist.
    EXPECT_TRUE(child<QToolButton>(bar, "undo")->isEnabled());
    s.setIsRecording(true);
    EXPECT_FALSE(child<QToolButton>(bar, "addTrack")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(bar, "importAudio")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(bar, "undo")->isEnabled());
    s.setIsRecording(false);
}

TEST_F(WindowBars, WorkflowSwitchesAreStoredAndHelpTextsFollowTheMapping) {
    auto& s = makeStore();
    StudioEditToolsBar bar(
        s, [] { return true; }, [](bool) {});
    auto* scroll = child<QComboBox>(bar, "scrollMode");
    auto* insertion = child<QToolButton>(bar, "insertionFollows");

    // The suspension is set directly so that the two choices in the scroll box can be told apart
    // by whether they lift it.
    timelineState(s).setTimelineFollowSuspended(true);
    // The mode already set leaves the suspension alone; another mode resumes following.
    scroll->activated(scroll->currentIndex());
    EXPECT_TRUE(timelineState(s).timelineFollowSuspended());
    scroll->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so the
    // test sends the signal itself.
    scroll->activated(2);
    EXPECT_FALSE(timelineState(s).timelineFollowSuspended());
    insertion->click();
    EXPECT_TRUE(s.workflow().insertionFollowsPlayback);

    // A second settings store on the default path reads the record back, so this checks what was
    // stored and not merely the preferences held in memory.
    Platform::IniSettingsStore file(Platform::IniSettingsStore::defaultPath());
    auto text = file.text(StudioStore::workflowKey);
    ASSERT_TRUE(text);
    auto stored = PodcastCore::WorkflowPreferences::decodeText(*text);
    EXPECT_EQ(stored.scrollMode, PodcastCore::TimelineScrollMode::continuous);
    EXPECT_TRUE(stored.insertionFollowsPlayback);

    // A nudge of 5 ms set elsewhere selects no item.
    s.setNudgeMilliseconds(5);
    EXPECT_EQ(child<QComboBox>(bar, "nudge")->currentIndex(), -1);
    s.setNudgeMilliseconds(10);
    // Index -1 is QComboBox's state without a current item; 10 ms is in the list, as its second
    // item, and selects it again.
    EXPECT_EQ(child<QComboBox>(bar, "nudge")->currentIndex(), 1);

    // Unbound commands show their bare text, bound ones " · " and the chord.
    EXPECT_EQ(child<QPushButton>(bar, "split")->toolTip(),
              QString::fromStdString(s.shortcutHints().labels.at(PodcastCore::ShortcutCommand::split)));
    auto shortcuts = s.shortcuts();
    s.setShortcuts(PodcastCore::UserShortcuts{});
    EXPECT_TRUE(child<QToolButton>(bar, "undo")->toolTip().startsWith(QStringLiteral("Rückgängig")));
    (void)shortcuts;

    // The command focus chip flips the focus and takes the keyboard focus off a text field.
    QWidget window;
    auto* field = new QLineEdit(&window);
    // The bar is a local object, declared before the window. As a child it would be deleted by the
    // window's destructor, so it has to be detached again before the window goes out of scope.
    bar.setParent(&window);
    window.show();
    window.activateWindow();
    // A widget reports keyboard focus only in the active window, and activation arrives
    // asynchronously, so the test waits for it before focusing the field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    bool before = s.commandFocus();
    child<QToolButton>(bar, "commandFocus")->click();
    EXPECT_EQ(s.commandFocus(), !before);
    EXPECT_FALSE(field->hasFocus());
    bar.setParent(nullptr);
}

// The audio export follows the clips in the session, and being busy overrides everything in the
// header.
TEST_F(WindowBars, HeaderEnablesExportsOnlyWithAudioAndASheet) {
    auto& s = makeStore();
    KorvelPodcast::StudioHeaderBar header(s);
    auto* audio = child<QPushButton>(header, "exportAudio");
    int opened = 0;
    header.setAudioExportAction([&] { ++opened; });
    EXPECT_FALSE(audio->isEnabled()); // no clips
    s.setSession(sessionWithClips());
    EXPECT_TRUE(audio->isEnabled());
    audio->click();
    EXPECT_EQ(opened, 1);
    auto video = s.session();
    video.video.enabled = true;
    s.setSession(video);
    // Clips and an enabled video are still not enough for the video export.
    EXPECT_FALSE(child<QPushButton>(header, "exportVideo")->isEnabled());
    s.setIsBusy(true);
    for (const char* name : {"open", "save", "autoProduction", "exportAudio", "exportVideo"})
        EXPECT_FALSE(child<QPushButton>(header, name)->isEnabled()) << name;
    s.setIsBusy(false);

    struct Case {
        std::string_view version, stage, display;
        const char* expected;
    };
    // The result is the display text in capitals; with an empty stage, 2.1.3 comes through
    // unchanged.
    const Case cases[] = {{"1.0", "Beta 1", "1.0 Beta 1", "1.0 BETA 1"}, {"2.1.3", "", "2.1.3", "2.1.3"}};
    for (const auto& c : cases)
        EXPECT_EQ(KorvelPodcast::releaseText(c.version, c.stage, c.display), QString::fromLatin1(c.expected));
}

TEST_F(WindowBars, StatusBandShowsTheLineAndOnlyARunningScanText) {
    auto& s = makeStore();
    KorvelPodcast::StudioStatusBar bar(s);
    auto* line = child<QLabel>(bar, "statusLine");
    auto* scan = child<QLabel>(bar, "pluginScanText");
    // The text contains markup and an ampersand to show that it arrives literally: a label left to
    // detect the format itself would render the tags as bold.
    studioStatus(s).setStatus("<b>Fett</b> & gut");
    EXPECT_EQ(line->text(), QStringLiteral("<b>Fett</b> & gut"));
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    int applies = bar.applyCount();
    timelineState(s).setZoom(2);
    s.transport().setPosition(1000);
    s.selection().setSelectedClip(AppTest::clipID(1));
    // Zoom, playhead and selection are no concern of the status band, so none of the three may
    // trigger an apply.
    EXPECT_EQ(bar.applyCount(), applies);

    s.setPluginScanStatus(std::string("Prüfe Hall.vst3"));
    // Text and running flag are set separately, and only the flag makes the label visible.
    EXPECT_FALSE(scan->isVisibleTo(&bar)); // a leftover text without a scan
    s.setIsScanningPlugins(true);
    EXPECT_TRUE(scan->isVisibleTo(&bar));
    s.setPluginScanStatus(std::string(400, 'x'));
    // The label's own text is measured, so the 400 characters must have been shortened to at most
    // 360 pixels and not merely clipped when painted.
    EXPECT_LE(scan->fontMetrics().horizontalAdvance(scan->text()), 360);
    s.setIsScanningPlugins(false);
    EXPECT_FALSE(scan->isVisibleTo(&bar));
}
