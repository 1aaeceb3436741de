// The export job on real session folders: every format delivered and read back, loudness measured again by
// ffmpeg, the MP3 encoded while mixing against the mix encoded after it, the BWF time reference, the report's
// digest, ALAC and AAC with no mix on disk, an MP3 whose segments fail written by one encoder, cancellation
// in every phase, the rename rollback, the naming rules, and the bad input that must leave the destination
// untouched.

#include "AudioCodec/ExportAudio.h"
#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "KorvelPodcast/Export/AudioExportJob.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"

#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ExportTest;
using AudioFileSupport::AudioExportFormat;
using AudioFileSupport::AudioExportSettings;
using AudioFileSupport::ExportChannels;
using AudioFileSupport::ExportNormalization;
using KorvelPodcast::AudioExportOutcome;
namespace Job = KorvelPodcast::AudioExportJob;

namespace {

// Each test builds a session folder under a temporary home, describes an export in a Call and
// hands both to exportTo or exportError. The result is then judged from outside the job: ffmpeg,
// ffprobe, sox, sha256sum and small Python scripts read the delivered files, and directory
// listings show what stayed behind. The tests share one cancellation token per fixture, read at
// the moment of the call, so a test that cancels more than once must put in a new token before its
// next export.
class ExportJob : public ::testing::Test {
  protected:
    AppTest::TemporaryHome home;
    std::string folder = home.tmp() + "/Folge";
    std::unique_ptr<AutopilotCore::PipelineCancellation> cancel =
        std::make_unique<AutopilotCore::PipelineCancellation>();

    // A default Call exports the whole session with the default settings, no range, no track
    // selection, verification on and no progress callback. Tests set just the fields they are
    // about, so a changed default in AudioExportSettings reaches many of them.
    struct Call {
        AudioExportSettings settings;
        std::optional<PodcastCore::EditRange> range;
        std::set<Base::UUID> selected;
        bool verify = true;
        Job::Progress progress;
    };

    AudioExportOutcome exportTo(const SessionFolder& f, const std::string& destination, const Call& call) {
        return onWorker([&] {
            return Job::run(f.session, f.root, destination, call.settings, call.range, call.selected, *cancel,
                            call.verify, call.progress);
        });
    }
    // For exports that must fail: the returned text is compared with the exact message, so
    // rewording an error in the job breaks these tests.
    std::string exportError(const SessionFolder& f, const std::string& destination, const Call& call) {
        return failure([&] { exportTo(f, destination, call); });
    }

