#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "AutopilotCore/Pipeline/AutopilotRunner.hpp"
#include "AutopilotCore/Stages/SpeakerLevelStage.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"

#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>
#include <limits>
#include <cmath>
#include <stdexcept>

using namespace AutopilotCore;
using namespace PodcastCore;
using AutopilotFixture::readFloats;
using AutopilotFixture::SessionFolder;

namespace {

struct LevelRun {
    SessionFolder s;
    std::shared_ptr<PipelineCancellation> cancel = std::make_shared<PipelineCancellation>();
    std::vector<VoiceInput> inputs;
    std::vector<PipelineProgress> reports;
    ShowPreset preset;

    void addVoice(std::uint8_t n, const std::vector<float>& samples, int channels, double faderDB) {
        auto& track = s.addTrack(n, 1);
        track.name = "Spur" + std::to_string(n);
        track.volumeDB = faderDB;
        track.gainAutomation = {{0, -40}};
        const auto file = s.root / ("voice" + std::to_string(n) + ".f32");
        AutopilotFixture::writeFloats(file, samples);
        inputs.push_back(VoiceInput{track, file, std::make_shared<const FloatAudio>(file, channels)});
    }
    void startRun() {
        std::vector<TrackBaseline> baselines;
        for (const auto& t : s.session.tracks)
            baselines.push_back(TrackBaseline{t.id, t.clips.items(), t.gainAutomation});
        s.session.autopilot = AutopilotRun::make(preset, baselines, {});
    }
    StageResult run() {
        PipelineContext context(s.root, s.root / "work", s.root / "Export", preset, inputs, nullptr, nullptr,
                                cancel, false, [this](const PipelineProgress& p) { reports.push_back(p); });
        return SpeakerLevelStage().run(s.session, context);
    }
};

} // namespace

TEST(SpeakerLevelStage, LevelsBeforeTheFaderAndWritesTheAutomation) {
    LevelRun r;
    r.preset.voiceLUFS = -19;
    // Two voices at once at one level: neither is the other's bleed.
    r.addVoice(1, AutopilotFixture::sine(504000, 1, 0.05, 500), 1, -6);
    r.addVoice(2, AutopilotFixture::sine(96000, 1, 0.05, 700), 1, 0);
    r.startRun();
    const auto result = r.run();
    ShowPreset before = r.preset;
    before.voiceLUFS = -13;
    PipelineCancellation cancel;
    const auto expected = r.inputs[0].audio->voiceGain(before, cancel);
    const auto& edits = result.project.autopilot->voiceEdits;
    ASSERT_EQ(edits.size(), 2U);
    EXPECT_EQ(edits[0].trackID, r.inputs[0].track.id);
    EXPECT_EQ(edits[0].points, expected);
    // 10.5 s: a point every second and a closing one on the last frame with the gain before it.
    ASSERT_EQ(expected.size(), 12U);
    EXPECT_EQ(expected[10].frame, 480000);
    EXPECT_EQ(expected[11].frame, 503999);
    EXPECT_EQ(expected[11].gainDB, expected[10].gainDB);
    EXPECT_GT(expected[5].gainDB, 0); // a quiet voice is raised
    EXPECT_EQ(result.project.tracks[0].gainAutomation, expected);
    EXPECT_TRUE(result.project.autopilot->completed.count(AutopilotStageKind::leveling));
    EXPECT_TRUE(result.markers.empty());
    EXPECT_EQ(r.reports.front(),
              (PipelineProgress{AutopilotStageKind::leveling, 0, "Gain-Automation · Spur1"}));
    EXPECT_EQ(r.reports.back(),
              (PipelineProgress{AutopilotStageKind::leveling, 1, "Sprecherpegel angeglichen."}));
}

