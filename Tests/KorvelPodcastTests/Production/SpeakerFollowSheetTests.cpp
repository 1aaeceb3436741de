// The speaker-follow sheet offscreen: which tracks it offers as cameras, its defaults and labels (with a
// point and cut toward zero under a German locale), the settings it hands over, the double-talk rows, the
// stored settings it reopens with, and a real generation that holds it open until it ends.

#include "KorvelPodcast/Production/SpeakerFollowCommands.hpp"
#include "KorvelPodcast/Production/SpeakerFollowDisplay.hpp"
#include "KorvelPodcast/Production/SpeakerFollowSheet.hpp"
#include "KorvelPodcastTests/Production/SpeakerFollowFixtures.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include <gtest/gtest.h>

#include <clocale>

namespace {

using namespace KorvelPodcast;
using namespace SpeakerFollowUITest;
using PodcastCore::Session;
using PodcastCore::SpeakerFollowSettings;

// Operates the speaker-follow sheet through its named widgets and compares the labels with the
// settings it would hand over. A test puts a session into the store, attaches the presentation to
// a parent window and then sets the display to presented, which creates the sheet. Rows that
// depend on other choices are rebuilt through the main queue, so the queue is drained before they
// are looked up. Closing ends the sheet's life; after reopening, it has to be fetched from the
// presentation again. The last test runs the analysis on generated speech, the others need no
// media.
class SpeakerFollowSheetTest : public AppTest::StoreTest {
  protected:
    // The returned store is the fixture's own. The folder is passed in because its owner, a
    // temporary folder in the test, has to live as long as the test uses the files.
    StudioStore& storeWith(const Session& session, const std::string& root) {
        StudioStore& s = makeStore();
        s.setWorkRoot(root);
        s.setSession(session);
        return s;
    }
    // Gives a null pointer if no child of that type has the name, so callers check it or
    // dereference a name they rely on.
    template <class T> static T* named(QWidget& sheet, const QString& name) {
        return sheet.findChild<T*>(name);
    }
    // A value's label carries the name of its control plus "Label". A missing one yields a text
    // that no expectation matches, so the test fails with a message instead of crashing.
    static QString label(QWidget& sheet, const char* name) {
        auto* l = named<QLabel>(sheet, QString::fromLatin1(name) + QStringLiteral("Label"));
        return l != nullptr ? l->text() : QStringLiteral("<none>");
    }
    // Names stand between the Unicode isolates U+2068 and U+2069, which keep right-to-left text
    // from reordering its surroundings. They are invisible, so they are taken out before
    // comparing.
    static QStringList items(QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i).remove(QChar(0x2068)).remove(QChar(0x2069));
        return out;
    }
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // it is sent by hand.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Moves a slider of range lower…upper to the value.
    static void slide(QWidget& sheet, const char* name, double lower, double upper, double value) {
        auto* slider = named<QSlider>(sheet, QString::fromLatin1(name));
        // Inside a helper this assertion leaves the helper alone; the test goes on and fails again
        // at its next label check.
        ASSERT_NE(slider, nullptr) << name;
        // Maps the value linearly onto the slider's steps: -42 in the range from -72 to -12 is 30
        // / 60, the middle. Rounding picks the nearest step, so the value read back can be off by
        // a fraction, and the tests compare it with a tolerance.
        slider->setValue(
            static_cast<int>(std::lround((value - lower) / (upper - lower) * slider->maximum())));
    }
};

