/*
 * Runs the autopilot from start to end on small sessions built on disk, then inspects the returned
 * session, the recorded progress and the files left behind. A test alters the session, preset,
 * engine, mixer or cancellation token held by Runner and calls run(), or failure() when it wants
 * the error text. The input session must stay as it was, so tests compare it with a copy taken
 * before the run. Failures come from engine flags, the token, shortened media or a FileIO fault
 * hook that stays installed until it is cleared. Exported files are also read by ffmpeg and
 * Python, so the program's own reader is not the judge.
 */
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "AutopilotCore/Pipeline/AutopilotRunner.hpp"
#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "SpeechFixture.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <syslog.h>

using namespace AutopilotCore;
using namespace PodcastCore;
using AutopilotFixture::readFloats;
using AutopilotFixture::runCommand;
using AutopilotFixture::SessionFolder;
using AutopilotFixture::speech;
using Kind = AutopilotStageKind;

namespace {

// Stands in for a recogniser with fixed words, so transcripts do not depend on the audio. The two
// flags let a test pretend that the engine uses the cloud or that no recogniser is installed.
struct FixedWords : TranscriptionEngine {
    bool cloud = false;
    bool recogniser = true;
    std::string name() const override { return "Fest"; }
    bool usesCloud() const override { return cloud; }
    std::vector<TranscriptWord> transcribe(const TranscriptionRequest& request, const PipelineCancellation&,
                                           const FractionCallback& progress) override {
        // Thrown before any progress is reported. The text matters: the runner puts it into the
        // review marker that the test without a recogniser expects.
        if (!recogniser)
            throw PodcastError("Keine Spracherkennung verfügbar.");
        progress(0.5);
        // Anna's words get IDs 1 and 2, any other speaker's 10 and 11, so the two voices of one
        // run never share a word ID.
        const std::uint8_t base = request.speaker == "Anna" ? 1 : 10;
        return {TranscriptWord{TestSupport::fixedID(base, 0x70), "Guten", 30000, 50000, 0.9},
                TranscriptWord{TestSupport::fixedID(base + 1, 0x70), "Morgen", 50000, 80000, 0.9}};
    }
};

// Every file below the folder with its content.
std::map<std::string, std::string> files(const std::filesystem::path& root) {
    // Lists regular files only, keyed by path relative to the root. An empty folder left behind
    // does not show here, so comparing two snapshots says nothing about folders.
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            out[std::filesystem::relative(entry.path(), root).string()] = TestSupport::readFile(entry.path());
    return out;
}

struct Runner {
    SessionFolder s;
    std::shared_ptr<PipelineCancellation> cancel = std::make_shared<PipelineCancellation>();
    std::shared_ptr<FixedWords> engine = std::make_shared<FixedWords>();
    std::shared_ptr<OfflineMixer> mixer = std::make_shared<PortableMixer>();
    ShowPreset preset;
    std::vector<Base::UUID> selected;
    std::vector<PipelineProgress> reports;
    std::function<void(const PipelineProgress&)> onProgress;
    // Reads s.root while the members are being initialised, so it must stay declared after s. The
    // folder is not created here, which lets tests check whether the run made it.
    std::filesystem::path exports = s.root / "Export";
    bool allowCloud = false;

