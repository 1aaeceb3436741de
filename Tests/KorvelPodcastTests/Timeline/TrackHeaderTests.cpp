// Track headers on the real store, offscreen: which controls each row height shows and how tall the fader
// is, the height presets, the reorder commands as a table over four tracks, select all, and drops of track
// references on a header's halves, with the payloads and states that must be refused before a drop is
// accepted.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/TrackHardwareOutputMenu.hpp"
#include "KorvelPodcast/Timeline/TrackHeader.hpp"
#include "KorvelPodcast/Timeline/TrackOrder.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLayout>
#include <QMenu>
#include <QMimeData>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace AppTest;
using KorvelPodcast::StudioStore;
using KorvelPodcast::TimelineCanvas;
using KorvelPodcast::TrackFlag;
using KorvelPodcast::TrackHeader;
using PodcastCore::Clip;
using PodcastCore::Session;
using PodcastCore::Track;

namespace {

// The id depends on n alone, so a track built again with the same n replaces its predecessor under
// the same identity.
Track named(std::uint8_t n, const std::string& name, std::int64_t channels = 1) {
    return Track::make(TestSupport::fixedID(n, 0x71), name, 0, channels, 0, 0, 0, false, false, false, 0);
}

// Tracks A, B, C, D, 96 points high so that all four rows fit the canvas.
Session abcd() {
    Session s = Session::podcast();
    s.tracks = {named(1, "A"), named(2, "B"), named(3, "C"), named(4, "D")};
    for (auto& t : s.tracks)
        t.displayHeight = 96;
    return s;
}

// Joins the names into one word, which lets the reorder tests compare whole orders such as "ADBC".
std::string order(const Session& s) {
    std::string out;
    for (const auto& t : s.tracks)
        out += t.name;
    return out;
}

// Searches all descendants by object name and returns nullptr if there is none of type W. Callers
// that dereference the result at once rely on the control existing, even if hidden.
template <class W> W* child(QWidget& parent, const char* name) {
    return parent.findChild<W*>(QString::fromLatin1(name));
}

bool shown(QWidget& header, const char* name) {
    QWidget* w = child<QWidget>(header, name);
    // Visibility is judged relative to the header, so a control inside a hidden row counts as
    // hidden, whatever the state of the window. A missing control counts as not shown.
    return w != nullptr && w->isVisibleTo(&header);
}

// Holds the canvas for tests that need real rows. Tests that build a TrackHeader by themselves use
// the store alone.
class Headers : public StoreTest {
  protected:
    StudioStore& open(Session session) {
        StudioStore& s = makeStore();
        s.setSession(std::move(session));
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(1218, 800);
        canvas->show();
        // Lets pending show and layout events run, so that the headers have their positions before
        // header() sorts by them.
        QApplication::processEvents();
        return s;
    }
    // The order of findChildren is not the order on screen, so the headers are sorted by y: index
    // 0 is the top row. After a reorder the same index can mean another track, so call it again
    // instead of keeping the result.
    TrackHeader& header(int index) {
        auto headers = canvas->findChildren<TrackHeader*>();
        std::sort(headers.begin(), headers.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        return *headers.at(index);
    }
    // A drop of plain text at a header's y; whether the header accepted the drag on entering and the drop.
    std::pair<bool, bool> dropText(TrackHeader& target, const QString& text, int y) {
        // Lives on the stack for both events, which merely point to it; sendEvent delivers them
        // synchronously, so it outlives their use.
        QMimeData data;
        data.setText(text);
        const QPoint at(40, y);
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        // The drop is sent even if entering was refused, so the header's own check on dropping is
        // tested too.
        QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &drop);
        return {enter.isAccepted(), drop.isAccepted()};
    }
    // Reads the id from the current session, so after a reorder the index refers to the new order.
    QString reference(std::size_t index) {
        return QStringLiteral("studio-track:a:") +
               QString::fromStdString(store->session().tracks[index].id.text());
    }
    // As a member of the derived class it is destroyed before the members of StoreTest.
    std::unique_ptr<TimelineCanvas> canvas;
};

} // namespace

