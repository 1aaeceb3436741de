// Creating session folders from the new-session dialog, the one-time offer after start-up, the remembered
// folder, and the check and application of a session's audio input/output choice on a crafted device list.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/SessionCreation.hpp"
#include "KorvelPodcast/Store/SessionAudioSetup.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::SessionAudioConfiguration;
using PodcastCore::SessionIOMode;

namespace {

constexpr const char* nameMessage = "Gültigen Sessionnamen und bis zu acht Mono-/vier Stereospuren wählen.";
// The refusal of a name with a character no folder name takes names that character.
std::string refusalOf(const std::string& name) {
    // Cuts blanks at the end before looking for a character to name. A text of nothing but blanks
    // gives npos, and npos + 1 wraps to 0, so the result is empty and the plain message applies.
    // With several bad characters the slash is named first, then the colon.
    const std::string trimmed = name.substr(0, name.find_last_not_of(" \t\n") + 1);
    if (trimmed.find('/') != std::string::npos)
        return std::string(nameMessage) + " „/“ ist in einem Sessionnamen nicht erlaubt.";
    if (trimmed.find(':') != std::string::npos)
        return std::string(nameMessage) + " „:“ ist in einem Sessionnamen nicht erlaubt.";
    if (trimmed.find('\0') != std::string::npos)
        return std::string(nameMessage) + " Steuerzeichen sind in einem Sessionnamen nicht erlaubt.";
    return nameMessage;
}
constexpr const char* inputMessage = "Der gewählte Audioeingang ist nicht angeschlossen.";
constexpr const char* outputMessage = "Der gewählte Audioausgang ist nicht angeschlossen.";

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as present. A stray link left behind
    // would be noticed too.
    return ::lstat(path.c_str(), &st) == 0;
}

unsigned mode(const std::string& path) {
    struct stat st {};
    // Keeps the permission bits and drops the file type. A missing path gives 0, which cannot be
    // mistaken for the expected 0700.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777u : 0u;
}

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        ::closedir(dir);
    }
    // readdir returns entries in no fixed order, so they are sorted to make lists comparable. A
    // folder that cannot be opened gives an empty list.
    std::sort(out.begin(), out.end());
    return out;
}

// A read-only bind mount of a folder onto itself, undone when it ends; not there without the right.
class ReadOnlyMount {
  public:
    explicit ReadOnlyMount(std::string folder) : folder_(std::move(folder)) {
        // It takes two calls because Linux ignores the read-only flag when a bind mount is first
        // made; the remount applies it.
        if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return;
        // Recorded between the two calls, so the destructor takes the bind mount down even if the
        // remount fails. readOnly() reports true after both have worked.
        mounted_ = true;
        if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return;
        readOnly_ = true;
    }
    ~ReadOnlyMount() {
        // MNT_DETACH takes the mount out of the tree at once, even if something still has a file
        // open in it.
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool readOnly() const { return readOnly_; }

  private:
    std::string folder_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

// Counts without the two dot entries, so 0 means an empty folder. A folder that cannot be opened
// gives 0 as well.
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

// Each side has three cases: no value and the empty text both stand for no particular device, any
// other text names one by its uid.
SessionAudioConfiguration custom(std::optional<std::string> input, std::optional<std::string> output) {
    SessionAudioConfiguration c;
    c.ioMode = SessionIOMode::custom;
    c.inputUID = std::move(input);
    c.outputUID = std::move(output);
    return c;
}

} // namespace

// Tests the creation without widgets: they fill the display's settings, call createSession and let
// settle() run the queued work to its end before looking at the disk and the store.
class SessionCreation : public SessionTest {
  protected:
    void SetUp() override {
        // One device with a single output channel, one without inputs, one full interface.
        devices->list = {{1, "Nur ein Ausgang", 2, 1}, {2, "Ohne Eingang", 0, 2}, {3, "Interface", 2, 2}};
        devices->uids = {{1, "uid-one-out"}, {2, "uid-no-in"}, {3, "uid-interface"}};
    }

