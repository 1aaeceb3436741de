// Creating session folders from the new-session dialog, the one-time offer after start-up, the remembered
// folder, and the check and application of a session's audio input/output choice on a crafted device list.

#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <sys/stat.h>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::SessionAudioConfiguration;
using PodcastCore::SessionIOMode;

namespace {

constexpr const char* nameMessage = "Gültigen Sessionnamen und bis zu acht Mono-/vier Stereospuren wählen.";
constexpr const char* inputMessage = "Der gewählte Audioeingang ist nicht angeschlossen.";
constexpr const char* outputMessage = "Der gewählte Audioausgang ist nicht angeschlossen.";

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::size_t entries(const std::string& folder) {
    std::size_t n = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                ++n;
        ::closedir(dir);
    }
    return n;
}

SessionAudioConfiguration custom(std::optional<std::string> input, std::optional<std::string> output) {
    SessionAudioConfiguration c;
    c.ioMode = SessionIOMode::custom;
    c.inputUID = std::move(input);
    c.outputUID = std::move(output);
    return c;
}

} // namespace

class SessionCreation : public SessionTest {
  protected:
    void SetUp() override {
        // One device with a single output channel, one without inputs, one full interface.
        devices->list = {{1, "Nur ein Ausgang", 2, 1}, {2, "Ohne Eingang", 0, 2}, {3, "Interface", 2, 2}};
        devices->uids = {{1, "uid-one-out"}, {2, "uid-no-in"}, {3, "uid-interface"}};
    }

    void name(StudioStore& s, const std::string& text) {
        auto settings = s.sessionCreation().settings();
        settings.name = text;
        s.sessionCreation().setSettings(settings);
    }
};

TEST_F(SessionCreation, CreatesTheFolderAndInstallsTheSession) {
    StudioStore& s = makeSessionStore();
    s.sessionCreation().setIsPresented(true);
    name(s, "  Folge 12  ");
    auto settings = s.sessionCreation().settings();
    settings.audio.fileType = PodcastCore::SessionAudioFileType::caf;
    settings.audio.sampleRate = 96000;
    settings.audio.bitDepth = 32;
    s.sessionCreation().setSettings(settings);
    // A selection that no longer names a listed template creates without one.
    s.sessionCreation().setSelectedTemplate(Base::UUID::random());
    s.createSession();
    EXPECT_TRUE(s.sessionCreation().busy());
    EXPECT_TRUE(s.isBusy());
    s.createSession(); // refused while busy: nothing changes
    ASSERT_TRUE(settle());

    std::string folder = documents + "/Folge 12";
    std::string document = folder + "/Folge 12.brx";
    EXPECT_TRUE(exists(document));
    EXPECT_FALSE(s.sessionCreation().error());
    EXPECT_FALSE(s.sessionCreation().busy());
    EXPECT_FALSE(s.sessionCreation().isPresented());
    EXPECT_EQ(s.session().title, "Folge 12");
    EXPECT_EQ(s.workRoot(), folder);
    EXPECT_EQ(s.projectURL(), std::optional(document));
    EXPECT_EQ(s.status(), "Session angelegt: Folge 12");
    EXPECT_TRUE(s.startup().sessionReady());
    EXPECT_FALSE(s.dirty());
    ASSERT_EQ(s.recentSessions().entries().size(), 1u);
    EXPECT_EQ(s.recentSessions().entries().front().path, document);
    EXPECT_EQ(s.audioExport().settings.format, AudioFileSupport::AudioExportFormat::caf);
    EXPECT_EQ(s.audioExport().settings.sampleRate, 96000);
    EXPECT_EQ(PodcastCore::ProjectFiles::load(document), s.session());

    // The same name again: the folder exists.
    s.createSession();
    ASSERT_TRUE(settle());
    EXPECT_EQ(s.sessionCreation().error(),
              std::optional<std::string>(
                  "Der Sessionordner existiert bereits. Einen neuen Namen oder anderen Speicherort wählen."));
    EXPECT_FALSE(s.sessionCreation().busy());
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(s.recentSessions().entries().size(), 1u);
}

TEST_F(SessionCreation, BadNamesMakeNoFolder) {
    const std::string overLimit = std::string(199, 'a') + "\xC3\xA4"; // 201 bytes, whole characters
    const std::string names[] = {
        "",
        "   ",
        "a/b",
        "a:b",
        "..",
        ".",
        std::string("a\0b", 3),
        std::string(200, 'a') + "\xC3", // 201 bytes ending inside a character
        overLimit,
    };
    StudioStore& s = makeSessionStore();
    for (const auto& text : names) {
        name(s, text);
        s.createSession();
        EXPECT_EQ(s.sessionCreation().error(), std::optional<std::string>(nameMessage)) << text;
        EXPECT_FALSE(s.sessionCreation().busy());
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(entries(documents), 0u) << text;
    }
}

