// The store's export commands and the export sheet: the stored settings record, the checks and their
// German texts, a verified export as one undo step, an unverified one without, cancellation from the
// display's token, failures on the status line, reports that no longer fit, and the sheet's rows.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/JSONCoding.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Export/AudioExportSheet.hpp"
#include "KorvelPodcast/Export/StudioAudioExport.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace ExportTest;
using namespace KorvelPodcast;
using AudioFileSupport::AudioExportFormat;
using AudioFileSupport::AudioExportSettings;
using AudioFileSupport::ExportChannels;

namespace {

// Runs real exports from a store into a temporary session folder and checks what they leave behind
// in the session, the undo count, the stored settings record, the status line and on disk.
// Settings, verification flag, progress, error text and cancellation token sit in the store's
// audio export display, which the commands and the sheet share. Tests therefore set the display up
// first, then start through beginAudioExport, which asks for a destination, or through
// startAudioExport, which is given one. Exports finish asynchronously, so the event loop is run
// until the display or the job reports the end.
constexpr const char* key = "audioExportSettings";

// Adds a session folder on disk to the store fixture, because exports read its audio and write
// into its bounces folder.
class StoreExport : public AppTest::StoreTest {
  protected:
    std::unique_ptr<SessionFolder> folder;

    // The title is set to the folder's name here, and the sheet test expects to find it again as
    // the title tag.
    StudioStore& storeWithSession() {
        StudioStore& s = makeStore();
        folder = std::make_unique<SessionFolder>(home.tmp() + "/Folge 12");
        folder->session.title = "Folge 12";
        s.setWorkRoot(folder->root);
        s.setSession(folder->session);
        return s;
    }
    // The destination is queued before the start because beginAudioExport asks for it through the
    // prompts. The function has to return void for ASSERT_TRUE to compile, and a timeout leaves
    // only this helper, not the test. A refused export is not running either, so the wait also
    // ends then and callers have to check the outcome themselves.
    void exportAndWait(StudioStore& s, const std::string& destination) {
        prompts->choose({destination});
        beginAudioExport(s);
        ASSERT_TRUE(AppTest::runUntil([&] { return !audioExport(s).isRunning(); }, std::chrono::minutes(2)));
    }
    // Goes through the encoder's own text, so the tables below can change single keys of a record
    // that is otherwise valid.
    static nlohmann::json stored(const AudioExportSettings& settings) {
        return nlohmann::json::parse(Base::JSON::encodeText(settings, false));
    }
};

TEST_F(StoreExport, StoredRecordLoadsReconciledOrFallsBack) {
    const nlohmann::json base = stored(AudioExportSettings());
    // Each row damages the record of the defaults and says how the result differs from the
    // defaults. Some values are clamped, such as a vbrQuality of 12 to 9 and of -3 to 0, and
    // others come back as the default, such as 96000 Hz for mp3 or 32 bits for aiff. A loudness of
    // -5 is kept on loading. The last three rows all end at the plain defaults.
    struct Row {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        std::function<void(AudioExportSettings&)> expected;
    } rows[] = {
        {"mp3 at 96 kHz", [](auto& j) { j["format"] = "mp3", j["sampleRate"] = 96000; },
         [](auto& s) { s.format = AudioExportFormat::mp3; }},
        {"aiff at 32 bits", [](auto& j) { j["format"] = "aiff", j["bits"] = 32; },
         [](auto& s) { s.format = AudioExportFormat::aiff; }},
        {"odd numbers", [](auto& j) { j["bitrate"] = 100, j["vbrQuality"] = 12, j["encoderQuality"] = 3; },
         [](auto& s) { s.vbrQuality = 9; }},
        {"negative vbr", [](auto& j) { j["vbrQuality"] = -3; }, [](auto& s) { s.vbrQuality = 0; }},
        {"loudness out of range", [](auto& j) { j["loudnessLUFS"] = -5.0; },
         [](auto& s) { s.loudnessLUFS = -5; }},
        {"a key missing", [](auto& j) { j.erase("comment"); }, [](auto&) {}},
        {"unknown format", [](auto& j) { j["format"] = "ogg"; }, [](auto&) {}},
        {"not JSON", [](auto& j) { j = "{kaputt"; }, [](auto&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        nlohmann::json record = base;
        row.change(record);
        auto env = environment();
        // The "not JSON" row turns the record into a string. It is written raw, because dump()
        // would put quotes round it and make it valid JSON again.
        env.settings->setText(key, record.is_string() ? record.get<std::string>() : record.dump());
        // The record must be in the settings before the store is built. The environment is moved
        // in, so each row makes its own.
        StudioStore& s = makeStore(std::move(env));
        AudioExportSettings expected;
        row.expected(expected);
        EXPECT_EQ(audioExport(s).settings(), expected);
        EXPECT_TRUE(audioExport(s).verifyExport());
        // Each row ends its store, so the next one cannot see settings that were already loaded.
        store.reset();
    }
}

TEST_F(StoreExport, VerifiedExportIsOneUndoStepAndRemembersItsSettings) {
    StudioStore& s = storeWithSession();
    s.showAudioExport();
    EXPECT_TRUE(audioExport(s).isPresented());
    AudioExportSettings mp3 = audioExport(s).settings();
    mp3.format = AudioExportFormat::mp3;
    mp3.sampleRate = 96000; // reconciled to 48 kHz when the export starts
    audioExport(s).setSettings(mp3);
    // Taken right before the export, so the difference of one afterwards belongs to the export
    // alone.
    const std::int64_t undo = undoCounts(s).undoCount();
    const std::string destination = folder->bounces() + "/Folge 12.mp3";
    exportAndWait(s, destination);
    EXPECT_EQ(prompts->shownPanels, std::vector<std::string>{"Audiomischung exportieren"});
    EXPECT_EQ(studioStatus(s).status(), "1 Audiodatei exportiert und erneut decodiert geprüft.");
    EXPECT_EQ(audioExport(s).message(), studioStatus(s).status());
    EXPECT_EQ(audioExport(s).fraction(), 1.0);
    EXPECT_FALSE(s.isBusy());
    ASSERT_EQ(s.session().deliveryReports.size(), 1U);
    EXPECT_EQ(s.session().deliveryReports[0].filePath, destination);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // Reads the record back from the settings: it holds 48000, so what is remembered are the
    // reconciled settings and not the 96000 that was entered.
    const auto record = Base::JSON::decodeText<AudioExportSettings>(*s.settingsStore().text(key));
    EXPECT_EQ(record.format, AudioExportFormat::mp3);
    EXPECT_EQ(record.sampleRate, 48000);
    // The report is all the export added to the session, so one undo empties the list again.
    s.undo();
    EXPECT_TRUE(s.session().deliveryReports.empty());

    // Unverified, separate tracks: no report, no undo step, the files named after the tracks.
    audioExport(s).setVerifyExport(false);
    AudioExportSettings separate = audioExport(s).settings();
    separate.separateTracks = true;
    audioExport(s).setSettings(separate);
    // Single tracks are taken from the selection. With nothing selected the export is refused, as
    // the checks test shows.
    s.selection().setSelectedTracks({folder->session.tracks[0].id, folder->session.tracks[1].id});
    const std::int64_t before = undoCounts(s).undoCount();
    exportAndWait(s, folder->bounces() + "/Teile.mp3");
    EXPECT_EQ(studioStatus(s).status(), "2 Audiodateien exportiert; Exportkontrolle ausgeschaltet.");
    EXPECT_EQ(undoCounts(s).undoCount(), before);
    // Each file name is the chosen base name, a hyphen and the track's name. The slash in
    // "Gast/Studio" cannot stand in a file name and becomes a hyphen too.
    EXPECT_TRUE(exists(folder->bounces() + "/Teile-Host.mp3"));
    EXPECT_TRUE(exists(folder->bounces() + "/Teile-Gast-Studio.mp3"));
    EXPECT_EQ(
        prompts->shownPanels.back(),
        "Dateiname als Basis. Spur- und L/R-Zusätze werden angehängt. Vorhandene Dateien bleiben erhalten.");
}

// A loudness target the ceiling held down is said on the sheet (in full) and on the status line (its
// figures and reason), for one file and for single tracks; the next export that reaches it clears it.
TEST_F(StoreExport, MissedLoudnessTargetIsSaidOnTheSheetAndTheStatusLine) {
    StudioStore& s = storeWithSession();
    // The sheet stays open across all three exports, so its note has to follow the display without
    // being rebuilt.
    AudioExportSheet sheet(s, nullptr);
    auto* note = sheet.findChild<QLabel*>("exportLoudness");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isHidden());
    AudioExportSettings settings = audioExport(s).settings();
    settings.normalization = AudioFileSupport::ExportNormalization::loudness;
    // A loud target under a low ceiling: the gain needed for -9 LUFS would push the true peak
    // above -6 dBTP, so it stops early and the target is missed.
    settings.loudnessLUFS = -9;
    settings.truePeakDBTP = -6;
    audioExport(s).setSettings(settings);
    exportAndWait(s, folder->bounces() + "/laut.wav");
    const std::string done = "1 Audiodatei exportiert und erneut decodiert geprüft. ";
    const std::string missed = "LUFS-Ziel nicht erreicht: \u2212";
    // Only the start and the end are compared. The loudness actually reached stands between them
    // and depends on the audio.
    EXPECT_TRUE(studioStatus(s).status().starts_with(done + missed)) << studioStatus(s).status();
    EXPECT_TRUE(studioStatus(s).status().ends_with(" statt \u2212"
                                                   "9,0 LUFS (True-Peak-Obergrenze \u2212"
                                                   "6,0 dBTP)."))
        << studioStatus(s).status();
    // The display's message holds only the result. The loudness sentence is appended on the status
    // line after a space, which is why one space is added here.
    EXPECT_EQ(audioExport(s).message() + " ", done);
    EXPECT_FALSE(note->isHidden());
    const std::string shown = note->text().toStdString();
    EXPECT_TRUE(shown.starts_with(missed)) << shown;
    // The sheet also gives the explanation that the shorter status line leaves out.
    EXPECT_NE(shown.find("LUFS-Gain wird am True Peak begrenzt"), std::string::npos) << shown;

    // Single tracks: the one whose peak holds it down is named; the status line counts them.
    settings.separateTracks = true;
    audioExport(s).setSettings(settings);
    s.selection().setSelectedTracks({folder->session.tracks[0].id, folder->session.tracks[1].id});
    exportAndWait(s, folder->bounces() + "/Teile.wav");
    // One of the two tracks reaches the target, so the status line gives a count, while the sheet
    // names the track that missed it.
    EXPECT_TRUE(studioStatus(s).status().ends_with(
        " LUFS-Ziel in 1 von 2 Spuren nicht erreicht (True-Peak-Obergrenze "
        "\u2212"
        "6,0 dBTP)."))
        << studioStatus(s).status();
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("Gast/Studio: LUFS-Ziel nicht erreicht: ")))
        << note->text().toStdString();

