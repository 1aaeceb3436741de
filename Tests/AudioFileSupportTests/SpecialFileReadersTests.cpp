// The engine's readers refuse a FIFO, a socket and a folder at once: none of them may block in open().
#include "AudioFileSupport/ExportPCM.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/FileDigest.h"
#include "PodcastDSP/MediaSync.h"
#include "PodcastDSP/StereoSplit.h"
#include "Support/Child.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using TestSupport::TempFolder;

namespace {

// Uses lstat, so a link counts as present even when its target is gone. Any failure of the call
// reads as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// Runs the readers in a child with a 10 second alarm, because an open() that waits on a FIFO would
// otherwise hang the whole test run. One number comes back, with a bit for each reader: 6, for
// example, would mean that the digest (2) and the stereo split (4) misbehaved.
TEST(SpecialFileReaders, EachReaderFailsAtOnce) {
    for (const std::string kind : TestSupport::specialKinds) {
        SCOPED_TRACE(kind);
        TempFolder dir;
        const std::string special = dir / "special";
        ASSERT_TRUE(TestSupport::makeSpecial(kind, special));
        // A valid partner file, so that only the special path can make a call fail.
        std::vector<float> samples(4800, 0.25f);
        TestSupport::writeFile(
            dir / "good.f32", std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));

        // Bit i of the exit code: reader i did not fail as it should.
        const int code = TestSupport::inChildWithAlarm(10, [&] {
            int wrong = 0;
            ZBMediaSyncMatch match{};
            // Both argument positions are tried, as each file is opened in its own right. A result
            // of 0 is the expected failure here.
            if (ZBMatchMediaSyncFiles(special.c_str(), (dir / "good.f32").c_str(), &match, nullptr) != 0 ||
                ZBMatchMediaSyncFiles((dir / "good.f32").c_str(), special.c_str(), &match, nullptr) != 0)
                wrong |= 1;
            uint8_t digest[32];
            if (ZBFileSHA256(special.c_str(), digest, nullptr) != 0)
                wrong |= 2;
            // Failing is not enough: neither output may be left behind, not even an empty one.
            if (ZBSplitStereoFile(special.c_str(), (dir / "l").c_str(), (dir / "r").c_str(), 1, nullptr) !=
                    ZBSplitFailed ||
                exists(dir / "l") || exists(dir / "r"))
                wrong |= 4;
            try {
                AudioFileSupport::ExportPCM pcm(special, 2, 48000);
                // Reached only if the constructor accepted the special file. The two exception
                // types below are proper refusals, while any other type sets the same bit.
                wrong |= 8;
            } catch (const PodcastCore::PodcastError&) {
            } catch (const std::system_error&) {
            } catch (...) {
                wrong |= 8;
            }
            return wrong;
        });
        // Checked apart from the exit code, so that a hang is reported as such and not just as a
        // wrong number.
        EXPECT_NE(code, -SIGALRM) << "a reader blocked";
        EXPECT_EQ(code, 0);
    }
}

// Sixteen samples are 8 stereo frames, the count passed to both calls. The second call uses the
// same data and outputs without the link and succeeds, so the link alone explains the first
// refusal.
TEST(SpecialFileReaders, StereoSplitRefusesALinkToAGoodFile) {
    TempFolder dir;
    std::vector<float> samples(16, 0.5f);
    TestSupport::writeFile(dir / "good.f32",
                           std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
    ASSERT_EQ(::symlink((dir / "good.f32").c_str(), (dir / "link.f32").c_str()), 0);
    EXPECT_EQ(
        ZBSplitStereoFile((dir / "link.f32").c_str(), (dir / "l").c_str(), (dir / "r").c_str(), 8, nullptr),
        ZBSplitFailed);
    EXPECT_EQ(
        ZBSplitStereoFile((dir / "good.f32").c_str(), (dir / "l").c_str(), (dir / "r").c_str(), 8, nullptr),
        ZBSplitDone);
}
