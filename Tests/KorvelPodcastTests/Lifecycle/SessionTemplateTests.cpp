// Session templates on real files in a temporary HOME: the listing with its limits, order and unreadable
// files, the selection, saving through the scripted prompts (read back with python3) and renaming.

#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/SessionTemplates.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "PodcastCore/Session/SessionCreation.hpp"

#include "Base/Unicode.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::SessionTemplate;

namespace {

// Names starting with a dot are skipped, which drops "." and ".." but also any hidden file. A
// folder that cannot be opened gives an empty list, just like an empty one, and the order is
// whatever readdir returns.
std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

// Each call yields a template with an id of its own, so several can be put into the folder without
// overwriting one another.
SessionTemplate named(const std::string& name) {
    return SessionTemplate::make(name, PodcastCore::Session::podcast());
}

std::vector<std::string> names(const SessionCreationDisplay& display) {
    std::vector<std::string> result;
    for (const auto& t : display.templates())
        result.push_back(t.name);
    return result;
}

} // namespace

class SessionTemplates : public SessionTest {
  protected:
    std::string folder() { return home.dataHome() + "/Korvel Brenhal Studio/SessionTemplates"; }
    // The count is asked for rather than written out, so the size checks and saved() keep working
    // when quick starts are added or removed.
    std::size_t quickStarts = SessionTemplate::quickStarts().size();

    // Parent and child folder are made one after the other, since mkdir creates a single level.
    // Their results are ignored because both exist from the second call on.
    void put(const std::string& file, const std::string& bytes) {
        ::mkdir((home.dataHome() + "/Korvel Brenhal Studio").c_str(), 0755);
        ::mkdir(folder().c_str(), 0755);
        TestSupport::writeFile(folder() + "/" + file, bytes);
    }
    // The file is named after the id, the same form a real save produces, so putting the same
    // template twice replaces the file.
    void put(const SessionTemplate& t) { put(t.id.text() + ".zbtemplate", t.encoded()); }

    // The saved templates after the quick starts.
    std::vector<std::string> saved(const SessionCreationDisplay& display) {
        // The listing must hold at least the quick starts, or the start iterator would lie past
        // the end. It is kept in a local because both iterators have to come from the same vector.
        auto all = names(display);
        return {all.begin() + static_cast<std::ptrdiff_t>(quickStarts), all.end()};
    }
};

TEST_F(SessionTemplates, AnEmptyFolderGivesTheQuickStartsAndIsMade) {
    StudioStore& s = makeSessionStore();
    EXPECT_EQ(names(sessionCreation(s)),
              (std::vector<std::string>{"Audio · Interview", "Video · Host / Gast / Totale",
                                        "Video · Vier Personen", "Reel · 9:16"}));
    EXPECT_FALSE(sessionCreation(s).templateError());
    // The folder is examined only after the display has been used, as nothing in this test creates
    // it beforehand.
    struct stat st {};
    EXPECT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(SessionCreationDisplay::templateFolder(), folder());
}

TEST_F(SessionTemplates, UnreadableFilesAreNamedAndTheOthersListed) {
    SessionTemplate good = named("Gut");
    put(good);
    put("notes.txt", good.encoded());             // another extension: ignored
    put("bad.zbtemplate", "{\"id\": ");           // not JSON
    SessionTemplate withClip = named("Mit Clip"); // a project holding a clip
    // The asset is added along with the clip so that the clip refers to something that exists; the
    // file is then refused for its content and not for a dangling id.
    withClip.project.assets.push_back(monoAsset());
    withClip.project.tracks[0].clips.push_back(
        PodcastCore::Clip::make(clipID(1), monoAsset().id, "Clip", 0, 0, 24000, 0, 0, 0));
    put("clip.zbtemplate", withClip.encoded());
    ::mkdir((folder() + "/folder.zbtemplate").c_str(), 0755); // no size: unreadable

    StudioStore& s = makeSessionStore();
    EXPECT_EQ(saved(sessionCreation(s)), std::vector<std::string>{"Gut"});
    ASSERT_TRUE(sessionCreation(s).templateError());
    const std::string& error = *sessionCreation(s).templateError();
    // The plural "Vorlagen" is used for several files; a single one gives "Vorlage", as the size
    // limit test shows.
    EXPECT_EQ(error.rfind("Nicht lesbare Vorlagen: ", 0), 0u) << error; // several files
    for (const char* name : {"bad.zbtemplate", "clip.zbtemplate", "folder.zbtemplate"})
        EXPECT_NE(error.find(name), std::string::npos) << name;
    EXPECT_EQ(error.find("notes.txt"), std::string::npos);
    // Two commas separate three names, so this also rules out a fourth entry or one listed twice.
    EXPECT_EQ(std::count(error.begin(), error.end(), ','), 2);
}