TEST_F(SessionCreation, RememberedFolderAndThePanel) {
    {
        Platform::IniSettingsStore ini(home.iniFile());
        ini.setText(SessionCreationDisplay::folderKey, home.home + "/Weg");
    }
    StudioStore& s = makeSessionStore();
    EXPECT_EQ(s.sessionCreation().folder(), home.home + "/Weg");
    name(s, "Folge");
    s.createSession();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(s.sessionCreation().error());
    EXPECT_FALSE(s.projectURL());
    EXPECT_FALSE(exists(home.home + "/Weg"));

    // Cancel keeps folder and stored path; a choice replaces both.
    prompts->choose({});
    s.sessionCreation().chooseFolder();
    EXPECT_EQ(prompts->shownPanels.back(), "Speicherort für die neue Session wählen");
    EXPECT_EQ(s.sessionCreation().folder(), home.home + "/Weg");
    prompts->choose({documents});
    s.sessionCreation().chooseFolder();
    EXPECT_EQ(s.sessionCreation().folder(), documents);
    Platform::IniSettingsStore ini(home.iniFile());
    EXPECT_EQ(ini.text(SessionCreationDisplay::folderKey), std::optional(documents));
}

TEST_F(SessionCreation, StartupOfferIsMadeOnceAndOnlyForAnEmptyUnsavedSession) {
    StudioStore& s = makeSessionStore();
    s.presentStartupOnce();
    EXPECT_FALSE(s.sessionCreation().isPresented()); // on a later turn
    drainMainQueue();
    EXPECT_TRUE(s.sessionCreation().isPresented());
    s.sessionCreation().setIsPresented(false);
    s.presentStartupOnce();
    drainMainQueue();
    EXPECT_FALSE(s.sessionCreation().isPresented());

    StudioStore& withAssets = makeSessionStore();
    ASSERT_TRUE(withAssets.commit(sessionWithClips(), {}));
    withAssets.presentStartupOnce();
    drainMainQueue();
    EXPECT_FALSE(withAssets.sessionCreation().isPresented());

    StudioStore& withDocument = makeSessionStore();
    withDocument.setProjectURL(documents + "/Offen/Offen.brx");
    withDocument.presentStartupOnce();
    drainMainQueue();
    EXPECT_FALSE(withDocument.sessionCreation().isPresented());

    // Gone before its turn: nothing happens.
    makeSessionStore().presentStartupOnce();
    store.reset();
    drainMainQueue();
}

TEST_F(SessionCreation, ValidatesTheCustomDeviceChoice) {
    StudioStore& s = makeSessionStore();
    struct Row {
        const char* name;
        SessionAudioConfiguration configuration;
        std::optional<std::string> error;
    };
    SessionAudioConfiguration lastUsed = custom("absent", "absent");
    lastUsed.ioMode = SessionIOMode::lastUsed;
    SessionAudioConfiguration systemDefault = lastUsed;
    systemDefault.ioMode = SessionIOMode::systemDefault;
    const Row rows[] = {
        {"input without input channels", custom("uid-no-in", std::nullopt), inputMessage},
        {"output with one channel", custom(std::nullopt, "uid-one-out"), outputMessage},
        {"both missing: the input is named", custom("absent", "absent"), inputMessage},
        {"both empty", custom("", ""), std::nullopt},
        {"both absent", custom(std::nullopt, std::nullopt), std::nullopt},
        {"full interface", custom("uid-interface", "uid-interface"), std::nullopt},
        {"one-output device as input", custom("uid-one-out", "uid-no-in"), std::nullopt},
        {"last used never fails", lastUsed, std::nullopt},
        {"system default never fails", systemDefault, std::nullopt},
    };
    for (const auto& row : rows) {
        std::optional<std::string> error;
        try {
            s.validateSessionIO(row.configuration);
        } catch (const PodcastCore::PodcastError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, row.error) << row.name;
    }

    // The dialog refuses to create with an unplugged device and keeps its choices.
    name(s, "Mit Gerät");
    auto settings = s.sessionCreation().settings();
    settings.audio = custom("uid-no-in", std::nullopt);
    s.sessionCreation().setSettings(settings);
    s.createSession();
    EXPECT_EQ(s.sessionCreation().error(), std::optional<std::string>(inputMessage));
    EXPECT_EQ(s.sessionCreation().settings(), settings);
    EXPECT_EQ(entries(documents), 0u);
}

TEST_F(SessionCreation, AppliesTheDeviceChoiceAndRemembersIt) {
    StudioStore& s = makeSessionStore();
    Platform::IniSettingsStore ini(home.iniFile());

    s.applySessionIO(custom("uid-interface", "uid-interface"));
    EXPECT_EQ(s.inputDevice(), 3u);
    EXPECT_EQ(s.outputDevice(), 3u);
    EXPECT_EQ(ini.text("inputDeviceUID"), std::optional<std::string>("uid-interface"));

    SessionAudioConfiguration lastUsed;
    s.applySessionIO(lastUsed);
    EXPECT_EQ(s.inputDevice(), 3u);

    // The unplugged output falls back to the default and is still remembered.
    s.applySessionIO(custom("uid-one-out", "gone"));
    EXPECT_EQ(s.inputDevice(), 1u);
    EXPECT_EQ(s.outputDevice(), 0u);
    EXPECT_EQ(ini.text("inputDeviceUID"), std::optional<std::string>("uid-one-out"));
    EXPECT_EQ(ini.text("outputDeviceUID"), std::optional<std::string>(""));

    SessionAudioConfiguration systemDefault;
    systemDefault.ioMode = SessionIOMode::systemDefault;
    s.applySessionIO(systemDefault);
    EXPECT_EQ(s.inputDevice(), 0u);
    EXPECT_EQ(ini.text("inputDeviceUID"), std::optional<std::string>(""));
}
