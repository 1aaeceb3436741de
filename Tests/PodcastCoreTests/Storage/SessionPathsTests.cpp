/*
 * Checks how a session folder is mapped to the paths of its files and which names are accepted on
 * the way. The kind of folder depends on the layout file .zb-session-layout.json, which names the
 * session document, or on a .zbpod ending; a folder with neither gets a third set of names.
 * prepareFolder sets up the first kind, so it has to run before paths inside such a session are
 * asked for. Each test works in temporary folders of its own.
 */
#include "PodcastCore/Storage/SessionPaths.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCoreTests/Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace PodcastCore;
using TestSupport::TempFolder;
using TestSupport::writeFile;

namespace {
// Turns an outcome into a string: the text of a PodcastError, another exception's text behind
// "other: ", or an empty string when nothing was thrown. Accepted and refused cases can so share
// one table.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

// Inserts the name without escaping it, so a backslash has to arrive already escaped: the table's
// a\\\\b.brx is a\\b.brx in the file and decodes to a\b.brx.
std::string layoutFor(const std::string& document, int version = 1) {
    return "{\"version\":" + std::to_string(version) + ",\"document\":\"" + document + "\"}";
}
} // namespace

TEST(SessionPaths, DocumentNamesInTheLayoutFile) {
    // A name may have 240 bytes with its ending: 236 + 4 fits, 237 + 4 does not. The file may have
    // 4096 bytes; trailing spaces are valid JSON, so the padding tests the size without changing
    // the content. A bare .brx is refused because nothing is left before the ending.
    struct {
        std::string layout;
        std::string message; // empty: accepted
    } cases[] = {
        {layoutFor("Show.brx"), ""},
        {layoutFor("Show.BRX"), ""},
        {layoutFor("Show.brpsession"), ""},
        {layoutFor(std::string(236, 'a') + ".brx"), ""}, // 240 bytes
        {layoutFor(std::string(237, 'a') + ".brx"), "Ungültiger Sessiondateiname."},
        {layoutFor(std::string(118, '\xC3') + ".brx"), "other: "}, // invalid UTF-8 is not JSON
        {layoutFor("Show.brx", 2), "Ungültiger Sessiondateiname."},
        {layoutFor("a/b.brx"), "Ungültiger Sessiondateiname."},
        {layoutFor("a:b.brx"), "Ungültiger Sessiondateiname."},
        {layoutFor("a\\\\b.brx"), "Ungültiger Sessiondateiname."},
        {layoutFor("/\xCC\x81x.brx"), "Ungültiger Sessiondateiname."}, // a "/" hidden before a combining mark
        {layoutFor("notes.txt"), "Ungültiger Sessiondateiname."},
        {layoutFor(".."), "Ungültiger Sessiondateiname."},
        {layoutFor(""), "Ungültiger Sessiondateiname."},
        {layoutFor(".brx"), "Ungültiger Sessiondateiname."},
        {layoutFor("Show.brx") + std::string(4096 - layoutFor("Show.brx").size(), ' '), ""},
        {layoutFor("Show.brx") + std::string(4097 - layoutFor("Show.brx").size(), ' '),
         "Ungültige Sessionordner-Beschreibung."},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        writeFile(dir / ".zb-session-layout.json", c.layout);
        std::string message = messageOf([&] { SessionPaths::primaryFile(dir.path); });
        // The rest of such a message comes from outside PodcastError, so the prefix alone is
        // compared.
        if (c.message.rfind("other: ", 0) == 0)
            EXPECT_EQ(message.rfind("other: ", 0), 0u) << c.layout.substr(0, 80);
        else
            EXPECT_EQ(message, c.message) << c.layout.substr(0, 80);
    }
}

TEST(SessionPaths, LayoutFileThatIsALinkOrFolderIsRefused) {
    TempFolder dir;
    // The link's target is a valid layout, so the refusal is due to the link itself and not to
    // what it leads to.
    writeFile(dir / "real.json", layoutFor("Show.brx"));
    ASSERT_EQ(::symlink((dir / "real.json").c_str(), (dir / ".zb-session-layout.json").c_str()), 0);
    EXPECT_EQ(messageOf([&] { SessionPaths::primaryFile(dir.path); }),
              "Ungültige Sessionordner-Beschreibung.");
    TempFolder other;
    ::mkdir((other / ".zb-session-layout.json").c_str(), 0700);
    EXPECT_EQ(messageOf([&] { SessionPaths::primaryFile(other.path); }),
              "Ungültige Sessionordner-Beschreibung.");
}

// Every path function takes the existence test's view: a link that leads nowhere is no layout file.
TEST(SessionPaths, ADanglingLayoutLinkIsNoLayoutFile) {
    TempFolder dir;
    Session session = Session::podcast();
    std::string package = ProjectFiles::create(session, dir / "P.zbpod");
    ASSERT_EQ(::symlink("/nonexistent", (package + "/.zb-session-layout.json").c_str()), 0);
    // With the layout link discounted, the package keeps its own names, and loading and saving
    // must still work while the link is in place.
    EXPECT_FALSE(SessionPaths::isFolderSession(package));
    EXPECT_EQ(SessionPaths::primaryFile(package), package + "/session.json");
    EXPECT_EQ(SessionPaths::backups(package), package + "/Backups");
    EXPECT_EQ(SessionPaths::workingFile(package), package + "/work-session.json");
    EXPECT_EQ(ProjectFiles::load(package), session);
    ProjectFiles::saveInPlace(session, package);
    EXPECT_EQ(ProjectFiles::load(package), session);
}

