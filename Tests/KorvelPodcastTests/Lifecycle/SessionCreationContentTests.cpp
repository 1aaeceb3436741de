// The new-session dialog offscreen, its widgets found by object name: defaults and option lists, the
// bit depth following the file type, device lists from a crafted device list, templates, the busy state,
// the rendered size and colour, its presentation over the main window, the recent rows and Return.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/SessionCreationContent.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace AppTest;
using namespace KorvelPodcast;

namespace {

// Returns the texts in the order of the list, so a comparison catches a moved entry as well as a
// missing one.
std::vector<std::string> items(QComboBox* combo) {
    std::vector<std::string> result;
    for (int i = 0; i < combo->count(); ++i)
        result.push_back(combo->itemText(i).toStdString());
    return result;
}

// Chooses the entry as a click in the pop-up does.
void pick(QComboBox* combo, const QString& text) {
    // setCurrentIndex alone does not emit activated, which Qt keeps for a choice by the user, so
    // pick emits it by hand. A text that is not in the list gives -1 and ends pick before the
    // combo is touched.
    int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

} // namespace

// Runs the dialog's content widget on a real store without the window around it. Tests act on the
// widgets and read the result from display(), or set the display and look at the widgets.
class SessionCreationContentTest : public SessionTest {
  protected:
    std::unique_ptr<SessionCreationContent> content;
    // Holds the default locale from before the test, since a default-constructed QLocale copies
    // the current one. The default belongs to the whole process and would otherwise leak into
    // later tests.
    QLocale previousLocale;

    // Reads through store, so a store must have been made first, by open() or by
    // makeSessionStore().
    SessionCreationDisplay& display() { return sessionCreation(*store); }

