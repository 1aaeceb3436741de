// The recorder in a child process on the null device: killed at a moment the parent picks after the child
// reported synced frames, or stopped by a full disk (a file size limit). The parent recovers from the
// journal.

#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "MediaSupport.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "RecorderRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace RecordingTestSupport;
using namespace KorvelPodcast;
namespace Archive = PodcastCore::RecordingArchive;
namespace Paths = PodcastCore::SessionPaths;

namespace {

constexpr std::uint32_t inputs = 3;
constexpr std::size_t scriptFrames = 48000 * 30;

// Device input k, frame i: the same bits in parent and child.
float signal(std::uint32_t k, std::size_t i) {
    return static_cast<float>(std::sin(0.0007 * static_cast<double>(i + 1) * (k + 1)) * 0.8);
}

std::vector<std::vector<float>> script() {
    std::vector<std::vector<float>> channels(inputs, std::vector<float>(scriptFrames));
    for (std::uint32_t k = 0; k < inputs; ++k)
        for (std::size_t i = 0; i < scriptFrames; ++i)
            channels[k][i] = signal(k, i);
    return channels;
}

// "Gast" (stereo, inputs 0 and 1) first, then "Moderation" (mono, input 2).
std::vector<PodcastCore::Track> tracks() {
    return {armedTrack(1, "Gast", 2, 0), armedTrack(2, "Moderation", 1, 2)};
}

std::string session(const TestSupport::TempFolder& tmp) {
    std::string root = tmp / "Show";
    ::mkdir(root.c_str(), 0700);
    Paths::prepareFolder(root, "Show.brx");
    return root;
}

struct Report {
    std::uint64_t frames[2];
};

// The child: records until killed, telling the parent the synced frames of each take after every sync.
[[noreturn]] void recordUntilKilled(const std::string& root, int out) {
    Rig rig;
    rig.clock->speed = 20; // a second of uptime every 50 ms: many syncs in a short run
    rig.devices->input.inputChannels = inputs;
    rig.start(tracks(), root);
    rig.devices->device().setScriptedInput(script());
    std::vector<std::uint64_t> last{0, 0};
    for (std::size_t done = 0; done < scriptFrames; done += 2400) {
        // At most two of the ring's four seconds ahead of the synced frames: the child pushes far faster
        // than real time, and a sync stalled by a busy disk must not overflow the ring (code 1).
        for (int waited = 0; done - rig.recorder.writer()->syncedFrames()[0] >= 96'000; ++waited) {
            if (waited > 20'000)
                ::_exit(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        rig.devices->device().pump(2400);
        rig.main.drain();
        if (ZBCaptureFailed(rig.recorder.writer()->storage().handle()) != 0)
            ::_exit(4); // the recording ended by itself
        std::vector<std::uint64_t> synced = rig.recorder.writer()->syncedFrames();
        if (synced != last && synced[0] > 0) {
            Report report{{synced[0], synced[1]}};
            if (::write(out, &report, sizeof report) != sizeof report)
                ::_exit(3);
            last = synced;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::_exit(2); // never reached in time
}

TEST(RecorderCrash, EverySyncedFrameSurvivesAKill) {
    std::mt19937 random(20261217);
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TestSupport::TempFolder tmp;
        const std::string root = session(tmp);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            recordUntilKilled(root, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        const int wanted = 1 + static_cast<int>(random() % 4);
        Report last{{0, 0}};
        for (int got = 0; got < wanted;) {
            pollfd p{pipeFds[0], POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, 20000), 0) << "no report from the child";
            Report report{};
            const ssize_t n = ::read(pipeFds[0], &report, sizeof report);
            if (n == 0) { // the child ended: 4 = its recording failed, 5 = its writer stalled
                int status = 0;
                ::waitpid(child, &status, 0);
                FAIL() << "the child exited with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            }
            ASSERT_EQ(n, static_cast<ssize_t>(sizeof report));
            last = report;
            ++got;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status));

        auto manifests = Archive::manifests(root, false);
        ASSERT_EQ(manifests.size(), 1u);
        const auto& manifest = manifests[0];
        ASSERT_EQ(manifest.takes.size(), 2u);
        for (std::size_t t = 0; t < 2; ++t) {
            const auto& take = manifest.takes[t];
            const std::string url = Archive::fileURL(root, manifest, take);
            struct stat st {};
            ASSERT_EQ(::stat(url.c_str(), &st), 0);
            const std::int64_t frameBytes = 4 * take.channels;
            std::int64_t size = st.st_size;
            if (run % 2 == 1) { // a torn last frame: counted, never read
                const std::string bytes = TestSupport::readFile(url) + "abc";
                ::unlink(url.c_str());
                TestSupport::writeFile(url, bytes);
                size += 3;
            }
            auto source = Archive::source(root, manifest, take);
            EXPECT_GE(static_cast<std::uint64_t>(source.sourceFrames), last.frames[t]) << take.name;
            EXPECT_EQ(source.sourceFrames, size / frameBytes);
            EXPECT_EQ(source.trailingBytes, size % frameBytes);
            PodcastCore::AudioAsset asset = MediaFiles::importCaptured(source, root);
            EXPECT_EQ(asset.frames, source.sourceFrames);
            const std::vector<float> media = readFloats(Paths::join(Paths::media(root), asset.filename));
            bool equal = media.size() == static_cast<std::size_t>(source.sourceFrames * take.channels);
            const std::uint32_t first = t == 0 ? 0 : 2;
            for (std::size_t i = 0; equal && i < static_cast<std::size_t>(source.sourceFrames); ++i)
                for (std::int64_t c = 0; c < take.channels; ++c)
                    equal =
                        equal &&
                        media[i * static_cast<std::size_t>(take.channels) + static_cast<std::size_t>(c)] ==
                            signal(first + static_cast<std::uint32_t>(c), i);
            EXPECT_TRUE(equal) << take.name;
        }
    }
}

// A full disk: the file size limit makes an append fail.
TEST(RecorderCrash, FullDiskStopsWithTheWriteErrorText) {
    TestSupport::TempFolder tmp;
    const std::string root = session(tmp);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            400'000, 400'000
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Rig rig;
        rig.devices->input.inputChannels = inputs;
        rig.start(tracks(), root);
        rig.devices->device().setScriptedInput(script());
        for (int i = 0; i < 400 && !rig.recorder.failed(); ++i) {
            rig.devices->device().pump(2400);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Rig::Result result = rig.stop();
        std::string text = result.failure.value_or("none") + "\n" + std::to_string(result.takes.size());
        (void)!::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The failed file also reports its close; the partial-recording sentence belongs to ring failures only.
    const std::string expected = "Schreibfehler während der Aufnahme: Schreibfehler an Spur Gast "
                                 "Aufnahmedatei konnte nicht vollständig abgeschlossen werden.";
    EXPECT_EQ(text, expected + "\n2");
    auto manifests = Archive::manifests(root, false);
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].phase, PodcastCore::RecordingPhase::pendingImport);
    EXPECT_EQ(manifests[0].failure.value_or(""), expected);
    auto gast = Archive::source(root, manifests[0], manifests[0].takes[0]);
    EXPECT_EQ(gast.sourceFrames, 50'000); // 400,000 bytes of stereo frames
}

} // namespace
