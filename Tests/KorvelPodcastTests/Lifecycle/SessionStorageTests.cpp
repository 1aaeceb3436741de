// Relocating a session with its media, the opened session's I/O preset and export format, and the
// recording rate of the input device through the hardware settings backend.

#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;
using PodcastCore::SessionAudioConfiguration;
using PodcastCore::SessionAudioFileType;
using PodcastCore::SessionIOMode;
namespace Files = PodcastCore::ProjectFiles;

namespace {

// Passing std::nullopt yields a session without any stored audio configuration, because the
// assignment replaces whatever sessionWithClips() put there.
Session withPreset(std::optional<SessionAudioConfiguration> preset) {
    Session s = sessionWithClips();
    s.title = "Preset";
    s.audioConfiguration = std::move(preset);
    return s;
}

} // namespace

class SessionStorage : public SessionTest {
  protected:
    // The lists are filled before the test body runs, so a store made there by makeSessionStore()
    // already finds them. The rows below rely on these ids: "uid-interface" has to resolve to 3
    // and "uid-phones" to 4, and 3 is also the default input.
    void SetUp() override {
        devices->list = {{3, "Interface", 2, 2}, {4, "Kopfhörer", 0, 2}};
        devices->uids = {{3, "uid-interface"}, {4, "uid-phones"}};
        devices->defaultIn = 3;
    }
};

TEST_F(SessionStorage, RelocationCopiesTheSessionAndWorksThere) {
    std::string folder = documents + "/Quelle";
    std::string document = folderSession(withPreset(std::nullopt), folder);
    // The bytes are kept from before the session is opened, so the comparison further down covers
    // the opening, the commit, the refused move and the completed one.
    std::string before = TestSupport::readFile(document);
    std::string drive = home.home + "/Laufwerk";
    ::mkdir(drive.c_str(), 0755);

    StudioStore& s = makeSessionStore();
    openAndWait(document);
    Session edited = s.session();
    // This edit is committed but not saved. It makes the session dirty, which the refused move
    // must preserve, and it must turn up in the relocated document.
    edited.masterDB = -2;
    ASSERT_TRUE(s.commit(edited, {}));

    // Into the current session folder: refused, the session stays where it is.
    prompts->choose({folder + "/Unterordner/Preset.brx"});
    s.relocateSession();
    // Checked before settle(), because the progress text is set by the call itself and is replaced
    // once the work has finished.
    EXPECT_EQ(studioStatus(s).status(), "Session auf das gewählte Laufwerk kopieren …");
    ASSERT_TRUE(settle());
    // rfind with position 0 matches only at the very start, so this is a prefix test; the reason
    // that follows the colon is left open.
    EXPECT_EQ(studioStatus(s).status().rfind("Sessionordner nicht geändert: ", 0), 0u)
        << studioStatus(s).status();
    EXPECT_EQ(s.workRoot(), folder);
    EXPECT_EQ(s.projectURL(), std::optional(document));
    EXPECT_TRUE(s.dirty());

    prompts->choose({drive + "/Umzug.brx"});
    s.relocateSession();
    ASSERT_TRUE(settle());
    // The chosen path names a document, but a folder is made from it: "/Umzug.brx" loses its
    // extension and becomes the folder "/Umzug", which then holds "Umzug.brx".
    std::string moved = drive + "/Umzug";
    EXPECT_EQ(studioStatus(s).status(), "Session arbeitet jetzt direkt auf: " + moved);
    EXPECT_EQ(s.workRoot(), moved);
    EXPECT_EQ(s.projectURL(), std::optional(moved + "/Umzug.brx"));
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(s.recentSessions().entries().front().path, moved + "/Umzug.brx");
    EXPECT_TRUE(s.session().assets[0].originalFile.has_value());
    // Equality with the session in memory shows that the unsaved masterDB of -2 was written as
    // part of the move, which is why the session is no longer dirty.
    EXPECT_EQ(Files::load(moved + "/Umzug.brx"), s.session());
    // The old copy is left as it was.
    EXPECT_EQ(TestSupport::readFile(document), before);

    // Work from now on lands in the new folder.
    Session again = s.session();
    again.masterDB = -4;
    ASSERT_TRUE(s.commit(again, {}));
    // The recovery data appears some time after the commit returns, so the test has to wait for
    // it.
    ASSERT_TRUE(runUntil([&] { return Files::hasWorkingRecovery(moved); }));
    // The old folder may still hold recovery data from the first edit, with masterDB -2; only the
    // value -4 would mean that new work went there. The && also keeps loadWorking() from running
    // on a folder that has no recovery data.
    EXPECT_FALSE(Files::hasWorkingRecovery(folder) && Files::loadWorking(folder).masterDB == -4);
}