// Tracks analysed side by side, the longest first: the edits come in track order, each the track's own; the
// first failing track in track order is the one reported.
TEST(SpeakerLevelStage, SeveralTracksKeepTheirOrderAndTheirFirstFailure) {
    LevelRun r;
    // Within 6 dB of each other, so that none is taken for another's bleed.
    r.addVoice(1, AutopilotFixture::sine(960000, 1, 0.07, 500), 1, -3);
    r.addVoice(2, AutopilotFixture::sine(96000, 1, 0.1, 300), 1, 0);
    r.addVoice(3, AutopilotFixture::sine(240000, 1, 0.08, 700), 1, 2);
    r.startRun();
    const auto result = r.run();
    const auto& edits = result.project.autopilot->voiceEdits;
    ASSERT_EQ(edits.size(), 3U);
    PipelineCancellation cancel;
    for (size_t i = 0; i < 3; ++i) {
        ShowPreset preset = r.preset;
        preset.voiceLUFS -= r.inputs[i].track.volumeDB;
        EXPECT_EQ(edits[i].trackID, r.inputs[i].track.id);
        EXPECT_EQ(edits[i].points, r.inputs[i].audio->voiceGain(preset, cancel));
    }
    ASSERT_EQ(r.reports.size(), 4U);
    EXPECT_EQ(r.reports[2].message, "Gain-Automation · Spur3");

    LevelRun failing;
    failing.addVoice(1, AutopilotFixture::sine(960000, 1, 0.05, 500), 1, 0);
    failing.addVoice(2, AutopilotFixture::sine(96000, 2, 0.2, 500), 2, 0);
    failing.addVoice(3, std::vector<float>(1000, 0.0f), 1, 0);
    failing.startRun();
    try {
        failing.run();
        FAIL();
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), "Sprecheranalyse erwartet Mono.");
    }
}

// A run's voices are not mapped: the stage reads their files a window at a time, to the same edits as from
// the mappings. Three speakers taking turns of 3 s over 31 s (several windows), each heard on the others'
// microphones at -12 dB, so that the bleed seconds shape the curves.
TEST(SpeakerLevelStage, VoicesReadFromTheirFilesGiveTheMappingsEdits) {
    constexpr std::int64_t frames = 31 * 48000 + 123;
    const double pi = std::acos(-1.0);
    std::vector<std::vector<float>> mics(3, std::vector<float>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int speaker = 0; speaker < 3; ++speaker) {
            if ((i / 144000) % 3 != speaker)
                continue;
            const double x = 0.2 * std::sin(2 * pi * (300 + 150 * speaker) * static_cast<double>(i) / 48000);
            for (int m = 0; m < 3; ++m)
                mics[m][i] += static_cast<float>(m == speaker ? x : 0.25 * x);
        }
    mics[1][300000] = std::numeric_limits<float>::quiet_NaN();
    LevelRun r;
    for (std::uint8_t k = 0; k < 3; ++k)
        r.addVoice(k + 1, mics[k], 1, k == 1 ? -3 : 0);
    r.startRun();
    const auto fromMappings = r.run().project.autopilot->voiceEdits;
    const auto mapped = r.inputs;
    for (auto& input : r.inputs)
        input.audio.reset();
    const auto fromFiles = r.run().project.autopilot->voiceEdits;
    ASSERT_EQ(fromMappings.size(), 3U);
    EXPECT_EQ(fromFiles, fromMappings);
    // The bleed seconds took part: without them the first voice's curve differs.
    PipelineCancellation cancel;
    EXPECT_NE(fromMappings[0].points, mapped[0].audio->voiceGain(r.preset, cancel));
    // A voice whose file is gone fails the stage with the file's error.
    std::filesystem::remove(r.inputs[2].file);
    EXPECT_THROW(r.run(), std::system_error);
}

