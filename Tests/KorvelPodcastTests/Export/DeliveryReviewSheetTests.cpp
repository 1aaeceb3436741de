// The delivery review sheet offscreen: reports newest first, the measurement line with a decimal point under
// a German locale, the audio-state line after a trim and its undo, finding times at any rate, the
// decision picker reaching the session, the menu opening the sheet, and the buttons of a report on a real
// file: "Vorhören" checks and then plays, a changed file shows the mismatch and plays nothing.

#include "Base/FileIO.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Engine/FilePlayer.hpp"
#include "KorvelPodcast/Export/AudioExportSheet.hpp"
#include "KorvelPodcast/Export/DeliveryReviewDisplay.hpp"
#include "KorvelPodcast/Export/DeliveryReviewSheet.hpp"
#include "KorvelPodcast/Export/StudioDeliveryReview.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <fstream>

using namespace ExportTest;
using namespace KorvelPodcast;
using PodcastCore::DeliveryFinding;
using PodcastCore::DeliveryReport;

namespace {

// A report that is 3 s long at any rate, since the frame count is 3 * rate: 132300 frames at 44100
// Hz, none at rate 0. The digest is a made-up run of letters and the path need not exist, because
// the tests that use this helper never run the file check.
DeliveryReport reportOf(const std::string& path, std::int64_t rate,
                        std::vector<DeliveryFinding> findings = {}) {
    PodcastCore::LoudnessMeasurement measured;
    measured.integratedLUFS = -16.0;
    measured.truePeakDBTP = -1.25;
    measured.valid = true;
    return DeliveryReport::make(path, std::string(64, 'a'), 10, rate, 2, 3 * rate, measured, 3 * rate, rate,
                                2, {}, std::move(findings));
}

// Collects labels by object name in the order Qt walks the children, so index 0 is the first
// report the sheet built. Hidden labels are included, unlike in shown() below.
std::vector<std::string> texts(const QWidget& sheet, const char* name) {
    std::vector<std::string> out;
    for (auto* label : sheet.findChildren<QLabel*>(name))
        out.push_back(label->text().toStdString());
    return out;
}

TEST(DeliveryReviewLines, MeasurementAndTimesUnderAGermanLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const auto report = reportOf("/tmp/a.wav", 44100);
    // Under the German locale this line has decimal commas and U+2212 as its minus sign, while
    // findingTime keeps a point. 132300 frames / 44100 Hz gives the 3,000 s.
    EXPECT_EQ(DeliveryReviewSheet::measurementLine(report),
              "−16,00 LUFS · −1,25 dBTP · 44100 Hz · 2 Kanäle · 3,000 s");
    // Finding positions are frames at the report's own rate: 88200 / 44100 and 96000 / 48000 are
    // both 2 s.
    EXPECT_EQ(DeliveryReviewSheet::findingTime(report, 88200), "00:02.000");
    EXPECT_EQ(DeliveryReviewSheet::findingTime(reportOf("/tmp/a.wav", 48000), 96000), "00:02.000");
    // A rate of 0 divides nothing; an invalid measurement is no number.
    auto broken = reportOf("/tmp/a.wav", 0);
    // The values -16.0 and -1.25 stay in the struct; clearing the flag alone must hide them. The
    // channel count depends on neither rate nor measurement and is still shown.
    broken.measurement.valid = false;
    EXPECT_EQ(DeliveryReviewSheet::measurementLine(broken), "– LUFS · – dBTP · — Hz · 2 Kanäle · — s");
    EXPECT_EQ(DeliveryReviewSheet::findingTime(broken, 96000), "—");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

class DeliverySheet : public AppTest::StoreTest {};

TEST_F(DeliverySheet, ReportsNewestFirstAudioStateAndDecisions) {
    StudioStore& s = makeStore();
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    SessionFolder folder(home.tmp() + "/Folge");
    s.setWorkRoot(folder.root);
    s.setSession(folder.session);
    {
        DeliveryReviewSheet empty(s, nullptr);
        bool found = false;
        for (auto* label : empty.findChildren<QLabel*>())
            found = found || label->text() == "Noch keine geprüften Exporte.";
        EXPECT_TRUE(found);
    }
    const auto finding = DeliveryFinding::make(PodcastCore::DeliveryFindingKind::quietInterval,
                                               PodcastCore::DeliverySeverity::review, "Pause", 88200, 90000);
    auto older = reportOf(home.tmp() + "/alt.wav", 44100);
    auto newer = reportOf(home.tmp() + "/neu.wav", 44100, {finding});
    // The reference records the session's audio as it is now, before the trim. The older report
    // gets none, and the sheet then treats it as belonging to an earlier export.
    newer.audioReference = PodcastCore::AudioVerificationReference::capture(s.session());
    PodcastCore::Session session = s.session();
    // Stored oldest first, shown newest first: deliveryReports[1] in the session is entry 0 on the
    // sheet.
    session.deliveryReports = std::vector<DeliveryReport>{older, newer};
    s.setSession(session);

    DeliveryReviewSheet sheet(s, nullptr);
    auto states = texts(sheet, "deliveryAudioState");
    ASSERT_EQ(states.size(), 2U);
    EXPECT_EQ(states[0], "Audiostand des Projekts unverändert"); // the newer one first
    EXPECT_EQ(states[1], "Projekt-Audio geändert · Bericht gehört zu einem früheren Export");
    EXPECT_EQ(texts(sheet, "deliveryFindingTime"), std::vector<std::string>{"00:02.000"});
    EXPECT_EQ(texts(sheet, "deliverySummary")[0], "1 offener Prüfpunkt · 0 technische Fehler");

    // A trim changes the project's audio; undo brings the report's state back.
    const auto& clip = s.session().tracks[0].clips[0];
    Editing::trimClip(s, clip.id, clip.start + 4800, true);
    sheet.refresh();
    EXPECT_EQ(texts(sheet, "deliveryAudioState")[0],
              "Projekt-Audio geändert · Bericht gehört zu einem früheren Export");
    s.undo();
    sheet.refresh();
    EXPECT_EQ(texts(sheet, "deliveryAudioState")[0], "Audiostand des Projekts unverändert");

    auto* picker = sheet.findChild<QComboBox*>("deliveryDecision");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), "Offen");
    // setCurrentIndex changes the picker but does not emit activated, which Qt reserves for a
    // user's choice, so the test emits it itself to reach the session. Entry 1 means heard.
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    EXPECT_EQ(s.session().deliveryReports[1].findings[0].decision, PodcastCore::DeliveryDecision::heard);
    sheet.refresh();
    EXPECT_EQ(texts(sheet, "deliverySummary")[0], "0 offene Prüfpunkte · 0 technische Fehler");

