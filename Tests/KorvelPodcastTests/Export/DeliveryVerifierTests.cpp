// The delivery verifier on real files from sox, lame, ffmpeg and python3: a report whose digest is
// sha256sum's, the stored rate of AIFF and CAF, edges scaled to the file's rate, and the wording of every
// refusal (phase and decoded-frame counter, bare cancellation).

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Export/NativeDeliveryVerifier.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace ExportTest;
namespace Verifier = KorvelPodcast::NativeDeliveryVerifier;

namespace {

// The expectation most tests start from: `frames` frames at 44.1 kHz, stereo, with a ceiling of -1
// dBTP. Callers pass 88200, the two seconds that sox() writes at 44100, and then change only the
// field under test.
AudioFileSupport::DeliveryExpectations stereo44k(std::int64_t frames) {
    AudioFileSupport::DeliveryExpectations expected;
    expected.frames = frames;
    expected.rate = 44100;
    expected.channels = 2;
    expected.ceilingDBTP = -1;
    return expected;
}

// Generates two seconds of a quiet 440 Hz sine from no input file. `options` stands before the
// output name because sox applies format options to the file that follows them, so they set the
// rate, channels and bits of the result.
std::string sox(const std::string& folder, const std::string& name, const std::string& options) {
    const std::string file = folder + "/" + name;
    run("sox -n " + options + " " + shellQuoted(file) + " synth 2 sine 440 vol 0.2 2>/dev/null");
    return file;
}

// Sets the CAF's stored rate (the desc chunk's big-endian double) to an exact value.
void setCAFRate(const std::string& file, double rate) {
    // Offset 20 is the 8-byte file header plus the 12-byte header of the desc chunk, which CAF
    // requires to come first. Opening with r+b overwrites the eight bytes in place and leaves the
    // audio alone. std::to_string keeps six decimals, enough for 44100.004.
    TestSupport::runPython(R"PY(
import struct, sys
f = open(sys.argv[1], "r+b")
f.seek(20)
f.write(struct.pack(">d", float(sys.argv[2])))
)PY",
                           {file, std::to_string(rate)});
}

// The start of a refusal from a call that passed "Format" as the format name. The closing colon
// and space matter: the table in RefusalsNamePhaseAndCounter takes a message ending that way as a
// beginning to match, not as the whole text.
std::string prefix(const std::string& phase, std::int64_t frames) {
    return "Exportkontrolle · Format · " + phase + " bei " + std::to_string(frames) + " decodierten Frames: ";
}