// Checks the thresholds at which a row gains controls, using a header without a canvas whose
// height the test supplies.
TEST_F(Headers, RowHeightDecidesControlsAndFaderHeight) {
    StudioStore& s = makeStore();
    Session session = abcd();
    s.setSession(session);
    struct Case {
        double height;
        bool fader, value, pan, routing, inserts, compact;
        int faderHeight, spacing;
    };
    // The fader appears at 96; its value, the pan and the routing are there at 140; the inserts
    // come at 200, compact at first and full-sized from 220 on. From 140 up the fader is the row
    // height less 64, so 200 gives 136 and 244 gives 180; at 96, with fewer controls around it, it
    // is 96 − 42 = 54.
    const std::vector<Case> cases = {
        {95, false, false, false, false, false, false, 0, 3},
        {96, true, false, false, false, false, false, 54, 3},
        {140, true, true, true, true, false, false, 76, 3},
        {200, true, true, true, true, true, true, 136, 3},
        {220, true, true, true, true, true, false, 156, 5},
        {244, true, true, true, true, true, false, 180, 5},
    };
    for (const Case& c : cases) {
        double h = c.height;
        // The header takes its height from this callback and not from the track's displayHeight,
        // which stays at 96. The callback refers to h, which is declared first and so outlives the
        // header.
        TrackHeader head(
            s, session.tracks[0].id, [&h] { return h; }, {}, {}, nullptr);
        // No canvas lays this header out, so its size has to match the callback by hand.
        head.resize(218, static_cast<int>(h));
        head.show();
        QApplication::processEvents();
        EXPECT_TRUE(shown(head, "trackSelect")) << h;
        EXPECT_TRUE(shown(head, "trackFlagR") && shown(head, "trackFlagS") && shown(head, "trackFlagM")) << h;
        EXPECT_TRUE(shown(head, "trackMeter") && shown(head, "trackHeightMenu")) << h;
        EXPECT_EQ(shown(head, "trackFader"), c.fader) << h;
        EXPECT_EQ(shown(head, "trackFaderValue"), c.value) << h;
        EXPECT_EQ(shown(head, "trackPanRow"), c.pan) << h;
        EXPECT_EQ(shown(head, "trackRoutingRow"), c.routing) << h;
        EXPECT_EQ(shown(head, "trackInserts"), c.inserts) << h;
        // Below 96 the fader is hidden, and the 0 in the table is not compared.
        if (c.fader) {
            EXPECT_EQ(child<QWidget>(head, "consoleFader")->height(), c.faderHeight) << h;
        }
        if (c.inserts) {
            EXPECT_EQ(child<QWidget>(head, "insertSlot0")->height(), c.compact ? 15 : 17) << h;
        }
        EXPECT_EQ(head.findChild<QLayout*>(QStringLiteral("trackControls"))->spacing(), c.spacing) << h;
        // Every shown control lies inside the row.
        for (auto* w : head.findChildren<QWidget*>()) {
            // Limited to direct children, because geometry() is relative to the parent; for deeper
            // widgets it could not be compared with the row height.
            if (w->isVisibleTo(&head) && w->parentWidget() == &head) {
                EXPECT_LE(w->geometry().bottom(), static_cast<int>(h))
                    << h << " " << w->objectName().toStdString();
            }
        }
    }
}

