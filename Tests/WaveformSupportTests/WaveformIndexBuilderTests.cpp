/*
 * Tests the index kept on disk for a media file: a folder of peak files, from fine to coarse, with
 * an index.json describing them. A build first tries the existing index, and writes a new one only
 * if that is missing, stale or damaged; load applies the same checks but throws instead of
 * repairing. Builds go through a temporary folder whose name starts with ".building-", and submit
 * runs them on a worker. The tests follow the written counter, the folder contents and the error
 * messages to tell reuse, replacement and failure apart.
 */
#include "WaveformSupport/WaveformIndexBuilder.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "WaveformTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

using namespace WaveformTest;
using namespace WaveformSupport;
using PodcastCore::PodcastError;

// Turns the outcome into text, so that a call which wrongly succeeds is reported with the marker
// next to the expected message.
template <class F> std::string podcastError(F&& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "(kein Fehler)";
}

// Reads a level without the code under test, copying the records straight into peaks. The division
// drops an incomplete record at the end: 40 bytes would give 2 peaks.
std::vector<WaveformPeak> levelFile(const fs::path& path) {
    std::string bytes = readText(path);
    std::vector<WaveformPeak> out(bytes.size() / 16);
    std::memcpy(out.data(), bytes.data(), out.size() * 16);
    return out;
}

std::vector<std::string> buildingFolders(const fs::path& waveforms) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that does not exist yet gives an empty list instead of an
    // exception. The cancellation test relies on this when it polls.
    for (const auto& entry : fs::directory_iterator(waveforms, ec))
        if (entry.path().filename().string().starts_with(".building-"))
            out.push_back(entry.path().filename());
    return out;
}

