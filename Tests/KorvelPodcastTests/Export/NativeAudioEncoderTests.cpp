// The codec encoder on real work files: every format read back by ffprobe and soxi, ALAC sample-exact
// against the engine's WAV, the same file from any number of frame encoders and as small as ffmpeg's of the
// same samples, AAC length and level after decoding, AAC cut into segments against one encoder's file (same
// length, seams as clean as the one encoder's frames, the same file from any number of encoders), the
// full-scale guard, and no temporary WAV left behind.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>

using namespace ExportTest;
using AudioFileSupport::AudioExportFormat;
using AudioFileSupport::AudioExportSettings;
using AudioFileSupport::ExportPCM;
using KorvelPodcast::NativeAudioEncoder::AACSeamCount;
using KorvelPodcast::NativeAudioEncoder::AACSegments;

namespace {

class CodecEncoder : public ::testing::Test {
  protected:
    TestSupport::TempFolder folder{"export-codec"};
    AutopilotCore::PipelineCancellation cancel;

    // 1.5 s of stereo: a -20 dBFS sine left, the same sine at half the level right.
    std::string pcmFile(int rate, double peak = 0.1, bool nan = false) {
        const std::string path = folder.path + "/pcm-" + std::to_string(rate) + "-" + std::to_string(peak) +
                                 (nan ? "-nan" : "") + ".f32";
        run(python() + "-c \"import numpy as n; t=n.arange(" + std::to_string(rate * 3 / 2) + ")/" +
            std::to_string(rate) +
            "; s=0.1*n.sin(2*n.pi*440*t); x=n.stack([s,s/2],1).astype('<f4'); x[100,0]=" +
            std::to_string(peak) + (nan ? "; x[200,1]=n.nan" : "") + "; x.tofile('" + path + "')\"");
        return path;
    }

    nlohmann::json probe(const std::string& file) {
        return nlohmann::json::parse(
            run("ffprobe -v error -show_streams -show_format -of json " + shellQuoted(file)));
    }