TEST(SpeakerLevelStage, WithoutRunRecordOrInputsAndOnFailure) {
    {
        LevelRun r;
        r.addVoice(1, AutopilotFixture::sine(96000, 1, 0.2, 500), 1, 0);
        const auto result = r.run();
        EXPECT_EQ(result.project, r.s.session); // computed and dropped
        EXPECT_EQ(r.reports.size(), 2U);
    }
    {
        LevelRun r;
        r.startRun();
        const auto result = r.run();
        EXPECT_TRUE(result.project.autopilot->completed.count(AutopilotStageKind::leveling));
        ASSERT_EQ(r.reports.size(), 1U);
        EXPECT_EQ(r.reports[0].message, "Sprecherpegel angeglichen.");
    }
    {
        LevelRun r;
        r.addVoice(1, AutopilotFixture::sine(96000, 2, 0.2, 500), 2, 0);
        r.startRun();
        try {
            r.run();
            FAIL();
        } catch (const PodcastError& e) {
            EXPECT_EQ(e.message(), "Sprecheranalyse erwartet Mono.");
        }
    }
    LevelRun r;
    r.addVoice(1, AutopilotFixture::sine(96000, 1, 0.2, 500), 1, 0);
    r.startRun();
    r.cancel->cancel();
    EXPECT_THROW(r.run(), Base::CancellationError);
}

namespace {

// `speakers` espeak-ng voices taking turns, each with the room tone of its own microphone and no bleed.
// Returns the folder of the corpus (track1.f32, track2.f32, …, layout.tsv).
std::filesystem::path turnTaking(const std::filesystem::path& root, const std::string& language, int seconds,
                                 int speakers, unsigned seed) {
    const auto folder = root / "corpus";
    const auto made = AutopilotFixture::runCommand(
        TestSupport::buildDir() + "/bin/cleanup-corpus " + folder.string() + " " + language + " " +
        std::to_string(seconds) + " " + std::to_string(speakers) + " " + std::to_string(seed) + " -200");
    if (made.status != 0)
        throw std::runtime_error("cleanup-corpus: " + made.text);
    return folder;
}

// The microphones of those voices: each speaker at `speakerDB[k]` on their own microphone and `bleedDB` under
// that on every other one; the second microphone started 0.3 s late.
std::vector<std::vector<float>> microphones(const std::filesystem::path& corpus, int speakers, double bleedDB,
                                            const std::vector<double>& speakerDB) {
    std::vector<std::vector<float>> voices;
    for (int n = 1; n <= speakers; ++n) {
        voices.push_back(readFloats(corpus / ("track" + std::to_string(n) + ".f32")));
        const double g = std::pow(10.0, speakerDB[n - 1] / 20.0);
        for (float& x : voices.back())
            x = static_cast<float>(g * x);
    }
    const double bleed = std::pow(10.0, bleedDB / 20.0);
    std::vector<std::vector<float>> mics = voices;
    for (int m = 0; m < speakers; ++m)
        for (int k = 0; k < speakers; ++k)
            if (k != m)
                for (size_t i = 0; i < mics[m].size(); ++i)
                    mics[m][i] += static_cast<float>(bleed * voices[k][i]);
    mics[1].insert(mics[1].begin(), 14400, 0.0f);
    return mics;
}

} // namespace