TEST_F(Headers, AccessibleNamesTellTheTracksApartWithTheirValues) {
    Session session = abcd();
    session.tracks[1].name = "Gast 1";
    session.tracks[1].volumeDB = -6;
    session.tracks[1].mute = true;
    const std::string wide(64, 'W'); // a name wider than the header
    session.tracks[2].name = wide;
    // Four rows of 244 make 976 points, more than the canvas's 800. The headers are still found,
    // since header() searches the children and not the visible area.
    for (auto& track : session.tracks)
        track.displayHeight = 244;
    StudioStore& s = open(session);
    // A set drops duplicates: four controls on four tracks must give 16 entries, and two controls
    // with the same name would give fewer.
    std::set<QString> names;
    for (std::size_t i = 0; i < session.tracks.size(); ++i) {
        TrackHeader& head = header(static_cast<int>(i));
        QAccessibleInterface* fader = QAccessible::queryAccessibleInterface(child<QWidget>(head, "consoleFader"));
        ASSERT_NE(fader, nullptr);
        names.insert(fader->text(QAccessible::Name));
        for (const char* flag : {"trackFlagR", "trackFlagS", "trackFlagM"})
            names.insert(child<QWidget>(head, flag)->accessibleName());
    }
    EXPECT_EQ(names.size(), 4 * session.tracks.size()) << "every control of every track has a name of its own";
    TrackHeader& second = header(1);
    QAccessibleInterface* fader = QAccessible::queryAccessibleInterface(child<QWidget>(second, "consoleFader"));
    EXPECT_EQ(fader->text(QAccessible::Name), QStringLiteral("Lautstärke Spur 2 „Gast 1“"));
    // The value is written with a true minus sign and a decimal comma, not with an ASCII hyphen
    // and a point.
    EXPECT_EQ(fader->text(QAccessible::Value), QStringLiteral("−6,0 dB"));
    EXPECT_EQ(child<QWidget>(second, "trackFlagM")->accessibleName(), QStringLiteral("Stumm Spur 2 „Gast 1“"));
    EXPECT_EQ(child<QWidget>(second, "trackFlagM")->accessibleDescription(), QStringLiteral("an"));
    EXPECT_EQ(child<QWidget>(second, "trackFlagS")->accessibleDescription(), QStringLiteral("aus"));
    // The name cut short in the header is whole in its tooltip; a short one is not repeated there.
    EXPECT_TRUE(child<QWidget>(header(2), "trackSelect")->toolTip().startsWith(QString::fromStdString(wide)));
    EXPECT_FALSE(child<QWidget>(second, "trackSelect")->toolTip().contains(QStringLiteral("Gast 1")));

    // A rename and a new order are read again.
    Session next = s.session();
    next.tracks[1].name = "Moderation";
    // The renamed track moves from second to first place, so its accessible name must change in
    // both parts, number and title.
    std::swap(next.tracks[0], next.tracks[1]);
    s.setSession(next);
    QApplication::processEvents();
    QStringList after;
    // The order of the headers does not matter here, because the list is just searched for the
    // expected name.
    for (TrackHeader* head : canvas->findChildren<TrackHeader*>())
        after << QAccessible::queryAccessibleInterface(child<QWidget>(*head, "consoleFader"))->text(QAccessible::Name);
    EXPECT_TRUE(after.contains(QStringLiteral("Lautstärke Spur 1 „Moderation“"))) << after.join(", ").toStdString();

    // A name with nothing visible (combining marks only) shows its number; BEL shows as a space.
    next.tracks[0].name = "\u0301\u0308";
    next.tracks[3].name = "Gast\aStudio";
    // "next" still holds the swapped order, so the name of combining marks belongs to the first
    // row and the one with BEL to the fourth.
    s.setSession(next);
    QApplication::processEvents();
    EXPECT_EQ(child<QAbstractButton>(header(0), "trackSelect")->text(), QStringLiteral("Spur 1"));
    EXPECT_EQ(child<QAbstractButton>(header(3), "trackSelect")->text(), QStringLiteral("Gast Studio"));
    // The console's controls say the same: no empty quotes, no control character read aloud.
    EXPECT_EQ(child<QWidget>(header(0), "trackFlagM")->accessibleName(), QStringLiteral("Stumm Spur 1"));
    EXPECT_EQ(child<QWidget>(header(3), "trackFlagS")->accessibleName(),
              QStringLiteral("Solo Spur 4 „Gast Studio“"));
}