    // Devices are refreshed before the widgets are built, so a test that crafts its own device
    // list has to do so before it calls open().
    void open() {
        StudioStore& s = makeSessionStore();
        s.refreshDevices();
        content = std::make_unique<SessionCreationContent>(s, sessionCreation(s));
        content->show();
    }
    // Uses EXPECT because an ASSERT cannot leave a function that returns a value. A wrong name is
    // reported here, and the caller then gets null.
    template <class T> T* find(const char* name) {
        T* widget = content->findChild<T*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QComboBox* combo(const char* name) { return find<QComboBox>(name); }
    // isVisibleTo asks whether the widget would show once content is shown, so the answer depends
    // on the hidden flags between the two and not on the state of the window.
    bool shown(const char* name) { return find<QWidget>(name)->isVisibleTo(content.get()); }

    void TearDown() override {
        // The widget works on the store and its display, so it goes before the base class tears
        // those down.
        content.reset();
        QLocale::setDefault(previousLocale);
        SessionTest::TearDown();
    }
};

TEST_F(SessionCreationContentTest, DefaultsAndOptionListsInOrder) {
    // Set before open(), because the numbers are formatted when the widgets fill: the German
    // default gives "48,0 kHz" with a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    open();
    EXPECT_EQ(find<QLineEdit>("name")->text().toStdString(), "Neue Session");
    EXPECT_EQ(find<QLineEdit>("name")->placeholderText().toStdString(), "Sessionname");
    EXPECT_EQ(combo("fileType")->currentText().toStdString(), "BWF (.WAV)");
    EXPECT_EQ(combo("sampleRate")->currentText().toStdString(), "48,0 kHz");
    EXPECT_EQ(combo("bitDepth")->currentText().toStdString(), "24 Bit");
    EXPECT_EQ(combo("ioMode")->currentText().toStdString(), "Zuletzt verwendet");
    // A spin box's text() includes its prefix, so this checks the label and the number in one go.
    EXPECT_EQ(find<QSpinBox>("monoTracks")->text().toStdString(), "Monospuren: 2");
    EXPECT_EQ(find<QSpinBox>("stereoTracks")->text().toStdString(), "Stereospuren: 2");
    EXPECT_FALSE(find<QCheckBox>("video")->isChecked());
    EXPECT_FALSE(shown("deviceFields"));
    EXPECT_FALSE(shown("pictureFields"));
    EXPECT_FALSE(shown("creationError"));
    EXPECT_FALSE(shown("creationProgress"));

    EXPECT_EQ(items(combo("fileType")), (std::vector<std::string>{"BWF (.WAV)", "WAV", "AIFF", "CAF"}));
    EXPECT_EQ(items(combo("bitDepth")), (std::vector<std::string>{"16 Bit", "24 Bit", "32 Bit Float"}));
    EXPECT_EQ(items(combo("sampleRate")), (std::vector<std::string>{"44,1 kHz", "48,0 kHz", "88,2 kHz",
                                                                    "96,0 kHz", "176,4 kHz", "192,0 kHz"}));
    EXPECT_EQ(items(combo("ioMode")),
              (std::vector<std::string>{"Zuletzt verwendet", "Systemstandard", "Eigene Ein-/Ausgänge"}));
    EXPECT_EQ(items(combo("canvasFormat")),
              (std::vector<std::string>{"Querformat · 16:9", "Reel · 9:16", "Quadrat · 1:1"}));
    EXPECT_EQ(items(combo("resolution")), (std::vector<std::string>{"720p", "1080p", "2160p / 4K"}));
    EXPECT_EQ(items(combo("frameRate")),
              (std::vector<std::string>{"24 fps", "23,976 fps", "25 fps", "30 fps", "29,970 fps", "50 fps",
                                        "60 fps", "59,940 fps"}));
    // These maxima are the eight mono and four stereo tracks that the refusal message names.
    // Stereo may go down to 0.
    EXPECT_EQ(find<QSpinBox>("monoTracks")->maximum(), 8);
    EXPECT_EQ(find<QSpinBox>("stereoTracks")->maximum(), 4);
    EXPECT_EQ(find<QSpinBox>("stereoTracks")->minimum(), 0);
}

TEST_F(SessionCreationContentTest, BitDepthFollowsTheFileType) {
    open();
    // 32 Bit Float is not offered for AIFF, so the change to AIFF moves the depth to 24 and takes
    // the entry out of the list. Going on to WAV does not bring 32 back: the sequence is 32, 24,
    // 24.
    pick(combo("bitDepth"), "32 Bit Float");
    EXPECT_EQ(display().settings().audio.bitDepth, 32);
    pick(combo("fileType"), "AIFF");
    EXPECT_EQ(display().settings().audio.bitDepth, 24);
    EXPECT_EQ(items(combo("bitDepth")), (std::vector<std::string>{"16 Bit", "24 Bit"}));
    pick(combo("fileType"), "WAV");
    EXPECT_EQ(display().settings().audio.bitDepth, 24);
    // 16 stays 16 across a change.
    pick(combo("bitDepth"), "16 Bit");
    pick(combo("fileType"), "AIFF");
    EXPECT_EQ(display().settings().audio.bitDepth, 16);
}

TEST_F(SessionCreationContentTest, DeviceListsAndBindings) {
    // The two numbers after the name are input and output channels. Device 1 has 2 in and 1 out
    // and is missing from the outputs, which need two channels; device 2 has 0 in and is missing
    // from the inputs.
    devices->list = {{1, "Nur ein Ausgang", 2, 1}, {2, "Ohne Eingang", 0, 2}, {3, "Interface", 2, 2}};
    devices->uids = {{1, "uid-one-out"}, {2, "uid-no-in"}, {3, "uid-interface"}};
    open();
    pick(combo("ioMode"), "Eigene Ein-/Ausgänge");
    EXPECT_TRUE(shown("deviceFields"));
    EXPECT_EQ(items(combo("input")),
              (std::vector<std::string>{"Systemstandard", "Nur ein Ausgang", "Interface"}));
    EXPECT_EQ(items(combo("output")),
              (std::vector<std::string>{"Systemstandard", "Ohne Eingang", "Interface"}));
    pick(combo("input"), "Interface");
    pick(combo("output"), "Systemstandard");
    EXPECT_EQ(display().settings().audio.inputUID, "uid-interface");
    // Choosing the system default stores an empty text, which is different from no value at all.
    EXPECT_EQ(display().settings().audio.outputUID, std::optional<std::string>(""));
    EXPECT_EQ(combo("input")->currentText().toStdString(), "Interface");
    pick(combo("ioMode"), "Systemstandard");
    EXPECT_FALSE(shown("deviceFields"));
    // Leaving the custom mode hides the fields but keeps the chosen device, so coming back to it
    // does not lose the choice.
    EXPECT_EQ(display().settings().audio.inputUID, "uid-interface");
}

TEST_F(SessionCreationContentTest, EditsWriteTheSettings) {
    open();
    // The spin box clamps 9 to its maximum, and the settings receive 8.
    find<QSpinBox>("monoTracks")->setValue(9);
    EXPECT_EQ(display().settings().monoTracks, 8);
    find<QCheckBox>("video")->setChecked(true);
    EXPECT_TRUE(shown("pictureFields"));
    pick(combo("canvasFormat"), "Reel · 9:16");
    find<QCheckBox>("video")->setChecked(false);
    EXPECT_FALSE(shown("pictureFields"));
    // The picture format was chosen while video was on and stays in the settings after video is
    // switched off.
    EXPECT_EQ(display().settings().canvasFormat, PodcastCore::VideoCanvasFormat::vertical);
    find<QLineEdit>("name")->setText("");
    // setText does not emit textEdited, which Qt sends for typing alone, so the edit is signalled
    // by hand.
    emit find<QLineEdit>("name")->textEdited("");
    EXPECT_EQ(display().settings().name, "");
    // An empty name does not disable the button. The refusal comes from createSession, which can
    // then say what is wrong with the name.
    EXPECT_TRUE(find<QPushButton>("create")->isEnabled());
}

TEST_F(SessionCreationContentTest, TemplatesAreChosenByClickAndCleared) {
    open();
    auto* list = find<QListWidget>("templateList");
    ASSERT_EQ(list->count(), static_cast<int>(display().templates().size()));
    EXPECT_EQ(list->item(0)->text().toStdString(), "Audio · Interview");
    // The pointer is kept across the click on purpose. If the handler refilled the list, this item
    // would be deleted while its own signal is still running, and the row at 2 would be a
    // different object.
    QListWidgetItem* clicked = list->item(2);
    emit list->itemClicked(clicked);
    EXPECT_EQ(display().selectedTemplate(), display().templates()[2].id);
    EXPECT_EQ(list->item(2), clicked) << "the clicked row outlives its own click";
    EXPECT_EQ(display().settings().monoTracks, 4); // "Video · Vier Personen"
    EXPECT_TRUE(display().settings().video);
    // Clearing is checked on the selection: selectedTemplate() must be empty again, not still hold
    // the id of row 2.
    find<QPushButton>("noTemplate")->click();
    EXPECT_FALSE(display().selectedTemplate());
}

TEST_F(SessionCreationContentTest, BusyLeavesOnlyTheSidebarOpenButton) {
    open();
    // Busy is set directly on the display, without a creation running, so the widgets have to
    // follow the display's state by themselves.
    display().setBusy(true);
    EXPECT_FALSE(find<QScrollArea>("configurationScroll")->isEnabled());
    EXPECT_FALSE(find<QWidget>("footer")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("create")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cancel")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("openSession")->isEnabled());
    EXPECT_TRUE(shown("creationProgress"));
    auto* open = find<QPushButton>("sidebarOpen");
    EXPECT_TRUE(open->isEnabled());
    // Presented is switched on first so that the click has something to end: it must set wantsOpen
    // and withdraw the dialog, even while busy.
    display().setIsPresented(true);
    open->click();
    EXPECT_TRUE(display().wantsOpen);
    EXPECT_FALSE(display().isPresented());
    display().setBusy(false);
}

TEST_F(SessionCreationContentTest, RendersAt853By710WithTheGreySidebar) {
    open();
    QImage image = content->grab().toImage();
    // grab() returns device pixels. On a screen with ratio 2 the image is 1706 by 1420, and
    // dividing by the ratio brings it back to 853 by 710.
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(853, 710));
    // Four pixels in from the left and bottom edges lies in the sidebar, below its rows. The
    // comparison is exact, so a change of the grey has to be made here too.
    EXPECT_EQ(QColor(image.pixel(4, image.height() - 4)), QColor(14, 14, 14));
    // The sidebar takes 203 of the 853, which leaves 650 for the configuration side.
    EXPECT_EQ(find<QWidget>("sidebar")->width() + 650, 853);
}

TEST_F(SessionCreationContentTest, ErrorsShowInRed) {
    open();
    display().setError(std::string("Gültigen Sessionnamen und bis zu acht Mono-/vier Stereospuren wählen."));
    auto* error = find<QLabel>("creationError");
    EXPECT_TRUE(error->isVisibleTo(content.get()));
    // A lower bound on the red part, so the shade may change as long as it stays a strong red.
    EXPECT_GT(error->palette().color(QPalette::WindowText).red(), 200);
    display().setError(std::nullopt);
    EXPECT_FALSE(error->isVisibleTo(content.get()));
}

// Has no content member: here the dialog is made by presentSessionCreation, which follows the
// display's presented flag.
class SessionCreationPresentationTest : public SessionTest {};

TEST_F(SessionCreationPresentationTest, ShownOnlyOverAReadySessionAndHeldWhileBusy) {
    StudioStore& s = makeSessionStore();
    QMainWindow main;
    main.show();
    // sheet() is null whenever no dialog is up, so the test reads the presentation's state from it
    // after each change of the display.
    auto* presentation = presentSessionCreation(s, &main);
    SessionCreationDisplay& display = sessionCreation(s);

    // No session ready: the start-up window's business.
    display.setIsPresented(true);
    EXPECT_FALSE(presentation->sheet());
    display.setIsPresented(false);

    // Both start-up flags are set before presenting. The same setIsPresented(true) that did
    // nothing above now puts up the dialog.
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    display.setIsPresented(true);
    ASSERT_TRUE(presentation->sheet());
    QDialog* dialog = presentation->sheet();
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->isVisible());

