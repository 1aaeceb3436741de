// The inspector and the mixer row on the real store: German number entry into the inspector's fields, the
// selection cases in their order, undo coalescing through the store's checkpoint with the test's clock,
// and the mixer's flags, faders and master limits.

#include "KorvelPodcast/Console/ChannelStrips.hpp"
#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Widgets/NumericField.hpp"
#include "KorvelPodcast/Window/MixerBuses.hpp"
#include "KorvelPodcast/Window/StudioInspector.hpp"
#include "KorvelPodcastTests/Console/ConsoleTestSupport.hpp"
#include "KorvelPodcastTests/Support/NumberEntry.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace AppTest;
using KorvelPodcast::MixerBuses;
using KorvelPodcast::NumericField;
using KorvelPodcast::StudioInspector;

namespace {

template <class T> T* child(QWidget& root, const char* name) {
    auto* found = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QLineEdit* fieldEdit(QWidget& root, const char* name) {
    return child<NumericField>(root, name)->edit();
}

} // namespace

class InspectorTest : public StoreTest {
  protected:
    // With a picture clip only for the selection cases: its asset is not in the session, so edits of
    // that session would not pass the session check.
    PodcastCore::Session session(bool picture = false) {
        auto s = sessionWithClips();
        s.chapters.push_back(PodcastCore::Chapter::make(Base::UUID::random(), "Intro & Outro", 48'000));
        if (picture)
            s.video.clips.push_back(PodcastCore::VideoClip::make(Base::UUID::random(), Base::UUID::random(),
                                                                 "Kamera", 0, 0, 48'000, 1));
        return s;
    }
};

TEST_F(InspectorTest, ShowsTheFirstSelectionCaseThatApplies) {
    auto& s = makeStore();
    s.setSession(session(true));
    StudioInspector inspector(s);
    using Case = StudioInspector::Case;

    EXPECT_EQ(inspector.shownCase(), Case::hint);
    s.selection().setSelectedClip(clipID(2));
    EXPECT_EQ(inspector.shownCase(), Case::clip);
    s.selection().setSelectedTrack(s.session().tracks[0].id);
    s.setEditRange(PodcastCore::EditRange{48'000, 144'000});
    EXPECT_EQ(inspector.shownCase(), Case::range);
    s.selection().setSelectedVideoClip(s.session().video.clips[0].id);
    EXPECT_EQ(inspector.shownCase(), Case::videoClip);
    s.selection().setSelectedCameraCuts({Base::UUID::random()});
    EXPECT_EQ(inspector.shownCase(), Case::cameraCuts);
    EXPECT_EQ(child<QLabel>(inspector, "cameraCutCount")->text(), QStringLiteral("1 Kameraschnitt"));
    s.selection().setSelectedChapterID(Base::UUID::random()); // an id that no longer exists
    EXPECT_EQ(inspector.shownCase(), Case::cameraCuts);
    s.selection().setSelectedChapterID(s.session().chapters[0].id);
    EXPECT_EQ(inspector.shownCase(), Case::chapter);
    // Session text is plain text; a button doubles "&" so it stays visible.
    EXPECT_EQ(child<QLabel>(inspector, "chapterName")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(
        child<QToolButton>(inspector, "chapterPick")->text().startsWith(QStringLiteral("Intro && Outro")));

    // Unwinding: clearing each selection falls back to the next case.
    s.selection().setSelectedChapterID(std::nullopt);
    s.selection().setSelectedCameraCuts({});
    s.selection().setSelectedVideoClip(std::nullopt);
    EXPECT_EQ(inspector.shownCase(), Case::range);
    s.setEditRange(std::nullopt);
    EXPECT_EQ(inspector.shownCase(), Case::clip);
    s.selection().setSelectedClip(Base::UUID::random()); // a clip that no longer exists
    EXPECT_EQ(inspector.shownCase(), Case::hint);
}

TEST_F(InspectorTest, ClipFieldsHandTheirValuesToTheStoreWithCoalescedUndo) {
    GermanLocale german;
    auto& s = makeStore();
    s.setSession(session());
    s.selection().setSelectedClip(clipID(2));
    StudioInspector inspector(s);
    inspector.resize(290, 900);
    EXPECT_EQ(fieldEdit(inspector, "clipPosition")->text(), QStringLiteral("1"));
    EXPECT_EQ(fieldEdit(inspector, "clipLength")->text(), QStringLiteral("0,5"));

    // A run of keystrokes in the name within a second is one undo step; a pause starts the next.
    auto* name = child<QLineEdit>(inspector, "clipName");
    const std::int64_t undo = undoCounts(s).undoCount();
    for (const char* c : {"N", "e", "u"}) {
        QTest::keyClicks(name, QString::fromLatin1(c));
        clock.advance(0.3);
    }
    EXPECT_EQ(s.selected()->clip.name, "Clip 2Neu");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    clock.advance(1.5);
    QTest::keyClicks(name, QStringLiteral("!"));
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2);
    s.undo(); // also drops the clip selection
    EXPECT_EQ(inspector.shownCase(), StudioInspector::Case::hint);
    s.selection().setSelectedClip(clipID(2));
    EXPECT_EQ(name->text(), QStringLiteral("Clip 2Neu"));

    // Gain goes on unchanged (the model clamps), a negative source start becomes 0.
    clock.advance(2);
    commit(fieldEdit(inspector, "clipGain"), QStringLiteral("-5,5"));
    EXPECT_EQ(s.selected()->clip.gainDB, -5.5);
    commit(fieldEdit(inspector, "clipGain"), QStringLiteral("-4"));
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2); // coalesced with the gain edit before
    clock.advance(2);
    commit(fieldEdit(inspector, "clipOffset"), QStringLiteral("0,25"));
    EXPECT_EQ(s.selected()->clip.offset, 12'000);
    // A negative source start is refused, not clamped.
    commit(fieldEdit(inspector, "clipOffset"), QStringLiteral("-1"));
    EXPECT_EQ(s.selected()->clip.offset, 12'000);
    EXPECT_EQ(fieldEdit(inspector, "clipOffset")->text(), QStringLiteral("0,25"));

    // Fades in milliseconds: 250 ms is 12,000 frames, shown back as 250; a run of one fade is one step.
    clock.advance(2);
    const std::int64_t fades = undoCounts(s).undoCount();
    commit(fieldEdit(inspector, "clipFadeIn"), QStringLiteral("250"));
    EXPECT_EQ(s.selected()->clip.fadeIn, 12'000);
    EXPECT_EQ(fieldEdit(inspector, "clipFadeIn")->text(), QStringLiteral("250"));
    commit(fieldEdit(inspector, "clipFadeIn"), QStringLiteral("100"));
    EXPECT_EQ(s.selected()->clip.fadeIn, 4'800);
    EXPECT_EQ(undoCounts(s).undoCount(), fades + 1);
    commit(fieldEdit(inspector, "clipFadeOut"), QStringLiteral("20"));
    EXPECT_EQ(s.selected()->clip.fadeOut, 960);
    commit(fieldEdit(inspector, "clipFadeOut"), QStringLiteral("-5"));
    EXPECT_EQ(s.selected()->clip.fadeOut, 960);

    // Length trims the end edge from the shown start; a length of zero or less is refused.
    clock.advance(2);
    commit(fieldEdit(inspector, "clipLength"), QStringLiteral("0,25"));
    EXPECT_EQ(s.selected()->clip.length, 12'000);
    for (const char* none : {"0", "-2"}) {
        commit(fieldEdit(inspector, "clipLength"), QString::fromLatin1(none));
        EXPECT_EQ(s.selected()->clip.start, 48'000) << none;
        EXPECT_EQ(s.selected()->clip.length, 12'000) << none;
    }
    commit(fieldEdit(inspector, "clipLength"), QStringLiteral("0,5"));
    EXPECT_EQ(s.selected()->clip.length, 24'000);
    // Position moves the clip, one step per committed value.
    const std::int64_t moves = undoCounts(s).undoCount();
    commit(fieldEdit(inspector, "clipPosition"), QStringLiteral("2,5"));
    EXPECT_EQ(s.selected()->clip.start, 120'000);
    commit(fieldEdit(inspector, "clipPosition"), QStringLiteral("3"));
    EXPECT_EQ(s.selected()->clip.start, 144'000);
    EXPECT_EQ(undoCounts(s).undoCount(), moves + 2);
    EXPECT_EQ(fieldEdit(inspector, "clipPosition")->text(), QStringLiteral("3"));

    // Refused input: no setter, no undo step.
    const std::int64_t before = undoCounts(s).undoCount();
    const auto clip = s.selected()->clip;
    for (const char* bad : {"inf", "nan", "1e400", "1.5", "abc"})
        commit(fieldEdit(inspector, "clipGain"), QString::fromLatin1(bad));
    EXPECT_EQ(undoCounts(s).undoCount(), before);
    EXPECT_EQ(s.selected()->clip, clip);
    // A level takes its sign, also the typographic minus; "-0" is zero.
    clock.advance(2);
    commit(fieldEdit(inspector, "clipGain"), QStringLiteral("\u22126"));
    EXPECT_EQ(s.selected()->clip.gainDB, -6);
    commit(fieldEdit(inspector, "clipGain"), QStringLiteral("-0"));
    EXPECT_EQ(s.selected()->clip.gainDB, 0);
    EXPECT_FALSE(std::signbit(s.selected()->clip.gainDB));

    // While editing is refused nothing in the column takes input.
    s.setIsRecording(true);
    EXPECT_FALSE(name->isEnabled());
    EXPECT_FALSE(child<QPushButton>(inspector, "exportChapters")->isEnabled());
    s.setIsRecording(false);
}

// Every number field of the inspector against the text that is no value for it: the field's refusal in
// the status line, the session, its undo and the shown text as they were.
TEST_F(InspectorTest, EveryNumberFieldRefusesWhatIsNoValueForIt) {
    GermanLocale german;
    auto& s = makeStore();
    s.setSession(session(true));
    StudioInspector inspector(s);
    inspector.resize(290, 900);
    const auto clip = [&] { s.selection().setSelectedClip(clipID(2)); };
    const auto chapter = [&] { s.selection().setSelectedChapterID(s.session().chapters[0].id); };
    const auto range = [&] {
        s.selection().setSelectedTrack(s.session().tracks[0].id);
        s.setEditRange(PodcastCore::EditRange{48'000, 144'000});
    };
    const auto picture = [&] { s.selection().setSelectedVideoClip(s.session().video.clips[0].id); };
    enum Kind { level, noSign, aboveZero };
    struct Field {
        const char* name;
        const char* label;
        Kind kind;
        std::function<void()> select;
    };
    const std::vector<Field> fields{
        {"clipPosition", "Position", noSign, clip},         {"clipOffset", "Quellstart", noSign, clip},
        {"clipLength", "Länge", aboveZero, clip},           {"clipGain", "Clip-Gain", level, clip},
        {"clipFadeIn", "Fade in", noSign, clip},            {"clipFadeOut", "Fade out", noSign, clip},
        {"chapterPosition", "Markerposition", noSign, chapter}, {"rangeStart", "Anfang", noSign, range},
        {"rangeEnd", "Ende", noSign, range},                {"videoClipPosition", "Position", noSign, picture},
        {"videoClipLength", "Dauer", aboveZero, picture},
    };
    // "-0" and the minus sign U+2212 are refused only where a field takes no sign.
    const std::vector<std::pair<const char*, bool>> texts{
        {"-0", true}, {"\u22126", true}, {"-6", true}, {"1e309", false}, {"NaN", false},
        {"inf", false}, {"\u221e", false}, {"1,5e3", false}, {"0x10", false},
    };
    for (const Field& f : fields) {
        s.selection().setSelectedClip(std::nullopt);
        s.selection().setSelectedChapterID(std::nullopt);
        s.setEditRange(std::nullopt);
        s.selection().setSelectedVideoClip(std::nullopt);
        f.select();
        QLineEdit* edit = fieldEdit(inspector, f.name);
        ASSERT_TRUE(edit->isVisibleTo(&inspector)) << f.name;
        const QString label = QStringLiteral("„") + QString::fromUtf8(f.label) + QStringLiteral("“");
        for (const auto& [raw, sign] : texts) {
            if (sign && f.kind == level)
                continue;
            const QString text = QString::fromUtf8(raw);
            const QString shown = edit->text();
            const auto before = s.session();
            const auto undo = undoCounts(s).undoCount();
            const auto selection = s.editRange();
            studioStatus(s).setStatus("");
            commit(edit, text);
            const QString why = !sign               ? QStringLiteral(": „") + text + QStringLiteral("“ ist keine Zahl.")
                                : f.kind == aboveZero ? QStringLiteral(" muss größer als 0 sein.")
                                                      : QStringLiteral(" darf nicht negativ sein.");
            EXPECT_EQ(QString::fromStdString(studioStatus(s).status()), label + why) << f.name << " " << raw;
            EXPECT_EQ(s.session(), before) << f.name << " " << raw;
            EXPECT_EQ(undoCounts(s).undoCount(), undo) << f.name << " " << raw;
            EXPECT_EQ(s.editRange(), selection) << f.name << " " << raw;
            EXPECT_EQ(edit->text(), shown) << f.name << " " << raw;
        }
    }
}

TEST_F(InspectorTest, RangeFieldsOrderAndClearTheRange) {
    GermanLocale german;
    auto& s = makeStore();
    s.setSession(session());
    s.selection().setSelectedTrack(s.session().tracks[0].id);
    s.selection().setSelectedTracks({s.session().tracks[0].id, s.session().tracks[2].id});
    s.setEditRange(PodcastCore::EditRange{48'000, 144'000});
    StudioInspector inspector(s);
    EXPECT_EQ(child<QLabel>(inspector, "rangeTrackCount")->text(), QStringLiteral("2 Spuren"));
    EXPECT_EQ(fieldEdit(inspector, "rangeStart")->text(), QStringLiteral("1"));
    EXPECT_EQ(fieldEdit(inspector, "rangeEnd")->text(), QStringLiteral("3"));
    EXPECT_EQ(child<QLabel>(inspector, "rangeLength")->text(), QStringLiteral("Länge 00:02.000"));
    // The hint names the keys the user's set gives the transport, and follows a changed set.
    EXPECT_TRUE(child<QLabel>(inspector, "rangeHint")->text().startsWith(QStringLiteral("0 (Num) oder Leertaste spielt den Bereich.")))
        << child<QLabel>(inspector, "rangeHint")->text().toStdString();
    {
        PodcastCore::UserShortcuts keys = s.shortcuts();
        keys.set(PodcastCore::ShortcutCommand::playStop, {});
        s.setShortcuts(keys);
        EXPECT_EQ(child<QLabel>(inspector, "rangeHint")->text(),
                  QStringLiteral("Umschalt-Klick auf Spurnamen erweitert die Spurauswahl."));
        s.setShortcuts(PodcastCore::UserShortcuts());
    }
    const std::int64_t undo = undoCounts(s).undoCount();
    commit(fieldEdit(inspector, "rangeStart"), QStringLiteral("5"));
    EXPECT_EQ(s.editRange(), (PodcastCore::EditRange{144'000, 240'000}));
    s.setEditRange(PodcastCore::EditRange{48'000, 144'000});
    commit(fieldEdit(inspector, "rangeStart"), QStringLiteral("3"));
    EXPECT_FALSE(s.editRange());
    EXPECT_EQ(inspector.shownCase(), StudioInspector::Case::hint);
    EXPECT_EQ(undoCounts(s).undoCount(), undo); // selection only
}

TEST_F(InspectorTest, ChapterListAndWorkspaceButtons) {
    auto& s = makeStore();
    StudioInspector inspector(s);
    // The add button names the key the shortcut table gives chapters (the keypad's Enter), also after the
    // set changed.
    auto* add = child<QToolButton>(inspector, "addChapter");
    EXPECT_EQ(add->toolTip(), QStringLiteral("Kapitel am Cursor · Enter"));
    PodcastCore::UserShortcuts keys = s.shortcuts();
    keys.set(PodcastCore::ShortcutCommand::chapter, {PodcastCore::ShortcutChord("k", {}, false)});
    s.setShortcuts(keys);
    EXPECT_EQ(add->toolTip(), QStringLiteral("Kapitel am Cursor · K"));
    s.setShortcuts(PodcastCore::UserShortcuts{});
    EXPECT_TRUE(child<QLabel>(inspector, "noChapters")->isVisibleTo(&inspector));
    EXPECT_FALSE(child<QPushButton>(inspector, "exportChapters")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(inspector, "recoverRecordings")->isVisibleTo(&inspector));
    s.setSession(session());
    EXPECT_FALSE(child<QLabel>(inspector, "noChapters")->isVisibleTo(&inspector));
    EXPECT_TRUE(child<QPushButton>(inspector, "exportChapters")->isEnabled());
    s.setPendingRecordingCount(1);
    EXPECT_EQ(child<QPushButton>(inspector, "recoverRecordings")->text(),
              QStringLiteral("1 Spuraufnahme wiederherstellen"));
    EXPECT_TRUE(child<QPushButton>(inspector, "recoverRecordings")->isVisibleTo(&inspector));

    // Picking a chapter row selects it and puts it in view; its cross removes it as one step.
    const auto chapter = s.session().chapters[0];
    const std::int64_t revision = s.selection().focusRevision();
    child<QToolButton>(inspector, "chapterPick")->click();
    EXPECT_EQ(s.selection().selectedChapterID(), chapter.id);
    EXPECT_EQ(s.selection().timelineFocus(), chapter.position);
    EXPECT_EQ(s.selection().focusRevision(), revision + 1);
    const std::int64_t undo = undoCounts(s).undoCount();
    child<QToolButton>(inspector, "chapterRowRemove")->click();
    EXPECT_TRUE(s.session().chapters.empty());
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(inspector.shownCase(), StudioInspector::Case::hint);
}

TEST_F(InspectorTest, MixerFlagsFadersAndMasterMakeTheirUndoSteps) {
    auto& s = makeStore();
    MixerBuses mixer(s);
    ASSERT_EQ(mixer.stripCount(), 4);
    auto* strip2 = child<QWidget>(mixer, "subgroupStrip2");
    auto* mute = strip2->findChild<QToolButton*>(QStringLiteral("mute"));
    auto* solo = strip2->findChild<QToolButton*>(QStringLiteral("solo"));

    const std::int64_t undo = undoCounts(s).undoCount();
    mute->click();
    EXPECT_TRUE(s.session().subgroups[1].mute);
    EXPECT_FALSE(s.session().subgroups[0].mute);
    EXPECT_TRUE(mute->isChecked());
    EXPECT_TRUE(mute->styleSheet().contains(QStringLiteral("white;color:black")));
    s.undo();
    EXPECT_FALSE(s.session().subgroups[1].mute);
    EXPECT_FALSE(mute->isChecked());
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    solo->click();
    EXPECT_TRUE(solo->styleSheet().contains(QStringLiteral("yellow;color:black")));

    // A run of fader moves within a second is one step.
    clock.advance(2);
    auto* fader = strip2->findChild<KorvelPodcast::ChannelFader*>(QStringLiteral("level"))->fader();
    const auto geometry = KorvelPodcast::ConsoleFader::geometry(KorvelPodcast::MixerBuses::faderHeight);
    const std::int64_t before = undoCounts(s).undoCount();
    for (double db : {-1.0, -2.5, -4.0, -6.0}) {
        const QPointF beside(45, geometry.capCentreY(db));
        ConsoleTest::press(*fader, beside);
        ConsoleTest::release(*fader, beside);
        clock.advance(0.2);
    }
    EXPECT_NEAR(s.session().subgroups[1].volumeDB, -6.0, 1e-9);
    EXPECT_EQ(undoCounts(s).undoCount(), before + 1);

    // The master stays within -60 … +6 dB and its mute is its own step.
    auto* master = child<QWidget>(mixer, "masterStrip");
    auto* masterFader = master->findChild<KorvelPodcast::ChannelFader*>(QStringLiteral("level"));
    clock.advance(2);
    ConsoleTest::drag(*masterFader->fader(), {14, geometry.capCentreY(0)}, {14, -300});
    EXPECT_EQ(s.session().masterDB, 6.0);
    setMaster(s, 12);
    EXPECT_EQ(s.session().masterDB, 6.0);
    setMaster(s, -100);
    EXPECT_EQ(s.session().masterDB, -60.0);
    EXPECT_EQ(masterFader->readout()->text(), QStringLiteral("−60,0"));
    setMaster(s, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(s.session().masterDB, -60.0);
    master->findChild<QToolButton*>(QStringLiteral("mute"))->click();
    EXPECT_TRUE(s.session().masterMuted);

    // A rename stores each text and leaves a production record current.
    auto* name = strip2->findChild<QLineEdit*>(QStringLiteral("name"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Gaeste"));
    EXPECT_EQ(s.session().subgroups[1].name, "Gaeste");
    name->clear();
    QTest::keyClicks(name, QStringLiteral("x"));
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(s.session().subgroups[1].name, "");
    EXPECT_EQ(name->placeholderText(), QStringLiteral("Subgruppe"));

    // No editing: the row is disabled; a track-only change does not redraw it.
    const int applies = mixer.applyCount();
    updateTrack(s, s.session().tracks[0].id, "volume", [](PodcastCore::Track& t) { t.volumeDB = -3; });
    EXPECT_EQ(mixer.applyCount(), applies);
    s.setIsBusy(true);
    EXPECT_FALSE(mixer.isEnabled());
    s.setIsBusy(false);

    // The meters read the levels by subgroup number, also for a session that lists its subgroups out of
    // order.
    auto shuffled = s.session();
    std::swap(shuffled.subgroups[0], shuffled.subgroups[1]);
    s.setSession(shuffled);
    mixer.show();
    auto meters = s.transport().display();
    meters.channels["subgroup1"] = KorvelPodcast::ChannelLevel{0.5f, 0.5f, false, false};
    s.transport().setDisplay(meters);
    QCoreApplication::processEvents();
    auto peakOf = [&](int group) {
        return mixer.findChild<QWidget*>(QStringLiteral("subgroupStrip%1").arg(group))
            ->findChild<KorvelPodcast::ChannelLevelMeter*>(QStringLiteral("peak"))
            ->reading()
            .text;
    };
    EXPECT_EQ(peakOf(1), QStringLiteral("−6,0"));
    EXPECT_EQ(peakOf(2), QStringLiteral("−∞"));

    // Another number of subgroups shows that many strips.
    auto three = s.session();
    three.subgroups.pop_back();
    s.setSession(three);
    EXPECT_EQ(mixer.stripCount(), 3);
}

TEST_F(InspectorTest, RenamesLeaveAProductionRecordCurrent) {
    auto& s = makeStore();
    auto start = session();
    start.autopilot = PodcastCore::AutopilotRun{};
    start.autopilot->report.verified = true;
    s.setSession(start);
    s.selection().setSelectedClip(clipID(2));
    StudioInspector inspector(s);
    MixerBuses mixer(s);
    QTest::keyClicks(child<QLineEdit>(inspector, "clipName"), QStringLiteral("x"));
    QTest::keyClicks(child<QWidget>(mixer, "subgroupStrip1")->findChild<QLineEdit*>(QStringLiteral("name")),
                     QStringLiteral("y"));
    EXPECT_EQ(s.selected()->clip.name, "Clip 2x");
    EXPECT_EQ(s.session().subgroups[0].name.back(), 'y');
    EXPECT_FALSE(s.session().autopilot->report.stale);
    EXPECT_TRUE(s.session().autopilot->report.verified);
    // A change that is heard does make it stale.
    commit(fieldEdit(inspector, "clipGain"), QStringLiteral("-3"));
    EXPECT_TRUE(s.session().autopilot->report.stale);
}