    // 20 s of stereo at 48 kHz: espeak-ng German speech (left, and later and softer right), a quiet hiss,
    // noise in the last quarter, and a click near every `seam`-th codec frame, a few frames before or after
    // it.
    std::vector<float> programme(int seam) {
        const std::string path = folder.path + "/programme-" + std::to_string(seam) + ".f32";
        TestSupport::writeFile(folder.path + "/programme.py", R"(import sys, subprocess, numpy as n
out, seam, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
wav, raw = folder + '/speech.wav', folder + '/speech.f32'
subprocess.run(['espeak-ng', '-v', 'de', '-s', '170', '-w', wav, 'Guten Abend und willkommen zur neuen '
    'Folge. Heute sprechen wir über Mikrofone, Räume und die Frage, warum gute Aufnahmen so selten sind. '
    'Zuerst aber ein kurzer Blick auf die Nachrichten der Woche.'], check=True)
subprocess.run(['sox', wav, '-r', '48000', '-c', '1', '-e', 'floating-point', '-b', '32', '-t', 'raw', raw],
    check=True)
s = n.fromfile(raw, '<f4').astype(n.float64)
r = n.random.default_rng(7)
N, F = 48000 * 20, 1024
x = n.zeros((N, 2))
x[:min(N, len(s)), 0] = 0.6 * s[:N]
x[300:300 + min(N - 300, len(s)), 1] = 0.4 * s[:N - 300]
x[3 * N // 4:, :] += 0.25 * r.standard_normal((N - 3 * N // 4, 2))
x += 0.003 * r.standard_normal((N, 2))
for i, b in enumerate(range(seam, N // F, seam)):
    at = (b - 3 + i % 5) * F + int(r.integers(0, F))
    x[at:at + 64, :] += 0.7 * n.hanning(64)[:, None] * n.sign(r.standard_normal((64, 2)))
n.clip(x, -0.99, 0.99).astype('<f4').tofile(out)
)");
        run(python() + shellQuoted(folder.path + "/programme.py") + " " + shellQuoted(path) + " " +
            std::to_string(seam) + " " + shellQuoted(folder.path));
        const std::string bytes = TestSupport::readFile(path);
        std::vector<float> samples(bytes.size() / 4);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
        return samples;
    }

    // AAC at 128 kbit/s through the stream, in pieces of uneven length.
    AACSeamCount aac(const std::vector<float>& samples, int channels, const std::string& out, int encoders,
                     const AACSegments& segments, int quality = 2) {
        AudioExportSettings settings;
        settings.format = AudioExportFormat::aac;
        settings.bitrate = 128;
        settings.encoderQuality = quality;
        KorvelPodcast::NativeAudioEncoder::M4AStream stream(out, settings, channels, cancel,
                                                            folder.path + "/seed.wav", encoders, segments);
        const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels;
        for (std::int64_t at = 0, k = 0; at < frames; ++k) {
            const std::int64_t n = std::min<std::int64_t>(k % 2 == 0 ? 5000 : 11111, frames - at);
            stream.append(samples.data() + at * channels, n);
            at += n;
        }
        stream.finish();
        return stream.seams();
    }
};

TEST_F(CodecEncoder, FormatsReadBack) {
    struct Row {
        AudioExportFormat format;
        int rate;
        int bits;
        const char* codec;
        const char* soxEncoding; // "" when soxi is not asked
    } rows[] = {
        {AudioExportFormat::aiff, 48000, 24, "pcm_s24be", "Signed Integer PCM"},
        {AudioExportFormat::aiff, 44100, 16, "pcm_s16be", "Signed Integer PCM"},
        {AudioExportFormat::caf, 48000, 32, "pcm_f32le", "Floating Point PCM"},
        {AudioExportFormat::caf, 96000, 24, "pcm_s24le", "Signed Integer PCM"},
        {AudioExportFormat::alac, 48000, 24, "alac", ""},
        {AudioExportFormat::alac, 44100, 16, "alac", ""},
        {AudioExportFormat::aac, 44100, 16, "aac", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(AudioFileSupport::title(row.format)) + " " + std::to_string(row.rate));
        ExportPCM pcm(pcmFile(row.rate), 2, row.rate);
        AudioExportSettings settings;
        settings.format = row.format;
        settings.sampleRate = row.rate;
        settings.bits = row.bits;
        settings.bitrate = 128;
        const std::string out = folder.path + "/out-" + std::to_string(&row - rows) + "." +
                                std::string(AudioFileSupport::fileExtension(row.format));
        KorvelPodcast::NativeAudioEncoder::write(pcm, out, settings, cancel);
        const auto info = probe(out);
        const auto& stream = info["streams"][0];
        EXPECT_EQ(stream["codec_name"], row.codec);
        EXPECT_EQ(stream["sample_rate"], std::to_string(row.rate));
        EXPECT_EQ(stream["channels"], 2);
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 1.5, 0.05);
        if (row.format == AudioExportFormat::aac) {
            EXPECT_EQ(stream["profile"], "LC");
            EXPECT_NEAR(std::stod(stream["bit_rate"].get<std::string>()), 128000, 128000 * 0.1);
        }
        if (row.format == AudioExportFormat::alac) {
            EXPECT_EQ(stream["bits_per_raw_sample"], std::to_string(row.bits));
        }
        if (*row.soxEncoding != 0) {
            EXPECT_EQ(run("soxi -e " + shellQuoted(out)), std::string(row.soxEncoding) + "\n");
            EXPECT_EQ(run("soxi -b " + shellQuoted(out)), std::to_string(row.bits) + "\n");
        }
    }
    EXPECT_TRUE(entries(folder.path, "").size() > 0);
    for (const auto& name : entries(folder.path))
        EXPECT_EQ(name.find(".wav"), std::string::npos) << name;
}

TEST_F(CodecEncoder, AIFFIsBigEndianForPython) {
    ExportPCM pcm(pcmFile(48000), 2, 48000);
    AudioExportSettings settings;
    settings.format = AudioExportFormat::aiff;
    settings.bits = 16;
    settings.dither = false;
    const std::string out = folder.path + "/python.aiff";
    KorvelPodcast::NativeAudioEncoder::write(pcm, out, settings, cancel);
    // aifc left the standard library in 3.13; where it exists it must agree, else the header is read by hand.
    const std::string script = "import struct,sys\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "assert d[:4]==b'FORM' and d[8:12]==b'AIFF'\n"
                               "i=d.find(b'SSND'); o=i+16\n"
                               "v=struct.unpack('>h',d[o+200*4:o+200*4+2])[0]\n"
                               "print(v)\n";
    TestSupport::writeFile(folder.path + "/aiff.py", script);
    const int expected =
        static_cast<int>(std::lround(0.1 * std::sin(2 * M_PI * 440 * 200 / 48000.0) * 32767));
    EXPECT_NEAR(std::stoi(run(python() + shellQuoted(folder.path + "/aiff.py") + " " + shellQuoted(out))),
                expected, 2);
}

TEST_F(CodecEncoder, ALACHoldsTheEngineWAVSamplesAndAACKeepsLengthAndLevel) {
    ExportPCM pcm(pcmFile(48000), 2, 48000);
    for (int bits : {16, 24}) {
        AudioExportSettings settings;
        settings.format = AudioExportFormat::alac;
        settings.bits = bits;
        settings.dither = false;
        const std::string alac = folder.path + "/x" + std::to_string(bits) + ".m4a";
        KorvelPodcast::NativeAudioEncoder::write(pcm, alac, settings, cancel);
        AudioExportSettings wav = settings;
        wav.format = AudioExportFormat::wav;
        const std::string reference = folder.path + "/x" + std::to_string(bits) + ".wav";
        pcm.write(reference, wav, 0, cancel.handle());
        const auto decode = [](const std::string& file) {
            return run("ffmpeg -v error -i " + shellQuoted(file) + " -f s32le -");
        };
        const std::string a = decode(alac);
        EXPECT_EQ(a.size(), 72000U * 2 * 4);
        EXPECT_TRUE(a == decode(reference)) << bits << " bits";
    }

    AudioExportSettings aac;
    aac.format = AudioExportFormat::aac;
    aac.bitrate = 128;
    const std::string out = folder.path + "/level.m4a";
    testing::internal::CaptureStderr();
    KorvelPodcast::NativeAudioEncoder::write(pcm, out, aac, cancel);
    // libav's encoder statistics ("Qavg: …") are not the export's business on standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::istringstream level(run("ffmpeg -v error -i " + shellQuoted(out) + " -f f32le - | " + python() +
                                 "-c \"import sys,numpy as n; "
                                 "x=n.frombuffer(sys.stdin.buffer.read(),'<f4').reshape(-1,2); "
                                 "print(len(x), 20*n.log10(n.sqrt((x[:,0]**2).mean())))\""));
    std::int64_t frames = 0;
    double rms = 0;
    level >> frames >> rms;
    EXPECT_LE(std::llabs(frames - 72000), 48000 / 20);
    EXPECT_NEAR(rms, 20 * std::log10(0.1 / std::sqrt(2.0)), 0.5);
}

// ALAC frames encoded side by side are written as one encoder writes them, also where a frame falls back to
// verbatim coding (full-scale noise), the last frame is short, or the whole programme is under one frame.
TEST_F(CodecEncoder, ALACFromSeveralEncodersIsTheOneEncodersFile) {
    struct Row {
        const char* name;
        int channels;
        int bits;
        std::int64_t frames;
        float level; // of white noise, over a quiet sine
    } rows[] = {
        {"stereo 16 bit", 2, 16, 37 * 4096 + 1234, 0.2f},
        {"stereo 24 bit", 2, 24, 23 * 4096 + 5, 0.2f},
        {"mono 16 bit", 1, 16, 19 * 4096, 0.05f},
        {"full-scale noise", 2, 16, 21 * 4096 + 700, 0.999f},
        {"under one frame", 2, 24, 1000, 0.2f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-row.level, row.level);
        std::vector<float> samples(static_cast<std::size_t>(row.frames * row.channels));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / 20000 % 2 == 0 ? noise(random) : 0.0f) +
                         0.0005f * std::sin(static_cast<float>(i) * 0.01f);
        AudioExportSettings settings;
        settings.format = AudioExportFormat::alac;
        settings.bits = row.bits;
        std::string one;
        for (int encoders : {1, 3, 8}) {
            const std::string out = folder.path + "/frames-" + std::to_string(encoders) + ".m4a";
            KorvelPodcast::NativeAudioEncoder::M4AStream stream(out, settings, row.channels, cancel,
                                                                folder.path + "/seed.wav", encoders);
            for (std::int64_t at = 0, k = 0; at < row.frames; ++k) {
                const std::int64_t n = std::min<std::int64_t>(k % 2 == 0 ? 5000 : 11111, row.frames - at);
                stream.append(samples.data() + at * row.channels, n);
                at += n;
            }
            stream.finish();
            const std::string file = TestSupport::readFile(out);
            if (encoders == 1)
                one = file;
            else
                EXPECT_TRUE(file == one) << encoders << " encoders";
        }
        const std::string pcm =
            run("ffmpeg -v error -i " + shellQuoted(folder.path + "/frames-8.m4a") + " -f s32le -");
        EXPECT_EQ(pcm.size(), static_cast<std::size_t>(row.frames * row.channels) * 4);
    }
}