TEST_F(Headers, RoutingChoicesCameraSoundAndLockedEditing) {
    StudioStore& s = makeStore();
    Session session = abcd();
    // Takes B's place under the same id, now with two channels, so its picker must offer pairs.
    session.tracks[1] = named(2, "Stereo", 2);
    session.tracks[0].inputChannel = 5; // beyond the device: still offered, in order
    s.setSession(session);
    s.audioDevices().setDevices({{7, "Zwei", 2, 2}});
    s.audioDevices().setInputDevice(7);
    auto labels = [](QComboBox* box) {
        std::vector<std::string> out;
        for (int i = 0; i < box->count(); ++i)
            out.push_back(box->itemText(i).toStdString());
        return out;
    };
    // A height of 160 is enough for the routing row with the pickers, which is shown at 140
    // already.
    TrackHeader mono(
        s, session.tracks[0].id, [] { return 160.0; }, {}, {}, nullptr);
    // "1" and "2" come from the device; "6" is the stored index 5, kept so that the picker can
    // show the current value.
    EXPECT_EQ(labels(child<QComboBox>(mono, "trackInput")), (std::vector<std::string>{"1", "2", "6"}));
    EXPECT_EQ(child<QComboBox>(mono, "trackInput")->currentText(), "6");
    TrackHeader stereo(
        s, session.tracks[1].id, [] { return 160.0; }, {}, {}, nullptr);
    EXPECT_EQ(labels(child<QComboBox>(stereo, "trackInput")), (std::vector<std::string>{"1–2"}));
    EXPECT_EQ(child<QComboBox>(stereo, "trackRoute")->itemText(0), "Master");
    EXPECT_TRUE(shown(stereo, "inputMonitorButton"));

    // The output menu: absent on a 2-output device without a stored pair, present with 4 outputs.
    auto outputMenu = [](QWidget& head) {
        auto* menu = head.findChild<KorvelPodcast::TrackHardwareOutputMenu*>();
        return menu != nullptr && menu->isVisibleTo(&head);
    };
    s.audioDevices().setOutputDevice(7);
    mono.refresh();
    EXPECT_FALSE(outputMenu(mono));
    // The id stays 7, so the chosen output device is the same one, now with the pair 3–4. No
    // refresh() is called here, unlike above: the header must hear of the change by itself.
    s.audioDevices().setDevices({{7, "Vier", 2, 4}});
    EXPECT_TRUE(outputMenu(mono)) << "a device change reaches the header";
    // The pickers and their lists in the small 9-pixel font; the output menu keeps the header's own.
    for (const char* name : {"trackInput", "trackRoute"}) {
        auto* box = child<QComboBox>(mono, name);
        EXPECT_EQ(box->font().pixelSize(), 9) << name;
        // The drop-down list is a widget of its own, so its font is checked separately from the
        // box.
        EXPECT_EQ(box->view()->font().pixelSize(), 9) << name;
    }
    EXPECT_EQ(mono.findChild<KorvelPodcast::TrackHardwareOutputMenu*>()->font(), mono.font());
    s.audioDevices().setDevices({{7, "Zwei", 2, 2}});
    EXPECT_FALSE(outputMenu(mono));

    // Camera sound: no input picker, and "R" stays disabled while editing is allowed.
    session.tracks[2].videoTrackID = 1;
    s.setSession(session);
    TrackHeader camera(
        s, session.tracks[2].id, [] { return 160.0; }, {}, {}, nullptr);
    EXPECT_FALSE(child<QWidget>(camera, "trackInput")->isVisibleTo(&camera));
    EXPECT_FALSE(child<QWidget>(camera, "trackFlagR")->isEnabled());
    // Shows that the camera track is not locked as a whole: "R" alone is disabled, mute still
    // works.
    EXPECT_TRUE(child<QWidget>(camera, "trackFlagM")->isEnabled());

    // Busy: the editing controls are disabled, the name button is not.
    s.setIsBusy(true);
    mono.refresh();
    for (const char* name : {"trackFlagR", "trackFlagS", "trackFlagM", "trackFader", "trackPan", "trackInput",
                             "trackRoute", "trackColor", "trackHeightMenu", "heightGrip", "trackOrderGrip"})
        EXPECT_FALSE(child<QWidget>(mono, name)->isEnabled()) << name;
    // Selecting a track is not an edit, so it stays possible while the store is busy.
    EXPECT_TRUE(child<QWidget>(mono, "trackSelect")->isEnabled());
    // Created without a parent, so the test owns the menu and deletes it below.
    QMenu* menu = mono.contextMenu(nullptr);
    // The blank in "Spur " matters: it keeps entries such as "Spurhöhe · Groß" and "Spurclips
    // färben" out of this check.
    for (QAction* a : menu->actions())
        if (a->text().startsWith(QStringLiteral("Spur "))) {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    delete menu;
}

TEST_F(Headers, SwitchesAndMenusEndInStoreCommands) {
    StudioStore& s = open(abcd());
    // The reference is used across several session changes, so the header of an unchanged track
    // has to be kept and updated, not replaced.
    TrackHeader& a = header(0);
    const std::int64_t undo = undoCounts(s).undoCount();
    child<QAbstractButton>(a, "trackFlagM")->click();
    child<QAbstractButton>(a, "trackFlagS")->click();
    child<QAbstractButton>(a, "trackFlagR")->click();
    EXPECT_TRUE(s.session().tracks[0].mute && s.session().tracks[0].solo && s.session().tracks[0].armed);
    EXPECT_TRUE(child<TrackFlag>(a, "trackFlagM")->active()) << "the header follows the store";
    // Mute, solo and arm are three separate commands, hence three undo steps.
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 3);
    // Changes of another track or of the playhead leave this header's controls alone.
    const int rebuilds = header(0).rebuilds();
    child<QAbstractButton>(header(3), "trackFlagM")->click();
    s.setCursor(48000);
    EXPECT_EQ(header(0).rebuilds(), rebuilds);

    // The height menu checks the preset within half a point; choosing "Klein" stores 96 as one step.
    auto checked = [](QWidget& head) {
        // Joins the texts of all checked entries, so two checked presets would show up as well as
        // none.
        std::string out;
        for (QAction* action : child<QToolButton>(head, "trackHeightMenu")->menu()->actions())
            if (action->isChecked())
                out += action->text().toStdString();
        return out;
    };
    auto* menu = child<QToolButton>(a, "trackHeightMenu")->menu();
    menu->actions().at(1)->trigger(); // "Mittel"
    EXPECT_DOUBLE_EQ(s.session().tracks[0].displayHeight, 222);
    EXPECT_EQ(checked(header(0)), "Mittel");
    // 223 is one point away from the preset 222, more than the half point allowed, so no entry
    // stays checked.
    KorvelPodcast::Editing::setTrackHeight(s, s.session().tracks[0].id, 223);
    EXPECT_EQ(checked(header(0)), "");
    const std::int64_t before = undoCounts(s).undoCount();
    menu->actions().at(0)->trigger(); // "Klein"
    EXPECT_DOUBLE_EQ(s.session().tracks[0].displayHeight, 96);
    EXPECT_EQ(undoCounts(s).undoCount(), before + 1);

    // The context menu's presets and the name button.
    QMenu* context = header(1).contextMenu(nullptr);
    // Confirms that index 2 is the preset "Groß" before it is triggered.
    ASSERT_EQ(context->actions().at(2)->text(), "Spurhöhe · Groß");
    context->actions().at(2)->trigger();
    EXPECT_DOUBLE_EQ(s.session().tracks[1].displayHeight, 360);
    delete context;
    // "Spurclips färben" colours every clip of the track as one step.
    Session coloured = s.session();
    // The asset and the clips come from separate monoAsset() calls, so these must return the same
    // id, or the clips would have no source.
    coloured.assets.push_back(monoAsset());
    // The clips start at 48,000 and 96,000 and are 24,000 long, so they do not overlap.
    for (std::uint8_t n : {1, 2})
        coloured.tracks[2].clips.push_back(
            Clip::make(clipID(n), monoAsset().id, "K", n * 48000, 0, 24000, 0, 0, 0));
    s.setSession(coloured);
    QMenu* colours = header(2).contextMenu(nullptr);
    QMenu* sub = colours->findChild<QMenu*>();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), "Spurclips färben");
    const std::int64_t beforeColour = undoCounts(s).undoCount();
    // The position in the submenu is the colour number: entry 3 stores colour 3 on both clips and
    // on the track, together in one step.
    sub->actions().at(3)->trigger();
    EXPECT_EQ(s.session().tracks[2].clips[0].color, 3);
    EXPECT_EQ(s.session().tracks[2].clips[1].color, 3);
    EXPECT_EQ(undoCounts(s).undoCount(), beforeColour + 1);
    EXPECT_EQ(studioStatus(s).status(), "Clipfarbe geändert · Kanalfläche bleibt schwarz.");
    EXPECT_EQ(s.session().tracks[2].color, 3);
    sub->actions().at(3)->trigger();
    EXPECT_EQ(undoCounts(s).undoCount(), beforeColour + 2) << "the same colour again is a step of its own";
    delete colours;
    child<QAbstractButton>(header(2), "trackSelect")->click();
    EXPECT_EQ(s.selection().selectedTrack(), s.session().tracks[2].id);
}

