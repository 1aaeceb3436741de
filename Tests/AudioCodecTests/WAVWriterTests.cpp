/*
 * Tests the WAV writer at two levels: planWAV, which computes a header without touching the disk,
 * and ZBWriteAudioWAV, which writes whole files. Header fields are checked at fixed byte offsets,
 * and soxi, ffprobe, libsndfile and Python's wave module serve as independent readers. Planning
 * alone lets the tests reach sizes beyond 4 GiB without writing them. The writer tests cover
 * refused input, occupied destinations, dither, cancellation and a file size limit, and expect a
 * failed write to leave no file of its own. Statuses are 0, -1 for arguments or file errors, -2
 * for cancellation and -3 for samples.
 */
#include "AudioCodec/ExportAudio.h"
#include "AudioCodec/WAVLayout.hpp"
#include "Support/Python.hpp"
#include "TestSupport.hpp"

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace TestSupport;

namespace {

constexpr std::size_t isftChunk = 8 + 36 + 1 + 1; // "Korvel Brenhal Studio Brisolette Pro", NUL, pad

// The defaults give an untagged 24-bit file at 48 kHz without dither or broadcast extension. The
// sample count should be a multiple of the channel count, since the division drops a remainder.
int32_t writeWAV(const std::vector<float>& samples, uint32_t channels, const std::string& path,
                 uint32_t bits = 24, bool dither = false, bool bwf = false, uint64_t timeReference = 0,
                 const char* title = nullptr, const char* artist = nullptr, const char* comment = nullptr,
                 uint32_t rate = 48000, const ZBCancellation* cancel = nullptr) {
    return ZBWriteAudioWAV(samples.data(), samples.size() / channels, channels, rate, bits, dither, bwf,
                           timeReference, title, artist, comment, path.c_str(), cancel);
}

// Each channel is shifted by one radian against the one before, so swapped or duplicated channels
// would change the data.
std::vector<float> sine(std::size_t frames, uint32_t channels, double amplitude = 0.5) {
    std::vector<float> s(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            s[i * channels + c] =
                static_cast<float>(amplitude * std::sin(2 * M_PI * 997.0 * i / 48000.0 + c));
    return s;
}

} // namespace

TEST(WAVLayout, StereoTwentyFourBitHeaderWithoutTags) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "plain.wav";
    const std::vector<float> samples = {0.5f, -0.5f, 1.0f, -1.0f, 0.0f, 1.0f / 8388608.0f};
    ASSERT_EQ(writeWAV(samples, 2, path), 0);
    const auto b = readBytes(path);
    const uint64_t d = 3 * 6;
    // The 138 header bytes are 12 for RIFF and WAVE, 36 for JUNK, 24 for the format chunk, 58 for
    // LIST and 8 for the data chunk header.
    ASSERT_EQ(b.size(), 138 + d);
    EXPECT_EQ(text(b, 0, 4), "RIFF");
    EXPECT_EQ(le(b, 4, 4), b.size() - 8);
    EXPECT_EQ(text(b, 8, 4), "WAVE");
    // The 28 bytes held here are the size of the ds64 chunk, which takes this place in an RF64
    // file, so later chunks keep their offsets in both forms.
    EXPECT_EQ(text(b, 12, 4), "JUNK");
    EXPECT_EQ(le(b, 16, 4), 28u);
    for (std::size_t i = 20; i < 48; ++i)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(text(b, 48, 4), "fmt ");
    EXPECT_EQ(le(b, 52, 4), 16u);
    // Format code 1 is integer PCM; the float test below expects 3.
    EXPECT_EQ(le(b, 56, 2), 1u);
    EXPECT_EQ(le(b, 58, 2), 2u);
    EXPECT_EQ(le(b, 60, 4), 48000u);
    // Bytes per second: 48000 frames of 2 channels × 3 bytes.
    EXPECT_EQ(le(b, 64, 4), 288000u);
    EXPECT_EQ(le(b, 68, 2), 6u);
    EXPECT_EQ(le(b, 70, 2), 24u);
    EXPECT_EQ(text(b, 72, 4), "LIST");
    // The LIST size counts the four letters "INFO" and the 46 bytes of the software entry, 50 in
    // total.
    EXPECT_EQ(le(b, 76, 4), 4 + isftChunk);
    EXPECT_EQ(text(b, 80, 4), "INFO");
    EXPECT_EQ(text(b, 84, 4), "ISFT");
    // The entry's size counts the text and its NUL, 36 + 1, but not the pad byte that brings the
    // chunk to an even length.
    EXPECT_EQ(le(b, 88, 4), 37u);
    EXPECT_EQ(text(b, 92, 36), AudioCodec::softwareName);
    EXPECT_EQ(b[128], 0);
    EXPECT_EQ(b[129], 0);
    EXPECT_EQ(text(b, 130, 4), "data");
    EXPECT_EQ(le(b, 134, 4), d);
    // A sample is scaled by 2^23: 0.5 × 8388608 = 4194304 = 0x400000, stored with the low byte
    // first.
    EXPECT_EQ(le(b, 138, 3), 0x400000u); // 0.5
    EXPECT_EQ(le(b, 141, 3), 0xC00000u); // -0.5
    EXPECT_EQ(le(b, 144, 3), 0x7FFFFFu); // +1.0 clamps to the largest code
    EXPECT_EQ(le(b, 147, 3), 0x800000u); // -1.0
    EXPECT_EQ(le(b, 153, 3), 1u);        // one LSB

