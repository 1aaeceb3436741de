// Clip processing on float media written by numpy: peak normalising (the gain against numpy's faded peak,
// one gain per stereo clip, silent clips left out, the damaged inputs), the dialog's target text, polarity
// inversion as undo steps, and gluing a lane: the job's file against a numpy mix, its peaks, a seamless
// split joined in place, cancellation at every report, and the store command's commit and refusals.

#include "Base/Tasks.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Media/NativeClipConsolidation.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace ExportTest;
using namespace KorvelPodcast;
namespace Processing = KorvelPodcast::StudioClipProcessing;
using PodcastCore::Clip;
using PodcastCore::Session;

namespace {

// Media of the fixtures, 48 kHz float32: "peak" a 0.25 sine with one 0.5 sample in the middle (2 s),
// "faded" noise with a 0.9 spike at frame 0 and at the last frame (2 s), "wide" stereo whose right channel
// peaks at 0.4 (1 s), "silent" zeros (1 s), "broken" a NaN at frame 100 (1 s), "quiet" a 1e-5 peak (1 s).
struct ProcessingFolder {
    // Folder of the session on disk; the media files lie in its Media subfolder and are named
    // after the keys of the asset map.
    std::string root;
    // Tests change this copy directly. Where a store is used it receives the session through
    // setSession, and later edits are read from the store, not from here.
    Session session;
    std::map<std::string, PodcastCore::AudioAsset> assets;
    // The first track takes clips by default; the other is the first one with two channels, needed
    // for the "wide" asset.
    Base::UUID track, stereoTrack;