    // Escape does nothing while a check runs.
    deliveryDisplay(s).setIsPresented(true);
    s.setIsBusy(true);
    // QDialog turns Escape into reject(), so calling it stands for the key. The busy flag is set
    // by hand here; once it is cleared, the same call closes the sheet.
    sheet.reject();
    EXPECT_TRUE(deliveryDisplay(s).isPresented());
    s.setIsBusy(false);
    sheet.reject();
    EXPECT_FALSE(deliveryDisplay(s).isPresented());
}

TEST_F(DeliverySheet, OpensDirectlyOrAfterTheExportSheet) {
    StudioStore& s = makeStore();
    showDeliveryReview(s);
    EXPECT_TRUE(deliveryDisplay(s).isPresented());
    deliveryDisplay(s).setIsPresented(false);
    audioExport(s).setIsPresented(true);
    showDeliveryReview(s);
    // An open export sheet is taken down first, and the flag remembers that the report comes next.
    // No presenter exists in this test to act on the flag, so it stays set; with
    // presentAudioExport in the next test it is used up.
    EXPECT_FALSE(audioExport(s).isPresented());
    EXPECT_TRUE(audioExport(s).showReportAfterDismiss());
}

TEST_F(DeliverySheet, TheReportOpensOverTheWindowOnceTheExportSheetWent) {
    StudioStore& s = makeStore();
    QWidget window;
    auto* exports = presentAudioExport(s, &window);
    auto* review = presentDeliveryReview(s, &window);
    audioExport(s).setIsPresented(true);
    QPointer<AudioExportSheet> exportSheet = exports->sheet();
    ASSERT_TRUE(exportSheet);
    showDeliveryReview(s);
    // No event loop runs between the call and these checks: by the time showDeliveryReview
    // returns, the export sheet is let go and hidden, the flag is cleared and the report sheet is
    // up.
    EXPECT_EQ(exports->sheet(), nullptr);
    ASSERT_TRUE(exportSheet); // deleted later
    EXPECT_TRUE(exportSheet->isHidden());
    EXPECT_FALSE(audioExport(s).showReportAfterDismiss());
    ASSERT_NE(review->sheet(), nullptr);
    // The parent must be the window: a report sheet that was a child of the export sheet would be
    // destroyed with it when the deferred deletion runs.
    EXPECT_EQ(review->sheet()->parentWidget(), &window);
    EXPECT_EQ(review->sheet()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(review->sheet()->isVisible());
    // The export sheet's own close opens no report.
    review->sheet()->reject();
    audioExport(s).setIsPresented(true);
    exports->sheet()->reject();
    EXPECT_FALSE(deliveryDisplay(s).isPresented());
    // deleteLater only posts an event, and no event loop runs here, so deferred deletions are
    // delivered by hand. exportSheet still refers to the first export sheet, not to the one
    // rejected just above.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(exportSheet.isNull());
}

// The sheet over a real WAV whose report sha256sum's digest and one finding at 1.0–1.5 s, playing on the
// null device.
class DeliverySheetButtons : public AppTest::StoreTest {
  protected:
    // Borrowed: ownership goes to the caller of the factory. It is null until the first audition,
    // is replaced by each later one and must not be used once the player is gone.
    Platform::Audio::NullAudioDevice* device = nullptr;
    std::string wav;

    // The factory has to be in place before makeStore takes the environment. The device runs at
    // the file's 44100 Hz, so pumped frames and file frames count alike. sox writes 3 s of sound,
    // hence the 132300 frames in the report.
    StudioStore& storeWithReport() {
        auto env = environment();
        env.playbackEngines = [this] {
            Platform::Audio::NullDeviceSettings settings;
            settings.sampleRate = 44100;
            settings.convertsRate = true;
            auto made = std::make_unique<Platform::Audio::NullAudioDevice>(settings);
            device = made.get();
            return made;
        };
        StudioStore& s = makeStore(std::move(env));
        wav = home.tmp() + "/Folge.wav";
        run("sox -n -r 44100 -c 2 -b 16 " + shellQuoted(wav) + " synth 3 sine 440 vol 0.3 2>/dev/null");
        struct stat st {};
        ::stat(wav.c_str(), &st);
        const auto finding =
            DeliveryFinding::make(PodcastCore::DeliveryFindingKind::quietInterval,
                                  PodcastCore::DeliverySeverity::review, "Pause", 44100, 66150);
        // sha256sum prints the digest before the file name, and the first 64 characters are its
        // hex digits. Size and digest are those of the file just written, so the check passes
        // until a test alters it.
        auto report = DeliveryReport::make(wav, run("sha256sum " + shellQuoted(wav)).substr(0, 64),
                                           st.st_size, 44100, 2, 132300, {}, 132300, 44100, 2, {}, {finding});
        PodcastCore::Session session = s.session();
        session.deliveryReports = std::vector<DeliveryReport>{report};
        s.setSession(session);
        return s;
    }
    // isVisibleTo asks whether the button would show if the sheet did; isVisible would be false
    // for every button of a sheet that was never shown. A hidden button therefore counts as
    // absent. The whole text must match, so "Vorhören" does not find "Vorhören stoppen".
    static QPushButton* button(const QWidget& sheet, const QString& text) {
        for (auto* b : sheet.findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(&sheet))
                return b;
        return nullptr;
    }
    static std::string shown(const QWidget& sheet, const char* name) {
        auto* label = sheet.findChild<QLabel*>(name);
        return label && label->isVisibleTo(&sheet) ? label->text().toStdString() : std::string();
    }
    // The store must be busy as soon as click() returns, otherwise the wait would end at once
    // without a check having run. ASSERT leaves just this helper, so callers test the result again
    // before using the player.
    void clickAndWait(StudioStore& s, QPushButton* b) {
        ASSERT_NE(b, nullptr);
        b->click();
        ASSERT_TRUE(s.isBusy());
        ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(20)));
    }
};

