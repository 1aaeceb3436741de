/*
 * Imports generated audio files and raw captured takes into throwaway sessions and compares the
 * stored media with references made another way: FFmpeg's decode, one single soxr call, or the
 * source samples themselves. Each test makes a temp folder and a session root inside it, either a
 * folder session, where the original file is kept too, or a package session, where it is not. The
 * sources come from sox, lame and ffmpeg run through the shell, so these tools must be installed.
 * Failing imports are turned into their message text, and the session's folders are then listed to
 * see that nothing stayed behind.
 */
#include "KorvelPodcast/Engine/MediaFiles.hpp"

#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Engine/MappedAsset.hpp"
#include "MediaSupport.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <limits>
#include <set>

using namespace KorvelPodcast;
using namespace RecordingTestSupport;
using PodcastCore::AudioAsset;
using PodcastCore::PodcastError;
namespace Paths = PodcastCore::SessionPaths;

namespace {

// The entry names of a folder without "." and "..", as a set because readdir promises no order. A
// folder that cannot be opened gives the empty set, the same as an empty one.
std::set<std::string> names(const std::string& folder) {
    std::set<std::string> result;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                result.insert(e->d_name);
        ::closedir(d);
    }
    return result;
}

// Makes the kind of session in which importAudio also stores the original file, so tests that look
// into Paths::audioFiles start from here.
std::string folderSession(const TestSupport::TempFolder& tmp) {
    std::string root = tmp / "Show";
    ::mkdir(root.c_str(), 0700);
    // The directory has to exist before its layout is prepared, hence the mkdir first.
    Paths::prepareFolder(root, "Show.brx");
    return root;
}

// A bare directory without prepareFolder: imports into it leave originalFile empty and store the
// media alone.
std::string packageSession(const TestSupport::TempFolder& tmp) {
    std::string root = tmp / "Show.zbpod";
    ::mkdir(root.c_str(), 0700);
    return root;
}

