// The delivery review commands on a real WAV: the file check against sha256sum's digest, the audition
// ranges and what the null device plays, the stop by play, decisions and removals as undo steps, and the
// report saved as JSON (read back by python3).

#include "Base/JSONCoding.hpp"
#include "KorvelPodcast/Engine/FilePlayer.hpp"
#include "KorvelPodcast/Export/DeliveryReviewDisplay.hpp"
#include "KorvelPodcast/Export/StudioDeliveryReview.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace ExportTest;
using namespace KorvelPodcast;
namespace Review = KorvelPodcast::StudioDeliveryReview;
using PodcastCore::DeliveryDecision;
using PodcastCore::DeliveryFinding;
using PodcastCore::DeliveryReport;

namespace {

TEST(DeliveryAudition, RangesAroundFindings) {
    // A short finding plays with 1 s on each side: 10.0–10.5 s gives 9.0–11.5 s. The minute from
    // 60 to 120 s plays at its edges alone, 1 s outside and 3 s inside each: 59–63 and 117–121. At
    // the file's start 0.2 - 1 becomes 0, and the range still runs 2 s instead of ending at 0.5 +
    // 1 = 1.5.
    struct Row {
        double start, end, duration;
        std::vector<std::pair<double, double>> expected;
    } rows[] = {
        {10.0, 10.5, 600, {{9.0, 11.5}}},
        {60, 120, 600, {{59, 63}, {117, 121}}},
        {0.2, 0.5, 600, {{0, 2.0}}},
        {599.5, 600, 600, {{598.5, 600}}}, // cut at the file's end
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        // Rounded, not cast: a product of a decimal fraction and the rate can land just below the
        // whole number, and truncation would then move the finding by a frame.
        const auto finding = DeliveryFinding::make(
            PodcastCore::DeliveryFindingKind::quietInterval, PodcastCore::DeliverySeverity::review, "x",
            std::llround(row.start * 48000), std::llround(row.end * 48000));
        EXPECT_EQ(
            DeliveryReviewDisplay::auditionRanges(std::vector<DeliveryFinding>{finding}, 48000, row.duration),
            row.expected);
    }
    using Ranges = std::vector<std::pair<double, double>>;
    EXPECT_EQ(DeliveryReviewDisplay::auditionRanges({}, 48000, 600), (Ranges{{0, 8}}));
    EXPECT_EQ(DeliveryReviewDisplay::auditionRanges({}, 48000, 3), (Ranges{{0, 3}}));
}

// MP3 and M4A decode through FFmpeg; the ticks move from one range to the next and end the audition.
TEST(DeliveryAudition, PlayerDecodesCompressedFilesAndTicksThroughRanges) {
    TestSupport::TempFolder folder("delivery-player");
    const std::string wav = folder.path + "/ton.wav";
    run("sox -n -r 44100 -c 1 -b 16 " + shellQuoted(wav) + " synth 3 sine 440 vol 0.3 2>/dev/null");
    const std::string mp3 = folder.path + "/ton.mp3";
    run("lame --quiet -b 128 " + shellQuoted(wav) + " " + shellQuoted(mp3));
    const std::string m4a = folder.path + "/ton.m4a";
    run("ffmpeg -loglevel quiet -i " + shellQuoted(wav) + " -c:a aac " + shellQuoted(m4a));
    Platform::Audio::NullAudioDevice* device = nullptr;
    DeliveryReviewDisplay display;
    display.engines = [&] {
        Platform::Audio::NullDeviceSettings settings;
        settings.sampleRate = 44100;
        settings.convertsRate = true;
        auto made = std::make_unique<Platform::Audio::NullAudioDevice>(settings);
        device = made.get();
        return made;
    };
    // audition() does not compare the file with the report, so the empty digest and the zero size
    // and frame counts do no harm; the length comes from the decoded file. The rate does matter,
    // since it turns a finding's frames into seconds.
    auto report = DeliveryReport::make(mp3, "", 0, 44100, 1, 0, {}, 0, 44100, 1, {}, {});
    for (const std::string& file : {mp3, m4a}) {
        SCOPED_TRACE(file);
        report.filePath = file;
        // 0–0.1 s becomes the range from 0 to 2.0 s, and the finding at 2.0–2.1 s starts its range
        // at 1.0 s. The two overlap and still stay separate, so the sound between 1.0 and 2.0 s is
        // played twice.
        const auto early = DeliveryFinding::make(PodcastCore::DeliveryFindingKind::quietInterval,
                                                 PodcastCore::DeliverySeverity::review, "a", 0, 4410);
        const auto late = DeliveryFinding::make(PodcastCore::DeliveryFindingKind::quietInterval,
                                                PodcastCore::DeliverySeverity::review, "b", 88200, 92610);
        display.audition(file, report, {early, late}, 0);
        ASSERT_TRUE(display.playing());
        // MP3 and AAC encoders pad the sound, so the length is near 3 s but need not equal it.
        EXPECT_NEAR(display.player->duration(), 3.0, 0.1);
        EXPECT_EQ(display.ranges.size(), 2U);
        device->pump(44100 * 2 + 512); // past the first range's end at 2.0 s
        // tick() is called by hand after pumping. It finds the position, 88712 / 44100 = 2.01 s,
        // past the first range, drops that range and seeks back to 1.0 s, where the second one
        // begins.
        display.tick();
        ASSERT_EQ(display.ranges.size(), 1U);
        EXPECT_NEAR(display.player->currentTime(), 1.0, 1e-6);
        // From 1.0 s, three more seconds run past the end of the file. With no range left, tick()
        // ends the audition and releases the player, so the next file starts from a stopped
        // display and gets a new device.
        device->pump(44100 * 3);
        display.tick();
        EXPECT_FALSE(display.playing());
        EXPECT_FALSE(display.player);
    }
    // A rate of 0 would put every range at NaN.
    report.sampleRate = 0;
    EXPECT_EQ(failure([&] { display.audition(mp3, report, {}, 0); }), "Ungültiges erwartetes Audioformat.");
    report.sampleRate = 44100;
    const std::string fifo = folder.path + "/fifo.mp3";
    // An ordinary open of a fifo waits for a writer, and none comes here, so the file type has to
    // be refused before any reading. Mode 0600 keeps permissions from being the reason.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(failure([&] { display.audition(fifo, report, {}, 0); }),
              "Audiodatei ist keine reguläre Datei.");
}

