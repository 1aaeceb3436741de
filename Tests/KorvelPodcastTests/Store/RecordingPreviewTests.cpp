// The live lanes of a recording: which batches they take, what they announce.

#include "KorvelPodcast/Store/RecordingPreview.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

using namespace KorvelPodcast;
using PodcastCore::RecordingWaveformUpdate;
using PodcastCore::WaveformPeak;

namespace {

PodcastCore::Track track(std::uint8_t n, std::int64_t channels) {
    return PodcastCore::Track::make(TestSupport::fixedID(n), "Gast " + std::to_string(n), 0, channels, 1, 0,
                                    0, false, false, true, 0);
}

// An update that covers `frames` at `perPeak`, carrying the peaks from `first` on.
RecordingWaveformUpdate update(std::uint8_t n, std::uint64_t frames, std::uint64_t perPeak,
                               std::int64_t first = 0) {
    RecordingWaveformUpdate u{TestSupport::fixedID(n), frames, perPeak, first, {}};
    const auto count = static_cast<std::int64_t>((frames + perPeak - 1) / perPeak) - first;
    u.peaks.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, count)),
                   WaveformPeak{-0.5f, 0.5f, -0.5f, 0.5f});
    return u;
}

} // namespace

TEST(RecordingPreview, TakesOnlyTheCurrentRunsNewerBatches) {
    RecordingPreview preview;
    int mapAnnouncements = 0;
    QObject::connect(&preview, &RecordingPreview::lanesChanged, [&] { ++mapAnnouncements; });
    const Base::UUID run = TestSupport::fixedID(9, 0xB0);

    preview.apply({update(1, 1000, 100)}, run); // before any begin
    EXPECT_TRUE(preview.lanes().empty());

    preview.begin(run, {track(1, 1), track(2, 2)}, 4800, 44100);
    ASSERT_EQ(preview.lanes().size(), 2u);
    EXPECT_EQ(mapAnnouncements, 1);
    const RecordingLanePreview& lane = *preview.lane(TestSupport::fixedID(1));
    EXPECT_EQ(lane.name, "Gast 1 · Aufnahme");
    EXPECT_EQ(lane.start, 4800);
    EXPECT_EQ(lane.sampleRate, 44100);
    EXPECT_EQ(preview.lane(TestSupport::fixedID(2))->channels, 2);

    struct Step {
        const char* what;
        std::vector<RecordingWaveformUpdate> batch;
        Base::UUID id;
        std::int64_t revision; // of lane 1 afterwards
        std::uint64_t perPeak;
    };
    const Step steps[] = {
        {"first increment, unknown track skipped", {update(7, 500, 100), update(1, 1000, 100)}, run, 1, 100},
        {"another run's batch", {update(1, 2000, 100)}, TestSupport::fixedID(8, 0xB0), 1, 100},
        {"not newer", {update(1, 1000, 100)}, run, 1, 100},
        {"tail increment", {update(1, 1500, 100, 9)}, run, 2, 100},
        {"finer resolution", {update(1, 1600, 50)}, run, 2, 100},
        {"coarser from peak 0", {update(1, 1600, 200)}, run, 3, 200},
        {"coarser not from peak 0", {update(1, 2000, 400, 1)}, run, 3, 200},
    };
    for (const Step& step : steps) {
        preview.apply(step.batch, step.id);
        EXPECT_EQ(lane.revision(), step.revision) << step.what;
        EXPECT_EQ(lane.waveform().framesPerPeak(), step.perPeak) << step.what;
    }
    EXPECT_EQ(lane.waveform().peaks().size(), 8u);
    EXPECT_EQ(mapAnnouncements, 1); // lane changes never republish the map

    // Finalising keeps the peaks and still takes the writer's last batch.
    preview.finish();
    EXPECT_TRUE(lane.finalizing());
    preview.apply({update(1, 1800, 200)}, run);
    EXPECT_EQ(lane.revision(), 4);

    preview.clear();
    EXPECT_FALSE(preview.runID().has_value());
    EXPECT_TRUE(preview.lanes().empty());
    preview.apply({update(1, 5000, 200)}, run);
    EXPECT_TRUE(preview.lanes().empty());
    EXPECT_EQ(mapAnnouncements, 2);

    // finish without lanes does nothing; a begin with no tracks sets the run and an empty map.
    preview.finish();
    preview.begin(run, {}, 0, 48000);
    EXPECT_EQ(preview.runID(), run);
    EXPECT_TRUE(preview.lanes().empty());
    EXPECT_EQ(mapAnnouncements, 3);

    // The recorder's handle reaches the preview while it exists.
    auto sink = preview.sink().lock();
    ASSERT_TRUE(sink);
    sink->begin(run, {track(3, 1)}, 0, 48000);
    EXPECT_NE(preview.lane(TestSupport::fixedID(3)), nullptr);
}