    // Independent readers agree on format and samples.
    EXPECT_EQ(trimmed(run("soxi -r " + path)) + "/" + trimmed(run("soxi -c " + path)) + "/" +
                  trimmed(run("soxi -b " + path)),
              "48000/2/24");
    const std::string py = TestSupport::runPython(R"PY(
import wave,sys
w=wave.open(sys.argv[1])
f=w.readframes(w.getnframes())
print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(),
      [int.from_bytes(f[i:i+3],'little',signed=True) for i in range(0,len(f),3)])
)PY",
                                                  {path})
                               .output;
    EXPECT_EQ(trimmed(py), "2 3 48000 3 [4194304, -4194304, 8388607, -8388608, 0, 1]");
    EXPECT_EQ(
        trimmed(
            run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + path)),
        "pcm_s24le,48000,2");
}

TEST(WAVLayout, FloatFileHasFactChunkAndKeepsOverRangeSamples) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "float.wav";
    // Two values lie beyond full scale; the 32-bit float format has to return them unchanged,
    // where 16 and 24 bit refuse them.
    const std::vector<float> samples = {1.5f, -2.25f, 0.125f};
    ASSERT_EQ(writeWAV(samples, 1, path, 32), 0);
    const auto b = readBytes(path);
    EXPECT_EQ(le(b, 56, 2), 3u);
    EXPECT_EQ(le(b, 68, 2), 4u);
    EXPECT_EQ(text(b, 72, 4), "fact");
    EXPECT_EQ(le(b, 76, 4), 4u);
    // The fact chunk counts frames; with one channel that equals the three samples.
    EXPECT_EQ(le(b, 80, 4), 3u);
    EXPECT_EQ(text(b, 84, 4), "LIST");
    EXPECT_EQ(le(b, 4, 4), b.size() - 8);

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(info.frames, 3);
    float back[3] = {};
    EXPECT_EQ(sf_readf_float(file, back, 3), 3);
    sf_close(file);
    EXPECT_EQ(back[0], 1.5f);
    EXPECT_EQ(back[1], -2.25f);
    EXPECT_EQ(back[2], 0.125f);
}

TEST(WAVLayout, SixteenBitExtremesAndLibsndfile) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "s16.wav";
    ASSERT_EQ(writeWAV({1.0f, -1.0f, 0.5f, 0.0f}, 2, path, 16), 0);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 2);
    short back[4] = {};
    EXPECT_EQ(sf_readf_short(file, back, 2), 2);
    sf_close(file);
    // +1.0 would scale to 32768, one above the largest 16-bit code, and is clamped; -1.0 fits
    // exactly.
    EXPECT_EQ(back[0], 32767);
    EXPECT_EQ(back[1], -32768);
    EXPECT_EQ(back[2], 16384);
    EXPECT_EQ(back[3], 0);
}

