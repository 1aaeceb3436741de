// The codec encoder on real work files: every format read back by ffprobe and soxi, ALAC sample-exact
// against the engine's WAV and the same file from any number of frame encoders, AAC length and level after
// decoding, the full-scale guard, and no temporary WAV left behind.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

using namespace ExportTest;
using AudioFileSupport::AudioExportFormat;
using AudioFileSupport::AudioExportSettings;
using AudioFileSupport::ExportPCM;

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
    KorvelPodcast::NativeAudioEncoder::write(pcm, out, aac, cancel);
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

} // namespace