// ALAC is as small as ffmpeg's ALAC of the same samples: the dithered export of 20 s of speech, hiss and
// noise through eight frame encoders, decoded by ffmpeg, holds the engine WAV's samples (the same dither
// seed), and ffmpeg's own encoder given that WAV makes a file at most 2 % smaller. (Against the
// `sox -m | ffmpeg` pipe the export's file was once 23 % larger: sox -m scales each input by 1/n, a mix some
// 15 dB quieter, which a lossless coder stores in fewer bits.)
TEST_F(CodecEncoder, ALACIsTheSizeFfmpegMakesOfTheSameSamples) {
    const std::vector<float> samples = programme(1 << 20); // no clicks
    const std::string source = folder.path + "/programme-" + std::to_string(1 << 20) + ".f32";
    ExportPCM pcm(source, 2, 48000);
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        AudioExportSettings settings;
        settings.format = AudioExportFormat::alac;
        settings.bits = bits;
        const std::string ours = folder.path + "/ours-" + std::to_string(bits) + ".m4a";
        const std::string reference = folder.path + "/reference-" + std::to_string(bits) + ".wav";
        {
            KorvelPodcast::NativeAudioEncoder::M4AStream stream(ours, settings, 2, cancel, reference, 8);
            stream.append(samples.data(), static_cast<std::int64_t>(samples.size() / 2));
            stream.finish();
        }
        AudioExportSettings wav = settings;
        wav.format = AudioExportFormat::wav;
        pcm.write(reference, wav, 0, cancel.handle());
        const auto decode = [](const std::string& file) {
            return run("ffmpeg -v error -i " + shellQuoted(file) + " -f s32le -");
        };
        const std::string decoded = decode(ours);
        EXPECT_EQ(decoded.size(), samples.size() * 4);
        EXPECT_TRUE(decoded == decode(reference));
        const std::string theirs = folder.path + "/ffmpeg-" + std::to_string(bits) + ".m4a";
        run("ffmpeg -v error -y -i " + shellQuoted(reference) + " -c:a alac " + shellQuoted(theirs));
        const double ratio = static_cast<double>(TestSupport::readFile(ours).size()) /
                             static_cast<double>(TestSupport::readFile(theirs).size());
        std::cout << bits << " bit: " << ratio << " of ffmpeg's size\n";
        EXPECT_LE(ratio, 1.02);
    }
}