    // sha256sum prints 64 hex digits followed by the file name; the cut keeps the digest alone, in
    // the form the report carries.
    static std::string sha256sum(const std::string& file) {
        return run("sha256sum " + shellQuoted(file)).substr(0, 64);
    }
    // Describes the first stream only. ffprobe writes sample_rate as a JSON string and channels as
    // a number, which is why the tests compare with "48000" in quotes but with a bare 2.
    static nlohmann::json probe(const std::string& file) {
        return nlohmann::json::parse(
            run("ffprobe -v error -show_streams -of json " + shellQuoted(file)))["streams"][0];
    }
    // Frames and RMS (dBFS, left channel) of the decoded file.
    static std::pair<std::int64_t, double> decoded(const std::string& file) {
        // Forcing two channels gives the reshape into pairs an even layout even for a mono file.
        // The squares are summed in float64 because float32 would lose precision over hundreds of
        // thousands of samples.
        std::istringstream in(
            run("ffmpeg -v error -i " + shellQuoted(file) + " -ac 2 -f f32le - | " + python() +
                "-c \"import sys,numpy as n; x=n.frombuffer(sys.stdin.buffer.read(),'<f4')"
                ".reshape(-1,2); print(len(x), 20*n.log10(n.sqrt((x[:,0].astype(n.float64)**2)"
                ".mean())))\""));
        std::int64_t frames = 0;
        double rms = 0;
        in >> frames >> rms;
        return {frames, rms};
    }
    // Integrated loudness and true peak as ffmpeg's R128 meter reads them.
    static std::pair<double, double> ebur128(const std::string& file) {
        const std::string log = run("ffmpeg -nostats -hide_banner -i " + shellQuoted(file) +
                                    " -af ebur128=peak=true -f null - 2>&1");
        // The meter also logs running values that contain "I:", so the search starts at the last
        // "Summary:". The peak is looked up behind "True peak:", whose lower-case p keeps it from
        // matching "Peak:" itself. Without a summary both values stay NaN, and a NaN fails the
        // near, less-than and at-most checks alike.
        const auto summary = log.rfind("Summary:");
        double lufs = NAN, peak = NAN;
        if (summary != std::string::npos) {
            std::sscanf(log.c_str() + log.find("I:", summary), "I: %lf", &lufs);
            std::sscanf(log.c_str() + log.find("Peak:", log.find("True peak:", summary)), "Peak: %lf", &peak);
        }
        return {lufs, peak};
    }
    // The job's temporary files lie in a folder with this prefix beside the destination, so an
    // empty listing means that the job has cleaned up after itself.
    static bool noWorkFolder(const std::string& in) { return entries(in, Job::workFolderPrefix).empty(); }
};

TEST_F(ExportJob, EveryFormatIsDeliveredVerifiedAndReadBack) {
    SessionFolder f(folder);
    // The 32-bit float export serves as the level reference: its samples are not rounded to an
    // integer format, so the RMS differences measured below belong to the format under test.
    Call reference;
    reference.settings.bits = 32;
    const std::string floatWAV = f.bounces() + "/reference.wav";
    exportTo(f, floatWAV, reference);
    const auto [referenceFrames, referenceRMS] = decoded(floatWAV);
    // 192000 frames are 4 s at 48 kHz. The length checks in the loop use this number, so a
    // different fixture session must fail here first and not in seven formats.
    ASSERT_EQ(referenceFrames, 192000);

    // The codec name pins both the bit depth and the byte order: AIFF at 24 bits has to come out
    // big-endian as pcm_s24be, WAV little-endian as pcm_s24le, and 32 bits mean float.
    struct Row {
        AudioExportFormat format;
        int bits;
        const char* codec;
    } rows[] = {
        {AudioExportFormat::wav, 24, "pcm_s24le"},  {AudioExportFormat::bwf, 16, "pcm_s16le"},
        {AudioExportFormat::aiff, 24, "pcm_s24be"}, {AudioExportFormat::caf, 32, "pcm_f32le"},
        {AudioExportFormat::mp3, 24, "mp3"},        {AudioExportFormat::aac, 24, "aac"},
        {AudioExportFormat::alac, 16, "alac"},
    };
    // A permissive mask changes nothing: delivered files are their owner's only.
    struct Mask {
        // With a mask of 0 the mode asked for at creation is the mode the file gets, so the 0600
        // check below tests the job and not the environment. The mask belongs to the whole
        // process; the destructor puts it back even when an ASSERT leaves the test early.
        mode_t kept = ::umask(0);
        ~Mask() { ::umask(kept); }
    } permissive;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(AudioFileSupport::title(row.format)));
        Call call;
        call.settings.format = row.format;
        call.settings.bits = row.bits;
        call.settings.bitrate = 128;
        // The wire name inside the file name keeps the destinations apart where formats share an
        // extension, so no row overwrites the file of an earlier one.
        const std::string destination = f.bounces() + "/Folge " +
                                        std::string(AudioFileSupport::wireName(row.format)) + "." +
                                        std::string(AudioFileSupport::fileExtension(row.format));
        const AudioExportOutcome outcome = exportTo(f, destination, call);
        ASSERT_EQ(outcome.files, std::vector<std::string>{destination});
        ASSERT_EQ(outcome.reports.size(), 1U);
        const auto& report = outcome.reports[0];
        EXPECT_EQ(report.filePath, destination);
        EXPECT_EQ(report.fileSHA256, sha256sum(destination));
        struct stat st {};
        ASSERT_EQ(::stat(destination.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600);
        EXPECT_EQ(report.sampleRate, 48000);
        EXPECT_EQ(report.channels, 2);
        EXPECT_EQ(report.expectedFrames, 192000);
        const auto stream = probe(destination);
        EXPECT_EQ(stream["codec_name"], row.codec);
        EXPECT_EQ(stream["sample_rate"], "48000");
        EXPECT_EQ(stream["channels"], 2);
        const auto [frames, rms] = decoded(destination);
        // Lossy codecs work in fixed blocks and may add padding, so 48000 / 20 = 2400 frames, or
        // 50 ms, are allowed. The lossless formats must match to the frame.
        const std::int64_t tolerance = AudioFileSupport::lossy(row.format) ? 48000 / 20 : 0;
        EXPECT_LE(std::llabs(frames - 192000), tolerance);
        EXPECT_NEAR(rms, referenceRMS, 0.5);
        EXPECT_TRUE(noWorkFolder(f.bounces()));
    }
    // Without verification no report is made.
    Call quiet;
    quiet.verify = false;
    EXPECT_TRUE(exportTo(f, f.bounces() + "/quiet.wav", quiet).reports.empty());
}