// After sync and levelling, each microphone during the other speakers' turns is at most 1 dB louder than
// before the levelling (python3 and numpy over the rendered tracks), and on the short English corpus each
// speaker's own turns reach the voice target (ffmpeg's ebur128 per turn). The German minute held bleed lifted
// by up to 2.2 dB: a second of another speaker took new gain from this speaker's seconds beside it and kept
// it through their turn. At −6 dB (close microphones) a fixed share of the other microphone's level took the
// bleed for the microphone's own speaker: the other speakers' turns were lifted by up to +3.4 dB (English, two
// microphones; 1 of 4 turns above +1 dB), +4.8 (English, three; 6 of 8), +4.1 (German, two; 4 of 9) and +5.0
// (German, three; 12 of 18), with a second speaker 6 dB softer +5.1 (2 of 4) and +4.8 (5 of 8), on other seeds
// +5.5 (6 dB softer) and +5.8 (10 dB); now each pair's bleed is measured: at most +0.4 dB, +0.8 with the softer
// speaker, the English turns within 1 dB of the target. The softer speaker's microphone carries the louder one
// as loud as its own voice, so the pair's bleed is measured where the other microphone is 3 dB louder as it is.
TEST(SpeakerLevelStage, LevelsTheVoiceNotTheOtherSpeakersBleed) {
    const struct {
        const char* language;
        int seconds, speakers;
        double bleedDB;
        bool voices;        // the turns' loudness is checked too
        double quietDB = 0; // the second speaker this much softer than the others
        unsigned seed = 5;
    } corpora[] = {
        {"en", 30, 2, -20, true}, {"en", 30, 2, -12, true}, {"en", 30, 3, -20, true}, {"en", 30, 3, -12, true},
        {"de", 60, 2, -20, false}, {"de", 60, 2, -12, false}, {"de", 60, 3, -20, false}, {"de", 60, 3, -12, false},
        {"en", 30, 2, -6, true}, {"en", 30, 3, -6, true}, {"de", 60, 2, -6, false}, {"de", 60, 3, -6, false},
        {"en", 30, 2, -6, true, -6}, {"en", 30, 3, -6, true, -6}, {"en", 30, 3, -12, true, -6},
        {"en", 30, 2, -6, true, -6, 3},
        // Lifted by 10 dB, the softer voice reaches the target only a few seconds into its turns.
        {"en", 30, 2, -6, false, -10, 1},
    };
    for (const auto& c : corpora) {
        const int speakers = c.speakers;
        SCOPED_TRACE(std::string(c.language) + ", " + std::to_string(speakers) + " microphones, " +
                     std::to_string(c.bleedDB) + " dB, second speaker " + std::to_string(c.quietDB) +
                     " dB, seed " + std::to_string(c.seed));
        SessionFolder s;
        const auto corpus = turnTaking(s.root, c.language, c.seconds, speakers, c.seed);
        std::vector<double> levels(static_cast<size_t>(speakers), 0.0);
        levels[1] = c.quietDB;
        const auto mics = microphones(corpus, speakers, c.bleedDB, levels);
        std::vector<Base::UUID> selected;
        for (std::uint8_t n = 1; n <= speakers; ++n) {
            const auto& samples = mics[n - 1];
            const auto asset = s.addAsset(n, samples, 1);
            auto& track = s.addTrack(n, 1);
            track.name = "Sprecher " + std::to_string(n);
            track.clips = std::vector<Clip>{
                SessionFolder::clip(n, asset, 0, 0, static_cast<std::int64_t>(samples.size()))};
            selected.push_back(track.id);
        }
        ShowPreset preset;
        preset.stages = {AutopilotStageKind::sync, AutopilotStageKind::leveling};
        const auto cancel = std::make_shared<PipelineCancellation>();
        const Session result =
            AutopilotRunner::run(s.session, selected, s.root, s.root / "Export", preset, nullptr,
                                 std::make_shared<PortableMixer>(), cancel, false, nullptr);
        ASSERT_TRUE(result.autopilot);
        ASSERT_TRUE(result.autopilot->completed.count(AutopilotStageKind::leveling));
        double shift = 0; // where the aligned time line starts in the first microphone
        for (const auto& edit : result.autopilot->syncEdits)
            if (edit.trackID == selected[0] && edit.accepted)
                shift = edit.offsetSamples;
        // Each track alone, levelled and not, at the clips' own level.
        for (size_t t = 0; t < mics.size(); ++t)
            for (const bool levelled : {true, false}) {
                Session one = result;
                Track track = result.tracks[t];
                track.volumeDB = 0;
                if (!levelled)
                    track.gainAutomation = {};
                one.tracks = std::vector<Track>{track};
                one.masterDB = 3.0102999566398125;
                PortableMixer().render(
                    one, s.root,
                    s.root / ((levelled ? "levelled" : "plain") + std::to_string(t + 1) + ".f32"), 1,
                    *cancel);
            }
        const std::string script = R"PY(
import numpy as np, subprocess, sys, re
root, corpus, shift, target = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
speakers, voices = int(sys.argv[5]), sys.argv[6] == "1"
spans = [l.split("\t") for l in open(f"{corpus}/layout.tsv").read().splitlines()]
turns = []  # (speaker, first, end) in corpus frames
for kind, track, a, b, *_ in spans:
    if kind not in ("word", "filler"): continue
    track, a, b = int(track), int(a), int(b)
    if turns and turns[-1][0] == track and a - turns[-1][2] < 48000: turns[-1][2] = b
    else: turns.append([track, a, b])
lead = int(round(-shift))  # corpus frame 0 on the aligned time line
def load(name): return np.fromfile(f"{root}/{name}.f32", dtype="<f4").astype(np.float64)
def db(x): return 10 * np.log10(np.mean(x * x) + 1e-20)
def lufs(name, a, b):
    out = subprocess.run(["ffmpeg", "-nostats", "-hide_banner", "-f", "f32le", "-ar", "48000", "-ac", "1",
                          "-ss", str(a / 48000), "-t", str((b - a) / 48000), "-i", f"{root}/{name}.f32",
                          "-af", "ebur128", "-f", "null", "-"], capture_output=True, text=True).stderr
    return float(re.findall(r"I:\s+(-?[\d.]+) LUFS", out)[-1])
bad = []
own_turns = 0
rises, louds = [], []
for mic in range(1, speakers + 1):
    lev, plain = load(f"levelled{mic}"), load(f"plain{mic}")
    for speaker, a, b in turns:
        if b - a < 48000: continue
        x, y = a + lead, b + lead
        if speaker != mic:
            rise = db(lev[x:y]) - db(plain[x:y])
            rises.append(rise)
            if rise > 1.0: bad.append(f"bleed on {mic} at {a/48000:.1f}s +{rise:.2f} dB")
        else:
            own_turns += 1
            l = lufs(f"levelled{mic}", x, y)
            louds.append(l)
            if voices and abs(l - target) > 1.0: bad.append(f"voice {mic} at {a/48000:.1f}s {l:.2f} LUFS")
print("turns", own_turns)
print(f"other speakers' turns up to {max(rises):+.2f} dB, {sum(r > 1 for r in rises)} of {len(rises)} above +1 dB;"
      f" own turns {min(louds):.2f} to {max(louds):.2f} LUFS")
print("\n".join(bad) if bad else "ok")
)PY";
        std::ofstream(s.root / "check.py") << script;
        const auto out = AutopilotFixture::runCommand(
            "/usr/bin/python3 " + (s.root / "check.py").string() + " " + s.root.string() + " " +
            corpus.string() + " " + std::to_string(shift) + " " + std::to_string(preset.voiceLUFS) + " " +
            std::to_string(speakers) + (c.voices ? " 1" : " 0"));
        EXPECT_EQ(out.status, 0) << out.text;
        EXPECT_NE(out.text.find("\nok"), std::string::npos) << out.text;
        EXPECT_EQ(out.text.find("turns 0"), std::string::npos) << out.text;
    }
}