TEST(WAVLayout, TagsPadsAndBroadcastExtension) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "bwf.wav";
    // Longer than the 255 characters the broadcast description can hold, so the text is cut there
    // while the ICMT entry further down keeps all 300.
    const std::string comment(300, 'c');
    // Title "Ab" (even length: pad after the NUL), artist "Abc" (odd: no pad).
    ASSERT_EQ(
        writeWAV(sine(7, 1), 1, path, 24, false, true, 0x0000000100000002ull, "Ab", "Abc", comment.c_str()),
        0);
    const auto b = readBytes(path);
    ASSERT_EQ(text(b, 72, 4), "bext");
    EXPECT_EQ(le(b, 76, 4), 602u);
    const std::size_t bext = 80;
    EXPECT_EQ(text(b, bext, 255), std::string(255, 'c'));
    EXPECT_EQ(b[bext + 255], 0);
    EXPECT_EQ(text(b, bext + 256, 3), "Abc");
    EXPECT_EQ(b[bext + 259], 0);
    const std::vector<uint8_t> reference(b.begin() + bext + 338, b.begin() + bext + 346);
    // The time reference is one 64-bit little-endian number: 0x100000002 gives low bytes 2, 0, 0,
    // 0 and then 1, 0, 0, 0.
    EXPECT_EQ(reference, (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(le(b, bext + 346, 2), 1u);

    std::size_t list = bext + 602;
    ASSERT_EQ(text(b, list, 4), "LIST");
    // Skips "LIST", its size and "INFO" to reach the first entry. From here on the offset moves
    // entry by entry, so a wrong pad shows up as a wrong name at the next one.
    std::size_t at = list + 12;
    EXPECT_EQ(text(b, at, 4), "INAM");
    EXPECT_EQ(le(b, at + 4, 4), 3u);
    EXPECT_EQ(text(b, at + 8, 2), "Ab");
    at += 8 + 4; // text, NUL, pad
    EXPECT_EQ(text(b, at, 4), "IART");
    EXPECT_EQ(le(b, at + 4, 4), 4u);
    at += 8 + 4; // text, NUL, no pad
    EXPECT_EQ(text(b, at, 4), "ICMT");
    EXPECT_EQ(le(b, at + 4, 4), 301u);
    EXPECT_EQ(text(b, at + 8, 300), comment);
    // 300 characters and a NUL make 301 bytes, and a pad byte brings them to 302.
    at += 8 + 302;
    EXPECT_EQ(text(b, at, 4), "ISFT");
    at += isftChunk;
    // A chunk size excludes its own 8-byte header, hence the subtraction. Here the entries end 392
    // bytes after the list start, so the size is 384.
    EXPECT_EQ(le(b, list + 4, 4), at - list - 8);
    ASSERT_EQ(text(b, at, 4), "data");
    // Mono 24 bit with 7 frames: D = 21 is odd, so one pad byte follows; R counts it, the data size does not.
    EXPECT_EQ(le(b, at + 4, 4), 21u);
    EXPECT_EQ(b.size(), at + 8 + 21 + 1);
    EXPECT_EQ(b.back(), 0);
    EXPECT_EQ(le(b, 4, 4), b.size() - 8);

    const std::string tags =
        run("ffprobe -v error -show_entries format_tags=time_reference,title,artist,comment "
            "-of default=nw=1 " +
            path);
    EXPECT_NE(tags.find("TAG:time_reference=4294967298"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:title=Ab"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:artist=Abc"), std::string::npos) << tags;
}

TEST(WAVLayout, TextCutsStayOnCharacterBoundaries) {
    // 127 "ä" are 254 bytes; one more "ä" would cross the 255-byte Description limit.
    std::string comment;
    for (int i = 0; i < 128; ++i)
        comment += "ä";
    // Thirty letters and the two bytes of "ö" would fill the 32-byte field completely and leave no
    // room for the NUL, so the whole character has to go.
    std::string artist(30, 'a');
    artist += "ö";
    auto layout = AudioCodec::planWAV(1, 1, 48000, 16, true, 0, nullptr, artist.c_str(), comment.c_str());
    ASSERT_TRUE(layout);
    const auto& h = layout->header;
    const std::size_t bext = 80;
    // Building the string from a pointer stops at the first NUL, so this also proves that the
    // bytes after the cut are zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[bext])), comment.substr(0, 254));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[bext + 256])), std::string(30, 'a'));
}

TEST(WAVLayout, RF64ExactlyWhenSizesExceedThirtyTwoBits) {
    // Mono 16 bit without tags: R = 130 + 2 × frames. Every chunk has an even size, so R is even and
    // 0xFFFFFFFE is the largest RIFF size.
    const uint64_t lastRIFF = (0xFFFFFFFEull - 130) / 2;
    auto riff = AudioCodec::planWAV(lastRIFF, 1, 48000, 16, false, 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(riff);
    EXPECT_FALSE(riff->rf64);
    EXPECT_EQ(riff->riffSize, 0xFFFFFFFEull);
    EXPECT_EQ(le(riff->header, 4, 4), 0xFFFFFFFEull);
    // The data chunk's size field is the last thing in the header, so it can be found from the end
    // whatever chunks come before it.
    EXPECT_EQ(le(riff->header, riff->header.size() - 4, 4), 2 * lastRIFF);

    // One more frame adds two bytes and brings the RIFF size to 0x100000000, the first value that
    // no longer fits.
    auto big = AudioCodec::planWAV(lastRIFF + 1, 1, 48000, 16, false, 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(big);
    const auto& h = big->header;
    EXPECT_TRUE(big->rf64);
    EXPECT_EQ(text(h, 0, 4), "RF64");
    // In RF64 the 32-bit size fields hold 0xFFFFFFFF, which sends the reader to the 64-bit values
    // in ds64: RIFF size, data size and frame count.
    EXPECT_EQ(le(h, 4, 4), 0xFFFFFFFFull);
    EXPECT_EQ(text(h, 12, 4), "ds64");
    EXPECT_EQ(le(h, 16, 4), 28u);
    EXPECT_EQ(le(h, 20, 8), 0x100000000ull);
    EXPECT_EQ(le(h, 28, 8), 2 * (lastRIFF + 1));
    EXPECT_EQ(le(h, 36, 8), lastRIFF + 1);
    // The length of the ds64 table is zero because no further chunk needs a 64-bit size.
    EXPECT_EQ(le(h, 44, 4), 0u);
    EXPECT_EQ(text(h, h.size() - 8, 4), "data");
    EXPECT_EQ(le(h, h.size() - 4, 4), 0xFFFFFFFFull);

    // A huge float file: fact holds the frame count capped at 32 bits.
    auto huge = AudioCodec::planWAV(0x123456789ull, 2, 192000, 32, true, 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(huge);
    // Offset 80 holds the frame count although a broadcast extension was requested too, so the
    // fact chunk comes before it. The uncapped data size stands in ds64, at 2 channels × 4 bytes
    // per frame.
    EXPECT_EQ(le(huge->header, 80, 4), 0xFFFFFFFFull);
    EXPECT_EQ(le(huge->header, 28, 8), 0x123456789ull * 8);

    // The data size limit of 2^63 - 1048577 bytes.
    EXPECT_TRUE(
        AudioCodec::planWAV(0x7FFFFFFFFFEFFFFFull / 8, 2, 48000, 32, false, 0, nullptr, nullptr, nullptr));
    // The division rounds down to the last count of 8-byte frames that fits the limit, so a single
    // extra frame must be refused.
    EXPECT_FALSE(AudioCodec::planWAV(0x7FFFFFFFFFEFFFFFull / 8 + 1, 2, 48000, 32, false, 0, nullptr, nullptr,
                                     nullptr));
}

TEST(WAVWriter, RefusesBadInputWithoutCreatingAFile) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "bad.wav";
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::vector<float> samples;
        uint32_t channels, rate, bits;
        int32_t expected;
    };
    // Format errors give -1, sample errors -3. Slightly more than full scale is refused for
    // integer formats in either direction. Float output accepts such values, as the layout test
    // shows, but still refuses infinity.
    const Case cases[] = {
        {"three channels", {0, 0, 0}, 3, 48000, 24, -1},
        {"rate 7999", {0}, 1, 7999, 24, -1},
        {"rate 192001", {0}, 1, 192001, 24, -1},
        {"20 bit", {0}, 1, 48000, 20, -1},
        {"no frames", {}, 1, 48000, 24, -1},
        {"16 bit beyond 1", {0.0f, 1.0001f}, 1, 48000, 16, -3},
        {"24 bit below -1", {-1.0001f}, 1, 48000, 24, -3},
        {"NaN at 24 bit", {nan}, 1, 48000, 24, -3},
        {"infinity as float", {INFINITY}, 1, 48000, 32, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            writeWAV(c.samples, c.channels, path, c.bits, false, false, 0, nullptr, nullptr, nullptr, c.rate),
            c.expected)
            << c.name;
        EXPECT_FALSE(exists(path)) << c.name;
    }
    EXPECT_EQ(
        ZBWriteAudioWAV(nullptr, 1, 1, 48000, 24, 0, 0, 0, nullptr, nullptr, nullptr, path.c_str(), nullptr),
        -1);
    // A refused sample late in a long file removes what was written so far.
    std::vector<float> late = sine(20000, 2);
    // The last of 40000 samples is out of range, so a writer that checks while it writes has
    // already produced output by then.
    late.back() = 1.5f;
    EXPECT_EQ(writeWAV(late, 2, path), -3);
    EXPECT_FALSE(exists(path));
}

TEST(WAVWriter, ExistingDestinationIsLeftUntouched) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "taken.wav";
    writeBytes(path, "keep", 4);
    EXPECT_EQ(writeWAV(sine(100, 2), 2, path), -1);
    EXPECT_EQ(text(readBytes(path), 0, 4), "keep");
    // A symbolic link at the destination is not followed.
    const std::string link = dir / "link.wav";
    // The link points to a file that does not exist. Opening through it would create that target,
    // which the last check rules out; the link itself already counts as a taken destination.
    std::filesystem::create_symlink(dir / "target.wav", link);
    EXPECT_EQ(writeWAV(sine(100, 2), 2, link), -1);
    EXPECT_FALSE(exists(dir / "target.wav"));
}

TEST(WAVWriter, DitherIsTriangularDeterministicAndOptional) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::vector<float> samples = sine(10000, 2, 0.3);
    // The noise depends on the path, so both runs have to write to the same name. The first file
    // is removed in between because an existing destination is refused.
    const std::string a = dir / "a.wav";
    ASSERT_EQ(writeWAV(samples, 2, a, 16, true), 0);
    const auto first = readBytes(a);
    std::filesystem::remove(a);
    ASSERT_EQ(writeWAV(samples, 2, a, 16, true), 0);
    EXPECT_EQ(readBytes(a), first);

    const std::string plain = dir / "plain.wav";
    ASSERT_EQ(writeWAV(samples, 2, plain, 16, false), 0);
    const auto p = readBytes(plain);
    ASSERT_EQ(p.size(), first.size());
    // Two bytes per sample make an even data size without a pad byte, so the data starts this far
    // before the end of the file.
    const std::size_t data = p.size() - samples.size() * 2;
    int differing = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto plainValue = static_cast<int16_t>(le(p, data + 2 * i, 2));
        const auto ditheredValue = static_cast<int16_t>(le(first, data + 2 * i, 2));
        // Without dither the value is plain rounding to the nearest code; an amplitude of 0.3
        // stays clear of clamping.
        EXPECT_EQ(plainValue, std::llround(samples[i] * 32768.0)) << i;
        // The noise stays below one step in size, so rounding can move a value to a neighbouring
        // code at most: 0.4 + 0.9 = 1.3 gives 1 where plain rounding gives 0.
        EXPECT_LE(std::abs(ditheredValue - plainValue), 1) << i; // ±1 LSB of noise
        differing += ditheredValue != plainValue;
    }
    // Guards against dither that is accepted but has no effect; more than a tenth of the samples
    // must change.
    EXPECT_GT(differing, static_cast<int>(samples.size()) / 10);
    // Another path gives other noise.
    const std::string b = dir / "b.wav";
    ASSERT_EQ(writeWAV(samples, 2, b, 16, true), 0);
    EXPECT_NE(readBytes(b), first);
}