TEST(DeliveryVerifier, EveryFormatMeasuresAgainstSha256sum) {
    TestSupport::TempFolder folder("export-verify");
    AutopilotCore::PipelineCancellation cancel;
    const std::string wav = sox(folder.path, "ton.wav", "-r 44100 -c 2 -b 16");
    const std::string bwf = folder.path + "/ton-bwf.wav";
    // The bext chunk puts metadata into the WAV, and the samples become 24 bit, so this file
    // differs from the plain one in both header and sample size while its length stays 88200
    // frames.
    run("ffmpeg -loglevel quiet -i " + shellQuoted(wav) + " -write_bext 1 -c:a pcm_s24le " +
        shellQuoted(bwf));
    const std::string aiff = sox(folder.path, "ton.aiff", "-r 44100 -c 2 -b 16");
    const std::string caf = sox(folder.path, "ton.caf", "-r 44100 -c 2 -b 16");
    const std::string mp3 = folder.path + "/ton.mp3";
    run("lame --quiet -b 128 " + shellQuoted(wav) + " " + shellQuoted(mp3));
    const std::string aac = folder.path + "/ton.m4a";
    run("ffmpeg -loglevel quiet -i " + shellQuoted(wav) + " -c:a aac -b:a 128k " + shellQuoted(aac));
    const std::string alac = folder.path + "/ton-alac.m4a";
    run("ffmpeg -loglevel quiet -i " + shellQuoted(wav) + " -c:a alac " + shellQuoted(alac));
    for (const std::string& file : {wav, bwf, aiff, caf, mp3, aac, alac}) {
        SCOPED_TRACE(file);
        auto expected = stereo44k(88200);
        const bool lossy = file == mp3 || file == aac;
        // Lossy codecs add delay and padding, so mp3 and aac may be off by 44100 / 20 = 2205
        // frames, 50 ms. For the other formats the tolerance is 0, which turns the frame check
        // below into equality.
        expected.durationTolerance = lossy ? 44100 / 20 : 0;
        // The audio reference is an arbitrary marker; the report must hand it back unchanged.
        const auto report = Verifier::verify(file, expected, Base::Bytes(32, 7), cancel, "Format");
        // sha256sum prints the digest as 64 hex digits followed by the file name, which substr
        // cuts off.
        EXPECT_EQ(report.fileSHA256, run("sha256sum " + shellQuoted(file)).substr(0, 64));
        EXPECT_EQ(report.sampleRate, 44100);
        EXPECT_EQ(report.channels, 2);
        EXPECT_LE(std::llabs(report.decodedFrames - 88200), expected.durationTolerance);
        EXPECT_EQ(report.audioReference, Base::Bytes(32, 7));
    }

    // The stored rate counts, not the integer libsndfile makes of it.
    setCAFRate(caf, 44100.004);
    // 0.004 Hz off is accepted and reported as 44100, while 0.02 Hz off is refused below, although
    // both round to the same integer.
    EXPECT_EQ(Verifier::verify(caf, stereo44k(88200), {}, cancel, "Format").sampleRate, 44100);
    setCAFRate(caf, 44100.02);
    EXPECT_EQ(failure([&] { Verifier::verify(caf, stereo44k(88200), {}, cancel, "Format"); }),
              prefix("Dateiformat lesen", 0) + "Exportdatei hat kein prüfbares Mono-/Stereoformat.");
}