    // Settings are read and written as a whole, so the name is changed in a copy and set back; the
    // other fields keep their values.
    void name(StudioStore& s, const std::string& text) {
        auto settings = sessionCreation(s).settings();
        settings.name = text;
        sessionCreation(s).setSettings(settings);
    }
};

TEST_F(SessionCreation, CreatesTheFolderAndInstallsTheSession) {
    StudioStore& s = makeSessionStore();
    sessionCreation(s).setIsPresented(true);
    // The blanks around the name must not reach the disk: folder, document and title all become
    // "Folge 12".
    name(s, "  Folge 12  ");
    auto settings = sessionCreation(s).settings();
    settings.audio.fileType = PodcastCore::SessionAudioFileType::caf;
    settings.audio.sampleRate = 96000;
    settings.audio.bitDepth = 32;
    sessionCreation(s).setSettings(settings);
    // A selection that no longer names a listed template creates without one.
    sessionCreation(s).setSelectedTemplate(Base::UUID::random());
    createSession(s);
    // createSession returns while the work is still going, so the busy state can be seen here
    // before settle() lets it finish.
    EXPECT_TRUE(sessionCreation(s).busy());
    EXPECT_TRUE(s.isBusy());
    createSession(s); // refused while busy: nothing changes
    ASSERT_TRUE(settle());

    std::string folder = documents + "/Folge 12";
    std::string document = folder + "/Folge 12.brx";
    EXPECT_TRUE(exists(document));
    EXPECT_FALSE(sessionCreation(s).error());
    EXPECT_FALSE(sessionCreation(s).busy());
    EXPECT_FALSE(sessionCreation(s).isPresented());
    EXPECT_EQ(s.session().title, "Folge 12");
    EXPECT_EQ(s.workRoot(), folder);
    EXPECT_EQ(s.projectURL(), std::optional(document));
    EXPECT_EQ(studioStatus(s).status(), "Session angelegt: Folge 12");
    EXPECT_TRUE(startup(s).sessionReady());
    EXPECT_FALSE(s.dirty());
    ASSERT_EQ(s.recentSessions().entries().size(), 1u);
    EXPECT_EQ(s.recentSessions().entries().front().path, document);
    // The export dialog takes over the new session's format and sample rate, so an export starts
    // out matching the session.
    EXPECT_EQ(audioExport(s).settings().format, AudioFileSupport::AudioExportFormat::caf);
    EXPECT_EQ(audioExport(s).settings().sampleRate, 96000);
    // Reads the document back from the disk and compares it with the session in memory, so the
    // installed session and the saved one are the same.
    EXPECT_EQ(PodcastCore::ProjectFiles::load(document), s.session());

    // The same name again: the folder exists.
    createSession(s);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sessionCreation(s).error(),
              std::optional<std::string>(
                  "Der Sessionordner existiert bereits. Einen neuen Namen oder anderen Speicherort wählen."));
    EXPECT_FALSE(sessionCreation(s).busy());
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(s.recentSessions().entries().size(), 1u);
}

TEST_F(SessionCreation, BadNamesMakeNoFolder) {
    // The length is judged in bytes: 199 letters and one two-byte character are 200 characters but
    // 201 bytes, and that is refused.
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
        createSession(s);
        // No settle() before this check: a bad name is refused inside createSession itself, before
        // any work is queued.
        EXPECT_EQ(sessionCreation(s).error(), std::optional<std::string>(refusalOf(text))) << text;
        EXPECT_FALSE(sessionCreation(s).busy());
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(entries(documents), 0u) << text;
    }
}

TEST_F(SessionCreation, RememberedFolderAndThePanel) {
    {
        // The path is written and this settings store closed before the application's store is
        // made, which reads the folder when it starts.
        Platform::IniSettingsStore ini(home.iniFile());
        ini.setText(SessionCreationDisplay::folderKey, home.home + "/Weg");
    }
    StudioStore& s = makeSessionStore();
    // The remembered folder is reported although it does not exist; it is made when a session is
    // created there.
    EXPECT_EQ(sessionCreation(s).folder(), home.home + "/Weg");
    name(s, "Folge");
    // A remembered place that is gone is made again, for the owner only.
    createSession(s);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(sessionCreation(s).error());
    EXPECT_EQ(s.projectURL(), std::optional<std::string>(home.home + "/Weg/Folge/Folge.brx"));
    EXPECT_EQ(mode(home.home + "/Weg"), 0700u);

    // Cancel keeps folder and stored path; a choice replaces both.
    prompts->choose({});
    sessionCreation(s).chooseFolder();
    EXPECT_EQ(prompts->shownPanels.back(), "Speicherort für die neue Session wählen");
    EXPECT_EQ(sessionCreation(s).folder(), home.home + "/Weg");
    prompts->choose({documents});
    sessionCreation(s).chooseFolder();
    EXPECT_EQ(sessionCreation(s).folder(), documents);
    // A newly opened settings store reads the file itself, so this shows that the choice has been
    // written and is not just held in memory.
    Platform::IniSettingsStore ini(home.iniFile());
    EXPECT_EQ(ini.text(SessionCreationDisplay::folderKey), std::optional(documents));
}