    // Anna and Ben speak the same words into two microphones; a third, stereo track plays along.
    explicit Runner(bool withSpeech = true) {
        s.session.title = "Folge 7: Wetter";
        if (withSpeech) {
            addVoice(1, "Anna", readFloats(speech().near));
            addVoice(2, "Ben", readFloats(speech().far));
        } else {
            // Plain tones serve tests that do not depend on speech; the two voices differ in
            // frequency.
            addVoice(1, "Anna", AutopilotFixture::sine(96000, 1, 0.1, 300));
            addVoice(2, "Ben", AutopilotFixture::sine(96000, 1, 0.1, 500));
        }
        const auto stereo = s.addAsset(3, AutopilotFixture::sine(48000, 2, 0.01), 2);
        s.addTrack(3, 2).clips = std::vector<Clip>{SessionFolder::clip(3, stereo, 0, 0, 48000)};
        s.session.chapters = {Chapter::make(TestSupport::fixedID(1, 0xD0), "Begrüßung", 48000)};
        // The stereo track is left out on purpose: the runner accepts mono voice tracks only and
        // would refuse the selection.
        selected = {s.session.tracks[0].id, s.session.tracks[1].id};
    }
    void addVoice(std::uint8_t n, const std::string& name, const std::vector<float>& samples) {
        const auto asset = s.addAsset(n, samples, 1);
        auto& track = s.addTrack(n, 1);
        track.name = name;
        // One clip covers the whole asset from frame 0. The samples are mono, so their count is
        // also the length in frames.
        track.clips =
            std::vector<Clip>{SessionFolder::clip(n, asset, 0, 0, static_cast<std::int64_t>(samples.size()))};
    }
    Session run() {
        return AutopilotRunner::run(s.session, selected, s.root, exports, preset, engine, mixer, cancel,
                                    allowCloud, [this](const PipelineProgress& p) {
                                        // Recorded before the test's hook runs, so a report that
                                        // makes the hook cancel is still in the list.
                                        reports.push_back(p);
                                        if (onProgress)
                                            onProgress(p);
                                    });
    }
    // Returns the error text, or an empty string when the run succeeds. A comparison with a
    // non-empty message therefore also fails if no error was thrown; the session of a successful
    // run is discarded.
    std::string failure() {
        try {
            run();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::vector<std::filesystem::path> exported() const {
        std::vector<std::filesystem::path> out;
        if (std::filesystem::exists(exports))
            for (const auto& entry : std::filesystem::directory_iterator(exports))
                out.push_back(entry.path());
        // Directory iteration has no fixed order, so the paths are sorted to give the same list on
        // each call.
        std::sort(out.begin(), out.end());
        return out;
    }
    // An empty AutopilotWork folder counts as gone; what must not remain is anything inside it.
    bool workFolderGone() const {
        const auto work = s.root / "AutopilotWork";
        return !std::filesystem::exists(work) || std::filesystem::is_empty(work);
    }
};

double summaryValue(const std::string& text, const std::string& key) {
    // The search starts at the last "Summary:" because the meter also prints running values with
    // the same keys before it. For "I" the match is " I:", and the number starts three characters
    // later, at key.size() + 2.
    const auto summary = text.rfind("Summary:");
    const auto at = summary == std::string::npos ? summary : text.find(" " + key + ":", summary);
    // A missing value becomes NaN, which fails both the near and the less-or-equal check instead
    // of passing as 0.
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size() + 2, nullptr);
}

} // namespace

TEST(AutopilotRunner, WholeRunOnRealSpeechDeliversAMeasuredProgramme) {
    Runner r;
    const Session before = r.s.session;
    const Session result = r.run();
    EXPECT_EQ(r.s.session, before);
    EXPECT_NO_THROW(result.validate());
    ASSERT_TRUE(result.autopilot);
    const auto& run = *result.autopilot;
    EXPECT_EQ(run.completed, (std::set<Kind>{Kind::sync, Kind::transcription, Kind::leveling,
                                             Kind::normalization, Kind::export_}));
    EXPECT_TRUE(run.report.verified);
    ASSERT_EQ(run.baseline.size(), 2U);
    EXPECT_EQ(run.baseline[1].clips, before.tracks[1].clips.items());
    EXPECT_EQ(result.transcripts.size(), 2U);
    EXPECT_TRUE(r.workFolderGone());

    // Voice preparation first, then each stage in order.
    EXPECT_EQ(r.reports[0], (PipelineProgress{Kind::sync, 0, "Sprachdatei vorbereiten · Anna"}));
    EXPECT_EQ(r.reports[1], (PipelineProgress{Kind::sync, 0.5, "Sprachdatei vorbereiten · Ben"}));
    // Only neighbouring repeats are merged, so a stage that came back after a later one would add
    // an extra entry and fail the comparison.
    std::vector<Kind> order;
    for (const auto& p : r.reports)
        if (order.empty() || order.back() != p.stage)
            order.push_back(p.stage);
    EXPECT_EQ(order, (std::vector<Kind>{Kind::sync, Kind::transcription, Kind::leveling, Kind::normalization,
                                        Kind::export_}));

    const auto files = r.exported();
    // WAV, TXT, SRT, report and chapters.
    ASSERT_EQ(files.size(), 5U);
    const auto with = [&](const std::string& suffix) {
        for (const auto& f : files)
            if (f.string().ends_with(suffix))
                return f.string();
        return std::string();
    };
    EXPECT_EQ(run.report.exportFile, with(".wav"));
    const auto wavName = std::filesystem::path(with(".wav")).stem().string();
    // The colon in the title "Folge 7: Wetter" is replaced by an underscore in the file name, and
    // an ID follows.
    EXPECT_TRUE(AutopilotFixture::isPrefixAndID(wavName, "Folge 7_ Wetter")) << wavName;

    // The programme as an outside meter hears it.
    const auto wav = TestSupport::runPython("import wave,sys; w=wave.open(sys.argv[1]); "
                                            "print(w.getnchannels(), w.getsampwidth(), w.getframerate())",
                                            {with(".wav")}, TestSupport::PythonErrors::InOutput);
    // Stereo, 3 bytes per sample (24 bit) and 48,000 frames per second.
    EXPECT_EQ(wav.output, "2 3 48000\n");
    const auto meter =
        runCommand("ffmpeg -hide_banner -nostats -i '" + with(".wav") + "' -af ebur128=peak=true -f null -");
    ASSERT_EQ(meter.status, 0) << meter.text;
    EXPECT_NEAR(summaryValue(meter.text, "I"), -16, 0.3) << meter.text;
    // The limit is -1 with 0.1 of tolerance, as the meter prints its values rounded to one
    // decimal.
    EXPECT_LE(summaryValue(meter.text, "Peak"), -1 + 0.1) << meter.text;

    // ffmpeg reads every cue and writes the same file back.
    const auto srt = runCommand("ffmpeg -v error -i '" + with(".srt") + "' -f srt -");
    EXPECT_EQ(srt.status, 0) << srt.text;
    // ffmpeg ends its output with one more newline than the exported file has, hence the added
    // one.
    EXPECT_EQ(srt.text, TestSupport::readFile(with(".srt")) + "\n");
    const auto json = TestSupport::runPython(R"PY(
import json, sys
r = json.load(open(sys.argv[1]))
c = json.load(open(sys.argv[2]))
print(sorted(r)==list(r), r['verified'], c['version'], c['chapters'][0]['startTime'])
)PY",
                                             {with("-report.json"), with("-chapters.json")},
                                             TestSupport::PythonErrors::InOutput);
    // Python keeps the key order of the file, so the first value shows that the report's keys are
    // written sorted. The chapter at frame 48000 starts at 48000 / 48000 = 1.0 seconds.
    EXPECT_EQ(json.output, "True True 1.2.0 1.0\n");
}