TEST_F(Headers, ReorderCommandsAsATable) {
    struct Case {
        const char* name;
        // Positions in the order A, B, C, D, E; 4 is the camera sound E.
        std::size_t moved, target;
        bool after;
        std::string expected;
        bool step;
    };
    // The moved track is taken out first and then put beside the target: ABCD without D is ABC,
    // and D before B gives ADBC. A track already beside its target, or dropped on itself, leaves
    // the order as it was and costs no undo step.
    const std::vector<Case> cases = {
        {"D before B", 3, 1, false, "ADBC", true},
        {"A after C", 0, 2, true, "BCAD", true},
        {"B before C: its own place", 1, 2, false, "ABCD", false},
        {"C after B: its own place", 2, 1, true, "ABCD", false},
        {"onto itself", 2, 2, false, "ABCD", false},
        {"onto camera sound", 0, 4, false, "ABCDE", false},
    };
    for (const Case& c : cases) {
        StudioStore& s = makeStore();
        Session session = abcd();
        session.tracks.push_back(named(5, "E", 2));
        session.tracks[4].videoTrackID = 1; // camera sound: no reorder target
        s.setSession(session);
        studioStatus(s).setStatus("");
        const std::int64_t undo = undoCounts(s).undoCount();
        reorderAudioTrack(s, session.tracks[c.moved].id, session.tracks[c.target].id, c.after);
        // The rows with four letters leave out E, which stays last in each of them, so it is added
        // here.
        const std::string want = c.expected.size() == 4 ? c.expected + "E" : c.expected;
        EXPECT_EQ(order(s.session()), want) << c.name;
        EXPECT_EQ(undoCounts(s).undoCount(), undo + (c.step ? 1 : 0)) << c.name;
        // The status was emptied before the call, so a refused or needless move must leave it
        // empty.
        EXPECT_EQ(studioStatus(s).status(), c.step ? "Spurreihenfolge geändert." : "") << c.name;
        if (c.step) {
            s.undo();
            EXPECT_EQ(order(s.session()), "ABCDE") << c.name;
        }
    }

    // A busy store reorders nothing.
    StudioStore& s = makeStore();
    s.setSession(abcd());
    s.setIsBusy(true);
    // On an idle store this would move D before A and give "DABC".
    reorderAudioTrack(s, s.session().tracks[3].id, s.session().tracks[0].id, false);
    EXPECT_EQ(order(s.session()), "ABCD");

    // Video tracks go by their number wherever it stands: number 3 behind number 1.
    StudioStore& v = makeStore();
    Session video = abcd();
    video.video.tracks.clear();
    // Numbers and positions differ on purpose. Taking 3 out leaves 2, 1, 4, and putting it after 1
    // gives 2, 1, 3, 4.
    for (std::int64_t n : {2, 1, 4, 3})
        video.video.tracks.push_back(PodcastCore::VideoTrack::make(n));
    v.setSession(video);
    reorderVideoTrack(v, 3, 1, true);
    std::vector<std::int64_t> numbers;
    for (const auto& t : v.session().video.tracks)
        numbers.push_back(t.id);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{2, 1, 3, 4}));
    EXPECT_EQ(studioStatus(v).status(), "Kamerareihenfolge geändert.");
}

