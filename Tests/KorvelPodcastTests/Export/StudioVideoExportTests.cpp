// The store's video export commands and the sheet: the stored record (garbage gives the defaults), the
// key written only after a confirmed panel, refusals shown in the sheet, progress that never goes back and
// belongs to its export, cancellation, a second start, and the sheet's rows offscreen.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/JSONCoding.hpp"
#include "KorvelPodcast/Export/StudioVideoExport.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Video/VideoExportViews.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TestPaths.hpp"
#include "Support/VideoFixtures.hpp"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace KorvelPodcast;
using namespace PodcastCore;

namespace {

constexpr const char* settingsKey = "videoExportSettings.v1";

class StoreVideoExport : public AppTest::StoreTest {
  protected:
    std::string root;

    StudioStore& storeWithVideo(std::optional<std::string> stored = std::nullopt) {
        auto env = environment();
        if (stored)
            env.settings->setText(settingsKey, *stored);
        StudioStore& s = makeStore(std::move(env));
        const std::string media = home.tmp() + "/media";
        ::mkdir(media.c_str(), 0700);
        EXPECT_TRUE(TestSupport::makeColorPicture(media + "/red.mp4", "red", 64, 36, 1));
        root = home.tmp() + "/Folge";
        TestSupport::commandOutput(std::string(BRISOLETTE_BIN_DIR) + "/media-probe seed '" + root + "' '" +
                                   media + "/red.mp4' 2>/dev/null");
        Session session = ProjectFiles::load(root);
        session.title = "Folge";
        s.setWorkRoot(root);
        s.setSession(session);
        return s;
    }
    bool waitIdle(StudioStore& s) {
        return AppTest::runUntil([&] { return !videoExport(s).isRunning; }, std::chrono::minutes(2));
    }
};

TEST_F(StoreVideoExport, StoredRecordLoadsReconciledOrFallsBack) {
    VideoExportSettings prores;
    prores.codec = VideoExportCodec::proRes422;
    prores.bitrateMbps = 500;
    struct Row {
        const char* name;
        std::string stored;
        VideoExportSettings expected;
    } rows[] = {
        {"garbage", "{kaputt", VideoExportSettings()},
        {"a wrong shape", "[1,2]", VideoExportSettings()},
        {"ProRes in MP4 at 500 Mbit/s", Base::JSON::encodeText(prores, false),
         [&] {
             VideoExportSettings s = prores;
             s.reconcile();
             return s;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto env = environment();
        env.settings->setText(settingsKey, row.stored);
        StudioStore& s = makeStore(std::move(env));
        EXPECT_EQ(videoExport(s).settings, row.expected);
        EXPECT_FALSE(videoExport(s).isRunning);
        store.reset();
    }
}

TEST_F(StoreVideoExport, ReportsNeverGoBackAndBelongToTheirExport) {
    StudioStore& s = makeStore();
    VideoExportDisplay& display = videoExport(s);
    auto token = std::make_shared<AutopilotCore::PipelineCancellation>();
    AutopilotCore::PipelineCancellation other;
    display.isRunning = true;
    display.cancellation = token;
    const std::pair<double, const char*> reports[] = {
        {0.3, "a"}, {0.2, "b"}, {0.5, "c"}, {std::nan(""), "d"}};
    std::vector<double> shown;
    std::vector<std::string> texts;
    for (const auto& [f, text] : reports) {
        display.apply(token.get(), f, text);
        shown.push_back(display.fraction);
        texts.push_back(display.message);
    }
    EXPECT_EQ(shown, (std::vector<double>{0.3, 0.3, 0.5, 0.5}));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "a", "c", "c"}));
    EXPECT_FALSE(display.apply(&other, 0.9, "fremd"));
    display.isRunning = false;
    EXPECT_FALSE(display.apply(token.get(), 0.9, "zu spät"));
    EXPECT_EQ(display.message, "c");
}

