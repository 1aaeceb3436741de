/*
 * Covers the file side of the waveforms: examining a media file, computing peaks straight from its
 * samples, storing peaks as 16-byte records and describing an index in JSON. A DetailedSource
 * records size and modification time when it is constructed, so these tests change the file before
 * or after that moment on purpose. Results are compared with brute-force peaks of the same
 * samples, refusals with their exact message.
 */
#include "WaveformSupport/WaveformFiles.hpp"

#include "Base/JSONCoding.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "WaveformTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace WaveformTest;
using namespace WaveformSupport;
using PodcastCore::PodcastError;

// Returns the message of the PodcastError that f throws, or a marker text if it throws nothing, so
// a missing error shows up as an ordinary string mismatch. Other exception types pass through and
// fail the test.
template <class F> std::string podcastError(F&& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "(kein Fehler)";
}

TEST(DetailedSource, ChecksTheAssetAndStampsTheMediaFile) {
    SessionFolder session;
    auto samples = makeSamples(2000, 2);
    auto asset = session.addAsset(samples, 2, "take_2-b.f32", "Gast");
    // Must come before the source is constructed, because the constructor reads the time into the
    // stamp.
    setModified(session.media(asset.filename), 1'765'000'000, 123'456'789);
    // The detour through "." and "Media/.." must be normalised away, or one session would yield
    // different keys depending on how its path was written.
    DetailedSource source(asset, session.root / "." / "Media" / "..");
    EXPECT_EQ(source.key.root, session.root);
    // 2,000 frames × 2 channels × 4 bytes per float.
    EXPECT_EQ(source.stamp.bytes, 16'000);
    EXPECT_EQ(source.stamp.modified, 1'765'000'000.0 + 123'456'789 / 1e9);

    // Touching the file (same content) gives another source.
    setModified(session.media(asset.filename), 1'765'000'001, 0);
    // The size is unchanged, so the modification time alone has to make the two sources unequal.
    EXPECT_FALSE(DetailedSource(asset, session.root) == source);

    // In turn: a space, another extension, a bare parent folder, and a path with separators. The
    // name used above shows that underscore, hyphen and digits are accepted.
    for (std::string name : {"take 2.f32", "take.wav", "..", "x/../y.f32"}) {
        auto bad = asset;
        bad.filename = name;
        EXPECT_EQ(podcastError([&] { DetailedSource(bad, session.root); }),
                  "Ungültige Audiodaten für die Wellenform.");
    }
    auto three = asset;
    three.channels = 3;
    EXPECT_EQ(podcastError([&] { DetailedSource(three, session.root); }),
              "Ungültige Audiodaten für die Wellenform.");

    // One byte less than the asset's frame count requires.
    fs::resize_file(session.media(asset.filename), 15'999);
    EXPECT_EQ(podcastError([&] { DetailedSource(asset, session.root); }),
              "Audiodaten für die Wellenform fehlen oder sind beschädigt: Gast");
    fs::remove(session.media(asset.filename));
    auto other = session.addAsset(samples, 2, "other.f32");
    // The link leads to a file of the right size and content, so being a link is the only reason
    // to refuse it.
    fs::create_symlink(session.media("other.f32"), session.media(asset.filename));
    EXPECT_EQ(podcastError([&] { DetailedSource(asset, session.root); }),
              "Audiodaten für die Wellenform fehlen oder sind beschädigt: Gast");
}

TEST(WaveformFiles, RawWindowsAreAlignedToTheirStart) {
    SessionFolder session;
    auto mono = makeSamples(200'000, 1);
    auto stereo = makeSamples(200'000, 2, 9);
    DetailedSource m(session.addAsset(mono, 1), session.root);
    DetailedSource s(session.addAsset(stereo, 2), session.root);

    auto one = WaveformFiles::raw(m, 1000, 1100, 128);
    // 100 frames do not fill a bin of 128, yet they still give a peak, made from those frames
    // alone.
    ASSERT_EQ(one.peaks.size(), 1u);
    EXPECT_EQ(one.rawFrames, 100);
    EXPECT_EQ(one.peaks[0], brutePeak(mono, 1, 1000, 1100));

    auto two = WaveformFiles::raw(s, 0, 70'000, 65'536);
    // 70,000 = 65,536 + 4,464, so the second peak is a short one.
    ASSERT_EQ(two.peaks.size(), 2u);
    EXPECT_EQ(two.peaks, brutePeaks(stereo, 2, 0, 70'000, 65'536));

    struct Case {
        std::int64_t start, end, bin;
    };
    // Bins are counted from the start of the window, not from frame 0. With start 17 and bin 128
    // the first peak covers frames 17 to 144, and the 131,073 frames give 1,025 peaks, the last
    // made of a single frame. Bins 3 and 7 do not divide a power of two, so their edges drift
    // against any block of such a size.
    for (Case c : {Case{5, 140'000, 3}, Case{0, 200'000, 1}, Case{199'999, 200'000, 65'536},
                   Case{17, 131'090, 128}, Case{3, 66'000, 7}}) {
        SCOPED_TRACE(c.bin);
        EXPECT_EQ(WaveformFiles::raw(m, c.start, c.end, c.bin).peaks,
                  brutePeaks(mono, 1, c.start, c.end, c.bin));
        EXPECT_EQ(WaveformFiles::raw(s, c.start, c.end, c.bin).peaks,
                  brutePeaks(stereo, 2, c.start, c.end, c.bin));
    }
    // An empty window, an end one frame past the file, a negative start, and bins just below and
    // just above the range 1 to 65,536.
    for (Case c :
         {Case{10, 10, 128}, Case{0, 200'001, 128}, Case{-1, 10, 128}, Case{0, 10, 0}, Case{0, 10, 65'537}})
        EXPECT_EQ(podcastError([&] { WaveformFiles::raw(m, c.start, c.end, c.bin); }),
                  "Ungültiger Wellenformausschnitt.");

    // The file shrank after it was examined.
    fs::resize_file(session.media(m.key.filename), 400'000);
    EXPECT_EQ(podcastError([&] { WaveformFiles::raw(m, 0, 200'000, 128); }),
              "Wellenformdaten sind unvollständig.");
    // Cancelled before the first chunk.
    std::stop_source stop;
    stop.request_stop();
    // The scope makes the token visible to code called on this thread. The stereo file is still
    // intact and the window valid, so cancellation is the only thing that can stop this call.
    Base::TaskScope scope(stop.get_token());
    EXPECT_THROW(WaveformFiles::raw(s, 0, 100, 1), Base::CancellationError);
}

TEST(WaveformFiles, DecodeMergeAndExactReads) {
    // 20 bytes are one 16-byte record and a quarter of another, so the length cannot be right.
    EXPECT_EQ(podcastError([] { WaveformFiles::decode(std::vector<unsigned char>(20)); }),
              "Ungültige Wellenformdaten.");
    EXPECT_TRUE(WaveformFiles::decode({}).empty());

    std::vector<ZBWaveformPeak> seventeen(17);
    for (int i = 0; i < 17; ++i)
        seventeen[static_cast<std::size_t>(i)] = {-float(i), float(i), -2.0f * float(i), 2.0f * float(i)};
    // Groups of 16 turn 17 peaks into peaks 0 to 15 and peak 16 alone. The first group's left
    // minimum is -15 and its right maximum 2 × 15 = 30.
    auto merged = WaveformFiles::merge(seventeen, 16);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].leftMin, -15.0f);
    EXPECT_EQ(merged[0].rightMax, 30.0f);
    EXPECT_EQ(merged[1].leftMax, 16.0f);
    auto withNaN = seventeen;
    // A comparison with NaN is false, so a plain min/max could drop the value silently. The merge
    // has to refuse it instead.
    withNaN[3].leftMax = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(podcastError([&] { WaveformFiles::merge(withNaN, 16); }), "Beschädigter Wellenformindex.");
    EXPECT_EQ(podcastError([&] { WaveformFiles::merge({}, 16); }), "Ungültiger Wellenformindex.");
    EXPECT_EQ(podcastError([&] { WaveformFiles::merge(seventeen, 0); }), "Ungültiger Wellenformindex.");
    // The factor is 2^32, one more than an unsigned 32-bit number can hold.
    EXPECT_EQ(podcastError([&] { WaveformFiles::merge(seventeen, 4'294'967'296LL); }),
              "Ungültiger Wellenformindex.");

    SessionFolder session;
    const fs::path path = session.root / "level.peaks";
    {
        File out = WaveformFiles::create(path);
        WaveformFiles::write(seventeen, out);
        // Closed before the size is checked and the file is opened again for reading.
        out.close();
    }
    EXPECT_EQ(fs::file_size(path), 17u * 16);
    unsigned char first[4];
    std::memcpy(first, &seventeen[1].leftMax, 4);
    File in = File::openRead(path);
    // Skips record 0. In record 1 the left maximum follows the left minimum, which is why the
    // comparison looks 4 bytes in.
    in.seek(16);
    auto bytes = WaveformFiles::read(in, 16);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, first, 4), 0); // little-endian float32, record after record
    EXPECT_TRUE(WaveformFiles::read(in, 0).empty());
    // The file has 272 bytes and the position is 32, so 240 remain where 256 are asked for. A
    // short read must be an error, not a shorter result.
    EXPECT_EQ(podcastError([&] { WaveformFiles::read(in, 16 * 16); }), "Wellenformdaten sind unvollständig.");
    EXPECT_EQ(podcastError([&] { WaveformFiles::create(session.root / "no" / "such.peaks"); }),
              "Wellenformcache konnte nicht angelegt werden.");
}

TEST(PeakManifest, EncodesInItsKeyOrderAndRoundTripsTheStampExactly) {
    // The numbers fit together: 131,073 stereo frames take 1,048,584 bytes, and bins of 128 and
    // 2,048 give 1,025 and 65 peaks. The first checksum is the largest 32-bit value, so it would
    // turn negative if written as signed.
    PeakManifest m{2,
                   131'073,
                   2,
                   {1'048'584, 1'765'432'100.123456789},
                   {{"level-0.peaks", 128, 1025, 0xFFFF'FFFFU}, {"level-1.peaks", 2048, 65, 7}}};
    const std::string text = m.encode();
    // The expected text stops after the first digits of the time, so it does not depend on how the
    // fraction is printed.
    EXPECT_TRUE(text.starts_with(
        "{\"version\":2,\"frames\":131073,\"channels\":2,\"stamp\":{\"bytes\":1048584,\"modified\":17"))
        << text;
    EXPECT_NE(text.find("\"levels\":[{\"file\":\"level-0.peaks\",\"bin\":128,\"count\":1025,\"crc\":4294967295},"),
              std::string::npos);
    EXPECT_EQ(PeakManifest::decode(text), m);
    std::mt19937_64 random(11);
    for (int i = 0; i < 2000; ++i) {
        m.stamp.modified = static_cast<double>(random() % 4'000'000'000ULL) +
                           static_cast<double>(random() % 1'000'000'000) / 1e9;
        // Stamps are compared for equality, so a time that lost its last bit in the text would
        // make a current index look stale.
        EXPECT_EQ(PeakManifest::decode(m.encode()).stamp.modified, m.stamp.modified);
    }
    m.stamp.modified = 0;
    EXPECT_EQ(PeakManifest::decode(m.encode()), m);
    EXPECT_THROW(PeakManifest::decode("{\"version\":1}"), Base::JSON::DecodingError);
    // The other fields are well formed. Only the fractional frame count is wrong, and it must be
    // refused rather than rounded.
    EXPECT_THROW(
        PeakManifest::decode(
            R"({"version":1,"frames":1.5,"channels":1,"stamp":{"bytes":4,"modified":0},"levels":[]})"),
        Base::JSON::DecodingError);
}

} // namespace
