/*
 * Tests the cache that keeps one coarse waveform overview per audio asset. Each test writes raw
 * float media into its own session folder, reads it through the cache and compares the peaks with
 * a plain scan of the same samples. What is stored is observed through the cache's order list,
 * which runs from the least to the most recently used key. Bad metadata, damaged media and
 * cancelled reads must leave no entry behind, and the limit on entries must hold with many threads
 * reading at once.
 */
#include "WaveformSupport/AssetWaveformCache.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "WaveformTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace WaveformTest;
using PodcastCore::PodcastError;
using WaveformSupport::AssetWaveformCache;

// Returns the message of a PodcastError, or a marker text if nothing was thrown, so one comparison
// checks both. Exceptions of other types pass through and fail the test.
template <class F> std::string podcastError(F&& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "(kein Fehler)";
}

TEST(AssetWaveformCache, OverviewResolutionAndPeaksMatchBruteForce) {
    SessionFolder session;
    AssetWaveformCache cache(8);
    struct Case {
        std::int64_t frames;
        int channels;
        std::int64_t framesPerPeak, count;
    };
    // An overview has at most 8,192 peaks, so the frames per peak are frames / 8,192 rounded up.
    // 8,193 frames need 2 per peak and give 4,097 peaks, the last one covering a single frame;
    // 1,000,000 frames need 123 and give 8,131.
    for (Case c : {Case{100, 1, 1, 100}, Case{8192, 2, 1, 8192}, Case{8193, 1, 2, 4097},
                   Case{1'000'000, 2, 123, 8131}, Case{1'000'000, 1, 123, 8131}}) {
        SCOPED_TRACE(c.frames);
        auto samples = makeSamples(c.frames, c.channels, static_cast<unsigned>(c.frames));
        auto asset = session.addAsset(samples, c.channels);
        auto overview = cache.read(asset, session.root);
        EXPECT_EQ(overview.frames, c.frames);
        EXPECT_EQ(overview.channels, c.channels);
        EXPECT_EQ(overview.framesPerPeak, c.framesPerPeak);
        ASSERT_EQ(static_cast<std::int64_t>(overview.peaks.size()), c.count);
        EXPECT_EQ(overview.peaks, brutePeaks(samples, c.channels, 0, c.frames, c.framesPerPeak));
    }
}

TEST(AssetWaveformCache, RefusesBadAssetsAndBadMedia) {
    SessionFolder session;
    AssetWaveformCache cache(4);
    auto samples = makeSamples(1000, 1);
    auto good = session.addAsset(samples, 1, "take-1.f32", "Interview");
    // This read succeeds and stays cached; it is the one entry counted at the end.
    EXPECT_NO_THROW(cache.read(good, session.root));

    const std::string invalid = "Ungültige Audiodaten für die Wellenform.";
    // The name must be a plain file name with a lower-case .f32 ending: no spaces, separators,
    // empty stem or trailing newline.
    for (std::string name :
         {"take 1.f32", "../x.f32", "take.F32", ".f32", "take.f32\n", "a/b.f32", "take.wav"}) {
        auto asset = good;
        asset.filename = name;
        EXPECT_EQ(podcastError([&] { cache.read(asset, session.root); }), invalid) << name;
    }
    // The file on disk is fine for 1,000 mono frames, yet the message is the one for invalid data,
    // not for damage: the numbers are checked before the file's size.
    for (auto [frames, channels] :
         {std::pair<std::int64_t, std::int64_t>{0, 1}, {1000, 3}, {1000, 0}, {124'416'000'001, 1}, {-5, 1}}) {
        auto asset = good;
        asset.frames = frames;
        asset.channels = channels;
        EXPECT_EQ(podcastError([&] { cache.read(asset, session.root); }), invalid);
    }

    const std::string damaged = "Audiodaten für die Wellenform fehlen oder sind beschädigt: Interview";
    auto longer = session.addAsset(samples, 1, "longer.f32", "Interview");
    // 1,000 mono frames are 4,000 bytes. One byte more or less is damage, so the size must match
    // exactly and no partial sample is tolerated.
    fs::resize_file(session.media("longer.f32"), 4001);
    EXPECT_EQ(podcastError([&] { cache.read(longer, session.root); }), damaged);
    auto shorter = session.addAsset(samples, 1, "shorter.f32", "Interview");
    fs::resize_file(session.media("shorter.f32"), 3999);
    EXPECT_EQ(podcastError([&] { cache.read(shorter, session.root); }), damaged);
    auto linked = good;
    // A new id makes this a key of its own, so the overview stored for the good asset cannot
    // answer.
    linked.id = Base::UUID::random();
    linked.filename = "link.f32";
    // The target is intact and has the right size, so it is the link itself that is refused.
    fs::create_symlink(session.media("take-1.f32"), session.media("link.f32"));
    EXPECT_EQ(podcastError([&] { cache.read(linked, session.root); }), damaged);
    auto folder = good;
    folder.id = Base::UUID::random();
    folder.filename = "dir.f32";
    fs::create_directory(session.media("dir.f32"));
    EXPECT_EQ(podcastError([&] { cache.read(folder, session.root); }), damaged);
    auto missing = good;
    missing.id = Base::UUID::random();
    missing.filename = "missing.f32";
    // A file that does not exist surfaces as the system's error, not as a PodcastError.
    EXPECT_THROW(cache.read(missing, session.root), std::system_error);
    EXPECT_EQ(cache.order().size(), 1u); // failures store nothing
}

TEST(AssetWaveformCache, StandardisedRootHitsWithoutLookingAtTheFileAgain) {
    SessionFolder session;
    AssetWaveformCache cache(4);
    auto samples = makeSamples(5000, 2);
    auto asset = session.addAsset(samples, 2);
    // Names the same folder with a detour through its parent's parent and a trailing separator.
    // Both spellings must lead to one key.
    const fs::path dotted = session.root.parent_path() / ".." / session.root.parent_path().filename() /
                            session.root.filename() / "";
    auto first = cache.read(asset, dotted);
    // With the media gone, the second read can only succeed from the cache.
    fs::remove(session.media(asset.filename));
    EXPECT_EQ(cache.read(asset, session.root), first);
    EXPECT_EQ(cache.order().size(), 1u);
}

TEST(AssetWaveformCache, EvictsTheLeastRecentlyUsedAndClampsItsLimit) {
    // The limit is clamped to 1 through 256 entries.
    EXPECT_EQ(AssetWaveformCache(0).maxCachedAssets(), 1);
    EXPECT_EQ(AssetWaveformCache(1000).maxCachedAssets(), 256);
    EXPECT_EQ(AssetWaveformCache::shared().maxCachedAssets(), 64);

    SessionFolder session;
    AssetWaveformCache cache(2);
    auto samples = makeSamples(300, 1);
    auto a = session.addAsset(samples, 1), b = session.addAsset(samples, 1), c = session.addAsset(samples, 1);
    // The second read of a moves it behind b, so c pushes out b and leaves a, c. Eviction by age
    // of insertion would have dropped a.
    for (const auto* asset : {&a, &b, &a, &c})
        cache.read(*asset, session.root);
    auto order = cache.order();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].id, a.id);
    EXPECT_EQ(order[1].id, c.id);

    // A changed length is another key.
    auto shorter = a;
    shorter.frames = 200;
    // 200 frames of 4 bytes. The file has to shrink with the asset or the size check would refuse
    // it; the 200 peaks show that the old overview of 300 was not used.
    fs::resize_file(session.media(a.filename), 800);
    EXPECT_EQ(cache.read(shorter, session.root).peaks.size(), 200u);
    EXPECT_EQ(cache.order().back().frames, 200);
}