TEST_F(ExportJob, LoudnessAndPeakNormalisationMeasuredAgain) {
    SessionFolder f(folder);
    Call call;
    call.settings.normalization = ExportNormalization::loudness;
    call.settings.loudnessLUFS = -23;
    call.settings.truePeakDBTP = -1;
    const std::string target = f.bounces() + "/r128.wav";
    exportTo(f, target, call);
    auto [lufs, peak] = ebur128(target);
    // The meter reads the finished file, so this covers the gain computed by the job as well as
    // the conversion to the output format. The margins are 0.3 LU for loudness and 0.1 dB for true
    // peak.
    EXPECT_NEAR(lufs, -23, 0.3);
    EXPECT_LE(peak, -1 + 0.1);

    // A target that was reached yields an empty note. The same destination is used again, so this
    // export also replaces an existing file.
    EXPECT_EQ(exportTo(f, target, call).loudnessNote, "");

    // A ceiling that the loudness target would pass decides: the file ends below the target, and the
    // outcome says by how much and why, with the level ffmpeg reads in the delivered file, on every road:
    // decoded again or not, PCM or MP3 (whose encoder takes a little more).
    call.settings.loudnessLUFS = -9;
    call.settings.truePeakDBTP = -6;
    const std::string headline = "LUFS-Ziel nicht erreicht: ";
    const std::string reason =
        " statt \u2212" "9,0 LUFS. LUFS-Gain wird am True Peak begrenzt: Die Spitze des Mixes (";
    struct Road {
        const char* name;
        AudioExportFormat format;
        bool verify;
    } roads[] = {{"ceiling.wav", AudioExportFormat::wav, true},
                 {"unverified.wav", AudioExportFormat::wav, false},
                 {"ceiling.mp3", AudioExportFormat::mp3, true}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Call missed = call;
        missed.settings.format = road.format;
        missed.verify = road.verify;
        const std::string ceiling = f.bounces() + "/" + road.name;
        const AudioExportOutcome outcome = exportTo(f, ceiling, missed);
        std::tie(lufs, peak) = ebur128(ceiling);
        // Half a unit below the target of -9 LUFS proves that the ceiling really limited the gain;
        // with a smaller gap the note tested below might have nothing to report.
        EXPECT_LT(lufs, -9.5);
        EXPECT_LE(peak, -6 + 0.1);
        const std::string& note = outcome.loudnessNote;
        ASSERT_TRUE(note.starts_with(headline + "\u2212")) << note;
        const std::size_t figureEnd = note.find(" statt ");
        // The 3 skips the minus sign U+2212, which takes three bytes in UTF-8. From "… erreicht:
        // −12,3 statt …" this cuts "12,3"; the comma becomes a point, because stod would otherwise
        // stop at 12, and the sign is put back by the negation in the comparison.
        std::string figure = note.substr(headline.size() + 3, figureEnd - headline.size() - 3);
        std::replace(figure.begin(), figure.end(), ',', '.');
        EXPECT_NEAR(-std::stod(figure), lufs, 0.1) << note;
        EXPECT_EQ(note.substr(figureEnd, reason.size()), reason);
        EXPECT_NE(note.find(" ließ bis zur Obergrenze \u2212" "6,0 dBTP nur "), std::string::npos) << note;
        // The summary has to repeat the note up to its first " LUFS.", that is, up to and
        // including the target, and then name the ceiling. Both texts therefore carry the same
        // measured figure.
        EXPECT_TRUE(outcome.loudnessSummary.starts_with(note.substr(0, note.find(" LUFS.")) +
                                                        " LUFS (True-Peak-Obergrenze \u2212" "6,0 dBTP"))
            << outcome.loudnessSummary;
    }

    // Sample peak to -3 dBFS.
    Call peakCall;
    peakCall.settings.normalization = ExportNormalization::peak;
    peakCall.settings.peakDBFS = -3;
    // Float output keeps the peak free of rounding to an integer format, which is what allows a
    // margin of 0.01 dB.
    peakCall.settings.bits = 32;
    const std::string peaked = f.bounces() + "/peak.wav";
    exportTo(f, peaked, peakCall);
    // The maximum runs over the interleaved samples of both channels, since the peak target
    // applies to the louder one.
    EXPECT_NEAR(std::stod(run(python() +
                              "-c \"import sys,numpy as n,wave; "
                              "import subprocess; d=subprocess.run(['ffmpeg','-v','error','-i','" +
                              peaked +
                              "','-f','f32le','-'],capture_output=True).stdout; "
                              "print(20*n.log10(abs(n.frombuffer(d,'<f4')).max()))\"")),
                -3, 0.01);
}

TEST_F(ExportJob, QuietProgrammeGetsAtMostSixtyDecibels) {
    // A programme peaking at -140 dBFS would otherwise be raised by 139 dB.
    SessionFolder quiet(folder);
    const std::string medium = home.tmp() + "/quiet.f32";
    run(python() + "-c \"import numpy as n; (n.full(144000,1e-7)).astype('<f4').tofile('" + medium + "')\"");
    // The quiet signal, 144000 samples of 1e-7 and so -140 dBFS, takes the place of the first
    // source under its old file name. The session data can stay as they are and the clip now plays
    // this material.
    std::filesystem::copy_file(medium, quiet.root + "/Media/" + quiet.sources[0].first,
                               std::filesystem::copy_options::overwrite_existing);
    // Any other programme in the mix would set the peak and keep the gain far below the limit, so
    // the second track is emptied.
    quiet.session.tracks[1].clips.clear();
    Call call;
    call.settings.normalization = ExportNormalization::peak;
    call.settings.bits = 32;
    call.verify = false;
    const std::string out = quiet.bounces() + "/quiet.wav";
    exportTo(quiet, out, call);
    const double peak =
        std::stod(run("sox " + shellQuoted(out) + " -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'"));
    // cos(π/4) ≈ 0.7071 is the level of a centred mono source in each stereo channel, and 1000 is
    // the gain limit of 60 dB as a factor: 1e-7 × 0.7071 × 1000 ≈ 0.0000707. sox prints six
    // decimals, so it reads 0.000071, about 0.4 % off and inside the 1 % margin.
    const double expected = 1e-7 * std::cos(M_PI / 4) * 1000.0; // +60 dB
    EXPECT_NEAR(peak, expected, expected * 0.01);
}