    // The folder session has to be created before the script runs, because numpy's tofile opens
    // files inside Media and does not create the directory. The noise uses a fixed seed, so
    // "faded" has the same samples in each run.
    explicit ProcessingFolder(const std::string& path) : root(path) {
        session = Session::podcast();
        PodcastCore::ProjectFiles::createFolderSession(session, root);
        const std::string media = root + "/Media/";
        run(python() + "- " + shellQuoted(media) +
            " <<'PY'\n"
            "import numpy as n, sys\n"
            "m = sys.argv[1]\n"
            "r = n.random.default_rng(7)\n"
            "t = n.arange(96000) / 48000.0\n"
            "p = 0.25 * n.sin(2 * n.pi * 440 * t); p[48000] = 0.5\n"
            "p.astype('<f4').tofile(m + 'peak.f32')\n"
            "f = r.uniform(-0.3, 0.3, 96000); f[0] = 0.9; f[-1] = 0.9\n"
            "f.astype('<f4').tofile(m + 'faded.f32')\n"
            "w = n.zeros((48000, 2)); w[:, 0] = 0.1 * n.sin(2 * n.pi * 300 * t[:48000])\n"
            "w[:, 1] = 0.3 * n.sin(2 * n.pi * 300 * t[:48000]); w[24000, 1] = 0.4\n"
            "w.astype('<f4').tofile(m + 'wide.f32')\n"
            "n.zeros(48000).astype('<f4').tofile(m + 'silent.f32')\n"
            "b = n.full(48000, 0.1); b[100] = n.nan; b.astype('<f4').tofile(m + 'broken.f32')\n"
            "q = n.zeros(48000); q[10] = 1e-5; q.astype('<f4').tofile(m + 'quiet.f32')\n"
            "PY");
        // Raw float files carry no header, so these frame and channel counts are the sole
        // description of the data and must match the arrays in the script. "wide" is written as
        // 48,000 rows of two values, which gives interleaved stereo.
        for (const auto& [name, frames, channels] :
             {std::tuple{"peak", 96000, 1}, std::tuple{"faded", 96000, 1}, std::tuple{"wide", 48000, 2},
              std::tuple{"silent", 48000, 1}, std::tuple{"broken", 48000, 1},
              std::tuple{"quiet", 48000, 1}}) {
            PodcastCore::AudioAsset a;
            a.id = Base::UUID::random();
            a.filename = std::string(name) + ".f32";
            a.name = name;
            a.frames = frames;
            a.channels = channels;
            assets[name] = a;
            session.assets.push_back(a);
        }
        session.tracks[0].name = "Host";
        track = session.tracks[0].id;
        for (const auto& t : session.tracks)
            if (t.channels == 2) {
                stereoTrack = t.id;
                break;
            }
    }
    // Returns a reference into the track's own clip list. Finish with it, and save the id, before
    // adding another clip to the same track, because growing the list may move its elements. A
    // track id that the session does not hold throws.
    Clip& add(const std::string& asset, std::int64_t start, std::int64_t offset, std::int64_t length,
              const Base::UUID& on) {
        for (auto& t : session.tracks.mutableItems())
            if (t.id == on) {
                t.clips.push_back(Clip::make(Base::UUID::random(), assets.at(asset).id, asset, start, offset,
                                             length, 0, 0, 0));
                return t.clips.mutableItems().back();
            }
        throw std::logic_error("no track");
    }
    // Short form for the first track, playing the asset from its first frame.
    Clip& add(const std::string& asset, std::int64_t start, std::int64_t length) {
        return add(asset, start, 0, length, track);
    }
};

// Runs the gain calculation alone, without a store and without a progress callback. The default
// target is -1 dBFS; the result maps clip ids to gains in dB and leaves the session unchanged.
std::map<Base::UUID, double> gains(const ProcessingFolder& f, std::set<Base::UUID> ids, double target = -1) {
    return Processing::normalizedGains(ids, f.session, f.root, target, nullptr, {});
}

// The gain is the target minus the level of the loudest faded sample. A peak of 0.5 lies at about
// -6.02 dBFS, so reaching -1 dBFS takes about 5.02 dB, whatever gain the clip had before.
TEST(ClipNormalising, GainsFollowTheFadedPeakWithOneGainPerStereoClip) {
    TestSupport::TempFolder tmp("normalise");
    ProcessingFolder f(tmp.path + "/Folge");
    Clip& peak = f.add("peak", 0, 96000);
    peak.gainDB = 7; // the old gain plays no part
    const Base::UUID peakID = peak.id;
    Clip& faded = f.add("faded", 100000, 96000);
    // The fades give weight 0 to the first and the last frame, exactly where the 0.9 spikes sit.
    // Measured without fades the gain would be near -0.08 dB; with them the noise below 0.31
    // decides and the gain is above 9 dB.
    faded.fadeIn = 30000;
    faded.fadeOut = 20000;
    const Base::UUID fadedID = faded.id;
    const Base::UUID wideID = f.add("wide", 0, 0, 48000, f.stereoTrack).id;
    const Base::UUID silentID = f.add("silent", 200000, 48000).id;
    f.session.validate();

    const auto got = gains(f, {peakID, fadedID, wideID, silentID});
    EXPECT_EQ(got.size(), 3U) << "the silent clip has no gain";
    EXPECT_FALSE(got.count(silentID));
    EXPECT_NEAR(got.at(peakID), -1 - 20 * std::log10(0.5), 1e-9);
    EXPECT_NEAR(got.at(peakID), 5.02, 0.005);
    // The louder right channel sets the gain for both. The expected peak goes through float
    // because the file stores 0.4 as a 32-bit value, and using the double 0.4 would miss the 1e-9
    // tolerance by its rounding error.
    EXPECT_NEAR(got.at(wideID), -1 - 20 * std::log10(static_cast<double>(0.4f)), 1e-9);
    // numpy weights the same frames: the spikes at both ends sit at weight 0.
    const std::string peakText =
        run(python() + "-c \"import numpy as n; s=n.fromfile('" + f.root +
            "/Media/faded.f32','<f4').astype(float); L=96000; i=n.arange(L); w=n.minimum(i/30000.0,1.0); "
            "w=n.minimum((L-1-i)/20000.0,w); print(repr(float(n.max(n.maximum(w,0)*n.abs(s[:L])))))\"");
    const double numpyPeak = std::stod(peakText);
    // Guards the comparison itself: if a spike still counted in numpy's weighting, this value
    // would be far above the noise limit of 0.3.
    EXPECT_LT(numpyPeak, 0.31);
    EXPECT_NEAR(got.at(fadedID), -1 - 20 * std::log10(numpyPeak), 1e-9);

    // Progress runs from 0 up to 1.
    std::vector<double> reports;
    Processing::normalizedGains({peakID}, f.session, f.root, -1, nullptr,
                                [&](double x) { reports.push_back(x); });
    EXPECT_EQ(reports, (std::vector<double>{0, 1}));
}

// The first two rows pair a sound clip with a damaged one: the run throws instead of returning the
// gain it could have computed for the sound clip.
TEST(ClipNormalising, DamagedInputsFailTheWholeRun) {
    TestSupport::TempFolder tmp("normalise-bad");
    ProcessingFolder f(tmp.path + "/Folge");
    const Base::UUID good = f.add("peak", 0, 96000).id;
    const Base::UUID broken = f.add("broken", 100000, 48000).id;
    // A peak of 1e-5 is -100 dBFS, so a target of -1 dBFS would need 99 dB, beyond the limit of
    // 60.
    const Base::UUID quiet = f.add("quiet", 200000, 48000).id;
    // Offset 90,000 plus length 10,000 ends at source frame 100,000, but the asset has 96,000
    // frames.
    const Base::UUID past = f.add("peak", 300000, 90000, 10000, f.track).id;
    Clip& orphan = f.add("peak", 400000, 1000);
    // The new random id belongs to no asset of the session, so looking up the clip's source must
    // fail.
    orphan.assetID = Base::UUID::random();
    const Base::UUID missing = orphan.id;
    struct Row {
        std::set<Base::UUID> ids;
        double target;
        std::string message;
    } rows[] = {
        {{good, missing}, -1, "Audioquelle fehlt."},
        {{good, broken}, -1, "Audioclip enthält ungültige Samples: broken"},
        {{quiet}, -1, "Benötigter Clip-Gain liegt außerhalb von ±60 dB."},
        {{past}, -1, "Audiodaten beschädigt: peak"},
        {{good}, -30, "Ungültiges Normalisierungsziel oder Audiosignal."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(failure([&] { gains(f, row.ids, row.target); }), row.message);
    }
    // A stored channel count the media cannot have is refused before anything is read.
    for (auto& asset : f.session.assets.mutableItems())
        if (asset.name == "peak")
            asset.channels = 3;
    // The file itself is intact and gave a gain before this change; the stored count of 3 alone
    // causes the error.
    EXPECT_EQ(failure([&] { gains(f, {good}); }), "Audiodaten beschädigt: peak");
}

// Accepted targets run from -24 to 0 inclusive, written with a comma, with either an ASCII hyphen
// or the minus sign U+2212, and with blanks around them. Anything else gives no value. The printed
// form uses U+2212 and keeps at least one decimal.
TEST(ClipNormalising, TargetTextParsesCommasAndPrintsTheShortestNumber) {
    EXPECT_EQ(Processing::parseTarget("-3,5"), -3.5);
    EXPECT_EQ(Processing::parseTarget("−3,5"), -3.5);
    EXPECT_EQ(Processing::parseTarget(" -1 "), -1.0);
    EXPECT_EQ(Processing::parseTarget("0"), 0.0);
    EXPECT_EQ(Processing::parseTarget("-24"), -24.0);
    // The fields' one reading: a point is no decimal mark in German.
    for (const char* bad : {"-30", "1", "abc", "", "-1dB", "nan", "-inf", "-3.5"})
        EXPECT_FALSE(Processing::parseTarget(bad)) << bad;
    EXPECT_EQ(Processing::targetText(-1), "−1,0");
    EXPECT_EQ(Processing::targetText(-0.5), "−0,5");
    EXPECT_EQ(Processing::targetText(-3.5), "−3,5");
    EXPECT_EQ(Processing::targetText(0), "0,0");
    // -0.1 has no exact binary form; the text must show the shortest decimal, not a row of further
    // digits.
    EXPECT_EQ(Processing::targetText(-0.1), "−0,1");
}

// Adds a store that works on a ProcessingFolder, so commands run against real media files. Tests
// call storeWith first, since the other helpers rely on the folder or the store it creates.
class ClipProcessingStore : public AppTest::StoreTest {
  protected:
    // Kept by the fixture because tests still need its root after storeWith has returned, to list
    // files and to hand media to sox.
    std::unique_ptr<ProcessingFolder> folder;

    // The callback fills the session before it is validated and handed over. The store is marked
    // as started up first, and the work root is set before the session whose files lie under it.
    StudioStore& storeWith(const std::function<void(ProcessingFolder&)>& fill) {
        StudioStore& s = makeStore();
        startup(s).setFinished(true);
        startup(s).setSessionReady(true);
        folder = std::make_unique<ProcessingFolder>(home.tmp() + "/Folge");
        fill(*folder);
        folder->session.validate();
        s.setWorkRoot(folder->root);
        s.setSession(folder->session);
        return s;
    }
    // Pumps until the background job has ended, for at most 60 seconds. The ASSERT leaves just
    // this helper, so after a timeout the calling test goes on and reports further failures.
    void waitIdle(StudioStore& s) {
        ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }, std::chrono::seconds(60)));
    }
    // File names in Media, compared before and after a job to see whether it left or removed a
    // file.
    std::vector<std::string> media() const { return entries(folder->root + "/Media"); }
};