TEST(DeliveryVerifier, RefusalsNamePhaseAndCounter) {
    TestSupport::TempFolder folder("export-verify-refusals");
    AutopilotCore::PipelineCancellation cancel;
    const std::string wav = sox(folder.path, "ton.wav", "-r 44100 -c 2 -b 16");
    const std::string threeChannels = sox(folder.path, "drei.wav", "-r 44100 -c 3 -b 16");
    // Mono is an allowed layout, so the refusal of this file comes from its rate of 7999 Hz.
    const std::string slow = sox(folder.path, "langsam.wav", "-r 7999 -c 1 -b 16");
    const std::string empty = sox(folder.path, "leer.wav", "-r 44100 -c 2 -b 16");
    // Overwrites the two-second file just made with one that has a header but no frames. It
    // therefore gets past opening and format reading and fails only in the measurement, with the
    // counter still at 0.
    run("sox -n -r 44100 -c 2 -b 16 " + shellQuoted(empty) + " trim 0 0 2>/dev/null");
    // A WAV whose data chunk promises two seconds but holds 16,384 frames.
    const std::string cut = folder.path + "/gekuerzt.wav";
    // 44 bytes of header plus 16384 frames of 4 bytes (two 16-bit channels) make 65580 bytes. The
    // header still promises 88200 frames, so the refusal's counter must show 16384, the point
    // where the data ran out.
    run("cp " + shellQuoted(wav) + " " + shellQuoted(cut) + " && truncate -s " +
        std::to_string(44 + 16384 * 4) + " " + shellQuoted(cut));
    const std::string link = folder.path + "/link.wav";
    // The link points to a valid WAV, so only its being a link can cause the refusal.
    ASSERT_EQ(::symlink(wav.c_str(), link.c_str()), 0);
    const std::string fifo = folder.path + "/fifo.wav";
    // Nobody writes to this pipe, and an ordinary open for reading would block until someone did.
    // The file type has to be checked before the file is opened, or the test hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = folder.path + "/text.wav";
    TestSupport::writeFile(text, "kein Audio");
    // Paired below with a file that does not exist: the expected message is about the request,
    // which shows that the expectations are checked before the path is looked at.
    auto badRate = stereo44k(88200);
    badRate.rate = 7999;
    auto noChannels = stereo44k(88200);
    noChannels.channels = 0;
    const std::string layout = "Exportdatei hat kein prüfbares Mono-/Stereoformat.";
    struct Row {
        std::string file;
        AudioFileSupport::DeliveryExpectations expected;
        std::string message; // exact, or a prefix when it ends in ": "
    } rows[] = {
        {folder.path + "/fehlt.wav", badRate,
         prefix("Prüfauftrag", 0) + "Ungültiges erwartetes Audioformat."},
        {wav, noChannels, prefix("Prüfauftrag", 0) + "Ungültiges erwartetes Audioformat."},
        {folder.path + "/fehlt.wav", stereo44k(88200),
         prefix("Dateieigenschaften", 0) + "Datei oder Ordner nicht gefunden [POSIX / 2]"},
        {link, stereo44k(88200), prefix("Dateieigenschaften", 0) + "Exportdatei ist keine reguläre Datei."},
        {fifo, stereo44k(88200), prefix("Dateieigenschaften", 0) + "Exportdatei ist keine reguläre Datei."},
        {folder.path, stereo44k(88200),
         prefix("Dateieigenschaften", 0) + "Exportdatei ist keine reguläre Datei."},
        {text, stereo44k(88200), prefix("Datei öffnen", 0)},
        {threeChannels, stereo44k(88200), prefix("Dateiformat lesen", 0) + layout},
        {slow, stereo44k(88200), prefix("Dateiformat lesen", 0) + layout},
        {cut, stereo44k(88200),
         prefix("Audio decodieren", 16384) + "Decoder lieferte einen unvollständigen PCM-Puffer."},
        {empty, stereo44k(88200), prefix("Messung und Dateifingerprint", 0)},
    };
    for (const Row& row : rows) {
        // failure() returns an empty string when nothing is thrown, so a file accepted by mistake
        // fails either comparison below.
        const std::string error =
            failure([&] { Verifier::verify(row.file, row.expected, {}, cancel, "Format"); });
        if (row.message.ends_with(": "))
            EXPECT_EQ(error.rfind(row.message, 0), 0U) << row.file << ": " << error;
        else
            EXPECT_EQ(error, row.message) << row.file;
    }
    // The table checks only the beginning of this message; here the library's own error tag must
    // appear in it too.
    EXPECT_NE(failure([&] {
                  Verifier::verify(text, stereo44k(88200), {}, cancel, "Format");
              }).find(" [libsndfile / "),
              std::string::npos);
    // Without a format name the file's own name stands there.
    EXPECT_EQ(failure([&] { Verifier::verify(slow, stereo44k(88200), {}, cancel, std::nullopt); }),
              "Exportkontrolle · langsam.wav · Dateiformat lesen bei 0 decodierten Frames: " + layout);
}

// Broken container headers end in a message, never in a crash or an endless chunk walk.
TEST(DeliveryVerifier, BrokenHeadersAreRefused) {
    TestSupport::TempFolder folder("export-verify-headers");
    AutopilotCore::PipelineCancellation cancel;
    // Each file breaks one thing: a chunk size of 0xFFFFFFFF, a COMM chunk promising 18 bytes but
    // holding 2, an 80-bit sample rate that is NaN, a CAF ending right after the desc tag, and a
    // fmt chunk whose byte rate and block align are 0. The raw string passes the backslash escapes
    // to Python untouched.
    const std::string script = R"(
import struct, sys
d = sys.argv[1]
open(d + '/riesig.aiff', 'wb').write(b'FORM' + struct.pack('>I', 40) + b'AIFF' + b'JUNK' + b'\xff' * 4 + b'\0' * 16)
open(d + '/kurz.aiff', 'wb').write(b'FORM' + struct.pack('>I', 12) + b'AIFF' + b'COMM' + struct.pack('>I', 18) + b'\0\2')
open(d + '/nan.aiff', 'wb').write(b'FORM' + struct.pack('>I', 30) + b'AIFF' + b'COMM' + struct.pack('>I', 18) +
    struct.pack('>hIh', 2, 10, 16) + b'\x7f\xff' + b'\xff' * 8)
open(d + '/kurz.caf', 'wb').write(b'caff\0\1\0\0desc')
open(d + '/block0.wav', 'wb').write(b'RIFF' + struct.pack('<I', 36) + b'WAVE' + b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 2, 44100, 0, 0, 16) +
    b'data' + struct.pack('<I', 400) + b'\0' * 8)
)";
    TestSupport::runPython(script, {folder.path});
    for (const char* name : {"riesig.aiff", "kurz.aiff", "nan.aiff", "kurz.caf", "block0.wav"}) {
        const std::string error = failure(
            [&] { Verifier::verify(folder.path + "/" + name, stereo44k(88200), {}, cancel, "Format"); });
        // Only the common beginning is compared, so the phase in which each file is refused stays
        // open.
        EXPECT_EQ(error.rfind("Exportkontrolle · Format · ", 0), 0U) << name << ": " << error;
    }
}

