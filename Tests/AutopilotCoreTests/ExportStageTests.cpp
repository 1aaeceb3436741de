/*
 * Runs the export stage on a small session built on disk and checks what lands in the export
 * folder, what the returned project and its markers say, and which progress was reported.
 * ExportRun holds the session, the preset and the cancellation token; a test changes them first
 * and then calls run(), which builds a new context from their current state and copies out the
 * list of new files even when the stage throws. The gate test measures the same mix beforehand, so
 * its limits are set relative to real figures rather than to fixed numbers.
 */
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "AutopilotCore/Stages/ExportStage.hpp"
#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "Base/Unicode.hpp"
#include "MediaFixture.hpp"

#include <gtest/gtest.h>

using namespace AutopilotCore;
using namespace PodcastCore;
using AutopilotFixture::isPrefixAndID;
using AutopilotFixture::runCommand;
using AutopilotFixture::SessionFolder;

namespace {

// Prints channels, sample width, rate, frames and the file size of a WAV file; then, for each JSON file,
// whether every object's keys are sorted, and the document itself on one line.
const char* const inspect = R"PY(
import json, os, sys, wave
def sorted_keys(v):
    if isinstance(v, dict):
        return list(v) == sorted(v) and all(sorted_keys(x) for x in v.values())
    if isinstance(v, list):
        return all(sorted_keys(x) for x in v)
    return True
w = wave.open(sys.argv[1])
print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), os.path.getsize(sys.argv[1]))
for name in sys.argv[2:]:
    with open(name, encoding="utf-8") as f:
        v = json.load(f, object_pairs_hook=lambda pairs: dict(pairs))
    print(sorted_keys(v), json.dumps(v, sort_keys=True, ensure_ascii=False))
)PY";

// One export run and what it leaves to look at. work and exports are initialised from s.root, so s
// has to stay declared before them.
struct ExportRun {
    SessionFolder s;
    // Shared with the context, so a test can cancel from inside the progress callback while the
    // stage runs.
    std::shared_ptr<PipelineCancellation> cancel = std::make_shared<PipelineCancellation>();
    ShowPreset preset;
    std::vector<PipelineProgress> reports;
    std::vector<std::filesystem::path> newExports;
    std::filesystem::path work = s.root / "work";
    std::filesystem::path exports = s.root / "Ausgabe" / "Folge";
    std::function<void(const PipelineProgress&)> onProgress;

    // Three seconds of a quiet tone on one mono track, with a run record, a transcript and a chapter.
    explicit ExportRun(double amplitude = 0.1, double clipGainDB = 0) {
        const auto samples = AutopilotFixture::sine(144000, 1, amplitude, 440);
        const auto asset = s.addAsset(1, samples, 1);
        // 144,000 frames are the 3 s at 48 kHz. The track has to be added before the transcript
        // below, which takes its id from tracks[0].
        s.addTrack(1, 1).clips = std::vector<Clip>{SessionFolder::clip(1, asset, 0, 0, 144000, clipGainDB)};
        s.session.title = "Folge 1: Wie/Warum? Ärger.ok";
        s.session.autopilot = AutopilotRun::make(preset, {}, {});
        s.session.transcripts = std::vector<TrackTranscript>{TrackTranscript::make(
            s.session.tracks[0].id, "Spur 1", "E", "de-DE",
            {TranscriptWord{TestSupport::fixedID(1, 0x70), "Hallo", 48000, 72000, 0.9}}, false)};
        s.session.chapters = {Chapter::make(TestSupport::fixedID(1, 0xD0), "Anfang", 720000)};
        preset.stages = {AutopilotStageKind::export_};
        std::filesystem::create_directory(work);
    }
    // Builds the context at the moment of the call, so changes made to preset, session or
    // onProgress after construction count. The context lives only in this call; its file list is
    // therefore copied out on both ways, and the bare throw passes the exception on with its own
    // type for EXPECT_THROW.
    StageResult run() {
        PipelineContext context(s.root, work, exports, preset, {}, nullptr, std::make_shared<PortableMixer>(),
                                cancel, false, [this](const PipelineProgress& p) {
                                    reports.push_back(p);
                                    if (onProgress)
                                        onProgress(p);
                                });
        try {
            auto result = ExportStage().run(s.session, context);
            newExports = context.newExports;
            return result;
        } catch (...) {
            newExports = context.newExports;
            throw;
        }
    }
    // What the stage's own mix measures.
    LoudnessMeasurement measureMix() {
        const auto file = s.root / "measure.f32";
        // The same mixer class as in run() and two channels as in the exported WAV; otherwise the
        // figures could not serve as a reference for the gates.
        PortableMixer().render(s.session, s.root, file, 2, *cancel);
        const auto m = FloatAudio(file, 2).loudness(*cancel);
        std::filesystem::remove(file);
        return m;
    }
    // Sorted, because a directory iterator gives no fixed order. A folder that does not exist
    // counts as empty: the fixture creates only the work folder, so a held back export may leave
    // none.
    std::vector<std::string> exported() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(exports))
            for (const auto& entry : std::filesystem::directory_iterator(exports))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

