#include "PodcastCore/Storage/ProjectFiles.hpp"

#include "PodcastCoreTests/Support/StorageFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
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

std::int64_t numberOf(const Session& session) {
    return std::stoll(session.title.substr(0, session.title.find(' ')));
}

} // namespace

TEST(StorageCrashSafety, SavesKilledAtRandomMomentsLeaveTheOldOrTheNewDocument) {
    TempFolder dir;
    Session base = sessionWithAudio(2);
    std::string folder = dir / "Show";
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    writeMedia(folder, base);
    ProjectFiles::saveInPlace(numbered(base, 0), folder);

    // Kill points spread over a few save durations, measured here, so that some saves complete and others are
    // cut anywhere inside, on a fast disk as under the sanitizers.
    auto started = std::chrono::steady_clock::now();
    ProjectFiles::saveInPlace(numbered(base, 0), folder);
    auto once =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    int span = static_cast<int>(std::clamp<std::int64_t>(once.count(), 200, 100'000));
    std::mt19937 random(std::random_device{}());
    std::int64_t last = 0;
    int kills = 0;
    int advanced = 0;
    for (int round = 0; round < 60; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::int64_t n = last + 1;; ++n) {
                try {
                    ProjectFiles::saveInPlace(numbered(base, n), folder);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        std::uniform_int_distribution<int> delay(span / 10, span * 5 / 2); // microseconds
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended on its own";
        ++kills;

        Session loaded = ProjectFiles::load(folder); // whole, or this throws
        std::int64_t n = numberOf(loaded);
        EXPECT_GE(n, last);
        EXPECT_EQ(loaded, numbered(base, n));
        advanced += n > last ? 1 : 0;
        // A child slowed down after the fork (sanitizers copy much memory) gets longer until saves complete.
        if (n == last && advanced == 0)
            span = std::min(span * 3 / 2, 2'000'000);
        last = n;
    }
    EXPECT_GE(kills, 50);
    EXPECT_GT(advanced, 0);
}

TEST(StorageDocumentForm, PythonReadsTheDocumentWithSortedKeys) {
    TempFolder dir;
    Session session = sessionWithAudio(3);
    session.title = "Folge 3/4: \xC3\x84rger \"zitiert\" \\ Ende";
    std::string folder = dir / "Show";
    std::string document = ProjectFiles::createFolderSession(Session::podcast(), folder);
    writeMedia(folder, session);
    for (const auto& asset : session.video.assets)
        writeFile(folder + "/Video/" + asset.filename,
                  std::string(static_cast<std::size_t>(asset.byteCount), 'v'));
    ProjectFiles::saveInPlace(session, folder);

    std::string script = dir / "check.py";
    writeFile(script, R"PY(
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
)PY");
    std::string command =
        "python3 '" + script + "' '" + document + "' 'Folge 3/4: \xC3\x84rger \"zitiert\" \\ Ende' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(output, "ok\n");
    EXPECT_EQ(ProjectFiles::load(document), session);
}
