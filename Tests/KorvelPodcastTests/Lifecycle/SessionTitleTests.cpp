// The session title, the unsaved-changes marker and the session file in an offscreen main window.

#include "KorvelPodcast/Lifecycle/SessionTitleBinder.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"

#include <QMainWindow>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;

namespace {

// What the platform shows: the title with the marker placeholder resolved.
std::string shown(QMainWindow& window) {
    // winId() makes Qt create the native window. The window is not shown in these tests, so
    // without this call windowHandle() would be null and the next line would dereference it.
    window.winId();
    return window.windowHandle()->title().toStdString();
}

} // namespace

using SessionTitle = SessionTest;

TEST_F(SessionTitle, FollowsRenameEditAndSave) {
    StudioStore& s = makeSessionStore();
    QMainWindow window;
    SessionTitleBinder binder(s, &window);
    EXPECT_EQ(window.windowTitle().toStdString(), s.session().title + "[*]");
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_TRUE(window.windowFilePath().isEmpty());

    // The session is edited as a copy and handed back through commit, which has to raise the
    // unsaved marker by itself; no setDirty call follows here.
    Session renamed = s.session();
    renamed.title = "Folge 7";
    ASSERT_TRUE(s.commit(renamed, {}));
    EXPECT_EQ(shown(window), "Folge 7*");
    EXPECT_TRUE(window.isWindowModified());

    // Media files and the scripted panel answer must be in place before saveProject runs. The
    // chosen "Folge 7.brx" ends up inside a folder of the same name, as the file path checked
    // below shows.
    writeMedia(s.session(), s.workRoot());
    prompts->choose({documents + "/Folge 7.brx"});
    JobHandle job = s.saveProject(true);
    ASSERT_TRUE(finished(job));
    ASSERT_TRUE(job->result()) << studioStatus(s).status();
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(shown(window), "Folge 7");
    EXPECT_EQ(window.windowFilePath().toStdString(), documents + "/Folge 7/Folge 7.brx");

    // An empty title gives an empty title bar.
    Session empty = s.session();
    empty.title = "";
    s.setSession(empty);
    s.setDirty(false);
    EXPECT_EQ(shown(window), "");
}

TEST_F(SessionTitle, ABinderMadeBeforeItsWindowAndATypedMarker) {
    StudioStore& s = makeSessionStore();
    SessionTitleBinder binder(s);
    Session typed = s.session();
    // "[*]" is Qt's own placeholder for the modified marker. Typed by a user it has to appear
    // literally, with one real asterisk added at the end while the session is dirty.
    typed.title = "Live [*] Spezial";
    s.setSession(typed);
    s.setDirty(true);
    s.setProjectURL("/nirgends/Live.brx");

    QMainWindow window;
    EXPECT_TRUE(window.windowTitle().isEmpty());
    binder.bind(&window);
    EXPECT_EQ(shown(window), "Live [*] Spezial*");
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(window.windowFilePath().toStdString(), "/nirgends/Live.brx");

    // Clearing the flag removes the trailing asterisk and leaves the typed one.
    s.setDirty(false);
    EXPECT_EQ(shown(window), "Live [*] Spezial");
    s.setProjectURL(std::nullopt);
    EXPECT_TRUE(window.windowFilePath().isEmpty());
}