// At 0 dB, 48 kHz and stereo the mix itself is encoded, without a prepared copy; its samples are the ones
// a preparation (here of a selection from frame 1) writes.
TEST_F(ExportJob, UnchangedMixIsEncodedAsThePreparationWouldWriteIt) {
    SessionFolder f(folder);
    Call whole;
    whole.settings.bits = 32;
    Call fromOne = whole;
    fromOne.settings.selectionOnly = true;
    // Starting one frame late makes this a real selection, which cannot take the shortcut for the
    // unchanged mix, while nearly the whole programme can still be compared.
    fromOne.range = PodcastCore::EditRange(1, 192000);
    const std::string a = f.bounces() + "/ganz.wav", b = f.bounces() + "/ab-eins.wav";
    exportTo(f, a, whole);
    exportTo(f, b, fromOne);
    const std::string pa = home.tmp() + "/ganz.f32", pb = home.tmp() + "/ab-eins.f32";
    run("ffmpeg -v error -i " + shellQuoted(a) + " -f f32le " + shellQuoted(pa));
    run("ffmpeg -v error -i " + shellQuoted(b) + " -f f32le " + shellQuoted(pb));
    const std::string x = TestSupport::readFile(pa), y = TestSupport::readFile(pb);
    // A stereo float frame has 8 bytes. The selection is one frame shorter, 191999 instead of
    // 192000, and dropping the first 8 bytes of the whole export lines the two up.
    ASSERT_EQ(x.size(), 192000u * 8);
    ASSERT_EQ(y.size(), 191999u * 8);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data, as
    // EXPECT_EQ on the strings would.
    EXPECT_TRUE(x.substr(8) == y);
    EXPECT_TRUE(noWorkFolder(f.bounces()));
}

// A stereo MP3 of the unchanged mix is encoded while the mix renders; the file is the rendered mix encoded
// after it to the byte.
TEST_F(ExportJob, MP3EncodedWhileMixingIsTheRenderedMixEncoded) {
    SessionFolder f(folder);
    Call call;
    call.settings.format = AudioExportFormat::mp3;
    call.settings.title = "Folge";
    call.verify = false;
    const std::string out = f.bounces() + "/folge.mp3";
    exportTo(f, out, call);
    const std::string raw = home.tmp() + "/mix.f32", reference = home.tmp() + "/mix.mp3";
    onWorker([&] {
        // Renders the same session to a raw file by hand, so that the reference takes the path of
        // mixing first and encoding second.
        KorvelPodcast::StudioOfflineMixer().render(f.session, f.root, raw, 2, f.session.duration(), *cancel,
                                                   {});
        return 0;
    });
    // The reference uses the very settings of the export, title included. The comparison is over
    // whole files, so differing tags would fail it just as differing audio would.
    AudioFileSupport::ExportPCM(raw, 2, 48000, f.session.duration())
        .write(reference, call.settings, 0, nullptr);
    EXPECT_TRUE(TestSupport::readFile(out) == TestSupport::readFile(reference));
    EXPECT_TRUE(noWorkFolder(f.bounces()));

    // Cancelled while mixing and encoding: the cancellation, and nothing left.
    std::filesystem::remove(out);
    for (const auto format : {AudioExportFormat::mp3, AudioExportFormat::aac, AudioExportFormat::alac}) {
        SCOPED_TRACE(AudioFileSupport::title(format));
        cancel = std::make_unique<AutopilotCore::PipelineCancellation>();
        call.settings.format = format;
        std::mutex lock;
        int seen = 0;
        // The callback can be called from a thread other than the test's, so the lock guards the
        // counter. Cancelling on the second mixing report, not the first, makes sure that work is
        // already under way. The test on the exact count cancels once, however many reports
        // follow.
        call.progress = [&](double, const std::string& text) {
            std::lock_guard guard(lock);
            if (text.rfind("Mischen", 0) == 0 && ++seen == 2)
                cancel->cancel();
        };
        EXPECT_EQ(exportError(f, f.bounces() + "/abbruch", call), Base::CancellationError().what());
        // The listing has no prefix filter, so it would show a partial output file as well as a
        // work folder. The finished MP3 was removed before the loop because it would appear here
        // too.
        EXPECT_EQ(entries(f.bounces()), std::vector<std::string>{});
    }
}

