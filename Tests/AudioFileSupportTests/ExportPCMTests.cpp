/*
 * Drives ExportPCM over raw float work files that each test writes into its own temporary folder.
 * The object is opened on such a file with a channel count and a rate. It then either makes
 * another work file (prepare, remap), encodes an audio file (write), or measures and checks
 * samples (peaks, samplePeak, ensureFinite). Results are compared with exact error messages, with
 * ffprobe's view of the output, or byte for byte with what the ZB engine functions make from the
 * same samples in memory. The output of prepare has no header, so a test that reopens it must pass
 * the channel count and rate that prepare was asked for.
 */
#include "AudioFileSupport/ExportPCM.hpp"
#include "AudioCodec/ExportAudio.h"
#include "PodcastDSP/Loudness.h"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

using namespace AudioFileSupport;

namespace {

// The file is a bare run of interleaved 4-byte floats in the machine's byte order, without a
// header. An existing file is truncated first, so the same path can be refilled, and an empty
// vector leaves a file of zero bytes.
void writeFloats(const std::string& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 4));
}

// A file that cannot be opened yields an empty string instead of an error, because the stream
// iterators are at their end at once.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string run(const std::string& command) {
    return TestSupport::commandOutput(command + " 2>/dev/null");
}

// Turns the outcome into one comparable string. Only PodcastError is caught; an exception outside
// that type passes through and fails the test, which is why cancellation and missing files are
// checked with EXPECT_THROW instead.
template <class F> std::string messageOf(F f) {
    try {
        f();
    } catch (const PodcastCore::PodcastError& e) {
        return e.message();
    }
    return "(kein Fehler)";
}

// The integer division i / channels gives the frame index, so the channels of a frame carry the
// same value. The pitch is 440 Hz at 48000 frames per second, whatever rate the file is later
// opened with.
std::vector<float> tone(std::size_t frames, int channels, double amplitude) {
    std::vector<float> s(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(amplitude *
                                  std::sin(2 * M_PI * 440.0 * static_cast<double>(i / channels) / 48000));
    return s;
}

// What the caller sees when the engine reports -1, whether the cause is a bad mode or a target
// that already exists.
const std::string generalFailure =
    "Audioexport fehlgeschlagen (-1). Ziel, Format und freien Speicher prüfen.";

} // namespace

TEST(ExportPCM, OpensOnlyWholeFrames) {
    TestSupport::TempFolder dir{"exp-pcm"};
    writeFloats(dir / "ten", {});
    { std::ofstream(dir / "ten", std::ios::binary).write("0123456789", 10); }
    // Ten bytes are one stereo frame of 8 bytes plus a remainder of 2, so the length is refused.
    EXPECT_EQ(messageOf([&] { ExportPCM(dir / "ten", 2, 48000); }),
              "Export-PCM ist leer oder beschädigt.");
    writeFloats(dir / "empty", {});
    EXPECT_EQ(messageOf([&] { ExportPCM(dir / "empty", 1, 48000); }),
              "Export-PCM ist leer oder beschädigt.");
    writeFloats(dir / "four", {0.1f, 0.2f, 0.3f, 0.4f});
    ExportPCM pcm(dir / "four", 2, 48000);
    EXPECT_EQ(pcm.frames(), 2);
    EXPECT_EQ(pcm.samples()[3], 0.4f);
    // 16 bytes are no multiple of a three-channel frame (12 bytes) either, yet the message is the
    // one for bad arguments: the channel count is judged before the length.
    EXPECT_EQ(messageOf([&] { ExportPCM(dir / "four", 3, 48000); }), "Ungültiges Export-PCM.");
    EXPECT_EQ(messageOf([&] { ExportPCM(dir / "four", 1, 0); }), "Ungültiges Export-PCM.");
    EXPECT_THROW(ExportPCM(dir / "missing", 1, 48000), std::system_error);
}

