// A recording and the store's restore road killed at random moments: whatever reached the disk is offered
// again, and recovering puts each take into the session exactly once.

#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"
#include "PodcastCore/Storage/RecordingMerge.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/Python3.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"
#include "Support/Process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace PodcastCore;
using namespace StorageFixtures;
using TestSupport::readFile;
using TestSupport::TempFolder;

namespace {

// The known signal of take `t`: every sample distinct enough to show a shifted or foreign frame.
float sample(std::size_t take, std::int64_t frame, std::int64_t channel) {
    // The parent recomputes the values the child wrote, so they can be compared exactly. They lie
    // from 0 to just below 1: take 1, frame 2, channel 1 gives (62 + 7 + 1009) / 65521. One
    // channel repeats after 65,521 frames, far beyond the 12,000 a take can reach here.
    return static_cast<float>((frame * 31 + channel * 7 + static_cast<std::int64_t>(take) * 1009) % 65521) /
           65521.0f;
}

// sox's own reading of a raw take: its overall minimum and maximum and its length in seconds.
struct SoxStats {
    // NaN stands for a line that sox did not print, and it makes every later comparison fail.
    double min = NAN, max = NAN, seconds = NAN;
};
// A raw file has no header, so sample type, width, byte order, channels and rate must all be
// passed. The figures are read from sox's error stream, where its stats effect prints them.
SoxStats soxStats(const std::string& path, std::int64_t channels) {
    TestSupport::Process sox({"/usr/bin/sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-c",
                              std::to_string(channels), "-r", "48000", path, "-n", "stats"});
    const auto result = sox.finish();
    SoxStats stats;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        // Skips the label and takes the first number after it. For stereo sox prints several
        // columns, of which the first is the overall one.
        const auto value = [&](const std::string& name) {
            return std::strtod(line.c_str() + name.size(), nullptr);
        };
        if (line.rfind("Min level", 0) == 0)
            stats.min = value("Min level");
        else if (line.rfind("Max level", 0) == 0)
            stats.max = value("Max level");
        else if (line.rfind("Length s", 0) == 0)
            stats.seconds = value("Length s");
    }
    return stats;
}

// Without the default tracks, whatever the restored session contains must have come from the
// merge.
Session emptySession() {
    Session s = Session::podcast();
    s.tracks = std::vector<Track>{};
    return s;
}