// An ALAC or AAC of the unchanged mix goes from the mixer to the encoder with no mix on disk: no work file
// but the encoded one while it mixes, and the file is the rendered mix encoded after it, sample for sample.
TEST_F(ExportJob, ALACAndAACStreamFromTheMixerWithoutAMixOnDisk) {
    SessionFolder f(folder);
    const std::string raw = home.tmp() + "/mix.f32";
    onWorker([&] {
        KorvelPodcast::StudioOfflineMixer().render(f.session, f.root, raw, 2, f.session.duration(), *cancel,
                                                   {});
        return 0;
    });
    const AudioFileSupport::ExportPCM mix(raw, 2, 48000, f.session.duration());
    for (const auto format : {AudioExportFormat::alac, AudioExportFormat::aac}) {
        SCOPED_TRACE(AudioFileSupport::title(format));
        Call call;
        call.settings.format = format;
        call.settings.bits = 24;
        call.settings.dither = false; // the whole file's dither would hang on its temporary name
        std::mutex lock;
        std::set<std::string> seen;
        int looks = 0;
        // Looks into the work folder while the job is mixing and collects the extensions of the
        // files in it. A mix written to disk on the way would add an extension of its own to the
        // set, and the comparison with the single encoded one would fail.
        call.progress = [&](double, const std::string& text) {
            if (text.rfind("Mischen", 0) != 0)
                return;
            std::lock_guard guard(lock);
            for (const auto& work : entries(f.bounces(), Job::workFolderPrefix)) {
                ++looks;
                for (const auto& file : entries(f.bounces() + "/" + work))
                    seen.insert(std::filesystem::path(file).extension().string());
            }
        };
        const std::string extension(AudioFileSupport::fileExtension(format));
        const std::string out = f.bounces() + "/folge." + extension;
        const AudioExportOutcome outcome = exportTo(f, out, call);
        // At least one work folder must have been inspected during mixing, otherwise the test
        // would say nothing about what lies on disk.
        EXPECT_GT(looks, 0);
        EXPECT_EQ(seen, std::set<std::string>{"." + extension});
        ASSERT_EQ(outcome.reports.size(), 1u);
        EXPECT_TRUE(noWorkFolder(f.bounces()));

        const std::string reference = home.tmp() + "/mix." + extension;
        KorvelPodcast::NativeAudioEncoder::write(mix, reference, call.settings, *cancel);
        // Both files pass through the same decoder before the comparison, so it is about the
        // samples and not about bytes of the container that may differ between two encodings.
        const auto pcm = [&](const std::string& file) {
            return run("ffmpeg -v error -i " + shellQuoted(file) + " -f s32le -");
        };
        const std::string got = pcm(out);
        if (format == AudioExportFormat::alac) {
            // Two channels of 4 bytes make 8 bytes per frame, so 192000 frames give 1,536,000
            // bytes. Only ALAC is held to this; the decoded length of an AAC may include codec
            // padding.
            EXPECT_EQ(got.size(), static_cast<std::size_t>(f.session.duration()) * 8);
        }
        EXPECT_TRUE(got == pcm(reference));
    }
}

// An MP3 whose segments will not join is written from the kept mix by one encoder: verified, the session's
// length, its tags.
TEST_F(ExportJob, MP3WhoseSegmentsFailIsWrittenByOneEncoder) {
    SessionFolder f(folder);
    // Over two standard segments of 1,024 codec frames after the first clip.
    const std::string medium = home.tmp() + "/lang.f32";
    // An MP3 frame at 48 kHz holds 1152 samples, so two segments of 1024 frames span 2,359,296
    // samples, about 49 s. The 55 s generated here go beyond that, which gives the encoder seams
    // to join and the test something to break.
    run(python() + "-c \"import numpy as n; t=n.arange(48000*55)/48000.0; "
                   "(0.3*n.sin(2*n.pi*220*t)*n.sin(2*n.pi*0.7*t)).astype('<f4').tofile('" +
        medium + "')\"");
    const auto longer = asset("Lang", medium);
    std::filesystem::copy_file(medium, f.root + "/Media/" + longer.filename);
    f.session.assets.push_back(longer);
    // The long clip starts at frame 144000, 3 s into the session, and plays its source from the
    // beginning to the end. The session is changed by hand here, so it is validated again before
    // the export.
    f.session.tracks[0].clips.push_back(
        PodcastCore::Clip::make(Base::UUID::random(), longer.id, "L", 144000, 0, longer.frames, 0, 0, 0));
    f.session.validate();

    // The switch takes no handle and stays on until it is reset. Tying it to a scope turns it off
    // even when an ASSERT returns early; left on, it would break the seams in later MP3 exports of
    // the same process.
    struct BrokenSeams {
        BrokenSeams() { ZBMP3BreakSeamsForTesting(1); }
        ~BrokenSeams() { ZBMP3BreakSeamsForTesting(0); }
    } broken;
    Call call;
    call.settings.format = AudioExportFormat::mp3;
    call.settings.title = "Folge 9";
    const std::string out = f.bounces() + "/folge.mp3";
    const AudioExportOutcome outcome = exportTo(f, out, call);
    ASSERT_EQ(outcome.reports.size(), 1u);
    // No tolerance here, unlike in the test over the formats: the single encoder must still
    // deliver a file that decodes to exactly the session's length.
    EXPECT_EQ(decoded(out).first, f.session.duration());
    EXPECT_NE(run("ffprobe -v error -show_entries format_tags=title -of default=nw=1 " + shellQuoted(out))
                  .find("TAG:title=Folge 9"),
              std::string::npos);
    EXPECT_TRUE(noWorkFolder(f.bounces()));
}