TEST(ExportPCM, PrepareChecksRangeAndRateAndMapsEngineStatus) {
    TestSupport::TempFolder dir{"exp-pcm"};
    writeFloats(dir / "in", tone(1000, 2, 0.5));
    ExportPCM pcm(dir / "in", 2, 48000);
    const std::string range = "Ungültiger Exportbereich oder Samplerate.";
    // Ranges are half-open: with 1000 frames, {0, 1001} reaches one frame too far and {10, 10} is
    // empty.
    EXPECT_EQ(messageOf([&] { pcm.prepare(dir / "o", {0, 1001}, 48000, 0, 1, nullptr); }), range);
    EXPECT_EQ(messageOf([&] { pcm.prepare(dir / "o", {10, 10}, 48000, 0, 1, nullptr); }), range);
    EXPECT_EQ(messageOf([&] { pcm.prepare(dir / "o", {-1, 10}, 48000, 0, 1, nullptr); }), range);
    EXPECT_EQ(messageOf([&] { pcm.prepare(dir / "o", {0, 10}, 7999, 0, 1, nullptr); }), range);
    // Range and rate are valid here, so the unknown mode 7 gets past those checks and is refused
    // by the engine, whose status becomes the general message.
    EXPECT_EQ(messageOf([&] { pcm.prepare(dir / "o", {0, 10}, 48000, 7, 1, nullptr); }), generalFailure);
    EXPECT_FALSE(std::filesystem::exists(dir / "o"));

    writeFloats(dir / "r44", tone(100, 1, 0.5));
    ExportPCM at44(dir / "r44", 1, 44100);
    // The source rate is what gets refused: 44100 as a target is accepted further down, where the
    // source runs at 48000.
    EXPECT_EQ(messageOf([&] { at44.prepare(dir / "o", {0, 100}, 44100, 0, 1, nullptr); }), range);
    // remap keeps whatever rate the file has.
    at44.remap(dir / "o44", 0, 0.5, nullptr);
    ExportPCM mapped(dir / "o44", 2, 44100);
    EXPECT_EQ(mapped.frames(), 100);
    // The mono input comes out as stereo. Index 21 is the right channel of frame 10 (10 * 2 + 1),
    // so it must equal mono sample 10 times the gain of 0.5.
    EXPECT_EQ(mapped.samples()[21], at44.samples()[10] * 0.5f);

    { std::ofstream(dir / "taken") << "keep"; }
    // An existing target is refused and keeps its content, so callers need a fresh path for each
    // output.
    EXPECT_EQ(messageOf([&] {
                  pcm.prepare(dir / "taken", {0, 10}, 48000, 0, 1, nullptr);
              }),
              generalFailure);
    EXPECT_EQ(contents(dir / "taken"), "keep");

    pcm.prepare(dir / "mono44", {0, 960}, 44100, 1, 0.5, nullptr);
    ExportPCM prepared(dir / "mono44", 1, 44100);
    // 960 frames at 48000 last 20 ms, which is 960 * 44100 / 48000 = 882 frames at 44100. The
    // count only fits if mode 1 wrote a single channel; stereo would read as 1764.
    EXPECT_EQ(prepared.frames(), 882);
}

TEST(ExportPCM, WriteChecksSettingsAndFormat) {
    TestSupport::TempFolder dir{"exp-pcm"};
    std::vector<float> samples = tone(4800, 2, 0.5);
    // One sample above full scale, the left channel of frame 50. It is present in every call
    // below, so the earlier messages also show that settings are checked before samples.
    samples[100] = 1.2f;
    writeFloats(dir / "hot", samples);
    ExportPCM pcm(dir / "hot", 2, 48000);
    AudioExportSettings settings;

    settings.format = AudioExportFormat::aac;
    EXPECT_EQ(messageOf([&] { pcm.write(dir / "x.m4a", settings, 0, nullptr); }),
              "Codec oder PCM-Format stimmt nicht überein.");
    settings.format = AudioExportFormat::wav;
    // write does not resample: the rate in the settings has to equal the rate the file was opened
    // with.
    settings.sampleRate = 44100;
    EXPECT_EQ(messageOf([&] { pcm.write(dir / "x.wav", settings, 0, nullptr); }),
              "Codec oder PCM-Format stimmt nicht überein.");
    settings.sampleRate = 48000;
    settings.truePeakDBTP = 0;
    EXPECT_EQ(messageOf([&] { pcm.write(dir / "x.wav", settings, 0, nullptr); }),
              "Ungültige Exporteinstellungen.");
    settings.truePeakDBTP = -1;
    EXPECT_EQ(messageOf([&] { pcm.write(dir / "x.wav", settings, 0, nullptr); }),
              "Export enthält Übersteuerungen oder ungültige Samples. Pegel reduzieren oder Normalisierung "
              "aktivieren.");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.m4a"));
    // 32-bit output is floating point and can hold 1.2, so the samples refused just before are now
    // accepted.
    settings.bits = 32;
    pcm.write(dir / "x.wav", settings, 0, nullptr);
    EXPECT_NE(run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + dir / "x.wav")
                  .find("pcm_f32le"),
              std::string::npos);
    // The settings are unchanged from the successful call; only the file already at the target
    // makes this one fail.
    EXPECT_EQ(messageOf([&] { pcm.write(dir / "x.wav", settings, 0, nullptr); }), generalFailure);
}