class DeliveryReviewStore : public AppTest::StoreTest {
  protected:
    Platform::Audio::NullAudioDevice* device = nullptr;
    std::string wav;
    DeliveryReport report;

    StudioStore& storeWithReport() {
        auto env = environment();
        env.playbackEngines = [this] {
            Platform::Audio::NullDeviceSettings settings;
            settings.sampleRate = 44100;
            settings.convertsRate = true;
            auto made = std::make_unique<Platform::Audio::NullAudioDevice>(settings);
            made->reserveRecording(44100);
            device = made.get();
            return made;
        };
        StudioStore& s = makeStore(std::move(env));
        wav = home.tmp() + "/Folge 12.final.wav";
        run("sox -n -r 44100 -c 2 -b 16 " + shellQuoted(wav) + " synth 3 sine 440 vol 0.3 2>/dev/null");
        struct stat st {};
        ::stat(wav.c_str(), &st);
        std::vector<DeliveryFinding> findings{
            DeliveryFinding::make(PodcastCore::DeliveryFindingKind::quietInterval,
                                  PodcastCore::DeliverySeverity::review, "Pause", 44100, 66150)};
        report = DeliveryReport::make(wav, run("sha256sum " + shellQuoted(wav)).substr(0, 64), st.st_size,
                                      44100, 2, 132300, {}, 132300, 44100, 2, {}, findings);
        PodcastCore::Session session = s.session();
        session.deliveryReports = std::vector<DeliveryReport>{report};
        s.setSession(session);
        return s;
    }
    // nullopt asks for the check alone, a list for the check and then the audition, and an empty
    // list for an audition from the file's start. The store must be busy right after the call, or
    // the wait would end before the check had done anything.
    void verifyAndWait(StudioStore& s, const std::optional<std::vector<DeliveryFinding>>& audition) {
        Review::verifyDeliveryFile(s, report, audition);
        ASSERT_TRUE(s.isBusy());
        ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(20)));
    }
};