// Covers the dialog path from an empty selection to undo. The command returns before any prompt
// when nothing is selected, and a rejected or unreadable answer starts no job.
TEST_F(ClipProcessingStore, NormalisingFromTheDialogIsOneUndoStepAndSoxAgrees) {
    Base::UUID a, b;
    StudioStore& s = storeWith([&](ProcessingFolder& f) {
        Clip& first = f.add("peak", 0, 96000);
        first.gainDB = -4;
        a = first.id;
        b = f.add("silent", 100000, 48000).id;
    });
    Processing::normalizeSelectedAudio(s);
    EXPECT_EQ(studioStatus(s).status(), Processing::nothingSelected);
    EXPECT_TRUE(prompts->shownAlerts.empty());

    s.selection().setSelectedTimelineClips({a, b});
    EXPECT_EQ(Processing::processingClipIDs(s), (std::set<Base::UUID>{a, b}));
    // Each bad answer belongs to a dialog of its own, which makes the three recorded alerts below.
    for (const char* bad : {"-30", "1", "abc"}) {
        prompts->answer(ButtonRole::accept, bad);
        Processing::normalizeSelectedAudio(s);
        EXPECT_EQ(studioStatus(s).status(), Processing::badTarget) << bad;
        EXPECT_FALSE(s.isBusy());
    }
    ASSERT_EQ(prompts->shownAlerts.size(), 3U);
    EXPECT_EQ(prompts->shownAlerts[0].title, "Audioclips normalisieren");
    EXPECT_EQ(prompts->shownAlerts[0].field->text, "−1");
    EXPECT_EQ(prompts->shownAlerts[0].field->width, 180);
    // "-2" would be a valid target, so it is the reject button that keeps the job from starting.
    prompts->answer(ButtonRole::reject, "-2");
    Processing::normalizeSelectedAudio(s);
    EXPECT_FALSE(s.isBusy());

    const auto undo = undoCounts(s).undoCount();
    prompts->answer(ButtonRole::accept, "-3,5");
    Processing::normalizeSelectedAudio(s);
    // The command returns while the gains are still being computed; session, status and undo count
    // are settled only after the wait.
    EXPECT_TRUE(s.isBusy());
    waitIdle(s);
    // Two clips were selected, but the message counts the clips that received a gain, and the
    // silent one has none.
    EXPECT_EQ(studioStatus(s).status(),
              "1 Audioclip auf −3,5 dBFS Peak normalisiert · Clip-Gain, Undo verfügbar.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    const double gain = s.session().tracks[0].clips[0].gainDB;
    // The result is about 2.52 dB. It replaces the old -4 dB and is not added to it.
    EXPECT_NEAR(gain, -3.5 - 20 * std::log10(0.5), 1e-9);
    EXPECT_EQ(s.session().tracks[0].clips[1].gainDB, 0) << "the silent clip keeps its gain";
    // The media with the gain applied: sox's maximum amplitude is the target.
    const std::string stat = run(
        "sox -t raw -r 48000 -c 1 -e floating-point -b 32 " + shellQuoted(folder->root + "/Media/peak.f32") +
        " -n vol " + std::to_string(gain) + "dB stat 2>&1 | awk '/Maximum amplitude/ {print $3}'");
    EXPECT_NEAR(20 * std::log10(std::stod(stat)), -3.5, 0.01);
    s.undo();
    EXPECT_EQ(s.session().tracks[0].clips[0].gainDB, -4);
}

// The flag is optional and has three states: unset, true and false. Two inversions lead from unset
// over true to false, while two undo steps lead back to unset, so undo restores the stored value
// instead of inverting again.
TEST_F(ClipProcessingStore, PhaseInversionFlipsTheFlagOneUndoStepEach) {
    Base::UUID a;
    StudioStore& s = storeWith([&](ProcessingFolder& f) { a = f.add("peak", 0, 96000).id; });
    Processing::invertSelectedPhase(s);
    EXPECT_EQ(studioStatus(s).status(), Processing::nothingSelected);
    s.selection().setSelectedClip(a);
    const auto undo = undoCounts(s).undoCount();
    Processing::invertSelectedPhase(s);
    EXPECT_EQ(s.session().tracks[0].clips[0].phaseInverted, true);
    EXPECT_EQ(studioStatus(s).status(), "Polarität der ausgewählten Audioclips invertiert · Undo verfügbar.");
    Processing::invertSelectedPhase(s);
    EXPECT_EQ(s.session().tracks[0].clips[0].phaseInverted, false);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2);
    s.undo();
    EXPECT_EQ(s.session().tracks[0].clips[0].phaseInverted, true);
    s.undo();
    EXPECT_EQ(s.session().tracks[0].clips[0].phaseInverted, std::nullopt);
}

