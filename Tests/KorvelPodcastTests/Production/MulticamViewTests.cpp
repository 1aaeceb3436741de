// The multicam views on a real store with three imported movies: the angle players' builds (hidden,
// shown, moved cuts, a changed camera clip, hiding, an unknown camera), the programme lane (grab, range,
// click, edge drag, pixels, broken zoom, editing off) and the camera cuts panel, offscreen.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/MulticamDisplay.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Production/CameraCutsPanel.hpp"
#include "KorvelPodcast/Production/MulticamAngles.hpp"
#include "KorvelPodcast/Production/MulticamProgramLane.hpp"
#include "KorvelPodcast/Production/ProductionWindow.hpp"
#include "KorvelPodcast/Production/StudioMulticam.hpp"
#include "KorvelPodcast/Production/StudioProduction.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcastTests/Production/MulticamFixtures.hpp"

#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace KorvelPodcast;
using namespace MulticamTest;
using PodcastCore::Session;

class MulticamViews : public MulticamStoreTest {
  protected:
    // Cameras 1 to 3, cuts at 0 (camera 1), 2 s (camera 2) and 4 s (camera 3).
    StudioStore& withCuts() {
        StudioStore& s = importedStore();
        StudioMulticam::toggleMulticam(s);
        s.videoPreviewWindow().close();
        settle(s);
        for (auto [at, camera] : {std::pair{2 * second, 2}, std::pair{4 * second, 3}}) {
            s.setCursor(at);
            StudioMulticam::chooseCamera(s, camera);
            settle(s);
        }
        EXPECT_EQ(s.session().video.multicam.cuts.size(), 3u);
        return s;
    }
    static const std::vector<PodcastCore::CameraCut>& cuts(StudioStore& s) {
        return s.session().video.multicam.cuts;
    }
    static std::int64_t refreshes(MulticamDisplay& d) {
        std::int64_t n = 0;
        for (std::size_t i = 0; i < MulticamDisplay::slotCount; ++i)
            n += d.angle(i).refreshes;
        return n;
    }
};

TEST_F(MulticamViews, AnglePlayersBuildOnlyWhatTheyShowAndOnlyWhenShown) {
    StudioStore& s = withCuts();
    MulticamDisplay d;
    const auto refreshWith = [&](const Session& x) { d.refresh(x, s.workRoot()); };

    // Hidden: edits only remember the session.
    refreshWith(s.session());
    Session edited = s.session();
    edited.video.multicam.cuts[1].frame += videoFrame;
    refreshWith(edited);
    EXPECT_EQ(refreshes(d), 0);

    // Shown: one build per camera, from the newest session.
    d.sync(second, false, true);
    EXPECT_EQ(refreshes(d), 3);
    EXPECT_TRUE(d.shown());
    const auto built = [&] {
        return d.angle(0).currentPlan() && d.angle(1).currentPlan() && d.angle(2).currentPlan();
    };
    ASSERT_TRUE(AppTest::runUntil(built, std::chrono::seconds(20)));
    // Each player decodes its own camera only.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& shown = d.angle(i).currentPlan()->sourceTimeline;
        EXPECT_FALSE(shown.multicam.enabled) << i;
        for (const auto& track : shown.tracks)
            EXPECT_EQ(track.isVisible, track.id == static_cast<std::int64_t>(i) + 1) << i << " " << track.id;
    }

    // Moved, added or removed cuts rebuild nothing; a changed camera clip rebuilds the used tiles.
    edited.video.multicam.cuts.pop_back();
    refreshWith(edited);
    EXPECT_EQ(refreshes(d), 3);
    edited.video.clips[1].name = "Neu";
    refreshWith(edited);
    EXPECT_EQ(refreshes(d), 6);

    // Playing, then hidden: the tiles pause; the unused slot is never synchronised.
    edited.video.multicam.cameraTracks.pop_back();
    refreshWith(edited);
    EXPECT_EQ(d.angle(2).refreshes, 2) << "an unused slot is cleared, not rebuilt";
    const auto unusedSyncs = d.angle(2).syncs;
    d.sync(2 * second, true, true);
    EXPECT_TRUE(d.angle(0).playing);
    EXPECT_EQ(d.angle(2).syncs, unusedSyncs);
    d.sync(2 * second, true, false);
    EXPECT_FALSE(d.angle(0).playing);
    EXPECT_FALSE(d.angle(1).playing);
    EXPECT_FALSE(d.shown());

    // An unknown camera: its slot says why, the others build.
    edited.video.multicam.cameraTracks = {1, 9};
    refreshWith(edited);
    d.sync(2 * second, false, true);
    EXPECT_EQ(d.angle(1).error(), "Quellkamera gehört nicht zur Multicam-Zuordnung.");
    EXPECT_FALSE(d.angle(0).error().has_value());

    // Programme off while shown: everything goes.
    edited.video.multicam.enabled = false;
    refreshWith(edited);
    EXPECT_FALSE(d.shown());
    EXPECT_TRUE(d.cameraTracks().empty());
}