TEST_F(SessionCreation, StartupOfferIsMadeOnceAndOnlyForAnEmptyUnsavedSession) {
    StudioStore& s = makeSessionStore();
    presentStartupOnce(s);
    EXPECT_FALSE(sessionCreation(s).isPresented()); // on a later turn
    drainMainQueue();
    EXPECT_TRUE(sessionCreation(s).isPresented());
    sessionCreation(s).setIsPresented(false);
    // The second call comes after the offer was dismissed, and even a drained queue must not bring
    // it back.
    presentStartupOnce(s);
    drainMainQueue();
    EXPECT_FALSE(sessionCreation(s).isPresented());

    StudioStore& withAssets = makeSessionStore();
    // Clips in the session mean there is work in it, so the offer is not made although there is no
    // document yet.
    ASSERT_TRUE(withAssets.commit(sessionWithClips(), {}));
    presentStartupOnce(withAssets);
    drainMainQueue();
    EXPECT_FALSE(sessionCreation(withAssets).isPresented());

    StudioStore& withDocument = makeSessionStore();
    // The opposite case: the session is still empty but already belongs to a document.
    withDocument.setProjectURL(documents + "/Offen/Offen.brx");
    presentStartupOnce(withDocument);
    drainMainQueue();
    EXPECT_FALSE(sessionCreation(withDocument).isPresented());

    // Gone before its turn: nothing happens.
    presentStartupOnce(makeSessionStore());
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
    // These two name devices that do not exist. They pass because the uids are looked at in custom
    // mode alone, which the row with the same uids in custom mode shows by failing.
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
        // A refusal arrives as an exception. Its text is kept and compared with the row, and no
        // exception stays as no value.
        try {
            validateSessionIO(s, row.configuration);
        } catch (const PodcastCore::PodcastError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, row.error) << row.name;
    }

    // The dialog refuses to create with an unplugged device and keeps its choices.
    name(s, "Mit Gerät");
    auto settings = sessionCreation(s).settings();
    settings.audio = custom("uid-no-in", std::nullopt);
    sessionCreation(s).setSettings(settings);
    createSession(s);
    // The device is checked before any work is queued, so the error is there at once and the
    // documents folder stays empty.
    EXPECT_EQ(sessionCreation(s).error(), std::optional<std::string>(inputMessage));
    EXPECT_EQ(sessionCreation(s).settings(), settings);
    EXPECT_EQ(entries(documents), 0u);
}

TEST_F(SessionCreation, AppliesTheDeviceChoiceAndRemembersIt) {
    StudioStore& s = makeSessionStore();
    // Opened before any choice is applied, yet it has to report the values that the application's
    // store writes to the same file afterwards.
    Platform::IniSettingsStore ini(home.iniFile());

    applySessionIO(s, custom("uid-interface", "uid-interface"));
    EXPECT_EQ(s.audioDevices().inputDevice(), 3u);
    EXPECT_EQ(s.audioDevices().outputDevice(), 3u);
    EXPECT_EQ(ini.text("inputDeviceUID"), std::optional<std::string>("uid-interface"));

    SessionAudioConfiguration lastUsed;
    // A configuration left at its defaults names no device and must not reset the choice: the
    // input stays at 3.
    applySessionIO(s, lastUsed);
    EXPECT_EQ(s.audioDevices().inputDevice(), 3u);

    // The unplugged output falls back to the default and is still remembered.
    applySessionIO(s, custom("uid-one-out", "gone"));
    EXPECT_EQ(s.audioDevices().inputDevice(), 1u);
    // Device 0 stands for the system default. The stored output becomes the empty text while the
    // input is kept by its uid, so one missing device does not undo the other side.
    EXPECT_EQ(s.audioDevices().outputDevice(), 0u);
    EXPECT_EQ(ini.text("inputDeviceUID"), std::optional<std::string>("uid-one-out"));
    EXPECT_EQ(ini.text("outputDeviceUID"), std::optional<std::string>(""));

    SessionAudioConfiguration systemDefault;
    systemDefault.ioMode = SessionIOMode::systemDefault;
    applySessionIO(s, systemDefault);
    EXPECT_EQ(s.audioDevices().inputDevice(), 0u);
    EXPECT_EQ(ini.text("inputDeviceUID"), std::optional<std::string>(""));
}