    // Reached: nothing more is said.
    settings.separateTracks = false;
    settings.loudnessLUFS = -23;
    settings.truePeakDBTP = -1;
    audioExport(s).setSettings(settings);
    exportAndWait(s, folder->bounces() + "/leise.wav");
    // Equality instead of starts_with, so a sentence left over from the earlier exports would fail
    // here.
    EXPECT_EQ(studioStatus(s).status(), "1 Audiodatei exportiert und erneut decodiert geprüft.");
    EXPECT_TRUE(note->isHidden());
    // The text itself is cleared as well, not just the label hidden.
    EXPECT_EQ(audioExport(s).loudnessNote(), "");
}

TEST_F(StoreExport, ChecksRefuseWithTheirTexts) {
    StudioStore& s = storeWithSession();
    const std::string destination = folder->bounces() + "/nie.wav";
    // The first two rows break the settings themselves, with a peak above 0 dBFS and an overlong
    // title. The other two are valid settings that lack something in the store: an edit range or
    // selected tracks.
    struct Row {
        const char* name;
        std::function<void(AudioExportSettings&)> change;
        std::string error;
    } rows[] = {
        {"invalid", [](auto& x) { x.peakDBFS = 1; }, "Ungültige Exporteinstellungen."},
        {"long tag", [](auto& x) { x.title = std::string(32001, 'a'); }, "Ungültige Exporteinstellungen."},
        {"no range", [](auto& x) { x.selectionOnly = true; }, "Zuerst einen Zeitbereich auswählen."},
        {"no tracks", [](auto& x) { x.separateTracks = true; }, "Für Einzelspuren zuerst Spuren auswählen."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts from the defaults in every row, so a row fails for its own change only.
        AudioExportSettings settings;
        row.change(settings);
        audioExport(s).setSettings(settings);
        beginAudioExport(s);
        EXPECT_EQ(audioExport(s).error(), row.error);
        EXPECT_FALSE(audioExport(s).isRunning());
    }
    // No panel was opened, so the checks run before the user is asked for a destination.
    EXPECT_TRUE(prompts->shownPanels.empty());
    EXPECT_FALSE(exists(destination));

    // 49 reports: one file more is allowed, two (split) are not; without verification both are.
    audioExport(s).setSettings({});
    // Leaves one genuine report in the session, which is then copied up to 49.
    exportAndWait(s, folder->bounces() + "/eins.wav");
    PodcastCore::Session many = s.session();
    ASSERT_EQ(many.deliveryReports.size(), 1U);
    while (many.deliveryReports.size() < 49) {
        auto copy = many.deliveryReports[0];
        // Each copy gets an id of its own, so the reports stay distinct entries.
        copy.id = Base::UUID::random();
        many.deliveryReports.push_back(copy);
    }
    s.setSession(many);
    AudioExportSettings split;
    // Split channels write two files and would need two reports: 49 + 2 = 51 is over the limit of
    // 50.
    split.channels = ExportChannels::split;
    // A refusal is a null job with the reason in the display, and the store must not be left busy.
    // The settings are passed in directly here instead of being taken from the display.
    EXPECT_EQ(startAudioExport(s, split, destination, false), nullptr);
    EXPECT_EQ(audioExport(s).error(),
              "Maximal 50 Exportberichte. Alte Berichte unter Exportkontrolle entfernen.");
    EXPECT_FALSE(s.isBusy());
    // Without verification no reports are written, so the limit does not apply and the same split
    // export may run.
    audioExport(s).setVerifyExport(false);
    JobHandle job = startAudioExport(s, split, folder->bounces() + "/split.wav", false);
    ASSERT_NE(job, nullptr);
    // Waits on the job itself, whose result is needed next.
    ASSERT_TRUE(AppTest::runUntil([&] { return job->finished(); }, std::chrono::minutes(2)));
    EXPECT_TRUE(job->result());
    // Not remembered: the stored record is still the first export's.
    EXPECT_EQ(Base::JSON::decodeText<AudioExportSettings>(*s.settingsStore().text(key)).channels,
              ExportChannels::stereo);
}

TEST_F(StoreExport, CancelFailureAndReportsThatNoLongerFit) {
    StudioStore& s = storeWithSession();
    // Cancelled through the display's token at the job's first report.
    auto watcher = QObject::connect(&audioExport(s), &AudioExportDisplay::changed, [&s] {
        // rfind with position 0 tests for a prefix. The token is checked before use because the
        // display does not hold one all the time; it is empty again after the export.
        if (audioExport(s).message().rfind("Mischung", 0) == 0 && audioExport(s).cancellation)
            audioExport(s).cancellation->cancel();
    });
    exportAndWait(s, folder->bounces() + "/abbruch.wav");
    // Otherwise the watcher would cancel the later exports of this test as well.
    QObject::disconnect(watcher);
    EXPECT_EQ(studioStatus(s).status(), "Export abgebrochen.");
    EXPECT_EQ(audioExport(s).message(), "Export abgebrochen.");
    // A cancelled export leaves nothing in the folder, not even a partial file.
    EXPECT_EQ(entries(folder->bounces()), std::vector<std::string>{});
    EXPECT_FALSE(audioExport(s).cancellation);

    // A destination in the session folder fails on the status line.
    exportAndWait(s, folder->root + "/falsch.wav");
    EXPECT_EQ(studioStatus(s).status(),
              "Export fehlgeschlagen: Export bitte in Bounced Files oder außerhalb der Session ablegen.");
    EXPECT_EQ(audioExport(s).error(), "Export bitte in Bounced Files oder außerhalb der Session ablegen.");

    // The session filled up with reports while the export ran: the file is delivered and said so.
    exportAndWait(s, folder->bounces() + "/eins.wav");
    PodcastCore::Session full = s.session();
    while (full.deliveryReports.size() < 50) {
        auto copy = full.deliveryReports[0];
        copy.id = Base::UUID::random();
        full.deliveryReports.push_back(copy);
    }
    PodcastCore::Session one = s.session();
    JobHandle job = startAudioExport(s, {}, folder->bounces() + "/zwei.wav", false);
    ASSERT_NE(job, nullptr);
    // The job was started while there was still room for its report. Swapping in the full session
    // before the event loop runs again makes it find 50 reports when it wants to add its own.
    s.setSession(full);
    ASSERT_TRUE(AppTest::runUntil([&] { return job->finished(); }, std::chrono::minutes(2)));
    // The audio file counts as delivered even though its report could not be stored, so the job
    // still succeeds.
    EXPECT_TRUE(job->result());
    EXPECT_TRUE(exists(folder->bounces() + "/zwei.wav"));
    EXPECT_EQ(studioStatus(s).status().rfind("1 Audiodatei exportiert · Prüfberichte nicht gespeichert: ", 0),
              0U)
        << studioStatus(s).status();
    EXPECT_EQ(s.session().deliveryReports.size(), 50U);
}

TEST_F(StoreExport, SheetRowsFollowTheFormat) {
    StudioStore& s = storeWithSession();
    // Set up before the sheet exists, with a range-only export and 32 bits, so the corrections the
    // sheet makes on construction can be seen.
    AudioExportSettings wav = audioExport(s).settings();
    wav.format = AudioExportFormat::wav;
    wav.sampleRate = 96000;
    wav.bits = 32;
    wav.selectionOnly = true;
    audioExport(s).setSettings(wav);
    AudioExportSheet sheet(s, nullptr);
    auto* format = sheet.findChild<QComboBox*>("exportFormat");
    auto* rate = sheet.findChild<QComboBox*>("exportSampleRate");
    auto* bits = sheet.findChild<QComboBox*>("exportBits");
    // Asks isHidden() and not isVisible(), because the sheet is never shown here and isVisible()
    // would be false for every child.
    auto shown = [&](const char* name) { return !sheet.findChild<QWidget*>(name)->isHidden(); };
    // Shown without a range: "selection only" goes off and cannot be switched on; the title is the session's.
    EXPECT_FALSE(audioExport(s).settings().selectionOnly);
    EXPECT_FALSE(sheet.findChild<QCheckBox*>("exportSelectionOnly")->isEnabled());
    EXPECT_FALSE(sheet.findChild<QCheckBox*>("exportSeparateTracks")->isEnabled());
    EXPECT_EQ(audioExport(s).settings().title, "Folge 12");
    EXPECT_FALSE(sheet.findChild<QCheckBox*>("exportDither")->isEnabled()); // 32 bits

    // The entry is found by its stored format value, so the test does not depend on the order of
    // the list.
    format->setCurrentIndex(format->findData(static_cast<int>(AudioExportFormat::mp3)));
    EXPECT_EQ(audioExport(s).settings().sampleRate, 48000);
    EXPECT_EQ(audioExport(s).settings().bits, 32); // hidden, kept
    EXPECT_EQ(rate->currentText(), "48,0 kHz");
    EXPECT_EQ(rate->count(), 3);
    EXPECT_TRUE(shown("exportBitrate"));
    EXPECT_FALSE(shown("exportBits"));
    EXPECT_TRUE(shown("exportAlbum"));
    // For mp3 the variable rate is set by quality, so the quality row takes the place of the
    // bitrate row.
    sheet.findChild<QCheckBox*>("exportVBR")->setChecked(true);
    EXPECT_TRUE(shown("exportVBRQuality"));
    EXPECT_FALSE(shown("exportBitrate"));

    format->setCurrentIndex(format->findData(static_cast<int>(AudioExportFormat::aiff)));
    // The 32 bits survived the switch to mp3, but aiff offers only two depths, so the value now
    // drops to 24.
    EXPECT_EQ(audioExport(s).settings().bits, 24);
    EXPECT_EQ(bits->count(), 2);
    EXPECT_EQ(bits->currentText(), "24 Bit PCM");
    EXPECT_FALSE(shown("exportTitle"));

    // VBR is still on from the mp3 step. For aac it keeps the bitrate row as the target instead of
    // showing a quality row.
    format->setCurrentIndex(format->findData(static_cast<int>(AudioExportFormat::aac)));
    EXPECT_EQ(sheet.findChild<QCheckBox*>("exportVBR")->text(), "Variable Datenrate (CVBR)");
    EXPECT_TRUE(shown("exportBitrate")); // "Zieldatenrate" while VBR is on
    EXPECT_FALSE(shown("exportVBRQuality"));

    auto* normalization = sheet.findChild<QComboBox*>("exportNormalization");
    // Index 1 brings up the peak level alone, and index 2 the loudness target together with its
    // true-peak ceiling.
    normalization->setCurrentIndex(1);
    EXPECT_TRUE(shown("exportPeakDBFS"));
    EXPECT_FALSE(shown("exportLoudnessLUFS"));
    normalization->setCurrentIndex(2);
    EXPECT_TRUE(shown("exportLoudnessLUFS"));
    EXPECT_TRUE(shown("exportTruePeakDBTP"));

    // While an export runs the form is off and Escape keeps the sheet.
    audioExport(s).setIsPresented(true);
    // The flag is set by hand and no job runs, so only the sheet's reaction to it is tested: the
    // cancel button takes the place of the start button.
    audioExport(s).setIsRunning(true);
    EXPECT_TRUE(shown("exportCancel"));
    EXPECT_FALSE(shown("exportStart"));
    // Escape ends up in reject() on a QDialog. It has no effect while an export is running and
    // closes the sheet once the flag is off.
    sheet.reject();
    EXPECT_TRUE(audioExport(s).isPresented());
    audioExport(s).setIsRunning(false);
    sheet.reject();
    EXPECT_FALSE(audioExport(s).isPresented());
}

} // namespace