// Video tracks: 1 a movie, 2 a hidden movie, 3 a movie, 4 only a still, 5 a still and a movie, 6 empty.
Session camerasSession() {
    Session s = Session::podcast();
    s.video.enabled = true;
    // Drops the tracks the podcast template brings, so that the six below are the whole list.
    s.video.tracks = {};
    const char* names[] = {"Kamera 1", "Versteckt", "Totale", "Grafik", "Gemischt", "Leer"};
    // The last argument is the visibility: track 2 has a movie but is hidden.
    for (std::int64_t id = 1; id <= 6; ++id)
        s.video.tracks.push_back(PodcastCore::VideoTrack::make(id, names[id - 1], id != 2));
    auto movie = PodcastCore::VideoAsset::make(Base::UUID::random(), "m.mp4", "M", 480000, 1, 160, 90, 25);
    auto still = PodcastCore::VideoAsset::make(Base::UUID::random(), "s.png", "S", 480000, 1, 160, 90, 25);
    // The flag decides, not the file name: without it track 4 would count as a camera.
    still.stillImage = true;
    s.video.assets = {movie, still};
    // Track 5 appears twice, first with the still and then with the movie: a single movie clip is
    // enough to make it a camera, wherever it stands.
    const std::pair<std::int64_t, const PodcastCore::VideoAsset*> clips[] = {
        {1, &movie}, {2, &movie}, {3, &movie}, {4, &still}, {5, &still}, {5, &movie}};
    std::int64_t start = 0;
    for (const auto& [track, asset] : clips) {
        s.video.clips.push_back(
            PodcastCore::VideoClip::make(Base::UUID::random(), asset->id, "c", start, 0, 96000, track));
        // The clips follow one another at 96,000 frames each, so the two on track 5 do not
        // overlap.
        start += 96000;
    }
    s.validate();
    return s;
}