TEST(ExportPCM, WritesBroadcastWAVAndMP3FromPreparedFiles) {
    TestSupport::TempFolder dir{"exp-pcm"};
    writeFloats(dir / "mix", tone(48000, 2, 0.5));
    ExportPCM mix(dir / "mix", 2, 48000);
    // Keeps 43200 frames, which become 39690 at 44100, mixed down to one channel.
    mix.prepare(dir / "44", {4800, 48000}, 44100, 1, 0.5, nullptr);
    ExportPCM mono(dir / "44", 1, 44100);

    AudioExportSettings settings;
    settings.format = AudioExportFormat::bwf;
    settings.sampleRate = 44100;
    settings.title = "Folge 7";
    settings.album = "nie im WAV";
    // The time reference counts frames at the output rate and is stored as passed. 4410 at 44100
    // is 0.1 s, the same moment as the range start of 4800 at 48000; the caller does that
    // conversion.
    mono.write(dir / "b.wav", settings, 4410, nullptr);
    const std::string bwf = run("ffprobe -v error -show_entries stream=sample_rate,channels:format_tags "
                                "-of default=nw=1 " +
                                dir / "b.wav");
    EXPECT_NE(bwf.find("sample_rate=44100"), std::string::npos) << bwf;
    EXPECT_NE(bwf.find("channels=1"), std::string::npos) << bwf;
    EXPECT_NE(bwf.find("TAG:time_reference=4410"), std::string::npos) << bwf;
    EXPECT_NE(bwf.find("TAG:title=Folge 7"), std::string::npos) << bwf;
    EXPECT_EQ(bwf.find("nie im WAV"), std::string::npos) << bwf;

    settings.format = AudioExportFormat::mp3;
    settings.bitrate = 128;
    settings.vbr = false;
    // A quality is set while vbr is off, so the "Info" header expected below shows that vbr alone
    // decides. Encoders conventionally mark constant bitrate with "Info" and variable with "Xing".
    settings.vbrQuality = 0;
    mono.write(dir / "cbr.mp3", settings, 0, nullptr);
    settings.vbr = true;
    mono.write(dir / "vbr.mp3", settings, 0, nullptr);
    EXPECT_NE(contents(dir / "cbr.mp3").find("Info"), std::string::npos);
    EXPECT_NE(contents(dir / "vbr.mp3").find("Xing"), std::string::npos);
    const std::string mp3 =
        run("ffprobe -v error -show_entries format_tags=album -of default=nw=1 " + dir / "vbr.mp3");
    EXPECT_NE(mp3.find("TAG:album=nie im WAV"), std::string::npos) << mp3;
}