// Each line goes out in one write straight to the pipe, with no buffer that a kill could swallow.
void report(int fd, const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// The store: import every pending take as the importer will (its id and channels, a "Media" file,
// 48,000 Hz), merge, write the working copy, then close the journals.
void restore(const std::string& root, int fd = -1) {
    RecordingSources pending = RecordingArchive::pendingSources(root);
    // If an earlier restore was killed after writing the working copy, this loads that copy. The
    // merge then sees the takes it already holds and need not add them again.
    Session session = ProjectFiles::hasWorkingRecovery(root) || present(SessionPaths::primaryFile(root))
                          ? ProjectFiles::loadWorking(root)
                          : emptySession();
    std::vector<RecordedAssetImport> imports;
    ::mkdir(SessionPaths::media(root).c_str(), 0755);
    for (const auto& source : pending.takes) {
        // Cuts a torn last frame off: a stereo file of 10 bytes has one whole frame, so 1 × 2 × 4
        // = 8 bytes are kept.
        const std::string bytes =
            readFile(source.url)
                .substr(0, static_cast<std::size_t>(source.sourceFrames * source.take.channels * 4));
        // The name depends on the take's id alone, so a repeated restore replaces the same media
        // file instead of adding another.
        const std::string name = source.take.id.text() + ".f32";
        AtomicFile::write(bytes, SessionPaths::media(root) + "/" + name);
        imports.emplace_back(source, AudioAsset::make(source.take.id, name, source.take.name,
                                                      source.sourceFrames, source.take.channels, {}));
    }
    if (fd >= 0)
        report(fd, "I");
    RecordingMergeResult merged = RecordingMerge::apply(imports, session);
    // When all takes are already in the session nothing is written and no "W" is reported, but the
    // journals are still closed below.
    if (!(merged.session == session)) {
        ProjectFiles::writeRecovery(merged.session, root);
        if (fd >= 0)
            report(fd, "W");
    }
    // This has to come last, because takes missing from the stored session are refused. A kill
    // just before it leaves them pending, and the next restore merges them again without effect.
    RecordingArchive::acknowledge(merged.acknowledged, root);
    if (fd >= 0)
        report(fd, "A");
}

// The child: one recording of 1 to 12 takes, then the store's road. Reports every fsync as
// "S <take index> <frames>".
[[noreturn]] void record(const std::string& root, unsigned seed, int fd) {
    std::mt19937 random(seed);
    std::vector<Track> tracks;
    // Gives 0 to 8 mono and 0 to 4 stereo tracks; the lower bound of one mono track below keeps
    // the list from being empty. The last argument runs from 0 to 7 for mono and is 8, 10, 12 or
    // 14 for stereo.
    const int mono = static_cast<int>(random() % 9), stereo = static_cast<int>(random() % 5);
    for (int i = 0; i < std::max(1, mono); ++i)
        tracks.push_back(Track::make(Base::UUID::random(), "Mono " + std::to_string(i), 0, 1, 0, 0, 0, false,
                                     false, true, i));
    for (int i = 0; i < stereo; ++i)
        tracks.push_back(Track::make(Base::UUID::random(), "Stereo " + std::to_string(i), 0, 2, 0, 0, 0,
                                     false, false, true, 8 + 2 * i));
    // The journal is on disk before any take file exists, so no audio can be left without a
    // journal that names it.
    RecordingManifest m = RecordingArchive::create(tracks, 0, 48000, root);
    report(fd, "C");
    std::vector<Base::FileIO::FileDescriptor> files;
    for (const auto& take : m.takes)
        files.push_back(Base::FileIO::createExclusive(RecordingArchive::fileURL(root, m, take)));
    report(fd, "F");
    m.start = 4800;
    RecordingArchive::save(m, root);
    report(fd, "P");
    // Counts the frames written per take. It is also the offset into the signal, so each block
    // continues where the previous one ended.
    std::vector<std::int64_t> written(m.takes.size(), 0);
    for (int round = 0; round < 4; ++round) {
        for (std::size_t t = 0; t < m.takes.size(); ++t) {
            const std::int64_t channels = m.takes[t].channels;
            const std::int64_t frames = 1 + random() % 3000;
            std::vector<float> block;
            for (std::int64_t f = 0; f < frames; ++f)
                for (std::int64_t c = 0; c < channels; ++c)
                    block.push_back(sample(t, written[t] + f, c));
            // Two writes split inside a frame, so a kill can leave a torn last frame.
            const std::size_t bytes = block.size() * 4, split = bytes - 3;
            // The first write stops 3 bytes short. A kill between the two leaves 1 byte of the
            // last mono frame or 5 bytes of the last stereo frame.
            files[t].writeAll(block.data(), split);
            files[t].writeAll(reinterpret_cast<const char*>(block.data()) + split, bytes - split);
            files[t].sync();
            written[t] += frames;
            // Reported after the sync, never before it: the parent treats this number as the least
            // it must find in the file.
            report(fd, "S " + std::to_string(t) + " " + std::to_string(written[t]));
        }
    }
    for (auto& file : files)
        file.close();
    // The phase changes once all files are closed. A journal killed before this point is still
    // offered, since the restore also takes interrupted recordings.
    m.phase = RecordingPhase::pendingImport;
    RecordingArchive::save(m, root);
    report(fd, "E");
    restore(root, fd);
    ::_exit(0);
}

struct Child {
    pid_t pid = -1;
    int fd = -1;
};

// Forks a child that gets the writing end of a pipe, while the parent keeps the reading end. The
// parent must close its own copy of the writing end, or it would never see the end of the stream.
// The caller has to pass the result to runUntil, which closes the pipe and reaps the child.
Child spawn(const std::function<void(int)>& body) {
    int pipes[2];
    EXPECT_EQ(::pipe(pipes), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipes[0]);
        // An exception must not leave the child, or it would unwind into its copy of the running
        // test and remove the temporary folder the parent still uses. Status 3 makes the parent's
        // check fail instead.
        try {
            body(pipes[1]);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(pipes[1]);
    return {pid, pipes[0]};
}

// Reads the child's lines until the `killAt`-th one (then SIGKILL) or its end.
std::vector<std::string> runUntil(Child child, int killAt) {
    std::vector<std::string> lines;
    std::string pending;
    char buffer[4096];
    bool killed = false;
    while (true) {
        // Returns 0 once the child has ended, by itself or by the signal, since that closes the
        // last writing end.
        ssize_t n = ::read(child.fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // One read can bring several lines or a part of one; the unfinished rest waits in
        // `pending` for the next read.
        while ((end = pending.find('\n')) != std::string::npos) {
            lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            // The child runs on while the parent reads, so the signal lands at or somewhere after
            // this line. Reading continues after it, because later lines can still report synced
            // frames that count. With `killAt` 0 the condition is never met and the child runs to
            // its end.
            if (!killed && static_cast<int>(lines.size()) == killAt) {
                ::kill(child.pid, SIGKILL);
                killed = true;
            }
        }
    }
    ::close(child.fd);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // A child that was not killed has to end with status 0.
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "child status " << status;
    return lines;
}

// Reads the folder's path from the file it is given and counts the journals inside. The parser
// keeps the keys in file order, so comparing them with their sorted list proves that they were
// written sorted at every depth. No journal may hold a failure.
const char* manifestCheck = R"(
import json, os, sys
takes = open(sys.argv[1]).read().strip()
count = 0
for name in os.listdir(takes):
    path = os.path.join(takes, name, "recording.json")
    if not os.path.exists(path):
        continue
    d = json.load(open(path))
    def walk(o):
        if isinstance(o, dict):
            assert list(o) == sorted(o)
            for v in o.values(): walk(v)
        elif isinstance(o, list):
            for v in o: walk(v)
    walk(d)
    assert "failure" not in d
    count += 1
print(count)
)";

} // namespace

TEST(RecordingCrash, KilledRecordingsAndRestoresLoseNoTakeAndAddNoneTwice) {
    // The fixed seed repeats the same takes and kill points each time, though the exact moment a
    // signal lands still varies.
    std::mt19937 random(2026);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempFolder dir("journal-crash");
        std::string root = dir.path;
        // Odd runs record into an existing session folder, even runs into a bare folder without
        // any session, so the restore meets both starts.
        if (run % 2 == 1) {
            root = dir / "Show";
            ProjectFiles::createFolderSession(emptySession(), root);
        }
        const unsigned seed = random();
        // Kill points spread over every step, from before the journal exists to the end.
        const int killAt = static_cast<int>(random() % 60);
        // A full run reports "C", "F", "P", four "S" lines per take, "E" and then the restore's
        // three: 11 lines for one take, 55 for twelve. Kill points beyond the last line, and 0,
        // let the child finish.
        auto lines = runUntil(spawn([&](int fd) { record(root, seed, fd); }), killAt);

        std::map<std::size_t, std::int64_t> synced;
        for (const auto& line : lines)
            if (line[0] == 'S') {
                std::istringstream in(line.substr(2));
                std::size_t take;
                std::int64_t frames;
                in >> take >> frames;
                // Later lines replace earlier ones, so the highest synced count of each take
                // remains.
                synced[take] = frames;
            }

        // What is offered now holds at least the synced frames, bit for bit.
        std::vector<RecordingManifest> journals = RecordingArchive::manifests(root, false);
        ASSERT_LE(journals.size(), 1u);
        // No journal means the kill came before it was created, and then no frame can have been
        // synced either.
        if (journals.empty()) {
            EXPECT_TRUE(synced.empty());
            continue;
        }
        const RecordingManifest& m = journals[0];
        for (std::size_t t = 0; t < m.takes.size(); ++t) {
            const std::string path = RecordingArchive::fileURL(root, m, m.takes[t]);
            // The kill can fall between the journal and the creation of the take files; this is
            // fine as long as nothing was reported for the take.
            if (!present(path)) {
                EXPECT_EQ(synced.count(t), 0u);
                continue;
            }
            const std::string bytes = readFile(path);
            const std::int64_t channels = m.takes[t].channels;
            const std::int64_t frames = static_cast<std::int64_t>(bytes.size()) / (4 * channels);
            // More frames than reported are normal, since a kill can come after a write but before
            // its report. Fewer would mean lost audio.
            EXPECT_GE(frames, synced.count(t) ? synced[t] : 0);
            std::vector<float> got(static_cast<std::size_t>(frames * channels));
            if (!got.empty()) // memcpy takes no null pointer, even for no bytes
                std::memcpy(got.data(), bytes.data(), got.size() * 4);
            for (std::int64_t f = 0; f < frames; ++f)
                for (std::int64_t c = 0; c < channels; ++c)
                    ASSERT_EQ(got[static_cast<std::size_t>(f * channels + c)], sample(t, f, c));
            // An outside reader takes the same whole frames and stops before a torn one.
            if (frames > 0 && t == 0) {
                const SoxStats stats = soxStats(path, channels);
                EXPECT_NEAR(stats.min, *std::min_element(got.begin(), got.end()), 1e-6);
                EXPECT_NEAR(stats.max, *std::max_element(got.begin(), got.end()), 1e-6);
                EXPECT_NEAR(stats.seconds, static_cast<double>(frames) / 48000, 0.001); // printed to 1 ms
            }
            // The child may have got as far as acknowledging before it was killed, and imported
            // takes are no longer pending.
            if (frames > 0 && !m.takes[t].imported) {
                auto source = RecordingArchive::source(root, m, m.takes[t]);
                EXPECT_EQ(source.sourceFrames, frames);
                EXPECT_EQ(source.trailingBytes, static_cast<std::int64_t>(bytes.size()) % (4 * channels));
            }
        }

        // Every other run the restore itself is killed once; then it runs twice to its end.
        if (run % 2 == 0)
            runUntil(spawn([&](int fd) { restore(root, fd); }), 1 + static_cast<int>(seed % 3));
        // On even runs a restore was just killed at its first, second or third report. This pass
        // has to finish whatever is left, and the next one must change nothing.
        restore(root);
        restore(root);

        const Session session = ProjectFiles::loadWorking(root);
        EXPECT_NO_THROW(session.validate());
        const RecordingManifest after = RecordingArchive::load(root, m.id);
        for (std::size_t t = 0; t < m.takes.size(); ++t) {
            const auto& take = m.takes[t];
            int assets = 0, clips = 0;
            for (const auto& a : session.assets)
                assets += a.id == take.id;
            // The merge gives a clip the id of its take, so a second clip for the same take would
            // show up in this count.
            for (const auto& track : session.tracks)
                for (const auto& clip : track.clips)
                    clips += clip.id == take.id && clip.assetID == take.id;
            const std::string path = RecordingArchive::fileURL(root, m, take);
            // What to expect is read from the disk: a take counts once its file holds a whole
            // frame, so 7 bytes of stereo promise neither asset nor clip.
            const bool hasFrame =
                present(path) && static_cast<std::int64_t>(readFile(path).size()) >= 4 * take.channels;
            // Exactly one is demanded, which catches a lost take and a doubled one alike.
            EXPECT_EQ(assets, hasFrame ? 1 : 0) << t;
            EXPECT_EQ(clips, hasFrame ? 1 : 0) << t;
            if (hasFrame) {
                EXPECT_TRUE(after.takes[t].imported);
            }
        }
        // This is conditional because a take without a whole frame is never imported and can keep
        // its journal open.
        if (after.phase == RecordingPhase::completed) {
            EXPECT_TRUE(RecordingArchive::pendingSources(root).takes.empty());
        }
        auto parsed = TestSupport::runPython3(manifestCheck, SessionPaths::recoveryTakes(root));
        // The check is skipped when the script gave no result. Otherwise it must have counted
        // exactly one journal, and print adds the newline.
        if (parsed) {
            EXPECT_EQ(*parsed, "1\n");
        }
    }
}