// One long session with the sheet: offered cameras, defaults, sliders, assignments, double talk,
// and reopening with stored settings.
TEST_F(SpeakerFollowSheetTest, CamerasLabelsAndTheSettingsItHandsOver) {
    // The labels are the studio's German whatever the C library's and Qt's locales say.
    const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    // The test depends on this locale being installed. With it the C library writes a decimal
    // comma, while Qt is set to American English below, so a label that relied on either would be
    // exposed by one of the two.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    const QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    TestSupport::TempFolder root("speaker-follow-sheet");
    const Session session = camerasSession();
    StudioStore& s = storeWith(session, root.path);
    // The sheet numbers its microphone rows in this order: row 0 belongs to microphones[0].
    const auto microphones = session.visibleAudioTracks();
    ASSERT_GE(microphones.size(), 2u);
    std::vector<std::int64_t> offered;
    for (const auto& t : SpeakerFollowSheet::cameras(session))
        offered.push_back(t.id);
    // Hidden track 2, still-only track 4 and empty track 6 are left out.
    EXPECT_EQ(offered, (std::vector<std::int64_t>{1, 3, 5}));

    QWidget window;
    window.resize(900, 800);
    // The presentation is attached before the display is switched on, since it is what creates the
    // sheet when that happens.
    auto& presentation = *presentSpeakerFollow(s, &window);
    StudioSpeakerFollow::showSpeakerFollow(s);
    SpeakerFollowSheet* sheet = presentation.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size(), QSize(620, 700));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* first = named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera0"));
    auto* second = named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera1"));
    auto* total = named<QComboBox>(*sheet, QStringLiteral("speakerFollowTotal"));
    ASSERT_TRUE(first && second && total);
    // Entry 0 means no camera, so the index is not the track number: 1 stands for track 1, 2 for
    // track 3 and 3 for track 5.
    EXPECT_EQ(items(first), (QStringList{"Nicht zugeordnet", "Kamera 1", "Totale", "Gemischt"}));
    EXPECT_EQ(items(total), (QStringList{"Keine", "Kamera 1", "Totale", "Gemischt"}));

    // The defaults, as handed over untouched, and their labels.
    EXPECT_EQ(label(*sheet, "speakerFollowThreshold"), "Sprachschwelle −38 dBFS");
    EXPECT_EQ(label(*sheet, "speakerFollowDominance"), "Pegelabstand 6 dB");
    EXPECT_EQ(label(*sheet, "speakerFollowHold"), "Mindestbilddauer 1,5 s");
    for (const char* name : {"speakerFollowOverlap", "speakerFollowSilence", "speakerFollowInterjections"})
        EXPECT_FALSE(named<QCheckBox>(*sheet, QString::fromLatin1(name))->isChecked()) << name;
    // Building the controls must not alter anything: an untouched sheet hands over exactly the
    // default settings.
    EXPECT_EQ(sheet->settings(), SpeakerFollowSettings{});

    // Cut toward zero, -38.7 reads −38; rounding would give −39.
    slide(*sheet, "speakerFollowThreshold", -72, -12, -38.7);
    EXPECT_EQ(label(*sheet, "speakerFollowThreshold"), "Sprachschwelle −38 dBFS");
    // The upper end of the range must be reachable and show its exact value.
    slide(*sheet, "speakerFollowThreshold", -72, -12, -12);
    EXPECT_EQ(label(*sheet, "speakerFollowThreshold"), "Sprachschwelle −12 dBFS");
    slide(*sheet, "speakerFollowHold", 0.5, 10, 2.5);
    EXPECT_EQ(label(*sheet, "speakerFollowHold"), "Mindestbilddauer 2,5 s");
    // Sets the threshold that the handed-over settings and the double-talk rows are checked
    // against below.
    slide(*sheet, "speakerFollowThreshold", -72, -12, -40);

    // Assigning, and taking one back: only the assigned microphones are linked, in track order.
    choose(second, 1);
    // Traced to the end: the first microphone goes to track 3, off and back to track 3, the second
    // to track 1 and off again, and the total stays on track 5. One link and manual camera 5
    // remain.
    choose(first, 2);
    choose(total, 3);
    choose(first, 0);
    choose(first, 2);
    choose(second, 0);
    SpeakerFollowSettings handed = sheet->settings();
    // The link holds the microphone's id and the track's number, not the positions in the boxes.
    EXPECT_EQ(handed.links, (std::vector<PodcastCore::SpeakerCameraLink>{{microphones[0].id, 3}}));
    EXPECT_EQ(handed.manualCamera, 5);
    EXPECT_NEAR(handed.thresholdDB, -40, 0.01);
    EXPECT_NEAR(handed.holdSeconds, 2.5, 0.001);

    // Double talk: a slider per assigned microphone at the speech threshold, which follows it until moved on
    // its own.
    choose(second, 1);
    named<QCheckBox>(*sheet, QStringLiteral("speakerFollowOverlap"))->setChecked(true);
    // Ticking the box queues the building of the new rows; without draining, the search below
    // would find none.
    AppTest::drainMainQueue();
    auto mics = sheet->findChildren<QSlider*>(QStringLiteral("speakerFollowOverlapMic"));
    ASSERT_EQ(mics.size(), 2);
    auto micLabels = sheet->findChildren<QLabel*>(QStringLiteral("speakerFollowOverlapMicLabel"));
    ASSERT_EQ(micLabels.size(), 2);
    EXPECT_EQ(micLabels[0]->text(), QString::fromStdString(microphones[0].name) + ": −40 dBFS");
    EXPECT_EQ(label(*sheet, "speakerFollowOverlapAttack"), "Gemeinsam aktiv: 0,25 s");
    EXPECT_EQ(label(*sheet, "speakerFollowOverlapMinimum"), "Totale mindestens: 2,0 s");
    EXPECT_EQ(label(*sheet, "speakerFollowOverlapRelease"), "Rückkehr verzögern: 0,50 s");
    mics[1]->setValue(mics[1]->maximum() / 2); // -42
    // Moving the speech threshold after one microphone slider was moved separates the two cases:
    // the untouched row follows to −30, the moved one stays at −42.
    slide(*sheet, "speakerFollowThreshold", -72, -12, -30);
    EXPECT_EQ(micLabels[0]->text(), QString::fromStdString(microphones[0].name) + ": −30 dBFS");
    EXPECT_EQ(micLabels[1]->text(), QString::fromStdString(microphones[1].name) + ": −42 dBFS");
    handed = sheet->settings();
    ASSERT_TRUE(handed.overlap);
    EXPECT_TRUE(handed.overlap->enabled);
    // Only the microphone with a threshold of its own is stored; the other goes on following the
    // speech threshold after the settings are saved.
    EXPECT_EQ(handed.overlap->thresholds.size(), 1u);
    EXPECT_NEAR(handed.overlap->thresholds.at(microphones[1].id), -42, 0.01);
    named<QCheckBox>(*sheet, QStringLiteral("speakerFollowOverlap"))->setChecked(false);
    named<QCheckBox>(*sheet, QStringLiteral("speakerFollowSilence"))->setChecked(true);
    named<QCheckBox>(*sheet, QStringLiteral("speakerFollowInterjections"))->setChecked(true);
    AppTest::drainMainQueue();
    // The rows are gone after the drain, not just hidden, so pointers to them must not be used
    // from here on.
    EXPECT_TRUE(sheet->findChildren<QSlider*>(QStringLiteral("speakerFollowOverlapMic")).isEmpty());
    EXPECT_EQ(label(*sheet, "speakerFollowSilenceSeconds"), "Stille länger als 3,0 s");
    EXPECT_EQ(label(*sheet, "speakerFollowInterjectionSeconds"), "Kürzer als 1,0 s");
    handed = sheet->settings();
    // Switched off, double talk is handed over as absent, even though a threshold had been set for
    // it.
    EXPECT_EQ(handed.overlap, std::nullopt);
    EXPECT_EQ(handed.silenceWideSeconds, 3.0);
    EXPECT_EQ(handed.interjectionSeconds, 1.0);

    // Closing drops what was not generated; stored settings come back on the next opening.
    named<QPushButton>(*sheet, QStringLiteral("speakerFollowClose"))->click();
    EXPECT_FALSE(speakerFollowDisplay(s).isPresented());
    // Lets the closing finish before the session changes. The old sheet pointer is not used again;
    // a new one is fetched after reopening.
    AppTest::drainMainQueue();
    Session stored = session;
    SpeakerFollowSettings last;
    // The link is on the second microphone alone, so the first box must reopen on its empty entry.
    last.links = {{microphones[1].id, 3}};
    last.manualCamera = 1;
    // A half shows that the label and the setting are separate: the label reads −44, while the
    // settings handed back must still equal -44.5.
    last.thresholdDB = -44.5;
    last.interjectionSeconds = 2;
    stored.speakerFollow = last;
    s.setSession(stored);
    StudioSpeakerFollow::showSpeakerFollow(s);
    sheet = presentation.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera0"))->currentIndex(), 0);
    EXPECT_EQ(named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera1"))
                  ->currentText()
                  .remove(QChar(0x2068))
                  .remove(QChar(0x2069)),
              "Totale");
    EXPECT_EQ(named<QComboBox>(*sheet, QStringLiteral("speakerFollowTotal"))->currentIndex(), 1);
    EXPECT_EQ(label(*sheet, "speakerFollowThreshold"), "Sprachschwelle −44 dBFS");
    EXPECT_FALSE(named<QCheckBox>(*sheet, QStringLiteral("speakerFollowSilence"))->isChecked());
    EXPECT_TRUE(named<QCheckBox>(*sheet, QStringLiteral("speakerFollowInterjections"))->isChecked());
    EXPECT_EQ(label(*sheet, "speakerFollowInterjectionSeconds"), "Kürzer als 2,0 s");
    // Exact equality, without a tolerance: opening and reading the sheet must not push a stored
    // value onto the nearest slider step.
    EXPECT_EQ(sheet->settings(), last);

    // The sheet is closed while the test's locales are still set; after that both process-wide
    // locales go back to what they were for the tests that follow.
    speakerFollowDisplay(s).setIsPresented(false);
    AppTest::drainMainQueue();
    QLocale::setDefault(savedQt);
    std::setlocale(LC_ALL, savedLocale.c_str());
}