TEST_F(Headers, SelectAllCoversEveryClipOrLeavesTheRange) {
    // Empty session: nothing selected, single selections cleared, the range kept.
    StudioStore& s = makeStore();
    Session empty = Session::podcast();
    empty.tracks = {};
    s.setSession(empty);
    // This id belongs to no track of the empty session, and select all must still clear it.
    s.selection().setSelectedTrack(TestSupport::fixedID(9, 0x71));
    // Without a clip there is no span to replace the range with, so 100 … 200 has to survive.
    s.setEditRange(PodcastCore::EditRange(100, 200));
    selectAllTimeline(s);
    EXPECT_TRUE(s.selection().selectedTimelineClips().empty());
    EXPECT_FALSE(s.selection().selectedTrack().has_value());
    ASSERT_TRUE(s.editRange().has_value());
    EXPECT_EQ(s.editRange()->lower, 100);
    EXPECT_EQ(s.editRange()->upper, 200);

    // One clip over 48,000 … 96,000 on the second track: its span, all tracks, the first one focused.
    StudioStore& t = makeStore();
    Session one = abcd();
    one.assets.push_back(monoAsset());
    // Start 48,000 plus length 48,000 gives the range end 96,000 expected below.
    one.tracks[1].clips.push_back(Clip::make(clipID(1), monoAsset().id, "Eins", 48000, 0, 48000, 0, 0, 0));
    t.setSession(one);
    const std::int64_t undo = undoCounts(t).undoCount();
    KorvelPodcast::EditorDispatch::perform(
        t, PodcastCore::EditorAction{PodcastCore::EditorAction::Kind::selectAll});
    ASSERT_TRUE(t.editRange().has_value());
    EXPECT_EQ(t.editRange()->lower, 48000);
    EXPECT_EQ(t.editRange()->upper, 96000);
    // The focus goes to the first track, although the clip lies on the second.
    EXPECT_EQ(t.selection().selectedTrack(), one.tracks[0].id);
    EXPECT_EQ(t.selection().selectedTracks().size(), 4u);
    EXPECT_EQ(t.selection().selectedTimelineClips(), (std::set<Base::UUID>{clipID(1)}));
    // Selecting changes no session content, so it adds no undo step.
    EXPECT_EQ(undoCounts(t).undoCount(), undo);

    // While a job runs nothing is selected.
    StudioStore& u = makeStore();
    u.setSession(one);
    u.setIsBusy(true);
    selectAllTimeline(u);
    EXPECT_TRUE(u.selection().selectedTimelineClips().empty());
}