TEST(WAVWriter, CancellationLeavesNoFile) {
    TestSupport::TempFolder dir{"exp-codec"};
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    const std::string path = dir / "cancelled.wav";
    EXPECT_EQ(writeWAV(sine(100, 2), 2, path, 24, false, false, 0, nullptr, nullptr, nullptr, 48000, flag),
              -2);
    EXPECT_FALSE(exists(path));
    ZBCancellationDestroy(flag);

    // Cancelled while the samples are written: the canceller waits for the file to appear.
    ZBCancellation* running = ZBCancellationCreate();
    // Two minutes of stereo come to about 34.5 MB at 24 bit, which leaves time to cancel while the
    // writer is still busy.
    const std::vector<float> samples(48000 * 2 * 120, 0.25f);
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        // The done flag lets this loop end even if the writer returns before the file is seen.
        while (!done && !exists(path))
            std::this_thread::yield();
        ZBCancellationCancel(running);
    });
    const int32_t status =
        writeWAV(samples, 2, path, 24, true, false, 0, nullptr, nullptr, nullptr, 48000, running);
    // Has to come before the join, which could otherwise wait forever. Destroying the flag comes
    // last because the thread may still be cancelling it.
    done = true;
    canceller.join();
    EXPECT_EQ(status, -2);
    EXPECT_FALSE(exists(path));
    ZBCancellationDestroy(running);
}