TEST_F(SessionTemplates, TheSizeLimitIsInclusive) {
    // A valid template padded with blanks to the limit, and one blank more.
    for (std::int64_t size :
         {SessionCreationDisplay::templateByteLimit, SessionCreationDisplay::templateByteLimit + 1}) {
        SCOPED_TRACE(size);
        std::string bytes = named("Grenze").encoded();
        // JSON allows trailing blanks, so the padded file still parses and size alone decides.
        // This needs a template shorter than the limit, since resize would otherwise cut it off.
        bytes.resize(static_cast<std::size_t>(size), ' ');
        put("limit.zbtemplate", bytes);
        StudioStore& s = makeSessionStore();
        bool within = size == SessionCreationDisplay::templateByteLimit;
        EXPECT_EQ(saved(sessionCreation(s)),
                  within ? std::vector<std::string>{"Grenze"} : std::vector<std::string>{});
        EXPECT_EQ(sessionCreation(s).templateError().has_value(), !within);
        // The next pass overwrites the same file, and dropping the store makes sure that a new one
        // lists the folder afresh.
        store.reset();
    }
    // A sparse file over the limit is refused by its listed size, never read.
    int fd = ::open((folder() + "/sparse.zbtemplate").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length to 64 times the limit without writing any data, so the test stays
    // quick.
    ASSERT_EQ(::ftruncate(fd, SessionCreationDisplay::templateByteLimit * 64), 0);
    ::close(fd);
    ::unlink((folder() + "/limit.zbtemplate").c_str());
    StudioStore& s = makeSessionStore();
    // The singular message depends on limit.zbtemplate being gone: the last pass left it one byte
    // over the limit, and it would count as a second unreadable file.
    EXPECT_EQ(sessionCreation(s).templateError(), "Nicht lesbare Vorlage: sparse.zbtemplate");
}

TEST_F(SessionTemplates, SavedTemplatesAreSortedByNameAfterTheQuickStarts) {
    // Listing order is the file system's; equal names keep it, which the ids make visible.
    for (const char* name : {"Vorlage 10", "beta", "Vorlage 9", "Alpha", "Vorlage 2"})
        put(named(name));
    StudioStore& s = makeSessionStore();
    // Plain byte order would give Alpha, Vorlage 10, Vorlage 2, Vorlage 9, beta. The expected
    // order ignores case and compares digits as numbers, so 9 comes before 10.
    EXPECT_EQ(saved(sessionCreation(s)),
              (std::vector<std::string>{"Alpha", "beta", "Vorlage 2", "Vorlage 9", "Vorlage 10"}));
    EXPECT_FALSE(sessionCreation(s).templateError());
}

TEST_F(SessionTemplates, OnlyTheFirst200FilesAreConsidered) {
    for (int i = 0; i < 201; ++i)
        put(named("T " + std::to_string(i)));
    StudioStore& s = makeSessionStore();
    // One of the 201 files is left out. Which one depends on the listing order, so only the number
    // is checked.
    EXPECT_EQ(sessionCreation(s).templates().size(), quickStarts + 200);
    // Files beyond the limit are dropped silently and do not count as unreadable.
    EXPECT_FALSE(sessionCreation(s).templateError());
}

TEST_F(SessionTemplates, ABlockedFolderLeavesTheQuickStarts) {
    ::mkdir((home.dataHome() + "/Korvel Brenhal Studio").c_str(), 0755);
    // A regular file now sits where the folder should be, so the folder can be neither made nor
    // listed. Its parent has to exist first for this write to work.
    TestSupport::writeFile(folder(), "kein Ordner");
    StudioStore& s = makeSessionStore();
    EXPECT_EQ(sessionCreation(s).templates().size(), quickStarts);
    ASSERT_TRUE(sessionCreation(s).templateError());
    EXPECT_FALSE(sessionCreation(s).templateError()->empty());
    // Asked directly, the folder lookup throws, whereas the display turns the failure into an
    // error text and goes on with the quick starts.
    EXPECT_ANY_THROW(SessionCreationDisplay::templateFolder());
}

TEST_F(SessionTemplates, NamesThatAreNotUTF8) {
    SessionTemplate good = named("Roh");
    put("\xff\xfe-good.zbtemplate", good.encoded()); // opened by the listed bytes
    // The dash also ends the hex escape. Directly before "bad" the escape would swallow all three
    // letters, as b, a and d are hex digits.
    put("\xff-bad.zbtemplate", "nicht JSON");
    StudioStore& s = makeSessionStore();
    EXPECT_EQ(saved(sessionCreation(s)), std::vector<std::string>{"Roh"});
    ASSERT_TRUE(sessionCreation(s).templateError());
    const std::string& error = *sessionCreation(s).templateError();
    // The file name holds a byte that is never valid in UTF-8, so it cannot be copied into the
    // message unchanged; the readable rest of the name must still be there.
    EXPECT_TRUE(Base::Unicode::isValidUTF8(error)) << error;
    EXPECT_NE(error.find("-bad.zbtemplate"), std::string::npos);
}

TEST_F(SessionTemplates, SelectingAppliesTheTemplateButKeepsTheName) {
    SessionTemplate big = named("Gross");
    PodcastCore::SessionCreationSettings layout;
    layout.monoTracks = 5;
    layout.stereoTracks = 1;
    layout.audio.sampleRate = 96000;
    // The layout travels inside the template's session, so the 5 mono tracks, 1 stereo track and
    // 96000 have to be recovered from that session on selection.
    big = SessionTemplate::make("Gross", layout.makeSession());
    put(big);
    StudioStore& s = makeSessionStore();
    SessionCreationDisplay& d = sessionCreation(s);
    auto settings = d.settings();
    settings.name = "Meine Folge";
    d.setSettings(settings);

    Base::UUID unknown = Base::UUID::random();
    // An id that matches no template is still recorded as the selection, but the settings stay as
    // they were.
    d.selectTemplate(unknown);
    EXPECT_EQ(d.selectedTemplate(), unknown);
    EXPECT_EQ(d.settings(), settings);

    // Saved templates follow the quick starts and only one was put into the folder, so the last
    // entry is the one named "Gross".
    d.selectTemplate(d.templates().back().id);
    EXPECT_EQ(d.settings().monoTracks, 5);
    EXPECT_EQ(d.settings().stereoTracks, 1);
    EXPECT_EQ(d.settings().audio.sampleRate, 96000);
    EXPECT_EQ(d.settings().name, "Meine Folge");

    // A rebuild gives fresh quick-start ids and drops the selection.
    Base::UUID firstQuickStart = d.templates().front().id;
    // The first id was copied before this call because the rebuild replaces the list it came from.
    d.reloadTemplates();
    EXPECT_FALSE(d.selectedTemplate());
    EXPECT_NE(d.templates().front().id, firstQuickStart);
}

TEST_F(SessionTemplates, SavingWritesOneTrimmedTemplateFile) {
    StudioStore& s = makeSessionStore();
    // The session holds clips on purpose: the zeros read back below then show that saving leaves
    // assets and clips out.
    s.setSession(sessionWithClips());
    // A selection is made first so that its absence after the save means something.
    sessionCreation(s).selectTemplate(sessionCreation(s).templates().front().id);
    // The answer is queued before the call, since the alert is answered while
    // saveSessionTemplate() runs.
    prompts->answer(ButtonRole::accept, "  Talk  ");
    saveSessionTemplate(s);

    ASSERT_EQ(prompts->shownAlerts.size(), 1u);
    const Alert& alert = prompts->shownAlerts[0];
    EXPECT_EQ(alert.title, "Sessionvorlage sichern");
    ASSERT_TRUE(alert.field);
    EXPECT_EQ(alert.field->text, s.session().title);
    EXPECT_EQ(alert.field->width, 340);
    EXPECT_EQ(alert.field->height, 24);
    EXPECT_EQ(alert.buttons[0].title, "Sichern");
    EXPECT_EQ(studioStatus(s).status(), "Sessionvorlage gesichert: Talk");

    auto written = files(folder());
    ASSERT_EQ(written.size(), 1u);
    const std::string& file = written[0];
    // The name is the 36 characters of a UUID followed by the 11 of ".zbtemplate".
    ASSERT_EQ(file.size(), 36u + 11u);
    EXPECT_EQ(file.substr(36), ".zbtemplate");
    auto id = Base::UUID::parse(file.substr(0, 36));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), file.substr(0, 36)); // upper case
    // Python reads the file independently of the application's own JSON code, and its dictionaries
    // keep the order of the keys in the file.
    std::string read = TestSupport::runPython(R"PY(
import json, sys
t = json.load(open(sys.argv[1]))
p = t["project"]
print(list(t), t["name"], p["title"], len(p["assets"]), sum(len(k["clips"]) for k in p["tracks"]))
)PY",
                                              {folder() + "/" + file})
                           .output;
    // Both names read "Talk": the trimmed answer becomes the template's name and also replaces the
    // title of the session stored in it.
    EXPECT_EQ(read, "['id', 'name', 'project'] Talk Talk 0 0\n");

    // Listed at once, the selection gone; a second save with the same name is a second file.
    EXPECT_EQ(saved(sessionCreation(s)), std::vector<std::string>{"Talk"});
    EXPECT_FALSE(sessionCreation(s).selectedTemplate());
    // The name plays no part in the file name, so repeating it cannot overwrite the first
    // template.
    prompts->answer(ButtonRole::accept, "Talk");
    saveSessionTemplate(s);
    EXPECT_EQ(files(folder()).size(), 2u);
    EXPECT_EQ(saved(sessionCreation(s)), (std::vector<std::string>{"Talk", "Talk"}));
}