TEST_F(SessionStorage, OpenedPresetReachesDevicesAndExportSettings) {
    // The input and output fields are the device ids expected after opening; 0 stands for the
    // system default.
    struct Row {
        const char* name;
        std::optional<SessionAudioConfiguration> preset;
        std::uint32_t input;
        std::uint32_t output;
        const char* status;
    };
    // Only the input is absent here, as "uid-interface" is listed. The expected ids are still 0
    // and 0: one missing device makes a custom preset give up both.
    SessionAudioConfiguration unplugged;
    unplugged.ioMode = SessionIOMode::custom;
    unplugged.inputUID = "uid-unplugged";
    unplugged.outputUID = "uid-interface";
    unplugged.fileType = SessionAudioFileType::caf;
    unplugged.sampleRate = 44100;
    unplugged.bitDepth = 32;
    SessionAudioConfiguration plugged = unplugged;
    plugged.inputUID = "uid-interface";
    plugged.outputUID = "uid-phones";
    plugged.fileType = SessionAudioFileType::aiff;
    plugged.bitDepth = 16;
    // The absent input UID stays in place, yet the row expects 3 and 3 with no warning, since this
    // mode leaves the devices already chosen alone. The export format is taken over all the same.
    SessionAudioConfiguration lastUsed = unplugged;
    lastUsed.ioMode = SessionIOMode::lastUsed;
    lastUsed.fileType = SessionAudioFileType::wav;
    const Row rows[] = {
        {"unplugged custom preset", unplugged, 0, 0,
         "Projekt geöffnet. · I/O-Preset nicht verfügbar; Systemstandard aktiv."},
        {"connected custom preset", plugged, 3, 4, "Projekt geöffnet."},
        {"last used with absent devices", lastUsed, 3, 3, "Projekt geöffnet."},
        {"no preset", std::nullopt, 3, 3, "Projekt geöffnet."},
    };
    int n = 0;
    for (const auto& row : rows) {
        std::string folder = documents + "/Preset " + std::to_string(++n);
        std::string document = folderSession(withPreset(row.preset), folder);
        StudioStore& s = makeSessionStore();
        // Both ids start at 3, so a reset to 0 or a change to 4 shows up, and 3 means the choice
        // was not touched.
        s.audioDevices().setInputDevice(3);
        s.audioDevices().setOutputDevice(3);
        AudioFileSupport::AudioExportSettings mp3 = audioExport(s).settings();
        // None of the presets uses mp3, so a format taken from a preset always differs from this
        // starting value.
        mp3.format = AudioFileSupport::AudioExportFormat::mp3;
        audioExport(s).setSettings(mp3);
        // A copy, not a reference, read back after setSettings() so that it holds the settings as
        // the display stored them.
        const auto exportBefore = audioExport(s).settings();
        EXPECT_EQ(openAndWait(document), row.status) << row.name;
        EXPECT_EQ(s.audioDevices().inputDevice(), row.input) << row.name;
        EXPECT_EQ(s.audioDevices().outputDevice(), row.output) << row.name;
        const auto& settings = audioExport(s).settings();
        if (!row.preset) {
            EXPECT_EQ(settings, exportBefore) << row.name;
            continue;
        }
        // The two file types are separate enums, so they are compared through their wire names.
        EXPECT_EQ(AudioFileSupport::wireName(settings.format), Base::JSON::wireName(row.preset->fileType))
            << row.name;
        EXPECT_EQ(settings.sampleRate, row.preset->sampleRate) << row.name;
        EXPECT_EQ(settings.bits, row.preset->bitDepth) << row.name;
    }
}