// Two clips of "peak" and "faded" 1 s apart with gains and fades: 2 s + 1 s + 2 s = 240,000 frames.
void twoClipsWithAGap(ProcessingFolder& f, Base::UUID& a, Base::UUID& b) {
    // The reference is used up before the second add, which may move the clip list. Positions,
    // gains and fades appear again in the script of numpyDifference, so a change here has to be
    // made there too.
    Clip& first = f.add("peak", 0, 0, 96000, f.track);
    first.gainDB = -6;
    first.fadeIn = 4800;
    a = first.id;
    Clip& second = f.add("faded", 96000 + 48000, 0, 96000, f.track);
    second.gainDB = 3;
    second.fadeOut = 9600;
    b = second.id;
}

// numpy's mix of the two clips over the lane's span, against the glued file.
double numpyDifference(const std::string& root, const std::string& file, std::int64_t frames) {
    // The script rebuilds the lane from the source files: each clip is weighted by its fades,
    // scaled by 10^(gain/20) and added at its start. The gap stays zero. It prints the length of
    // the glued file and the largest deviation, or 1 when the lengths differ.
    const std::string out =
        run(python() + "- " + shellQuoted(root + "/Media/") + " " + shellQuoted(file) + " " +
            std::to_string(frames) +
            " <<'PY'\n"
            "import numpy as n, sys\n"
            "m, got, frames = sys.argv[1], n.fromfile(sys.argv[2], '<f4').astype(float), int(sys.argv[3])\n"
            "want = n.zeros(frames)\n"
            "def place(name, start, length, gain, fin, fout):\n"
            "    s = n.fromfile(m + name, '<f4').astype(float)[:length]\n"
            "    i = n.arange(length); w = n.ones(length)\n"
            "    if fin: w = n.minimum(i / fin, 1.0)\n"
            "    if fout: w = n.minimum((length - 1 - i) / fout, w)\n"
            "    want[start:start + length] += s * n.maximum(w, 0) * 10 ** (gain / 20)\n"
            "place('peak.f32', 0, 96000, -6, 4800, 0)\n"
            "place('faded.f32', 144000, 96000, 3, 0, 9600)\n"
            "print(len(got), float(n.max(n.abs(got - want))) if len(got) == frames else 1)\n"
            "PY");
    std::istringstream in(out);
    std::int64_t length = 0;
    // Starts at 1 so that empty script output leaves a value far above the caller's limit instead
    // of looking like a perfect match.
    double worst = 1;
    in >> length >> worst;
    EXPECT_EQ(length, frames);
    return worst;
}