// The first place is the desktop's documents folder: "~/Dokumente" from user-dirs.dirs, else "~/Documents".
// A missing one is made (0700) with the first session.
TEST_F(SessionCreation, TheFirstSessionGoesIntoTheDesktopsDocumentsFolder) {
    struct Row {
        const char* name;
        bool userDirs;
        std::string place;
    };
    const Row rows[] = {
        {"user-dirs.dirs names Dokumente", true, home.home + "/Dokumente"},
        {"no user-dirs.dirs", false, home.home + "/Documents"},
    };
    // The documents folder has to be missing for this test, and rmdir also fails if something is
    // already in it.
    ASSERT_EQ(::rmdir(documents.c_str()), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row runs with the file in place and the second without it, so the order of the
        // rows matters: the file is not put back.
        if (!row.userDirs)
            ::unlink((home.home + "/.config/user-dirs.dirs").c_str());
        ASSERT_FALSE(exists(row.place));
        StudioStore& s = makeSessionStore();
        EXPECT_EQ(sessionCreation(s).folder(), row.place);
        // No name is set here, so the default "Neue Session" names both the folder and the
        // document.
        createSession(s);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(sessionCreation(s).error()) << sessionCreation(s).error().value_or("");
        EXPECT_TRUE(exists(row.place + "/Neue Session/Neue Session.brx"));
        EXPECT_EQ(mode(row.place), 0700u);
        // The new session must be the one entry in the folder: no temporary file or half-made
        // folder may stay beside it.
        EXPECT_EQ(names(row.place), std::vector<std::string>{"Neue Session"});
        EXPECT_TRUE(startup(s).sessionReady());
    }
}

// Places that cannot take a session: the reason with the path, the dialog kept, and nothing made.
TEST_F(SessionCreation, PlacesThatCannotTakeASessionLeaveNothingBehind) {
    const std::string h = home.home;
    TestSupport::writeFile(h + "/Datei", "kein Ordner");
    ASSERT_EQ(::symlink((h + "/nirgends").c_str(), (h + "/Verweis").c_str()), 0);
    ::mkdir((h + "/Schreibgeschützt").c_str(), 0755);
    // Lives until the test's end. As a local it is unmounted before the fixture's home folder goes
    // away.
    ReadOnlyMount readOnly(h + "/Schreibgeschützt");
    struct Row {
        const char* name;
        std::string place;
        std::string message;
        bool needsMount = false;
    };
    // The bytes are the German quotation marks, opening here and closing in the suffix, written as
    // escapes.
    const std::string prefix = "Ordner konnte nicht angelegt werden: \xE2\x80\x9E";
    const std::string suffix = "\xE2\x80\x9C: ";
    // The path in the message shows which step failed. If the place exists but is read-only,
    // making the session folder fails and "/Folge" is named; if the place itself is missing,
    // making it fails first and the place is named.
    const std::vector<Row> rows = {
        {"dangling link", h + "/Verweis",
         prefix + h + "/Verweis" + suffix + "Datei oder Ordner nicht gefunden"},
        {"a file", h + "/Datei", prefix + h + "/Datei" + suffix + "Kein Ordner"},
        {"below a file", h + "/Datei/Unter", prefix + h + "/Datei/Unter" + suffix + "Kein Ordner"},
        {"read-only place", h + "/Schreibgeschützt",
         prefix + h + "/Schreibgeschützt/Folge" + suffix + "Datenträger ist schreibgeschützt", true},
        {"missing place in a folder without write permission", h + "/Schreibgeschützt/Dokumente/Tief",
         prefix + h + "/Schreibgeschützt/Dokumente/Tief" + suffix + "Datenträger ist schreibgeschützt", true},
    };
    StudioStore& s = makeSessionStore();
    name(s, "Folge");
    // Taken after the places and the store have been set up, so each row compares against the same
    // starting state.
    const std::vector<std::string> before = names(h);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without the right to mount, these rows fail the test openly instead of being passed
        // over, and the remaining rows still run.
        if (row.needsMount && !readOnly.readOnly()) {
            ADD_FAILURE() << "no read-only bind mount here";
            continue;
        }
        prompts->choose({row.place});
        sessionCreation(s).chooseFolder();
        sessionCreation(s).setIsPresented(true);
        createSession(s);
        ASSERT_TRUE(settle());
        EXPECT_EQ(sessionCreation(s).error(), std::optional<std::string>(row.message));
        EXPECT_TRUE(sessionCreation(s).isPresented());
        EXPECT_FALSE(sessionCreation(s).busy());
        EXPECT_FALSE(s.projectURL());
        EXPECT_EQ(names(h), before);
        EXPECT_TRUE(names(h + "/Schreibgeschützt").empty());
        // The dangling link points here. Creating through the link would have made its target, so
        // the target is checked by its own path.
        EXPECT_FALSE(exists(h + "/nirgends"));
    }
    // Names that are no single folder name never reach the place: nothing is made there either.
    prompts->choose({h + "/Neu/Ort"});
    sessionCreation(s).chooseFolder();
    for (const char* bad : {"a/b", "   "}) {
        name(s, bad);
        createSession(s);
        EXPECT_EQ(sessionCreation(s).error(), std::optional<std::string>(refusalOf(bad))) << bad;
        // Checks the upper of the two missing folders: making "Neu/Ort" would have to make "Neu"
        // first, so its absence covers both.
        EXPECT_FALSE(exists(h + "/Neu"));
    }
}
