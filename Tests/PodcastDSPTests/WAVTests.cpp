/*
 * Writes float samples as 24-bit WAV and splits interleaved stereo floats into two mono files,
 * then checks the results byte by byte, through sox and through Python. The tests pin the result
 * codes: the WAV writer gives 0 for success, 1 for a cancelled run, a path already taken or a
 * failed read, 2 for too much data, 3 for an unwritable sample and 4 for bad arguments. The
 * splitter gives 0, or -1 for bad sources, counts or paths, -2 for cancellation and -3 for a
 * non-finite sample. Each test works in its own temporary folder, and refused calls are followed
 * by a check that no output was left behind.
 */
#include "PodcastDSP/StereoSplit.h"
#include "PodcastDSP/WAV.h"
#include "Support.hpp"
#include "Support/Python.hpp"

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// Reads the index-th sample, counted across channels, straight after the 44-byte header: index 2
// starts at byte 50. The bytes are little-endian, and the caller must have checked the size, as
// nothing here guards the range.
int32_t sample24(const std::vector<unsigned char>& bytes, size_t index) {
    const size_t at = 44 + 3 * index;
    int32_t v = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
    // Bit 23 is the sign. Without this step the bytes 00 00 80 would read as 8388608 instead of
    // -8388608.
    if (v & 0x800000)
        v -= 0x1000000;
    return v;
}

// Uniform in [-scale, scale), as a recording could never be but every integer step could.
std::vector<float> uniform(size_t n, uint32_t seed, float scale) {
    std::vector<float> s(n);
    for (auto& v : s) {
        // The unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same samples
        // on each run.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits are used: 0 maps to -1 and 16777215 to 1 - 2^-23. Each such multiple of
        // 2^-23 fits a float exactly, so the cast loses nothing before scaling.
        v = scale * static_cast<float>((seed >> 8) / 8388608.0 - 1);
    }
    return s;
}

// access follows symbolic links, so a link whose target is missing counts as not existing.
bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

unsigned mode(const std::string& path) {
    // Zeroed first, so that a path stat cannot read does not report leftover stack bits as a mode.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

} // namespace

TEST(WAV, WritesTheExactIntegersAndSoxAndPythonReadThemBack) {
    TestSupport::TempFolder dir{"dsp-test"};
    const std::string path = dir / "three.wav";
    const std::vector<float> samples{1.0f, -1.0f, 0.5f, -0.5f, 0.0f, 1.0f / 8388607.0f};
    // The count is in frames, not samples: 3 frames of 2 channels take the 6 floats and give 18
    // data bytes.
    ASSERT_EQ(ZBWriteFloatWAV(samples.data(), 3, 2, path.c_str(), nullptr), 0);
    EXPECT_EQ(mode(path), 0600u);
    const auto bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), 44u + 18u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The two signs scale differently: 1.0 times 8388608 would not fit 24 signed bits, so
    // positives use 8388607 while negatives reach -8388608.
    EXPECT_EQ(sample24(bytes, 0), 8388607);
    EXPECT_EQ(sample24(bytes, 1), -8388608);
    EXPECT_EQ(sample24(bytes, 2), 4194304); // 4,194,303.5 rounds away from zero
    EXPECT_EQ(sample24(bytes, 3), -4194304);
    EXPECT_EQ(sample24(bytes, 4), 0);
    EXPECT_EQ(sample24(bytes, 5), 1);

    const std::string info = run("sox --i " + path);
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
    EXPECT_NE(info.find("24-bit Signed Integer PCM"), std::string::npos) << info;
    const std::string py =
        runPython("import wave,sys; w=wave.open(sys.argv[1]); "
                  "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                  "w.readframes(3).hex())",
                  {path}, PythonErrors::InOutput)
            .output;
    // Three bytes a sample, lowest first: ffff7f is 8388607, 000080 is -8388608, 0000c0 is
    // -4194304.
    EXPECT_EQ(py, "2 3 48000 3 ffff7f0000800000400000c0000000010000\n");
}

