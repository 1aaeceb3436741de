/*
 * Checks that a session document survives a killed writer and has the expected text form. The
 * crash tests fork a child that saves in an endless loop, kill it after a short delay and open the
 * folder in the parent. A counter in the title tells which save the parent finds. The form tests
 * pass the document's path to a Python script that prints "ok" or its list of problems, then load
 * the same document again in C++.
 */
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PodcastCore;
using namespace StorageFixtures;
using TestSupport::TempFolder;
using TestSupport::writeFile;

namespace {

// The save counter stands first in the title; the padding makes each write take a while.
Session numbered(Session session, std::int64_t n) {
    session.title = std::to_string(n) + " " + std::string(100'000, 'p');
    return session;
}

// Inverse of numbered: the title "7 ppp..." gives 7. A title that does not begin with a number
// makes stoll throw.
std::int64_t numberOf(const Session& session) {
    return std::stoll(session.title.substr(0, session.title.find(' ')));
}

} // namespace

TEST(StorageCrashSafety, SavesKilledAtRandomMomentsLeaveTheOldOrTheNewDocument) {
    TempFolder dir;
    Session base = sessionWithAudio(2);
    std::string folder = dir / "Show";
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    // Media for `base` is in place before the first document that refers to it, and save 0 gives
    // every later load something to find.
    writeMedia(folder, base);
    ProjectFiles::saveInPlace(numbered(base, 0), folder);

    // Kill points spread over a few save durations, measured here, so that some saves complete and others are
    // cut anywhere inside, on a fast disk as under the sanitizers.
    auto started = std::chrono::steady_clock::now();
    ProjectFiles::saveInPlace(numbered(base, 0), folder);
    auto once =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    // Keeps the measured time between 200 microseconds and 100 milliseconds, so neither a very
    // fast nor a stalled save spoils the delays derived from it.
    int span = static_cast<int>(std::clamp<std::int64_t>(once.count(), 200, 100'000));
    std::mt19937 random(std::random_device{}());
    std::int64_t last = 0;
    int kills = 0;
    int advanced = 0;
    for (int round = 0; round < 60; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Starts above the last number seen and never leaves the loop except through _exit,
            // which skips the exit handlers and buffers inherited from the test process.
            for (std::int64_t n = last + 1;; ++n) {
                try {
                    ProjectFiles::saveInPlace(numbered(base, n), folder);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        // With a span of 1000 the delay lies between 100 and 2500 microseconds, from well inside
        // the first save to beyond the second.
        std::uniform_int_distribution<int> delay(span / 10, span * 5 / 2); // microseconds
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that ended with code 3 had a save throw; that is a failure of its own and must
        // not count as a kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended on its own";
        ++kills;

        Session loaded = ProjectFiles::load(folder); // whole, or this throws
        std::int64_t n = numberOf(loaded);
        // Equal to `last` if the kill came before a save took effect, higher otherwise, but never
        // lower, as that would mean a finished save was lost.
        EXPECT_GE(n, last);
        // Compares the whole session, so a document mixed from two saves fails even if its number
        // looks right.
        EXPECT_EQ(loaded, numbered(base, n));
        // Counts the rounds that got further. While there are none, the span grows by half each
        // round, 1000 to 1500 to 2250, up to two seconds.
        advanced += n > last ? 1 : 0;
        // A child slowed down after the fork (sanitizers copy much memory) gets longer until saves complete.
        if (n == last && advanced == 0)
            span = std::min(span * 3 / 2, 2'000'000);
        last = n;
    }
    EXPECT_GE(kills, 50);
    // Without this the test would also pass if every kill had come before the first completed
    // save.
    EXPECT_GT(advanced, 0);
}

TEST(StorageDocumentForm, PythonReadsTheDocumentWithSortedKeys) {
    TempFolder dir;
    Session session = sessionWithAudio(3);
    // Puts a slash, a non-ASCII letter, quotes and a backslash through the writer's escaping. The
    // hex escape \x84 ends at `r` because that is no hex digit; a letter from a to f there would
    // be taken into it.
    session.title = "Folge 3/4: \xC3\x84rger \"zitiert\" \\ Ende";
    std::string folder = dir / "Show";
    std::string document = ProjectFiles::createFolderSession(Session::podcast(), folder);
    writeMedia(folder, session);
    for (const auto& asset : session.video.assets)
        writeFile(folder + "/Video/" + asset.filename,
                  std::string(static_cast<std::size_t>(asset.byteCount), 'v'));
    ProjectFiles::saveInPlace(session, folder);

    // The pairs hook sees the keys of each object in file order, before a dict is built, so nested
    // objects are checked too. The top-level list may have gaps: absent keys are skipped, but
    // those present must follow its order. The form check wants a space on both sides of the
    // colon, slashes escaped and a two-space indent.
    const auto check = TestSupport::runPython(R"PY(
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
problems = []
def pairs(items):
    keys = [k for k, _ in items]
    if keys != sorted(keys):
        problems.append("unsorted: " + ",".join(keys))
    return dict(items)
doc = json.loads(text, object_pairs_hook=pairs)
order = ["assets", "audioConfiguration", "autopilot", "chapters", "customerRevisions", "deliveryReports",
         "detachedAudioLinking", "editGroups", "masterAutomation", "masterDB", "masterInserts", "masterMuted",
         "reviewMarkers", "sampleRate", "sourceTranscripts", "speakerFollow", "subgroups", "title", "tracks",
         "transcripts", "version", "video"]
if [k for k in order if k in doc] != list(doc.keys()):
    problems.append("top-level order")
if '"title" : ' not in text or '\\/' not in text or not text.startswith('{\n  "'):
    problems.append("form")
if doc["version"] != 18 or doc["title"] != sys.argv[2]:
    problems.append("values")
print("\n".join(problems) if problems else "ok")
)PY",
                                              {document, "Folge 3/4: \xC3\x84rger \"zitiert\" \\ Ende"},
                                              TestSupport::PythonErrors::InOutput);
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.output, "ok\n");
    EXPECT_EQ(ProjectFiles::load(document), session);
}

namespace {

// rfind with position 0 can match at the start alone, so this is a prefix test. The results are
// bare names without the folder.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& name : entries(folder))
        if (name.rfind(prefix, 0) == 0)
            found.push_back(name);
    return found;
}

std::string lowered(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Sets both times of the entry back. NOFOLLOW ages a link itself and not the file it points to.
// The assertion leaves just this helper, so the calling test goes on after a failure.
void ageBy(const std::string& path, std::time_t seconds) {
    const timespec old{std::time(nullptr) - seconds, 0};
    const timespec times[2] = {old, old};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

} // namespace

// Saves killed mid-write leave the writer's temporaries beside the document and in the backups folder;
// opening removes those older than an hour and leaves everything else.
TEST(StorageCrashSafety, OpeningRemovesStaleWriterTemporaries) {
    TempFolder dir;
    Session base = sessionWithAudio(1);
    std::string folder = dir / "Show";
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    writeMedia(folder, base);
    ProjectFiles::saveInPlace(numbered(base, 0), folder);
    const std::string backups = SessionPaths::backups(folder);

    // The delay before the kill rises by 97 microseconds a round, from 200 to 3013, to cut the two
    // kinds of write at different places.
    for (int round = 0; round < 30; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::int64_t n = 1;; ++n) {
                ProjectFiles::saveInPlace(numbered(base, n), folder);
                ProjectFiles::writeRecovery(numbered(base, n), folder);
            }
        }
        ::usleep(static_cast<useconds_t>(200 + round * 97 % 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so nothing can still be writing when the leftovers are
        // listed.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    // Whatever the kills left, plus one planted temporary of each age in both folders.
    std::vector<std::string> old, young;
    for (const std::string& where : {folder, backups}) {
        // Collects the leftovers before planting; the other way round the young file would land in
        // `old` as well.
        for (const auto& name : namesStartingWith(where, ".zb-write-"))
            old.push_back(where + "/" + name);
        for (const char* age : {"old", "young"}) {
            std::string path = where + "/.zb-write-" + Base::UUID::random().text();
            writeFile(path, age);
            (std::string(age) == "old" ? old : young).push_back(path);
        }
    }
    for (const auto& path : old)
        ageBy(path, 2 * 3600);
    // Other shapes of the name, a folder and a link are left alone, however old.
    std::vector<std::string> kept = young;
    auto keep = [&](const std::string& path) {
        kept.push_back(path);
        ageBy(path, 2 * 3600);
    };
    // Differs from the planted names in the letter case of the UUID alone.
    std::string lowerCase = folder + "/.zb-write-" + lowered(Base::UUID::random().text());
    writeFile(lowerCase, "lower case");
    keep(lowerCase);
    writeFile(folder + "/.zb-write-notauuid", "x");
    keep(folder + "/.zb-write-notauuid");
    std::string asFolder = backups + "/.zb-write-" + Base::UUID::random().text();
    ::mkdir(asFolder.c_str(), 0700);
    keep(asFolder);
    std::string asLink = folder + "/.zb-write-" + Base::UUID::random().text();
    ASSERT_EQ(::symlink((folder + "/Media").c_str(), asLink.c_str()), 0);
    keep(asLink);
    std::string staging = dir / (".zb-stage-" + Base::UUID::random().text());
    ::mkdir(staging.c_str(), 0700);
    writeFile(staging + "/session.json", "old target");
    // Aged last, since creating session.json inside the folder would set its modification time to
    // now again.
    keep(staging);

    ProjectFiles::Notices notices;
    Session loaded = ProjectFiles::load(folder, &notices);
    EXPECT_EQ(loaded.title.substr(0, loaded.title.find(' ')), std::to_string(numberOf(loaded)));
    for (const auto& path : old)
        EXPECT_FALSE(present(path)) << path;
    for (const auto& path : kept)
        EXPECT_TRUE(present(path)) << path;
    EXPECT_EQ(TestSupport::readFile(staging + "/session.json"), "old target");
    // Removed temporaries cause no notice. The single one names the staging folder beside the
    // session, which may hold an old target and is reported, not deleted.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(staging), std::string::npos) << notices[0];
}

// Whole-number doubles are written as integers in the stored document; readers accept both forms.
TEST(StorageDocumentForm, WholeNumbersAreWrittenWithoutAFraction) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    // A value with a real fraction, to show that just the needless ".0" is dropped.
    session.masterDB = -3.5;
    std::string folder = dir / "Show";
    std::string document = ProjectFiles::createFolderSession(Session::podcast(), folder);
    writeMedia(folder, session);
    ProjectFiles::saveInPlace(session, folder);

    // Takes the first match of each key and reads its value up to a comma, line end or closing
    // bracket. The last search goes through the whole text for any number still ending in ".0".
    const auto check = TestSupport::runPython(R"PY(
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
problems = []
for key, want in [("sampleRate", "48000"), ("masterDB", "-3.5"), ("pan", "0")]:
    m = re.search(r'"' + key + r'" : ([^,\n}\]]+)', text)
    if not m or m.group(1) != want:
        problems.append(key + "=" + (m.group(1) if m else "missing"))
if re.search(r'" : -?[0-9]+\.0[,\n]', text):
    problems.append("fraction .0 left")
print("\n".join(problems) if problems else "ok")
)PY",
                                              {document}, TestSupport::PythonErrors::InOutput);
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.output, "ok\n");
    EXPECT_EQ(ProjectFiles::load(document), session);

    // The earlier form with ".0" still reads.
    std::string text = TestSupport::readFile(document);
    std::string older = text;
    // 20 is the length of the text being replaced: 12 for the quoted key, 3 for the colon with its
    // spaces, 5 for 48000. If the text were not found, replace would throw and not pass unnoticed.
    older.replace(older.find("\"sampleRate\" : 48000"), 20, "\"sampleRate\" : 48000.0");
    EXPECT_EQ(SessionDocument::decode(older), SessionDocument::decode(text));
}