// The export takes the loudness stage's last mix and measurement instead of making them again; its WAV and
// report are the same as from a mix and measurement of the finished session made afresh.
TEST(AutopilotRunner, ExportTakesTheLastNormalisedMixAsItIs) {
    struct Counting final : OfflineMixer {
        std::vector<std::string> labels;
        void render(const Session& project, const std::filesystem::path& root,
                    const std::filesystem::path& to, int channels,
                    const PipelineCancellation& cancel) override {
            // Keeps the part of the file name before the first hyphen, which tells what a mix was
            // made for. The real mixer then does the work, so the rest of the run behaves as
            // usual.
            labels.push_back(to.filename().string().substr(0, to.filename().string().find('-')));
            PortableMixer().render(project, root, to, channels, cancel);
        }
    };
    Runner r(false);
    auto counting = std::make_shared<Counting>();
    r.mixer = counting;
    r.preset.stages.erase(Kind::transcription);
    const Session result = r.run();
    ASSERT_TRUE(result.autopilot && result.autopilot->report.verified);
    // How many normalising passes are needed is left open; the test needs at least one after the
    // first mix, or the loop below would check nothing.
    ASSERT_GE(counting->labels.size(), 2U);
    EXPECT_EQ(counting->labels.front(), "pre");
    // A separate mix made for the export under another name would show up here as a different
    // label.
    for (size_t i = 1; i < counting->labels.size(); ++i)
        EXPECT_EQ(counting->labels[i], "normalized");

    const auto cancel = std::make_shared<PipelineCancellation>();
    const auto fresh = r.s.root / "fresh.f32";
    PortableMixer().render(result, r.s.root, fresh, 2, *cancel);
    const FloatAudio mix(fresh, 2);
    // Exact equality, without tolerance: the report must hold the measurement of this very mix,
    // and a new render of the finished session must give the same samples.
    EXPECT_EQ(result.autopilot->report.after, mix.loudness(*cancel));
    const auto wav = r.s.root / "fresh.wav";
    mix.writeWAV(wav, *cancel);
    const std::string exported = TestSupport::readFile(result.autopilot->report.exportFile.value_or(""));
    // Without this, two empty files would count as equal below.
    EXPECT_FALSE(exported.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both WAV files into the test
    // output.
    EXPECT_TRUE(exported == TestSupport::readFile(wav));
}

TEST(AutopilotRunner, RefusesBadSelectionsAndSettingsBeforeCreatingAnything) {
    Runner r(false);
    const Base::UUID anna = r.s.session.tracks[0].id, ben = r.s.session.tracks[1].id,
                     stereo = r.s.session.tracks[2].id;
    const std::string selection = "Für den Autopilot Mono-Sprachspuren mit Audio auswählen.";
    // This track is mono but has no clips, so it reaches the part of the selection rule that asks
    // for audio.
    r.s.session.tracks.mutableItems().push_back(
        Track::make(TestSupport::fixedID(4, 0xB0), "Leer", 0, 1, 0, 0, 0, false, false, false, 0));
    // In order: nothing selected, the same track twice, a stereo track, a track without audio, and
    // an ID the session does not know.
    const std::pair<std::vector<Base::UUID>, std::string> cases[] = {
        {{}, selection},
        {{anna, anna}, selection},
        {{stereo, anna}, selection},
        {{anna, TestSupport::fixedID(4, 0xB0)}, selection},
        {{anna, TestSupport::fixedID(77)}, selection},
    };
    for (const auto& [ids, message] : cases) {
        r.selected = ids;
        EXPECT_EQ(r.failure(), message);
    }
    r.selected = {anna, ben};
    // NaN compares false with any number, so a range check written as "too small or too large"
    // would let it through.
    r.preset.targetLUFS = NAN;
    EXPECT_EQ(r.failure(), "Ungültiges Show-Preset.");
    r.preset = ShowPreset();
    r.engine->cloud = true;
    EXPECT_EQ(r.failure(), "Cloud-Engine ist nicht freigegeben.");
    // The cloud engine is still set and not allowed, so getting the cancellation text shows that
    // cancellation is noticed before the cloud check. The token stays cancelled, which is why the
    // next part uses a new Runner.
    r.cancel->cancel();
    EXPECT_EQ(r.failure(), Base::CancellationError().what());
    // Stricter than workFolderGone(): here the folder must never have been created, not merely
    // emptied.
    EXPECT_FALSE(std::filesystem::exists(r.s.root / "AutopilotWork"));
    EXPECT_TRUE(r.reports.empty());

    // More tracks than a session may hold: its own validation says so.
    Runner many(false);
    // Runner starts with three tracks, so this adds 26. Numbers from 10 up keep clear of those
    // already used for tracks 1 to 4.
    for (std::uint8_t n = 10; many.s.session.tracks.size() < 29; ++n)
        many.s.addTrack(n, 1);
    std::string expected;
    try {
        many.s.session.validate();
    } catch (const PodcastError& e) {
        expected = e.what();
    }
    // If the session were valid, expected would be empty and so would failure() after a successful
    // run; the comparison below would then pass without testing anything.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(many.failure(), expected);
}

TEST(AutopilotRunner, NoStagesPreparesTheSessionOnly) {
    Runner r(false);
    r.preset.stages.clear();
    r.engine->cloud = true; // no transcription, so the cloud does not matter
    const Base::UUID anna = r.s.session.tracks[0].id, stereo = r.s.session.tracks[2].id;
    r.s.session.masterAutomation = std::vector<GainPoint>{{0, -2}};
    // Through the previous run's sync edit (1,000 frames later, 0.5 % slower) one word collapses to a
    // single frame and one lies before the start.
    r.s.session.transcripts = std::vector<TrackTranscript>{
        TrackTranscript::make(anna, "Anna", "E", "de-DE",
                              {TranscriptWord{TestSupport::fixedID(1, 0x70), "a", 5120, 5121, 1},
                               TranscriptWord{TestSupport::fixedID(2, 0x70), "b", 9000, 13000, 1},
                               TranscriptWord{TestSupport::fixedID(3, 0x70), "c", 100, 200, 1}},
                              false)};
    // The first marker belongs to a selected track and is dropped by the new run. The one without
    // a track and the one on the unselected stereo track are kept.
    r.s.session.reviewMarkers = std::vector<ReviewMarker>{
        ReviewMarker::make(Kind::sync, anna, 0, 0, ReviewReason::uncertainSync, "alt"),
        ReviewMarker::make(Kind::export_, std::nullopt, 0, 0, ReviewReason::clipping, "ganz"),
        ReviewMarker::make(Kind::sync, stereo, 0, 0, ReviewReason::uncertainSync, "andere")};
    // The earlier run's master of -9 differs from the session's -2, so the check of masterBefore
    // below shows which one the new run takes.
    r.s.session.autopilot = AutopilotRun::make(ShowPreset(), {}, {{0, -9}});
    r.s.session.autopilot->syncEdits = {
        SyncEdit{anna, r.s.session.tracks[0].clips.items(), 1000, 1.005, 0.9, true, true}};
    r.s.session.autopilot->completed = {Kind::sync};
    const Session result = r.run();
    const auto& words = result.transcripts[0].words;
    // (5120 - 1000) / 1.005 is 4099.502 and (5121 - 1000) / 1.005 is 4100.498, so both round to
    // 4100. The end is moved to 4101 because a word must last at least one frame.
    EXPECT_EQ(std::make_pair(words[0].start, words[0].end),
              std::make_pair(std::int64_t{4100}, std::int64_t{4101}));
    // 8000 / 1.005 is 7960.2 and 12000 / 1.005 is 11940.3.
    EXPECT_EQ(std::make_pair(words[1].start, words[1].end),
              std::make_pair(std::int64_t{7960}, std::int64_t{11940}));
    // Both ends fall below 0: the start is held at 0 and the end again gets the minimum of one
    // frame.
    EXPECT_EQ(std::make_pair(words[2].start, words[2].end), std::make_pair(std::int64_t{0}, std::int64_t{1}));
    ASSERT_EQ(result.reviewMarkers.size(), 2U);
    EXPECT_EQ(result.reviewMarkers[0].message, "ganz");
    EXPECT_EQ(result.reviewMarkers[1].message, "andere");
    ASSERT_TRUE(result.autopilot);
    EXPECT_NE(result.autopilot->id, r.s.session.autopilot->id);
    EXPECT_TRUE(result.autopilot->enabled.empty());
    EXPECT_TRUE(result.autopilot->completed.empty());
    EXPECT_EQ(result.autopilot->masterBefore, (std::vector<GainPoint>{{0, -2}}));
    EXPECT_EQ(result.autopilot->baseline[0], (TrackBaseline{anna, r.s.session.tracks[0].clips.items(),
                                                            r.s.session.tracks[0].gainAutomation}));
    // Voices are prepared even without stages, which gives one report for each of the two.
    EXPECT_EQ(r.reports.size(), 2U);
    EXPECT_TRUE(r.workFolderGone());
    EXPECT_FALSE(std::filesystem::exists(r.exports));
}

TEST(AutopilotRunner, TheSystemLogNamesEveryStageWithItsWallAndCPUSeconds) {
    // Has to come before the openlog call below, or the runner's own opening would replace the
    // echo option during the measured run.
    Runner(false).run(); // the runner opens its log on its first line
    // Echoing the log on standard error is the only way to read it without a log daemon.
    ::openlog("com.korvelbrenhal.brisolette", LOG_PID | LOG_PERROR, LOG_USER);
    Runner r(false);
    testing::internal::CaptureStderr();
    r.run();
    // The capture ends and the log is reopened without the echo before the first ASSERT, since a
    // failed ASSERT leaves the test at once and would skip both.
    const std::string log = testing::internal::GetCapturedStderr();
    ::openlog("com.korvelbrenhal.brisolette", LOG_PID, LOG_USER);
    std::vector<std::string> names{"voices"};
    for (const Kind kind : r.preset.stages)
        names.emplace_back(title(kind));
    // "voices" plus the five default stages.
    ASSERT_EQ(names.size(), 6U);
    // "Autopilot: NAME W.WWW s wall, C.CCC s CPU", read without std::regex (gcc's sanitizer build warns in it).
    const auto seconds = [](const std::string& text, std::size_t at, const std::string& unit, double& value) {
        // Takes the text between the given position and the unit, for example "0.012" before " s
        // wall, ", and returns the position after the unit so that the next value can be read from
        // there.
        std::size_t end = text.find(unit, at);
        if (end == std::string::npos || end == at)
            return std::string::npos;
        const std::string number = text.substr(at, end - at);
        const std::size_t point = number.find('.');
        // Three decimals are required: "0.012" has its point at 1, and 5 - 1 - 1 = 3. If the unit
        // was found further on in another log line, the text between contains other characters and
        // is refused.
        if (point == std::string::npos || point == 0 || number.size() - point - 1 != 3 ||
            number.find_first_not_of("0123456789.") != std::string::npos)
            return std::string::npos;
        value = std::stod(number);
        return end + unit.size();
    };
    for (const std::string& name : names) {
        const std::string head = "Autopilot: " + name + " ";
        const std::size_t at = log.find(head);
        ASSERT_NE(at, std::string::npos) << name << " in\n" << log;
        double wall = -1, cpu = -1;
        const std::size_t next = seconds(log, at + head.size(), " s wall, ", wall);
        ASSERT_NE(next, std::string::npos) << name << " in\n" << log;
        ASSERT_NE(seconds(log, next, " s CPU", cpu), std::string::npos) << name << " in\n" << log;
        EXPECT_GE(wall, 0) << name; // a stage with nothing to do ends within the millisecond
        EXPECT_GE(cpu, 0) << name;
    }
}

TEST(AutopilotRunner, WithoutARecogniserTheRunGoesOnAndKeepsEarlierWords) {
    Runner r(false);
    r.engine->recogniser = false;
    r.preset.stages = {Kind::transcription, Kind::export_};
    Session result = r.run();
    // The stage is not counted as completed although the run itself succeeds and still exports.
    EXPECT_FALSE(result.autopilot->completed.count(Kind::transcription));
    // Two selected voices without words, two markers. The message joins a fixed prefix and the
    // engine's own error text.
    ASSERT_EQ(result.reviewMarkers.size(), 2U);
    EXPECT_EQ(result.reviewMarkers[0].message, "Transkript fehlt: Keine Spracherkennung verfügbar.");
    EXPECT_EQ(result.reviewMarkers[0].reason, ReviewReason::unavailableTranscription);
    for (const auto& file : r.exported()) // no words anywhere: neither TXT nor SRT
        EXPECT_FALSE(file.string().ends_with(".txt") || file.string().ends_with(".srt")) << file;
    // WAV, report and chapters remain when there are no words.
    EXPECT_EQ(r.exported().size(), 3U);

    Runner earlier(false);
    earlier.engine->recogniser = false;
    earlier.preset.stages = {Kind::transcription, Kind::export_};
    earlier.s.session.transcripts = std::vector<TrackTranscript>{TrackTranscript::make(
        earlier.s.session.tracks[0].id, "Anna", "E", "de-DE",
        {TranscriptWord{TestSupport::fixedID(1, 0x70), "Hallo", 48000, 60000, 1}}, false)};
    result = earlier.run();
    // Anna's earlier words are kept, and Ben does not get an empty transcript. The TXT line starts
    // at one second because her word starts at frame 48000.
    EXPECT_EQ(result.transcripts.size(), 1U);
    std::string text;
    for (const auto& file : earlier.exported())
        if (file.string().ends_with(".txt"))
            text = TestSupport::readFile(file);
    EXPECT_EQ(text, "[00:01.000] Anna: Hallo\n");
}

TEST(AutopilotRunner, CancellationAtEveryStageLeavesNothingBehind) {
    struct Case {
        Kind stage;
        double fraction; // cancel at the first report of the stage at or above this fraction
    };
    // Sync at 0 stops in voice preparation, which reports under that stage. Export at 1 stops at
    // its closing report, when cancelling must still undo the export.
    const Case cases[] = {{Kind::sync, 0},     {Kind::sync, 1},          {Kind::transcription, 0},
                          {Kind::leveling, 0}, {Kind::normalization, 0}, {Kind::export_, 0},
                          {Kind::export_, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.stage) << " at " << c.fraction);
        // A new Runner for each case, since a cancelled token and the recorded reports must not
        // carry over.
        Runner r;
        const Session before = r.s.session;
        const auto existing = files(r.s.root);
        r.onProgress = [&](const PipelineProgress& p) {
            if (p.stage == c.stage && p.fraction >= c.fraction)
                r.cancel->cancel();
        };
        // The run must end with the cancellation itself, not with an error that follows from
        // stopping halfway.
        EXPECT_EQ(r.failure(), Base::CancellationError().what());
        EXPECT_EQ(r.s.session, before);
        EXPECT_TRUE(r.workFolderGone());
        auto after = files(r.s.root);
        EXPECT_EQ(after, existing);
    }
}

