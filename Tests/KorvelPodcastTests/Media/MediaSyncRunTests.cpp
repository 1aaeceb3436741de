/*
 * Runs the native sync analysis on generated recordings and checks positions, diagnostics,
 * progress and clean-up. Each test fills a media session, wraps its assets as sources, names one
 * of them as reference and calls the analysis with a cancellation object and a progress callback.
 * Speech with a known delay and clock error tests the measured result, while seeded noise serves
 * where only counts, refusals or messages matter. The speech files are built once and shared, so
 * tests work on copies. Runs that succeed, are refused or are cancelled must leave no temporary
 * sync folder in the work folder.
 */
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Media/NativeMediaSync.hpp"
#include "KorvelPodcastTests/Media/MediaFixtures.hpp"
#include "PodcastCoreTests/Sync/ClapSyncFixtures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

using namespace MediaTestSupport;
using KorvelPodcast::NativeMediaSync::analyze;
using PodcastCore::MediaSyncPlan;
using PodcastCore::MediaSyncSource;

namespace {

const char* const countText = "Zwei bis 16 Clips und eine Audio- oder Kamera-Referenz wählen.";
// Two seconds at 48 kHz are 96000 frames, the limit that the rows with 95999 and 96000 frames test
// from both sides.
const char* const lengthText = "Audio Sync benötigt 2 Sekunden bis 6 Stunden analysierbaren Ton.";

// About 330 s of German speech after a 5 ms clap at 1 s, as 48 kHz floats; a copy 1.234 s later and one whose
// clock runs 100 ppm fast. Made once per test program.
struct Speech {
    TestSupport::TempFolder folder{"media-speech"};
    std::string host = folder / "host.f32";
    std::string delayed = folder / "delayed.f32";
    std::string drifted = folder / "drifted.f32";

