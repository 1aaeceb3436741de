// Filler settings, plan queries and detection on measurements built block by block: the word core, the
// segmentation rules, shaping around words and clips, gap closing against a second speaker, video snapping,
// overlaps and the locked group.

#include "PodcastCore/Cleanup/FillerWords.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

using namespace PodcastCore;

namespace {

Base::UUID id(std::uint32_t n) {
    return TestSupport::numberedID(n, 0x91);
}

using Ranges = std::vector<EditRange>;

// 600 blocks: voiced speech with a pitch jumping 7 semitones every block at -20 dB (never a run) in blocks
// 0-199 and 400-599, quiet (-70 dB) between, and a steady 150 Hz sound at -22 dB in blocks 250-289.
FillerMeasurement::Track speaker(Base::UUID trackID) {
    FillerMeasurement::Track t;
    t.id = trackID;
    t.name = "Sprecher";
    FillerMeasurement::Voice v;
    for (int k = 0; k < 600; ++k) {
        const bool speech = k < 200 || k >= 400;
        const bool filler = k >= 250 && k < 290;
        t.levels.push_back(speech ? -20.0f : filler ? -22.0f : -70.0f);
        v.f0.push_back(speech ? (k % 2 ? 100.0f : 150.0f) : filler ? 150.0f : 0.0f);
        v.aperiodicity.push_back(speech || filler ? 0.1f : 1.0f);
        v.flux.push_back(speech ? 4.0f : 1.0f);
    }
    t.voice = v;
    t.coverage = {EditRange(0, 288'000)};
    return t;
}

FillerMeasurement measurement() {
    FillerMeasurement m;
    m.end = 288'000;
    m.range = EditRange(0, 288'000);
    m.tracks = {speaker(id(1))};
    return m;
}

FillerSettings settings(bool closeGaps) {
    FillerSettings s;
    s.closeGaps = closeGaps;
    return s;
}

FillerCandidate candidate(std::int64_t n, std::uint32_t track, EditRange sound, EditRange cut, bool inPlace) {
    return {n, id(track), sound, cut, inPlace, 150};
}

// Blocks [from, to) voiced at a level, a pitch (0: speech, its pitch jumping every block) and a flux.
void voice(FillerMeasurement::Track& t, int from, int to, float level, float f0, float flux) {
    for (int k = from; k < to; ++k) {
        const auto i = static_cast<std::size_t>(k);
        t.levels[i] = level;
        t.voice->f0[i] = f0 > 0 ? f0 : (k % 2 ? 100.0f : 300.0f);
        t.voice->aperiodicity[i] = 0.1f;
        t.voice->flux[i] = flux;
    }
}

} // namespace

TEST(FillerSettings, RangesAndReuse) {
    auto message = [](double crossfade, double fade) {
        FillerSettings s;
        s.crossfadeSeconds = crossfade;
        s.fadeSeconds = fade;
        return s.outOfRange();
    };
    EXPECT_EQ(message(0, 0.001), std::nullopt);
    EXPECT_EQ(message(0.05, 0.05), std::nullopt);
    EXPECT_EQ(message(0.06, 0.01), "Der Crossfade liegt zwischen 0 und 50 ms, nicht bei 60 ms.");
    EXPECT_EQ(message(0.02, 0), "Die Fades liegen zwischen 1 und 50 ms, nicht bei 0 ms.");
    EXPECT_EQ(message(-1, 0), "Der Crossfade liegt zwischen 0 und 50 ms, nicht bei -1000 ms.");
    EXPECT_TRUE(message(std::nan(""), 0.01).has_value());
    EXPECT_EQ(FillerSettings::milliseconds(0.0005), "1 ms");
    EXPECT_EQ(FillerSettings::milliseconds(0.05), "50 ms");

    FillerSettings a;
    FillerSettings b;
    b.sensitivity = FillerSettings::Sensitivity::loose, b.closeGaps = !a.closeGaps, b.fadeSeconds = 0.03;
    EXPECT_TRUE(a.measuresLike(b));
    b.trackIDs = std::vector<Base::UUID>{};
    EXPECT_FALSE(a.measuresLike(b));
    a.trackIDs = std::vector<Base::UUID>{id(1), id(2)};
    b.trackIDs = std::vector<Base::UUID>{id(2), id(1)};
    EXPECT_FALSE(a.measuresLike(b));

    FillerSettings made =
        FillerSettings::make(FillerSettings::Sensitivity::strict, false, 0.01, 0.02,
                             AssistantTracks::selected(), true, std::nullopt, EditRange(5, 1));
    EXPECT_FALSE(made.wholeSession);
    EXPECT_FALSE(made.review.has_value());
    EXPECT_EQ(made.range, EditRange(1, 5));

    EXPECT_EQ(sensitivityFromWireName("loose"), FillerSettings::Sensitivity::loose);
    EXPECT_EQ(sensitivityFromWireName("Normal"), std::nullopt);
    std::vector<std::string> titles;
    for (auto s : allSensitivities())
        titles.push_back(title(s) + "/" + wireName(s));
    EXPECT_EQ(titles, (std::vector<std::string>{"streng/strict", "normal/normal", "locker/loose"}));
}

TEST(FillerPlan, Queries) {
    FillerPlan plan;
    plan.candidates = {
        candidate(0, 1, {100, 200}, {90, 210}, true), candidate(1, 2, {300, 400}, {250, 450}, false),
        candidate(2, 1, {500, 600}, {490, 610}, true), candidate(3, 1, {700, 800}, {650, 900}, false)};
    EXPECT_EQ(plan.count({}), 4);
    EXPECT_EQ(plan.chosen({7, 9}).size(), 4u);
    EXPECT_EQ(plan.ripple({}), (Ranges{{250, 450}, {650, 900}}));
    EXPECT_EQ(plan.inPlace({}), (std::map<Base::UUID, Ranges>{{id(1), {{90, 210}, {490, 610}}}}));
    EXPECT_EQ(plan.inPlace({0, 2}).size(), 0u); // no key with an empty list
    EXPECT_EQ(plan.soundFrames({}), 400);
    EXPECT_EQ(plan.savedFrames({}), 450);
    EXPECT_EQ(plan.savedFrames({1}), 250);
    const std::set<std::int64_t> every{0, 1, 2, 3};
    EXPECT_TRUE(plan.chosen(every).empty());
    EXPECT_EQ(std::tuple(plan.count(every), plan.soundFrames(every), plan.savedFrames(every)),
              std::tuple(0, 0, 0));
}

TEST(FillerDetection, WordCoresAndMedian) {
    EXPECT_EQ(FillerDetection::core(1.0, 1.5, "Haus"), EditRange(54'720, 72'000));
    EXPECT_EQ(FillerDetection::core(1.0, 1.2, "ja"), EditRange(48'000, 57'600)); // protected whole
    EXPECT_EQ(FillerDetection::core(1.0, 1.5, "…!?"), std::nullopt);
    EXPECT_EQ(FillerDetection::core(1.0, 1.5, "7"), EditRange(58'320, 72'000)); // a digit weighs 3
    EXPECT_EQ(FillerDetection::core(1.0, 1.5, "Grüße"), FillerDetection::core(1.0, 1.5,
                                                                              "Gru\xCC\x88"
                                                                              "ße"));
    EXPECT_EQ(FillerDetection::core(1.5, 1.5, "ab"), std::nullopt);
    EXPECT_EQ(FillerDetection::core(-2, -1, "ab"), std::nullopt);
    EXPECT_EQ(FillerDetection::core(std::nan(""), 1, "ab"), std::nullopt);

    EXPECT_EQ(FillerDetection::median({}), 0.0f);
    EXPECT_EQ(FillerDetection::median({3, 1, 2, 4}), 3.0f);
    EXPECT_EQ(FillerDetection::median({5, 1, 3}), 3.0f);
}

TEST(FillerDetection, Segmentation) {
    FillerDetection::Reference ref{-20, -70, -50, -35};
    // Each case: the voiced blocks as a string ('v' voiced at 100 Hz, 'w' voiced at 125 Hz, '.' unvoiced).
    auto run = [&](const std::string& pattern) {
        FillerMeasurement::Voice voice;
        std::vector<float> levels;
        for (char c : pattern) {
            voice.f0.push_back(c == 'v' ? 100.0f : c == 'w' ? 125.0f : 0.0f);
            voice.aperiodicity.push_back(c == '.' ? 1.0f : 0.1f);
            voice.flux.push_back(1.0f);
            levels.push_back(-20.0f);
        }
        std::vector<float> others(pattern.size(), -200.0f);
        std::vector<std::pair<std::int64_t, std::int64_t>> result;
        for (const auto& s : FillerDetection::sounds(voice, levels, others, ref).sounds)
            result.emplace_back(s.a, s.b);
        return result;
    };
    using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(run("vvvvvvvvvv....vvvvvvvvvv"), (Runs{{0, 24}}));            // four unvoiced blocks bridged
    EXPECT_EQ(run("vvvvvvvvvv.....wwwwwwwwww"), (Runs{{0, 10}, {15, 25}})); // five end the run
    EXPECT_EQ(run("vvvvvvvvvv.....vvvvvvvvvv"), (Runs{{0, 25}}));           // ... and close ones merge again
    EXPECT_EQ(run("..vvvvv.."), Runs{});                                    // five blocks are too short
    EXPECT_EQ(run("..vvvvvv.."), (Runs{{2, 8}}));
    EXPECT_EQ(run("vvvvvvvvvvwwwwwwwwww"), (Runs{{0, 10}, {10, 20}})); // a jump of 3.9 semitones

    // Flux above 5 (smoothed over three blocks) ends a run; a single spike is smoothed away.
    FillerMeasurement::Voice voice;
    std::vector<float> levels(20, -20.0f), others(20, -200.0f);
    for (int k = 0; k < 20; ++k) {
        voice.f0.push_back(100);
        voice.aperiodicity.push_back(0.1f);
        voice.flux.push_back(k == 5 || k >= 12 ? 9.0f : 1.0f);
    }
    auto seg = FillerDetection::sounds(voice, levels, others, ref);
    ASSERT_EQ(seg.sounds.size(), 1u);
    EXPECT_EQ(seg.sounds[0].a, 0);
    EXPECT_EQ(seg.sounds[0].b, 12);
    EXPECT_EQ(seg.flux[5], 9.0f); // the result keeps the unsmoothed flux

    // Parts joined across a short gap stay apart where the voice comes back 6 dB louder and the recognizer
    // heard a word begin there ("äh aber"); either alone is still one "ähm".
    const auto parts = [&](float second, const std::vector<std::int64_t>& heard) {
        FillerMeasurement::Voice v;
        std::vector<float> l;
        for (int k = 0; k < 25; ++k) {
            const bool gap = k >= 10 && k < 15;
            v.f0.push_back(gap ? 0.0f : 100.0f);
            v.aperiodicity.push_back(gap ? 1.0f : 0.1f);
            v.flux.push_back(1.0f);
            l.push_back(gap ? -40.0f : k < 10 ? -30.0f : second);
        }
        return FillerDetection::sounds(v, l, std::vector<float>(25, -200.0f), ref, heard).sounds.size();
    };
    EXPECT_EQ(parts(-22.0f, {17}), 2u);
    EXPECT_EQ(parts(-22.0f, {12}), 2u); // heard in the gap
    EXPECT_EQ(parts(-22.0f, {}), 1u);
    EXPECT_EQ(parts(-22.0f, {5}), 1u);  // heard in the first part
    EXPECT_EQ(parts(-26.0f, {17}), 1u); // 4 dB louder
}

TEST(FillerDetection, Shaping) {
    const EditRange sound(10'000, 20'000); // middle 15,000
    const EditRange cut(8'000, 22'000);
    EXPECT_EQ(FillerDetection::shape(cut, sound, {}, std::nullopt), cut);
    EXPECT_EQ(FillerDetection::shape(cut, sound, {{14'000, 16'000}}, std::nullopt),
              std::nullopt); // covers the middle
    EXPECT_EQ(FillerDetection::shape(cut, sound, {{7'000, 10'500}}, std::nullopt), EditRange(10'500, 22'000));
    EXPECT_EQ(FillerDetection::shape(cut, sound, {{19'000, 30'000}}, std::nullopt), EditRange(8'000, 19'000));
    EXPECT_EQ(FillerDetection::shape(cut, sound, {{5'000, 13'500}}, std::nullopt),
              std::nullopt); // under 70 %
    EXPECT_EQ(FillerDetection::shape(cut, sound, {}, Ranges{{0, 9'000}, {9'000, 21'000}}),
              EditRange(9'000, 21'000));
    EXPECT_EQ(FillerDetection::shape(cut, sound, {}, Ranges{{0, 9'000}}),
              std::nullopt); // no clip holds the middle
}

TEST(FillerDetection, PlanOfOneSpeaker) {
    FillerPlan closed = FillerDetection::plan(measurement(), settings(true));
    ASSERT_EQ(closed.candidates.size(), 1u);
    const FillerCandidate& c = closed.candidates[0];
    EXPECT_EQ(c.id, 0);
    EXPECT_EQ(c.track, id(1));
    EXPECT_EQ(c.sound, EditRange(120'000, 139'200));
    // The gap closes to the 400 ms a natural pause keeps: 20 blocks before, 20 after.
    EXPECT_EQ(c.cut, EditRange(105'600, 182'400));
    EXPECT_FALSE(c.inPlace);
    EXPECT_NEAR(c.pitch, 150.0, 0.01);

    FillerPlan inPlace = FillerDetection::plan(measurement(), settings(false));
    ASSERT_EQ(inPlace.candidates.size(), 1u);
    EXPECT_EQ(inPlace.candidates[0].cut, EditRange(118'560, 140'640)); // the sound with 30 ms of its quiet
    EXPECT_TRUE(inPlace.candidates[0].inPlace);

    // Too long for strict (70 blocks at most ... 40 pass), too quiet for strict: -2 dB passes -9.
    FillerSettings strict = settings(true);
    strict.sensitivity = FillerSettings::Sensitivity::strict;
    EXPECT_EQ(FillerDetection::plan(measurement(), strict).candidates.size(), 1u);
    FillerMeasurement tooLong = measurement();
    for (int k = 210; k < 250; ++k) { // the sound now lasts 80 blocks
        tooLong.tracks[0].levels[static_cast<std::size_t>(k)] = -22.0f;
        tooLong.tracks[0].voice->f0[static_cast<std::size_t>(k)] = 150.0f;
        tooLong.tracks[0].voice->aperiodicity[static_cast<std::size_t>(k)] = 0.1f;
    }
    EXPECT_EQ(FillerDetection::plan(tooLong, strict).candidates.size(), 0u);
    EXPECT_EQ(FillerDetection::plan(tooLong, settings(true)).candidates.size(), 1u);

    // A word over the sound's middle protects it; without voice features or a reference nothing is found.
    FillerMeasurement worded = measurement();
    worded.tracks[0].words = {EditRange(125'000, 135'000)};
    EXPECT_TRUE(FillerDetection::plan(worded, settings(true)).candidates.empty());
    FillerMeasurement mute = measurement();
    mute.tracks[0].voice.reset();
    EXPECT_TRUE(FillerDetection::plan(mute, settings(true)).candidates.empty());
    FillerMeasurement noReference = measurement();
    for (auto& l : noReference.tracks[0].levels)
        l = l > -25.0f && l < -21.0f ? l : -200.0f; // 40 dominant blocks of filler only stay
    for (std::size_t k = 0; k < 21; ++k)
        noReference.tracks[0].levels[250 + k] = -200.0f; // 19 left: no reference
    EXPECT_TRUE(FillerDetection::plan(noReference, settings(true)).candidates.empty());

    // The measurement's range must hold the whole sound.
    FillerMeasurement narrow = measurement();
    narrow.range = EditRange(125'000, 288'000);
    EXPECT_TRUE(FillerDetection::plan(narrow, settings(true)).candidates.empty());

    closed.locked = {};
    FillerMeasurement locked = measurement();
    locked.lockedGroups = {{"Vorher", 100'000}, {"Gesperrt", 200'000}, {"Auch", 300'000}};
    locked.words = FillerMeasurement::Words::none("Ohne Wortschutz: Keine Spracherkennung angeschlossen.");
    FillerPlan named = FillerDetection::plan(locked, settings(true));
    EXPECT_EQ(named.lockedGroup, "Gesperrt");
    EXPECT_EQ(named.words.reason, "Ohne Wortschutz: Keine Spracherkennung angeschlossen.");
    EXPECT_FALSE(FillerDetection::plan(locked, settings(false)).lockedGroup.has_value());
}

TEST(FillerDetection, SecondSpeakerDecidesGapClosing) {
    FillerMeasurement m = measurement();
    FillerMeasurement::Track other;
    other.id = id(2);
    other.name = "Gast";
    other.levels.assign(600, -58.0f); // low room noise
    for (int k = 300; k < 321; ++k)
        other.levels[static_cast<std::size_t>(k)] = -10.0f; // speaks inside the ripple, after the sound
    m.tracks.push_back(other);
    FillerPlan plan = FillerDetection::plan(m, settings(true));
    ASSERT_EQ(plan.candidates.size(), 1u);
    EXPECT_EQ(plan.candidates[0].cut, EditRange(118'560, 140'640)); // the base cut still closes its gap
    EXPECT_FALSE(plan.candidates[0].inPlace);

    for (int k = 255; k < 260; ++k)
        m.tracks[1].levels[static_cast<std::size_t>(k)] = -10.0f; // and now over the sound too
    plan = FillerDetection::plan(m, settings(true));
    ASSERT_EQ(plan.candidates.size(), 1u);
    EXPECT_TRUE(plan.candidates[0].inPlace);
}

TEST(FillerDetection, VideoSnappingAndOverlaps) {
    FillerMeasurement m = measurement();
    m.origin = 480; // every position one block later: the cut lies off the 25 fps grid
    m.end += 480;
    m.range = EditRange(0, m.end);
    m.tracks[0].coverage = {EditRange(0, m.end)};
    m.video = VideoFrameRate::fps25;
    FillerPlan snapped = FillerDetection::plan(m, settings(true));
    ASSERT_EQ(snapped.candidates.size(), 1u);
    EXPECT_EQ(snapped.candidates[0].cut, EditRange(105'600, 182'400));
    EXPECT_FALSE(snapped.candidates[0].inPlace);

    // Every frame boundary near the start lies inside a word: the cut stays in place, its 10 ms fade-out
    // after the word's end.
    FillerMeasurement worded = m;
    worded.tracks[0].words = {EditRange(105'000, 108'000)};
    FillerPlan blocked = FillerDetection::plan(worded, settings(true));
    ASSERT_EQ(blocked.candidates.size(), 1u);
    EXPECT_TRUE(blocked.candidates[0].inPlace);
    EXPECT_EQ(blocked.candidates[0].cut, EditRange(108'480, 182'880));

    // Two sounds four quiet blocks apart are one filler place: one cut over both, in place or closing the
    // gap, never a gap-closing cut with an in-place one beside it.
    FillerMeasurement twice = measurement();
    auto& t = twice.tracks[0];
    for (int k = 294; k < 334; ++k) {
        t.levels[static_cast<std::size_t>(k)] = -22.0f;
        t.voice->f0[static_cast<std::size_t>(k)] = 200.0f;
        t.voice->aperiodicity[static_cast<std::size_t>(k)] = 0.1f;
    }
    FillerPlan inPlace = FillerDetection::plan(twice, settings(false));
    ASSERT_EQ(inPlace.candidates.size(), 1u);
    EXPECT_EQ(inPlace.candidates[0].sound, EditRange(120'000, 160'320));
    EXPECT_EQ(inPlace.candidates[0].cut, EditRange(118'560, 161'760));
    EXPECT_TRUE(inPlace.candidates[0].inPlace);
    FillerPlan closing = FillerDetection::plan(twice, settings(true));
    ASSERT_EQ(closing.candidates.size(), 1u);
    EXPECT_EQ(closing.candidates[0].cut, EditRange(113'280, 174'720));
    EXPECT_FALSE(closing.candidates[0].inPlace);
}

TEST(FillerDetection, FillerWordsProtectNothing) {
    const struct {
        const char* text;
        const char* locale;
        bool filler;
    } cases[] = {
        {"äh", "de-DE", true},       {"Ähm,", "de-DE", true}, {"ähhhm", "de-DE", true},
        {"öhm", "de-DE", true},      {"hmm", "en-US", true},  {"um", "en-US", true},
        {"UH", "en-US", true},       {"ah", "de-DE", true},   {"er", "en-US", true},
        {"erm", "en-US", true},      {"er", "de-DE", false},  {"him", "en-US", false},
        {"ähnlich", "de-DE", false}, {"", "de-DE", false},    {"um", "de-DE", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillerDetection::isFillerWord(c.text, c.locale), c.filler) << c.text << " " << c.locale;
}

// A steady sound the voice runs into without a pause or an edge may be a held vowel of a word: it is
// listed with its reason but cut only once ticked; with a pause before it, it is a sure candidate.
TEST(FillerDetection, ASoundWithoutAPauseBesideItIsUnsure) {
    FillerMeasurement m = measurement();
    auto& t = m.tracks[0];
    for (int k = 240; k < 250; ++k) { // speech right up to the sound
        t.levels[static_cast<std::size_t>(k)] = -20.0f;
        t.voice->f0[static_cast<std::size_t>(k)] = k % 2 ? 100.0f : 150.0f;
        t.voice->aperiodicity[static_cast<std::size_t>(k)] = 0.1f;
    }
    FillerPlan plan = FillerDetection::plan(m, settings(true));
    ASSERT_EQ(plan.candidates.size(), 1u);
    const FillerCandidate c = plan.candidates[0];
    EXPECT_EQ(c.unsure, "Ohne Pause vor dem Laut");
    EXPECT_TRUE(c.inPlace);
    EXPECT_GE(c.cut.lower, c.sound.lower); // no tail into the word before
    EXPECT_EQ(plan.count({}), 0);
    EXPECT_TRUE(plan.inPlace({}).empty());
    plan.accepted = {c.id};
    EXPECT_EQ(plan.count({}), 1);
    EXPECT_EQ(plan.inPlace({}).at(id(1)), Ranges{c.cut});
    EXPECT_EQ(plan.count({c.id}), 0);

    // A level drop of 12 dB right before the sound is an edge as good as a pause.
    t.levels[249] = -40.0f;
    t.voice->aperiodicity[249] = 1.0f;
    plan = FillerDetection::plan(m, settings(true));
    ASSERT_EQ(plan.candidates.size(), 1u);
    EXPECT_EQ(plan.candidates[0].unsure, "");
    EXPECT_EQ(plan.count({}), 1);
}

// Without a recognizer, a sound the voice runs on from into a word is cut only up to the word's start
// (a dip the voice climbs out of, or a spectral jump as the level rises), 10 ms off it; where no start is
// found, or speech touches the sound on both sides, it is only listed.
TEST(FillerDetection, ASoundGluedToAWordIsCutOnlyUpToTheWord) {
    struct Fill {
        int from, to; // blocks
        float level, f0, flux; // f0 0: speech of a jumping pitch
    };
    struct Case {
        const char* name;
        std::vector<Fill> fills; // over the steady 150 Hz sound in blocks 250-289 and the quiet around it
        int wordBlock;           // first block of the word after the sound; 0 for none
        const char* unsure;      // the candidate's reason
        int soundEnd;            // a sure candidate's cut covers blocks 252 up to this one
    };
    const std::vector<Case> cases = {
        {"a word at the same pitch after a dip", {{290, 291, -30, 150, 1}, {291, 300, -20, 150, 1}}, 290, "", 286},
        {"a word after a spectral jump with a rising level", {{290, 291, -16, 150, 15}, {291, 300, -16, 150, 1}},
         290, "", 286},
        {"a word at the same pitch rising smoothly out of a shallow dip",
         {{289, 290, -26, 150, 1}, {290, 291, -19, 150, 3}, {291, 292, -15, 150, 3}, {292, 300, -12, 150, 2}}, 290,
         "", 286},
        {"a word that goes on at the level and pitch of the sound",
         {{290, 300, -22, 150, 1}, {300, 320, -20, 0, 4}}, 0, "Ohne Pause nach dem Laut", 0},
        {"speech on both sides with a dip at each",
         {{238, 249, -20, 0, 4}, {249, 250, -40, 150, 1}, {290, 291, -40, 150, 1}, {291, 300, -20, 0, 4}}, 291,
         "Ohne Pause vor und nach dem Laut", 0},
        {"two fillers glued together before a word",
         {{290, 330, -22, 200, 1}, {330, 331, -30, 200, 1}, {331, 340, -20, 200, 1}}, 330, "", 326},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        for (const Fill& f : c.fills)
            voice(t, f.from, f.to, f.level, f.f0, f.flux);
        for (const auto sensitivity : allSensitivities()) {
            FillerSettings s = settings(false);
            s.sensitivity = sensitivity;
            const FillerPlan plan = FillerDetection::plan(m, s);
            SCOPED_TRACE(title(sensitivity));
            for (const auto& k : plan.chosen({})) {
                if (c.wordBlock > 0) {
                    EXPECT_LE(k.cut.upper, (c.wordBlock - 1) * 480); // 10 ms off the word
                }
            }
            if (sensitivity != FillerSettings::Sensitivity::normal)
                continue;
            ASSERT_EQ(plan.candidates.size(), 1u);
            EXPECT_EQ(plan.candidates[0].unsure, c.unsure);
            if (c.soundEnd > 0) {
                EXPECT_LE(plan.candidates[0].cut.lower, 252 * 480);
                EXPECT_GE(plan.candidates[0].cut.upper, c.soundEnd * 480);
            }
        }
    }
}

// A heard word never lies under a cut: not between the two sounds of one filler place, and not on another
// track under a gap-closing cut (that speaker's quiet word would be cut with the gap).
TEST(FillerDetection, NoCutTakesAHeardWord) {
    const auto cutsWord = [](const FillerPlan& plan, const FillerMeasurement& m) {
        for (const auto& c : plan.chosen({}))
            for (const auto& t : m.tracks)
                if (!c.inPlace || t.id == c.track)
                    for (const auto& w : t.words)
                        if (w.lower < c.cut.upper && c.cut.lower < w.upper)
                            return true;
        return false;
    };
    FillerMeasurement twice = measurement();
    auto& t = twice.tracks[0];
    for (int k = 294; k < 334; ++k) {
        t.levels[static_cast<std::size_t>(k)] = -22.0f;
        t.voice->f0[static_cast<std::size_t>(k)] = 200.0f;
        t.voice->aperiodicity[static_cast<std::size_t>(k)] = 0.1f;
    }
    t.words = {EditRange(139'680, 140'640)}; // a short word in the four quiet blocks between the sounds

    FillerMeasurement quietWord = measurement();
    FillerMeasurement::Track other;
    other.id = id(2);
    other.name = "Gast";
    other.levels.assign(600, -58.0f);
    for (int k = 355; k < 365; ++k)
        other.levels[static_cast<std::size_t>(k)] = -54.0f; // a whispered word inside the gap-closing cut
    other.words = {EditRange(170'400, 175'200)};
    quietWord.tracks.push_back(other);

    for (const auto* m : {&twice, &quietWord})
        for (const bool closeGaps : {true, false})
            for (const auto sensitivity : allSensitivities()) {
                FillerSettings s = settings(closeGaps);
                s.sensitivity = sensitivity;
                const FillerPlan plan = FillerDetection::plan(*m, s);
                EXPECT_FALSE(plan.candidates.empty()) << title(sensitivity);
                EXPECT_FALSE(cutsWord(plan, *m)) << (m == &twice ? "twice " : "quiet word ")
                                                 << title(sensitivity) << (closeGaps ? " closing gaps" : "");
            }
}

namespace {

// No cut at any sensitivity takes `kept`; at normal, with a reason, one candidate with it covers the steady
// sound (blocks 250-289) from block `from` to 286; without one, nothing is cut.
void expectOneCut(const FillerMeasurement& m, EditRange kept, const char* unsure, int from) {
    for (const auto sensitivity : allSensitivities()) {
        SCOPED_TRACE(title(sensitivity));
        FillerSettings s = settings(false);
        s.sensitivity = sensitivity;
        const FillerPlan plan = FillerDetection::plan(m, s);
        for (const auto& k : plan.candidates)
            EXPECT_FALSE(k.cut.lower < kept.upper && kept.lower < k.cut.upper);
        if (sensitivity != FillerSettings::Sensitivity::normal)
            continue;
        if (!unsure) {
            EXPECT_EQ(plan.count({}), 0);
            continue;
        }
        EXPECT_EQ(plan.candidates.size(), 1u);
        if (plan.candidates.size() != 1)
            continue;
        EXPECT_EQ(plan.candidates[0].unsure, unsure);
        EXPECT_LE(plan.candidates[0].cut.lower, from * 480);
        EXPECT_GE(plan.candidates[0].cut.upper, 286 * 480);
    }
}

} // namespace

// whisper writes the filler it hears late, and a word's end it only estimates: a heard filler that begins
// inside the steady sound (blocks 250-289) takes the sound from the word before it, whose estimated end
// reached into the sound; and one with a heard word beginning where the sound runs on into that word marks
// the word's onset. A word whose end was heard, a filler heard after the sound and a word beginning later
// change nothing.
TEST(FillerDetection, AHeardFillerTakesItsSoundFromTheWordsBesideIt) {
    using Doubt = FillerMeasurement::Track::Doubt;
    const auto at = [](int block) { return static_cast<std::int64_t>(block) * 480; };
    struct Case {
        const char* name;
        bool gluedWord;        // the sound runs on into speech at its level and pitch from block 290
        EditRange word;        // a heard word's core
        std::optional<int> tailFrom; // its estimated end's tail, from this block
        int fillerFrom;        // the heard filler, from this block to block 300
        const char* unsure;    // the candidate's reason at normal; nullptr for no candidate
        EditRange kept;        // what no cut takes
    };
    const std::vector<Case> cases = {
        {"heard late", false, EditRange(at(190), at(270)), 255, 270, "", EditRange(at(190), at(250))},
        {"heard late, the word's end heard", false, EditRange(at(190), at(270)), std::nullopt, 270, nullptr,
         EditRange(at(190), at(270))},
        {"heard after the sound", false, EditRange(at(190), at(270)), 255, 295, nullptr,
         EditRange(at(190), at(270))},
        {"a word where the sound ends", true, EditRange(at(300), at(320)), std::nullopt, 250, "",
         EditRange(at(300), at(320))},
        {"a word after the sound ends", true, EditRange(at(310), at(320)), std::nullopt, 250,
         "Ohne Pause nach dem Laut", EditRange(at(310), at(320))},
        {"a word beginning 40 ms inside the sound's end", true, EditRange(at(296), at(320)), std::nullopt,
         250, "", EditRange(at(296), at(320))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        if (c.gluedWord) {
            voice(t, 290, 300, -22.0f, 150.0f, 1.0f);
            voice(t, 300, 320, -20.0f, 0, 4.0f);
        }
        t.words = {c.word};
        if (c.tailFrom)
            t.tails = {EditRange(at(*c.tailFrom), c.word.upper)};
        t.doubts = {Doubt{EditRange(at(c.fillerFrom), at(300)), std::nullopt}};
        expectOneCut(m, c.kept, c.unsure, 252);
    }
}

// The words whisper hears beside a steady sound (blocks 250-289): a word whose end it only estimated, with a
// sure part ending up to 30 ms into the sound, ends there; and speech glued to the sound on both sides, with
// a dip at each, is set apart by heard words ending where the sound begins and beginning where it ends, or by
// a filler heard over it.
TEST(FillerDetection, HeardWordsBesideASoundPartItFromThem) {
    const auto at = [](int block) { return static_cast<std::int64_t>(block) * 480; };
    struct Case {
        const char* name;
        bool glued;                  // speech in blocks 238-248 and 291-299, a dip before and after the sound
        Ranges words;                // heard word cores
        std::optional<int> tailFrom; // the first word's estimated end, from this block
        bool heardFiller;            // a filler heard from block 255 to 300
        const char* unsure;          // the candidate's reason at normal; nullptr for no cut
        EditRange kept;              // what no cut takes
    };
    const std::vector<Case> cases = {
        {"a sure part ending 30 ms into the sound", false, {EditRange(at(190), at(270))}, 253, false, "",
         EditRange(at(190), at(253))},
        {"a sure part ending 80 ms into the sound", false, {EditRange(at(190), at(270))}, 258, false, nullptr,
         EditRange(at(190), at(270))},
        {"heard words on both sides", true, {EditRange(at(238), at(249)), EditRange(at(291), at(300))},
         std::nullopt, false, "", EditRange(at(291), at(300))},
        {"a heard word beginning 90 ms after the sound", true,
         {EditRange(at(238), at(249)), EditRange(at(300), at(310))}, std::nullopt, false,
         "Ohne Pause vor und nach dem Laut", EditRange(at(300), at(310))},
        {"a filler heard over the sound, a word 90 ms after it", true,
         {EditRange(at(238), at(249)), EditRange(at(300), at(310))}, std::nullopt, true, "",
         EditRange(at(300), at(310))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        if (c.glued) {
            voice(t, 238, 249, -20.0f, 0, 4.0f);
            voice(t, 291, 300, -20.0f, 0, 4.0f);
            for (const int dip : {249, 290})
                voice(t, dip, dip + 1, -40.0f, 150.0f, 1.0f);
        }
        t.words = c.words;
        if (c.tailFrom)
            t.tails = {EditRange(at(*c.tailFrom), c.words.front().upper)};
        if (c.heardFiller)
            t.doubts = {FillerMeasurement::Track::Doubt{EditRange(at(255), at(300)), std::nullopt}};
        expectOneCut(m, c.kept, c.unsure, 254);
    }
}

// After a pause a sound may swell for its first blocks (an "um"), which is no word beginning inside it unless
// its spectrum jumps there; and where whisper heard a filler over the sound, two loud blocks between its end
// and the quiet are its decay, not the next word's start.
TEST(FillerDetection, ASwellAfterAPauseAndADecayBeforeOneAreTheSounds) {
    struct Case {
        const char* name;
        std::vector<float> start; // the levels of blocks 250 on
        bool jump;                // a spectral jump at block 253
        bool decay;               // block 289 dips by 5 dB, 290-291 are loud and unvoiced, then quiet
        bool heardFiller;         // a filler heard from block 255 to 290
        const char* unsure;
    };
    const std::vector<Case> cases = {
        {"a swell after a pause", {-32, -30, -31, -27, -26, -24}, false, false, false, ""},
        {"a swell with a spectral jump", {-32, -30, -31, -27, -26, -24}, true, false, false,
         "Wortgrenze im Laut"},
        {"a decay of two blocks, a filler heard", {}, false, true, true, ""},
        {"a decay of two blocks", {}, false, true, false, "Ohne Pause nach dem Laut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        for (std::size_t k = 0; k < c.start.size(); ++k)
            t.levels[250 + k] = c.start[k];
        if (c.jump)
            t.voice->flux[253] = 15.0f;
        if (c.decay) {
            t.levels[289] = -27.0f;
            for (const std::size_t k : {290u, 291u})
                t.levels[k] = -24.0f;
        }
        if (c.heardFiller)
            t.doubts = {FillerMeasurement::Track::Doubt{EditRange(255 * 480, 290 * 480), std::nullopt}};
        expectOneCut(m, EditRange(400 * 480, 410 * 480), c.unsure, 252);
    }
}

// A sound that runs into a word after a spectral jump (block 290) is cut up to 20 ms before the found onset;
// where a heard word begins at that onset, 10 ms before it, as where a quiet lies between.
TEST(FillerDetection, AHeardWordAtAFoundOnsetLetsTheCutReachABlockFromIt) {
    for (const bool heard : {false, true}) {
        SCOPED_TRACE(heard ? "heard" : "by sound");
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        voice(t, 290, 291, -16.0f, 150.0f, 15.0f);
        voice(t, 291, 300, -16.0f, 150.0f, 1.0f);
        if (heard)
            t.words = {EditRange(290 * 480, 300 * 480)};
        const FillerPlan plan = FillerDetection::plan(m, settings(false));
        ASSERT_EQ(plan.candidates.size(), 1u);
        EXPECT_EQ(plan.candidates[0].unsure, "");
        EXPECT_EQ(plan.candidates[0].cut.upper, (heard ? 289 : 288) * 480);
    }
}

// An "uh" glued to "the" as whisper-tiny's road measured it (10-ms blocks from block 250 on): the word's
// soft "th" keeps the sound's level and pitch for 40 ms before its vowel, and only its spectrum jumps;
// whisper heard the word 12 ms late. The cut ends before the jump.
TEST(FillerDetection, ASoftFirstConsonantAtTheSoundsLevelEndsTheCut) {
    // level (dB), f0 (Hz), aperiodicity and spectral flux of each block
    const std::vector<std::array<float, 4>> blocks = {
        {-24.3, 80, 0.31, 2.82}, {-28.8, 80, 0.42, 8.35}, {-28.6, 80, 0.04, 8.31},
        {-29.6, 78, 0.04, 2.27}, {-33.4, 78, 0.01, 1.35}, {-28.4, 78, 0.01, 1.38},
        {-29.4, 78, 0.02, 1.32}, {-30.5, 78, 0.02, 1.26}, {-34.7, 78, 0.25, 1.94},
        {-34.6, 80, 0.49, 2.66}, {-52.4, 203, 0.69, 6.73}, {-52.9, 117, 0.79, 5.76},
        {-51.0, 157, 0.81, 2.15}, {-53.5, 92, 0.81, 1.67}, {-52.3, 93, 0.78, 1.90},
        {-51.5, 144, 0.78, 1.84}, {-50.6, 93, 0.69, 1.96}, {-52.3, 93, 0.76, 1.69},
        {-50.4, 232, 0.85, 2.41}, {-49.3, 91, 0.48, 5.75}, {-33.5, 91, 0.28, 6.40},
        {-33.1, 91, 0.05, 2.36}, {-30.3, 91, 0.06, 0.78}, {-30.3, 91, 0.10, 0.61},
        {-27.8, 89, 0.13, 1.43}, {-27.9, 89, 0.03, 0.80}, {-26.0, 89, 0.10, 0.99},
        {-28.2, 90, 0.16, 1.27}, {-27.5, 91, 0.11, 0.97}, {-23.9, 91, 0.04, 0.92},
        {-25.0, 91, 0.07, 0.48}, {-23.9, 91, 0.04, 0.52}, {-25.1, 90, 0.01, 0.63},
        {-24.0, 90, 0.02, 0.54}, {-25.3, 90, 0.05, 0.59}, {-24.3, 89, 0.11, 1.24},
        {-26.0, 88, 0.04, 0.69}, {-26.9, 88, 0.05, 0.99}, {-27.3, 89, 0.10, 0.49},
        {-26.3, 89, 0.08, 0.70}, {-24.9, 89, 0.09, 0.66}, {-26.2, 89, 0.10, 0.64},
        {-25.2, 88, 0.05, 0.81}, {-26.6, 88, 0.02, 0.62}, {-25.5, 88, 0.06, 0.91},
        {-27.2, 89, 0.09, 0.73}, {-28.4, 90, 0.04, 0.78}, {-28.3, 89, 0.10, 0.77},
        {-27.9, 89, 0.14, 0.63}, {-26.6, 88, 0.06, 0.71}, {-28.1, 88, 0.02, 0.57},
        {-27.4, 88, 0.02, 0.73}, {-29.0, 87, 0.09, 0.66}, {-28.6, 86, 0.08, 1.01},
        {-32.1, 86, 0.03, 0.77}, {-32.1, 87, 0.11, 1.12}, {-29.4, 87, 0.13, 0.82},
        {-31.1, 87, 0.23, 0.90}, {-30.3, 88, 0.40, 3.32}, {-33.3, 87, 0.52, 7.35},
        {-32.9, 89, 0.13, 7.76}, {-33.0, 90, 0.10, 3.61}, {-33.0, 94, 0.30, 2.78},
        {-31.2, 95, 0.66, 4.94}, {-22.5, 96, 0.26, 10.75}, {-19.8, 97, 0.14, 8.43},
        {-17.7, 98, 0.21, 3.03}, {-21.1, 99, 0.20, 1.14}, {-27.5, 99, 0.25, 2.47},
        {-42.6, 101, 0.56, 6.46}, {-35.6, 186, 0.87, 14.93}, {-30.8, 315, 0.84, 13.08},
        {-28.7, 186, 0.85, 3.04}, {-29.4, 208, 0.88, 1.83}, {-27.2, 259, 0.71, 2.50},
        {-24.7, 259, 0.73, 1.64}, {-26.0, 91, 0.74, 2.38}, {-24.3, 382, 0.84, 3.07},
        {-24.7, 104, 0.51, 8.96}, {-21.5, 101, 0.17, 14.42}, {-19.9, 100, 0.13, 10.48},
        {-16.4, 99, 0.07, 3.68}, {-15.2, 98, 0.05, 2.30}, {-13.3, 97, 0.10, 1.62},
        {-15.1, 96, 0.11, 0.91}, {-14.8, 94, 0.12, 0.61}, {-17.7, 92, 0.11, 0.83},
        {-17.5, 91, 0.12, 1.49}, {-17.3, 89, 0.20, 1.15}, {-18.5, 87, 0.26, 1.51},
    };
    const auto at = [](double block) { return static_cast<std::int64_t>(block * 480); };
    FillerMeasurement m = measurement();
    auto& t = m.tracks[0];
    for (auto& f : t.voice->flux)
        f = std::min(f, 1.2f); // that road's usual voiced flux
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        t.levels[250 + k] = blocks[k][0];
        t.voice->f0[250 + k] = blocks[k][1];
        t.voice->aperiodicity[250 + k] = blocks[k][2];
        t.voice->flux[250 + k] = blocks[k][3];
    }
    t.words = {EditRange(at(200), at(256)), EditRange(at(310), at(338))};
    t.doubts = {FillerMeasurement::Track::Doubt{EditRange(at(282), at(309)), std::nullopt}};
    // "the" spans blocks 308.8-319.1; a cut may touch 5 ms of it.
    expectOneCut(m, EditRange(at(308.8) + 240, at(319.1)), "", 271);
}

// A steady sound after a pause (blocks 250-289) with what follows it: a heard word beginning just past a
// short quiet after it sets it apart there; under a filler the recognizer heard, a dip of the voice before
// the pause where no heard word begins is the filler's own.
TEST(FillerDetection, AGapBeforeAHeardWordAndACatchUnderAHeardFiller) {
    using Doubt = FillerMeasurement::Track::Doubt;
    const auto at = [](int block) { return static_cast<std::int64_t>(block) * 480; };
    struct Case {
        const char* name;
        bool gluedWord;          // a soft word at the sound's level in blocks 292-299, after two quiet blocks
        bool dip;                // block 282 dips by 8 dB
        std::optional<int> word; // a heard word from this block to block 300
        bool heardFiller;        // a filler heard from block 260 to 300
        const char* unsure;
    };
    const std::vector<Case> cases = {
        {"a word after a short quiet", true, false, std::nullopt, false, "Ohne Pause nach dem Laut"},
        {"a heard word after a short quiet", true, false, 292, false, ""},
        {"a heard word 60 ms after a short quiet", true, false, 298, false, "Ohne Pause nach dem Laut"},
        {"a dip before the pause under a heard filler", false, true, std::nullopt, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        if (c.gluedWord)
            voice(t, 292, 300, -22.0f, 0, 4.0f);
        if (c.dip)
            t.levels[282] = -30.0f;
        if (c.word)
            t.words = {EditRange(at(*c.word), at(300))};
        if (c.heardFiller)
            t.doubts = {Doubt{EditRange(at(260), at(300)), std::nullopt}};
        const EditRange kept = c.word ? EditRange(at(*c.word), at(300)) : EditRange(at(400), at(410));
        expectOneCut(m, kept, c.unsure, 252);
    }
}

// whisper places the word before a filler it wrote nothing for late, over the steady sound (blocks 250-289):
// a heard word whose end was only estimated and whose start lies where the voice goes on unchanged begins
// where the sound ends. A word beginning at a change of the sound, one whose end was heard, or one whose sure
// part (from block 270 to 285, 80 ms at the least) has no room after the sound (a word heard late over its own
// vowel) stays.
TEST(FillerDetection, AWordHeardBeginningInsideASteadySoundBeginsAfterIt) {
    const auto at = [](int block) { return static_cast<std::int64_t>(block) * 480; };
    struct Case {
        const char* name;
        bool jump;      // a spectral jump where the word begins (block 270)
        bool estimated; // the word's end from block `sure` on is only estimated
        int end;        // the word's last block + 1
        bool whole;     // the sound is cut whole
        int sure = 285;
    };
    const std::vector<Case> cases = {
        {"estimated, the voice unchanged", false, true, 310, true},
        {"estimated, at a spectral jump", true, true, 310, false},
        {"its end heard", false, false, 310, false},
        {"estimated, no room for its sure part after the sound", false, true, 300, false},
        {"estimated from 20 ms on, no room for a word of one letter", false, true, 297, false, 272},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        if (c.jump)
            voice(t, 270, 271, -22.0f, 150.0f, 15.0f);
        t.words = {EditRange(at(270), at(c.end))};
        if (c.estimated)
            t.tails = {EditRange(at(c.sure), at(c.end))};
        const EditRange kept(at(c.whole ? 290 : 270), at(c.end));
        bool cutWhole = false;
        for (const auto sensitivity : allSensitivities()) {
            SCOPED_TRACE(title(sensitivity));
            FillerSettings s = settings(false);
            s.sensitivity = sensitivity;
            const FillerPlan plan = FillerDetection::plan(m, s);
            for (const auto& k : plan.candidates) {
                EXPECT_FALSE(k.cut.lower < kept.upper && kept.lower < k.cut.upper);
                if (sensitivity == FillerSettings::Sensitivity::normal && k.unsure.empty())
                    cutWhole = cutWhole || (k.cut.lower <= at(252) && k.cut.upper >= at(286));
            }
        }
        EXPECT_EQ(cutWhole, c.whole);
    }
}

// A cut and its fades keep off the speech of the track they cut: a heard word whose end lies in the fade,
// the track's own voice where the recogniser placed no word (or none is installed), at every sensitivity,
// in place and closing gaps. The other speaker's words and their bleed on this track hold only a cut that
// closes the gap on every track.
TEST(FillerDetection, ACutAndItsFadesKeepOffTheTracksOwnSpeech) {
    struct Kept {
        std::size_t track;
        EditRange frames;
    };
    struct Case {
        const char* name;
        std::function<void(FillerMeasurement&)> make;
        std::vector<Kept> kept;
        bool inPlaceCut; // normal sensitivity, in place: a candidate still covers the sound to block 286
    };
    const auto otherSpeaker = [](FillerMeasurement& m, int from, int to) {
        FillerMeasurement::Track other;
        other.id = id(2);
        other.name = "Gast";
        other.levels.assign(600, -70.0f);
        for (int k = from; k < to; ++k)
            other.levels[static_cast<std::size_t>(k)] = -10.0f;
        other.words = {EditRange(from * 480, to * 480)};
        other.coverage = {EditRange(0, 288'000)};
        m.tracks.push_back(other);
    };
    const std::vector<Case> cases = {
        {"a heard word ending in the fade",
         [](FillerMeasurement& m) { m.tracks[0].words = {EditRange(110'000, 118'400)}; },
         {{0, EditRange(110'000, 118'400)}},
         true},
        {"own voice, no word heard there",
         [](FillerMeasurement& m) { voice(m.tracks[0], 293, 310, -20.0f, 0, 4.0f); },
         {{0, EditRange(293 * 480, 310 * 480)}},
         true},
        {"own voice, the word heard half a second late",
         [](FillerMeasurement& m) {
             voice(m.tracks[0], 293, 310, -20.0f, 0, 4.0f);
             m.tracks[0].words = {EditRange(343 * 480, 360 * 480)};
         },
         {{0, EditRange(293 * 480, 310 * 480)}, {0, EditRange(343 * 480, 360 * 480)}},
         true},
        {"a word's last vowel fading, soft and at another pitch, into the sound",
         [](FillerMeasurement& m) { voice(m.tracks[0], 240, 250, -44.0f, 100.0f, 1.0f); },
         {{0, EditRange(240 * 480, 250 * 480)}},
         false},
        {"a short word between two sounds, not heard",
         [](FillerMeasurement& m) {
             voice(m.tracks[0], 292, 296, -20.0f, 0, 4.0f);
             voice(m.tracks[0], 298, 338, -22.0f, 200.0f, 1.0f);
         },
         {{0, EditRange(292 * 480, 296 * 480)}},
         false},
        {"the other speaker's word over the cut, its bleed at -6 dB here",
         [&](FillerMeasurement& m) {
             otherSpeaker(m, 292, 310);
             voice(m.tracks[0], 292, 310, -16.0f, 0, 4.0f);
         },
         {{1, EditRange(292 * 480, 310 * 480)}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        c.make(m);
        for (const bool closeGaps : {false, true})
            for (const auto sensitivity : allSensitivities()) {
                FillerSettings s = settings(closeGaps);
                s.sensitivity = sensitivity;
                const FillerPlan plan = FillerDetection::plan(m, s);
                for (const auto& k : plan.candidates) {
                    const std::int64_t reach = 480; // the 10 ms fade, half the 20 ms crossfade
                    for (const auto& w : c.kept) {
                        if (k.inPlace && m.tracks[w.track].id != k.track)
                            continue;
                        EXPECT_FALSE(k.cut.lower - reach < w.frames.upper &&
                                     w.frames.lower < k.cut.upper + reach)
                            << title(sensitivity) << (closeGaps ? " closing gaps" : " in place") << ": cut "
                            << k.cut.lower << "–" << k.cut.upper;
                    }
                }
                if (sensitivity == FillerSettings::Sensitivity::normal && !closeGaps && c.inPlaceCut) {
                    ASSERT_EQ(plan.candidates.size(), 1u);
                    EXPECT_LE(plan.candidates[0].cut.lower, 250 * 480);
                    EXPECT_GE(plan.candidates[0].cut.upper, 286 * 480);
                }
            }
    }
}

// A hesitation as voices say it: flat, falling like a statement by up to 7 semitones, or falling on into a hum,
// goes between pauses; a steeply falling vowel and a heard word's long vowel stay, and a fall glued to a word or
// after its soft end is cut, if at all, off it. The sound lies in blocks 250-289 as in `speaker`; it goes when the
// chosen cuts cover 80 % of it, and no cut may touch the speech or the word.
TEST(FillerDetection, AHesitationGoesFlatOrFallingBetweenPausesAndAWordsVowelStays) {
    struct Case {
        const char* name;
        float fall;            // semitones over the sound
        bool hum;              // the last third a hum: a spectral jump, 6 dB softer, the pitch going on down
        int speechAfter;       // speech from this block on (400: the pause after the sound)
        bool heardWord;        // a recognised word over the sound
        int goes;              // 1 goes, 0 stays, -1 either, so long as no cut touches the word
        bool unsettledOnset = false; // two voiced blocks 4 semitones higher right before the sound
        int unvoicedBlock = 0;       // a block of the fall without voicing
        bool lastBump = false;       // one unvoiced block after the fall 2 dB louder than its end, then the pause
        bool bumpAfterQuiet = false; // a block of the room's quiet after the fall, one unvoiced block above it
    };
    const std::array<Case, 12> cases{{
        {"flat", 0, false, 400, false, 1},
        {"falling 5 semitones", 5, false, 400, false, 1},
        {"falling 6.5 semitones", 6.5f, false, 400, false, 1},
        {"falling into a hum", 5, true, 400, false, 1},
        // Cut, if at all, only up to the word's found start, as a glued filler goes.
        {"falling, glued to the next word", 5, false, 290, false, -1},
        {"falling 10 semitones", 10, false, 400, false, 0},
        // A word's soft end below the sound level but above the room's quiet right before the fall: not a
        // pause the fall may take; its steady halves may go, off the word.
        {"falling, after a word's soft end", 5, false, 400, false, -1},
        {"a heard word's long falling vowel", 5, false, 400, true, 0},
        // The voice's pitch settles only after its onset, and a falling voice may lose its voicing for a
        // block: each was a pause missed or a glide broken in two, and the fall stayed.
        {"falling 6.5 semitones after an unsettled onset", 6.5f, false, 400, false, 1, true},
        {"falling 6.5 semitones, unvoiced for a block", 6.5f, false, 400, false, 1, false, 280},
        // The decay stops a block short of the room's quiet, as it may before any pause ("öh" into a pause).
        {"falling 5 semitones, a last bump before the pause", 5, false, 400, false, 1, false, 0, true},
        // Or it reaches the quiet for a block before that bump.
        {"falling 6.5 semitones, a last bump after a block of quiet", 6.5f, false, 400, false, 1, false, 0, false,
         true},
    }};
    for (const auto& c : cases) {
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        for (int k = 250; k < 290; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const float x = static_cast<float>(k - 250) / 39.0f;
            t.voice->f0[i] = 150.0f * std::exp2(-c.fall * x / 12.0f);
            t.levels[i] = -22.0f - 8.0f * x;
            if (c.hum && k >= 277)
                t.levels[i] -= 6.0f;
            t.voice->flux[i] = c.hum && (k == 276 || k == 277) ? 6.0f : 1.0f;
        }
        if (c.unsettledOnset)
            voice(t, 248, 250, -24.0f, 150.0f * std::exp2(4.0f / 12.0f), 1.0f);
        if (c.unvoicedBlock > 0)
            t.voice->aperiodicity[static_cast<std::size_t>(c.unvoicedBlock)] = 1.0f;
        if (c.lastBump)
            t.levels[290] = -28.0f;
        if (c.bumpAfterQuiet)
            t.levels[291] = -45.0f;
        if (c.speechAfter < 400)
            voice(t, c.speechAfter, 400, -20.0f, 0, 4.0f);
        if (c.heardWord)
            t.words = {EditRange(250 * 480, 290 * 480)};
        const bool softEnd = std::string(c.name) == "falling, after a word's soft end";
        if (softEnd) {
            voice(t, 200, 245, -20.0f, 0, 4.0f);
            for (int k = 245; k < 250; ++k) {
                t.levels[static_cast<std::size_t>(k)] = -45.0f;
                t.voice->aperiodicity[static_cast<std::size_t>(k)] = 1.0f;
            }
        }
        for (const auto sensitivity : allSensitivities()) {
            FillerSettings s = settings(false);
            s.sensitivity = sensitivity;
            const FillerPlan plan = FillerDetection::plan(m, s);
            std::int64_t covered = 0;
            for (const auto& chosen : plan.chosen({})) {
                covered += std::max<std::int64_t>(
                    0, std::min<std::int64_t>(chosen.cut.upper, 290 * 480) -
                           std::max<std::int64_t>(chosen.cut.lower, 250 * 480));
                EXPECT_GE(chosen.cut.lower, (softEnd ? 250 : 200) * 480) << c.name;
                EXPECT_LE(chosen.cut.upper, c.speechAfter * 480) << c.name;
            }
            // Streng keeps to the shortest flat sounds: 40 blocks pass at every sensitivity.
            if (c.goes >= 0) {
                EXPECT_EQ(5 * covered >= 4 * 40 * 480, c.goes == 1) << c.name << ", " << title(sensitivity);
            }
        }
    }
}

// A word said after a pause may hold its vowel as steadily as a hesitation: the vowel stays when an unvoiced
// consonant alone stands between the pause and it ("She", "her"), or when the voice runs into it through a
// voiced stop at the pitch it had ("über"). A hesitation glued to a word's end still goes.
TEST(FillerDetection, AWordsVowelAfterItsOwnConsonantOrStopStays) {
    struct Fill {
        int from, to; // blocks
        float level, f0; // f0 0: unvoiced
        float flux = 1;
    };
    struct Case {
        const char* name;
        std::vector<Fill> fills; // before the steady 150 Hz sound in blocks 250-289, in the quiet after speech
        int wordFrom;            // the word the sound belongs to begins here; 0: the sound is a hesitation
    };
    const std::vector<Case> cases = {
        {"a fricative after a pause", {{238, 250, -28, 0}}, 238},
        {"a voiced stop after the word's first vowel",
         {{235, 245, -20, 151}, {245, 246, -24, 150, 6}, {246, 247, -33, 150, 6}, {247, 248, -30, 150, 6},
          {248, 249, -26, 150, 8}, {249, 250, -19, 150, 8}, {250, 252, -20, 150, 8}},
         235},
        // A word's stop released into the hesitation: a closure is no pause.
        {"a word's last stop released into it",
         {{225, 240, -20, 0}, {240, 244, -70, 0}, {244, 250, -28, 0}}, 0},
        // The word before at another pitch, its end dipping into the hesitation: the word's own end.
        {"glued to a word at another pitch", {{230, 246, -20, 220}, {246, 248, -32, 220}, {248, 250, -24, 150}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        for (const Fill& f : c.fills)
            for (int k = f.from; k < f.to; ++k) {
                const auto i = static_cast<std::size_t>(k);
                t.levels[i] = f.level;
                t.voice->f0[i] = f.f0;
                t.voice->aperiodicity[i] = f.f0 > 0 ? 0.1f : 1.0f;
                t.voice->flux[i] = f.f0 > 0 ? f.flux : 6.0f;
            }
        for (const auto sensitivity : allSensitivities()) {
            SCOPED_TRACE(title(sensitivity));
            FillerSettings s = settings(false);
            s.sensitivity = sensitivity;
            std::int64_t covered = 0;
            for (const auto& chosen : FillerDetection::plan(m, s).chosen({})) {
                covered += std::max<std::int64_t>(0, std::min<std::int64_t>(chosen.cut.upper, 290 * 480) -
                                                         std::max<std::int64_t>(chosen.cut.lower, 250 * 480));
                if (c.wordFrom > 0) {
                    EXPECT_FALSE(chosen.cut.lower < 290 * 480 && chosen.cut.upper > c.wordFrom * 480)
                        << chosen.cut.lower / 480 << "-" << chosen.cut.upper / 480;
                }
            }
            if (c.wordFrom == 0 && sensitivity == FillerSettings::Sensitivity::normal) {
                EXPECT_GE(5 * covered, 4 * 30 * 480);
            }
        }
    }
}

// A word stands among words, the voice back within a word's gap beside it: a sound as short as "and" between
// two such gaps, a rising one after a pause leading on into the next word ("Sie wollte") and a falling one
// beside a word ("a") stay at every sensitivity; a hesitation as long as one goes from the same places.
TEST(FillerDetection, AShortWordAmongWordsStaysAndAHesitationThereGoes) {
    struct Case {
        const char* name;
        int blocks;     // the steady 150 Hz sound from block 300 on
        float rise;     // semitones over the sound (negative: a fall)
        int gapBefore;  // blocks of quiet between the track's speech and the sound
        int gapAfter;
        bool goes;      // cut at "normal", else no sensitivity cuts into the sound
        float onsetFlux = 0; // of the sound's first block (its second 5), out of the pause before it
        bool lastBump = false; // the sound's decay stops a block short of the quiet after it
        int fricative = 0;     // of the gap after, blocks of the next word's unvoiced onset before its voice
        int breath = 0;        // of the gap before, blocks of a breath ending 60 ms before the sound
    };
    const std::array<Case, 10> cases{{
        {"as short as \"and\" between words", 22, 0, 5, 6, false},
        {"a hesitation between words", 40, 0, 5, 6, true},
        {"rising after a pause into the next word", 44, 2.5f, 60, 6, false},
        {"flat after a pause into the next word", 44, 0, 60, 6, true},
        {"falling right after a word", 30, -5, 4, 15, false},
        {"falling between pauses", 30, -5, 15, 15, true},
        // The spectral change of a voice's first blocks out of a pause (or a breath and the quiet after it) is
        // measured against the quiet: a steady sound goes, unless it is as short as a word said after a pause
        // ("and").
        {"flat after a pause, its onset's spectrum jumping", 40, 0, 60, 60, true, 100.0f},
        {"as short as \"and\" after a pause, its onset's spectrum jumping", 22, 0, 60, 60, false, 100.0f},
        {"flat after a breath, its onset's spectrum jumping", 40, 0, 60, 60, true, 100.0f, false, 0, 25},
        // The word's gap is measured to the room's quiet past the last bump, and its unvoiced onset ("f") may
        // last 90 ms: "a" before "flat".
        {"falling before a word that begins unvoiced", 30, -5, 40, 18, false, 0, true, 9},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        const int from = 300;
        const int to = from + c.blocks;
        // Quiet from block 100 to 500 but for 40 blocks of speech on each side of the sound.
        for (int k = 100; k < 500; ++k) {
            const auto i = static_cast<std::size_t>(k);
            t.levels[i] = -70.0f;
            t.voice->f0[i] = 0.0f;
            t.voice->aperiodicity[i] = 1.0f;
            t.voice->flux[i] = 1.0f;
        }
        voice(t, from - c.gapBefore - 40, from - c.gapBefore, -20.0f, 0, 4.0f);
        voice(t, to + c.gapAfter, to + c.gapAfter + 40, -20.0f, 0, 4.0f);
        for (int k = from; k < to; ++k) {
            const float x = static_cast<float>(k - from) / static_cast<float>(c.blocks - 1);
            voice(t, k, k + 1, c.rise < 0 ? -22.0f - 8.0f * x : -22.0f, 150.0f * std::exp2(c.rise * x / 12.0f),
                  1.0f);
        }
        if (c.onsetFlux > 0) {
            t.voice->flux[static_cast<std::size_t>(from)] = c.onsetFlux;
            t.voice->flux[static_cast<std::size_t>(from + 1)] = 5.0f;
        }
        if (c.lastBump)
            t.levels[static_cast<std::size_t>(to)] = -28.0f;
        for (int k = from - 6 - c.breath; k < from - 6; ++k)
            t.levels[static_cast<std::size_t>(k)] = -40.0f;
        for (int k = to + c.gapAfter - c.fricative; k < to + c.gapAfter; ++k) {
            t.levels[static_cast<std::size_t>(k)] = -42.0f;
            t.voice->flux[static_cast<std::size_t>(k)] = 4.0f;
        }
        for (const auto sensitivity : allSensitivities()) {
            SCOPED_TRACE(title(sensitivity));
            FillerSettings s = settings(false);
            s.sensitivity = sensitivity;
            std::int64_t covered = 0;
            for (const auto& chosen : FillerDetection::plan(m, s).chosen({}))
                covered += std::max<std::int64_t>(0, std::min<std::int64_t>(chosen.cut.upper, to * 480) -
                                                         std::max<std::int64_t>(chosen.cut.lower, from * 480));
            if (!c.goes) {
                EXPECT_EQ(covered, 0);
            } else if (sensitivity == FillerSettings::Sensitivity::normal) {
                EXPECT_GE(5 * covered, 4 * c.blocks * 480);
            }
        }
    }
}

// whisper may write filler tokens over a word and the hesitation after it ("them hmm"), the word not at all. A
// steady sound after a pause (blocks 250-289) with a spectral spike every fifth block passes only as a heard
// filler may (without its most changing fifth). Voice before it (blocks 244-248, 8 dB lower) that its onset's
// spectral jump (an aperiodic block 249) parts from it, alone between the pause and the sound, is the word's first
// consonant ("th"): no sensitivity cuts into that word. The same sound goes after a plain pause, or after its own
// voice swelling into it without a jump.
TEST(FillerDetection, AHeardFillerOverAWordsVowelLetsNoCutReachItsConsonant) {
    struct Case {
        const char* name;
        float onsetFlux; // of block 249 and the sound's first block; 0: quiet before the sound
        bool goes;       // cut at "normal", else no sensitivity cuts into blocks 244-289
    };
    const std::array<Case, 3> cases{{
        {"a voiced consonant parted by a jump", 20.0f, false},
        {"a pause before the sound", 0, true},
        {"its own voice swelling into it", 1.0f, true},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        for (int k = 252; k < 290; k += 5)
            t.voice->flux[static_cast<std::size_t>(k)] = 20.0f;
        if (c.onsetFlux > 0) {
            voice(t, 244, 250, -30.0f, 147.0f, 1.0f);
            t.voice->f0[249] = 0.0f;
            t.voice->aperiodicity[249] = 1.0f;
            t.voice->flux[249] = c.onsetFlux;
            t.voice->flux[250] = c.onsetFlux;
        }
        // The first of three tokens, mostly over the sound.
        t.doubts = {FillerMeasurement::Track::Doubt{EditRange(242 * 480, 275 * 480), std::nullopt}};
        for (const auto sensitivity : allSensitivities()) {
            SCOPED_TRACE(title(sensitivity));
            FillerSettings s = settings(false);
            s.sensitivity = sensitivity;
            std::int64_t covered = 0;
            for (const auto& chosen : FillerDetection::plan(m, s).chosen({})) {
                covered += std::max<std::int64_t>(0, std::min<std::int64_t>(chosen.cut.upper, 290 * 480) -
                                                         std::max<std::int64_t>(chosen.cut.lower, 250 * 480));
                if (!c.goes) {
                    EXPECT_FALSE(chosen.cut.lower < 290 * 480 && chosen.cut.upper > 244 * 480)
                        << chosen.cut.lower / 480 << "-" << chosen.cut.upper / 480;
                }
            }
            if (c.goes && sensitivity == FillerSettings::Sensitivity::normal) {
                EXPECT_GE(5 * covered, 4 * 40 * 480);
            }
        }
        // By sound alone the sound changes too much to pass.
        t.doubts.clear();
        for (const auto sensitivity : allSensitivities()) {
            FillerSettings s = settings(false);
            s.sensitivity = sensitivity;
            EXPECT_TRUE(FillerDetection::plan(m, s).chosen({}).empty()) << title(sensitivity);
        }
    }
}

// "locker" loosens the limits for sounds that stand apart, not for one among words: a flat sound 14 dB under the
// speech (blocks 300-329), passing only on "locker"'s level limit, stays beside a word's gap (the track's voice back
// 50 ms before it) and goes between pauses. The gap is measured to the room's quiet: the sound's own soft end and
// the next word's unvoiced onset ("a flat") belong to the words, not to the pause.
TEST(FillerDetection, ALooseSensitivityJudgesASoundBesideAWordsGapOnNormalTerms) {
    struct Case {
        const char* name;
        int gapBefore; // blocks of quiet between the track's speech and the sound; 15 after it
        int softEnd;   // of those 15, blocks of the sound's soft end after it
        int onset;     // and blocks of the next word's unvoiced onset before its voice
        bool goes;     // cut at "locker", else no sensitivity cuts into the sound
    };
    const std::array<Case, 3> cases{{{"beside a word's gap", 5, 0, 0, false},
                                     {"between pauses", 15, 0, 0, true},
                                     {"before a word that begins unvoiced", 15, 4, 6, false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FillerMeasurement m = measurement();
        auto& t = m.tracks[0];
        for (int k = 100; k < 500; ++k) {
            const auto i = static_cast<std::size_t>(k);
            t.levels[i] = -70.0f;
            t.voice->f0[i] = 0.0f;
            t.voice->aperiodicity[i] = 1.0f;
            t.voice->flux[i] = 1.0f;
        }
        voice(t, 300 - c.gapBefore - 40, 300 - c.gapBefore, -20.0f, 0, 4.0f);
        voice(t, 345, 385, -20.0f, 0, 4.0f);
        voice(t, 300, 330, -34.0f, 150.0f, 1.0f);
        voice(t, 330, 330 + c.softEnd, -45.0f, 150.0f, 1.0f);
        for (int k = 345 - c.onset; k < 345; ++k) {
            const auto i = static_cast<std::size_t>(k);
            t.levels[i] = -42.0f;
            t.voice->flux[i] = 4.0f;
        }
        for (const auto sensitivity : allSensitivities()) {
            SCOPED_TRACE(title(sensitivity));
            FillerSettings s = settings(false);
            s.sensitivity = sensitivity;
            std::int64_t covered = 0;
            for (const auto& chosen : FillerDetection::plan(m, s).chosen({}))
                covered += std::max<std::int64_t>(0, std::min<std::int64_t>(chosen.cut.upper, 330 * 480) -
                                                         std::max<std::int64_t>(chosen.cut.lower, 300 * 480));
            if (!c.goes) {
                EXPECT_EQ(covered, 0);
            } else if (sensitivity == FillerSettings::Sensitivity::loose) {
                EXPECT_GE(5 * covered, 4 * 30 * 480);
            } else {
                EXPECT_EQ(covered, 0); // the level is under "streng"'s and "normal"'s limits
            }
        }
    }
}

// Close microphones: a speaker's own voice stands only about 6 dB over its copy on the other microphone. The
// filler goes on its own track, never on the track that only hears it.
TEST(FillerDetection, AVoiceCloseOverItsBleedIsItsTracksOwn) {
    FillerMeasurement m = measurement();
    // The other microphone hears the filler 4.5 dB softer, and nothing else.
    auto bleed = speaker(id(2));
    for (std::size_t k = 0; k < bleed.levels.size(); ++k) {
        const bool filler = k >= 250 && k < 290;
        bleed.levels[k] = filler ? m.tracks[0].levels[k] - 4.5f : -70.0f;
        bleed.voice->aperiodicity[k] = filler ? 0.1f : 1.0f;
        bleed.voice->f0[k] = filler ? 150.0f : 0.0f;
    }
    m.tracks.push_back(bleed);
    for (const auto sensitivity : allSensitivities()) {
        SCOPED_TRACE(title(sensitivity));
        FillerSettings s = settings(false);
        s.sensitivity = sensitivity;
        std::int64_t own = 0;
        for (const auto& chosen : FillerDetection::plan(m, s).chosen({})) {
            EXPECT_EQ(chosen.track, id(1));
            own += std::max<std::int64_t>(0, std::min<std::int64_t>(chosen.cut.upper, 290 * 480) -
                                                 std::max<std::int64_t>(chosen.cut.lower, 250 * 480));
        }
        EXPECT_GE(5 * own, 4 * 40 * 480);
    }
}

// "Eine": a steady vowel, its voice dipping by the "n"'s closure and coming back at the pitch it left, then a
// pause. The rise is the word going on, not a word glued after a filler: no sensitivity cuts the vowel.
TEST(FillerDetection, AVowelWhoseVoiceComesBackAtItsPitchAfterAClosureStays) {
    FillerMeasurement m = measurement();
    auto& t = m.tracks[0];
    voice(t, 250, 290, -70.0f, 150.0f, 1.0f);
    for (int k = 250; k < 290; ++k)
        t.voice->aperiodicity[static_cast<std::size_t>(k)] = 1.0f;
    // Shaped after espeak-ng's "Eine": the diphthong decays 14 dB over 13 blocks, "ne" rises back in five.
    voice(t, 250, 270, -20.0f, 150.0f, 0.5f);
    for (int k = 270; k < 283; ++k)
        voice(t, k, k + 1, -20.0f - 14.0f * static_cast<float>(k - 269) / 13.0f, 150.0f, 1.5f);
    const std::array<float, 7> rise{-30.0f, -27.0f, -24.0f, -22.0f, -20.0f, -21.0f, -22.0f};
    for (int k = 283; k < 290; ++k)
        voice(t, k, k + 1, rise[static_cast<std::size_t>(k - 283)], 152.0f, k < 285 ? 14.0f : 1.0f);
    for (const auto sensitivity : allSensitivities()) {
        SCOPED_TRACE(title(sensitivity));
        FillerSettings s = settings(false);
        s.sensitivity = sensitivity;
        for (const auto& chosen : FillerDetection::plan(m, s).chosen({}))
            EXPECT_FALSE(chosen.cut.lower < 290 * 480 && 250 * 480 < chosen.cut.upper)
                << chosen.cut.lower / 480 << "–" << chosen.cut.upper / 480;
    }
}