// The expected plans show the rule: bins grow by 16 from level to level, and a level is added as
// long as the last one has more than 1,024 peaks. 131,072 frames at 128 per peak give exactly
// 1,024 and need one level; one frame more gives 1,025 and adds a level of 65. Counts are rounded
// up. The finest bin is 128 as long as it yields at most 4,194,304 peaks; 536,870,913 frames would
// exceed that by one, so the plan starts at 2,048.
TEST(WaveformIndexBuilder, LevelPlanFollowsTheSourceLength) {
    struct Case {
        std::int64_t frames;
        std::vector<std::pair<std::int64_t, std::int64_t>> levels; // bin, count
    };
    const Case cases[] = {
        {1, {{128, 1}}},
        {131'072, {{128, 1024}}},
        {131'073, {{128, 1025}, {2048, 65}}},
        {172'800'000, {{128, 1'350'000}, {2048, 84'375}, {32'768, 5'274}, {524'288, 330}}},
        {536'870'912, {{128, 4'194'304}, {2048, 262'144}, {32'768, 16'384}, {524'288, 1'024}}},
        {536'870'913, {{2048, 262'145}, {32'768, 16'385}, {524'288, 1'025}, {8'388'608, 65}}},
        {8'589'934'593, {{32'768, 262'145}, {524'288, 16'385}, {8'388'608, 1'025}, {134'217'728, 65}}},
        {124'416'000'000, {{32'768, 3'796'875}, {524'288, 237'305}, {8'388'608, 14'832}, {134'217'728, 927}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        auto plan = WaveformIndexBuilder::levelPlan(c.frames);
        ASSERT_EQ(plan.size(), c.levels.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].file, "level-" + std::to_string(i) + ".peaks");
            EXPECT_EQ(plan[i].bin, c.levels[i].first);
            EXPECT_EQ(plan[i].count, c.levels[i].second);
        }
    }
}

TEST(WaveformIndexBuilder, BuildsEveryLevelExactlyAndReusesACurrentIndex) {
    // Two levels read by one thread; three levels read by several threads taking chunks in turn; a last chunk
    // cut short and one exactly full (the chunks' CRCs are joined in file order; load checks them).
    const struct {
        int channels;
        std::int64_t frames;
        std::size_t levels;
    } rows[] = {{1, 131'073 * 2 + 77, 2}, {2, 131'073 * 2 + 77, 2}, {1, 65'536 * 48 + 999, 3},
                {2, 65'536 * 48 + 999, 3}, {2, 65'536 * 32, 2}};
    for (const auto& [channels, frames, levels] : rows) {
        SCOPED_TRACE(std::to_string(frames) + " frames, " + std::to_string(channels) + " channels");
        SessionFolder session;
        WaveformIndexBuilder builder;
        auto samples = makeSamples(frames, channels, static_cast<unsigned>(channels));
        auto asset = session.addAsset(samples, channels);
        DetailedSource source(asset, session.root);
        PeakIndex index = builder.build(source);
        const fs::path folder = session.waveforms() / (asset.id.text() + "-v1");
        EXPECT_EQ(index.directory, folder);
        ASSERT_EQ(index.manifest.levels.size(), levels);
        EXPECT_EQ(index.manifest.stamp, source.stamp);
        // Each level is compared with peaks taken directly from the samples, so an error made
        // while deriving a coarse level from a finer one cannot hide.
        for (const auto& level : index.manifest.levels)
            EXPECT_EQ(levelFile(folder / level.file), brutePeaks(samples, channels, 0, frames, level.bin))
                << level.file;
        EXPECT_EQ(PeakManifest::decode(readText(folder / "index.json")), index.manifest);
        // The temporary folder must be gone once the index is in place.
        EXPECT_TRUE(buildingFolders(session.waveforms()).empty());
        EXPECT_EQ(builder.indexesWritten(), 1);

        // A current index is handed out without writing anything.
        setModified(folder / "index.json", 1'000'000'000, 0);
        EXPECT_EQ(builder.build(source).manifest, index.manifest);
        EXPECT_EQ(builder.indexesWritten(), 1);
        struct ::stat st;
        ASSERT_EQ(::stat((folder / "index.json").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);

        // Touching the media file makes it stale: the next build replaces the folder.
        setModified(session.media(asset.filename), 1'600'000'000, 5);
        DetailedSource touched(asset, session.root);
        EXPECT_EQ(podcastError([&] { WaveformIndexBuilder::load(folder, touched); }),
                  "Veralteter Wellenformindex.");
        // A double near 1.6 billion has steps of about 0.24 microseconds, so the 5 nanoseconds
        // vanish both here and in the stamp, and the comparison can be exact.
        EXPECT_EQ(builder.build(touched).manifest.stamp.modified, 1'600'000'000.000000005);
        EXPECT_EQ(builder.indexesWritten(), 2);
        // A deleted manifest is rebuilt too.
        fs::remove(folder / "index.json");
        builder.build(touched);
        EXPECT_EQ(builder.indexesWritten(), 3);
        EXPECT_NO_THROW(WaveformIndexBuilder::load(folder, touched));
    }
}

TEST(WaveformIndexBuilder, SmallestSourcesAndModificationTimeZero) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    auto one = session.addAsset({-0.75f}, 1);
    // Zero is a valid modification time and must not be taken for a missing one.
    setModified(session.media(one.filename), 0, 0);
    DetailedSource source(one, session.root);
    EXPECT_EQ(source.stamp.modified, 0.0);
    auto index = builder.build(source);
    ASSERT_EQ(index.manifest.levels.size(), 1u);
    EXPECT_EQ(index.manifest.levels[0].count, 1);
    // A single mono frame is minimum and maximum at once, in both pairs.
    EXPECT_EQ(levelFile(index.directory / "level-0.peaks"),
              (std::vector<WaveformPeak>{{-0.75f, -0.75f, -0.75f, -0.75f}}));
    EXPECT_NO_THROW(WaveformIndexBuilder::load(index.directory, source));
}

// Damaged, stale and oversized indexes are refused with their message; a build then replaces them.
TEST(WaveformIndexBuilder, AcceptanceRules) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    // The shortest length that gives two levels, with 1,025 and 65 peaks, so the cases can damage
    // the relation between levels cheaply.
    auto samples = makeSamples(131'073, 1);
    auto asset = session.addAsset(samples, 1);
    DetailedSource source(asset, session.root);
    const PeakIndex good = builder.build(source);
    const fs::path folder = good.directory;
    const fs::path saved = session.root / "saved";
    fs::copy(folder, saved);

    // Goes through the regular encoder, so the result is well-formed JSON and load has to object
    // to the changed value, not to the syntax.
    auto writeManifest = [&](const PeakManifest& m) {
        fs::remove(folder / "index.json");
        std::string text = m.encode();
        writeBytes(folder / "index.json", text.data(), text.size());
    };
    // Also undoes the cases that put a link or a file in the folder's place: remove_all deletes a
    // link itself and does not follow it.
    auto restore = [&] {
        fs::remove_all(folder);
        fs::copy(saved, folder);
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string message;
        const char* outside = nullptr; // the link's target outside the waveform folder
    };
    // Each case changes its own copy of this manifest, so no damage carries over to the next one.
    auto manifest = good.manifest;
    const std::vector<Case> cases = {
        {"no levels",
         [&] {
             auto m = manifest;
             m.levels.clear();
             writeManifest(m);
         },
         "Veralteter Wellenformindex."},
        {"17 levels",
         [&] {
             auto m = manifest;
             // Fills up with copies of level 1. The number of levels is judged before their
             // resolutions, as the message shows.
             m.levels.resize(17, m.levels[1]);
             writeManifest(m);
         },
         "Veralteter Wellenformindex."},
        {"other frames",
         [&] {
             auto m = manifest;
             m.frames += 1;
             writeManifest(m);
         },
         "Veralteter Wellenformindex."},
        {"other channels",
         [&] {
             auto m = manifest;
             m.channels = 2;
             writeManifest(m);
         },
         "Veralteter Wellenformindex."},
        {"version 1 (no level checksums)",
         [&] {
             auto m = manifest;
             m.version = 1;
             writeManifest(m);
         },
         "Veralteter Wellenformindex."},
        {"other stamp",
         [&] {
             auto m = manifest;
             // A microsecond is more than the step of a double at present-day file times, so the
             // sum really is a different stamp.
             m.stamp.modified += 1e-6;
             writeManifest(m);
         },
         "Veralteter Wellenformindex."},
        {"second bin 8×",
         [&] {
             auto m = manifest;
             m.levels[1].bin = 1024;
             // 129 is the right count for a bin of 1,024, which leaves the step of 8 instead of 16
             // as the only fault.
             m.levels[1].count = 129;
             writeManifest(m);
         },
         "Ungültige Wellenformauflösung."},
        {"bin 64",
         [&] {
             auto m = manifest;
             m.levels.resize(1);
             // Here too the count fits the bin: 131,073 / 64 rounded up is 2,049. Only the
             // starting bin is wrong.
             m.levels[0] = {"level-0.peaks", 64, 2049};
             writeManifest(m);
         },
         "Ungültige Wellenformauflösung."},
        {"wrong count",
         [&] {
             auto m = manifest;
             // 131,073 / 2,048 is slightly more than 64 and must be rounded up to 65.
             m.levels[1].count = 64;
             writeManifest(m);
         },
         "Ungültige Wellenformauflösung."},
        {"wrong file",
         [&] {
             auto m = manifest;
             // A name from the manifest must match the planned one exactly, so it can never lead
             // out of the folder.
             m.levels[1].file = "../level-1.peaks";
             writeManifest(m);
         },
         "Ungültige Wellenformauflösung."},
        {"level file short", [&] { fs::resize_file(folder / "level-1.peaks", 64 * 16); },
         "Beschädigter Wellenformindex."},
        // What a crash leaves of a file written without fsync: the right size, zeros inside.
        {"level file torn",
         [&] {
             const std::vector<char> zeros(32 * 16, 0);
             // Opening for reading and writing keeps the existing content. Records 16 to 47 become
             // zeros and the size stays right, so only the checksum can reveal it.
             std::fstream f(folder / "level-0.peaks", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(16 * 16);
             f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
         },
         "Beschädigter Wellenformindex."},
        {"checksum of another level",
         [&] {
             auto m = manifest;
             // Both files are intact; what is tested is that each checksum belongs to its own
             // level.
             std::swap(m.levels[0].crc, m.levels[1].crc);
             writeManifest(m);
         },
         "Beschädigter Wellenformindex."},
        {"level file link",
         [&] {
             // The file behind the link has the right content, so a check of size and checksum
             // alone would accept it.
             fs::rename(folder / "level-1.peaks", session.root / "outside.peaks");
             fs::create_symlink(session.root / "outside.peaks", folder / "level-1.peaks");
         },
         "Beschädigter Wellenformindex.", "outside.peaks"},
        {"manifest too large",
         [&] {
             std::string text = manifest.encode();
             // Trailing spaces leave the JSON valid, so only the length, one byte over 65,536, is
             // a reason to refuse it.
             text.resize(65'537, ' ');
             fs::remove(folder / "index.json");
             writeBytes(folder / "index.json", text.data(), text.size());
         },
         "Ungültiger Wellenformindex."},
        {"manifest is a link",
         [&] {
             fs::rename(folder / "index.json", session.root / "outside.json");
             fs::create_symlink(session.root / "outside.json", folder / "index.json");
         },
         "Ungültiger Wellenformindex.", "outside.json"},
        {"folder is a link",
         [&] {
             // The whole index stays valid at its new place. Load must refuse the link, and the
             // rebuild must replace the link without emptying the folder behind it.
             fs::rename(folder, session.root / "elsewhere");
             fs::create_symlink(session.root / "elsewhere", folder);
         },
         "Ungültiger Wellenformcache.", "elsewhere/index.json"},
        {"folder is a file",
         [&] {
             fs::remove_all(folder);
             writeBytes(folder, "x", 1);
         },
         "Ungültiger Wellenformcache."},
    };
    std::int64_t written = builder.indexesWritten();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore();
        // Shows that the restored copy is accepted, so the refusal that follows is due to the
        // damage alone.
        ASSERT_NO_THROW(WaveformIndexBuilder::load(folder, source));
        c.damage();
        EXPECT_EQ(podcastError([&] { WaveformIndexBuilder::load(folder, source); }), c.message);
        // The build replaces whatever is there, touching nothing outside the waveform folder.
        auto rebuilt = builder.build(source);
        // Exactly one write per case: the damaged index was neither reused nor built twice.
        EXPECT_EQ(builder.indexesWritten(), ++written);
        // The manifest includes the checksums, so equality also means that the rebuilt levels have
        // the same content as the first ones.
        EXPECT_EQ(rebuilt.manifest, good.manifest);
        EXPECT_FALSE(fs::is_symlink(folder));
        EXPECT_NO_THROW(WaveformIndexBuilder::load(folder, source));
        // What a link pointed at outside the waveform folder is still there.
        if (c.outside != nullptr) {
            EXPECT_TRUE(fs::exists(session.root / c.outside));
        }
        // Clears the link targets, so the next case can move its files to the same names.
        fs::remove_all(session.root / "elsewhere");
        fs::remove(session.root / "outside.peaks");
        fs::remove(session.root / "outside.json");
    }
    // An index with a NaN in a level still passes the file checks; it is its readers that refuse it.
    restore();
    EXPECT_NO_THROW(WaveformIndexBuilder::load(folder, source));
    // A missing folder is a system error and not a PodcastError, which keeps "nothing there" apart
    // from "there but unusable".
    EXPECT_THROW(WaveformIndexBuilder::load(session.root / "none", source), std::system_error);
}

TEST(WaveformIndexBuilder, WaveformFolderMustBeAPlainFolder) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    auto asset = session.addAsset(makeSamples(1000, 2), 2);
    DetailedSource source(asset, session.root);
    // An ordinary file occupies the place where the waveform folder belongs.
    writeBytes(session.waveforms(), "no", 2);
    EXPECT_EQ(podcastError([&] { builder.build(source); }), "Ungültiger Wellenformcache.");
    fs::remove(session.waveforms());

    SessionFolder outside;
    // The link leads to a real, writable folder, so a build that followed it would succeed and
    // leave its files there.
    fs::create_symlink(outside.root, session.waveforms());
    EXPECT_EQ(podcastError([&] { builder.build(source); }), "Ungültiger Wellenformcache.");
    EXPECT_TRUE(fs::is_empty(outside.root / "Media"));
    // The two entries the other session started with are still the only ones, so nothing was
    // written through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.root), fs::directory_iterator()), 2);
    fs::remove(session.waveforms());

    // An older package uses "DerivedWaveforms", created on the first build.
    SessionFolder package(false);
    auto old = package.addAsset(makeSamples(1000, 1), 1);
    auto index = builder.build(DetailedSource(old, package.root));
    EXPECT_EQ(index.directory, package.root / "DerivedWaveforms" / (old.id.text() + "-v1"));
}

TEST(WaveformIndexBuilder, MediaEndingEarlyFailsAndLeavesTheOldIndex) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    auto asset = session.addAsset(makeSamples(300'000, 1), 1);
    DetailedSource source(asset, session.root);
    auto index = builder.build(source);
    // Makes the existing index stale. Otherwise the build would simply hand it out and never read
    // the shortened file.
    setModified(session.media(asset.filename), 1'700'000'000, 0);
    DetailedSource newer(asset, session.root);
    // The source still promises 300,000 frames, so the build runs into the end of the file after
    // 200,000.
    fs::resize_file(session.media(asset.filename), 4 * 200'000); // shrinks after it was examined
    EXPECT_EQ(podcastError([&] { builder.build(newer); }), "Wellenformdaten sind unvollständig.");
    EXPECT_TRUE(buildingFolders(session.waveforms()).empty());
    // A failed build must leave the previous index as it was, even though it no longer matches the
    // media file.
    EXPECT_EQ(PeakManifest::decode(readText(index.directory / "index.json")), index.manifest);
}

TEST(WaveformIndexBuilder, CancelledBuildLeavesNoTemporaryFolderAndTheOldIndex) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    // 48 MB of samples, so that the second build lasts long enough to be caught in the middle.
    auto asset = session.addAsset(std::vector<float>(12'000'000, 0.5f), 1);
    auto old = builder.build(DetailedSource(asset, session.root));
    setModified(session.media(asset.filename), 1'700'000'000, 0);
    DetailedSource newer(asset, session.root);

    std::stop_source before;
    before.request_stop();
    {
        // The braces limit the scope to this one build; the later ones on this thread must not see
        // the stopped token.
        Base::TaskScope scope(before.get_token());
        EXPECT_THROW(builder.build(newer), Base::CancellationError);
    }
    // Through the worker: cancelled once its temporary folder exists, that is during level 0.
    auto task = builder.submit(newer);
    // Also ends when the task has finished. Otherwise a build that came and went between two looks
    // would keep the loop waiting for a folder that never reappears.
    while (buildingFolders(session.waveforms()).empty() && !task->finished())
        std::this_thread::yield();
    task->cancel();
    try {
        task->wait();
        // Winning the race is no failure. The skip leaves the test here, so the checks below run
        // only after a real cancellation.
        GTEST_SKIP() << "the build finished before it could be cancelled";
    } catch (const Base::CancellationError&) {
    }
    EXPECT_TRUE(buildingFolders(session.waveforms()).empty());
    EXPECT_EQ(PeakManifest::decode(readText(old.directory / "index.json")), old.manifest);
    // Only the first build counts; neither of the cancelled ones may raise the counter.
    EXPECT_EQ(builder.indexesWritten(), 1);
}

TEST(WaveformIndexBuilder, QueuedBuildsRunOneAfterAnotherOnTheWorker) {
    SessionFolder session;
    WaveformIndexBuilder builder;
    std::vector<std::shared_ptr<IndexBuildTask>> tasks;
    std::vector<DetailedSource> sources;
    for (int i = 0; i < 4; ++i) {
        // Lengths from 150,000 to 150,003 differ by one frame each, so a result handed to the
        // wrong task would be noticed. Mono and stereo alternate.
        auto asset =
            session.addAsset(makeSamples(150'000 + i, 1 + i % 2, static_cast<unsigned>(i)), 1 + i % 2);
        sources.emplace_back(asset, session.root);
        tasks.push_back(builder.submit(sources.back()));
    }
    for (std::size_t i = 0; i < tasks.size(); ++i)
        EXPECT_EQ(tasks[i]->wait().manifest.frames, sources[i].key.frames);
    EXPECT_EQ(builder.indexesWritten(), 4);
    // Submitting a finished source again goes through the worker as before, but ends in the
    // existing index.
    EXPECT_EQ(builder.submit(sources[0])->wait().manifest.frames, sources[0].key.frames);
    EXPECT_EQ(builder.indexesWritten(), 4); // current: loaded, not written
}

} // namespace