TEST_F(StoreVideoExport, ExportsAfterAConfirmedPanelAndStoresTheSettingsThen) {
    StudioStore& s = storeWithVideo();
    StudioVideoExport::showVideoExport(s, VideoExportCodec::h264);
    ASSERT_TRUE(videoExport(s).isPresented);
    videoExport(s).settings.pixelSizeOverride = VideoPixelSize{64, 36};

    // A cancelled panel changes nothing.
    prompts->choose({});
    StudioVideoExport::runVideoExport(s);
    EXPECT_EQ(prompts->shownPanels,
              std::vector<std::string>{"Programmbild und fertigen Stereo-Master exportieren"});
    EXPECT_FALSE(s.settingsStore().text(settingsKey));
    EXPECT_FALSE(videoExport(s).isRunning);

    const std::string destination = root + "/Bounced Files/Folge.mp4";
    prompts->choose({destination});
    StudioVideoExport::runVideoExport(s);
    EXPECT_TRUE(videoExport(s).isRunning);
    EXPECT_TRUE(s.isBusy());
    // A second start while this one runs is refused at once.
    const JobHandle second = StudioVideoExport::startVideoExport(s, videoExport(s).settings, destination);
    ASSERT_TRUE(second->finished());
    EXPECT_FALSE(second->result());
    EXPECT_EQ(second->error(), "Ein Videoexport läuft bereits.");
    ASSERT_TRUE(waitIdle(s));
    EXPECT_EQ(studioStatus(s).status(), "Video mit Stereo-Master exportiert. Folge.mp4");
    EXPECT_EQ(videoExport(s).fraction, 1.0);
    EXPECT_FALSE(s.isBusy());
    EXPECT_FALSE(videoExport(s).cancellation);
    EXPECT_TRUE(std::filesystem::exists(destination));
    const auto record = nlohmann::json::parse(*s.settingsStore().text(settingsKey));
    EXPECT_EQ(record["codec"], "h264");

    // A started export that is cancelled says so and leaves the file.
    const JobHandle job = StudioVideoExport::startVideoExport(s, videoExport(s).settings, destination);
    videoExport(s).cancellation->cancel();
    ASSERT_TRUE(AppTest::runUntil([&] { return job->finished(); }, std::chrono::minutes(1)));
    EXPECT_FALSE(job->result());
    EXPECT_EQ(videoExport(s).message, "Videoexport abgebrochen.");
    EXPECT_EQ(studioStatus(s).status(), "Videoexport abgebrochen.");
    EXPECT_FALSE(videoExport(s).error);
    EXPECT_FALSE(s.isBusy());
}

TEST_F(StoreVideoExport, RefusalsAreShownInTheSheetWithoutAPanel) {
    VideoExportSettings odd;
    odd.pixelSizeOverride = VideoPixelSize{1921, 1080};
    StudioStore& s = storeWithVideo(Base::JSON::encodeText(odd, false));
    struct Row {
        const char* name;
        std::function<void(VideoExportSettings&)> change;
        std::string error;
    } rows[] = {
        {"stored odd override", [](VideoExportSettings&) {},
         "Videomaße müssen gerade und zwischen 2 und 16384 Pixeln liegen."},
        {"typed bit rate 500",
         [](VideoExportSettings& v) {
             v.pixelSizeOverride.reset();
             v.bitrateMbps = 500;
         },
         "Ungültige Videoexport-Einstellungen. Videobitrate muss zwischen 2 und 150 Mbit/s liegen."},
        {"selection only without a range",
         [](VideoExportSettings& v) {
             v.bitrateMbps = 16;
             v.selectionOnly = true;
         },
         "Zuerst einen gültigen Video-Zeitbereich auswählen."},
    };
    StudioVideoExport::showVideoExport(s, std::nullopt);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change(videoExport(s).settings);
        StudioVideoExport::runVideoExport(s);
        EXPECT_EQ(videoExport(s).error, row.error);
        EXPECT_TRUE(prompts->shownPanels.empty());
        EXPECT_FALSE(videoExport(s).isRunning);
    }
    // An empty range is no selection either.
    s.setEditRange(EditRange(4800, 4800));
    StudioVideoExport::runVideoExport(s);
    EXPECT_EQ(videoExport(s).error, "Zuerst einen gültigen Video-Zeitbereich auswählen.");
    EXPECT_TRUE(prompts->shownPanels.empty());
}