TEST(AutopilotRunner, FilesThatCannotBeSyncedEndTheRunWithoutThem) {
    // The disk refuses to sync a re-timed file's data or its name in the media folder, or the exported
    // WAV's data or its name in the export folder: the returned session would name files a crash can take.
    using Operation = Base::FileIO::Operation;
    const std::string cause = " konnten nicht dauerhaft gespeichert werden: Ein- oder Ausgabefehler des "
                              "Datenträgers.";
    struct Case {
        Operation operation;
        std::string end;
        std::set<Kind> stages;
        std::string message;
    };
    // The first two cases leave out the export and the last two leave out sync, so the fault can
    // only hit the group of files named in the message.
    const Case cases[] = {
        {Operation::sync, ".f32", {Kind::sync, Kind::transcription}, "Sync-Dateien" + cause},
        {Operation::syncFolder, "/Media", {Kind::sync, Kind::transcription}, "Sync-Dateien" + cause},
        {Operation::sync, ".wav", {Kind::normalization, Kind::export_}, "Exportdateien" + cause},
        {Operation::syncFolder, "/Export", {Kind::normalization, Kind::export_}, "Exportdateien" + cause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        Runner r;
        r.preset.stages = c.stages;
        const Session before = r.s.session;
        const auto existing = files(r.s.root);
        // A returned error number makes the matching operation fail with it, and 0 lets the
        // operation proceed.
        Base::FileIO::setFaultHook([&](Operation op, const std::string& path) {
            return op == c.operation && path.ends_with(c.end) ? EIO : 0;
        });
        const std::string message = r.failure();
        // Cleared before the checks so that neither the file reads below nor the next case meets
        // the fault. failure() catches the run's exceptions, so this line is reached after a
        // failed run.
        Base::FileIO::setFaultHook(nullptr);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(r.s.session, before);
        EXPECT_TRUE(r.workFolderGone());
        EXPECT_EQ(files(r.s.root), existing);
    }
}

TEST(AutopilotRunner, AFailingStageDeletesOnlyWhatTheRunMade) {
    // The sync stage has written re-timed media and the export its WAV and transcripts when writing the
    // chapters fails.
    Runner r;
    // The export folder and a file in it exist before the run, so cleaning up by emptying or
    // removing the folder would be caught by the snapshot comparison.
    std::filesystem::create_directory(r.exports);
    TestSupport::writeFile(r.exports / "alt.wav", "schon da");
    const Session before = r.s.session;
    const auto existing = files(r.s.root);
    // Fails the step that gives the finished chapters file its name, when other exports are
    // already in place.
    Base::FileIO::setFaultHook([](Base::FileIO::Operation op, const std::string& path) {
        return op == Base::FileIO::Operation::rename && path.ends_with("-chapters.json") ? ENOSPC : 0;
    });
    const std::string message = r.failure();
    Base::FileIO::setFaultHook(nullptr);
    EXPECT_NE(message.find("Kein Speicherplatz"), std::string::npos) << message;
    EXPECT_EQ(r.s.session, before);
    EXPECT_TRUE(r.workFolderGone());
    EXPECT_EQ(files(r.s.root), existing);

    // Media one byte short end the run in voice preparation.
    Runner shortMedia(false);
    const auto media = shortMedia.s.root / "Media" / shortMedia.s.session.assets[0].filename;
    // One byte less leaves a size that is not a multiple of the 4 bytes of a float.
    std::filesystem::resize_file(media, std::filesystem::file_size(media) - 1);
    EXPECT_EQ(shortMedia.failure(), "Float-Cache beschädigt.");
    EXPECT_TRUE(shortMedia.workFolderGone());
    // The voices are rendered side by side: a broken second voice fails the run the same way.
    Runner shortSecond(false);
    const auto second = shortSecond.s.root / "Media" / shortSecond.s.session.assets[1].filename;
    std::filesystem::resize_file(second, std::filesystem::file_size(second) - 1);
    // Taken after the file was shortened, so the damaged media is part of what must stay as it is.
    const auto untouched = files(shortSecond.s.root);
    EXPECT_EQ(shortSecond.failure(), "Float-Cache beschädigt.");
    EXPECT_TRUE(shortSecond.workFolderGone());
    EXPECT_EQ(files(shortSecond.s.root), untouched);
}