namespace {

// A voice in bursts: `level` dBFS sine during [on, off) of every `period` seconds, silence between.
std::vector<float> bursts(double seconds, double level, double hz, double on, double off, double period = 4) {
    std::vector<float> out(static_cast<size_t>(seconds * 48000));
    const double a = std::pow(10.0, level / 20.0) * std::sqrt(2.0);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / 48000, phase = std::fmod(t, period);
        if (phase >= on && phase < off)
            out[i] = static_cast<float>(a * std::sin(2 * M_PI * hz * t));
    }
    return out;
}

std::vector<float> mixed(std::vector<float> own, const std::vector<float>& other, double bleedDB) {
    const double g = std::pow(10.0, bleedDB / 20.0);
    for (size_t i = 0; i < own.size() && i < other.size(); ++i)
        own[i] += static_cast<float>(g * other[i]);
    return own;
}

std::vector<float> delayed(std::vector<float> samples, double seconds) {
    samples.insert(samples.begin(), static_cast<size_t>(seconds * 48000), 0.0f);
    return samples;
}

} // namespace

// Whatever the microphones hold, no gain point leaves ± maxVoiceGainDB or moves more than 2 dB from the one
// before; a microphone nobody speaks into keeps 0 dB, and one that only hears the other speaker is not
// raised while that speaker talks.
TEST(SpeakerLevelStage, BadInputKeepsTheCurvesWithinTheLimits) {
    // Turns of two seconds; the host needs about +3.7 dB, the guest -2.3 dB towards -23 LUFS.
    const auto host = bursts(40, -26, 300, 0, 2), guest = bursts(40, -20, 450, 2, 4);
    const double hostGain = -23 - (-26 - 0.691), guestGain = -23 - (-20 - 0.691);
    struct Case {
        const char* name;
        std::vector<std::vector<float>> mics;
        double lateSeconds = 0;  // the second microphone's content starts this much later
        bool heldAtZero = false; // the second microphone's curve stays at 0 dB
        bool bleedHeld = false;  // no curve rises above its speaker's gain (or the 0 dB start) + 1 dB
    };
    const std::vector<Case> cases = {
        {"one microphone", {host}},
        {"a silent microphone", {host, std::vector<float>(host.size(), 0.0f)}, 0, true},
        {"crosstalk", {mixed(host, guest, -3), mixed(guest, host, -3)}},
        {"-12 dB bleed", {mixed(host, guest, -12), mixed(guest, host, -12)}, 0, false, true},
        {"30 s late", {mixed(host, guest, -20), delayed(mixed(guest, host, -20), 30)}, 30, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelRun r;
        r.preset.maxVoiceGainDB = 12;
        for (size_t i = 0; i < c.mics.size(); ++i)
            r.addVoice(static_cast<std::uint8_t>(i + 1), c.mics[i], 1, 0);
        r.startRun();
        if (c.lateSeconds > 0)
            r.s.session.autopilot->syncEdits.push_back(
                SyncEdit{r.inputs[1].track.id, {}, c.lateSeconds * 48000, 1, 1, true, true});
        const auto result = r.run();
        const auto& edits = result.project.autopilot->voiceEdits;
        ASSERT_EQ(edits.size(), c.mics.size());
        for (const auto& edit : edits) {
            ASSERT_FALSE(edit.points.empty());
            for (size_t k = 0; k < edit.points.size(); ++k) {
                EXPECT_LE(std::fabs(edit.points[k].gainDB), 12 + 1e-4);
                if (k > 0) {
                    EXPECT_LE(std::fabs(edit.points[k].gainDB - edit.points[k - 1].gainDB), 2 + 1e-4) << k;
                }
            }
        }
        if (c.heldAtZero) {
            for (const auto& p : edits[1].points)
                EXPECT_EQ(p.gainDB, 0);
        }
        if (c.bleedHeld) {
            for (size_t m = 0; m < 2; ++m)
                for (const auto& p : edits[m].points)
                    EXPECT_LE(p.gainDB, std::max(m == 0 ? hostGain : guestGain, 0.0) + 1)
                        << m << " at " << p.frame;
        }
    }
    // A stereo input is refused with the Part's text.
    LevelRun stereo;
    stereo.addVoice(1, host, 1, 0);
    stereo.addVoice(2, AutopilotFixture::sine(96000, 2, 0.1), 2, 0);
    try {
        stereo.run();
        FAIL();
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), "Sprecheranalyse erwartet Mono.");
    }
}