TEST_F(SessionTemplates, FailedOrCancelledSavesWriteNothing) {
    StudioStore& s = makeSessionStore();
    // Trimming leaves nothing of the blanks, so this counts as an empty name; the 201 characters
    // below fail for their length with the same message.
    prompts->answer(ButtonRole::accept, "   ");
    saveSessionTemplate(s);
    EXPECT_EQ(studioStatus(s).status(), "Vorlage nicht gesichert: Gültigen Vorlagennamen eingeben.");
    prompts->answer(ButtonRole::accept, std::string(201, 'x'));
    saveSessionTemplate(s);
    EXPECT_EQ(studioStatus(s).status(), "Vorlage nicht gesichert: Gültigen Vorlagennamen eingeben.");
    // A known text is set so that a cancelled save can be seen to leave the status alone, neither
    // reporting success nor an error.
    studioStatus(s).setStatus("vorher");
    prompts->answer(ButtonRole::reject, "Talk");
    saveSessionTemplate(s);
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    EXPECT_TRUE(files(folder()).empty());

    // Not while the store is busy: no alert at all.
    s.setIsBusy(true);
    saveSessionTemplate(s);
    renameSession(s);
    // The three alerts come from the three saves above; neither the save nor the rename added one
    // while busy.
    EXPECT_EQ(prompts->shownAlerts.size(), 3u);
    s.setIsBusy(false);
}