TEST_F(DeliveryReviewStore, CheckThenAuditionWhatTheDevicePlays) {
    StudioStore& s = storeWithReport();
    verifyAndWait(s, std::nullopt);
    EXPECT_EQ(deliveryDisplay(s).message(), Review::unchangedText);
    EXPECT_FALSE(deliveryDisplay(s).error());
    EXPECT_FALSE(deliveryDisplay(s).playing());

    verifyAndWait(s, report.findings);
    ASSERT_TRUE(deliveryDisplay(s).playing()) << deliveryDisplay(s).error().value_or("");
    // The finding at 1.0–1.5 s plays from 0 s to 2.5 s.
    EXPECT_EQ(deliveryDisplay(s).ranges, (std::vector<std::pair<double, double>>{{0, 2.5}}));
    ASSERT_NE(device, nullptr);
    device->pump(4096);
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> decoded(4096 * 2);
    ASSERT_EQ(sf_readf_float(file, decoded.data(), 4096), 4096);
    sf_close(file);
    const auto& recorded = device->recordedOutput();
    ASSERT_EQ(recorded.size(), 2U);
    ASSERT_GE(recorded[0].size(), 4096U);
    // File frame k lies at 2k and 2k + 1, one float per channel, while the device keeps one vector
    // per channel. Exact equality holds because the range starts at frame 0 and the device runs at
    // the file's rate; a range with a later start would need an offset here.
    for (std::size_t k = 0; k < 4096; ++k) {
        ASSERT_EQ(recorded[0][k], decoded[2 * k]) << k;
        ASSERT_EQ(recorded[1][k], decoded[2 * k + 1]) << k;
    }
    EXPECT_NEAR(deliveryDisplay(s).player->currentTime(), 4096.0 / 44100, 1e-9);

    // Play stops the audition at once; so does removing the report, which undo brings back.
    s.playPause();
    EXPECT_FALSE(deliveryDisplay(s).playing());
    EXPECT_FALSE(deliveryDisplay(s).player);
    verifyAndWait(s, std::vector<DeliveryFinding>{});
    EXPECT_EQ(deliveryDisplay(s).ranges, (std::vector<std::pair<double, double>>{{0, 3}}));
    const auto undo = undoCounts(s).undoCount();
    // An unknown id changes nothing and leaves no undo step. The known report is then removed
    // while its audition plays, and that has to end the audition too.
    Review::removeDeliveryReport(s, Base::UUID::random());
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    Review::removeDeliveryReport(s, report.id);
    EXPECT_FALSE(deliveryDisplay(s).playing());
    EXPECT_TRUE(s.session().deliveryReports.empty());
    s.undo();
    ASSERT_EQ(s.session().deliveryReports.size(), 1U);

    // A device that is gone.
    deliveryDisplay(s).deviceAvailable = [](std::uint32_t) { return false; };
    EXPECT_EQ(failure([&] { deliveryDisplay(s).audition(wav, report, report.findings, 7); }),
              "Ausgewählter Audioausgang ist nicht verfügbar.");
    EXPECT_FALSE(deliveryDisplay(s).playing());
}

