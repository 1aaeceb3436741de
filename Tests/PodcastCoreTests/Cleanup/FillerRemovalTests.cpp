// Filler removal on real sessions: junctions and crossfades of closed gaps, tracks that never get a
// crossfade, the locked-group rule, and German speech from espeak-ng with a steady sox tone between two
// words, measured by the engine's block level and voice frame analyses, planned and removed.

#include "CleanupFixtures.hpp"
#include "PodcastCore/Cleanup/FillerRemoval.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastDSP/CutAnalysis.h"
#include "PodcastDSP/VoiceFrames.h"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace PodcastCore;
using namespace CleanupFixtures;
using TimelineFixtures::messageOf;

namespace {

using Ranges = std::vector<EditRange>;

// One mono track with one clip of 10 s at offset 96,000 in a 10-minute asset.
Session oneTrack() {
    // At 48 kHz, 480,000 frames are 10 s. The clip begins 96,000 frames into its asset and ends
    // far before the asset does, so there is source on both sides for a crossfade to reach into.
    Session s;
    s.tracks = std::vector<Track>{};
    s.assets = std::vector<AudioAsset>{AudioAsset::make(id(1, 0x81), "a.f32", "A", 28'800'000, 1, {})};
    s.tracks = std::vector<Track>{
        Track::make(id(1, 0x82), "Mono 1", 0, 1, 0, 0, 0, false, false, false, 0,
                    {Clip::make(id(1, 0x83), id(1, 0x81), "A", 0, 96'000, 480'000, 0, 0, 0)})};
    s.validate();
    return s;
}

// The ids are overwritten with the list positions, so an exclusion set such as {1} means the
// second candidate passed in. The default crossfade of 0.02 s is 960 frames at 48 kHz.
FillerPlan planOf(std::vector<FillerCandidate> candidates, double crossfade = 0.02) {
    FillerPlan plan;
    plan.settings.crossfadeSeconds = crossfade;
    plan.candidates = std::move(candidates);
    for (std::size_t i = 0; i < plan.candidates.size(); ++i)
        plan.candidates[i].id = static_cast<std::int64_t>(i);
    return plan;
}

// Sound and cut are the same range here. The false flag makes this a cut that closes its gap, so
// everything behind it moves forward.
FillerCandidate ripple(Base::UUID track, EditRange cut) {
    return {0, track, cut, cut, false, 150};
}
// The true flag leaves the gap open: the range falls silent and the session keeps its length.
FillerCandidate inPlace(Base::UUID track, EditRange cut) {
    return {0, track, cut, cut, true, 150};
}

} // namespace