// Turns the outcome of a call into text that can be compared. A call that returns normally gives
// "no error", so an exception that fails to come shows up as a text mismatch instead of passing
// unnoticed.
template <class F> std::string messageOf(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// The largest absolute sample of each block of B frames, as the overview peaks are defined.
std::vector<float> peaksOf(const std::vector<float>& samples, int channels, std::int64_t B) {
    std::vector<float> peaks;
    // The samples are interleaved, so a frame is one sample per channel and the peak covers both
    // channels together.
    const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels;
    // B must be positive or the loop would not advance. The last block may be shorter: 4,800
    // frames with B = 3 give 1,600 full blocks, one frame more would add a block of its own.
    for (std::int64_t f = 0; f < frames; f += B) {
        // Starting at 0 makes silence a peak of 0, and std::max keeps p when the sample is a NaN
        // because the comparison is false.
        float p = 0;
        for (std::int64_t k = f; k < std::min(frames, f + B); ++k)
            for (int c = 0; c < channels; ++c)
                p = std::max(p, std::fabs(samples[static_cast<std::size_t>(k * channels + c)]));
        peaks.push_back(p);
    }
    return peaks;
}

// One way to make a compressed or plain copy of the same source, together with the length the
// import has to arrive at.
struct Format {
    // Also the file extension and the name of the test case, so it has to stay unique and consist
    // of letters and digits.
    const char* name;
    const char* make;                  // {wav} is a 44.1 kHz stereo source, {out} the file to make
    std::int64_t expectedSourceFrames; // the container's frames; 0 when the file's own length is taken
};

class ImportFormats : public ::testing::TestWithParam<Format> {};

// Every format against FFmpeg's own decode and resampling of the same file.
TEST_P(ImportFormats, MatchesFFmpegAndKeepsTheOriginal) {
    const Format& format = GetParam();
    TestSupport::TempFolder tmp;
    const std::string wav = tmp / "source.wav";
    // Each channel gets its own tone, so swapped or mixed channels would spoil the correlation
    // further down.
    ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 1 sine 440 sine 660 vol 0.7"));
    std::string out = tmp / (std::string("Interview.") + format.name);
    std::string command = format.make;
    // Each placeholder is replaced once, and both must occur in the command: a failed find gives
    // npos, for which replace throws.
    command.replace(command.find("{wav}"), 5, wav);
    command.replace(command.find("{out}"), 5, out);
    ASSERT_TRUE(run(command)) << command;
    // Raw interleaved 32-bit floats at 48 kHz, the same layout as the session's media files, so
    // readFloats serves for both.
    ASSERT_TRUE(run("ffmpeg -nostdin -i " + out + " -ar 48000 -f f32le " + (tmp / "reference.f32")));
    std::vector<float> reference = readFloats(tmp / "reference.f32");

    const std::string root = folderSession(tmp);
    std::vector<std::pair<double, std::string>> reports;
    AudioAsset asset = MediaFiles::importAudio(out, root, nullptr, [&](double f, const std::string& t) {
        reports.push_back({f, t});
    });
    EXPECT_EQ(asset.name, "Interview");
    EXPECT_EQ(asset.channels, 2);
    EXPECT_EQ(asset.filename, asset.id.text() + ".f32");
    const std::vector<float> media = readFloats(Paths::join(Paths::media(root), asset.filename));
    // Checked before the contents: the file must hold exactly the frames the asset claims, with
    // two samples each.
    ASSERT_EQ(static_cast<std::int64_t>(media.size()), asset.frames * 2);
    // FFmpeg keeps an AAC encoder's padding; the import ends where the container says the audio ends.
    const std::int64_t expected =
        format.expectedSourceFrames
            ? static_cast<std::int64_t>(std::llround(format.expectedSourceFrames * 48000.0 / 44100))
            : static_cast<std::int64_t>(reference.size() / 2);
    // 44,100 source frames become 44,100 * 48,000 / 44,100 = 48,000. Two frames of slack leave
    // room for rounding at the end of the resampled audio.
    EXPECT_NEAR(asset.frames, expected, 2) << format.name;
    // The correlation is taken without any shift, which makes it strict about timing: one frame of
    // offset at 48 kHz already lowers the 440 and 660 Hz tones to about 0.997. It is normalised,
    // so a plain change of level would not show here.
    EXPECT_GT(correlation(media, reference), 0.999) << format.name;
    // The block size is the frame count divided by 2,048, rounded up: (48,000 + 2,047) / 2,048 =
    // 24 in integers. With expectedSourceFrames at 0 the result is 2,047 / 2,048 = 0, which skips
    // the waveform comparison for that format.
    const std::int64_t B =
        (static_cast<std::int64_t>(
             std::floor(format.expectedSourceFrames ? format.expectedSourceFrames * 48000.0 / 44100 : 0)) +
         2047) /
        2048;
    if (std::string(format.name) == "wav") {
        EXPECT_EQ(B, 24);
    }
    if (B > 0) {
        // Exact equality is possible because the peaks are recomputed from the stored samples, not
        // from the reference.
        EXPECT_EQ(asset.waveform, peaksOf(media, 2, B));
    }

    ASSERT_TRUE(asset.originalFile.has_value());
    // The stored original is named after the source, the first eight characters of the asset's ID
    // and the source's extension; the ID part keeps two imports called "Interview" apart.
    EXPECT_EQ(*asset.originalFile, "Interview-" + asset.id.text().substr(0, 8) + "." + format.name);
    // cmp exits with 0 for identical bytes alone, so the original must be a true copy and not a
    // re-encoded one.
    EXPECT_TRUE(run("cmp " + out + " '" + Paths::join(Paths::audioFiles(root), *asset.originalFile) + "'"));
    // Comparing the whole listing also proves that no temporary file of the import is left beside
    // the result.
    EXPECT_EQ(names(Paths::media(root)), (std::set<std::string>{asset.filename}));
    EXPECT_EQ(names(Paths::audioFiles(root)), (std::set<std::string>{*asset.originalFile}));

    // At least one report from decoding plus the three closing ones; the iterator arithmetic for
    // the tail relies on this check.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front().second, "Audio dekodieren · 48 kHz · Waveform erstellen …");
    EXPECT_LE(reports.front().first, 0.9506);
    // The closing reports must come in this order and with these exact fractions, 1.0 last.
    const std::vector<std::pair<double, std::string>> tail(reports.end() - 3, reports.end());
    EXPECT_EQ(tail, (std::vector<std::pair<double, std::string>>{
                        {0.97, "Audio vorbereitet."},
                        {0.99, "Audio-Original im Sessionordner sichern …"},
                        {1.0, "Audio und Originaldatei vorbereitet."}}));
    // The mapping covers the whole media file, counted in bytes: four per sample.
    MappedAsset mapped(asset, root);
    EXPECT_EQ(mapped.data().size(), media.size() * 4);
}

// The WAV case is a mere copy, so it exercises resampling without a lossy codec. The lambda makes
// the format's name the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImportFormats,
    ::testing::Values(Format{"wav", "cp {wav} {out}", 44100}, Format{"flac", "sox {wav} {out}", 44100},
                      Format{"mp3", "lame --quiet -b 192 {wav} {out}", 0},
                      Format{"m4a", "ffmpeg -nostdin -i {wav} -c:a aac -b:a 192k {out}", 44100}),
    [](const auto& info) { return std::string(info.param.name); });