// ALAC takes the WAV writer's quantisation without a WAV in between, so it refuses what that writer refuses,
// with its message, and leaves no file.
TEST_F(CodecEncoder, ALACRefusesWhatTheWAVWriterRefuses) {
    for (const auto& [peak, nan] : {std::pair{1.5, false}, std::pair{0.1, true}}) {
        SCOPED_TRACE(peak);
        ExportPCM pcm(pcmFile(48000, peak, nan), 2, 48000);
        AudioExportSettings settings;
        settings.format = AudioExportFormat::wav;
        settings.bits = 16;
        const std::string wav =
            failure([&] { pcm.write(folder.path + "/refused.wav", settings, 0, nullptr); });
        ASSERT_NE(wav, "");
        settings.format = AudioExportFormat::alac;
        const std::string out = folder.path + "/refused.m4a";
        EXPECT_EQ(failure([&] { KorvelPodcast::NativeAudioEncoder::write(pcm, out, settings, cancel); }),
                  wav);
        EXPECT_FALSE(exists(out));
    }
}

// The encoders read the work file a block at a time: one cut short under them fails the export with its
// message and leaves no file (mapped, it killed the app with a bus error).
TEST_F(CodecEncoder, AWorkFileCutShortFailsEveryFormat) {
    for (const auto format : {AudioExportFormat::aac, AudioExportFormat::alac, AudioExportFormat::aiff}) {
        AudioExportSettings settings;
        settings.format = format;
        const std::string input = pcmFile(48000);
        ExportPCM pcm(input, 2, 48000);
        std::filesystem::resize_file(input, 4096 * 8);
        const std::string out = folder.path + "/cut." + std::to_string(int(format));
        EXPECT_EQ(failure([&] { KorvelPodcast::NativeAudioEncoder::write(pcm, out, settings, cancel); }),
                  "Export-PCM ist leer oder beschädigt.")
            << int(format);
        EXPECT_FALSE(exists(out)) << int(format);
    }
}