TEST_F(Headers, DropOnUpperAndLowerHalf) {
    StudioStore& s = open(abcd());
    // D onto B's upper half: before B.
    auto [entered, dropped] = dropText(header(1), reference(3), 10);
    // Both answers are needed: the header must accept the reference on entering and again on the
    // drop.
    EXPECT_TRUE(entered && dropped);
    EXPECT_EQ(order(s.session()), "ADBC");
    EXPECT_EQ(studioStatus(s).status(), "Spurreihenfolge geändert.");
    // A onto C's lower half: after C. The middle itself counts as the upper half.
    dropText(header(3), reference(0), 90);
    // Row 3 was C in "ADBC", and 90 lies in the lower half of a 96-point row, so A lands behind
    // it.
    EXPECT_EQ(order(s.session()), "DBCA");
    // The rows now read D, B, C, A, so reference(3) is A and row 0 is D. 48 is exactly half of 96
    // and counts as upper, which puts A before D.
    dropText(header(0), reference(3 /* A */), 48);
    EXPECT_EQ(order(s.session()), "ADBC");
    // Lower-case UUID text from another program is the same track.
    dropText(header(3),
             QStringLiteral("studio-track:a:") +
                 QString::fromStdString(s.session().tracks[0].id.text()).toLower(),
             80);
    // 80 is in the lower half of row 3, which is C again, so A moves behind it as before.
    EXPECT_EQ(order(s.session()), "DBCA");
}