// The decoded file through one soxr HQ handle for all channels in a single call: what the import's
// threads (decoding ahead, a resampler per channel, writing behind) must reproduce to the bit.
std::vector<float> decodedAndResampledAtOnce(const std::string& path, int& channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    // Asks libsndfile for floats scaled to the range of -1 to 1 whatever the file's sample type.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    std::vector<float> decoded(static_cast<std::size_t>(info.frames * info.channels));
    // The length in the header can be an estimate, so the count actually read is used from here
    // on, and the unread rest of the buffer is ignored.
    const sf_count_t got = sf_readf_float(file, decoded.data(), info.frames);
    sf_close(file);
    channels = info.channels;
    const double ratio = 48000.0 / info.samplerate;
    // Room for the resampled length plus 64 spare frames per channel: 44,100 frames at 44.1 kHz
    // give 48,000 + 64 = 48,064 frames.
    std::vector<float> out(static_cast<std::size_t>((static_cast<double>(got) * ratio + 64) * channels));
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // Quality and sample formats decide the output bits, so this recipe and the import's have to
    // change together.
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t odone = 0;
    // soxr returns a null pointer on success and an error text otherwise. Lengths are in frames
    // per channel, not samples, hence the division of the buffer size. An error gives an empty
    // vector, which the caller asserts against.
    if (soxr_oneshot(info.samplerate, 48000, static_cast<unsigned>(channels), decoded.data(),
                     static_cast<size_t>(got), nullptr, out.data(),
                     out.size() / static_cast<size_t>(channels), &odone, &io, &quality, nullptr) != nullptr)
        return {};
    // Drops the spare room, so that the size of the result can be compared with the import's
    // exactly.
    out.resize(odone * static_cast<size_t>(channels));
    return out;
}