TEST(DeliveryVerifier, EdgesScaleInOrderWithDuplicates) {
    TestSupport::TempFolder folder("export-verify-edges");
    AutopilotCore::PipelineCancellation cancel;
    const std::string wav = sox(folder.path, "ton.wav", "-r 44100 -c 2 -b 16");
    auto expected = stereo44k(96000);
    // 96000 frames at 48 kHz last the same two seconds as the file's 88200 at 44.1 kHz. A file
    // rate that differs from the expected one is thus no refusal; the edges are converted instead,
    // 24000 becoming 22050.
    expected.rate = 48000;
    expected.frames = 96000;
    // Wide enough that the differing frame counts cannot cause a refusal, which leaves the edges
    // as the subject of the test.
    expected.durationTolerance = 96000;
    // 48,000 → 44,100 and 1 → 1 (0.91875); a duplicate, a 0 and an edge out of order are kept for the
    // analysis, which must neither refuse nor trip over them.
    expected.editEdges = {48000, 1, 48000, 0, 24000};
    const auto report = Verifier::verify(wav, expected, {}, cancel, "Format");
    // The report carries the file's own rate and length, not the expected ones.
    EXPECT_EQ(report.sampleRate, 44100);
    EXPECT_EQ(report.decodedFrames, 88200);
}

TEST(DeliveryVerifier, ChangeDuringMeasurementAndCancellation) {
    TestSupport::TempFolder folder("export-verify-change");
    AutopilotCore::PipelineCancellation cancel;
    const std::string wav = sox(folder.path, "ton.wav", "-r 44100 -c 2 -b 16");
    const std::string copy = folder.path + "/kopie.wav";
    run("cp " + shellQuoted(wav) + " " + shellQuoted(copy));
    // The changes build on each other: each round verifies the file as the previous one left it,
    // so their order matters.
    struct Change {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"touch", [&] { run("touch -d '2001-01-01 00:00:00.5' " + shellQuoted(wav)); }},
        {"same size and time, new file",
         [&] {
             // The copy takes over the original's modification time and then its name. Size and
             // time now match, so comparing those two alone would miss the swap. The rename uses
             // up the copy, so this works once.
             run("touch -r " + shellQuoted(wav) + " " + shellQuoted(copy) + " && mv " + shellQuoted(copy) +
                 " " + shellQuoted(wav));
         }},
        {"append", [&] { std::ofstream(wav, std::ios::app) << 'x'; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // The hook changes the file once all 88200 frames are decoded, hence the full counter in
        // the expected message.
        Verifier::setAfterMeasurementHookForTesting(change.apply);
        EXPECT_EQ(failure([&] { Verifier::verify(wav, stereo44k(88200), {}, cancel, "Format"); }),
                  prefix("Messung und Dateifingerprint", 88200) +
                      "Exportdatei wurde während der Prüfung verändert.");
    }
    // The hook stays set until replaced, and its lambdas refer to this test's local paths, so it
    // must not outlive the test.
    Verifier::setAfterMeasurementHookForTesting({});
    // Comes last because the rounds above share this cancellation object.
    cancel.cancel();
    // Compared as a whole, so a phase or counter in front of the cancellation text would fail.
    EXPECT_EQ(failure([&] { Verifier::verify(wav, stereo44k(88200), {}, cancel, std::nullopt); }),
              Base::CancellationError().what());
}

} // namespace