TEST_F(CodecEncoder, AACRefusesInputBeyondFullScale) {
    AudioExportSettings settings;
    settings.format = AudioExportFormat::aac;
    struct Row {
        double peak;
        bool nan;
        std::string error;
    } rows[] = {
        {1.0, false, ""},
        {1.0001, false, "Codec-Eingang übersteuert oder enthält ungültige Samples."},
        {0.1, true, "Codec-Eingang übersteuert oder enthält ungültige Samples."},
    };
    for (const Row& row : rows) {
        ExportPCM pcm(pcmFile(48000, row.peak, row.nan), 2, 48000);
        const std::string out =
            folder.path + "/peak-" + std::to_string(row.peak) + (row.nan ? "n" : "") + ".m4a";
        EXPECT_EQ(failure([&] { KorvelPodcast::NativeAudioEncoder::write(pcm, out, settings, cancel); }),
                  row.error)
            << row.peak;
        EXPECT_EQ(exists(out), row.error.empty()) << row.peak;
    }
    // Settings the format does not offer.
    ExportPCM pcm(pcmFile(48000), 2, 48000);
    settings.sampleRate = 96000;
    EXPECT_EQ(failure([&] {
                  KorvelPodcast::NativeAudioEncoder::write(pcm, folder.path + "/r.m4a", settings, cancel);
              }),
              "Ungültige Exporteinstellungen.");
    for (const auto& name : entries(folder.path))
        EXPECT_EQ(name.find(".wav"), std::string::npos) << name;
}

// Both files decoded by ffmpeg against the programme, per codec frame f of 1024 (the first is f = 0): the
// error energy in dB of one encoder's file (one) and the segmented one (cut), the largest sample error of
// each, and the largest difference between the two decodings.
struct Decoded {
    std::vector<double> one, cut, peakOne, peakCut, difference;
    std::int64_t framesOne = 0, framesCut = 0;
};

Decoded compare(const std::string& folder, const std::string& programme, const std::string& one,
                const std::string& cut) {
    TestSupport::writeFile(folder + "/compare.py", R"(import sys, subprocess, numpy as n
src, one, cut = sys.argv[1:4]
x = n.fromfile(src, '<f4').astype(n.float64).reshape(-1, 2)
def decode(f):
    b = subprocess.run(['ffmpeg', '-v', 'error', '-i', f, '-f', 'f32le', '-'], capture_output=True, check=True)
    return n.frombuffer(b.stdout, '<f4').astype(n.float64).reshape(-1, 2)
a, b = decode(one), decode(cut)
print(len(a), len(b))
m = min(len(a), len(b), len(x)) // 1024 * 1024
f = lambda y: y[:m].reshape(-1, 1024, 2)
ea, eb, d = f(a[:m] - x[:m]), f(b[:m] - x[:m]), f(b[:m] - a[:m])
for row in (10 * n.log10((ea ** 2).sum((1, 2)) + 1e-30), 10 * n.log10((eb ** 2).sum((1, 2)) + 1e-30),
            abs(ea).max((1, 2)), abs(eb).max((1, 2)), abs(d).max((1, 2))):
    print(' '.join('%.9g' % v for v in row))
)");
    std::istringstream lines(run(python() + shellQuoted(folder + "/compare.py") + " " +
                                 shellQuoted(programme) + " " + shellQuoted(one) + " " + shellQuoted(cut)));
    Decoded d;
    lines >> d.framesOne >> d.framesCut;
    std::string line;
    std::getline(lines, line);
    for (auto* row : {&d.one, &d.cut, &d.peakOne, &d.peakCut, &d.difference}) {
        std::getline(lines, line);
        std::istringstream values(line);
        for (double v; values >> v;)
            row->push_back(v);
    }
    return d;
}