TEST_F(DeliveryReviewStore, ChangedOrStrangeFilesPlayNothing) {
    StudioStore& s = storeWithReport();
    {
        // Opening with in and out but no trunc overwrites one byte in place, so the size still
        // matches the report and the digest has to reveal the change. The block closes the stream,
        // which writes the byte out before the check reads the file.
        std::fstream edit(wav, std::ios::in | std::ios::out | std::ios::binary);
        edit.seekp(1000);
        edit.put('\x55');
    }
    verifyAndWait(s, report.findings);
    EXPECT_EQ(deliveryDisplay(s).error(), std::string(Review::changedText));
    EXPECT_EQ(deliveryDisplay(s).message(), "");
    EXPECT_FALSE(deliveryDisplay(s).playing());
    EXPECT_FALSE(deliveryDisplay(s).player);

    const std::string fifo = home.tmp() + "/fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = home.tmp() + "/link.wav";
    ASSERT_EQ(::symlink(wav.c_str(), link.c_str()), 0);
    // A fifo, a symbolic link, a directory and a missing file go through the same course as a good
    // file: the store gets busy first, and the refusal arrives in error(), not as an exception.
    // The path is changed in the fixture's copy of the report, not in the session's.
    for (const std::string& path : {fifo, link, home.tmp(), home.tmp() + "/fehlt.wav"}) {
        SCOPED_TRACE(path);
        report.filePath = path;
        verifyAndWait(s, report.findings);
        EXPECT_TRUE(deliveryDisplay(s).error());
        EXPECT_FALSE(deliveryDisplay(s).playing());
    }
}

TEST_F(DeliveryReviewStore, DecisionsAreUndoStepsAndRefusedWhileChecking) {
    StudioStore& s = storeWithReport();
    const Base::UUID finding = report.findings[0].id;
    const auto undo = undoCounts(s).undoCount();
    // An unknown report id, then an unknown finding in a known report: neither may leave an empty
    // undo step.
    Review::setDeliveryDecision(s, Base::UUID::random(), finding, DeliveryDecision::heard);
    Review::setDeliveryDecision(s, report.id, Base::UUID::random(), DeliveryDecision::heard);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    Review::setDeliveryDecision(s, report.id, finding, DeliveryDecision::heard);
    EXPECT_EQ(s.session().deliveryReports[0].findings[0].decision, DeliveryDecision::heard);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    s.undo();
    EXPECT_EQ(s.session().deliveryReports[0].findings[0].decision, DeliveryDecision::pending);

    // The check is started and not waited for, so the decision comes while the store is busy and
    // is refused. The wait at the end lets the check finish before the store is torn down.
    Review::verifyDeliveryFile(s, report, std::nullopt);
    Review::setDeliveryDecision(s, report.id, finding, DeliveryDecision::waived);
    EXPECT_EQ(s.session().deliveryReports[0].findings[0].decision, DeliveryDecision::pending);
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(20)));
}

TEST_F(DeliveryReviewStore, SavedReportIsTheRecord) {
    StudioStore& s = storeWithReport();
    // Just the last extension is cut: "Folge 12.final.wav" keeps its ".final".
    EXPECT_EQ(Review::reportFileName(wav), "Folge 12.final-Pruefbericht.json");
    const std::string target = home.tmp() + "/bericht.json";
    prompts->choose({target});
    Review::exportDeliveryReport(s, s.session().deliveryReports[0]);
    EXPECT_EQ(studioStatus(s).status(), "Export-Prüfbericht gespeichert.");
    // Python reads the file as plain JSON, independent of the program's own decoder, so a key
    // renamed in both encoder and decoder still fails here. The decoding below then compares the
    // whole report.
    const std::string check = TestSupport::runPython(R"PY(
import json, sys
r = json.load(open(sys.argv[1]))
print(r["id"], r["fileSHA256"], len(r["findings"]), r["findings"][0]["decision"])
)PY",
                                                     {target})
                                  .output;
    EXPECT_EQ(check, report.id.text() + " " + report.fileSHA256 + " 1 pending\n");
    EXPECT_EQ(Base::JSON::decodeText<DeliveryReport>(TestSupport::readFile(target)), report);

    // The folder does not exist, so the write fails. The status must keep the text of the earlier
    // success, and the failure shows in error() instead.
    prompts->choose({home.tmp() + "/fehlt/bericht.json"});
    const std::string status = studioStatus(s).status();
    Review::exportDeliveryReport(s, report);
    EXPECT_TRUE(deliveryDisplay(s).error());
    EXPECT_EQ(studioStatus(s).status(), status);
    prompts->choose({});
    Review::exportDeliveryReport(s, report); // cancelled: nothing
}

} // namespace