TEST_F(MulticamViews, AngleStripLabelsFollowThePlayheadAndCutWhenClicked) {
    StudioStore& s = withCuts();
    Session named = s.session();
    named.video.tracks[1].name = "Gast";
    s.setSession(named);
    settle(s);
    MulticamAngles strip(s);
    strip.resize(960, 220);
    strip.show();
    ASSERT_EQ(strip.tiles(), 3);
    EXPECT_EQ(strip.label(2)->text(), QString::fromUtf8("2 · Gast"));
    s.setCursor(3 * second);
    EXPECT_TRUE(strip.label(2)->property("onScreen").toBool());
    EXPECT_FALSE(strip.label(1)->property("onScreen").toBool());
    // A click on the picture cuts like the key.
    const auto undo = undoCounts(s).undoCount();
    QTest::mouseClick(strip.findChild<QWidget*>("angleTile3"), Qt::LeftButton);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(cuts(s)[2].frame, 3 * second);
    EXPECT_TRUE(strip.label(3)->property("onScreen").toBool());

    // A camera that names no track is "Kamera".
    Session unknown = s.session();
    unknown.video.multicam.cameraTracks = {1, 2, 7};
    s.setSession(unknown);
    EXPECT_EQ(strip.label(3)->text(), QString::fromUtf8("3 · Kamera"));
}