// Segments of a small size, so that 20 s have a dozen seams.
constexpr std::int64_t seamEvery = 96;

// The cut depends on the programme alone: 1, 3 and 8 encoders write the same bytes, as the whole-file
// writer does, and the file decodes to the programme's length, as one encoder's does (gapless). Under two
// segments it is the one encoder's file.
TEST_F(CodecEncoder, AACSegmentsAreTheSameFileForAnyNumberOfEncodersAndTheOneEncodersLength) {
    const std::vector<float> stereo = programme(seamEvery);
    std::vector<float> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = stereo[2 * i];
    const auto head = [](const std::vector<float>& s, std::int64_t samples) {
        return std::vector<float>(s.begin(), s.begin() + samples);
    };
    struct Row {
        const char* name;
        std::vector<float> samples;
        int channels;
        int quality;
        bool oneEncoder; // the same bytes as one encoder's file
    } rows[] = {
        {"stereo", stereo, 2, 2, false},
        {"fast coder", stereo, 2, 5, false},
        {"mono", mono, 1, 2, false},
        {"two segments and a short frame", head(stereo, (2 * seamEvery * 1024 + 1) * 2), 2, 2, false},
        {"under two segments", head(stereo, (2 * seamEvery * 1024 - 1) * 2), 2, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::int64_t frames = static_cast<std::int64_t>(row.samples.size()) / row.channels;
        AACSegments one;
        one.frames = 0;
        const std::string reference = folder.path + "/one.m4a";
        aac(row.samples, row.channels, reference, 1, one, row.quality);
        AACSegments cut;
        cut.frames = seamEvery;
        std::string first;
        for (int encoders : {1, 3, 8}) {
            const std::string out = folder.path + "/cut-" + std::to_string(encoders) + ".m4a";
            const AACSeamCount seams = aac(row.samples, row.channels, out, encoders, cut, row.quality);
            EXPECT_EQ(seams.nominal + seams.moved + seams.unmatched,
                      row.oneEncoder ? 0 : static_cast<int>(frames / 1024 / seamEvery) - 1);
            const std::string file = TestSupport::readFile(out);
            if (encoders == 1)
                first = file;
            else
                EXPECT_TRUE(file == first) << encoders << " encoders";
        }
        EXPECT_EQ(TestSupport::readFile(reference) == first, row.oneEncoder);
        const auto decoded = [&](const std::string& file) {
            return run("ffmpeg -v error -i " + shellQuoted(file) + " -f f32le - | wc -c");
        };
        EXPECT_EQ(decoded(folder.path + "/cut-8.m4a"), decoded(reference));
        EXPECT_LE(std::llabs(std::stoll(decoded(reference)) - frames * row.channels * 4),
                  1024 * row.channels * 4);
        const auto packets = [&](const std::string& file) {
            return probe(file)["streams"][0]["nb_frames"].get<std::string>();
        };
        EXPECT_EQ(packets(folder.path + "/cut-8.m4a"), packets(reference));
    }
    // The whole-file writer cuts as the stream does, in segments of the standard length (80 s: one seam).
    std::vector<float> long_;
    for (int i = 0; i < 4; ++i)
        long_.insert(long_.end(), stereo.begin(), stereo.end());
    const std::string raw = folder.path + "/long.f32";
    TestSupport::writeFile(raw, std::string(reinterpret_cast<const char*>(long_.data()), long_.size() * 4));
    ExportPCM pcm(raw, 2, 48000);
    AudioExportSettings settings;
    settings.format = AudioExportFormat::aac;
    settings.bitrate = 128;
    const std::string whole = folder.path + "/whole.m4a";
    KorvelPodcast::NativeAudioEncoder::write(pcm, whole, settings, cancel);
    const AACSeamCount seams = aac(long_, 2, folder.path + "/standard.m4a", 3, AACSegments{});
    EXPECT_EQ(seams.nominal + seams.moved + seams.unmatched, 1);
    EXPECT_TRUE(TestSupport::readFile(whole) == TestSupport::readFile(folder.path + "/standard.m4a"));
    // With the standard pre-roll the frames around the seam are as close to the programme as one encoder's.
    AACSegments single;
    single.frames = 0;
    aac(long_, 2, folder.path + "/long-one.m4a", 1, single);
    const Decoded d = compare(folder.path, raw, folder.path + "/long-one.m4a", whole);
    EXPECT_EQ(d.framesCut, d.framesOne);
    // Error energy over eight frames from `b`, against one encoder's: around the seam within 1 dB, and no
    // more than in the eight-frame stretches after it, where the two encoders differ only by their state.
    const auto excess = [&](std::int64_t b) {
        double e1 = 0, e2 = 0;
        for (std::int64_t f = b; f < b + 8; ++f) {
            e1 += std::pow(10, d.one[static_cast<std::size_t>(f)] / 10);
            e2 += std::pow(10, d.cut[static_cast<std::size_t>(f)] / 10);
        }
        return 10 * std::log10(e2 / e1);
    };
    const std::int64_t seam = AACSegments{}.frames;
    double after = -100;
    for (std::int64_t b = seam + 8; b + 8 < static_cast<std::int64_t>(d.one.size()); b += 8)
        after = std::max(after, excess(b));
    EXPECT_LE(excess(seam - 4), std::min(after, 1.0)) << after;
}

// The window sequence of every packet of an AAC file (aacWindow >> 1), read from ffmpeg's ADTS copy.
std::vector<int> windowSequences(const std::string& folder, const std::string& file) {
    const std::string adts = folder + "/windows.aac";
    run("ffmpeg -v error -y -i " + shellQuoted(file) + " -c copy -f adts " + shellQuoted(adts));
    const std::string bytes = TestSupport::readFile(adts);
    std::vector<int> sequences;
    for (std::size_t at = 0; at + 7 <= bytes.size();) {
        const auto* header = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        const bool crc = (header[1] & 1) == 0;
        const std::size_t length = (header[3] & 3u) << 11 | header[4] << 3 | header[5] >> 5;
        const std::size_t body = crc ? 9 : 7;
        if (header[0] != 0xFF || length <= body || at + length > bytes.size())
            return {};
        const int window =
            KorvelPodcast::NativeAudioEncoder::aacWindow(header + body, static_cast<int>(length - body));
        sequences.push_back(window < 0 ? -1 : window >> 1);
        at += length;
    }
    return sequences;
}

// Transitions a decoder's overlap cannot join: long only or long stop to eight short, long start to
// anything but eight short, eight short to long only or long start.
int badTransitions(const std::vector<int>& sequences) {
    constexpr int follows[4] = {0b0011, 0b0100, 0b1100, 0b0011};
    int bad = 0;
    for (std::size_t i = 0; i + 1 < sequences.size(); ++i)
        if (sequences[i] >= 0 && sequences[i + 1] >= 0)
            bad += (follows[sequences[i]] >> sequences[i + 1] & 1) == 0;
    return bad;
}

// A seam joins the frames of two encoders where both gave the frame before it the same window, so the file's
// window sequence is one a decoder can overlap everywhere; a seam checked a frame off, or not at all, joins
// halves that do not match (shown with a pre-roll too short for the encoders' windows to agree by
// themselves). Decoded, the joined file has the one encoder's length, and around each seam its error against
// the programme stays within what the two encodings differ by anywhere else.
TEST_F(CodecEncoder, AACSeamsJoinMatchingWindowsAndDecodeAsTheOneEncoder) {
    const std::vector<float> samples = programme(seamEvery);
    const std::string source = folder.path + "/programme-" + std::to_string(seamEvery) + ".f32";
    AACSegments one;
    one.frames = 0;
    const std::string reference = folder.path + "/one.m4a";
    aac(samples, 2, reference, 1, one);
    // The parser on the one encoder's own frames: every window sequence, every transition legal.
    const std::vector<int> own = windowSequences(folder.path, reference);
    ASSERT_GT(own.size(), 900U);
    for (int sequence : {0, 1, 2, 3})
        EXPECT_GT(std::count(own.begin(), own.end(), sequence), 2) << sequence;
    EXPECT_LE(std::count(own.begin(), own.end(), -1), 5);
    EXPECT_EQ(badTransitions(own), 0);
    struct Row {
        const char* name;
        int preroll;
        bool match;
        int shift;
        bool joins;
    } rows[] = {
        {"pre-roll of 48", 48, true, 0, true},
        {"short pre-roll", 2, true, 0, true},
        {"short pre-roll, windows unchecked", 2, false, 0, false},
        {"a frame early", 48, true, -1, false},
        {"a frame late", 48, true, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AACSegments cut;
        cut.frames = seamEvery;
        cut.preroll = row.preroll;
        cut.matchWindows = row.match;
        cut.seamShift = row.shift;
        const std::string out = folder.path + "/cut.m4a";
        const std::string error = failure([&] { aac(samples, 2, out, 8, cut); });
        // A packet written twice is refused by the muxer; one left out shortens the file.
        EXPECT_EQ(error, row.shift < 0 ? "FFmpeg Schreiben: Invalid argument" : "");
        if (row.shift < 0)
            continue;
        const Decoded d = compare(folder.path, source, reference, out);
        if (row.shift > 0) {
            EXPECT_EQ(d.framesCut, d.framesOne - 8 * 1024);
            continue;
        }
        EXPECT_EQ(d.framesCut, d.framesOne);
        EXPECT_EQ(badTransitions(windowSequences(folder.path, out)) == 0, row.joins);
        // Error energy and the largest sample error against the one encoder's, over six frames around a
        // frame b: at the seams, and at every b at least six frames away from one.
        const auto around = [&](std::int64_t b) {
            double e1 = 0, e2 = 0, peak = 0;
            for (std::int64_t f = b - 3; f < b + 3; ++f) {
                e1 += std::pow(10, d.one[static_cast<std::size_t>(f)] / 10);
                e2 += std::pow(10, d.cut[static_cast<std::size_t>(f)] / 10);
                peak = std::max(peak, d.peakCut[static_cast<std::size_t>(f)] /
                                          std::max(1e-9, d.peakOne[static_cast<std::size_t>(f)]));
            }
            return std::pair{10 * std::log10(e2 / e1), peak};
        };
        const auto frames = static_cast<std::int64_t>(d.one.size());
        double farEnergy = -100, farPeak = 0, seamEnergy = -100, seamPeak = 0;
        for (std::int64_t b = seamEvery + 6; b + 3 < frames; ++b)
            if (b % seamEvery >= 6 + cut.search && b % seamEvery <= seamEvery - 6) {
                const auto [energy, peak] = around(b);
                farEnergy = std::max(farEnergy, energy);
                farPeak = std::max(farPeak, peak);
            }
        for (std::int64_t b = seamEvery; b + 3 < frames; b += seamEvery) {
            const auto [energy, peak] = around(b);
            seamEnergy = std::max(seamEnergy, energy);
            seamPeak = std::max(seamPeak, peak);
        }
        // The first segment is the one encoder's, sample for sample.
        EXPECT_EQ(*std::max_element(d.difference.begin(), d.difference.begin() + seamEvery - 2), 0.0);
        EXPECT_LE(seamEnergy, farEnergy + 0.5) << farEnergy;
        EXPECT_LE(farEnergy, 4.0);
        EXPECT_EQ(seamPeak <= farPeak, row.joins) << seamPeak << " " << farPeak;
    }
}

// Segments still with their encoders when the job is cancelled, or the stream is dropped: the cancellation,
// no file, and no encoder left running.
TEST_F(CodecEncoder, AACSegmentsInFlightEndWithTheCancellationAndLeaveNoFile) {
    const std::vector<float> samples = programme(seamEvery);
    AudioExportSettings settings;
    settings.format = AudioExportFormat::aac;
    AACSegments cut;
    cut.frames = seamEvery;
    const std::string out = folder.path + "/abgebrochen.m4a";
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        AutopilotCore::PipelineCancellation job;
        {
            KorvelPodcast::NativeAudioEncoder::M4AStream stream(out, settings, 2, job,
                                                                folder.path + "/seed.wav", 8, cut);
            stream.append(samples.data(), static_cast<std::int64_t>(samples.size()) / 2 * 3 / 4);
            if (cancelled) {
                job.cancel();
                EXPECT_EQ(failure([&] { stream.append(samples.data(), 1024); }),
                          Base::CancellationError().what());
            }
        }
        EXPECT_FALSE(exists(out));
    }
}

} // namespace