TEST(FillerRemoval, JunctionsGetCrossfades) {
    const Session s = oneTrack();
    const Base::UUID track = s.tracks[0].id;
    FillerPlan plan = planOf(
        {ripple(track, {10'000, 10'100}), ripple(track, {20'000, 20'200}), ripple(track, {30'000, 30'300})});
    Session out = FillerRemoval::apply(plan, {}, s);
    // Only the cuts shorten the session, by 100 + 200 + 300 frames. The crossfades take nothing
    // away, because their overlap comes from lengthening the clips into the source on either side
    // of the junction.
    EXPECT_EQ(out.duration(), s.duration() - 600);
    const auto& clips = out.tracks[0].clips;
    ASSERT_EQ(clips.size(), 4u);
    // Closed gaps at 10,000, 19,900 and 29,700; each pair overlaps by 960 frames with fades of 959.
    EXPECT_EQ(std::tuple(clips[0].start, clips[0].length, clips[0].fadeOut), std::tuple(0, 10'480, 959));
    // Each junction is the cut's start less the cuts before it: 20,000 - 100 = 19,900 and 30,000 -
    // 100 - 200 = 29,700. The right clip starts 480 frames, half the crossfade, before it, just as
    // the first clip runs 480 frames past 10,000.
    for (std::size_t k = 1; k < 4; ++k) {
        const std::int64_t junction = std::vector<std::int64_t>{10'000, 19'900, 29'700}[k - 1];
        EXPECT_EQ(clips[k].start, junction - 480) << k;
        EXPECT_EQ(clips[k].fadeIn, 959) << k;
    }
    // The sound after the junction is the source after the cut.
    EXPECT_EQ(playedAt(out.tracks[0], 10'480), playedAt(s.tracks[0], 10'580));

    // Below two frames of crossfade the gaps close without crossfades.
    plan.settings.crossfadeSeconds = 0;
    Session plain = FillerRemoval::apply(plan, {}, s);
    EXPECT_EQ(plain.tracks[0].clips[1].start, 10'000);
    EXPECT_EQ(plain.tracks[0].clips[0].length, 10'000);

    // A right clip that starts at its source's beginning has no reserve: no crossfade there.
    Session two = s;
    // The cut covers the empty 100 frames between the two clips. Starting B 480 frames earlier
    // would need source frames before 0. The left clip isn't lengthened either, although its own
    // source would allow it.
    auto& t = two.tracks.mutableItems()[0];
    t.clips = std::vector<Clip>{Clip::make(id(1, 0x83), id(1, 0x81), "A", 0, 96'000, 10'000, 0, 0, 0),
                                Clip::make(id(2, 0x83), id(1, 0x81), "B", 10'100, 0, 10'000, 0, 0, 0)};
    Session joined = FillerRemoval::apply(planOf({ripple(track, {10'000, 10'100})}), {}, two);
    EXPECT_EQ(joined.tracks[0].clips[1].start, 10'000);
    EXPECT_EQ(joined.tracks[0].clips[0].length, 10'000);
}

TEST(FillerRemoval, CameraSoundAndLinkedClipsAreNotCrossfaded) {
    TimelineFixtures::Studio studio;
    const Session& s = studio.session;
    // The first cut closes its gap in all tracks; the second silences microphone 2 alone. Only the
    // first therefore counts towards the 10,000 frames lost from the duration.
    FillerPlan plan =
        planOf({ripple(id(1, 0xB1), {100'000, 110'000}), inPlace(id(2, 0xB1), {200'000, 210'000})});
    Session out = FillerRemoval::apply(plan, {}, s);
    out.validate();
    EXPECT_EQ(out.duration(), s.duration() - 10'000);
    const auto* mic1 = &out.tracks[0];
    ASSERT_EQ(mic1->clips.size(), 2u);
    EXPECT_EQ(mic1->clips[0].fadeOut, 959);
    // Microphone 2: cut in place with fades at 200,000 … 210,000, then the gap closed with the others.
    const auto& mic2 = out.tracks[1].clips;
    ASSERT_EQ(mic2.size(), 3u);
    // The piece between the cuts starts at 110,000 - 10,000 = 100,000 and is drawn 480 frames
    // earlier by the crossfade. Its end keeps the 480-frame fade of the cut in place.
    EXPECT_EQ(std::tuple(mic2[1].start, mic2[1].fadeIn, mic2[1].fadeOut), std::tuple(99'520, 959, 480));
    // The part behind the silenced range moves from 210,000 to 200,000. No crossfade is made
    // across the open gap, so its start isn't drawn forward and its fade stays at 480.
    EXPECT_EQ(std::tuple(mic2[2].start, mic2[2].fadeIn), std::tuple(200'000, 480));
    // Camera sound is cut and closed up with its picture but never overlapped by a crossfade.
    for (const auto& t : out.tracks) {
        if (!t.videoTrackID)
            continue;
        ASSERT_EQ(t.clips.size(), 2u);
        // The two pieces must touch exactly: a crossfade would overlap them and shift the sound's
        // start away from its picture.
        EXPECT_EQ(t.clips[0].start + t.clips[0].length, t.clips[1].start);
        EXPECT_NE(t.clips[0].fadeOut, 959);
    }
}

TEST(FillerRemoval, LockedGroupsAndExclusions) {
    const Session s = oneTrack();
    const Base::UUID track = s.tracks[0].id;
    FillerPlan plan = planOf({inPlace(track, {1'000, 2'000}), ripple(track, {20'000, 20'200})});
    // A named locked group stops the whole removal as soon as one chosen candidate would close its
    // gap, even if others are cuts in place.
    plan.lockedGroup = "Interview";
    EXPECT_EQ(messageOf([&] { FillerRemoval::apply(plan, {}, s); }), "Schnittgruppe gesperrt: Interview");
    // Only in-place cuts chosen: applied despite the named group.
    Session only = FillerRemoval::apply(plan, {1}, s);
    // Excluding id 1 leaves the cut at 1,000 to 2,000. It splits the clip in two and moves
    // nothing, so the duration stays the same.
    EXPECT_EQ(only.duration(), s.duration());
    EXPECT_EQ(only.tracks[0].clips.size(), 2u);
    // Everything excluded: the in-place pass alone, on an empty map.
    EXPECT_EQ(FillerRemoval::apply(plan, {0, 1}, s), s);
    // Refusals of the two passes come through unchanged.
    FillerPlan overlapping = planOf({inPlace(track, {1'000, 2'000}), inPlace(track, {1'500, 2'500})});
    // The ranges share the frames from 1,500 to 2,000, and the pass for cuts in place refuses
    // them.
    EXPECT_EQ(messageOf([&] { FillerRemoval::apply(overlapping, {}, s); }),
              "Stille-Bereiche überlappen sich.");
    // The cut starts inside the session but ends at 490,000, past the last frame at 480,000. It is
    // refused, not shortened to fit.
    FillerPlan late = planOf({ripple(track, {470'000, 490'000})});
    EXPECT_EQ(messageOf([&] { FillerRemoval::apply(late, {}, s); }),
              "Pausenschnitt liegt hinter dem Sessionende.");
}

namespace {

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Reads raw 32-bit floats in the machine's byte order. A missing file gives an empty list, and
// leftover bytes short of a full sample are dropped by the division.
std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

} // namespace

TEST(FillerRemoval, RealSpeechWithAHesitationTone) {
    for (const char* name : {"espeak-ng", "sox"})
        if (!haveTool(name))
            GTEST_SKIP() << name << " is not installed (scripts/setup installs it)";
    TestSupport::TempFolder folder("filler");
    const std::string d = folder.path;
    // "Also" … a 400 ms 150 Hz tone with two harmonics … "gehen wir weiter", each at 48 kHz mono.
    const std::string script =
        "set -e; cd '" + d +
        "';"
        "espeak-ng -v de -w w1.wav 'Also'; espeak-ng -v de -w w2.wav 'gehen wir weiter';"
        "sox w1.wav -r 48000 -c 1 -b 32 -e float a.wav; sox w2.wav -r 48000 -c 1 -b 32 -e float b.wav;"
        "sox -n -r 48000 -c 3 -b 32 -e float t3.wav synth 0.4 sine 150 sine 300 sine 450;"
        "sox t3.wav tone.wav remix 1v0.3,2v0.12,3v0.06;"
        "sox -n -r 48000 -c 1 -b 32 -e float gap.wav trim 0 0.3;"
        "sox -n -r 48000 -c 1 -b 32 -e float edge.wav trim 0 0.5;"
        "sox edge.wav a.wav gap.wav tone.wav gap.wav b.wav edge.wav -t f32 all.f32;"
        "sox edge.wav a.wav gap.wav -t f32 before.f32";
    // The script is wrapped in double quotes for bash, so it may use only single quotes inside.
    // Its "set -e" ends it at the first failing step, which lets this one exit status speak for
    // all of them.
    ASSERT_EQ(std::system(("bash -c \"" + script + "\" >/dev/null 2>&1").c_str()), 0);
    const std::vector<float> audio = readFloats(d + "/all.f32");
    // The length of the synthesised word isn't known beforehand, so everything ahead of the tone
    // is also written to its own file and its sample count gives the tone's start.
    const auto toneStart = static_cast<std::int64_t>(readFloats(d + "/before.f32").size());
    // 0.4 s at 48 kHz are 19,200 frames.
    const std::int64_t toneEnd = toneStart + 19'200;
    // Edges, gaps and tone alone make 2 s, or 96,000 frames, so this also requires more than a
    // second of speech and catches an empty file.
    ASSERT_GT(audio.size(), 150'000u);

    // Block levels and voice features on the 10 ms grid.
    const auto frames = static_cast<std::int64_t>(audio.size());
    // Whole blocks of 480 frames; the division drops a partial one at the end, so k * 480 + 480
    // never passes the audio's end.
    const std::int64_t blocks = frames / 480;
    FillerMeasurement::Track track;
    track.id = id(1, 0x82);
    track.name = "Sprecher";
    for (std::int64_t k = 0; k < blocks; ++k) {
        ZBCutRegion region{};
        ASSERT_EQ(ZBMeasureCutRegion(audio.data(), static_cast<std::uint64_t>(frames), 1,
                                     static_cast<std::uint64_t>(k * 480),
                                     static_cast<std::uint64_t>(k * 480 + 480), &region, nullptr),
                  1);
        track.levels.push_back(static_cast<float>(region.rmsDB));
    }
    std::vector<float> speechRate(audio.size() / 3);
    // Three input samples give one output sample. The input length is rounded down to a multiple
    // of three to match: 150,001 samples would be read as 150,000 and give 50,000.
    ASSERT_EQ(ZBDecimateToSpeechRate(audio.data(), audio.size() / 3 * 3, speechRate.data(), speechRate.size(),
                                     nullptr),
              1);
    // One voice frame per level block, so index k means the same 10 ms in both measurements.
    std::vector<ZBVoiceFrame> voice(static_cast<std::size_t>(blocks));
    ASSERT_EQ(ZBAnalyzeVoiceFrames(speechRate.data(), static_cast<std::int64_t>(speechRate.size()), 0,
                                   static_cast<std::uint64_t>(blocks), voice.data(), nullptr),
              1);
    FillerMeasurement::Voice v;
    for (const auto& f : voice) {
        v.f0.push_back(f.f0);
        v.aperiodicity.push_back(f.aperiodicity);
        v.flux.push_back(f.flux);
    }
    track.voice = v;
    track.coverage = {EditRange(0, frames)};
    FillerMeasurement m;
    m.end = frames;
    m.range = EditRange(0, frames);
    m.tracks = {track};
    // No recognised words are supplied, so detection has to find the tone from levels and voice
    // features alone.
    m.words = FillerMeasurement::Words::none("Ohne Wortschutz: Keine Spracherkennung angeschlossen.");

    FillerSettings settings;
    // Needed for the final checks: with the gaps left open, nothing would be saved and the
    // duration wouldn't change.
    settings.closeGaps = true;
    FillerPlan plan = FillerDetection::plan(m, settings);
    const FillerCandidate* tone = nullptr;
    // A match must cover the middle 200 ms of the tone, as up to 4,800 frames may be missing at
    // each end. The pointer leads into plan.candidates, so the list must not change while it is in
    // use.
    for (const auto& c : plan.candidates)
        if (c.sound.lower <= toneStart + 4'800 && c.sound.upper >= toneEnd - 4'800)
            tone = &c;
    ASSERT_NE(tone, nullptr) << plan.candidates.size() << " candidates, none over the tone";
    // The tone also carries 300 and 450 Hz; the pitch must be the fundamental, not a harmonic.
    EXPECT_NEAR(tone->pitch, 150.0, 5.0);
    // The cut may reach at most half a second beyond the tone on either side.
    EXPECT_GE(tone->cut.lower, toneStart - 24'000);
    EXPECT_LE(tone->cut.upper, toneEnd + 24'000);

    // The session reuses the measured track's id, because candidates name their track by it. The
    // clip starts at 0 with offset 0, so measured frames and session frames are the same.
    Session s;
    s.tracks = std::vector<Track>{};
    s.assets = std::vector<AudioAsset>{AudioAsset::make(id(1, 0x81), "all.f32", "Aufnahme", frames, 1, {})};
    s.tracks = std::vector<Track>{
        Track::make(track.id, "Sprecher", 0, 1, 0, 0, 0, false, false, false, 0,
                    {Clip::make(id(1, 0x83), id(1, 0x81), "Aufnahme", 0, 0, frames, 0, 0, 0)})};
    s.validate();
    Session out = FillerRemoval::apply(plan, {}, s);
    EXPECT_EQ(out.duration(), s.duration() - plan.savedFrames({}));
    // Without this check the comparison above would also hold for a plan that removes nothing.
    EXPECT_GT(plan.savedFrames({}), 0);
}