// Hostile names: a microphone with nothing visible is "Spur N", a long one elided with the whole in its
// tooltip, control characters are spaces; a camera without a visible name is "Video N".
TEST_F(SpeakerFollowSheetTest, HostileMicrophoneAndCameraNamesStayReadable) {
    TestSupport::TempFolder root("speaker-follow-names");
    Session session = camerasSession();
    const auto microphones = session.visibleAudioTracks();
    ASSERT_GE(microphones.size(), 2u);
    const std::string long64 = "Moderation Studio links mit Kondensatormikrofon und Poppschutz 1";
    // The fallback name counts the position among all tracks of the session, which can differ from
    // the row in the sheet, so the index is looked up by id.
    std::size_t first = 0;
    for (std::size_t k = 0; k < session.tracks.size(); ++k)
        if (session.tracks[k].id == microphones[0].id)
            first = k;
    for (auto& t : session.tracks) {
        // A space and the bell character: not empty, yet nothing a user could see.
        if (t.id == microphones[0].id)
            t.name = " \a";
        if (t.id == microphones[1].id)
            t.name = long64;
    }
    session.video.tracks[0].name = "";
    // The escape character becomes a space, so the entry is expected with a trailing one.
    session.video.tracks[2].name = "Totale\x1b";
    session.video.tracks[4].name = long64;
    StudioStore& s = storeWith(session, root.path);
    QWidget window;
    window.resize(900, 800);
    auto& presentation = *presentSpeakerFollow(s, &window);
    StudioSpeakerFollow::showSpeakerFollow(s);
    SpeakerFollowSheet* sheet = presentation.sheet();
    ASSERT_NE(sheet, nullptr);
    auto* empty = named<QLabel>(*sheet, QStringLiteral("speakerFollowMicrophone0"));
    auto* longName = named<QLabel>(*sheet, QStringLiteral("speakerFollowMicrophone1"));
    ASSERT_TRUE(empty && longName);
    // Takes its argument by value because remove changes the string it is called on.
    const auto plain = [](QString text) { return text.remove(QChar(0x2068)).remove(QChar(0x2069)); };
    EXPECT_EQ(plain(empty->text()), QStringLiteral("Spur %1").arg(first + 1));
    // Nothing was cut from this name, so there is no longer form for a tooltip to show.
    EXPECT_TRUE(empty->toolTip().isEmpty());
    EXPECT_TRUE(longName->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(plain(longName->toolTip()).toStdString(), long64);
    // The list of a combo box keeps the long name whole; it is the row's labels that are elided.
    EXPECT_EQ(items(named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera0"))),
              (QStringList{"Nicht zugeordnet", "Video 1", "Totale ", QString::fromStdString(long64)}));

    // Both microphones on the long-named camera, double talk on: every row fits the sheet's width, the
    // long names elided beside their values with the whole name in the tooltip.
    sheet->show();
    // Entry 3 is track 5, the one with the long name.
    choose(named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera0")), 3);
    choose(named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera1")), 3);
    named<QCheckBox>(*sheet, QStringLiteral("speakerFollowOverlap"))->setChecked(true);
    AppTest::drainMainQueue();
    QApplication::processEvents();
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A maximum of 0 means the content is no wider than the view, so there is nothing to scroll
    // to.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    const auto micLabels = sheet->findChildren<QLabel*>(QStringLiteral("speakerFollowOverlapMicLabel"));
    ASSERT_EQ(micLabels.size(), 2);
    // The ellipsis stands before the colon: the name gives way, never the value behind it.
    EXPECT_TRUE(micLabels[1]->text().endsWith(QStringLiteral("…: −38 dBFS")));
    EXPECT_EQ(plain(micLabels[1]->toolTip()).toStdString(), long64);
    EXPECT_EQ(plain(micLabels[0]->text()), QStringLiteral("Spur %1: −38 dBFS").arg(first + 1));
    EXPECT_EQ(named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera0"))->toolTip().toStdString(),
              long64);
}

// A session without any movie: the sheet still opens, and generating is refused with a sentence in
// the sheet.
TEST_F(SpeakerFollowSheetTest, WithoutCamerasOnlyTheEmptyChoicesAndTheModelsSentence) {
    TestSupport::TempFolder root("speaker-follow-sheet");
    Session session = Session::podcast();
    session.video.enabled = true;
    StudioStore& s = storeWith(session, root.path);
    QWidget window;
    auto& presentation = *presentSpeakerFollow(s, &window);
    // Setting the display directly is enough to get a sheet, so the presentation reacts to the
    // display and not to the command.
    speakerFollowDisplay(s).setIsPresented(true);
    SpeakerFollowSheet* sheet = presentation.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(items(named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera0"))),
              QStringList{"Nicht zugeordnet"});
    EXPECT_EQ(items(named<QComboBox>(*sheet, QStringLiteral("speakerFollowTotal"))), QStringList{"Keine"});
    // Without a single link the settings are invalid. They are refused within the click, so the
    // message is there at once and no run begins.
    named<QPushButton>(*sheet, QStringLiteral("speakerFollowGenerate"))->click();
    EXPECT_EQ(named<QLabel>(*sheet, QStringLiteral("speakerFollowMessage"))->text(),
              "Ungültige Sprecher-Kamera-Zuordnung oder Schwellwerte.");
    EXPECT_FALSE(speakerFollowDisplay(s).busy());
}

// Runs the analysis twice on the same sheet: cancelled the first time, carried to its end the
// second.
TEST_F(SpeakerFollowSheetTest, ARunHoldsTheSheetOpenAndItReopensWithWhatWasGenerated) {
    // The first use in the program produces the speech and the movie with external tools, which
    // can take a while; the session itself works on copies in its own folder.
    SpeakerSession media;
    StudioStore& s = storeWith(media.session, media.root);
    SpeakerFollowDisplay& d = speakerFollowDisplay(s);
    QWidget window;
    auto& presentation = *presentSpeakerFollow(s, &window);
    StudioSpeakerFollow::showSpeakerFollow(s);
    SpeakerFollowSheet* sheet = presentation.sheet();
    ASSERT_NE(sheet, nullptr);
    // All three tracks hold a movie, so here the entries 1 to 3 are the track numbers as well.
    choose(named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera0")), 1);
    choose(named<QComboBox>(*sheet, QStringLiteral("speakerFollowCamera1")), 2);
    choose(named<QComboBox>(*sheet, QStringLiteral("speakerFollowTotal")), 3);
    auto* generate = named<QPushButton>(*sheet, QStringLiteral("speakerFollowGenerate"));
    auto* close = named<QPushButton>(*sheet, QStringLiteral("speakerFollowClose"));
    auto* cancel = named<QPushButton>(*sheet, QStringLiteral("speakerFollowCancel"));
    auto* percent = named<QLabel>(*sheet, QStringLiteral("speakerFollowPercent"));
    EXPECT_TRUE(generate->isDefault());

    generate->click();
    // Busy must be set by the click itself; the locked state below is checked before the event
    // loop turns again.
    ASSERT_TRUE(d.busy());
    EXPECT_FALSE(close->isEnabled());
    EXPECT_TRUE(cancel->isVisibleTo(sheet));
    EXPECT_FALSE(generate->isVisibleTo(sheet));
    // The settings are locked as a whole, so what the run uses and what the sheet shows cannot
    // drift apart.
    EXPECT_FALSE(named<QWidget>(*sheet, QStringLiteral("speakerFollowSettings"))->isEnabled());
    EXPECT_EQ(percent->text(), "0 %");
    // Percentages are cut, not rounded: 0.427 reads 42 %, so 100 % cannot appear before the work
    // is done.
    d.setProgress(0.427);
    EXPECT_EQ(percent->text(), "42 %");
    // Escape during a run is ignored; stopping is the cancel button's task.
    sheet->reject();
    EXPECT_TRUE(d.isPresented());
    cancel->click();
    // The wait is generous because cancelling takes effect when the run notices it, and real audio
    // analysis varies with the machine.
    ASSERT_TRUE(AppTest::runUntil([&] { return !d.busy(); }, std::chrono::milliseconds(120'000)));
    EXPECT_EQ(named<QLabel>(*sheet, QStringLiteral("speakerFollowMessage"))->text(),
              "Sprecheranalyse abgebrochen; Schnittliste unverändert.");
    // After a cancelled run the sheet is fully usable again, which the second run relies on.
    EXPECT_TRUE(close->isEnabled());
    EXPECT_FALSE(percent->isVisibleTo(sheet));

    generate->click();
    ASSERT_TRUE(AppTest::runUntil([&] { return !d.busy(); }, std::chrono::milliseconds(120'000)));
    // The sentence starts with the number of cuts. It depends on the synthesized speech, so just
    // the ending is compared.
    EXPECT_TRUE(named<QLabel>(*sheet, QStringLiteral("speakerFollowMessage"))
                    ->text()
                    .endsWith(" bearbeitbare Kameraschnitte erstellt. Manuelle Totalen erhalten; "
                              "Schnittliste und Undo verfügbar."))
        << d.message();
    // A finished run leaves the sheet open so that its message can be read; Escape closes it now
    // that nothing is running.
    EXPECT_TRUE(d.isPresented());
    sheet->reject();
    EXPECT_FALSE(d.isPresented());
    AppTest::drainMainQueue();
    StudioSpeakerFollow::showSpeakerFollow(s);
    ASSERT_NE(presentation.sheet(), nullptr);
    // The generation stored its settings in the session, and the new sheet starts from them and
    // not from the defaults.
    EXPECT_EQ(presentation.sheet()->settings(), s.session().speakerFollow);

    // The editor's reset for another session closes it.
    s.resetEditor();
    EXPECT_FALSE(d.isPresented());
}

} // namespace