TEST_F(Headers, PayloadsAndStatesRefusedBeforeTheDrop) {
    StudioStore& s = open(abcd());
    // The text form of a UUID has 36 characters, so left(35) is one short, and with "G" added it
    // has the right length but a wrong digit.
    const QString d = QString::fromStdString(s.session().tracks[3].id.text());
    const std::vector<QString> refused = {
        QStringLiteral("a:") + d,                                             // no prefix
        QStringLiteral("studio-track:") + d,                                  // no kind
        QStringLiteral("studio-track:v:1"),                                   // the other kind
        QStringLiteral("studio-track:a:") + d.left(35),                       // too short
        QStringLiteral("studio-track:a:") + d.left(35) + QStringLiteral("G"), // not hexadecimal
        QStringLiteral("studio-track:a:") + d + QStringLiteral(" "),          // trailing text
        QStringLiteral("studio-track:a:") + QString(d).replace(8, 1, QStringLiteral("x")),
        QStringLiteral("studio-track:a:") +
            Base::UUID::random().text().c_str(), // no such track: accepted but no change
        QStringLiteral("studio-track:a:") + d + QString(64, QChar('0')), // oversized
        QStringLiteral(" studio-track:a:") + d,
        QString(),
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        // At y 10 an accepted reference to D would give "ADBC", so a payload wrongly let through
        // would show in the order as well.
        const auto [entered, dropped] = dropText(header(1), refused[i], 10);
        // Row 7 has the correct form but a random id. The header checks the form alone; whether
        // the track exists is decided by the store on the drop, which then changes nothing.
        if (i == 7) {
            EXPECT_TRUE(entered) << "a well-formed reference is taken; the store finds no track";
        } else {
            EXPECT_FALSE(entered) << refused[i].toStdString();
            EXPECT_FALSE(dropped) << refused[i].toStdString();
        }
        EXPECT_EQ(order(s.session()), "ABCD") << refused[i].toStdString();
    }
    // The video form: digits only, within 64 bits, and only on video headers.
    using KorvelPodcast::TrackOrder::parse;
    EXPECT_EQ(std::get<std::int64_t>(*parse("studio-track:v:12")), 12);
    // The largest 64-bit value still parses; one more, in the list below, is refused instead of
    // wrapping round.
    EXPECT_EQ(std::get<std::int64_t>(*parse("studio-track:v:9223372036854775807")), INT64_MAX);
    // Signs, blanks, trailing letters and an empty number are refused as well, and so is a kind
    // other than "a" or "v".
    for (const char* text : {"studio-track:v:", "studio-track:v:-1", "studio-track:v:+1", "studio-track:v:1x",
                             "studio-track:v:9223372036854775808", "studio-track:v:99999999999999999999999",
                             "studio-track:v: 1", "studio-track:x:1"})
        EXPECT_FALSE(parse(text).has_value()) << text;

    // Busy or recording: even D's own reference is refused on entering.
    for (int state = 0; state < 2; ++state) {
        state == 0 ? s.setIsBusy(true) : s.setIsRecording(true);
        // The payload is a valid reference to D, so the refusal can come from the busy or
        // recording state alone.
        const auto [entered, dropped] = dropText(header(1), reference(3), 10);
        EXPECT_FALSE(entered || dropped) << state;
        EXPECT_EQ(order(s.session()), "ABCD") << state;
        state == 0 ? s.setIsBusy(false) : s.setIsRecording(false);
    }
    // Neither setting the session in open() nor a drop in this test may leave an undo step,
    // including the well-formed reference without a track.
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
}