// Both clips lie on one track, so they form a single plan spanning 240,000 frames, gap included.
// The job writes one file with gains and fades rendered in and returns a changed session; the one
// passed in stays as it was, which the asset count below relies on.
TEST(ClipConsolidationJob, AnAudioLaneBecomesOneClipOfANewFile) {
    TestSupport::TempFolder tmp("consolidate-job");
    ProcessingFolder f(tmp.path + "/Folge");
    Base::UUID a, b;
    twoClipsWithAGap(f, a, b);
    f.session.validate();
    const auto plans = PodcastCore::ClipConsolidation::plans(f.session, {a, b});
    ASSERT_EQ(plans.size(), 1U);
    EXPECT_EQ(plans[0].range.length(), 240000);
    AutopilotCore::PipelineCancellation cancel;
    std::vector<std::pair<double, std::string>> reports;
    const auto result =
        NativeClipConsolidation::run(f.session, f.root, plans, cancel,
                                     [&](double x, const std::string& t) { reports.emplace_back(x, t); });
    ASSERT_EQ(result.created.size(), 1U);
    EXPECT_EQ(reports.front().second, "Host mit Clip-Gain, Fades und Zeitlücken konsolidieren …");
    EXPECT_EQ(reports.back(), (std::pair<double, std::string>{1.0, "Clips konsolidiert."}));
    // The samples are stored as 32-bit floats while numpy mixes in double precision, so the match
    // is close but not exact.
    EXPECT_LT(numpyDifference(f.root, result.created[0], 240000), 1e-6);
    const auto& clips = result.session.tracks[0].clips;
    ASSERT_EQ(clips.size(), 1U);
    const auto asset = result.session.asset(clips[0].assetID);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->name, "Host · konsolidiert");
    // The job reports the full path of the new file, while the asset stores just the name inside
    // Media.
    EXPECT_EQ(f.root + "/Media/" + asset->filename, result.created[0]);
    EXPECT_EQ(result.session.assets.size(), f.session.assets.size() + 1) << "the old assets stay";
    // The bin size is the frame count divided by 2,048, rounded up: 240,000 / 2,048 gives 118. The
    // number of bins is then 240,000 / 118 rounded up, 2,034.
    EXPECT_EQ(asset->waveform.size(), 2034U); // 240,000 frames: 118 per peak
    // The job's temporary entries in the session folder must be gone once it has returned.
    EXPECT_TRUE(entries(f.root, ".zb-consolidate-").empty());

    // The peaks: 480,000 frames give 235 per bin and 2,043 values; what is not finite counts as 0.
    std::vector<float> frames(480000, 0.25f);
    frames[479999] = 0.75f;
    frames[5] = std::numeric_limits<float>::infinity();
    frames[300] = std::numeric_limits<float>::quiet_NaN();
    const auto peaks = NativeClipConsolidation::peaks(frames.data(), 480000, 1, cancel);
    ASSERT_EQ(peaks.size(), 2043U);
    // Frame 5 falls into the first bin (0 to 234) and frame 300 into the second (235 to 469).
    // Their bad values count as 0, so the 0.25 around them remains the peak.
    EXPECT_EQ(peaks[0], 0.25f);
    EXPECT_EQ(peaks[1], 0.25f);
    EXPECT_EQ(peaks.back(), 0.75f);
    EXPECT_EQ(NativeClipConsolidation::peaks(frames.data(), 2048, 1, cancel).size(), 2048U);
    // One frame more than 2,048 doubles the bin size to 2, and the last bin holds a single frame.
    EXPECT_EQ(NativeClipConsolidation::peaks(frames.data(), 2049, 1, cancel).size(), 1025U);
}

