/*
 * Tests the cache that answers waveform requests for any window at power-of-two zoom levels. It
 * works in tiles of up to 1,024 peaks of 16 bytes: small ones are computed from the media, large
 * ones from an index of peak files that a builder writes next to the session. Each answer is
 * compared with a plain scan of the samples, while the statistics tell which route was taken
 * through resident bytes, tile count and raw frames read, in that order. Further tests cover
 * eviction, changed or damaged files, and cancellation of requests and of shared builds.
 */
#include "WaveformSupport/DetailedWaveformCache.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "WaveformTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace WaveformTest;
using namespace WaveformSupport;
using PodcastCore::PodcastError;

// Turns a PodcastError into its message and the absence of one into a marker text. Other
// exceptions pass through.
template <class F> std::string podcastError(F&& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "(kein Fehler)";
}

// Lists the folders of index builds still in progress, recognised by their prefix. Opening the
// directory with an error code gives an empty list when it does not exist yet, which is the case
// while a test waits for the first build.
std::vector<std::string> buildingFolders(const fs::path& waveforms) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(waveforms, ec))
        if (entry.path().filename().string().starts_with(".building-"))
            out.push_back(entry.path().filename());
    return out;
}

// Peak i covers [firstFrame + i b, firstFrame + (i + 1) b), cut to the request and to the media.
std::vector<WaveformPeak> expected(const std::vector<float>& samples, int channels, std::int64_t start,
                                   std::int64_t end, std::int64_t b) {
    std::vector<WaveformPeak> out;
    // Peaks sit on a grid that starts at frame 0, not at the request. With start 1,000 and b 512
    // the first peak begins at 512 but is computed from 1,000 to 1,024 only.
    for (std::int64_t f = start / b * b; f < end; f += b)
        out.push_back(brutePeak(samples, channels, std::max(f, start), std::min(f + b, end)));
    return out;
}

// Keeps the samples in memory beside the asset, so that expected peaks never depend on the file
// under test.
struct Media {
    std::vector<float> samples;
    PodcastCore::AudioAsset asset;
};

Media addMedia(const SessionFolder& session, std::int64_t frames, int channels, unsigned seed = 1) {
    Media m{makeSamples(frames, channels, seed), {}};
    m.asset = session.addAsset(m.samples, channels);
    return m;
}