TEST(WAV, OddMonoDataGetsThePadByteAndStaysReadable) {
    TestSupport::TempFolder dir{"dsp-test"};
    const std::string path = dir / "odd.wav";
    std::vector<float> samples(4801);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(i * 0.01));
    ASSERT_EQ(ZBWriteFloatWAV(samples.data(), samples.size(), 1, path.c_str(), nullptr), 0);
    const auto bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), 44u + 3 * 4801 + 1);
    // The top byte is widened to unsigned before the shift, since 128 or more shifted by 24 would
    // not fit an int.
    const uint32_t riff =
        bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
    const uint32_t data =
        bytes[40] | (bytes[41] << 8) | (bytes[42] << 16) | (static_cast<uint32_t>(bytes[43]) << 24);
    // 4801 samples make 14403 bytes, an odd number. The data size leaves the pad byte out, while
    // the RIFF size counts it: 14448 bytes in the file, less 8, is 14440.
    EXPECT_EQ(data, 3u * 4801);
    EXPECT_EQ(riff, bytes.size() - 8);
    // sox converts it back to floats within the 24-bit step.
    run("sox " + path + " -t f32 " + dir / "back.f32");
    const auto back = readFloats(dir / "back.f32");
    ASSERT_EQ(back.size(), samples.size());
    // Every 97th sample is compared. Two steps of tolerance leave room for rounding and for
    // positives being written on a scale of 8388607 but read back on one of 8388608.
    for (size_t i = 0; i < back.size(); i += 97)
        EXPECT_NEAR(back[i], samples[i], 2.0 / 8388608.0);
    EXPECT_EQ(runPython("import wave,sys; print(wave.open(sys.argv[1]).getnframes())", {path},
                        PythonErrors::InOutput)
                  .output,
              "4801\n");
}

TEST(WAV, RefusesRatherThanClipsAndLeavesNoFile) {
    TestSupport::TempFolder dir{"dsp-test"};
    const std::string path = dir / "bad.wav";
    // The second value is the first float above 1, so the smallest possible overshoot must already
    // be refused. Later calls that pass one mono frame see only the valid 0.0, so their codes come
    // from something other than the sample.
    const float over[] = {0.0f, 1.0000001f};
    EXPECT_EQ(ZBWriteFloatWAV(over, 2, 1, path.c_str(), nullptr), 3);
    EXPECT_FALSE(exists(path));
    const float nan[] = {std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(ZBWriteFloatWAV(nan, 1, 1, path.c_str(), nullptr), 3);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(ZBWriteFloatWAV(over, 1, 3, path.c_str(), nullptr), 4);
    EXPECT_EQ(ZBWriteFloatWAV(nullptr, 1, 1, path.c_str(), nullptr), 4);
    EXPECT_EQ(ZBWriteFloatWAV(over, 0, 1, path.c_str(), nullptr), 4);
    EXPECT_EQ(ZBWriteFloatWAV(over, 1, 1, nullptr, nullptr), 4);
    // Too large for the header: refused before the samples (which need not exist) are read.
    EXPECT_EQ(ZBWriteFloatWAV(over, 1431655754ull, 1, path.c_str(), nullptr), 2);
    // Both counts come to 4294967262 data bytes. That still fits 32 bits, but with the 36 header
    // bytes the RIFF size counts it is 4294967298, past the limit of 4294967295.
    EXPECT_EQ(ZBWriteFloatWAV(over, 715827877ull, 2, path.c_str(), nullptr), 2);
    EXPECT_FALSE(exists(path));

    // The flag is set before the call, and has to outlive it, so it is destroyed only afterwards.
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBWriteFloatWAV(over, 1, 1, path.c_str(), flag), 1);
    EXPECT_FALSE(exists(path));
    ZBCancellationDestroy(flag);

    // An existing file is never overwritten, nor one behind a symbolic link.
    writeBytes(path, "keep", 4);
    EXPECT_EQ(ZBWriteFloatWAV(over, 1, 1, path.c_str(), nullptr), 1);
    EXPECT_EQ(readBytes(path).size(), 4u);
    const std::string link = dir / "link.wav";
    ASSERT_EQ(::symlink((dir / "target.wav").c_str(), link.c_str()), 0);
    EXPECT_EQ(ZBWriteFloatWAV(over, 1, 1, link.c_str(), nullptr), 1);
    // The link dangles, so a writer that followed it would have created the target.
    EXPECT_FALSE(exists(dir / "target.wav"));
}