TEST_F(SessionTemplates, ACustomPresetTakesTheDevicesChosenNow) {
    devices->list = {{3, "Interface", 2, 2}};
    devices->uids = {{3, "uid-interface"}};
    StudioStore& s = makeSessionStore();
    // The store has to take in the device list set above, so that id 3 can be turned into
    // "uid-interface" when the template is saved.
    s.refreshDevices();
    PodcastCore::Session session = PodcastCore::Session::podcast();
    PodcastCore::SessionAudioConfiguration custom;
    custom.ioMode = PodcastCore::SessionIOMode::custom;
    // Neither of these UIDs belongs to a listed device, so finding one in the file would mean that
    // the stored preset was copied instead of the current choice.
    custom.inputUID = "alt-eingang";
    custom.outputUID = "alt-ausgang";
    session.audioConfiguration = custom;
    s.setSession(session);
    s.audioDevices().setInputDevice(0); // the system default
    s.audioDevices().setOutputDevice(3);
    prompts->answer(ButtonRole::accept, "Eigene");
    saveSessionTemplate(s);
    auto written = files(folder());
    ASSERT_EQ(written.size(), 1u);
    std::string read = TestSupport::runPython(R"PY(
import json, sys
a = json.load(open(sys.argv[1]))["project"]["audioConfiguration"]
print("inputUID" in a, a.get("outputUID"))
)PY",
                                              {folder() + "/" + written[0]})
                           .output;
    // Input 0 has no UID, so the key is left out of the file altogether, while output 3 is stored
    // as "uid-interface".
    EXPECT_EQ(read, "False uid-interface\n");
}

TEST_F(SessionTemplates, RenamingTrimsAndIgnoresUnusableNames) {
    StudioStore& s = makeSessionStore();
    const std::string before = s.session().title;
    // Taken before any attempt, so that the two unusable names and the cancelled rename can be
    // shown together to add no undo step.
    std::int64_t undo = undoCounts(s).undoCount();
    // One text is too long, the other is empty once blanks and the line break are trimmed. Both
    // are accepted in the alert, so the refusal comes from the rename itself.
    for (const std::string& text : {std::string(201, 'a'), std::string("  \n ")}) {
        prompts->answer(ButtonRole::accept, text);
        renameSession(s);
        EXPECT_EQ(s.session().title, before);
    }
    prompts->answer(ButtonRole::reject, "Anders");
    renameSession(s);
    EXPECT_EQ(s.session().title, before);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);

    prompts->answer(ButtonRole::accept, "  Folge 12 \n");
    renameSession(s);
    EXPECT_EQ(s.session().title, "Folge 12");
    // The whole rename is a single undo step.
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_TRUE(s.dirty());
    const Alert& alert = prompts->shownAlerts.back();
    EXPECT_EQ(alert.title, "Session umbenennen");
    // The field was filled before the rename took effect, so it shows the former title and not
    // "Folge 12".
    EXPECT_EQ(alert.field->text, before);
    EXPECT_EQ(alert.field->width, 320);
    EXPECT_EQ(alert.buttons[0].title, "Umbenennen");
}