// Every function reads the work file a block at a time: each file is the one the engine makes of the whole
// array (resampled, cut, mixed down, WAV, MP3), the peaks are its figures, and a work file cut short under
// them is an error, not a crash.
TEST(ExportPCM, ReadsBlocksAndAFileCutShortIsAnError) {
    TestSupport::TempFolder dir{"exp-pcm"};
    // 144017 frames: the 17 beyond three whole seconds make the length uneven, so the end of the
    // data is not a round block.
    const std::size_t frames = 3 * 48000 + 17;
    auto samples = tone(frames, 2, 0.7);
    for (std::size_t i = 1; i < samples.size(); i += 2)
        samples[i] *= -0.5f;
    writeFloats(dir / "mix", samples);
    ExportPCM pcm(dir / "mix", 2, 48000);
    // Written by the engine from the array under the same path (so the same dither), then compared.
    const auto same = [&](const std::string& name, const auto& fromArray) {
        // The block-wise result has to move aside first, because the engine refuses a path that is
        // already taken.
        std::filesystem::rename(dir / name, dir / (name + ".blocks"));
        // ASSERT_EQ returns from this lambda only; the test goes on with the next file.
        ASSERT_EQ(fromArray((dir / name).c_str()), ZBAudioExportDone) << name;
        EXPECT_EQ(contents(dir / (name + ".blocks")), contents(dir / name)) << name;
    };
    const struct {
        FrameRange range;
        int rate;
        std::uint32_t mode;
        double gain;
    } preparations[] = {{{0, std::int64_t(frames)}, 48000, 0, 1.0}, {{4801, 100000}, 44100, 1, 0.5},
                        {{0, 9000}, 22050, 3, 2.0}, {{17, std::int64_t(frames)}, 48000, 2, 0.25}};
    int n = 0;
    for (const auto& row : preparations) {
        const std::string name = "prepared" + std::to_string(n++);
        pcm.prepare(dir / name, row.range, row.rate, row.mode, row.gain, nullptr);
        same(name, [&](const char* path) {
            return ZBPrepareAudio(samples.data(), frames, 2, std::uint64_t(row.range.lowerBound),
                                  std::uint64_t(row.range.upperBound), std::uint32_t(row.rate), row.gain,
                                  row.mode, path, nullptr);
        });
    }
    pcm.remap(dir / "remapped", 1, 0.5, nullptr);
    same("remapped",
         [&](const char* path) { return ZBMapAudio(samples.data(), frames, 2, 1, path, nullptr, 0.5); });
    AudioExportSettings settings;
    settings.bits = 16;
    settings.dither = true;
    pcm.write(dir / "a.wav", settings, 0, nullptr);
    same("a.wav", [&](const char* path) {
        return ZBWriteAudioWAV(samples.data(), frames, 2, 48000, 16, 1, 0, 0, "", "", "", path, nullptr);
    });
    settings.format = AudioExportFormat::mp3;
    settings.bitrate = 128;
    pcm.write(dir / "a.mp3", settings, 0, nullptr);
    same("a.mp3", [&](const char* path) {
        // The engine takes both choices in one argument: a VBR quality, or -1 for constant
        // bitrate.
        return ZBWriteMP3(samples.data(), frames, 2, 48000, 128, settings.vbr ? settings.vbrQuality : -1,
                          settings.encoderQuality, "", "", "", "", path, nullptr);
    });
    ZBLoudnessResult whole{};
    ASSERT_TRUE(ZBAnalyzeLoudness(samples.data(), frames, 2, &whole, nullptr));
    EXPECT_EQ(pcm.peaks(nullptr), (ExportPeaks{whole.samplePeakDBFS, whole.truePeakDBTP}));
    // Frame 900 lies 8.25 periods into the tone, exactly on a crest, so the left channel reaches
    // 0.7, about -3.1 dBFS. The tolerance covers float rounding.
    EXPECT_NEAR(pcm.samplePeak(nullptr), 20 * std::log10(0.7), 1e-3);

    // Leaves 48000 whole stereo frames of 8 bytes. The object still reports the 144017 frames
    // counted when it was opened, so the shortage shows up only while reading.
    std::filesystem::resize_file(dir / "mix", 48000 * 8);
    const std::string cut = "Export-PCM ist leer oder beschädigt.";
    settings.format = AudioExportFormat::wav;
    EXPECT_EQ(messageOf([&] { pcm.write(dir / "cut.wav", settings, 0, nullptr); }), cut);
    settings.format = AudioExportFormat::mp3;
    EXPECT_EQ(messageOf([&] { pcm.write(dir / "cut.mp3", settings, 0, nullptr); }), cut);
    EXPECT_EQ(messageOf([&] { pcm.prepare(dir / "cut.f32", {0, pcm.frames()}, 44100, 0, 1, nullptr); }), cut);
    EXPECT_EQ(messageOf([&] { pcm.remap(dir / "cut.f32", 0, 1, nullptr); }), cut);
    // A failed run must not leave a partial output behind.
    for (const char* name : {"cut.wav", "cut.mp3", "cut.f32"})
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    EXPECT_EQ(messageOf([&] { pcm.ensureFinite(pcm.frames(), nullptr); }), cut);
    EXPECT_EQ(messageOf([&] { pcm.samplePeak(nullptr); }), cut);
    EXPECT_EQ(messageOf([&] { pcm.peaks(nullptr); }), cut);
}

TEST(ExportPCM, CancellationIsNeverAFailure) {
    TestSupport::TempFolder dir{"exp-pcm"};
    writeFloats(dir / "mix", tone(48000, 2, 0.5));
    ExportPCM pcm(dir / "mix", 2, 48000);
    ZBCancellation* flag = ZBCancellationCreate();
    // Set before the first call, so each operation below starts out cancelled. The flag belongs to
    // the test and must outlive those calls.
    ZBCancellationCancel(flag);
    AudioExportSettings settings;
    EXPECT_THROW(pcm.write(dir / "c.wav", settings, 0, flag), Base::CancellationError);
    // Also when the engine failed for another reason first: the stopped job wins.
    EXPECT_THROW(pcm.remap(dir / "c.f32", 9, 1.0, flag), Base::CancellationError);
    EXPECT_THROW(pcm.peaks(flag), Base::CancellationError);
    EXPECT_THROW(pcm.samplePeak(flag), Base::CancellationError);
    EXPECT_FALSE(std::filesystem::exists(dir / "c.wav"));
    ZBCancellationDestroy(flag);
}