    Speech() {
        const auto path = [&](const std::string& name) { return folder / name; };
        { std::ofstream(path("speech.xml")) << ClapSyncFixtures::speechText(60); }
        ClapSyncFixtures::run("espeak-ng -v de -m -w '" + path("speech.wav") + "' -f '" + path("speech.xml") +
                              "'");
        // 1 s of silence, 0.005 s of noise and 1.995 s of silence make exactly 3 s, so the speech
        // joined on later starts at 3 s. -R makes sox repeat the same noise on each run.
        ClapSyncFixtures::run("sox -R -n -r 48000 -c 1 '" + path("clap.wav") +
                              "' synth 0.005 whitenoise gain -1 pad 1 1.995");
        // Brought to the clap's rate and channel count, because sox joins only inputs that agree
        // in both.
        ClapSyncFixtures::run("sox '" + path("speech.wav") + "' -r 48000 -c 1 '" + path("speech48.wav") +
                              "' gain -14");
        ClapSyncFixtures::run("sox '" + path("clap.wav") + "' '" + path("speech48.wav") + "' -t f32 '" +
                              host + "'");
        // Both copies are made from the finished host file and at the same time; `wait` keeps the
        // shell from returning before they are written. The padding is 1.234 × 48000 = 59232
        // frames, the shift the tests expect.
        ClapSyncFixtures::run("sox -t f32 -r 48000 -c 1 '" + host + "' -t f32 '" + delayed +
                              "' pad 1.234 & sox -t f32 -r 48000 -c 1 '" + host + "' -t f32 '" + drifted +
                              "' speed 1.0001 & wait");
    }
};

const Speech& speech() {
    // Built on the first call and kept until the program ends, so only the first test that asks
    // pays for the speech synthesis.
    static const Speech made;
    return made;
}

// Needed because adoptCache moves its file away; adopting the shared recording itself would take
// it from the next test. Returning the target lets the call be nested.
std::string copied(const std::string& from, const std::string& to) {
    ClapSyncFixtures::run("cp '" + from + "' '" + to + "'");
    return to;
}

struct Reports {
    std::vector<std::pair<double, std::string>> all;
    // The callback holds a pointer to this object, which must stay in place until the run has
    // ended.
    KorvelPodcast::NativeMediaSync::Progress callback() {
        return [this](double f, const std::string& text) { all.emplace_back(f, text); };
    }
    // Keeps the order of arrival, so the fractions can be compared with a list by index.
    std::vector<double> fractions(const std::string& prefix) const {
        std::vector<double> found;
        for (const auto& [f, text] : all)
            if (text.rfind(prefix, 0) == 0)
                found.push_back(f);
        return found;
    }
};

// The id must have a proposal in the plan, since the search result is dereferenced unchecked. The
// reference points into `plan`, which has to outlive it.
const PodcastCore::MediaSyncProposal& proposal(const MediaSyncPlan& plan, const Base::UUID& id) {
    return *std::find_if(plan.proposals.begin(), plan.proposals.end(), [&](auto& p) { return p.id() == id; });
}

TEST(MediaSyncRun, TheSoundComparisonPlacesTheDelayedCopyAndFlagsTheDriftingOne) {
    MediaSession media;
    const auto host =
        microphone(media.adoptCache(copied(speech().host, media.folder / "h.f32"), "Host"), 100000);
    const auto late =
        microphone(media.adoptCache(copied(speech().delayed, media.folder / "d.f32"), "Gast"), 100000);
    const auto fast =
        microphone(media.adoptCache(copied(speech().drifted, media.folder / "f.f32"), "Kamera"), 100000);
    AutopilotCore::PipelineCancellation cancel;
    Reports reports;
    const MediaSyncPlan plan = analyze(media.session, media.root, {host, late, fast}, host.id, false,
                                       std::nullopt, std::nullopt, cancel, reports.callback());
    EXPECT_TRUE(plan.diagnostics.empty());
    EXPECT_EQ(plan.anchors, std::set<Base::UUID>{host.id});
    // All three clips start at 100000, but the same words come 59232 frames later in the delayed
    // copy. It therefore has to start that much earlier, at 100000 − 59232 = 40768; 6 frames of
    // tolerance are 0.125 ms.
    const auto& placed = proposal(plan, late.id);
    ASSERT_TRUE(placed.position);
    EXPECT_NEAR(static_cast<double>(*placed.position), 100000 - 59232, 6);
    EXPECT_TRUE(placed.recommended());
    // 100 ppm over more than 300 s is 30 ms: found, but not to be applied unseen.
    const auto& drifting = proposal(plan, fast.id);
    ASSERT_TRUE(drifting.position);
    EXPECT_TRUE(drifting.requiresReview);
    // The copy played at speed 1.0001 is shorter than the host, which shows as a negative drift.
    EXPECT_NEAR(drifting.driftPPM, -100, 10);
    EXPECT_NE(drifting.warning.find("Uhrendrift"), std::string::npos) << drifting.warning;

    // Three sources form three pairs, which share the range from 0.35 to 0.95 in steps of 0.6 / 3
    // = 0.2.
    const auto pairs = reports.fractions("Audio vergleichen: ");
    ASSERT_EQ(pairs.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(pairs[k], (std::array{0.35, 0.55, 0.75})[k], 1e-12);
    // Entries 0 to 2 are the reports for preparing the three sources, so entry 3 is the first
    // pair.
    EXPECT_EQ(reports.all[3].second, "Audio vergleichen: Host \xE2\x86\x94 Gast");
    // Preparation takes up the first 0.35 in equal parts, and each source is reported when its
    // part begins: 0, about 0.117 and about 0.233.
    EXPECT_EQ(reports.fractions("Sync-Ton vorbereiten: "), (std::vector<double>{0.0, 0.35 / 3, 0.7 / 3}));
    EXPECT_EQ(reports.all.back(),
              (std::pair<double, std::string>{
                  1.0, "Sync-Analyse abgeschlossen. Vorschläge vor der Übernahme prüfen."}));
    EXPECT_TRUE(media.entries(media.root, ".zb-audio-sync-").empty());
}

TEST(MediaSyncRun, TheClapStageFindsTheClapAndReportsItWithTheHostsPauses) {
    MediaSession media;
    const auto host =
        microphone(media.adoptCache(copied(speech().host, media.folder / "h.f32"), "Host"), 100000);
    const auto late =
        microphone(media.adoptCache(copied(speech().delayed, media.folder / "d.f32"), "Gast"), 100000);
    AutopilotCore::PipelineCancellation cancel;
    Reports reports;
    // A number as the sixth argument, where the comparison test passes nullopt, brings in the clap
    // stage. The host's clap is 48000 frames after its start at 100000, so at 148000 it lies
    // inside the given range.
    const MediaSyncPlan plan = analyze(media.session, media.root, {host, late}, host.id, true, 10.0,
                                       PodcastCore::EditRange(100000, 200000), cancel, reports.callback());
    const auto& placed = proposal(plan, late.id);
    ASSERT_TRUE(placed.position);
    EXPECT_NEAR(static_cast<double>(*placed.position), 100000 - 59232, 6);
    ASSERT_TRUE(plan.clapReports.contains(late.id));
    // Only the guest gets a clap report; the host is what it is measured against.
    EXPECT_EQ(plan.clapReports.size(), 1u);
    EXPECT_FALSE(plan.referencePauses.empty());
    // A single target means a single report, at the start of the range.
    EXPECT_EQ(reports.fractions("Clap finden und mit dem Sprachverlauf prüfen: Gast"),
              std::vector<double>{0.35});
    EXPECT_EQ(reports.all.back().second, "Clap-Abgleich abgeschlossen \xC2\xB7 Vorschläge prüfen.");
    EXPECT_TRUE(media.entries(media.root, ".zb-audio-sync-").empty());
}

// The same seed gives the same samples again, so a failure can be repeated. Different seeds give
// recordings that have nothing in common, and interleaved channels get independent values.
std::vector<float> noise(std::size_t frames, int channels, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.3f, 0.3f);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (float& s : samples)
        s = value(random);
    return samples;
}

TEST(MediaSyncRun, ProgressCountsPairsAndTargetsAsTheirTablesSay) {
    MediaSession media;
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("a.mov"), "aac"));
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("b.mov"), "pcm_s16le"));
    const auto camA = camera(media.addMovie("a.mov", 576000, "A"));
    const auto camB = camera(media.addMovie("b.mov", 576000, "B"));
    const auto micA = microphone(media.addCache(noise(144000, 1, 1), 1, "M1"));
    const auto micB = microphone(media.addCache(noise(144000, 2, 2), 2, "M2"));
    AutopilotCore::PipelineCancellation cancel;
    Reports grouped;
    const auto plan = analyze(media.session, media.root, {camA, micA, camB, micB}, micA.id, true,
                              std::nullopt, std::nullopt, cancel, grouped.callback());
    // With the fifth argument true, the second microphone becomes an anchor beside the reference.
    EXPECT_EQ(plan.anchors, (std::set<Base::UUID>{micA.id, micB.id}));
    const auto pairs = grouped.fractions("Audio vergleichen: ");
    // Four sources form six pairs, but only five are expected with two anchors. Their steps are
    // 0.6 / 5 = 0.12: 0.35, 0.47, 0.59, 0.71 and 0.83.
    ASSERT_EQ(pairs.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_DOUBLE_EQ(pairs[k], 0.35 + 0.6 * static_cast<double>(k) / 5);
    // The streamed part is evaluated only when the check fails, so begin() is never read from an
    // empty map.
    EXPECT_TRUE(plan.diagnostics.empty()) << plan.diagnostics.begin()->second;

    // Sixteen sources in clap mode: fifteen targets from 0.35 in steps of 0.04.
    std::vector<MediaSyncSource> sixteen;
    // Sixteen is the largest count accepted. All of them read the first microphone's cache, yet
    // each call draws a new id, so they don't count as duplicates.
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(microphone(media.session.assets[0]));
    Reports clap;
    analyze(media.session, media.root, sixteen, sixteen[0].id, false, 5.0, std::nullopt, cancel,
            clap.callback());
    const auto targets = clap.fractions("Clap finden");
    ASSERT_EQ(targets.size(), 15u);
    EXPECT_DOUBLE_EQ(targets.front(), 0.35);
    EXPECT_NEAR(targets[1], 0.39, 1e-12);
    // The fifteenth target is 14 steps from the first: 0.35 + 14 × 0.04 = 0.91.
    EXPECT_NEAR(targets.back(), 0.91, 1e-12);
    EXPECT_TRUE(media.entries(media.root, ".zb-audio-sync-").empty());
}

