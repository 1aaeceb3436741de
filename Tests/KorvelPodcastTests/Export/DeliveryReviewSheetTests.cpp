// The delivery review sheet offscreen: reports newest first, the measurement line with a decimal point under
// a German locale, the audio-state line after a trim and its undo, finding times at any rate, the
// decision picker reaching the session, and the menu opening the sheet.

#include "Base/FileIO.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Export/DeliveryReviewSheet.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <clocale>

using namespace ExportTest;
using namespace KorvelPodcast;
using PodcastCore::DeliveryFinding;
using PodcastCore::DeliveryReport;

namespace {

DeliveryReport reportOf(const std::string& path, std::int64_t rate,
                        std::vector<DeliveryFinding> findings = {}) {
    PodcastCore::LoudnessMeasurement measured;
    measured.integratedLUFS = -16.0;
    measured.truePeakDBTP = -1.25;
    measured.valid = true;
    return DeliveryReport::make(path, std::string(64, 'a'), 10, rate, 2, 3 * rate, measured, 3 * rate, rate,
                                2, {}, std::move(findings));
}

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
    EXPECT_EQ(DeliveryReviewSheet::measurementLine(report),
              "-16.00 LUFS · -1.25 dBTP · 44100 Hz · 2 Kanal/Kanäle · 3.000 s");
    EXPECT_EQ(DeliveryReviewSheet::findingTime(report, 88200), "00:02.000");
    EXPECT_EQ(DeliveryReviewSheet::findingTime(reportOf("/tmp/a.wav", 48000), 96000), "00:02.000");
    // A rate of 0 divides nothing; an invalid measurement is no number.
    auto broken = reportOf("/tmp/a.wav", 0);
    broken.measurement.valid = false;
    EXPECT_EQ(DeliveryReviewSheet::measurementLine(broken), "– LUFS · – dBTP · — Hz · 2 Kanal/Kanäle · — s");
    EXPECT_EQ(DeliveryReviewSheet::findingTime(broken, 96000), "—");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

class DeliverySheet : public AppTest::StoreTest {};

TEST_F(DeliverySheet, ReportsNewestFirstAudioStateAndDecisions) {
    StudioStore& s = makeStore();
    s.startup().setFinished(true);
    s.startup().setSessionReady(true);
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
    newer.audioReference = PodcastCore::AudioVerificationReference::capture(s.session());
    PodcastCore::Session session = s.session();
    session.deliveryReports = std::vector<DeliveryReport>{older, newer};
    s.setSession(session);

    DeliveryReviewSheet sheet(s, nullptr);
    auto states = texts(sheet, "deliveryAudioState");
    ASSERT_EQ(states.size(), 2U);
    EXPECT_EQ(states[0], "Audiostand des Projekts unverändert"); // the newer one first
    EXPECT_EQ(states[1], "Projekt-Audio geändert · Bericht gehört zu einem früheren Export");
    EXPECT_EQ(texts(sheet, "deliveryFindingTime"), std::vector<std::string>{"00:02.000"});
    EXPECT_EQ(texts(sheet, "deliverySummary")[0], "1 offene Prüfpunkte · 0 technische Fehler");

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
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    EXPECT_EQ(s.session().deliveryReports[1].findings[0].decision, PodcastCore::DeliveryDecision::heard);
    sheet.refresh();
    EXPECT_EQ(texts(sheet, "deliverySummary")[0], "0 offene Prüfpunkte · 0 technische Fehler");

    // Escape does nothing while a check runs.
    s.deliveryDisplay().isPresented = true;
    s.setIsBusy(true);
    sheet.reject();
    EXPECT_TRUE(s.deliveryDisplay().isPresented);
    s.setIsBusy(false);
    sheet.reject();
    EXPECT_FALSE(s.deliveryDisplay().isPresented);
}

TEST_F(DeliverySheet, OpensDirectlyOrAfterTheExportSheet) {
    StudioStore& s = makeStore();
    showDeliveryReview(s);
    EXPECT_TRUE(s.deliveryDisplay().isPresented);
    s.deliveryDisplay().isPresented = false;
    s.audioExport().isPresented = true;
    showDeliveryReview(s);
    EXPECT_FALSE(s.audioExport().isPresented);
    EXPECT_TRUE(s.audioExport().showReportAfterDismiss);
}

} // namespace