// Long enough for many blocks through every thread; 22.05 kHz more than doubles, so a block takes several
// resampler calls. VBR and a low bitrate are there because libsndfile's seek in them does not give one pass's
// samples (44.1 kHz at 128 kbit/s does): decoding pieces of the file side by side from seeks fails here. The
// 32 kbit/s file's length is libsndfile's estimate, 0.47 % more than decodes.
TEST(MediaImport, ResampledMP3EqualsOneResamplerOverTheWholeFileBitForBit) {
    TestSupport::TempFolder tmp;
    const std::string root = packageSession(tmp);
    struct Source {
        const char* format; // sox's output options
        const char* synth;
        const char* lame;   // the encoder's options
    };
    // The four sources cover stereo and mono, ratios from about 1.09 (44.1 kHz) to about 2.18
    // (22.05 kHz), and constant as well as variable bitrate.
    for (const Source& source : {Source{"-r 44100 -c 2", "30 pinknoise sine 300 vol 0.5", "-b 128"},
                                 Source{"-r 22050 -c 1", "20 pinknoise vol 0.5", "-b 64"},
                                 Source{"-r 44100 -c 2", "30 pinknoise sine 300 vol 0.5", "-V 9"},
                                 Source{"-r 32000 -c 1", "30 pinknoise vol 0.5", "-b 32"}}) {
        // The same two file names serve every round; the tools overwrite them.
        const std::string wav = tmp / "source.wav", mp3 = tmp / "source.mp3";
        const std::string make = std::string("sox -n ") + source.format + " -b 16 " + wav + " synth " +
                                 source.synth + " && lame --quiet " + source.lame + " " + wav + " " + mp3;
        ASSERT_TRUE(run(make)) << make;
        int channels = 0;
        const std::vector<float> reference = decodedAndResampledAtOnce(mp3, channels);
        ASSERT_FALSE(reference.empty()) << make;
        AudioAsset asset = MediaFiles::importAudio(mp3, root);
        const std::vector<float> media = readFloats(Paths::join(Paths::media(root), asset.filename));
        EXPECT_EQ(asset.channels, channels) << make;
        // Has to stop the test on a mismatch, because the loop below indexes both vectors with one
        // bound.
        ASSERT_EQ(media.size(), reference.size()) << make;
        std::size_t firstDifference = 0;
        // memcmp compares the bits, so 0.0 and -0.0 count as different, which == would let pass.
        // Keeping the index tells in a failure where the two start to diverge.
        while (firstDifference < media.size() &&
               std::memcmp(&media[firstDifference], &reference[firstDifference], 4) == 0)
            ++firstDifference;
        EXPECT_EQ(firstDifference, media.size()) << make;
        // Takes this round's media away again, so the rounds do not pile up in the session.
        MediaFiles::removeUncommitted(asset, root);
    }
}