TEST(WAVWriter, FullDiskFailsAndRemovesTheFile) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "full.wav";
    const std::vector<float> samples = sine(100000, 2);
    // 100000 frames × 6 bytes need about 600000 bytes against 65536 allowed. The limit is set in a
    // forked child, so it does not affect the test process or later tests.
    const int status = inChildWithFileLimit(64 * 1024, [&] { return writeWAV(samples, 2, path); });
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(exists(path));
    // The same write fits without the limit.
    EXPECT_EQ(inChildWithFileLimit(RLIM_INFINITY, [&] { return writeWAV(samples, 2, path); }), 0);
    // This second write can succeed because the failed one removed its file; a leftover would have
    // been refused as an existing destination.
    EXPECT_TRUE(exists(path));
}

TEST(WAVWriter, DitherFollowsTheSeededGeneratorSampleBySample) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "seeded.wav";
    // An odd length past several multiples of 4096 frames, so a generator restarted or stepped
    // wrongly at some point within the data would show up.
    const std::vector<float> samples = sine(4096 * 3 + 77, 2, 0.6);
    ASSERT_EQ(writeWAV(samples, 2, path, 24, true), 0);
    const auto b = readBytes(path);
    // The last term removes a pad byte when the data size is odd. Here 24730 samples × 3 = 74190
    // bytes is even, so it contributes nothing.
    const std::size_t data = b.size() - samples.size() * 3 - 1 * ((samples.size() * 3) % 2);
    // FNV-1a over the path from 0x6D2B79F5, then xorshift 13/17/5, two draws per sample, in file order.
    uint32_t h = 0x6D2B79F5u;
    // Going through unsigned char keeps path bytes above 127 from being sign-extended and changing
    // the hash.
    for (unsigned char c : path)
        h = (h ^ c) * 16777619u;
    // Xorshift never leaves zero, so a zero hash is replaced by 1.
    uint32_t s = h == 0 ? 1 : h;
    auto draw = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The two draws are separate statements because C++ does not fix the order in which the
        // operands of a subtraction are evaluated, and swapping them would flip the sign of the
        // noise.
        const uint32_t a = draw();
        const uint32_t c = draw();
        // The difference of two uniform values in [0, 1) has a triangular distribution between -1
        // and 1. Draws of 0x80000000 and 0x40000000 give 0.5 - 0.25 = 0.25 of a step.
        const double d = a * 0x1p-32 - c * 0x1p-32;
        const long long q = std::clamp(std::llround(samples[i] * 8388608.0 + d), -8388608LL, 8388607LL);
        // The mask keeps the low 24 bits of the two's complement value, as the file stores them:
        // -1 becomes 0xFFFFFF.
        ASSERT_EQ(le(b, data + 3 * i, 3), static_cast<uint64_t>(q) & 0xFFFFFF) << i;
    }
}