// Hostile camera names below the pictures: "Video N" for a name with nothing visible, control characters as
// spaces, a right-to-left name isolated, a long name elided beside the others with the whole in the tooltip.
TEST_F(MulticamViews, AngleLabelsShowHostileNamesReadably) {
    StudioStore& s = withCuts();
    MulticamAngles strip(s);
    strip.resize(960, 220);
    strip.show();
    ASSERT_EQ(strip.tiles(), 3);
    const QString hebrew = QString::fromUtf8("\u05DE\u05D9\u05E7\u05E8\u05D5\u05E4\u05D5\u05DF");
    const QString long64 = QStringLiteral("Moderation Studio links mit Kondensatormikrofon und Poppschutz 1");
    const struct {
        const char* stored;
        QString whole;
    } rows[] = {
        {"", QStringLiteral("2 · Video 2")},
        {"   ", QStringLiteral("2 · Video 2")},
        {"Gast\a\x1b", QStringLiteral("2 · Gast  ")},
        {"\u05DE\u05D9\u05E7\u05E8\u05D5\u05E4\u05D5\u05DF",
         QStringLiteral("2 · ") + QChar(0x2068) + hebrew + QChar(0x2069)},
        {"Moderation Studio links mit Kondensatormikrofon und Poppschutz 1", QStringLiteral("2 · ") + long64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        Session named = s.session();
        named.video.tracks[1].name = row.stored;
        s.setSession(named);
        settle(s);
        QApplication::processEvents();
        auto* label = strip.label(2);
        // What a reader gets: the label's text, or where it is cut, its tooltip.
        EXPECT_EQ(label->toolTip().isEmpty() ? label->text() : label->toolTip(), row.whole);
        EXPECT_LE(label->geometry().right(), label->parentWidget()->width());
    }
    // Three cameras in 960 points: the long name does not fit a third and is elided.
    EXPECT_TRUE(strip.label(2)->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(strip.label(1)->toolTip(), QString());
}

class Lane : public MulticamViews {
  protected:
    // At 100 points a second: the cut lines lie at x 0, 200 and 400.
    StudioStore& laneStore() {
        StudioStore& s = withCuts();
        timelineState(s).setZoom(100);
        lane = std::make_unique<MulticamProgramLane>(s);
        lane->resize(800, MulticamProgramLane::laneHeight);
        lane->show();
        return s;
    }
    void press(double x, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(lane.get(), Qt::LeftButton, modifiers, QPoint(static_cast<int>(x), 17));
    }
    void move(double x) {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, 17), lane->mapToGlobal(QPointF(x, 17)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(lane.get(), &event);
    }
    void release(double x) {
        QTest::mouseRelease(lane.get(), Qt::LeftButton, {}, QPoint(static_cast<int>(x), 17));
    }
    QColor pixel(int x, int y = 17) { return lane->grab().toImage().pixelColor(x, y); }

    std::unique_ptr<MulticamProgramLane> lane;
};

TEST_F(Lane, GrabRangeAndClick) {
    StudioStore& s = laneStore();
    const auto c = cuts(s);
    struct Case {
        const char* name;
        double at;
        bool grabbed;
        Base::UUID selected;
    };
    // A grab needs less than 5 points; the start cut is never grabbed.
    for (const Case& k : std::vector<Case>{{"4.9 right of a cut", 204.9, true, c[1].id},
                                           {"5 left of a cut", 395, false, c[1].id},
                                           {"on the start cut", 1, false, c[0].id},
                                           {"inside a segment", 300, false, c[1].id}}) {
        SCOPED_TRACE(k.name);
        selectCameraCuts(s, {});
        press(k.at);
        EXPECT_EQ(lane->moving().has_value(), k.grabbed);
        EXPECT_EQ(s.selection().selectedCameraCuts(), std::set<Base::UUID>{k.selected});
        release(k.at);
        EXPECT_FALSE(lane->moving().has_value());
    }
    // A click seeks to the segment's cut; Shift extends, Ctrl toggles.
    s.setCursor(0);
    press(300);
    release(300);
    EXPECT_EQ(s.transport().display().position, 2 * second);
    press(500, Qt::ShiftModifier);
    release(500);
    EXPECT_EQ(s.selection().selectedCameraCuts().size(), 2u);
    press(500, Qt::ControlModifier);
    release(500);
    EXPECT_EQ(s.selection().selectedCameraCuts(), std::set<Base::UUID>{c[1].id});

    // A drag of 3 points is still a click; beyond it every crossed cut is selected.
    selectCameraCuts(s, {});
    press(100);
    move(103);
    EXPECT_EQ(s.selection().selectedCameraCuts(), std::set<Base::UUID>{c[0].id});
    move(450);
    EXPECT_EQ(s.selection().selectedCameraCuts().size(), 3u);
    const auto cursor = s.transport().display().position;
    release(450);
    EXPECT_EQ(s.transport().display().position, cursor) << "a drag does not seek";
}

TEST_F(Lane, EdgeDragCommitsOnceOrSpringsBack) {
    StudioStore& s = laneStore();
    const auto before = cuts(s);
    const auto undo = undoCounts(s).undoCount();
    press(201);
    move(230);
    move(249);
    ASSERT_TRUE(lane->previewFrame().has_value());
    EXPECT_EQ(*lane->previewFrame(), before[1].frame + 12 * videoFrame);
    EXPECT_EQ(undoCounts(s).undoCount(), undo) << "nothing is committed during the drag";
    release(249);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(cuts(s)[1].frame, 2 * second + 12 * videoFrame);

    // Past the neighbour: refused, the cut stays and the production window says why.
    press(249);
    move(480);
    release(480);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(cuts(s)[1].frame, 2 * second + 12 * videoFrame);
    EXPECT_EQ(production(s).error(), "Schnittposition überschreitet Nachbarschnitt oder Kamerabild.");
    // Never left of 0 while dragging.
    press(401);
    move(-300);
    EXPECT_EQ(lane->previewFrame(), 0);
    release(-300);
    EXPECT_EQ(cuts(s).size(), 3u);
}

TEST_F(Lane, PixelsSelectionLabelsAndBrokenZoom) {
    StudioStore& s = laneStore();
    const auto c = cuts(s);
    // Unselected: the alternating greys; selected: cyan.
    QColor even = pixel(100, 4);
    QColor odd = pixel(300, 4);
    EXPECT_NEAR(even.redF(), 0.18, 0.02);
    EXPECT_NEAR(odd.redF(), 0.14, 0.02);
    selectCameraCuts(s, {c[1].id});
    QColor selected = pixel(300, 4);
    EXPECT_GT(selected.greenF(), selected.redF() + 0.1);
    EXPECT_GT(selected.blueF(), selected.redF() + 0.1);

    // Labels only on segments wider than 16 points: 20 points at 10 a second, 14 at 7.
    const auto lit = [&](int from, int to) {
        const QImage image = lane->grab().toImage();
        int count = 0;
        for (int x = from; x < to; ++x)
            for (int y = 8; y < 26; ++y)
                if (image.pixelColor(x, y).redF() > 0.35)
                    ++count;
        return count;
    };
    EXPECT_GT(lit(203, 230), 0) << "K2 is drawn";
    timelineState(s).setZoom(10);
    EXPECT_GT(lit(23, 37), 0) << "a 20-point segment is labelled";
    timelineState(s).setZoom(7);
    EXPECT_EQ(lit(17, 26), 0) << "a 14-point segment has no label";

    // Zoom 0 or not a number draws clamped, and a press still finds its segment.
    for (double zoom : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        timelineState(s).setZoom(zoom);
        selectCameraCuts(s, {});
        EXPECT_FALSE(lane->grab().isNull());
        press(10);
        release(10);
        EXPECT_EQ(s.selection().selectedCameraCuts().size(), 1u);
    }
}

TEST_F(Lane, WithEditingOffAClickStillSeeksAndTheMenuFollowsTheSelection) {
    StudioStore& s = laneStore();
    startup(s).setIsRunning(true);
    ASSERT_FALSE(s.canEdit());
    s.setCursor(0);
    press(450);
    EXPECT_TRUE(s.selection().selectedCameraCuts().empty());
    release(450);
    EXPECT_EQ(s.transport().display().position, 4 * second);
    startup(s).setIsRunning(false);

    std::unique_ptr<QMenu> menu(lane->contextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    selectCameraCuts(s, {cuts(s)[2].id});
    menu.reset(lane->contextMenu(nullptr));
    ASSERT_TRUE(menu->actions()[1]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_TRUE(production(s).isPresented());
    EXPECT_EQ(production(s).tab(), 2);
    menu->actions()[1]->trigger();
    EXPECT_EQ(cuts(s).size(), 2u);
    EXPECT_EQ(lane->toolTip().contains(QString::fromUtf8("Strg-Klick")), true);
}

TEST_F(MulticamViews, PanelListsTimesAndRemovesCuts) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    StudioStore& s = withCuts();
    // Off the 25 fps grid, as a hand-edited document may hold it.
    Session half = s.session();
    half.video.multicam.cuts[1].frame = second + second / 2;
    s.setSession(half);
    CameraCutsPanel panel(s);
    panel.resize(600, 400);
    panel.show();
    CameraCutsModel& model = *panel.model();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(1, CameraCutsModel::secondsColumn).data().toString(), "1,500");
    EXPECT_EQ(model.index(1, CameraCutsModel::cameraColumn).data().toString(), "Kamera 2");
    EXPECT_EQ(panel.findChild<QPushButton*>("multicamToggle")->text(), "Multicam ausschalten");
    // The start row: no field to type in, nothing to remove.
    EXPECT_FALSE(model.flags(model.index(0, CameraCutsModel::secondsColumn)).testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(model.flags(model.index(0, CameraCutsModel::removeColumn)).testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(model.flags(model.index(0, CameraCutsModel::auditionColumn)).testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(model.flags(model.index(1, CameraCutsModel::secondsColumn)).testFlag(Qt::ItemIsEditable));

    // Typed seconds: a refusal shows the old value and the field's or the move's reason; German input moves,
    // snapped.
    const auto undo = undoCounts(s).undoCount();
    const struct {
        const char* typed;
        const char* refusal;
    } refused[] = {
        {"abc", "„Sekunden“: „abc“ ist keine Zahl."},
        {"NaN", "„Sekunden“: „NaN“ ist keine Zahl."},
        {"1e309", "„Sekunden“: „1e309“ ist keine Zahl."},
        {"1e9", "„Sekunden“: „1e9“ ist keine Zahl."},
        {"-1", "„Sekunden“ darf nicht negativ sein."},
        {"\u22126", "„Sekunden“ darf nicht negativ sein."},
        {"-0", "„Sekunden“ darf nicht negativ sein."},
        {"5", "Schnittposition überschreitet Nachbarschnitt oder Kamerabild."},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.typed);
        production(s).setError(std::nullopt);
        model.setData(model.index(1, CameraCutsModel::secondsColumn), QString::fromUtf8(row.typed), Qt::EditRole);
        EXPECT_EQ(model.index(1, CameraCutsModel::secondsColumn).data().toString(), "1,500");
        EXPECT_EQ(production(s).error(), row.refusal);
    }
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    model.setData(model.index(1, CameraCutsModel::secondsColumn), QStringLiteral("2,51"), Qt::EditRole);
    EXPECT_EQ(model.index(1, CameraCutsModel::secondsColumn).data().toString(), "2,520");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);

    // The selection is the store's; "Entfernen" removes exactly its row's cut and clears it.
    const auto c = cuts(s);
    selectCameraCuts(s, {c[1].id});
    EXPECT_EQ(panel.list()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(panel.findChild<QLabel*>("selectedCount")->text(), "1 ausgewählt");
    model.removeCut(2);
    EXPECT_EQ(cuts(s).size(), 2u);
    EXPECT_EQ(cuts(s)[1].id, c[1].id);
    EXPECT_TRUE(s.selection().selectedCameraCuts().empty());
    EXPECT_FALSE(panel.findChild<QPushButton*>("deleteSelectedCuts")->isEnabled());
    // "Vorhören" moves the playhead.
    model.auditionCut(1);
    EXPECT_EQ(s.transport().display().position, c[1].frame);

    // Editing off: the whole panel is disabled.
    startup(s).setIsRunning(true);
    EXPECT_FALSE(panel.isEnabled());
    startup(s).setIsRunning(false);
    QLocale::setDefault(QLocale::c());
}

// The sheet as shown to the user: it has no default button, so Return in the cut list acts on the current
// row only and never switches the programme.
TEST_F(MulticamViews, ReturnInTheCutListNeverTogglesTheProgramme) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    StudioStore& s = withCuts();
    StudioProduction::showProduction(s, 2);
    auto sheet = std::make_unique<ProductionSheet>(s, nullptr);
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    for (auto* button : sheet->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    auto* panel = qobject_cast<CameraCutsPanel*>(sheet->content());
    ASSERT_TRUE(panel);
    QTableView* list = panel->list();
    const auto undo = undoCounts(s).undoCount();
    const auto before = s.session().video.multicam;
    auto unchanged = [&] {
        EXPECT_TRUE(s.session().video.multicam.enabled);
        EXPECT_EQ(s.session().video.multicam.cuts, before.cuts);
        EXPECT_EQ(undoCounts(s).undoCount(), undo);
        EXPECT_TRUE(production(s).isPresented());
        EXPECT_EQ(production(s).tab(), 2);
    };
    // Keys go where the keyboard sends them: to the focus widget, else to the window.
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : sheet.get(), key, modifiers);
    };
    // Where the sheet opened, then on the start row, whose field is closed: nothing happens.
    press(Qt::Key_Return);
    unchanged();
    auto clickRow = [&](int row) {
        const QRect cell = list->visualRect(list->model()->index(row, CameraCutsModel::cameraColumn));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    };
    clickRow(0);
    ASSERT_EQ(s.selection().selectedCameraCuts(), std::set<Base::UUID>{before.cuts[0].id});
    EXPECT_TRUE(list->hasFocus()) << "the list keeps the keyboard after a click";
    press(Qt::Key_Return);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(list->indexWidget(list->model()->index(0, CameraCutsModel::secondsColumn)));
    unchanged();

    // A later row: Return opens its seconds field; the typed value and Return move that cut only.
    clickRow(1);
    press(Qt::Key_Return);
    const QModelIndex seconds = list->model()->index(1, CameraCutsModel::secondsColumn);
    auto* field = qobject_cast<QLineEdit*>(list->indexWidget(seconds));
    ASSERT_TRUE(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("2,4"));
    // The field is not torn down under the view while it commits: Qt reports nothing.
    static std::vector<std::string> messages;
    messages.clear();
    struct Capture {
        QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                messages.push_back(text.toStdString());
            });
        ~Capture() { qInstallMessageHandler(previous); }
    };
    {
        Capture capture;
        press(Qt::Key_Return);
        ASSERT_TRUE(AppTest::runUntil([&] { return list->indexWidget(seconds) == nullptr; }));
    }
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_TRUE(s.session().video.multicam.enabled);
    EXPECT_EQ(cuts(s)[1].frame, 2 * second + 10 * videoFrame);
    EXPECT_EQ(cuts(s)[2].frame, before.cuts[2].frame);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_TRUE(production(s).isPresented());
    QLocale::setDefault(QLocale::c());
}

} // namespace