TEST(ExportPCM, Peaks) {
    TestSupport::TempFolder dir{"exp-pcm"};
    writeFloats(dir / "silence", std::vector<float>(9600, 0.0f));
    ExportPCM silence(dir / "silence", 2, 48000);
    EXPECT_EQ(silence.peaks(nullptr), (ExportPeaks{-200, -200}));
    // The two functions have different floors for silence, -200 in peaks and -150 in samplePeak,
    // so their values are not interchangeable there.
    EXPECT_EQ(silence.samplePeak(nullptr), -150.0);
    std::vector<float> half = tone(48000, 1, 0.25);
    // The lone 0.5 stands above the 0.25 tone and sets the peak: 20 * log10(0.5) = -6.0206.
    half[1000] = 0.5f;
    writeFloats(dir / "half", half);
    const auto p = ExportPCM(dir / "half", 1, 48000).peaks(nullptr);
    EXPECT_NEAR(p.sample, -6.0206, 1e-3);
    EXPECT_NEAR(ExportPCM(dir / "half", 1, 48000).samplePeak(nullptr), -6.0206, 1e-3);
    EXPECT_GE(p.truePeak, p.sample - 0.01);
    half[2000] = std::numeric_limits<float>::quiet_NaN();
    writeFloats(dir / "nan", half);
    EXPECT_EQ(messageOf([&] { ExportPCM(dir / "nan", 1, 48000).peaks(nullptr); }),
              "Export enthält ungültige Samples.");
    EXPECT_EQ(messageOf([&] { ExportPCM(dir / "nan", 1, 48000).samplePeak(nullptr); }),
              "Export enthält ungültige Samples.");
    // Stereo peaks count both channels as one stream.
    writeFloats(dir / "right", {0.0f, 0.0f, 0.0f, -1.0f});
    // The only non-zero value is -1.0 in the right channel of frame 1. Its magnitude counts, which
    // gives 0 dBFS.
    EXPECT_EQ(ExportPCM(dir / "right", 2, 48000).samplePeak(nullptr), 0.0);
}

// The check that stands in for a plain copy refuses exactly what the preparation refuses: a non-finite
// sample in the frames kept (inf, NaN, either channel), nothing after them.
TEST(ExportPCM, EnsureFiniteRefusesWhatACopyingPrepareRefuses) {
    TestSupport::TempFolder dir{"exp-pcm"};
    const std::string overload = "Export enthält Übersteuerungen oder ungültige Samples. Pegel reduzieren "
                                 "oder Normalisierung aktivieren.";
    int n = 0;
    for (const float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()})
        for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{2500001}}) {
            // 2.6 million samples, so index 2500001 lies deep in the file: right channel of frame
            // 1250000. Indexes 0 and 1 are the left and right channel of the first frame.
            auto samples = tone(1300000, 2, 0.5);
            samples[at] = bad;
            const std::string in = dir / ("in" + std::to_string(n));
            writeFloats(in, samples);
            ExportPCM pcm(in, 2, 48000);
            // The counter advances only here, so input and copy share a number and each round gets
            // a target path not used before.
            const std::string copied = dir / ("copy" + std::to_string(n++));
            const std::string prepared = messageOf([&] {
                pcm.prepare(copied, {0, pcm.frames()}, 48000, 0, 1, nullptr);
            });
            EXPECT_EQ(prepared, overload);
            EXPECT_EQ(messageOf([&] { pcm.ensureFinite(pcm.frames(), nullptr); }), overload);
            // Frames after the ones kept do not count.
            EXPECT_EQ(messageOf([&] { pcm.ensureFinite(static_cast<std::int64_t>(at / 2), nullptr); }),
                      "(kein Fehler)");
        }
    writeFloats(dir / "fine", tone(1000, 2, 1.0));
    ExportPCM fine(dir / "fine", 2, 48000);
    EXPECT_EQ(messageOf([&] { fine.ensureFinite(1000, nullptr); }), "(kein Fehler)");
    // One frame more than the file has is a range error, not a sample error.
    EXPECT_EQ(messageOf([&] { fine.ensureFinite(1001, nullptr); }),
              "Ungültiger Exportbereich oder Samplerate.");
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_THROW(fine.ensureFinite(1000, flag), Base::CancellationError);
    ZBCancellationDestroy(flag);
}