TEST(MediaImport, SmallAndOddSourcesAt48kHz) {
    TestSupport::TempFolder tmp;
    const std::string root = packageSession(tmp);
    { // a NaN becomes 0.0 and does not count for the peak; no resampling at 48 kHz
        ASSERT_TRUE(run("sox -n -r 48000 -c 1 -e floating-point -b 32 " + (tmp / "nan.wav") +
                        " synth 0.1 sine 100 vol 0.5"));
        std::string bytes = TestSupport::readFile(tmp / "nan.wav");
        // Skips the chunk's four-byte name and four-byte size to reach the first sample.
        std::size_t data = bytes.find("data") + 8;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // The file is mono with four bytes per sample, so byte 40 is where sample 10 begins.
        std::memcpy(&bytes[data + 40], &nan, 4);
        TestSupport::writeFile(tmp / "nan.wav", bytes);
        AudioAsset asset = MediaFiles::importAudio(tmp / "nan.wav", root);
        EXPECT_FALSE(asset.originalFile.has_value()); // not a folder session
        std::vector<float> media = readFloats(Paths::join(Paths::media(root), asset.filename));
        ASSERT_EQ(media.size(), 4800u);
        EXPECT_EQ(media[10], 0.0f);
        std::vector<float> source(4800);
        std::memcpy(source.data(), bytes.data() + data, 4800 * 4);
        // The copy still holds the NaN, and a NaN is not even equal to itself: without this line
        // the comparison of the vectors would fail.
        source[10] = 0;
        EXPECT_EQ(media, source);                        // bit for bit
        EXPECT_EQ(asset.waveform, peaksOf(media, 1, 3)); // B = ceil(4,800 / 2,048)
    }
    { // one frame: one peak
        // The "1s" is one sample in sox's notation, not one second.
        ASSERT_TRUE(run("sox -n -r 48000 -c 1 -b 16 " + (tmp / "one.wav") + " synth 1s sine 100"));
        AudioAsset asset = MediaFiles::importAudio(tmp / "one.wav", root);
        EXPECT_EQ(asset.frames, 1);
        EXPECT_EQ(asset.waveform.size(), 1u);
    }
    { // a header claiming more frames than the file holds: the frames present, as ffprobe counts them
        ASSERT_TRUE(run("sox -n -r 48000 -c 1 -b 16 " + (tmp / "long.wav") + " synth 1000s sine 100"));
        std::string bytes = TestSupport::readFile(tmp / "long.wav");
        // 16-bit mono has two bytes per frame: 400 bytes are 200 frames, which leaves 800 of the
        // 1,000.
        bytes.resize(bytes.size() - 400); // 200 frames gone, header unchanged
        TestSupport::writeFile(tmp / "cut.wav", bytes);
        AudioAsset asset = MediaFiles::importAudio(tmp / "cut.wav", root);
        EXPECT_EQ(asset.frames, 800);
        EXPECT_EQ(
            output("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + (tmp / "cut.wav")),
            "800\n");
    }
}

// Decoding and writing run on threads of their own: a disk that fills up in the middle of an import still
// ends it with the write's error, and nothing is left in the session.
TEST(MediaImport, AWriteThatFailsMidwayEndsTheImportWithItsError) {
    TestSupport::TempFolder tmp;
    const std::string root = folderSession(tmp);
    ASSERT_TRUE(run("sox -n -r 44100 -c 2 " + (tmp / "long.flac") + " synth 20 pinknoise vol 0.3"));
    // Atomic because the hook is called on the thread that writes, while the test reads the count
    // on its own.
    std::atomic<int> writes{0};
    // The hook returns the errno to inject, or 0 to let the operation go ahead. Writes to paths
    // with "/import-" are the ones counted, since && stops before fetch_add for the rest.
    // fetch_add gives the old value, so ten such writes succeed and the eleventh fails, well after
    // the threads have started.
    Base::FileIO::setFaultHook([&](Base::FileIO::Operation op, const std::string& path) {
        return op == Base::FileIO::Operation::write && path.find("/import-") != std::string::npos &&
                       writes.fetch_add(1) == 10
                   ? ENOSPC
                   : 0;
    });
    const std::string message = messageOf([&] { MediaFiles::importAudio(tmp / "long.flac", root); });
    // Removed before any check, because the hook refers to a local counter and would otherwise act
    // on later file operations too. messageOf has caught the exception, so this line is reached.
    Base::FileIO::setFaultHook(nullptr);
    EXPECT_NE(message.find("Schreiben fehlgeschlagen"), std::string::npos) << message;
    // Shows that the import got as far as the injected error and did not end earlier for another
    // reason.
    EXPECT_GT(writes.load(), 10);
    EXPECT_EQ(names(Paths::media(root)), std::set<std::string>{});
    EXPECT_EQ(names(Paths::audioFiles(root)), std::set<std::string>{});
}

TEST(MediaImport, RefusedSourcesLeaveNoFile) {
    TestSupport::TempFolder tmp;
    const std::string root = folderSession(tmp);
    ASSERT_TRUE(run("sox -n -r 48000 -c 6 -b 16 " + (tmp / "six.wav") + " synth 0.1 sine 100"));
    EXPECT_EQ(messageOf([&] { MediaFiles::importAudio(tmp / "six.wav", root); }),
              "Import unterstützt Mono- und Stereo-Audiodateien.");
    // an M4A cut inside its audio data, its sample table (at the front) intact
    ASSERT_TRUE(run("sox -n -r 44100 -c 2 " + (tmp / "s.wav") + " synth 3 sine 300"));
    // With faststart the index comes before the audio data, so cutting the end leaves a file that
    // still opens and states its full length.
    ASSERT_TRUE(
        run("ffmpeg -nostdin -i " + (tmp / "s.wav") + " -c:a aac -movflags +faststart " + (tmp / "s.m4a")));
    std::string bytes = TestSupport::readFile(tmp / "s.m4a");
    bytes.resize(bytes.size() * 2 / 3);
    TestSupport::writeFile(tmp / "cut.m4a", bytes);
    EXPECT_EQ(messageOf([&] { MediaFiles::importAudio(tmp / "cut.m4a", root); }),
              "Audiodatei endet vor der angegebenen Länge.");
    // an MP3 cut to two thirds: its header counts the frames, so the early end is no estimate's
    ASSERT_TRUE(run("lame --quiet -b 128 " + (tmp / "s.wav") + " " + (tmp / "s.mp3")));
    bytes = TestSupport::readFile(tmp / "s.mp3");
    bytes.resize(bytes.size() * 2 / 3);
    TestSupport::writeFile(tmp / "cut.mp3", bytes);
    EXPECT_EQ(messageOf([&] { MediaFiles::importAudio(tmp / "cut.mp3", root); }),
              "Audiodatei endet vor der angegebenen Länge.");
    // The extension alone must not be enough: the contents decide, and the message names the file
    // without its folder.
    TestSupport::writeFile(tmp / "text.wav", "not audio at all");
    EXPECT_EQ(messageOf([&] { MediaFiles::importAudio(tmp / "text.wav", root); }),
              "Audiodatei kann nicht geöffnet werden: text.wav");
    // Checked once after all the refusals, so a leftover of any of them would show.
    EXPECT_EQ(names(Paths::media(root)), std::set<std::string>{});
    EXPECT_EQ(names(Paths::audioFiles(root)), std::set<std::string>{});
}

TEST(MediaImport, CancellationDuringAndAfterDecodingLeavesNothing) {
    TestSupport::TempFolder tmp;
    const std::string root = folderSession(tmp);
    ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 " + (tmp / "long.wav") + " synth 4 sine 300"));
    // The first value falls into decoding. The second is the report for saving the original, when
    // the media is already prepared and has to be taken back.
    for (double at : {0.3, 0.99}) {
        AutopilotCore::PipelineCancellation cancel;
        EXPECT_EQ(messageOf([&] {
                      MediaFiles::importAudio(tmp / "long.wav", root, &cancel,
                                              [&](double f, const std::string&) {
                                                  // The small tolerance lets a fraction that is
                                                  // computed a hair below the target still trigger the
                                                  // cancellation.
                                                  if (f >= at - 1e-9)
                                                      cancel.cancel();
                                              });
                  }),
                  Base::CancellationError().what())
            << at;
        EXPECT_EQ(names(Paths::media(root)), std::set<std::string>{}) << at;
        EXPECT_EQ(names(Paths::audioFiles(root)), std::set<std::string>{}) << at;
    }
    // no extension: the original is kept as ".audio"
    ::rename((tmp / "long.wav").c_str(), (tmp / "noext").c_str());
    AudioAsset asset = MediaFiles::importAudio(tmp / "noext", root);
    EXPECT_EQ(*asset.originalFile, "noext-" + asset.id.text().substr(0, 8) + ".audio");
    // A copy with tampered names; asset keeps the real ones for the proper removal below.
    AudioAsset outside = asset;
    outside.filename = "../.zb-session-layout.json";
    // Joined to the originals folder as it stands, this would climb out of the session towards the
    // source file in the temp folder.
    outside.originalFile = "../../" + Base::FileIO::lastComponent(tmp / "noext");
    MediaFiles::removeUncommitted(outside, root); // names that leave their folder are never removed
    // The session must still be recognised as a folder session and the source must still exist,
    // which shows that neither name was followed.
    EXPECT_TRUE(Paths::isFolderSession(root));
    EXPECT_EQ(::access((tmp / "noext").c_str(), F_OK), 0);
    MediaFiles::removeUncommitted(asset, root);
    MediaFiles::removeUncommitted(asset, root); // already gone: nothing raised
    EXPECT_EQ(names(Paths::media(root)), std::set<std::string>{});
    EXPECT_EQ(names(Paths::audioFiles(root)), std::set<std::string>{});
}

// Describes a take the way the recorder's archive would. The IDs are fixed, so two calls describe
// the same take unless the caller sets another take ID, and the frame count is given separately
// from the size of the file.
PodcastCore::RecordedTakeSource takeSource(const std::string& url, std::int64_t channels, double rate,
                                           std::int64_t frames) {
    PodcastCore::RecordedTakeSource source;
    source.manifestID = TestSupport::fixedID(1);
    source.take.id = TestSupport::fixedID(2);
    source.take.trackID = TestSupport::fixedID(3);
    source.take.name = "Gast";
    source.take.channels = channels;
    source.sampleRate = rate;
    source.url = url;
    source.sourceFrames = frames;
    return source;
}

TEST(MediaImport, CapturedTakesBecomeMediaOnceAndAreNeverOverwritten) {
    TestSupport::TempFolder tmp;
    const std::string root = packageSession(tmp);
    std::vector<float> take(2 * 1000);
    for (std::size_t i = 0; i < take.size(); ++i)
        take[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    writeFloats(tmp / "take.f32", take);
    // The 1,000 stereo frames take 8,000 bytes; the three extra bytes are less than one frame of
    // eight and must not reach the media.
    TestSupport::writeFile(tmp / "take.f32", TestSupport::readFile(tmp / "take.f32") + "xyz"); // torn frame
    auto source = takeSource(tmp / "take.f32", 2, 48000, 1000);
    AudioAsset asset = MediaFiles::importCaptured(source, root);
    // A captured take keeps its own ID as the asset's, which is what lets a second import find the
    // first one's media.
    EXPECT_EQ(asset.id, source.take.id);
    EXPECT_EQ(asset.name, "Gast · Aufnahme");
    EXPECT_EQ(asset.frames, 1000);
    EXPECT_EQ(readFloats(Paths::join(Paths::media(root), asset.filename)), take);
    EXPECT_EQ(MediaFiles::importCaptured(source, root), asset); // identical: kept, nothing written
    // Changes one sample and leaves the length alone, so the refusal has to come from comparing
    // the contents.
    take[5] = 0.5f;
    writeFloats(tmp / "take.f32", take);
    EXPECT_EQ(messageOf([&] { MediaFiles::importCaptured(source, root); }),
              "Vorhandene Medien mit derselben ID werden nicht überschrieben.");
    EXPECT_EQ(names(Paths::media(root)), (std::set<std::string>{asset.filename}));

    // a take at 44.1 kHz becomes 48 kHz
    std::vector<float> mono(44100);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100));
    writeFloats(tmp / "mono.f32", mono);
    auto slow = takeSource(tmp / "mono.f32", 1, 44100, 44100);
    // Needs an ID of its own, or the import would collide with the media of the first take.
    slow.take.id = TestSupport::fixedID(4);
    AudioAsset converted = MediaFiles::importCaptured(slow, root);
    // One second at 44.1 kHz is one second at 48 kHz, give or take two frames of rounding.
    EXPECT_NEAR(converted.frames, 48000, 2);

    struct Bad {
        std::int64_t channels;
        double rate;
        std::int64_t frames;
        const char* message;
    };
    // Each case breaks one thing. The NaN rate is listed beside 0 because a NaN makes every
    // ordered comparison false and slips through a plain "rate <= 0" test. The last case asks for
    // 50,000 frames of a file that holds 44,100.
    for (const Bad& bad :
         {Bad{-1, 48000, 10, "Ungültiges Aufnahmeformat."},
          Bad{1, std::numeric_limits<double>::quiet_NaN(), 10, "Ungültiges Aufnahmeformat."},
          Bad{1, 0, 10, "Ungültiges Aufnahmeformat."}, Bad{3, 48000, 10, "Leere oder ungültige Audiodatei."},
          Bad{1, 48000, 0, "Leere oder ungültige Audiodatei."},
          Bad{1, 48000, 50000, "Aufnahmedatei endet vor den bestätigten Samples."}}) {
        auto s = takeSource(tmp / "mono.f32", bad.channels, bad.rate, bad.frames);
        // An ID without media in the session, so that a refusal cannot come from the check for
        // existing media.
        s.take.id = TestSupport::fixedID(9);
        EXPECT_EQ(messageOf([&] { MediaFiles::importCaptured(s, root); }), bad.message) << bad.channels;
    }
    // The two good takes are still there and none of the refused ones has added a file.
    EXPECT_EQ(names(Paths::media(root)), (std::set<std::string>{asset.filename, converted.filename}));
}

} // namespace