TEST_F(StoreVideoExport, SheetRowsFollowCodecTemplatesAndSelection) {
    StudioStore& s = storeWithVideo();
    Session fifty = s.session();
    fifty.video.frameRate = VideoFrameRate::fps50;
    s.setSession(fifty);
    StudioVideoExport::showVideoExport(s, VideoExportCodec::proRes422);
    VideoExportSheet sheet(videoExport(s), StudioVideoExport::actions(s), nullptr);
    sheet.show();
    auto* container = sheet.findChild<QComboBox*>("videoContainer");
    auto* codec = sheet.findChild<QComboBox*>("videoCodec");
    auto* bitrate = sheet.findChild<QLineEdit*>("videoBitrate");
    auto* pcm = sheet.findChild<QLabel*>("videoPCMLine");
    auto* aac = sheet.findChild<QComboBox*>("videoAudioBitrate");
    auto* selection = sheet.findChild<QCheckBox*>("videoSelectionOnly");
    auto* resolution = sheet.findChild<QComboBox*>("videoResolution");
    ASSERT_TRUE(container && codec && bitrate && pcm && aac && selection && resolution);
    EXPECT_EQ(sheet.width(), 590);
    EXPECT_FALSE(container->isEnabled());
    EXPECT_EQ(container->currentText(), "QuickTime MOV");
    EXPECT_FALSE(bitrate->isVisibleTo(&sheet)) << "no bit rate with ProRes";
    EXPECT_TRUE(pcm->isVisibleTo(&sheet));
    EXPECT_EQ(pcm->text(), "Audio: Linear PCM · Stereo · 48 kHz · 24 Bit");
    EXPECT_FALSE(aac->isVisibleTo(&sheet));
    EXPECT_FALSE(selection->isEnabled()) << "no range selected";

    // Back to H.264: MOV stays until the user changes it.
    codec->setCurrentIndex(codec->findText("H.264 / AVC"));
    EXPECT_EQ(videoExport(s).settings.container, VideoExportContainer::mov);
    EXPECT_TRUE(container->isEnabled());
    EXPECT_TRUE(bitrate->isVisibleTo(&sheet));

    sheet.findChild<QPushButton*>("videoTemplateReel")->click();
    const VideoExportSettings& v = videoExport(s).settings;
    EXPECT_EQ(v.codec, VideoExportCodec::h264);
    EXPECT_EQ(v.container, VideoExportContainer::mp4);
    EXPECT_EQ(v.resolution, VideoResolution::fullHD);
    EXPECT_EQ(v.frameRate, VideoFrameRate::fps50);
    EXPECT_EQ(v.bitrateMbps, 20);
    EXPECT_EQ(v.audioBitrate, 320);
    EXPECT_EQ(v.canvasFormat, VideoCanvasFormat::vertical);
    EXPECT_EQ(resolution->itemText(0), "720p · 720×1280");
    EXPECT_EQ(resolution->itemText(1), "1080p · 1080×1920");
    EXPECT_EQ(resolution->itemText(2), "2160p / 4K · 2160×3840");
    // Frame rates with a decimal comma, as the studio's footer writes them.
    auto* rates = sheet.findChild<QComboBox*>("videoFrameRate");
    ASSERT_TRUE(rates);
    EXPECT_EQ(rates->itemText(rates->findData(static_cast<int>(VideoFrameRate::fps2997))), "29,970 fps");
    EXPECT_EQ(rates->itemText(rates->findData(static_cast<int>(VideoFrameRate::fps25))), "25 fps");

    // A data rate that reads as none is refused beside the field, keeps the rate and holds the export back;
    // a number, even one the export will refuse, is taken.
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        auto* start = sheet.findChild<QPushButton*>("videoExportStart");
        auto* refusal = sheet.findChild<QLabel*>("videoExportError");
        ASSERT_TRUE(start && refusal);
        QApplication::setActiveWindow(&sheet);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        bitrate->setFocus();
        ASSERT_TRUE(bitrate->hasFocus());
        // Typed as the keyboard types, U+2212 included.
        const auto type = [&](const QString& text) {
            bitrate->clear();
            for (QChar c : text)
                QTest::sendKeyEvent(QTest::Click, bitrate, Qt::Key_unknown, QString(c), Qt::NoModifier);
        };
        // "1e309" takes its "1" on the way, as every typed number is taken; the refusal then holds the export.
        const struct {
            const char* typed;
            const char* refusal;
            double rate;
        } rows[] = {
            {"NaN", "„Video-Datenrate“: „NaN“ ist keine Zahl.", 20},
            {"-0", "„Video-Datenrate“ muss größer als 0 sein.", 20},
            {"\u22126", "„Video-Datenrate“ muss größer als 0 sein.", 20},
            {"1e309", "„Video-Datenrate“: „1e309“ ist keine Zahl.", 1},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.typed);
            type(QString::fromUtf8(row.typed));
            EXPECT_EQ(videoExport(s).settings.bitrateMbps, row.rate);
            EXPECT_TRUE(refusal->isVisibleTo(&sheet));
            EXPECT_EQ(refusal->text(), QString::fromUtf8(row.refusal));
            EXPECT_FALSE(start->isEnabled());
        }
        type(QStringLiteral("12,5"));
        EXPECT_EQ(videoExport(s).settings.bitrateMbps, 12.5);
        EXPECT_FALSE(refusal->isVisibleTo(&sheet));
        EXPECT_TRUE(start->isEnabled());
        QLocale::setDefault(saved);
    }

    // Without the mix there is no audio row at all; with a range the selection toggle is enabled.
    sheet.findChild<QCheckBox*>("videoIncludeAudio")->setChecked(false);
    EXPECT_FALSE(aac->isVisibleTo(&sheet));
    EXPECT_FALSE(pcm->isVisibleTo(&sheet));
    s.setEditRange(EditRange(0, 24000));
    sheet.refresh();
    EXPECT_TRUE(selection->isEnabled());

    // While running: the form is off, only "Export abbrechen", and Escape does not close the sheet.
    videoExport(s).isRunning = true;
    videoExport(s).notify();
    EXPECT_FALSE(sheet.findChild<QWidget*>("videoExportForm")->isEnabled());
    EXPECT_TRUE(sheet.findChild<QPushButton*>("videoExportCancel")->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.findChild<QPushButton*>("videoExportStart")->isVisibleTo(&sheet));
    videoExport(s).isPresented = true;
    sheet.reject();
    EXPECT_TRUE(videoExport(s).isPresented);
    videoExport(s).isRunning = false;
    videoExport(s).notify();

    // After an export whose sound missed its target the sheet says why, in orange, until the next opening.
    auto* loudness = sheet.findChild<QLabel*>("videoExportLoudness");
    ASSERT_NE(loudness, nullptr);
    EXPECT_FALSE(loudness->isVisibleTo(&sheet));
    const std::string note = "LUFS-Ziel nicht erreicht: \xE2\x88\x92" "20,4 statt \xE2\x88\x92" "16,0 LUFS.";
    videoExport(s).loudnessNote = note;
    videoExport(s).notify();
    EXPECT_TRUE(loudness->isVisibleTo(&sheet));
    EXPECT_EQ(loudness->text().toStdString(), note);
    StudioVideoExport::showVideoExport(s, std::nullopt);
    EXPECT_FALSE(loudness->isVisibleTo(&sheet));
}

} // namespace