// The right piece starts where the left one ends, at 40,000 both on the timeline and in the
// source, and neither has a gain or fade. Joining them needs no rendering: no file, no new asset,
// and one report instead of the rendering messages.
TEST(ClipConsolidationJob, SeamlessPiecesJoinInPlaceAndVideoIsRefused) {
    TestSupport::TempFolder tmp("consolidate-heal");
    ProcessingFolder f(tmp.path + "/Folge");
    const Base::UUID left = f.add("peak", 0, 0, 40000, f.track).id;
    const Base::UUID right = f.add("peak", 40000, 40000, 56000, f.track).id;
    f.session.validate();
    AutopilotCore::PipelineCancellation cancel;
    std::vector<std::string> texts;
    const auto result = NativeClipConsolidation::run(
        f.session, f.root, PodcastCore::ClipConsolidation::plans(f.session, {left, right}), cancel,
        [&](double, const std::string& t) { texts.push_back(t); });
    EXPECT_EQ(texts, std::vector<std::string>{"Schnittkanten ohne Neuberechnung zusammengeklebt."});
    EXPECT_TRUE(result.created.empty());
    ASSERT_EQ(result.session.tracks[0].clips.size(), 1U);
    EXPECT_EQ(result.session.tracks[0].clips[0].length, 96000);
    EXPECT_EQ(result.session.assets.size(), f.session.assets.size());

    // The plan is built by hand with no clips, because the session has no video; the lane kind
    // alone must trigger the refusal.
    const PodcastCore::ClipConsolidationPlan video{
        PodcastCore::ConsolidationLane::video(1), {}, PodcastCore::EditRange::bounds(0, 48000)};
    EXPECT_EQ(failure([&] { NativeClipConsolidation::run(f.session, f.root, {video}, cancel, {}); }),
              NativeClipConsolidation::videoUnavailable);
    EXPECT_TRUE(entries(f.root, ".zb-consolidate-").empty());
}