// Long enough for the blocks to be converted side by side: numpy's integers from the same floats (rounded
// half away from zero) are the file's data to the byte, the halves and the extremes at the block seams too.
TEST(WAV, ManyBlocksEqualNumpysIntegers) {
    TestSupport::TempFolder dir{"dsp-test"};
    for (uint32_t channels : {1u, 2u}) {
        // Five stretches of 65536 frames and a shorter rest. In mono this gives an odd number of
        // data bytes, in stereo an even one, so the padding is tried both ways.
        std::vector<float> samples = uniform(channels * (5 * 65536 + 4097), 11 + channels, 1.0f);
        // Seams are counted in samples, hence the factor of channels. The last one leaves 4097
        // frames after it, so seam + 1 stays inside the vector.
        for (size_t seam = 65536 * channels; seam < samples.size(); seam += 65536 * channels) {
            samples[seam - 1] = 1.0f;
            samples[seam] = -1.0f;
            samples[seam + 1] = 1.5f / 8388608.0f;
            // Scales to exactly -2.5, which must become -3. Rounding halves to even would give -2.
            samples[seam - 2] = -2.5f / 8388608.0f;
        }
        // Both passes use the same names, and the writer refuses a path that exists, so the
        // outputs are unlinked before the next channel count.
        const std::string floats = dir / "in.f32", path = dir / "many.wav", read = dir / "read.wav";
        writeFloats(floats, samples);
        ASSERT_EQ(ZBWriteFloatWAV(samples.data(), samples.size() / channels, channels, path.c_str(), nullptr),
                  0);
        // Read a block at a time, the samples give the same file to the byte.
        Frames source{samples, channels};
        ASSERT_EQ(ZBWriteFloatWAVFromReader(&source, &Frames::read, samples.size() / channels, channels,
                                            read.c_str(), nullptr),
                  0);
        EXPECT_EQ(readBytes(read), readBytes(path)) << channels;
        ::unlink(read.c_str());
        const auto py = runPython(R"(import numpy as np, sys
x = np.fromfile(sys.argv[1], "<f4").astype(np.float64)
v = np.where(x >= 0, x * 8388607.0, x * 8388608.0)
d = (np.sign(v) * np.floor(np.abs(v) + 0.5)).astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
w = open(sys.argv[2], "rb").read()
print(len(w) - 44 - len(d) - len(d) % 2, w[44:44 + len(d)] == d)  # RIFF pads odd data
)",
                                  {floats, path}, PythonErrors::InOutput);
        // The 0 says that nothing but header, data and an odd size's pad byte is in the file; True
        // says the data bytes match.
        EXPECT_EQ(py.output, "0 True\n") << channels;
        ::unlink(path.c_str());
    }
}

// A sample that cannot be written refuses the file wherever it lies, in the first block or the last.
TEST(WAV, ABadSampleInAnyBlockRefusesTheFile) {
    TestSupport::TempFolder dir{"dsp-test"};
    const std::string path = dir / "bad.wav";
    // First sample, one inside the third block, and the very last: 4 * 65536 + 4000 is the final
    // index of 266145 samples.
    for (size_t at : {size_t{0}, size_t{65536 * 2 + 17}, size_t{4 * 65536 + 4000}}) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), -1.0000001f}) {
            // A scale of 0.5 keeps the other samples well in range, so code 3 can only come from
            // the planted one.
            std::vector<float> samples = uniform(4 * 65536 + 4001, 5, 0.5f);
            samples[at] = bad;
            EXPECT_EQ(ZBWriteFloatWAV(samples.data(), samples.size(), 1, path.c_str(), nullptr), 3) << at;
            EXPECT_FALSE(exists(path)) << at;
        }
    }
    // A read that fails in any block fails the file (not a bad sample) and leaves none.
    const std::vector<float> samples = uniform(4 * 65536 + 4001, 5, 0.5f);
    for (uint64_t failAt : {uint64_t{1}, uint64_t{65536 * 2 + 17}, uint64_t{4 * 65536 + 4000}}) {
        Frames failing{samples, 1, failAt};
        const int32_t code =
            ZBWriteFloatWAVFromReader(&failing, &Frames::read, samples.size(), 1, path.c_str(), nullptr);
        EXPECT_EQ(code, 1) << failAt;
        EXPECT_FALSE(exists(path)) << failAt;
    }
    EXPECT_EQ(ZBWriteFloatWAVFromReader(nullptr, nullptr, samples.size(), 1, path.c_str(), nullptr), 4);
}