TEST_F(DeliverySheetButtons, ListenChecksThenPlaysAndStopEndsIt) {
    StudioStore& s = storeWithReport();
    DeliveryReviewSheet sheet(s, nullptr);
    EXPECT_EQ(button(sheet, QStringLiteral("Vorhören stoppen")), nullptr);

    clickAndWait(s, button(sheet, QStringLiteral("Vorhören")));
    ASSERT_TRUE(deliveryDisplay(s).playing()) << deliveryDisplay(s).error().value_or("");
    EXPECT_EQ(shown(sheet, "deliveryMessage"), StudioDeliveryReview::unchangedText);
    EXPECT_EQ(shown(sheet, "deliveryError"), "");
    // The finding's range, 1 s before and after: from 0 s to 2.5 s.
    EXPECT_EQ(deliveryDisplay(s).ranges, (std::vector<std::pair<double, double>>{{0, 2.5}}));
    ASSERT_NE(device, nullptr);
    device->pump(4410);
    EXPECT_NEAR(deliveryDisplay(s).player->currentTime(), 0.1, 1e-9);

    auto* stop = button(sheet, QStringLiteral("Vorhören stoppen"));
    ASSERT_NE(stop, nullptr);
    stop->click();
    EXPECT_FALSE(deliveryDisplay(s).playing());
    EXPECT_FALSE(deliveryDisplay(s).player);
    EXPECT_EQ(button(sheet, QStringLiteral("Vorhören stoppen")), nullptr);

    // "Offene Stellen nacheinander" after the finding was heard: nothing open, so the first 8 s (the file's
    // 3).
    auto* picker = sheet.findChild<QComboBox*>("deliveryDecision");
    ASSERT_NE(picker, nullptr);
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    clickAndWait(s, button(sheet, QStringLiteral("Offene Stellen nacheinander")));
    EXPECT_EQ(deliveryDisplay(s).ranges, (std::vector<std::pair<double, double>>{{0, 3}}));
    // Closing the sheet ends the audition.
    sheet.reject();
    EXPECT_FALSE(deliveryDisplay(s).playing());
}

