// The delivery verifier on real files: a report whose digest is sha256sum's and whose edges are scaled
// to the file's rate, and the refusals (bad expectations, links, FIFOs, files that are no audio).

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Export/NativeDeliveryVerifier.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ExportTest;
namespace Verifier = KorvelPodcast::NativeDeliveryVerifier;

namespace {

TEST(DeliveryVerifier, ReportsAndRefusals) {
    TestSupport::TempFolder folder("export-verify");
    AutopilotCore::PipelineCancellation cancel;
    const std::string wav = folder.path + "/ton.wav";
    const std::string mp3 = folder.path + "/ton.mp3";
    run("sox -n -r 44100 -c 2 -b 16 " + shellQuoted(wav) + " synth 2 sine 440 vol 0.2 2>/dev/null");
    run("lame --quiet -b 128 " + shellQuoted(wav) + " " + shellQuoted(mp3));
    AudioFileSupport::DeliveryExpectations expected;
    expected.frames = 88200;
    expected.rate = 44100;
    expected.channels = 2;
    expected.ceilingDBTP = -1;
    for (const std::string& file : {wav, mp3}) {
        SCOPED_TRACE(file);
        expected.durationTolerance = file == mp3 ? 44100 / 20 : 0;
        const auto report = Verifier::verify(file, expected, Base::Bytes(32, 7), cancel, "Format");
        EXPECT_EQ(report.fileSHA256, run("sha256sum " + shellQuoted(file)).substr(0, 64));
        EXPECT_EQ(report.sampleRate, 44100);
        EXPECT_EQ(report.channels, 2);
        EXPECT_LE(std::llabs(report.decodedFrames - 88200), expected.durationTolerance);
        EXPECT_EQ(report.audioReference, Base::Bytes(32, 7));
    }

    const std::string link = folder.path + "/link.wav";
    ASSERT_EQ(::symlink(wav.c_str(), link.c_str()), 0);
    const std::string fifo = folder.path + "/fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = folder.path + "/text.wav";
    TestSupport::writeFile(text, "kein Audio");
    AudioFileSupport::DeliveryExpectations badRate = expected;
    badRate.rate = 7999;
    struct Row {
        std::string file;
        AudioFileSupport::DeliveryExpectations expected;
        std::string prefix;
    } rows[] = {
        {wav, badRate, "Ungültiges erwartetes Audioformat."},
        {link, expected, "Exportkontrolle · WAV · Öffnen bei 0 decodierten Frames: "},
        {fifo, expected, "Exportkontrolle · WAV · Öffnen bei 0 decodierten Frames: keine reguläre Datei"},
        {text, expected, "Exportkontrolle · WAV · Öffnen bei 0 decodierten Frames: "},
    };
    for (const Row& row : rows) {
        const std::string error =
            failure([&] { Verifier::verify(row.file, row.expected, {}, cancel, "WAV"); });
        EXPECT_EQ(error.rfind(row.prefix, 0), 0U) << row.file << ": " << error;
    }
    cancel.cancel();
    EXPECT_EQ(failure([&] { Verifier::verify(wav, expected, {}, cancel, std::nullopt); }),
              Base::CancellationError().what());
}

} // namespace