TEST(MediaSyncRun, BadSourcesGetTheirDiagnosticsAndBadRunsAreRefusedBeforeAnyFolder) {
    MediaSession media;
    const auto good = media.addCache(noise(144000, 1, 3), 1, "Gut");
    // The file holds 100000 frames while the asset claims 144000, so the clip looks long enough
    // and only the cache itself shows the gap.
    const auto shortCache = media.addCache(noise(100000, 1, 4), 1, "Kurz", 144000);
    auto damaged = noise(144000, 1, 5);
    // One sample among 144000 is enough to make the whole source unusable.
    damaged[5000] = std::numeric_limits<float>::quiet_NaN();
    const auto nan = media.addCache(damaged, 1, "NaN");
    auto escaping = media.addCache(noise(144000, 1, 6), 1, "Fremd");
    // Changed in the session, not in `escaping`: a source carries only the asset's id, and the
    // file name is found through the session.
    media.session.assets[media.session.assets.size() - 1].filename = "../../x";
    const auto reference = microphone(good);
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("a.mov"), "pcm_s16le"));
    auto withSound = media.addMovie("a.mov", 576000, "Mit O-Ton");
    const auto cameraSound = media.addCache(noise(100000, 2, 7), 2, "Kamera · O-Ton", 576000);
    // `withSound` is a copy made before the link, so the session's element is the one to change.
    // The linked sound has 100000 of its stated 576000 frames.
    media.session.video.assets[0].audioAssetID = cameraSound.id;

    auto missing = microphone(good);
    missing.assetID = Base::UUID::random();
    // The explicit length of 96000 would pass on its own, which leaves the offset as the only
    // fault.
    auto negative = microphone(good, 0, 0, 96000);
    negative.offset = -48000;
    auto tooShort = microphone(good, 0, 0, 95999);
    auto wrongChannels = microphone(good);
    wrongChannels.channels = 2;
    const struct {
        const char* name;
        MediaSyncSource source;
        std::string diagnostic;
    } rows[] = {
        {"95,999 frames", tooShort, lengthText},
        {"96,000 frames pass", microphone(good, 0, 0, 96000), ""},
        {"asset gone", missing, "Mikrofonquelle fehlt."},
        {"name leaving the folder", microphone(escaping), "Mikrofonquelle fehlt."},
        {"cache shorter than stated", microphone(shortCache), "Mikrofoncache ist unvollständig."},
        {"NaN in the cache", microphone(nan), "Mikrofonton konnte nicht für die Analyse vorbereitet werden."},
        {"negative offset", negative, "Ungültiger Clipbereich für Audio Sync."},
        {"channels other than the cache's", wrongChannels,
         "Kanalzahl der Mikrofonquelle passt nicht zu ihrem Cache."},
        {"imported camera sound too short", camera(withSound), "Kamera-Originalton ist unvollständig."},
        {"camera without movie", camera(media.addMovie("none.mov", 576000)), "Videoquelle fehlt."},
    };
    AutopilotCore::PipelineCancellation cancel;
    const auto quiet = [](double, const std::string&) {};
    // Each row runs with the good reference beside it. A source that can't be used must not throw;
    // the plan comes back with a text under that source's id, or with none when the row expects an
    // empty string.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto plan = analyze(media.session, media.root, {reference, row.source}, reference.id, false,
                                  std::nullopt, std::nullopt, cancel, quiet);
        const auto found = plan.diagnostics.find(row.source.id);
        EXPECT_EQ(found == plan.diagnostics.end() ? "" : found->second, row.diagnostic);
    }
    // Hides the fixture function of the same name. A run that is not refused gives an empty
    // string, which then fails the comparison.
    const auto messageOf = [&](const std::vector<MediaSyncSource>& sources, const Base::UUID& id) {
        try {
            analyze(media.session, media.root, sources, id, false, std::nullopt, std::nullopt, cancel, quiet);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    const auto other = microphone(good);
    // Copies share one id, so this list is both too long and full of duplicates. The count text
    // expected below shows that the count is checked first.
    std::vector<MediaSyncSource> seventeen(17, other);
    EXPECT_EQ(messageOf({reference}, reference.id), countText);
    EXPECT_EQ(messageOf(seventeen, other.id), countText);
    EXPECT_EQ(messageOf({reference, other}, Base::UUID::random()), countText);
    // Three sources pass the count check, so here the repeated reference id is what gets refused.
    EXPECT_EQ(messageOf({reference, other, reference}, reference.id),
              "Für Audio Sync eine Referenz und höchstens 64 eindeutige Clips wählen.");
    // The clip that earned only a diagnostic as a target ends the whole run as the reference, with
    // the same text after a prefix.
    EXPECT_EQ(messageOf({tooShort, other}, tooShort.id),
              std::string("Referenz kann nicht analysiert werden: ") + lengthText);
    EXPECT_TRUE(media.entries(media.root, ".zb-audio-sync-").empty());
    // A work folder that is gone: the file system's error.
    try {
        analyze(media.session, media.folder / "gone", {reference, other}, reference.id, false, std::nullopt,
                std::nullopt, cancel, quiet);
        // Reached only if the analysis accepts the absent folder. An exception of another type
        // leaves the test body and fails it too.
        ADD_FAILURE();
    } catch (const Base::FileIO::SystemError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(MediaSyncRun, ACancellationWhileTheThirdSourceIsPreparedEndsTheRunAndLeavesNothing) {
    MediaSession media;
    const auto a = microphone(media.addCache(noise(144000, 1, 8), 1, "A"));
    const auto b = microphone(media.addCache(noise(144000, 1, 9), 1, "B"));
    const auto c = microphone(media.addCache(noise(144000, 1, 10), 1, "C"));
    AutopilotCore::PipelineCancellation cancel;
    bool cancelled = false;
    EXPECT_THROW(analyze(media.session, media.root, {a, b, c}, a.id, false, std::nullopt, std::nullopt,
                         cancel,
                         [&](double, const std::string& text) {
                             // The cancellation is tied to a progress text and not to a time, so
                             // it comes at the same point in each run: A and B have had their turn
                             // and C is about to be prepared.
                             if (text == "Sync-Ton vorbereiten: C") {
                                 cancel.cancel();
                                 cancelled = true;
                             }
                         }),
                 Base::CancellationError);
    // Proves that the callback saw C, so the exception can't have come from an earlier stop.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(media.entries(media.root, ".zb-audio-sync-").empty());
}

TEST(MediaSyncRun, LeftoversOfACrashAreSweptAndNothingElse) {
    MediaSession media;
    // The prefix followed by a UUID marks a folder for removal, and the file put into it makes
    // sure that a folder with contents goes too.
    const std::string sync = media.root + "/.zb-audio-sync-" + Base::UUID::random().text();
    ::mkdir(sync.c_str(), 0700);
    std::ofstream(sync + "/x.f32") << "x";
    const std::string work =
        Paths::join(Paths::media(media.root), "import-" + Base::UUID::random().text() + ".f32");
    std::ofstream(work) << "x";
    // An ordinary cache in the same folder as the import leftover; its name is a bare UUID without
    // "import-", so it has to stay.
    const auto kept = media.addCache(noise(10, 1, 1), 1, "bleibt");
    // Shares the prefix but has no UUID after it. Sweeping by prefix alone would delete it, and
    // the check below would fail.
    std::ofstream(media.root + "/.zb-audio-sync-notes") << "x";
    KorvelPodcast::NativeMediaSync::removeLeftovers(media.root);
    EXPECT_TRUE(media.entries(media.root, ".zb-audio-sync-") ==
                std::vector<std::string>{".zb-audio-sync-notes"});
    EXPECT_TRUE(media.entries(Paths::media(media.root), "import-").empty());
    EXPECT_EQ(::access(Paths::join(Paths::media(media.root), kept.filename).c_str(), F_OK), 0);
}

} // namespace
