/*
 * Decides by example which session edits a running renderer can take over and which it cannot. One
 * fully populated session is the rendered state; each table row changes a copy of it and states
 * whether supports() should accept the pair, in both directions. Clips, levels, routing, names of
 * tracks and assets, and bypass flags may change freely. Insert chains, automation points, the
 * track and subgroup layout, the data of an asset and the sample rate must match exactly. Two
 * further tests cover values that are not numbers and an exchange of insert chains.
 */
#include "PodcastCore/Mixer/LiveEditCompatibility.hpp"

#include "MixerFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace PodcastCore;
using namespace MixerFixtures;

namespace {

// A playing session: two assets placed on tracks, inserts on a track, a subgroup and the master, automation.
Session renderedSession() {
    Session s = Session::podcast();
    AudioAsset voice = AudioAsset::make(TestSupport::fixedID(1, 0xA0), "voice.f32", "Stimme", 96'000, 1, {});
    AudioAsset music = AudioAsset::make(TestSupport::fixedID(2, 0xA0), "music.f32", "Musik", 48'000, 2, {});
    s.assets.push_back(voice);
    s.assets.push_back(music);
    // The voice is mono and the music stereo, so they need tracks of different formats. The table
    // edits clips[0] of tracks[0], so a clip has to land on that track.
    s.insert(voice, 0, std::nullopt);
    s.insert(music, 24'000, std::nullopt);
    s.tracks[0].inserts = {vst3(1), std::nullopt, audioUnit(2), std::nullopt};
    s.tracks[0].gainAutomation = {{0, -3}, {48'000, 0}};
    s.subgroups[1].inserts[3] = vst3(3, "Bus");
    s.masterInserts[0] = vst3(4, "Limiter");
    s.masterAutomation.push_back({1000, -1.5});
    return s;
}

std::size_t stereoTrack(const Session& s) {
    // Finds the first stereo track, so the row that makes one mono does not depend on a fixed
    // position. Without a stereo track the result is index 0.
    for (std::size_t i = 0; i < s.tracks.size(); ++i)
        if (s.tracks[i].channels == 2)
            return i;
    return 0;
}

} // namespace

TEST(LiveEditCompatibility, EditsThatTheRunningRendererTakesOrNot) {
    using Edit = std::function<void(Session&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool live;
    } cases[] = {
        {"unchanged", [](Session&) {}, true},
        {"clip moved", [](Session& s) { s.tracks[0].clips[0].start += 4800; }, true},
        {"clip trimmed and faded",
         [](Session& s) {
             // Trimming, fades and clip gain belong to the arrangement and stay live, unlike the
             // gain automation of the track, which must match point by point.
             s.tracks[0].clips[0].length -= 100;
             s.tracks[0].clips[0].fadeIn = 50;
             s.tracks[0].clips[0].gainDB = -6;
         },
         true},
        {"track name, level, pan, route, mute, solo",
         [](Session& s) {
             Track& t = s.tracks[0];
             t.name = "Moderation";
             t.volumeDB = -4;
             t.pan = 0.3;
             t.route = 2;
             t.mute = true;
             t.solo = true;
         },
         true},
        {"master level, title and chapters",
         [](Session& s) {
             s.masterDB = -2;
             s.title = "Folge 2";
             s.chapters.push_back(Chapter::make(TestSupport::fixedID(9), "Intro", 0));
         },
         true},
        {"track insert bypassed", [](Session& s) { s.tracks[0].inserts[2]->bypassed = true; }, true},
        {"master and subgroup inserts bypassed",
         [](Session& s) {
             // Bypass is the one insert field the table accepts as live. A changed parameter,
             // state or name of the same insert is refused.
             s.masterInserts[0]->bypassed = true;
             s.subgroups[1].inserts[3]->bypassed = true;
         },
         true},
        {"asset added",
         [](Session& s) {
             // No clip refers to this asset, so the pool may grow without affecting what is
             // played.
             s.assets.push_back(AudioAsset::make(Base::UUID::random(), "new.f32", "Neu", 10, 1, {}));
         },
         true},
        {"unused asset removed", [](Session& s) { s.assets.erase(s.assets.begin() + 1); }, true},
        {"asset renamed", [](Session& s) { s.assets[0].name = "Stimme 2"; }, true},
        {"pool reordered", [](Session& s) { std::swap(s.assets[0], s.assets[1]); }, true},
        {"asset inserted in front",
         [](Session& s) {
             // Inserting at the front shifts the index of each existing asset. The edit still
             // counts as live, so assets have to be matched by id rather than by position.
             s.assets.insert(s.assets.begin(),
                             AudioAsset::make(Base::UUID::random(), "a.f32", "A", 5, 2, {}));
         },
         true},

        {"parameter changed", [](Session& s) { s.tracks[0].inserts[0]->parameters["0"] = 0.75; }, false},
        {"component state changed", [](Session& s) { s.masterInserts[0]->componentState.back() ^= 1; },
         false},
        {"controller state grown", [](Session& s) { s.tracks[0].inserts[0]->controllerState.push_back(0); },
         false},
        {"plug-in name changed", [](Session& s) { s.subgroups[1].inserts[3]->name = "Bus 2"; }, false},
        {"insert moved to another slot",
         [](Session& s) {
             // Slot 1 is empty, so the insert moves there and nothing else shifts. The chain holds
             // the same inserts in the same order, yet the changed slot alone makes it
             // incompatible.
             s.transferInsert(InsertChannel::track(s.tracks[0].id), 0, InsertChannel::track(s.tracks[0].id),
                              1, false);
         },
         false},
        {"insert copied",
         [](Session& s) { s.transferInsert(InsertChannel::master(), 0, InsertChannel::master(), 1, true); },
         false},
        {"insert removed", [](Session& s) { s.masterInserts[0].reset(); }, false},
        {"slot array shortened", [](Session& s) { s.masterInserts.pop_back(); }, false},
        {"track added",
         [](Session& s) {
             // The added track has no clips and sits at the end, but the number of tracks must
             // still agree.
             s.tracks.push_back(
                 Track::make(Base::UUID::random(), "Neu", 0, 1, 0, 0, 0, false, false, false, 0));
         },
         false},
        {"track removed", [](Session& s) { s.tracks.erase(s.tracks.begin() + 7); }, false},
        {"tracks swapped", [](Session& s) { std::swap(s.tracks[0], s.tracks[1]); }, false},
        {"mono track made stereo", [](Session& s) { s.tracks[0].channels = 2; }, false},
        {"stereo track made mono", [](Session& s) { s.tracks[stereoTrack(s)].channels = 1; }, false},
        {"gain point moved by one frame", [](Session& s) { s.tracks[0].gainAutomation[1].frame += 1; },
         false},
        {"gain point changed", [](Session& s) { s.tracks[0].gainAutomation[0].gainDB = -3.01; }, false},
        {"master automation point added",
         [](Session& s) {
             s.masterAutomation.push_back({2000, 0});
         },
         false},
        {"subgroups reordered", [](Session& s) { std::swap(s.subgroups[0], s.subgroups[1]); }, false},
        {"subgroup removed", [](Session& s) { s.subgroups.pop_back(); }, false},
        {"asset re-imported under its id", [](Session& s) { s.assets[0].filename = "voice-2.f32"; }, false},
        {"asset frames changed", [](Session& s) { s.assets[0].frames += 1; }, false},
        {"pool reordered, one asset re-imported",
         [](Session& s) {
             // After the swap index 0 holds the music asset, so its file name is the one that
             // changes. The reordering must not hide that change.
             std::swap(s.assets[0], s.assets[1]);
             s.assets[0].filename = "music-2.f32";
         },
         false},
        {"asset channels changed", [](Session& s) { s.assets[1].channels = 1; }, false},
        {"sample rate by a hair", [](Session& s) { s.sampleRate = std::nextafter(48'000.0, 1e9); }, false},
    };
    // The rows use fixed positions in this session: inserts in particular slots, two automation
    // points on the first track, two assets and at least eight tracks. Changing renderedSession()
    // can therefore break rows or make them index past an array.
    const Session rendered = renderedSession();
    ASSERT_NO_THROW(rendered.validate());
    for (const auto& c : cases) {
        // A fresh copy for each row keeps the edits from adding up, so a verdict belongs to one
        // edit alone.
        Session edited = rendered;
        c.edit(edited);
        EXPECT_EQ(LiveEditCompatibility::supports(rendered, edited), c.live) << c.name;
        // The verdict must not depend on the direction: a removed track is as incompatible as an
        // added one, and going back from an accepted edit is accepted too.
        EXPECT_EQ(LiveEditCompatibility::supports(edited, rendered), c.live) << c.name << " (reverse)";
    }
}

TEST(LiveEditCompatibility, NotANumberNeverCompatible) {
    Session a = renderedSession();
    a.sampleRate = std::nan("");
    // Not-a-number is unequal to itself, so a session holding one does not even match itself. A
    // shortcut that returned true for identical objects or shared arrays would fail here.
    EXPECT_FALSE(LiveEditCompatibility::supports(a, a));
    Session b = renderedSession();
    b.tracks[0].gainAutomation[0].gainDB = std::nan("");
    EXPECT_FALSE(LiveEditCompatibility::supports(b, b));
}

// The insert exchange of the renderer builds a candidate carrying the new chains and checks the rest.
TEST(LiveEditCompatibility, CandidateWithTheNewChainsPassesWhenOnlyChainsChanged) {
    const Session rendered = renderedSession();
    Session edited = rendered;
    // Two chain edits are mixed with a track rename. The chains cause the refusal below, while the
    // rename is live and is deliberately left out of the candidate.
    edited.tracks[0].inserts[0]->parameters["12"] = 0.1;
    edited.masterInserts[2] = vst3(8, "Neu");
    edited.tracks[1].name = "Gast";
    ASSERT_FALSE(LiveEditCompatibility::supports(rendered, edited));

    Session candidate = rendered;
    // Taking the new chains into the rendered session removes them as a difference, so the check
    // judges the rest. Subgroup chains are not copied because this edit leaves them alone, and the
    // loop relies on equal track counts.
    candidate.masterInserts = edited.masterInserts;
    for (std::size_t i = 0; i < candidate.tracks.size(); ++i)
        candidate.tracks[i].inserts = edited.tracks[i].inserts;
    EXPECT_TRUE(LiveEditCompatibility::supports(candidate, edited));
}