TEST(SessionPaths, RootOfAChosenItem) {
    TempFolder dir;
    std::string session = dir / "Show";
    ::mkdir(session.c_str(), 0700);
    // Ties the folder to Show.brx. Other.brx is refused below although its ending is right,
    // because it is not the document named here.
    SessionPaths::prepareFolder(session, "Show.brx");
    writeFile(session + "/Show.brx", "{}");
    writeFile(session + "/Other.brx", "{}");
    std::string plain = dir / "plain";
    ::mkdir(plain.c_str(), 0700);
    // No layout file is written in this folder, so it is accepted as itself, but a document inside
    // it cannot stand for it. The .txt file gets a different message because its ending already
    // rules it out.
    writeFile(plain + "/X.brx", "{}");
    writeFile(plain + "/notes.txt", "");
    ::symlink(session.c_str(), (dir / "link").c_str());

    EXPECT_EQ(SessionPaths::root(session + "/Show.brx"), session);
    EXPECT_EQ(SessionPaths::root(session + "/./Show.brx"), session);
    EXPECT_EQ(SessionPaths::root(plain), plain);
    EXPECT_EQ(messageOf([&] { SessionPaths::root(session + "/Other.brx"); }),
              "Die Sessiondatei gehört nicht zu diesem Sessionordner.");
    EXPECT_EQ(messageOf([&] { SessionPaths::root(plain + "/X.brx"); }),
              "Die Sessiondatei gehört nicht zu diesem Sessionordner.");
    EXPECT_EQ(messageOf([&] { SessionPaths::root(plain + "/notes.txt"); }),
              "Eine Sessiondatei oder ein bisheriges .zbpod-Paket wählen.");
    EXPECT_EQ(messageOf([&] { SessionPaths::root(dir / "link"); }),
              "Session darf keine symbolische Verknüpfung sein.");
    EXPECT_THROW(SessionPaths::root(dir / "missing"), std::system_error);
}

TEST(SessionPaths, NamesByKindOfFolder) {
    TempFolder dir;
    // One folder of each kind: the first gets a layout file, the second is known by its ending,
    // which matches in upper case too, and the third has neither.
    std::string session = dir / "Show", package = dir / "Old.ZBPOD", work = dir / "work";
    for (const auto& f : {session, package, work})
        ::mkdir(f.c_str(), 0700);
    SessionPaths::prepareFolder(session, "Show.brx");

    EXPECT_EQ(SessionPaths::workingFile(session), session + "/Session File Backups/work-session.json");
    EXPECT_EQ(SessionPaths::workingFile(package), package + "/work-session.json");
    EXPECT_EQ(SessionPaths::workingFile(work), work + "/session.json");
    EXPECT_EQ(SessionPaths::primaryFile(package), package + "/session.json");
    EXPECT_EQ(SessionPaths::bounces(session), session + "/Bounced Files");
    EXPECT_EQ(SessionPaths::bounces(package), package + "/Exports");
    EXPECT_EQ(SessionPaths::recoveryTakes(session), session + "/Session File Backups/Recovery Takes");
    EXPECT_EQ(SessionPaths::recoveryTakes(work), work + "/RecoveryTakes");
    EXPECT_EQ(SessionPaths::audioFiles(session), session + "/Audio Files");
    EXPECT_EQ(SessionPaths::waveforms(package), package + "/DerivedWaveforms");
    EXPECT_EQ(SessionPaths::backups(work), work + "/Backups");

    for (const char* name :
         {"Audio Files", "Video", "Bounced Files", "Session File Backups", "WaveCache", "Media"}) {
        struct stat st {};
        EXPECT_EQ(::lstat((session + "/" + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << name;
    }
}

TEST(SessionPaths, PermitsBounceOnlyInsideTheRealBouncedFiles) {
    TempFolder dir;
    std::string session = dir / "Show", package = dir / "Old.zbpod";
    ::mkdir(session.c_str(), 0700);
    ::mkdir(package.c_str(), 0700);
    SessionPaths::prepareFolder(session, "Show.brx");
    ::mkdir((session + "/Bounced Files/a").c_str(), 0700);
    ::mkdir((session + "/Bounced Files/a/b").c_str(), 0700);
    ::mkdir((package + "/Exports").c_str(), 0700);

    EXPECT_TRUE(SessionPaths::permitsBounce(session + "/Bounced Files/mix.wav", session));
    EXPECT_TRUE(SessionPaths::permitsBounce(session + "/Bounced Files/a/b/mix.wav", session));
    EXPECT_FALSE(SessionPaths::permitsBounce(session + "/mix.wav", session));
    // The text begins with the bounce folder, but .. leads back to the session root, so comparing
    // prefixes would not be enough.
    EXPECT_FALSE(SessionPaths::permitsBounce(session + "/Bounced Files/../mix.wav", session));
    // Exports exists at this point, so the refusal is about the kind of folder and not about a
    // missing directory.
    EXPECT_FALSE(SessionPaths::permitsBounce(package + "/Exports/mix.wav", package));

    std::string elsewhere = dir / "elsewhere";
    ::mkdir(elsewhere.c_str(), 0700);
    std::string linked = dir / "Linked";
    ::mkdir(linked.c_str(), 0700);
    // The empty bounce folder made here is then swapped for a link of the same name that leads
    // outside the session. The path reads as before, yet its real location decides.
    SessionPaths::prepareFolder(linked, "L.brx");
    ::rmdir((linked + "/Bounced Files").c_str());
    ::symlink(elsewhere.c_str(), (linked + "/Bounced Files").c_str());
    EXPECT_FALSE(SessionPaths::permitsBounce(linked + "/Bounced Files/mix.wav", linked));
}