// The sheet as shown has no default button: Return in a decision neither checks, removes, stops nor closes.
TEST_F(DeliverySheetButtons, ReturnPressesNoButton) {
    StudioStore& s = storeWithReport();
    DeliveryReviewSheet sheet(s, nullptr);
    // QDialog picks a default among its autoDefault buttons when it is shown, so with an unshown
    // sheet the loop below would prove little. The window also has to be active for the picker to
    // take the focus.
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    clickAndWait(s, button(sheet, QStringLiteral("Vorhören")));
    ASSERT_TRUE(deliveryDisplay(s).playing());
    for (auto* b : sheet.findChildren<QPushButton*>())
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
    const auto reports = s.session().deliveryReports;
    auto* picker = sheet.findChild<QComboBox*>("deliveryDecision");
    ASSERT_NE(picker, nullptr);
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Return);
    // One expectation for each button Return might press: stopping would end the audition,
    // checking would make the store busy, removing would change the reports and closing would hide
    // the sheet.
    EXPECT_TRUE(deliveryDisplay(s).playing());
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(s.session().deliveryReports, reports);
    EXPECT_TRUE(sheet.isVisible());
    sheet.reject();
}

TEST_F(DeliverySheetButtons, AChangedFileShowsTheMismatchAndPlaysNothing) {
    StudioStore& s = storeWithReport();
    DeliveryReviewSheet sheet(s, nullptr);
    clickAndWait(s, button(sheet, QStringLiteral("Datei prüfen")));
    EXPECT_EQ(shown(sheet, "deliveryMessage"), StudioDeliveryReview::unchangedText);
    EXPECT_FALSE(deliveryDisplay(s).playing());

    // The temporary stream closes at the end of the statement, so the extra byte is in the file
    // before the click. It changes both size and digest against the report.
    std::ofstream(wav, std::ios::app | std::ios::binary).put('\0');
    clickAndWait(s, button(sheet, QStringLiteral("Vorhören")));
    EXPECT_EQ(shown(sheet, "deliveryError"), StudioDeliveryReview::changedText);
    EXPECT_EQ(shown(sheet, "deliveryMessage"), "") << "the earlier confirmation is gone";
    EXPECT_FALSE(deliveryDisplay(s).playing());
    EXPECT_FALSE(deliveryDisplay(s).player);
    EXPECT_EQ(button(sheet, QStringLiteral("Vorhören stoppen")), nullptr);
    // The decisions stay the session's; the sheet still offers them.
    EXPECT_EQ(s.session().deliveryReports[0].findings[0].decision, PodcastCore::DeliveryDecision::pending);
}

} // namespace