    display.setBusy(true);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers at once, so the effect can be checked on the next line. The same event
    // object is sent again below, after busy has ended.
    QCoreApplication::sendEvent(dialog, &escape);
    // close() returns false when the dialog refuses, so neither Esc nor the window's close button
    // can take it away during a creation.
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(display.isPresented());
    EXPECT_TRUE(presentation->sheet());
    display.setBusy(false);

    // Esc now ends it; the display follows.
    QCoreApplication::sendEvent(dialog, &escape);
    EXPECT_FALSE(display.isPresented());
    EXPECT_FALSE(presentation->sheet());

    // Open instead: the dialog goes, then the file panel runs.
    display.setIsPresented(true);
    ASSERT_TRUE(presentation->sheet());
    // Scripts the file panel as cancelled. It has to be set before the click, because the panel
    // runs inside it.
    prompts->choose({});
    presentation->sheet()->findChild<QPushButton*>("openSession")->click();
    EXPECT_FALSE(presentation->sheet());
    EXPECT_EQ(prompts->shownPanels.size(), 1u);
    // The click raises wantsOpen and the presentation takes it back before it runs the panel's
    // request, so one click opens one panel.
    EXPECT_FALSE(display.wantsOpen);
    // Lets work that is still queued run while the store and the main window exist.
    drainMainQueue();
}

// The second day: the sessions opened before are on the start window, those still there, newest first,
// each opened by a click.
TEST_F(SessionCreationContentTest, RecentSessionsThatStillExistOpenFromTheSidebar) {
    StudioStore& s = makeSessionStore();
    PodcastCore::Session first = PodcastCore::Session::podcast();
    first.title = "Folge 1";
    PodcastCore::Session second = first;
    second.title = "Folge 2 mit einem sehr langen Namen, der nicht in die Seitenleiste passt";
    const std::string one = folderSession(first, documents + "/Folge 1");
    const std::string two = folderSession(second, documents + "/Folge 2");
    // This document is never created on disk. It is in the list like the others and has to be left
    // out when the rows are built.
    s.recentSessions().note(documents + "/Weg/Weg.brx", "Gelöscht", Base::Date::now());
    s.recentSessions().note(one, first.title, Base::Date::now());
    s.recentSessions().note(two, second.title, Base::Date::now());
    content = std::make_unique<SessionCreationContent>(s, sessionCreation(s));
    content->show();
    // The layout has to run before button widths and the shortened text mean anything.
    QApplication::processEvents();

    auto buttons = content->findChildren<QPushButton*>("recentSession");
    ASSERT_EQ(buttons.size(), 2) << "the missing one is left out";
    // Folge 2 was noted last and is therefore the first row. Its title is too long for the sidebar
    // and ends in an ellipsis; the tooltip carries the full title first and the document's path
    // last.
    EXPECT_TRUE(buttons[0]->text().endsWith(QStringLiteral("…"))) << buttons[0]->text().toStdString();
    EXPECT_TRUE(buttons[0]->toolTip().startsWith(QString::fromStdString(second.title)));
    EXPECT_TRUE(buttons[0]->toolTip().endsWith(QString::fromStdString(two)));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Folge 1"));
    EXPECT_LE(buttons[0]->width(), find<QWidget>("sidebar")->width());

    // Opening finishes on later turns of the queue, so settle() has to come before the project is
    // read.
    buttons[1]->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(s.projectURL(), std::optional(one));
}

// Two sessions a crash left unsaved: "Letzte Session wiederherstellen" takes the newer, the older is offered
// by its name below it, and its offer brings its own edit back.
TEST_F(SessionCreationContentTest, EveryUnsavedSessionIsOfferedByItsName) {
    PodcastCore::Session first = PodcastCore::Session::podcast();
    first.title = "Folge 1";
    PodcastCore::Session second = first;
    second.title = "Folge 2";
    const std::string one = documents + "/Folge 1";
    const std::string two = documents + "/Folge 2";
    const std::string oneDocument = folderSession(first, one);
    const std::string twoDocument = folderSession(second, two);
    // The two volumes differ from the saved documents and from each other, so the value read at
    // the end tells which recovery was loaded.
    first.tracks[0].volumeDB = -9;
    second.tracks[0].volumeDB = -3;
    PodcastCore::ProjectFiles::writeRecovery(first, one);
    PodcastCore::ProjectFiles::writeRecovery(second, two);
    // Two files written one after the other may carry nearly the same time. Moving the first back
    // two hours settles which one is newer.
    const auto older = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    std::filesystem::last_write_time(PodcastCore::SessionPaths::workingFile(one), older);
    {
        // This store exists to note both documents and is then destroyed. The next one has to find
        // them in the settings file, as after a restart. The block also ends the reference, which
        // is not valid after the reset.
        StudioStore& noting = makeSessionStore();
        noting.recentSessions().note(oneDocument, first.title, Base::Date::now());
        noting.recentSessions().note(twoDocument, second.title, Base::Date::now());
        store.reset();
        drainMainQueue();
    }

    StudioStore& s = makeSessionStore();
    content = std::make_unique<SessionCreationContent>(s, sessionCreation(s));
    content->show();
    QApplication::processEvents();
    auto* restore = find<QPushButton>("restoreSession");
    ASSERT_TRUE(restore->isVisible());
    // The tooltip starts with the title and a line break, so the match covers the whole title and
    // not just its beginning.
    EXPECT_TRUE(restore->toolTip().startsWith(QStringLiteral("Folge 2\n"))) << restore->toolTip().toStdString();
    auto others = content->findChildren<QPushButton*>("earlierSession");
    // One row, not two: the newer session already sits on the restore button and is not offered a
    // second time.
    ASSERT_EQ(others.size(), 1);
    EXPECT_TRUE(others[0]->text().startsWith(QStringLiteral("Folge 1\n"))) << others[0]->text().toStdString();
    EXPECT_TRUE(others[0]->accessibleName().startsWith(QStringLiteral("Wiederherstellen: Folge 1, ")));
    EXPECT_LE(others[0]->width(), find<QWidget>("sidebar")->width());

    others[0]->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(s.projectURL(), std::optional(oneDocument));
    EXPECT_EQ(s.session().tracks[0].volumeDB, -9);
    // The recovered volume is not in the saved document yet, so the session must count as changed.
    EXPECT_TRUE(s.dirty());
}

// After Save As to other folders the rows keep one title ("Neue Session"): each of those rows names the
// fewest folders that tell it from the others, a row of its own title names none, and what a screen reader
// hears differs too.
TEST_F(SessionCreationContentTest, RecentRowsOfOneTitleNameTheirFolders) {
    StudioStore& s = makeSessionStore();
    PodcastCore::Session same = PodcastCore::Session::podcast();
    same.title = "Neue Session";
    PodcastCore::Session other = same;
    other.title = "Interview";
    for (const char* season : {"/Staffel 1", "/Staffel 2"})
        std::filesystem::create_directories(documents + season);
    const std::string first = folderSession(same, documents + "/Neue Session");
    const std::string season1 = folderSession(same, documents + "/Staffel 1/Folge");
    const std::string season2 = folderSession(same, documents + "/Staffel 2/Folge");
    const std::string own = folderSession(other, documents + "/Gespräch");
    // Noted in this order, they show in reverse: Interview first, then Staffel 2, Staffel 1 and
    // the plain folder.
    for (const std::string& document : {first, season1, season2, own})
        s.recentSessions().note(document, document == own ? other.title : same.title, Base::Date::now());
    content = std::make_unique<SessionCreationContent>(s, sessionCreation(s));
    content->show();
    QApplication::processEvents();

    auto buttons = content->findChildren<QPushButton*>("recentSession");
    ASSERT_EQ(buttons.size(), 4);
    std::vector<std::string> texts, heard;
    for (QPushButton* b : buttons) {
        texts.push_back(b->text().toStdString());
        heard.push_back(b->accessibleName().toStdString());
        EXPECT_LE(b->width(), find<QWidget>("sidebar")->width());
    }
    // Three rows share a title. The last folder is "Folge" for two of them, so each takes one more
    // level, "Staffel 1/Folge" and "Staffel 2/Folge"; for the third, "Neue Session" alone is
    // enough. Interview is the sole row of its title and shows no folder.
    EXPECT_EQ(texts, (std::vector<std::string>{"Interview", "Neue Session\nStaffel 2/Folge",
                                               "Neue Session\nStaffel 1/Folge", "Neue Session\nNeue Session"}));
    // The spoken name puts the folder in parentheses where the visible text uses a line break, so
    // it reads as one phrase.
    EXPECT_EQ(heard, (std::vector<std::string>{"Zuletzt geöffnet: Interview",
                                               "Zuletzt geöffnet: Neue Session (Staffel 2/Folge)",
                                               "Zuletzt geöffnet: Neue Session (Staffel 1/Folge)",
                                               "Zuletzt geöffnet: Neue Session (Neue Session)"}));
    EXPECT_TRUE(buttons[2]->toolTip().endsWith(QString::fromStdString(season1)));
}

// Every road of Return on the start window: on a recent row it opens that session, on "Abbrechen" it lets
// the window go, and neither makes a session (nor does "Anlegen" look like the default then); from the name
// field it creates one.
TEST_F(SessionCreationContentTest, ReturnPressesTheFocusedRowOrAbbrechenAndOnlyTheFieldCreates) {
    PodcastCore::Session earlier = PodcastCore::Session::podcast();
    earlier.title = "Folge 1";
    // One way of pressing Return: the object name of the widget that has the focus, and whether
    // the key should open the noted session or create a new one. Both false means that the window
    // just goes away.
    struct Road {
        const char* focus;
        bool opens, creates;
    };
    for (const Road road : {Road{"recentSession", true, false}, Road{"cancel", false, false},
                            Road{"name", false, true}}) {
        SCOPED_TRACE(road.focus);
        // Each pass starts with a new store and an empty documents folder. Otherwise the folders
        // of an earlier pass would still be there, and a creation could fail on an existing name.
        store.reset();
        drainMainQueue();
        std::filesystem::remove_all(documents);
        std::filesystem::create_directories(documents);
        StudioStore& s = makeSessionStore();
        const std::string one = folderSession(earlier, documents + "/Folge 1");
        s.recentSessions().note(one, earlier.title, Base::Date::now());
        // Presented is set so that the end of the pass can show that each road, cancel included,
        // takes it back.
        display().setIsPresented(true);
        content = std::make_unique<SessionCreationContent>(s, sessionCreation(s));
        content->show();
        QApplication::setActiveWindow(content.get());
        // Qt gives keyboard focus to widgets of the active window, so the test waits for
        // activation before it sets the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
        QWidget* focus = content->findChild<QWidget*>(road.focus);
        ASSERT_TRUE(focus);
        focus->setFocus(Qt::TabFocusReason);
        // "Anlegen" looks like the default only while Return would press it.
        EXPECT_EQ(find<QPushButton>("create")->isDefault(), road.creates);
        // A new session may be created under any path, so creating is recognised as a project that
        // differs from the one before and is not the noted document. Cancel leaves the project as
        // it was and matches neither check.
        const auto before = s.projectURL();
        QTest::keyClick(focus, Qt::Key_Return);
        ASSERT_TRUE(settle());
        EXPECT_EQ(s.projectURL() == std::optional(one), road.opens);
        EXPECT_EQ(s.projectURL() != before && s.projectURL() != std::optional(one), road.creates)
            << s.projectURL().value_or("none");
        EXPECT_FALSE(display().isPresented());
        // The widget goes before the next pass resets the store that it works on.
        content.reset();
    }
}

// A storage path longer than its row (a 131-character documents folder) gives way in its middle on one line,
// the session's own folder still in sight, and the tooltip holds the whole path; a short one shows whole.
TEST_F(SessionCreationContentTest, ALongStoragePathIsElidedWithTheWholePathInItsTooltip) {
    open();
    std::string deep = home.home;
    // The suffix has 15 characters. The path grows to at least 116, is cut to exactly 116 and
    // reaches 131 with the suffix, however long the home folder's own path is.
    while (deep.size() < 131 - std::string("/Podcast Folgen").size())
        deep += "/Unterordner";
    deep = deep.substr(0, 131 - std::string("/Podcast Folgen").size()) + "/Podcast Folgen";
    ASSERT_EQ(deep.size(), 131u);
    for (const std::string& path : {documents, deep}) {
        SCOPED_TRACE(path);
        // The panel hands back the path as given. The deep folder is never created, so the label
        // has to work from the text alone.
        prompts->choose({path});
        display().chooseFolder();
        QApplication::processEvents();
        auto* folder = find<QLabel>("folder");
        const QString whole = QString::fromStdString(path);
        const bool cut = folder->text() != whole;
        // The documents folder must show whole and without a tooltip, the deep one cut and with
        // its full path there.
        EXPECT_EQ(cut, path == deep);
        EXPECT_EQ(folder->toolTip(), cut ? whole : QString());
        EXPECT_LE(folder->height(), 2 * folder->fontMetrics().lineSpacing() + 2);
        // The label's right edge, in the coordinates of the content, must not pass the content's
        // width; a label that grows with a long path would push it out.
        EXPECT_LE(folder->mapTo(content.get(), QPoint(folder->width(), 0)).x(), content->width());
        if (cut) {
            EXPECT_TRUE(folder->text().endsWith(QStringLiteral("Podcast Folgen")));
        }
    }
}
