/*
 * Checks how sync audio becomes the data that clap analysis works on: loudness bins of 10 ms, the
 * quiet stretches found in them, and the samples kept from the start of a file. The envelope tests
 * work on levels chosen by hand, whole and in pieces. The loading tests write real files and a
 * pipe, and compare the streamed result with the one built from memory. Broken input, a missing
 * file and cancellation must each surface as their own error, the last without leaving a
 * descriptor open.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Sync/ClapSync.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace PodcastCore;

namespace {

const CancellationCheck never = [] {};

// The count includes the "." and ".." entries and the descriptor opendir itself holds. These
// extras are the same in each call, so only the comparison of two counts means anything.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

// Writes the floats as they lie in memory, four bytes per sample with no header, the format the
// loader reads.
void writeFloats(const std::string& path, const std::vector<float>& samples) {
    TestSupport::writeFile(path,
                           std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
}

TEST(ClapSyncEnvelope, BinsAreTenMillisecondLevelsFlooredSixtyDecibelsBelowTheLoudest) {
    // Three full bins of 80 samples and a tail of 79, one short of a fourth bin; the tail must not
    // produce a value.
    std::vector<float> samples(80 * 3 + 79, 0.0f);
    for (int i = 0; i < 80; ++i)
        samples[static_cast<std::size_t>(i)] = (i % 2 ? 1.0f : -1.0f); // 0 dB
    for (int i = 80; i < 160; ++i)
        samples[static_cast<std::size_t>(i)] = 1e-5f; // -100 dB
    for (int i = 160; i < 240; ++i)
        samples[static_cast<std::size_t>(i)] = 0.1f; // -20 dB
    const ClapSyncEnvelope envelope{std::span<const float>(samples)};
    ASSERT_EQ(envelope.count(), 3u);
    EXPECT_NEAR(envelope.values[0], 0.0f, 1e-5);
    // The second bin measures -100 dB but is lifted to 60 dB below the loudest. This floor depends
    // on the maximum over all bins, so it can be applied only once the last bin is known.
    EXPECT_FLOAT_EQ(envelope.values[1], envelope.values[0] - 60.0f);
    EXPECT_NEAR(envelope.values[2], -20.0f, 1e-4);

    // Fed in odd pieces, the builder gives the same values.
    ClapSyncEnvelope::Builder builder;
    const std::span<const float> all(samples);
    // The cuts at 7 and 157 fall inside bins, so a partly filled bin must carry over from one call
    // to the next. The empty piece must change nothing.
    builder.append(all.subspan(0, 7));
    builder.append(all.subspan(7, 0));
    builder.append(all.subspan(7, 150));
    builder.append(all.subspan(157));
    // 319 samples leave 319 - 3 * 80 = 79 in the open bin, read here before finish closes the
    // builder.
    EXPECT_EQ(builder.filled, 79);
    EXPECT_EQ(builder.finish(), envelope);

    const std::vector<float> short159(159, 0.5f);
    EXPECT_EQ(ClapSyncEnvelope(std::span<const float>(short159)).count(), 1u);
    EXPECT_EQ(ClapSyncEnvelope::Builder{}.finish().count(), 0u);

    // A bad sample in the unfinished tail is still refused.
    auto bad = short159;
    // Sample 158 belongs to the 79 samples that form no bin, so a check made on finished bins
    // alone would let it through.
    bad[158] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(ClapSyncEnvelope(std::span<const float>(bad)), PodcastError);
}

TEST(ClapSyncEnvelope, PausesAreTheQuietestStretchOfEveryBlock) {
    const auto levels = [](std::size_t n) {
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = -10.0f - float((i * 37) % 11);
        return ClapSyncEnvelope(std::move(v));
    };
    // Blocks start at bins 0, 1,000 and 2,000. With 2,039 bins the last block has 39, too few for
    // a 40-bin window, and yields no pause; with 2,040 it just fits.
    EXPECT_EQ(levels(2'039).pauses(1'000, 40).size(), 2u);
    EXPECT_EQ(levels(2'040).pauses(1'000, 40).size(), 3u);
    struct Case {
        int block, window;
    };
    // Sizes of zero or less and windows longer than their block give no pauses instead of an
    // endless loop or a read past the end.
    for (const auto c : {Case{0, 0}, Case{-5, -10}, Case{10, 0}, Case{30, 40}, Case{100, 3'000}})
        EXPECT_TRUE(levels(2'040).pauses(c.block, c.window).empty()) << c.block << "/" << c.window;

    // A dip at bins 500..539 is found; equal means go to the earliest stretch.
    std::vector<float> values(2'000, -20.0f);
    for (int i = 500; i < 540; ++i)
        values[static_cast<std::size_t>(i)] = -50.0f;
    const auto pauses = ClapSyncEnvelope(values).pauses(1'000, 40);
    ASSERT_EQ(pauses.size(), 2u);
    // A pause is placed at the middle of its stretch: bins 500 to 539 give 520, or 5.2 s. The
    // second block is level throughout, so its first stretch wins, from bin 1,000 with its middle
    // at 10.2 s.
    EXPECT_EQ(pauses[0], (ClapSyncPause{5.2, -50.0f}));
    EXPECT_EQ(pauses[1], (ClapSyncPause{10.2, -20.0f}));
}

TEST(ClapSyncSourceData, LoadsSyncFilesOfAnySizeAndRefusesBrokenOnes) {
    TestSupport::TempFolder folder;
    writeFloats(folder / "empty", {});
    const auto empty = ClapSyncSourceData::load(folder / "empty", never);
    EXPECT_TRUE(empty.head.empty());
    EXPECT_EQ(empty.envelope.count(), 0u);
    EXPECT_EQ(empty.sampleCount, 0);

    // Six bytes are one and a half floats; the leftover half makes the whole file invalid.
    TestSupport::writeFile(folder / "six", "abcdef");
    try {
        ClapSyncSourceData::load(folder / "six", never);
        ADD_FAILURE();
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), "Ungültiger Clap-Cache.");
    }

    std::vector<float> samples(1'000, 0.25f);
    samples[999] = std::numeric_limits<float>::infinity();
    writeFloats(folder / "inf", samples);
    try {
        ClapSyncSourceData::load(folder / "inf", never);
        ADD_FAILURE();
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), "Clap-Sync enthält ungültige Audiosamples.");
    }

    try {
        ClapSyncSourceData::load(folder / "missing", never);
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        // A file that cannot be opened keeps its errno in a std::system_error, which lets callers
        // tell a missing cache from a damaged one.
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

TEST(ClapSyncSourceData, LongRecordingsKeepTenMinutesOfHeadAndAnEnvelopeOfAll) {
    // 10 minutes and 1 s of a slow ramp, written by sox as the engine would (raw native floats, 8 kHz mono).
    TestSupport::TempFolder folder;
    const std::string path = folder / "long.f32";
    // Writes a sine tone of 601 s and needs sox on the PATH. The single quotes keep the path one
    // shell word.
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -t f32 '" + path + "' synth 601 sine 440 gain -6").c_str()),
              0);
    const auto loaded = ClapSyncSourceData::load(path, never);
    EXPECT_EQ(loaded.sampleCount, 601 * 8000);
    // The head stops at 600 s * 8000 samples, while the sample count and the envelope cover all
    // 601 s.
    EXPECT_EQ(loaded.head.size(), 4'800'000u);
    EXPECT_EQ(loaded.envelope.count(), 601u * 100u);

    std::vector<float> all(601 * 8000);
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_EQ(std::fread(all.data(), 4, all.size(), f), all.size());
        std::fclose(f);
    }
    // The file is read in chunks and the vector in one go; equal results show that chunk borders
    // leave no trace.
    const ClapSyncSourceData fromMemory{std::span<const float>(all)};
    EXPECT_EQ(fromMemory.head, loaded.head);
    EXPECT_EQ(fromMemory.envelope, loaded.envelope);
    EXPECT_EQ(fromMemory.sampleCount, loaded.sampleCount);
}

TEST(ClapSyncSourceData, APipeThatSplitsASampleStillGivesWholeSamples) {
    TestSupport::TempFolder folder;
    const std::string path = folder / "fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const float values[2] = {0.5f, -0.25f};
    // Opening a pipe for writing blocks until a reader opens it, so the writer needs its own
    // thread.
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        const char* bytes = reinterpret_cast<const char*>(values);
        // Five bytes are the first float and one byte of the second. The pause before the
        // remaining three makes it likely that the reader gets them separately and has to hold on
        // to the odd byte.
        EXPECT_EQ(::write(fd, bytes, 5), 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(fd, bytes + 5, 3), 3);
        ::close(fd);
    });
    const auto loaded = ClapSyncSourceData::load(path, never);
    // Joined after loading, since the writer finishes only once the loader has opened the pipe.
    writer.join();
    EXPECT_EQ(loaded.sampleCount, 2);
    EXPECT_EQ(loaded.head, std::vector<float>(values, values + 2));
}

TEST(ClapSyncSourceData, CancellationPassesUnchangedAndClosesTheFile) {
    TestSupport::TempFolder folder;
    writeFloats(folder / "data", std::vector<float>(2'000'000, 0.1f)); // two reads of 4 MiB
    struct Stop {
        int poll;
    };
    // Taken before any load, so a descriptor leaked by one cancelled run still shows in the checks
    // of the following ones.
    const int before = openDescriptors();
    // The three throws come at different stages of the load, and the descriptor count must be back
    // to its starting value after each.
    for (int at = 0; at < 3; ++at) {
        int polls = 0;
        try {
            ClapSyncSourceData::load(folder / "data", [&] {
                if (polls++ == at)
                    throw Stop{at};
            });
            ADD_FAILURE() << at;
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.poll, at);
        }
        EXPECT_EQ(openDescriptors(), before);
    }
}

} // namespace