TEST(ExportStage, WritesTheDeliverablesUnderOneSafeBaseName) {
    ExportRun r;
    const auto result = r.run();
    EXPECT_TRUE(result.markers.empty());
    EXPECT_TRUE(result.notes.empty());
    const auto names = r.exported();
    ASSERT_EQ(names.size(), 5U);
    // The hyphen sorts before the dot, so the chapter file comes first. Cutting its suffix off
    // gives the base that all five names share, whose ID part is not known beforehand.
    const std::string base = names[0].substr(0, names[0].size() - std::string("-chapters.json").size());
    EXPECT_TRUE(isPrefixAndID(base, "Folge 1_ Wie_Warum_ Ärger_ok")) << base;
    EXPECT_EQ(names, (std::vector<std::string>{base + "-chapters.json", base + "-report.json", base + ".srt",
                                               base + ".txt", base + ".wav"}));
    const auto file = [&](const std::string& suffix) { return r.exports / (base + suffix); };
    // Here the order is that of writing, not of the alphabet; the failed-write test below relies
    // on the report being fourth.
    EXPECT_EQ(r.newExports,
              (std::vector<std::filesystem::path>{file(".wav"), file(".txt"), file(".srt"),
                                                  file("-report.json"), file("-chapters.json")}));
    // The word runs from frame 48,000 to 72,000, so from 1.0 s to 1.5 s. The text file shows just
    // the start, the subtitle both ends with a comma before the milliseconds.
    EXPECT_EQ(TestSupport::readFile(file(".txt")), "[00:01.000] Spur 1: Hallo\n");
    EXPECT_EQ(TestSupport::readFile(file(".srt")), "1\n00:00:01,000 --> 00:00:01,500\nSpur 1: Hallo\n");

    const auto& run = *result.project.autopilot;
    EXPECT_EQ(run.completed, std::set<AutopilotStageKind>{AutopilotStageKind::export_});
    EXPECT_EQ(run.report.exportFile, file(".wav").string());
    ASSERT_TRUE(run.report.after);
    EXPECT_TRUE(run.report.after->valid);
    EXPECT_EQ(r.reports.front(),
              (PipelineProgress{AutopilotStageKind::export_, 0, "WAV und Qualitätsreport erzeugen …"}));
    EXPECT_EQ(r.reports.back(),
              (PipelineProgress{AutopilotStageKind::export_, 1, "48 kHz / 24 Bit WAV exportiert."}));

    TestSupport::writeFile(r.s.root / "inspect.py", inspect);
    const auto out =
        runCommand("python3 " + (r.s.root / "inspect.py").string() + " '" + file(".wav").string() + "' '" +
                   file("-report.json").string() + "' '" + file("-chapters.json").string() + "'");
    ASSERT_EQ(out.status, 0) << out.text;
    std::istringstream lines(out.text);
    std::string wavLine, reportLine, chaptersLine;
    std::getline(lines, wavLine);
    std::getline(lines, reportLine);
    std::getline(lines, chaptersLine);
    // 24-bit stereo at 48 kHz behind a 44-byte header.
    EXPECT_EQ(wavLine, "2 3 48000 144000 " + std::to_string(44 + 144000 * 2 * 3));
    // The script sorts the keys again when it prints, so only the leading True speaks for their
    // order in the file itself.
    EXPECT_EQ(reportLine.rfind("True {\"after\": {\"integratedLUFS\": ", 0), 0U) << reportLine;
    EXPECT_NE(reportLine.find("\"exportFile\": \"" + file(".wav").string() + "\""), std::string::npos);
    EXPECT_EQ(reportLine.find("\"before\""), std::string::npos); // absent values are left out
    EXPECT_EQ(chaptersLine,
              "True {\"chapters\": [{\"startTime\": 15.0, \"title\": \"Anfang\"}], \"version\": \"1.2.0\"}");
}