TEST_F(ExportJob, SelectionGivesExactLengthAndBWFTimeReference) {
    SessionFolder f(folder);
    for (int rate : {48000, 44100}) {
        Call call;
        call.settings.format = AudioExportFormat::bwf;
        call.settings.sampleRate = rate;
        call.settings.selectionOnly = true;
        // The range counts in session frames at 48 kHz, whatever rate the file gets.
        call.range = PodcastCore::EditRange(480000, 960000); // 10 s to 20 s, after the last clip
        const std::string out = f.bounces() + "/auswahl-" + std::to_string(rate) + ".wav";
        exportTo(f, out, call);
        // Walks the RIFF chunks from byte 12, behind the RIFF and WAVE header. Each step is 8
        // bytes of chunk header plus the size, plus a padding byte when the size is odd. In bext
        // the time reference follows 338 bytes of text fields as two little-endian 32-bit halves,
        // the low one first.
        const std::string script =
            "import struct,sys\n"
            "d=open(sys.argv[1],'rb').read()\n"
            "i=12\n"
            "while d[i:i+4]!=b'bext': "
            "i+=8+struct.unpack('<I',d[i+4:i+8])[0]+(struct.unpack('<I',d[i+4:i+8])[0]&1)\n"
            "lo,hi=struct.unpack('<II',d[i+8+338:i+8+346])\n"
            "print(lo+(hi<<32))\n";
        TestSupport::writeFile(home.tmp() + "/bext.py", script);
        // The time reference counts in samples of the file, not of the session. Ten seconds are
        // 480000 at 48 kHz and 441000 at 44.1 kHz, so a start copied without conversion would pass
        // the first round and fail the second.
        EXPECT_EQ(run(python() + shellQuoted(home.tmp() + "/bext.py") + " " + shellQuoted(out)),
                  std::to_string(rate * 10) + "\n");
        // The selection also lasts ten seconds, so the same number serves as the exact length,
        // even after the conversion to 44.1 kHz.
        EXPECT_EQ(run("soxi -s " + shellQuoted(out)), std::to_string(rate * 10) + "\n");
    }
}

TEST_F(ExportJob, CancelInEveryPhaseLeavesNothing) {
    SessionFolder f(folder);
    struct Row {
        const char* phase; // text the report starts or ends with
        int k;             // the k-th report of that phase cancels
    } rows[] = {
        {"Mischen", 2},
        {"Normalisierung messen …", 2},
        {"Codec wird geschrieben …", 2},
        {"Fertige Datei wird erneut decodiert und geprüft …", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phase);
        cancel = std::make_unique<AutopilotCore::PipelineCancellation>();
        Call call;
        // This combination makes one export go through the four phases of the table: peak
        // normalisation brings the measuring, MP3 the codec, the default verification the
        // decoding. Two separate tracks mean that more than one file has to be cleared away.
        call.settings.format = AudioExportFormat::mp3;
        call.settings.separateTracks = true;
        call.settings.normalization = ExportNormalization::peak;
        call.selected = {f.session.tracks[0].id, f.session.tracks[1].id};
        std::mutex lock;
        int seen = 0;
        call.progress = [&](double, const std::string& text) {
            std::lock_guard guard(lock);
            const std::string phase = row.phase;
            // The size check has to come before the subtraction: for a text shorter than the phase
            // the unsigned difference would wrap, and compare would throw std::out_of_range.
            const bool match = text.rfind(phase, 0) == 0 ||
                               (text.size() >= phase.size() &&
                                text.compare(text.size() - phase.size(), phase.size(), phase) == 0);
            if (match && ++seen == row.k)
                cancel->cancel();
        };
        EXPECT_EQ(exportError(f, f.bounces() + "/abbruch.mp3", call), Base::CancellationError().what());
        // Shows that the phase was really reached, so that a renamed progress text cannot pass
        // unnoticed.
        EXPECT_GE(seen, row.k);
        EXPECT_EQ(entries(f.bounces()), std::vector<std::string>{});
    }
}

// Work folders of exports a kill ended go with the next export into that folder, while one that another
// studio's running export holds stays. The holders are child processes, killed as a crash would end them.
TEST_F(ExportJob, AnExportSweepsTheWorkFoldersOfKilledRunsAndKeepsLiveOnes) {
    SessionFolder f(folder);
    // Starts a child that holds a work folder and returns once that folder exists. The child sends
    // its byte only after the folder is taken and mix.f32 is written and closed, and the parent
    // waits for it. The parent closes its write end first, so if the child dies early the read
    // returns 0 and the check fails instead of hanging.
    const auto holder = [&] {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            AudioFileSupport::ExportWorkFolder::Held held(f.bounces());
            std::ofstream(held.path() + "/mix.f32") << std::string(65536, '\0');
            (void)!::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        return child;
    };
    // SIGKILL cannot be caught, so the destructor of Held does not run and the folder stays on
    // disk. Waiting for the child guarantees that the process is gone before the next export looks
    // at its folder.
    const auto kill9 = [](pid_t child) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    };
    kill9(holder());
    const std::vector<std::string> leftover = entries(f.bounces(), Job::workFolderPrefix);
    ASSERT_EQ(leftover.size(), 1u);
    const pid_t other = holder();
    std::vector<std::string> live = entries(f.bounces(), Job::workFolderPrefix);
    // Taking a second folder may or may not clear the first. Erasing the known leftover from the
    // list leaves the live folder in either case, so the test does not depend on when the sweeping
    // happens.
    std::erase(live, leftover[0]);
    ASSERT_EQ(live.size(), 1u);

    exportTo(f, f.bounces() + "/folge.wav", Call{});
    // The folder of the killed child must go and the one still held must stay, along with no trace
    // of the export itself. Once the second holder is dead too, the next export removes its folder
    // as well.
    EXPECT_EQ(entries(f.bounces(), Job::workFolderPrefix), live);
    kill9(other);
    exportTo(f, f.bounces() + "/folge-2.wav", Call{});
    EXPECT_TRUE(noWorkFolder(f.bounces()));
}