// Cancels at the first, second and third report in turn. A round whose report never came would
// leave the flag false and fail, so the job has to report at least three times for these clips.
TEST(ClipConsolidationJob, CancellingAtAnyReportLeavesNothingBehind) {
    TestSupport::TempFolder tmp("consolidate-cancel");
    ProcessingFolder f(tmp.path + "/Folge");
    Base::UUID a, b;
    twoClipsWithAGap(f, a, b);
    f.session.validate();
    const auto plans = PodcastCore::ClipConsolidation::plans(f.session, {a, b});
    const auto before = entries(f.root + "/Media");
    for (int at = 0; at < 3; ++at) {
        SCOPED_TRACE(at);
        // A token stays cancelled, so each round needs its own.
        AutopilotCore::PipelineCancellation cancel;
        int seen = 0;
        bool cancelled = false;
        try {
            NativeClipConsolidation::run(f.session, f.root, plans, cancel, [&](double, const std::string&) {
                // The callback only raises the token and returns normally; the job itself must
                // notice it, clean up and throw.
                if (seen++ == at)
                    cancel.cancel();
            });
        } catch (const Base::CancellationError&) {
            cancelled = true;
        }
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(entries(f.root + "/Media"), before);
        EXPECT_TRUE(entries(f.root, ".zb-consolidate-").empty());
    }
}

// Follows the store command through four outcomes: nothing selected, a result refused because the
// session changed, a commit with undo, and a cancelled run. Listing Media after the jobs shows
// which of them kept a file.
TEST_F(ClipProcessingStore, GluingCommitsOneUndoStepAndRefusesAChangedSession) {
    Base::UUID a, b;
    StudioStore& s = storeWith([&](ProcessingFolder& f) { twoClipsWithAGap(f, a, b); });
    const auto before = media();
    Processing::consolidateSelectedClips(s);
    EXPECT_EQ(studioStatus(s).status(), "Audio- oder Videoclips zum Zusammenkleben auswählen.");
    EXPECT_FALSE(s.isBusy());

    // An edit while the job runs: the result is refused and its file removed.
    s.selection().setSelectedTimelineClips({a, b});
    Processing::consolidateSelectedClips(s);
    ASSERT_TRUE(s.isBusy());
    EXPECT_TRUE(mediaImport(s).running());
    PodcastCore::Session edited = s.session();
    // Renaming touches no clip, yet it is enough: the result was computed from an older session
    // and taking it over would lose the new title.
    edited.title = "Umbenannt";
    s.setSession(edited);
    waitIdle(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Zusammenkleben: Session inzwischen geändert; Konsolidierung nicht übernommen.");
    EXPECT_EQ(media(), before);
    EXPECT_EQ(s.session().tracks[0].clips.size(), 2U);
    EXPECT_FALSE(mediaImport(s).running());

    const auto undo = undoCounts(s).undoCount();
    // Selected again because the next run must start from the same two clips as the refused one.
    s.selection().setSelectedTimelineClips({a, b});
    Processing::consolidateSelectedClips(s);
    waitIdle(s);
    EXPECT_EQ(studioStatus(s).status(), Processing::consolidated);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    ASSERT_EQ(s.session().tracks[0].clips.size(), 1U);
    EXPECT_TRUE(s.selection().selectedTimelineClips().empty());
    EXPECT_EQ(media().size(), before.size() + 1);
    // The finished fraction stays on the display although the job is no longer running.
    EXPECT_EQ(mediaImport(s).fraction(), 1.0);
    EXPECT_FALSE(mediaImport(s).running());
    s.undo();
    ASSERT_EQ(s.session().tracks[0].clips.size(), 2U);
    // Undo brings back the clips under their earlier ids, so a and b can be selected again below.
    EXPECT_EQ(s.session().tracks[0].clips[0].id, a);

    // Cancelled through the display's token before the job ends.
    s.selection().setSelectedTimelineClips({a, b});
    Processing::consolidateSelectedClips(s);
    mediaImport(s).cancellation()->cancel();
    waitIdle(s);
    EXPECT_EQ(studioStatus(s).status(), Processing::consolidationCancelled);
    // Undo took the glued clip off the timeline but left its file in Media, so that one file is
    // still counted here.
    EXPECT_EQ(media().size(), before.size() + 1) << "only the committed run's file";
    EXPECT_TRUE(entries(folder->root, ".zb-consolidate-").empty());
}

} // namespace
