// The Audio Sync sheet offscreen over a display that a real analysis filled: the inputs page's rules for
// "Analysieren", the reference picker, the method switch, the results page's commit label and summary lines,
// the audition on the null device, and long names.

#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Production/MediaSyncSheet.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcastTests/Production/MediaSyncFixtures.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace KorvelPodcast;
using namespace MediaSyncUITest;
using PodcastCore::MediaSyncSource;

class MediaSyncSheetTest : public AppTest::StoreTest {
  protected:
    Platform::Audio::NullDeviceSettings deviceSettings;

    StudioStore& storeWith(SyncSession& media) {
        StoreEnvironment env = environment();
        env.playbackEngines = [this]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            return std::make_unique<Platform::Audio::NullAudioDevice>(deviceSettings);
        };
        StudioStore& s = makeStore(std::move(env));
        s.setWorkRoot(media.root);
        s.setSession(media.session);
        return s;
    }
    template <class T> static T* named(QWidget& sheet, const char* name) {
        return sheet.findChild<T*>(QString::fromLatin1(name));
    }
    static QPushButton* button(QWidget& sheet, const char* name) { return named<QPushButton>(sheet, name); }
};

TEST_F(MediaSyncSheetTest, InputsResultsAndAuditionOverARealAnalysis) {
    SyncSession media({{recordings().cameraA, 1.234}, {recordings().cameraB, 2.5}});
    StudioStore& s = storeWith(media);
    MediaSyncDisplay& d = mediaSync(s);
    QWidget window;
    window.resize(900, 700);
    auto& presentation = *presentMediaSync(s, &window);
    StudioMediaSync::showMediaSync(s);
    MediaSyncSheet* sheet = presentation.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Audio Sync");
    EXPECT_EQ(sheet->width(), 780);
    EXPECT_EQ(sheet->minimumHeight(), 440);
    EXPECT_EQ(sheet->maximumHeight(), 680);
    QPushButton* analyse = button(*sheet, "mediaSyncAnalyse");
    ASSERT_NE(analyse, nullptr);
    EXPECT_TRUE(analyse->isEnabled());
    EXPECT_TRUE(analyse->isDefault());

    // One included, and seventeen.
    d.setIncluded({*d.reference()});
    EXPECT_FALSE(analyse->isEnabled());
    auto many = d.sources();
    std::set<Base::UUID> ids;
    while (many.size() < 17) {
        MediaSyncSource extra = d.sources()[1];
        extra.id = Base::UUID::random();
        many.push_back(extra);
    }
    for (const auto& x : many)
        ids.insert(x.id);
    const auto real = d.sources();
    d.setSources(many);
    d.setIncluded(ids);
    EXPECT_FALSE(analyse->isEnabled());
    EXPECT_NE(named<QLabel>(*sheet, "mediaSyncCount")->text().indexOf("17/16 Clips ausgewählt"), -1);
    d.setSources(real);
    d.setIncluded({real[0].id, real[1].id, real[2].id});
    EXPECT_TRUE(analyse->isEnabled());
    // The reference's own box cannot be unchecked.
    const auto boxes = sheet->findChildren<QCheckBox*>(QStringLiteral("mediaSyncSource"));
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_FALSE(boxes[0]->isEnabled());
    EXPECT_TRUE(boxes[1]->isEnabled());

    // Picking another reference includes it; the previous stays.
    d.setIncluded({real[0].id, real[1].id});
    auto* picker = named<QComboBox>(*sheet, "mediaSyncReference");
    picker->setCurrentIndex(2);
    emit picker->activated(2);
    EXPECT_EQ(d.reference(), real[2].id);
    EXPECT_EQ(d.included(), (std::set<Base::UUID>{real[0].id, real[1].id, real[2].id}));
    picker->setCurrentIndex(0);
    emit picker->activated(0);

    // The method: comparison hides the clap row and lets the microphone switch be used.
    auto* method = named<QComboBox>(*sheet, "mediaSyncMethod");
    auto* seconds = named<QWidget>(*sheet, "mediaSyncSeconds");
    auto* microphones = named<QCheckBox>(*sheet, "mediaSyncMicrophones");
    EXPECT_TRUE(seconds->isVisibleTo(sheet));
    EXPECT_FALSE(microphones->isEnabled());
    EXPECT_FALSE(named<QCheckBox>(*sheet, "mediaSyncHostSelection")->isEnabled()); // no range marked
    emit method->activated(1);
    EXPECT_FALSE(d.clapMode());
    EXPECT_FALSE(seconds->isVisibleTo(sheet));
    EXPECT_TRUE(microphones->isEnabled());
    emit method->activated(0);

    // Analyse from the sheet; while it runs the sheet stays open and "Analyse abbrechen" is the way out.
    analyse->click();
    EXPECT_TRUE(d.running());
    EXPECT_EQ(button(*sheet, "mediaSyncClose")->text(), "Analyse abbrechen");
    sheet->reject();
    EXPECT_TRUE(d.isPresented());
    ASSERT_TRUE(AppTest::runUntil([&] { return !d.running(); }, std::chrono::milliseconds(180'000)));
    ASSERT_TRUE(d.plan()) << d.error().value_or("");
    ASSERT_EQ(d.plan()->proposals.size(), 2u);

    QPushButton* commit = button(*sheet, "mediaSyncCommit");
    EXPECT_TRUE(commit->isVisible());
    EXPECT_TRUE(commit->isDefault());
    EXPECT_EQ(commit->text(), "Auswahl synchronisieren (2 von 2)");
    const auto cards = sheet->findChildren<QCheckBox*>(QStringLiteral("mediaSyncProposal"));
    ASSERT_EQ(cards.size(), 2);
    cards[1]->click();
    EXPECT_EQ(commit->text(), "Auswahl synchronisieren (1 von 2)");
    EXPECT_EQ(d.selected(), std::set<Base::UUID>{d.plan()->proposals[0].id()});
    auto* staying = named<QLabel>(*sheet, "mediaSyncStaying");
    EXPECT_TRUE(staying->isVisibleTo(sheet));
    EXPECT_TRUE(staying->text().startsWith("Bleibt unverändert: "));
    EXPECT_TRUE(named<QLabel>(*sheet, "mediaSyncMoving")->text().startsWith("Wird verschoben: "));
    cards[0]->click();
    EXPECT_EQ(commit->text(), "Prüfstellen speichern");
    EXPECT_EQ(named<QLabel>(*sheet, "mediaSyncMoving")->text(),
              "Keine Zeile ausgewählt: Es wird nichts verschoben, nur die Prüfstellen werden gespeichert.");
    EXPECT_FALSE(staying->isVisibleTo(sheet));
    // The numbers are written with a point whatever the locale.
    const auto shifts = sheet->findChildren<QLabel*>(QStringLiteral("mediaSyncShift"));
    ASSERT_EQ(shifts.size(), 2);
    EXPECT_TRUE(shifts[0]->text().startsWith("Versatz +9,2")) << shifts[0]->text().toStdString();
    EXPECT_TRUE(shifts[0]->text().contains(" s · Referenz: "));
    EXPECT_TRUE(
        sheet->findChildren<QLabel*>(QStringLiteral("mediaSyncConfidence"))[0]->text().endsWith(" %"));

    // "Aktuelle Stelle vorhören": the sheet closes and playback starts at the clip's present start.
    const auto start = d.plan()->proposals[0].source.start;
    s.setCursor(1'000'000);
    sheet->findChildren<QPushButton*>(QStringLiteral("mediaSyncAudition"))[0]->click();
    EXPECT_FALSE(d.isPresented());
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(s.selection().timelineFocus(), start);
    EXPECT_EQ(s.playbackStart, start);
    s.pause();
    // Reopened with the clips unchanged: the same results.
    StudioMediaSync::showMediaSync(s);
    EXPECT_TRUE(d.plan());
    ASSERT_NE(presentation.sheet(), nullptr);
    EXPECT_EQ(button(*presentation.sheet(), "mediaSyncCommit")->text(), "Prüfstellen speichern");

    // A placed clip whose drift could not be measured says so, in orange, instead of a drift line.
    const auto noted = [&] {
        int n = 0;
        for (const QLabel* label : presentation.sheet()->findChildren<QLabel*>())
            n += label->text().startsWith("Uhrendrift nicht messbar: ") ? 1 : 0;
        return n;
    };
    EXPECT_EQ(noted(), 0);
    auto undrifted = *d.plan();
    ASSERT_FALSE(undrifted.clapReports.empty());
    for (auto& [id, report] : undrifted.clapReports)
        report.drift.reset();
    d.setPlan(undrifted);
    QCoreApplication::processEvents();
    EXPECT_EQ(noted(), int(undrifted.clapReports.size()));
}

TEST_F(MediaSyncSheetTest, LongNamesWithDirectionMarksAreElidedAndTheWidthHolds) {
    SyncSession media({{recordings().cameraA, 1.234}});
    auto tracks = media.session.tracks.items();
    std::string name;
    for (int i = 0; i < 50; ++i)
        name += "\u202EGast\u202Cname";
    tracks[0].name = name;
    media.session.tracks = tracks;
    StudioStore& s = storeWith(media);
    QWidget window;
    auto& presentation = *presentMediaSync(s, &window);
    StudioMediaSync::showMediaSync(s);
    MediaSyncSheet* sheet = presentation.sheet();
    ASSERT_NE(sheet, nullptr);
    sheet->adjustSize();
    EXPECT_EQ(sheet->width(), 780);
    for (auto* box : sheet->findChildren<QCheckBox*>(QStringLiteral("mediaSyncSource"))) {
        EXPECT_LT(box->text().size(), 200);
        EXPECT_LE(box->sizeHint().width(), 700);
    }
}

// The reference picker and the source rows as a user meets long, empty and right-to-left track names: two clips of
// one long-named track stay apart, a name with nothing visible is "Spur N", a Hebrew name is isolated, and every
// shortened row holds its whole name in the tooltip.
TEST_F(MediaSyncSheetTest, SourceNamesStayApartNumberAnEmptyTrackAndGiveTheWholeNameInTheTooltip) {
    SyncSession media({{recordings().cameraA, 1.234}});
    auto tracks = media.session.tracks.items();
    const std::string longName = "Moderation Studio links mit Kondensatormikrofon und Poppschutz 1";
    const std::string hebrew = "\u05DE\u05D9\u05E7\u05E8\u05D5\u05E4\u05D5\u05DF";
    auto clip = tracks[0].clips[0];
    tracks[0].name = longName;
    auto later = clip;
    later.id = Base::UUID::random();
    later.name = "Mikro 2";
    later.start = clip.start + clip.length;
    tracks[0].clips.push_back(later);
    tracks[1].name = "\u0301\u0301";
    auto blank = clip;
    blank.id = Base::UUID::random();
    blank.name = "Zuspieler";
    tracks[1].clips = {blank};
    tracks[2].name = hebrew;
    auto rtl = clip;
    rtl.id = Base::UUID::random();
    rtl.name = "Take 3";
    tracks[2].clips = {rtl};
    media.session.tracks = tracks;
    StudioStore& s = storeWith(media);
    QWidget window;
    auto& presentation = *presentMediaSync(s, &window);
    StudioMediaSync::showMediaSync(s);
    MediaSyncSheet* sheet = presentation.sheet();
    ASSERT_NE(sheet, nullptr);
    auto* reference = named<QComboBox>(*sheet, "mediaSyncReference");
    ASSERT_NE(reference, nullptr);
    ASSERT_GE(reference->count(), 4);
    const QString wholeFirst = QString::fromStdString(longName) + QStringLiteral(" · Mikro");
    EXPECT_NE(reference->itemText(0), reference->itemText(1));
    EXPECT_TRUE(reference->itemText(0).contains(QChar(0x2026))) << reference->itemText(0).toStdString();
    EXPECT_TRUE(reference->itemText(0).endsWith(QStringLiteral(" · Mikro")));
    EXPECT_TRUE(reference->itemText(1).endsWith(QStringLiteral(" · Mikro 2")));
    EXPECT_EQ(reference->itemData(0, Qt::ToolTipRole).toString(), wholeFirst);
    EXPECT_EQ(reference->itemText(2), QStringLiteral("Spur 2 · Zuspieler"));
    EXPECT_EQ(reference->itemText(3), QChar(0x2068) + QString::fromStdString(hebrew) + QChar(0x2069) +
                                          QStringLiteral(" · Take 3"));
    // The host clip is the default reference: the choice's tooltip is its whole name.
    EXPECT_EQ(reference->currentIndex(), 0);
    EXPECT_TRUE(reference->toolTip().contains(wholeFirst.toHtmlEscaped())) << reference->toolTip().toStdString();
    const auto boxes = sheet->findChildren<QCheckBox*>(QStringLiteral("mediaSyncSource"));
    ASSERT_GE(boxes.size(), 4);
    EXPECT_NE(boxes[0]->text(), boxes[1]->text());
    EXPECT_EQ(boxes[0]->accessibleDescription(), wholeFirst);
    EXPECT_TRUE(boxes[2]->text().endsWith(QStringLiteral("Spur 2 · Zuspieler")));
}

} // namespace