TEST_F(ExportJob, FailedMoveRemovesTheFilesAlreadyMoved) {
    SessionFolder f(folder);
    Call call;
    call.settings.separateTracks = true;
    call.selected = {f.session.tracks[0].id, f.session.tracks[1].id};
    const std::string second = f.bounces() + "/Folge-Gast-Studio.wav";
    int verifications = 0;
    // Puts a directory at the second file's destination at the second verification report, when
    // the names are already chosen. A regular file cannot be renamed onto a directory, so the
    // second move fails after the first has succeeded.
    call.progress = [&](double, const std::string& text) {
        if (text == "Fertige Datei wird erneut decodiert und geprüft …" && ++verifications == 2)
            std::filesystem::create_directory(second);
    };
    EXPECT_NE(exportError(f, f.bounces() + "/Folge.wav", call).find("Umbenennen fehlgeschlagen"),
              std::string::npos);
    // The first file, already at its destination, has been taken back, and there is no work
    // folder. The directory remains because the job removes its own files, not what it found at a
    // name.
    EXPECT_EQ(entries(f.bounces()), std::vector<std::string>{"Folge-Gast-Studio.wav"});
    EXPECT_TRUE(std::filesystem::is_directory(second));
}

TEST_F(ExportJob, NamesOfTheDeliveredFiles) {
    SessionFolder f(folder);
    // Two tracks with the same name force a clash within a single export. The copied clip gets an
    // id of its own, so that no two clips in the session share one.
    f.session.tracks[2].name = "Host";
    f.session.tracks[2].clips.push_back(f.session.tracks[0].clips[0]);
    f.session.tracks[2].clips[0].id = Base::UUID::random();
    const auto host = f.session.tracks[0].id, guest = f.session.tracks[1].id, twin = f.session.tracks[2].id;
    const std::string b = f.bounces() + "/";
    TestSupport::writeFile(b + "Folge 12-Gast-Studio.L.wav", "alt");
    // The number goes to the single file whose name is taken, not to its pair. In the last row the
    // old Gast-Studio.L pushes the new left channel to "L.2" while the right one keeps the plain
    // name; the second Host clashes on both sides and gets a 2 on each.
    struct Row {
        ExportChannels channels;
        bool separate;
        std::vector<std::string> files;
    } rows[] = {
        {ExportChannels::split, false, {"Folge 12.L.wav", "Folge 12.R.wav"}},
        {ExportChannels::stereo,
         true,
         {"Folge 12-Host.wav", "Folge 12-Gast-Studio.wav", "Folge 12-Host.2.wav"}},
        {ExportChannels::split,
         true,
         {"Folge 12-Host.L.wav", "Folge 12-Host.R.wav", "Folge 12-Gast-Studio.L.2.wav",
          "Folge 12-Gast-Studio.R.wav", "Folge 12-Host.L.2.wav", "Folge 12-Host.R.2.wav"}},
    };
    // The rows are taken by reference because the distance from the start of the array, 0 to 2,
    // names the folder of the run. A copy would have an address outside the array.
    for (const Row& row : rows) {
        // Each row in a folder of its own holding the one old file.
        const std::string out = b + "run" + std::to_string(&row - rows);
        std::filesystem::create_directory(out);
        std::filesystem::copy_file(b + "Folge 12-Gast-Studio.L.wav", out + "/Folge 12-Gast-Studio.L.wav");
        Call call;
        call.settings.channels = row.channels;
        call.settings.separateTracks = row.separate;
        // The set has an order of its own, but the expected lists follow the order of the tracks.
        // The first row passes the selection too and still gets the whole mix, since separate
        // tracks are off.
        call.selected = {host, guest, twin};
        call.verify = false;
        const AudioExportOutcome outcome = exportTo(f, out + "/Folge 12.wav", call);
        std::vector<std::string> names;
        for (const auto& file : outcome.files)
            names.push_back(Base::FileIO::lastComponent(file));
        EXPECT_EQ(names, row.files);
        EXPECT_EQ(TestSupport::readFile(out + "/Folge 12-Gast-Studio.L.wav"), "alt");
        for (const auto& file : outcome.files)
            EXPECT_EQ(probe(file)["channels"], row.channels == ExportChannels::split ? 1 : 2) << file;
    }
    // One file replaces what lies at the destination, in one rename.
    TestSupport::writeFile(b + "Folge 12.wav", "alt");
    Call single;
    single.verify = false;
    // A single file takes the place of the old one, whereas the exports of several files above
    // step aside to a numbered name. The codec check proves that the text "alt" is gone.
    exportTo(f, b + "Folge 12.wav", single);
    EXPECT_EQ(probe(b + "Folge 12.wav")["codec_name"], "pcm_s24le");
}

