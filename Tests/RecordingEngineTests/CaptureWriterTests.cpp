/*
 * Takes a capture writer from creation to finish without feeding it a frame, then checks its
 * storage capacity, the manifest saved under the package root and what the finish callback
 * receives.
 */
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "RecorderRig.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace RecordingTestSupport;
using namespace KorvelPodcast;
namespace Archive = PodcastCore::RecordingArchive;

namespace {

std::string packageRoot(const TestSupport::TempFolder& tmp) {
    std::string root = tmp / "Show.zbpod";
    ::mkdir(root.c_str(), 0700);
    return root;
}

// Four seconds of input, never less than 131,072 frames; a recording without a frame is completed and
// hands back no take, each empty take's message appended.
TEST(CaptureWriter, RingSizesAndARecordingWithoutFrames) {
    TestSupport::TempFolder tmp;
    const std::string root = packageRoot(tmp);
    MainQueue main;
    const std::vector<PodcastCore::Track> tracks{armedTrack(1, "Gast", 1, 0), armedTrack(2, "Host", 2, 1)};
    struct Case {
        double rate;
        std::uint32_t capacity;
    };
    // Four seconds at 22050 are 88,200 frames, so the floor of 131,072 applies; 44100 gives
    // exactly 176,400, not rounded up to a power of two.
    for (const Case& c : {Case{48000, 192000}, Case{22050, 131072}, Case{44100, 176400}}) {
        // The hook refers to main, which is declared outside the loop and so outlives each writer.
        auto writer = CaptureWriter::create(tracks, c.rate, root, 0, {},
                                            {[&](auto w) { main.post(std::move(w)); }, {}});
        EXPECT_EQ(writer->storage().capacity(), c.capacity) << c.rate;
        writer->alignStart(-5); // saved as 0
        writer->start();
        // The outer optional tells a callback that has not run from one that brought no takes.
        std::optional<std::pair<std::vector<PodcastCore::RecordedTakeSource>, std::optional<std::string>>>
            result;
        writer->finish(
            [&](auto takes, auto failure) { result.emplace(std::move(takes), std::move(failure)); });
        ASSERT_TRUE(main.runUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->first.empty());
        // The rounds share one root, so the id picks this round's recording.
        const auto manifest = Archive::load(root, writer->startingManifest().id);
        EXPECT_EQ(manifest.phase, PodcastCore::RecordingPhase::completed);
        EXPECT_EQ(manifest.start, 0);
        EXPECT_EQ(result->second.value_or(""),
                  "Leere oder fehlende Aufnahme: Gast Leere oder fehlende Aufnahme: Host");
        EXPECT_FALSE(manifest.failure.has_value()); // saved before the lookups
    }
}

} // namespace