TEST(ExportStage, GatesHoldTheExportBackWithAMarker) {
    const LoudnessMeasurement measured = ExportRun().measureMix();
    ASSERT_TRUE(measured.valid);
    struct Case {
        const char* name;
        bool normalization;
        double targetOffset; // target = measured + offset
        double ceiling;
        double clipGainDB;
        std::optional<ReviewReason> heldBack;
    };
    // The first two straddle the tolerance: 0.3 LU is still accepted, 0.31 is not. The third puts
    // the ceiling 0.5 dB under the measured true peak. The last two leave normalisation out, where
    // even 2 LU off passes; 24 dB of gain is a factor of about 15.8 and lifts the 0.1 tone to
    // about 1.58, beyond full scale.
    const Case cases[] = {
        {"0.3 LU off passes", true, 0.3, 0, 0, std::nullopt},
        {"0.31 LU off is held", true, -0.31, 0, 0, ReviewReason::loudnessTarget},
        {"over the ceiling", true, 0, measured.truePeakDBTP - 0.5, 0, ReviewReason::loudnessTarget},
        {"2 LU off without normalisation", false, 2, 0, 0, std::nullopt},
        {"clipping without normalisation", false, 2, 0, 24, ReviewReason::clipping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportRun r(0.1, c.clipGainDB);
        if (c.normalization)
            r.preset.stages.insert(AutopilotStageKind::normalization);
        r.preset.targetLUFS = measured.integratedLUFS + c.targetOffset;
        r.preset.ceilingDBTP = c.ceiling;
        // Set beforehand, so that the check below can tell a cleared flag from one that was never
        // set.
        r.s.session.autopilot->report.verified = true;
        const auto result = r.run();
        const auto& run = *result.project.autopilot;
        // The measurement is in the record whether the export passed or was held back.
        ASSERT_TRUE(run.report.after);
        if (!c.heldBack) {
            EXPECT_TRUE(result.markers.empty());
            EXPECT_EQ(r.exported().size(), 5U);
            continue;
        }
        ASSERT_EQ(result.markers.size(), 1U);
        const auto& marker = result.markers[0];
        EXPECT_EQ(marker.reason, *c.heldBack);
        EXPECT_EQ(marker.message,
                  c.heldBack == ReviewReason::clipping
                      ? "WAV-Export zurückgehalten: ungültiges oder übersteuerndes Audio."
                      : "WAV-Export zurückgehalten: Lautheit / True Peak verfehlt. Report und "
                        "Kurven bleiben zur Prüfung erhalten.");
        EXPECT_EQ(marker.stage, AutopilotStageKind::export_);
        EXPECT_FALSE(marker.trackID);
        EXPECT_EQ(marker.start, 0);
        EXPECT_EQ(marker.end, 0);
        EXPECT_EQ(marker.decision, ReviewDecision::pending);
        // Only the loudness gate clears `verified`.
        EXPECT_EQ(run.report.verified, c.heldBack == ReviewReason::clipping);
        EXPECT_FALSE(run.completed.count(AutopilotStageKind::export_));
        EXPECT_FALSE(run.report.exportFile);
        EXPECT_TRUE(r.exported().empty());
        EXPECT_TRUE(r.newExports.empty());
        EXPECT_EQ(r.reports.size(), 1U); // no closing report
    }
}

TEST(ExportStage, OptionalFilesFollowTheSession) {
    ExportRun r;
    // Each removal takes its files with it: no run record, no report; no transcript, no text or
    // subtitle file; no chapters, no chapter file.
    r.s.session.autopilot.reset();
    r.s.session.transcripts = std::vector<TrackTranscript>{};
    r.s.session.chapters.clear();
    const auto result = r.run();
    EXPECT_FALSE(result.project.autopilot);
    const auto names = r.exported();
    ASSERT_EQ(names.size(), 1U); // neither transcript, report nor chapters
    EXPECT_TRUE(names[0].ends_with(".wav"));

    ExportRun off;
    off.preset.exportTranscript = false;
    off.run();
    EXPECT_EQ(off.exported().size(), 3U);
}

TEST(ExportStage, BaseNames) {
    const std::string longLetters(150, 'a');
    std::string emoji;
    for (int i = 0; i < 100; ++i)
        emoji += "\xF0\x9F\x98\x80"; // four bytes each
    // Each pair is a title and the part expected before the ID. The length is limited to 100
    // characters, and a replaced character gives one underscore whatever its size: 100 emoji of
    // four bytes become 100 underscores, not 400.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {longLetters, std::string(100, 'a')},
        {"Café ٣ 日本 x_y-z", "Café ٣ 日本 x_y-z"},
        {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"}, // a decomposed accent stays with its letter
        {"a.b:c/d?e\\f*g\"h<i>j|k\tl\nm", "a_b_c_d_e_f_g_h_i_j_k_l_m"},
        {emoji, std::string(100, '_')}};
    for (const auto& [title, safe] : cases) {
        const std::string base = ExportStage::baseName(title);
        EXPECT_TRUE(isPrefixAndID(base, safe)) << base;
    }
    // Letters of four bytes are cut at 200 bytes, whole.
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xF0\x90\x90\x80"; // U+10400, a letter
    const std::string base = ExportStage::baseName(wide);
    // The 100 letters would pass the character limit but take 400 bytes; 50 of them fill the 200,
    // and the ID part adds 9.
    EXPECT_EQ(base.size(), 200U + 9U);
    EXPECT_TRUE(Base::Unicode::isValidUTF8(base));
}

TEST(ExportStage, AFailedWriteLeavesTheWrittenFilesListed) {
    ExportRun r;
    // A returned errno makes that operation fail, 0 lets it go ahead. WAV, text and subtitles are
    // thus finished when the report's rename fails.
    Base::FileIO::setFaultHook([](Base::FileIO::Operation op, const std::string& path) {
        return op == Base::FileIO::Operation::rename && path.ends_with("-report.json") ? EIO : 0;
    });
    // EXPECT rather than ASSERT: an ASSERT that failed would leave the test before the hook is
    // taken off again.
    EXPECT_THROW(r.run(), Base::FileIO::SystemError);
    Base::FileIO::setFaultHook(nullptr);
    ASSERT_EQ(r.newExports.size(), 3U);
    for (const auto& file : r.newExports)
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(r.exported().size(), 3U); // no temporary left behind

    ExportRun cancelled;
    // Cancels at the very first report, so nothing may reach the export folder.
    cancelled.onProgress = [&](const PipelineProgress&) { cancelled.cancel->cancel(); };
    EXPECT_THROW(cancelled.run(), Base::CancellationError);
    EXPECT_TRUE(cancelled.exported().empty());
}