TEST(DetailedWaveformCache, RefusesRequestsOutsideItsLimits) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    DetailedWaveformCache cache(1 << 20, builder);
    auto m = addMedia(session, 70'000, 1);
    const std::string message = "Ungültiger Wellenformausschnitt.";
    // The frames per peak must be a power of two from 1 to 65,536, the window must be non-empty
    // and inside the media, and it may span at most 65,536 peaks. The last request is 65,537
    // frames long, one peak too many although it starts at 3.
    for (WaveformReadRequest r :
         {WaveformReadRequest{0, 1000, 96}, WaveformReadRequest{0, 1000, 0},
          WaveformReadRequest{0, 1000, 131'072}, WaveformReadRequest{0, 1000, -2},
          WaveformReadRequest{10, 10, 1}, WaveformReadRequest{-1, 10, 1}, WaveformReadRequest{0, 70'001, 1},
          WaveformReadRequest{0, 65'537, 1}, WaveformReadRequest{3, 65'540, 1}})
        EXPECT_EQ(podcastError([&] { cache.read(m.asset, session.root, r); }), message)
            << r.start << " " << r.end << " " << r.framesPerPeak;
    // Exactly the largest allowed number of peaks. Starting at 1 makes the window touch 65 tiles,
    // one more than the 1 MiB budget holds, so the answer must be complete even if tiles are
    // evicted while it is put together.
    auto most = cache.read(m.asset, session.root, {1, 65'537, 1});
    EXPECT_EQ(most.peaks.size(), 65'536u);
    EXPECT_EQ(most.peaks, expected(m.samples, 1, 1, 65'537, 1));
    auto bad = m.asset;
    bad.filename = "x y.f32";
    EXPECT_EQ(podcastError([&] {
                  cache.read(bad, session.root, {0, 10, 1});
              }),
              "Ungültige Audiodaten für die Wellenform.");
    // The budget is clamped: at least one full tile, 1,024 × 16 = 16,384 bytes, and at most 256
    // MiB.
    EXPECT_EQ(DetailedWaveformCache(0, builder).maxBytes(), 16'384);
    EXPECT_EQ(DetailedWaveformCache(1LL << 30, builder).maxBytes(), 268'435'456);
    EXPECT_EQ(DetailedWaveformCache::shared().maxBytes(), 33'554'432);
}

TEST(DetailedWaveformCache, CoarseTilesComeFromTheIndexFineOnesFromTheMedia) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    DetailedWaveformCache cache(1 << 24, builder);
    auto m = addMedia(session, 1'200'000, 1);

    auto coarse = cache.read(m.asset, session.root, {0, 524'288, 512});
    EXPECT_EQ(coarse.firstFrame, 0);
    EXPECT_EQ(coarse.framesPerPeak, 512);
    EXPECT_EQ(coarse.channels, 1);
    EXPECT_EQ(coarse.peaks.size(), 1024u);
    EXPECT_EQ(coarse.peaks, expected(m.samples, 1, 0, 524'288, 512));
    // One full tile and no raw window frames: at 512 per peak a tile spans 524,288 frames, which
    // is more than 262,144 and therefore goes through the index.
    EXPECT_EQ(cache.statistics(), (DetailedWaveformStatistics{16'384, 1, 0}));
    EXPECT_EQ(builder.indexesWritten(), 1);

    auto fine = cache.read(m.asset, session.root, {0, 524'288, 256});
    EXPECT_EQ(fine.peaks, expected(m.samples, 1, 0, 524'288, 256));
    // At 256 per peak a tile spans exactly 262,144 frames, not more, so both tiles come from the
    // media and the raw count grows by 524,288.
    EXPECT_EQ(cache.statistics(), (DetailedWaveformStatistics{3 * 16'384, 3, 524'288}));

    // Repeating a request serves the stored tiles.
    EXPECT_EQ(cache.read(m.asset, session.root, {0, 524'288, 256}), fine);
    EXPECT_EQ(cache.statistics(), (DetailedWaveformStatistics{3 * 16'384, 3, 524'288}));

    // The window lies inside the peak that covers 1,024 to 1,536. The stored peak cannot serve it,
    // because its extremes may lie outside 1,100 to 1,200; only those 100 frames may count.
    auto inside = cache.read(m.asset, session.root, {1'100, 1'200, 512});
    EXPECT_EQ(inside.firstFrame, 1'024);
    ASSERT_EQ(inside.peaks.size(), 1u);
    EXPECT_EQ(inside.peaks[0], brutePeak(m.samples, 1, 1'100, 1'200));
    auto edge = cache.read(m.asset, session.root, {1'000, 600'000, 512});
    // The grid position of the first peak, which is before the requested start. The peak itself
    // holds just the 24 frames from 1,000 on.
    EXPECT_EQ(edge.firstFrame, 512);
    EXPECT_EQ(edge.peaks[0], brutePeak(m.samples, 1, 1'000, 1'024));
    EXPECT_EQ(edge.peaks, expected(m.samples, 1, 1'000, 600'000, 512));
    // The last peak of the media is cut at its end.
    auto tail = cache.read(m.asset, session.root, {1'000'000, 1'200'000, 65'536});
    EXPECT_EQ(tail.peaks, expected(m.samples, 1, 1'000'000, 1'200'000, 65'536));
}

TEST(DetailedWaveformCache, AnyWindowAtAnyZoomMatchesBruteForce) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    DetailedWaveformCache cache(1 << 22, builder);
    // The odd lengths are no multiple of any zoom above 1, so a window reaching the end of the
    // media has a cut last peak there.
    std::vector<Media> media{addMedia(session, 1'100'003, 1, 3), addMedia(session, 700'001, 2, 4)};
    // A fixed seed makes a failing window reproducible.
    std::mt19937_64 random(17);
    for (int i = 0; i < 80; ++i) {
        const Media& m = media[static_cast<std::size_t>(i % 2)];
        const std::int64_t b = std::int64_t{1} << (random() % 17);
        const std::int64_t frames = m.asset.frames;
        // Bounded by the media, by the 65,536 peaks of one request and by 400,000 frames to keep
        // the scan short. At b = 1 the peak limit decides, at b = 64 the 400,000.
        const std::int64_t length =
            1 +
            static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(std::min<std::int64_t>(
                                                     frames, std::min<std::int64_t>(b * 65'536, 400'000))));
        const std::int64_t start =
            static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(frames - length + 1));
        SCOPED_TRACE(::testing::Message() << start << " + " << length << " at " << b);
        auto w = cache.read(m.asset, session.root, {start, start + length, b});
        EXPECT_EQ(w.firstFrame, start / b * b);
        EXPECT_EQ(w.requestedStart, start);
        EXPECT_EQ(w.requestedEnd, start + length);
        ASSERT_EQ(w.peaks, expected(m.samples, static_cast<int>(m.asset.channels), start, start + length, b));
    }
    // At most one index per source, whatever mix of zoom levels is asked for.
    EXPECT_LE(builder.indexesWritten(), 2);
}

TEST(DetailedWaveformCache, EvictsWithinItsBudget) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    // Room for a single full tile.
    DetailedWaveformCache cache(16'384, builder);
    auto m = addMedia(session, 10'000, 2);
    cache.read(m.asset, session.root, {0, 1'024, 1});
    EXPECT_EQ(cache.statistics().tileCount, 1);
    cache.read(m.asset, session.root, {1'024, 2'048, 1});
    // The second tile replaced the first. Raw frames are a running total that eviction does not
    // lower: 1,024 + 1,024, and 3,072 once the first tile is read again.
    EXPECT_EQ(cache.statistics(), (DetailedWaveformStatistics{16'384, 1, 2'048}));
    // The evicted tile is read again.
    cache.read(m.asset, session.root, {0, 1'024, 1});
    EXPECT_EQ(cache.statistics(), (DetailedWaveformStatistics{16'384, 1, 3'072}));
}

TEST(DetailedWaveformCache, ChangedMediaIsANewSource) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    DetailedWaveformCache cache(1 << 22, builder);
    auto m = addMedia(session, 600'000, 1);
    auto before = cache.read(m.asset, session.root, {0, 600'000, 2'048});
    std::vector<float> louder(m.samples.size(), 0.9f);
    writeBytes(session.media(m.asset.filename), louder.data(), louder.size() * 4);
    // The new samples have the same length, so the file size does not give the change away.
    // Setting the time explicitly makes it differ even if both writes fall within the clock's
    // resolution.
    setModified(session.media(m.asset.filename), 1'800'000'000, 0);
    auto after = cache.read(m.asset, session.root, {0, 600'000, 2'048});
    EXPECT_EQ(after.peaks, expected(louder, 1, 0, 600'000, 2'048));
    EXPECT_NE(after.peaks, before.peaks);
    // Both reads use the index, since their single tile spans all 600,000 frames. The second index
    // shows that the one built from the old samples was not reused.
    EXPECT_EQ(builder.indexesWritten(), 2);
}

TEST(DetailedWaveformCache, DamagedIndexFallsBackToRawAndIsRebuiltNextTime) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    DetailedWaveformCache cache(1 << 24, builder);
    auto m = addMedia(session, 1'200'000, 1);
    cache.read(m.asset, session.root, {0, 524'288, 512});
    const fs::path folder = session.waveforms() / (m.asset.id.text() + "-v1");
    // Only the level file goes; index.json stays and still announces a complete index.
    fs::remove(folder / "level-0.peaks");

    // Another zoom than before, so the stored tile cannot answer and the index has to be opened.
    auto fallback = cache.read(m.asset, session.root, {0, 1'048'576, 1'024});
    EXPECT_EQ(fallback.peaks, expected(m.samples, 1, 0, 1'048'576, 1'024));
    // The whole tile, 1,024 × 1,024 frames, was read from the media.
    EXPECT_EQ(cache.statistics().rawWindowFramesRead, 1'048'576);
    // Removing index.json marks the index as unusable. The failing request does not rebuild it, so
    // the count stays at 1 until the next one that needs it.
    EXPECT_FALSE(fs::exists(folder / "index.json"));
    EXPECT_EQ(builder.indexesWritten(), 1);

    auto rebuilt = cache.read(m.asset, session.root, {0, 1'200'000, 2'048});
    EXPECT_EQ(rebuilt.peaks, expected(m.samples, 1, 0, 1'200'000, 2'048));
    EXPECT_EQ(builder.indexesWritten(), 2);
    EXPECT_TRUE(fs::exists(folder / "level-0.peaks"));
    // Only the cut last peak (1,920 frames) came from the media.
    EXPECT_EQ(cache.statistics().rawWindowFramesRead, 1'048'576 + 1'920);

    // A NaN written into a level file: the merge refuses it and the tile is read raw instead.
    ZBWaveformPeak poison{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
    {
        std::fstream f(folder / "level-1.peaks", std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites peak 520, at 16 bytes each. The file keeps its length, so the damage shows
        // only in the values. The stream's own block closes it, which writes the bytes out before
        // the cache reads.
        f.seekp(16 * 520);
        f.write(reinterpret_cast<const char*>(&poison), 16);
    }
    const auto rawBefore = cache.statistics().rawWindowFramesRead;
    // At 4,096 per peak one tile could span 4,194,304 frames and so covers the whole media. The
    // damaged peak is therefore merged even if it lies before the window.
    auto healed = cache.read(m.asset, session.root, {1'048'576, 1'200'000, 4'096});
    EXPECT_EQ(healed.peaks, expected(m.samples, 1, 1'048'576, 1'200'000, 4'096));
    // The whole tile (the media's 1,200,000 frames) raw, plus the cut last peak of 3,968 frames.
    EXPECT_EQ(cache.statistics().rawWindowFramesRead, rawBefore + 1'200'000 + 3'968);
    EXPECT_FALSE(fs::exists(folder / "index.json"));
}

TEST(DetailedWaveformCache, CancelBuildsDropsOtherSessions) {
    SessionFolder a, b;
    WaveformIndexBuilder builder;
    DetailedWaveformCache cache(1 << 24, builder);
    auto ma = addMedia(a, 600'000, 1);
    auto mb = addMedia(b, 200'000, 2);
    cache.read(ma.asset, a.root, {0, 600'000, 1'024});
    cache.read(mb.asset, b.root, {0, 200'000, 64});
    const auto withBoth = cache.statistics();
    // A's 600,000 frames fit in one tile of 1,048,576. B's tiles at 64 per peak span 65,536
    // frames, so its 200,000 need four.
    ASSERT_EQ(withBoth.tileCount, 1 + 4);

    // B's long build is running when A's root is kept.
    auto big = b.addAsset(std::vector<float>(16'000'000, -0.5f), 1);
    std::atomic<int> outcome{0};
    std::thread reader([&] {
        try {
            cache.read(big, b.root, {0, 16'000'000, 65'536});
            outcome = 1;
        } catch (const Base::CancellationError&) {
            outcome = 2;
        }
    });
    // Waits until the build is visible on disk. The outcome is checked too, or a build that
    // finished between two looks would keep the loop running forever.
    while (buildingFolders(b.waveforms()).empty() && outcome == 0)
        std::this_thread::yield();
    // The same root in another spelling: compared as plain text it would not match, and A's tile
    // would be dropped as well.
    cache.cancelBuilds(fs::path(a.root.string() + "/./"));
    reader.join();
    if (outcome == 1)
        GTEST_SKIP() << "B's build finished before it was cancelled";
    EXPECT_EQ(outcome.load(), 2);
    // A cancelled build leaves neither its working folder nor a published index.
    EXPECT_TRUE(buildingFolders(b.waveforms()).empty());
    EXPECT_FALSE(fs::exists(b.waveforms() / (big.id.text() + "-v1")));
    const auto onlyA = cache.statistics();
    // B's four tiles are gone together with its build.
    EXPECT_EQ(onlyA.tileCount, 1);
    // A tile is charged for the peaks it holds, not for its full size: 600,000 / 1,024 rounds up
    // to 586, or 9,376 bytes.
    EXPECT_EQ(onlyA.residentBytes, 586 * 16); // 600,000 frames at 1,024 per peak
    EXPECT_EQ(onlyA.rawWindowFramesRead, withBoth.rawWindowFramesRead);
    // 599,040 is 585 × 1,024. Ending on a peak boundary avoids reading a cut peak from the media,
    // so unchanged statistics prove that the tile was kept.
    cache.read(ma.asset, a.root, {0, 599'040, 1'024}); // whole peaks only: served from the kept tile
    EXPECT_EQ(cache.statistics(), onlyA);
}

TEST(DetailedWaveformCache, CancelledRequestStillWaitsForTheSharedBuild) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    DetailedWaveformCache cache(1 << 24, builder);
    auto big = session.addAsset(std::vector<float>(16'000'000, 0.125f), 1);
    // The published place of the index, as opposed to the working folder that exists during the
    // build.
    const fs::path index = session.waveforms() / (big.id.text() + "-v1") / "index.json";
    std::stop_source stop;
    std::atomic<int> outcome{0};
    std::thread reader([&] {
        Base::TaskScope scope(stop.get_token());
        try {
            cache.read(big, session.root, {0, 16'000'000, 65'536});
            outcome = 1;
        } catch (const Base::CancellationError&) {
            outcome = 2;
        }
    });
    while (buildingFolders(session.waveforms()).empty() && outcome == 0)
        std::this_thread::yield();
    // Stops only this request. The build belongs to all requests for the source and runs on,
    // unlike with cancelBuilds.
    stop.request_stop();
    reader.join();
    if (outcome == 1)
        GTEST_SKIP() << "the build finished before the request was cancelled";
    EXPECT_EQ(outcome.load(), 2);
    EXPECT_TRUE(fs::exists(index)); // it returned only once the build had published the index
    // The cancelled request stored no tile although the index was complete.
    EXPECT_EQ(cache.statistics().tileCount, 0);
    auto w = cache.read(big, session.root, {0, 16'000'000, 65'536});
    // With a constant mono signal all four values of a peak are equal.
    EXPECT_EQ(w.peaks.front(), (WaveformPeak{0.125f, 0.125f, 0.125f, 0.125f}));
    // The second request used the index that the cancelled one had waited for.
    EXPECT_EQ(builder.indexesWritten(), 1);
    // 244 whole peaks come from the index; the remaining 9,216 frames form the cut last peak, read
    // from the media once. The cancelled request added nothing.
    EXPECT_EQ(cache.statistics().rawWindowFramesRead, 16'000'000 - 244 * 65'536);
}

// Many threads, some cancelled midway, over sources that need index builds: every answer is exact, the
// byte budget and the tile bookkeeping hold at every moment, and each source is built once.
TEST(DetailedWaveformCache, RequestStormKeepsTheInvariants) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    // Five full tiles for eight threads, so tiles are evicted while others are still being
    // requested.
    const std::int64_t budget = 5 * 16'384;
    DetailedWaveformCache cache(budget, builder);
    std::vector<Media> media{addMedia(session, 1'300'000, 1, 1), addMedia(session, 800'000, 2, 2),
                             addMedia(session, 300'000, 1, 3)};
    std::atomic<bool> done{false}, broken{false};
    std::atomic<int> answered{0}, cancelled{0};
    std::thread monitor([&] {
        while (!done) {
            auto s = cache.statistics();
            // Relations that must hold in each snapshot: within the budget, never negative, no
            // more than a full tile's bytes per tile, and no tiles without bytes. A snapshot taken
            // between two halves of an update would break them.
            if (s.residentBytes > budget || s.residentBytes < 0 || s.residentBytes > s.tileCount * 16'384 ||
                (s.tileCount > 0 && s.residentBytes == 0))
                broken = true;
            std::this_thread::yield();
        }
    });
    std::mutex sourcesMutex;
    std::set<std::size_t> indexSources;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // One generator per thread, each with its own seed: the requests repeat from run to
            // run, though their interleaving does not.
            std::mt19937_64 random(static_cast<unsigned>(100 + t));
            for (int k = 0; k < 30; ++k) {
                const std::size_t which = random() % media.size();
                const Media& m = media[which];
                const std::int64_t b = std::int64_t{1} << (random() % 17);
                const std::int64_t frames = m.asset.frames;
                // The same bounds as a single request has: the media, 65,536 peaks and here
                // 300,000 frames.
                const std::int64_t length =
                    1 + static_cast<std::int64_t>(random() %
                                                  static_cast<std::uint64_t>(std::min<std::int64_t>(
                                                      frames, std::min<std::int64_t>(b * 65'536, 300'000))));
                const std::int64_t start =
                    static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(frames - length + 1));
                std::stop_source stop;
                const bool cancel = random() % 4 == 0;
                std::thread canceller;
                if (cancel)
                    canceller = std::thread([&stop, delay = random() % 500] {
                        std::this_thread::sleep_for(std::chrono::microseconds(delay));
                        stop.request_stop();
                    });
                try {
                    Base::TaskScope scope(stop.get_token());
                    auto w = cache.read(m.asset, session.root, {start, start + length, b});
                    // A request that returns despite a late stop must still be exact; a partial
                    // answer is not allowed.
                    if (w.peaks !=
                        expected(m.samples, static_cast<int>(m.asset.channels), start, start + length, b))
                        broken = true;
                    ++answered;
                } catch (const Base::CancellationError&) {
                    ++cancelled;
                }
                if (canceller.joinable())
                    canceller.join();
                // Did this request reach an index tile (b ≥ 128 and a tile of more than 262,144 frames)?
                for (std::int64_t tile = start / b / 1024; tile <= (start + length - 1) / b / 1024; ++tile) {
                    std::int64_t s = tile * 1024 * b, e = std::min(s + 1024 * b, frames);
                    // At 256 per peak a full tile has exactly 262,144 frames and stays raw; at 512
                    // even the 300,000-frame source qualifies. Cancelled requests are recorded
                    // too, so the set is an upper bound for the builds.
                    if (b >= 128 && e - s > 262'144) {
                        std::lock_guard lock(sourcesMutex);
                        indexSources.insert(which);
                    }
                }
            }
        });
    for (auto& t : threads)
        t.join();
    // Set only after the workers have ended, so the monitor watches the whole storm.
    done = true;
    monitor.join();
    EXPECT_FALSE(broken);
    // Each of the 240 requests ends in exactly one of the two ways; another exception would end
    // the program.
    EXPECT_EQ(answered + cancelled, 8 * 30);
    EXPECT_GT(answered.load(), 0);
    auto s = cache.statistics();
    EXPECT_LE(s.residentBytes, budget);
    // A cancelled request may stop before its first index tile started the build.
    EXPECT_LE(builder.indexesWritten(), static_cast<std::int64_t>(indexSources.size()));
    // No working folder is left over, even though requests were cancelled while builds were
    // running.
    EXPECT_TRUE(buildingFolders(session.waveforms()).empty());
}

} // namespace