TEST_F(ExportJob, BadInputLeavesTheDestinationAlone) {
    SessionFolder f(folder);
    const std::string outside = home.tmp() + "/Ausgabe";
    std::filesystem::create_directory(outside);
    // This folder lies inside a different .zbpod package, not in the session being exported. It
    // must be refused as well, so the rule cannot rest on a comparison with the session's own
    // root.
    const std::string package = home.tmp() + "/Alt.zbpod/Unter";
    std::filesystem::create_directories(package);
    const std::string misplaced = "Export bitte in Bounced Files oder außerhalb der Session ablegen.";
    Call invalid;
    // Each Call breaks one rule: a peak target above full scale, a selection without a range, a
    // track id that matches no track, and a loudness target over a range behind the last clip,
    // where there is only silence to measure.
    invalid.settings.peakDBFS = 1;
    Call noRange;
    noRange.settings.selectionOnly = true;
    Call noTracks;
    noTracks.settings.separateTracks = true;
    noTracks.selected = {Base::UUID::random()};
    Call silent;
    silent.settings.selectionOnly = true;
    silent.settings.normalization = ExportNormalization::loudness;
    silent.range = PodcastCore::EditRange(480000, 960000);
    struct Row {
        std::string destination;
        Call call;
        std::string error;
    } rows[] = {
        {outside + "/a.wav", invalid, "Ungültige Exporteinstellungen."},
        {outside + "/a.wav", noRange, "Exportbereich fehlt."},
        {f.root + "/a.wav", {}, misplaced},
        {f.root + "/Audio Files/a.wav", {}, misplaced},
        {package + "/a.wav", {}, misplaced},
        {outside + "/a.wav", noTracks, "Keine Exportspuren ausgewählt."},
        {outside + "/a.wav", silent,
         "Zu wenig gültiges Audio für R128. Peak-Normalisierung oder Aus wählen."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination + " " + row.error);
        EXPECT_EQ(exportError(f, row.destination, row.call), row.error);
        EXPECT_FALSE(exists(row.destination));
    }
    // The silent export fails only when its loudness is measured, after the job has begun its
    // work, so this also shows that a late failure leaves no work folder.
    EXPECT_EQ(entries(outside), std::vector<std::string>{});
    EXPECT_EQ(entries(f.root + "/Audio Files"), std::vector<std::string>{});

    // A FIFO or a link planted at the final name is refused; the link's target stays as it was.
    const std::string victim = home.tmp() + "/fremd.txt";
    TestSupport::writeFile(victim, "fremd");
    ASSERT_EQ(::symlink(victim.c_str(), (outside + "/link.wav").c_str()), 0);
    ASSERT_EQ(::mkfifo((outside + "/fifo.wav").c_str(), 0600), 0);
    Call plain;
    plain.verify = false;
    for (const char* name : {"/link.wav", "/fifo.wav"}) {
        // name + 1 skips the slash, since the message gives the bare file name.
        EXPECT_EQ(exportError(f, outside + name, plain),
                  std::string("Exportziel ist keine reguläre Datei: ") + (name + 1));
    }
    EXPECT_EQ(TestSupport::readFile(victim), "fremd");
    EXPECT_TRUE(std::filesystem::is_symlink(outside + "/link.wav"));
    // Link and FIFO are still there and nothing has been added; a rename over either name would
    // have replaced it with a regular file and left the list unchanged, which is why the link
    // itself is checked as well.
    EXPECT_EQ(entries(outside), (std::vector<std::string>{"fifo.wav", "link.wav"}));
}

TEST_F(ExportJob, FullDiskInAChildLeavesNothing) {
    SessionFolder f(folder);
    const std::string outside = home.tmp() + "/Voll";
    std::filesystem::create_directory(outside);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // The export runs in a child because the file size limit applies to the whole process and,
    // with the hard limit lowered too, an ordinary process could not raise it again for later
    // tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // 1 << 20 is 1,048,576 bytes, while the stereo float mix needs 192000 × 8 = 1,536,000, so
        // writing fails partway through. With SIGXFSZ ignored, the write returns an error that the
        // job can report; by default the signal would end the child.
        rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Stays in place if the export goes through against expectation, so the parent sees a
        // wrong message and not an empty one. Exceptions do not cross to the parent, hence the
        // text through the pipe.
        std::string message = "kein Fehler";
        try {
            // The child has one thread: the mixer prepares on it directly.
            AutopilotCore::PipelineCancellation token;
            Job::run(f.session, f.root, outside + "/voll.wav", {}, std::nullopt, {}, token, true, {});
        } catch (const std::exception& error) {
            message = error.what();
        }
        (void)!::write(pipe[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string message;
    char buffer[512];
    // Reads until end of file, which comes only when no write end is open any more. That is why
    // the parent closes its own copy before this loop.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(message, "Die Mischung konnte nicht geschrieben werden: Datei ist zu groß.");
    // The partly written mix and its work folder must be gone, although the failure came in the
    // middle of writing.
    EXPECT_EQ(entries(outside), std::vector<std::string>{});
}

} // namespace