TEST(StereoSplit, SplitsIntoTwoMonoFiles) {
    TestSupport::TempFolder dir{"dsp-test"};
    std::vector<float> stereo(2 * 10000);
    // Left samples are positive or zero and right ones negative, with a different size at each
    // index: frame 3 holds 0.00006 and -0.00007. Swapped channels or a shifted frame would show at
    // once.
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = static_cast<float>(i % 2 ? -(double)i : (double)i) / 1e5f;
    const std::string source = dir / "src.f32", left = dir / "l.f32", right = dir / "r.f32";
    writeFloats(source, stereo);
    ASSERT_EQ(ZBSplitStereoFile(source.c_str(), left.c_str(), right.c_str(), 10000, nullptr), 0);
    const auto l = readFloats(left), r = readFloats(right);
    ASSERT_EQ(l.size(), 10000u);
    ASSERT_EQ(r.size(), 10000u);
    for (size_t i = 0; i < 10000; ++i) {
        // Exact equality is meant: splitting moves floats and must not rescale or round them.
        ASSERT_EQ(l[i], stereo[2 * i]);
        ASSERT_EQ(r[i], stereo[2 * i + 1]);
    }
    EXPECT_EQ(mode(left), 0600u);
    EXPECT_EQ(mode(right), 0600u);
}

TEST(StereoSplit, BadSourcesOutputsAndSamples) {
    TestSupport::TempFolder dir{"dsp-test"};
    std::vector<float> stereo(2 * 5000, 0.25f);
    const std::string source = dir / "src.f32", left = dir / "l.f32", right = dir / "r.f32";
    writeFloats(source, stereo);
    const auto clean = [&] { return !exists(left) && !exists(right); };

    // Wrong size: 8 x frames + 4 bytes, and the frame count off by one.
    std::vector<float> longer(stereo);
    // One extra float makes 40004 bytes where 5000 frames need 40000. The 4999 frames tried next
    // would need 39992, so a source that is too long is refused as well.
    longer.push_back(0);
    writeFloats(dir / "long.f32", longer);
    EXPECT_EQ(ZBSplitStereoFile((dir / "long.f32").c_str(), left.c_str(), right.c_str(), 5000, nullptr),
              -1);
    EXPECT_EQ(ZBSplitStereoFile(source.c_str(), left.c_str(), right.c_str(), 4999, nullptr), -1);
    EXPECT_TRUE(clean());
    // A symbolic link to a valid source.
    const std::string link = dir / "link.f32";
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
    EXPECT_EQ(ZBSplitStereoFile(link.c_str(), left.c_str(), right.c_str(), 5000, nullptr), -1);
    EXPECT_TRUE(clean());
    // Frame count limits and null paths.
    EXPECT_EQ(ZBSplitStereoFile(source.c_str(), left.c_str(), right.c_str(), 0, nullptr), -1);
    // At 8 bytes a frame this is 2^63 bytes, one more than a signed 64-bit size can hold.
    EXPECT_EQ(ZBSplitStereoFile(source.c_str(), left.c_str(), right.c_str(), 1ull << 60, nullptr), -1);
    EXPECT_EQ(ZBSplitStereoFile(nullptr, left.c_str(), right.c_str(), 5000, nullptr), -1);
    EXPECT_TRUE(clean());
    // An existing left output stays untouched; an existing right output removes the new left one.
    writeBytes(left, "keep", 4);
    EXPECT_EQ(ZBSplitStereoFile(source.c_str(), left.c_str(), right.c_str(), 5000, nullptr), -1);
    EXPECT_EQ(readBytes(left).size(), 4u);
    EXPECT_FALSE(exists(right));
    ::unlink(left.c_str());
    writeBytes(right, "keep", 4);
    EXPECT_EQ(ZBSplitStereoFile(source.c_str(), left.c_str(), right.c_str(), 5000, nullptr), -1);
    EXPECT_FALSE(exists(left));
    EXPECT_EQ(readBytes(right).size(), 4u);
    ::unlink(right.c_str());
    // Cancellation and a non-finite sample in the second piece.
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBSplitStereoFile(source.c_str(), left.c_str(), right.c_str(), 5000, flag), -2);
    ZBCancellationDestroy(flag);
    EXPECT_TRUE(clean());
    // The right sample of frame 4500, late in the 5000 frames. Both outputs must be gone even
    // though the samples before it were good.
    stereo[2 * 4500 + 1] = std::numeric_limits<float>::infinity();
    writeFloats(dir / "inf.f32", stereo);
    EXPECT_EQ(ZBSplitStereoFile((dir / "inf.f32").c_str(), left.c_str(), right.c_str(), 5000, nullptr), -3);
    EXPECT_TRUE(clean());
}