TEST_F(SessionStorage, RecordingRateIsSwitchedOnlyWhenItDiffers) {
    SessionAudioConfiguration preset;
    preset.sampleRate = 48000;
    Session session = withPreset(preset);

    // The preset asks for 48000: the first pass already runs at that rate and must not set it, the
    // second starts at 44100 and must set it exactly once.
    for (double current : {48000.0, 44100.0}) {
        auto hardware = std::make_shared<NullInputHardware>(current);
        // The environment is adjusted through this hook, so it has to be assigned before
        // makeSessionStore(). The test keeps its own shared pointer to inspect the hardware
        // afterwards.
        tune = [hardware](KorvelPodcast::StoreEnvironment& env) { env.hardware = hardware; };
        StudioStore& s = makeSessionStore();
        ASSERT_TRUE(s.commit(session, {}));
        // The monitor belongs to the store, so it can be connected only once this pass's store
        // exists.
        hardware->layer.monitor = &s.inputMonitor();
        // A non-null engine stands for monitoring in progress; whether it survives the job is what
        // the two branches check.
        s.inputMonitor().engine = std::make_unique<Platform::Audio::NullAudioDevice>();
        JobHandle job = s.prepareSessionRecordingRate();
        ASSERT_TRUE(finished(job)) << current;
        EXPECT_TRUE(job->result()) << job->error();
        EXPECT_EQ(hardware->layer.rate(), 48000.0);
        if (current == 48000.0) {
            EXPECT_TRUE(hardware->layer.sets().empty());
            EXPECT_TRUE(s.inputMonitor().engine); // monitoring left running
        } else {
            EXPECT_EQ(hardware->layer.sets(), std::vector<double>{48000.0});
            // This pins the order: monitoring has to be stopped before the rate is set, not merely
            // by the end of the job.
            EXPECT_FALSE(hardware->layer.monitoringAtSet());
            EXPECT_FALSE(s.inputMonitor().engine);
        }
    }

    // Without a stored configuration no hardware is touched.
    auto untouched = std::make_shared<NullInputHardware>(44100);
    tune = [untouched](KorvelPodcast::StoreEnvironment& env) { env.hardware = untouched; };
    StudioStore& s = makeSessionStore();
    ASSERT_TRUE(s.commit(session, {}));
    Session plain = s.session();
    // The preset was committed first and is now taken away, so the job must go by the current
    // session. At 44100 the hardware would otherwise need a switch.
    plain.audioConfiguration.reset();
    ASSERT_TRUE(s.commit(plain, {}));
    JobHandle none = s.prepareSessionRecordingRate();
    ASSERT_TRUE(finished(none));
    EXPECT_TRUE(none->result());
    // Zero reads means that the current rate is not even queried, which is stricter than finding
    // no change.
    EXPECT_EQ(untouched->layer.reads(), 0);

    // No input at all.
    ASSERT_TRUE(s.commit(session, {}));
    devices->defaultIn = 0;
    // Id 0 asks for the system default, and defaultIn is now 0 as well, so there is nothing to
    // fall back on and the job fails with an error text.
    s.audioDevices().setInputDevice(0);
    JobHandle missing = s.prepareSessionRecordingRate();
    ASSERT_TRUE(finished(missing));
    EXPECT_FALSE(missing->result());
    EXPECT_EQ(missing->error(), "Kein Standard-Audioeingang verfügbar.");
}