TEST(AssetWaveformCache, CancelledTaskStoresNothing) {
    SessionFolder session;
    AssetWaveformCache cache(4);
    auto asset = session.addAsset(makeSamples(100'000, 1), 1);
    std::stop_source stop;
    // Stopped before the read begins, so this part does not depend on timing.
    stop.request_stop();
    {
        Base::TaskScope scope(stop.get_token());
        EXPECT_THROW(cache.read(asset, session.root), Base::CancellationError);
    }
    EXPECT_TRUE(cache.order().empty());

    // Stopped from another thread while reading a long file: the read ends with the cancellation
    // error (or had already finished) and the cache stays consistent either way.
    auto big = session.addAsset(std::vector<float>(8'000'000, 0.25f), 1);
    std::stop_source later;
    // 0 means the reader ended in neither way, 1 that it finished and 2 that it was cancelled.
    std::atomic<int> outcome{0};
    std::thread reader([&] {
        // The scope is opened inside the reading thread, so the stop request applies to the read
        // made there.
        Base::TaskScope scope(later.get_token());
        try {
            cache.read(big, session.root);
            outcome = 1;
        } catch (const Base::CancellationError&) {
            outcome = 2;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    later.request_stop();
    reader.join();
    ASSERT_NE(outcome.load(), 0);
    // Only a finished read may have stored its overview.
    EXPECT_EQ(cache.order().size(), outcome == 1 ? 1u : 0u);
}

TEST(AssetWaveformCache, ConcurrentReadsKeepTheLRUBound) {
    SessionFolder session;
    AssetWaveformCache cache(3);
    std::vector<PodcastCore::AudioAsset> assets;
    std::vector<std::vector<float>> media;
    for (int i = 0; i < 7; ++i) {
        // Length, channel count and seed vary between the assets, so an overview returned for the
        // wrong one does not match.
        media.push_back(makeSamples(20'000 + i * 1000, 1 + i % 2, static_cast<unsigned>(i)));
        assets.push_back(session.addAsset(media.back(), 1 + i % 2));
    }
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 40; ++k) {
                // Steps of 3 modulo 7 visit 0, 3, 6, 2, 5, 1, 4: all seven assets before one
                // repeats, which is more than the three that fit, so entries keep being evicted
                // and read again.
                std::size_t i = static_cast<std::size_t>((t * 7 + k * 3) % 7);
                auto overview = cache.read(assets[i], session.root);
                auto fpp = overview.framesPerPeak;
                if (overview.peaks !=
                    brutePeaks(media[i], static_cast<int>(assets[i].channels), 0, assets[i].frames, fpp))
                    failed = true;
                auto order = cache.order();
                std::set<Base::UUID> ids;
                for (const auto& key : order)
                    ids.insert(key.id);
                // A repeated id would mean that two threads missing the same asset at once had
                // both inserted it.
                if (order.size() > 3 || ids.size() != order.size())
                    failed = true;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(failed);
}

} // namespace
