/*
 * Checks how sync sources are read from a session and how the planner turns pairwise links between
 * them into proposed positions. The source tests build a session by hand. The planner tests do
 * without one: source, link and proposalOf supply small numbered clips, measured links and the
 * lookup of a result by number. An offset is subtracted from the reference's start to place the
 * target, so a reference at 0 and an offset of 1000 give -1000. The German texts are compared word
 * for word.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"
#include "Support/FixedUUID.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PodcastCore;
using TestSupport::fixedID;

namespace {

// Passed where no clip brings its own failure text; an unplaced clip then gets the planner's
// general one.
const std::map<Base::UUID, std::string> noDiagnostics;

TEST(MediaSyncSource, ListsVisibleAudioClipsThenMovingPicturesByTrackAndStart) {
    Session session;
    session.tracks = {};
    Track host = Track::make(fixedID(1), "Host", 0, 1, 0, 0, 0, false, false, false, 0);
    host.clips = {Clip::make(fixedID(11), fixedID(91), "Intro", 100, 5, 1000, 0, 0, 0)};
    Track stereo = Track::make(fixedID(2), "Gast", 0, 2, 0, 0, 0, false, false, false, 0);
    stereo.clips = {Clip::make(fixedID(12), fixedID(92), "Teil", 0, 0, 500, 0, 0, 0)};
    // The trailing 1 ties this track to picture track 1. Its clip "Cam" must not appear in the
    // result, although the track stands between the two others in the list.
    Track cameraSound = Track::make(fixedID(3), "Kamera 1", 0, 1, 0, 0, 0, false, false, false, 0, {}, 1);
    cameraSound.clips = {Clip::make(fixedID(21), fixedID(93), "Cam", 0, 0, 500, 0, 0, 0)};
    session.tracks = {host, cameraSound, stereo};
    // The ids run against the list order. "Kamera 2" is expected first, so the position in the
    // list decides, not the id.
    session.video.tracks = {VideoTrack{}, VideoTrack{}};
    session.video.tracks[0].id = 2;
    session.video.tracks[0].name = "Kamera 2";
    session.video.tracks[1].id = 1;
    session.video.tracks[1].name = "Kamera 1";
    auto still = VideoAsset::make(fixedID(81), "s.png", "Still", 480'000, 1, 1280, 720, 25);
    // A clip showing a still is left out of the sources. "Ohne Quelle" is listed all the same,
    // although its asset 99 is not among the session's assets.
    still.stillImage = true;
    const auto movie = VideoAsset::make(fixedID(82), "m.mov", "Movie", 4'800'000, 1, 1280, 720, 25);
    session.video.assets = {still, movie};
    // "Spät" is stored before "Früh", so a listing that merely copied the storage order would
    // fail.
    session.video.clips = {
        VideoClip::make(fixedID(31), fixedID(82), "Spät", 96'000, 0, 48'000, 1),
        VideoClip::make(fixedID(32), fixedID(82), "Früh", 0, 0, 48'000, 1),
        VideoClip::make(fixedID(33), fixedID(81), "Standbild", 200'000, 0, 48'000, 1),
        VideoClip::make(fixedID(34), fixedID(99), "Ohne Quelle", 0, 0, 48'000, 2),
    };
    const auto sources = MediaSyncSource::sources(session);
    std::vector<std::string> names;
    for (const auto& s : sources)
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Host · Intro", "Gast · Teil", "Kamera 2 · Ohne Quelle",
                                               "Kamera 1 · Früh", "Kamera 1 · Spät"}));
    ASSERT_EQ(sources.size(), 5u);
    // Start, offset and length are taken over unchanged. An audio source fills only the audio
    // track's id, a video source only the picture track's number; the other one stays empty.
    EXPECT_EQ(sources[0], (MediaSyncSource{fixedID(11), fixedID(91), MediaSyncKind::audio, "Host · Intro",
                                           100, 5, 1000, 1, fixedID(1), std::nullopt}));
    EXPECT_EQ(sources[1].channels, 2);
    EXPECT_EQ(sources[3], (MediaSyncSource{fixedID(32), fixedID(82), MediaSyncKind::video, "Kamera 1 · Früh",
                                           0, 0, 48'000, 1, std::nullopt, 1}));
    // Both track lists are cleared by hand so that the result does not depend on what a new
    // Session contains.
    Session bare;
    bare.tracks = {};
    bare.video.tracks = {};
    EXPECT_TRUE(MediaSyncSource::sources(bare).empty());
}

TEST(MediaSyncSource, CodedFormWritesOnlyPresentTrackKeys) {
    const MediaSyncSource video{fixedID(1), fixedID(2), MediaSyncKind::video, "K · C", 1, 2,
                                3,          1,          std::nullopt,         4};
    Base::JSON::Value json;
    video.toJSON(json);
    EXPECT_FALSE(json.contains("trackID"));
    EXPECT_EQ(json["kind"], "video");
    EXPECT_EQ(json["videoTrackID"], 4);
    EXPECT_EQ(MediaSyncSource::fromJSON(json), video);
    // The track keys may be missing when read, and then both stay empty. A missing channels key is
    // an error instead of a default.
    json.erase("videoTrackID");
    const auto decoded = MediaSyncSource::fromJSON(json);
    EXPECT_FALSE(decoded.trackID || decoded.videoTrackID);
    json.erase("channels");
    EXPECT_THROW(MediaSyncSource::fromJSON(json), Base::JSON::DecodingError);

    const MediaSyncProposal unplaced{video};
    EXPECT_FALSE(unplaced.canApply() || unplaced.recommended());
    // A position is enough for canApply. The review mark only withholds the recommendation, so the
    // user can still apply such a clip.
    MediaSyncProposal review{video, 10};
    review.requiresReview = true;
    EXPECT_TRUE(review.canApply());
    EXPECT_FALSE(review.recommended());
}

// Clip and asset ids come from different second arguments of fixedID, so a mix-up of the two
// cannot go unnoticed.
MediaSyncSource source(std::uint8_t n, std::int64_t start = 0) {
    MediaSyncSource s;
    s.id = fixedID(n);
    s.assetID = fixedID(n, 0xA0);
    s.name = "S" + std::to_string(n);
    s.start = start;
    s.length = 48'000;
    return s;
}

// The defaults describe a link without complaint: matched, accepted, confidence 0.9, no drift.
// Each test then spells out just the property it is about.
MediaSyncLink link(std::uint8_t reference, std::uint8_t target, double offset, bool accepted = true,
                   double confidence = 0.9, double drift = 0, double overlap = 0) {
    return {fixedID(reference), fixedID(target), offset, confidence, drift, 0, overlap, true, accepted};
}

// The result points into the plan, so the plan must be a named object that outlives it. Anchors
// get no proposal; asking for one throws and fails the test.
const MediaSyncProposal& proposalOf(const MediaSyncPlan& plan, std::uint8_t n) {
    for (const auto& p : plan.proposals)
        if (p.id() == fixedID(n))
            return p;
    throw std::runtime_error("no proposal");
}

TEST(MediaSyncPlanner, RefusesABadSourceOrReferenceSet) {
    std::vector<MediaSyncSource> many;
    // Ids 0 to 64 make 65 different sources, one more than allowed. The first 64 of them are
    // accepted further down, where one anchor leaves 63 proposals.
    for (int i = 0; i < 65; ++i)
        many.push_back(source(static_cast<std::uint8_t>(i)));
    const std::vector<MediaSyncSource> sixtyFour(many.begin(), many.begin() + 64);
    struct Case {
        const char* name;
        std::vector<MediaSyncSource> sources;
        std::set<Base::UUID> anchors;
    };
    const Case cases[] = {
        {"no anchor", {source(1), source(2)}, {}},
        {"anchor not a source", {source(1), source(2)}, {fixedID(3)}},
        {"duplicate source", {source(1), source(1), source(2)}, {fixedID(1)}},
        {"65 sources", many, {fixedID(0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MediaSyncPlanner::plan(c.sources, c.anchors, {}, noDiagnostics);
            // Reached only if plan returns normally, which would otherwise let a wrongly accepted
            // set pass.
            ADD_FAILURE();
        } catch (const PodcastError& e) {
            EXPECT_EQ(e.message(), "Für Audio Sync eine Referenz und höchstens 64 eindeutige Clips wählen.");
        }
    }
    EXPECT_EQ(MediaSyncPlanner::plan(sixtyFour, {fixedID(0)}, {}, noDiagnostics).proposals.size(), 63u);
    // Anchors stay where they are, so a set made up of anchors alone is valid and simply has
    // nothing to propose.
    EXPECT_TRUE(MediaSyncPlanner::plan({source(1), source(2)}, {fixedID(1), fixedID(2)}, {}, noDiagnostics)
                    .proposals.empty());
}

// The limits belong to the allowed range: confidence 0.3 and 1.0 and a drift of -5000 ppm still
// count, while 0.29, 1.01 and 5000.5 do not. Drift is limited in both directions.
TEST(MediaSyncPlanner, IgnoresUnusableLinks) {
    const double inf = std::numeric_limits<double>::infinity();
    auto unmatched = link(1, 2, 10);
    unmatched.matched = false;
    auto infiniteResidual = link(1, 2, 10);
    infiniteResidual.residualSamples = inf;
    struct Case {
        const char* name;
        MediaSyncLink link;
        bool used;
    };
    const Case cases[] = {
        {"to itself", link(2, 2, 10), false},
        {"not matched", unmatched, false},
        {"confidence 0.29", link(1, 2, 10, true, 0.29), false},
        {"confidence 1.01", link(1, 2, 10, true, 1.01), false},
        {"confidence 0.3", link(1, 2, 10, true, 0.3), true},
        {"confidence 1.0", link(1, 2, 10, true, 1.0), true},
        {"drift 5000.5", link(1, 2, 10, true, 0.9, 5000.5), false},
        {"drift -5000", link(1, 2, 10, true, 0.9, -5000), true},
        {"infinite residual", infiniteResidual, false},
        {"offset beyond the timeline", link(1, 2, 124'416'000'001.0), false},
        {"NaN offset", link(1, 2, std::nan("")), false},
        {"unknown end", link(1, 7, 10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan =
            MediaSyncPlanner::plan({source(1, 1000), source(2)}, {fixedID(1)}, {c.link}, noDiagnostics);
        // An unusable link raises no error. The target keeps its proposal, only without a
        // position.
        EXPECT_EQ(plan.proposals.at(0).position.has_value(), c.used);
    }
}

// The offset is rounded before it is applied: 1000.5 becomes 1001 and 48'000 - 1001 is 46'999.
// Rounding the finished sum 46'999.5 would give 47'000. If the anchor is the link's target, the
// offset is added instead: 48'000 + 1001 is 49'001. The clip's own start, here 5, plays no part.
TEST(MediaSyncPlanner, PlacesAgainstTheKnownEndWithHalvesAwayFromZero) {
    struct Case {
        MediaSyncLink link;
        std::int64_t position;
    };
    const Case cases[] = {
        {link(1, 2, 1000.5), 46'999},
        {link(2, 1, -1000.5), 46'999},
        {link(2, 1, 1000.5), 49'001},
    };
    for (const auto& c : cases) {
        const auto plan =
            MediaSyncPlanner::plan({source(1, 48'000), source(2, 5)}, {fixedID(1)}, {c.link}, noDiagnostics);
        const auto& p = plan.proposals.at(0);
        EXPECT_EQ(p.position, c.position);
        EXPECT_EQ(p.referenceName, "S1");
        EXPECT_FALSE(p.requiresReview);
        EXPECT_TRUE(p.recommended());
    }
    // An accepted weak link beats an unaccepted strong one; among equals the first wins.
    const auto plan = MediaSyncPlanner::plan(
        {source(1), source(2)}, {fixedID(1)},
        {link(1, 2, 100, false, 0.99), link(1, 2, 200, true, 0.31), link(1, 2, 300, true, 0.31)},
        noDiagnostics);
    // The second link wins: 0 - 200. A position before the start of the timeline is reported as it
    // is, not clamped to 0.
    EXPECT_EQ(plan.proposals.at(0).position, -200);
    EXPECT_EQ(plan.proposals.at(0).confidence, 0.31);
}

TEST(MediaSyncPlanner, ReviewFlagsFollowTheChainAndTheDriftWarningStatesTheError) {
    // Clip 3 hangs on an unaccepted link with drift, and clip 4 hangs on clip 3 by a faultless
    // one, so 4 inherits the need for review. Clip 5 is linked only to the unknown clip 7 and
    // stays unplaced.
    const auto plan = MediaSyncPlanner::plan(
        {source(1), source(2), source(3), source(4), source(5)}, {fixedID(1)},
        {link(1, 2, 0), link(2, 3, 0, false, 0.8, 12.34, 3600), link(3, 4, 0), link(7, 5, 0)},
        {{fixedID(5), "Keine Sprache gefunden."}});
    EXPECT_FALSE(proposalOf(plan, 2).requiresReview);
    EXPECT_EQ(proposalOf(plan, 2).warning, "");
    EXPECT_TRUE(proposalOf(plan, 3).requiresReview);
    // The remaining error is drift times overlap: 12.34 ppm over 3600 s is about 44.4 ms, shown as
    // 44. The text rounds the drift to one decimal with a comma, while driftPPM keeps the full
    // value.
    EXPECT_EQ(proposalOf(plan, 3).warning, "Uhrendrift 12,3 ppm · Versatz am Anfang ist ermittelt, über die "
                                           "Aufnahme verbleiben bis zu 44 ms. Vor Übernahme prüfen.");
    EXPECT_EQ(proposalOf(plan, 3).driftPPM, 12.34);
    EXPECT_TRUE(proposalOf(plan, 4).requiresReview);
    EXPECT_EQ(proposalOf(plan, 4).warning, "Sync-Kette enthält einen prüfpflichtigen Treffer.");
    EXPECT_FALSE(proposalOf(plan, 5).position);
    EXPECT_EQ(proposalOf(plan, 5).warning, "Keine Sprache gefunden.");
    EXPECT_EQ(plan.diagnostics.size(), 1u);

    const auto other = MediaSyncPlanner::plan({source(1), source(2), source(3)}, {fixedID(1)},
                                              {link(2, 1, 0, false, 0.5, -7.5, 100)}, noDiagnostics);
    // The warning states the drift without its sign. 7.5 ppm over 100 s is 0.75 ms, rounded to 1.
    EXPECT_EQ(proposalOf(other, 2).warning, "Uhrendrift 7,5 ppm · Versatz am Anfang ist ermittelt, über die "
                                            "Aufnahme verbleiben bis zu 1 ms. Vor Übernahme prüfen.");
    EXPECT_EQ(proposalOf(other, 3).warning,
              "Kein eindeutiger gemeinsamer Ton gefunden. Clip bleibt unverändert.");
    EXPECT_TRUE(proposalOf(other, 3).requiresReview);
}

TEST(MediaSyncPlanner, ContradictingLinksFlagTheirConnectedGroupButNotAnchors) {
    const std::string conflict =
        "Widersprüchliche Sync-Treffer im verbundenen Kameraverbund. Vor Übernahme prüfen.";
    // Clip 3 lies at -3000 by its link to the anchor, but at -1000 - 2000 - 480 by way of clip 2.
    // A difference of 480 is still tolerated, 481 is a conflict.
    for (const double disagreement : {480.0, 481.0}) {
        SCOPED_TRACE(disagreement);
        // A anchors B (at -1000) and C (at -3000); B–C says C - ... ; D hangs off C, E off the anchor only.
        const auto plan =
            MediaSyncPlanner::plan({source(1), source(2), source(3), source(4), source(5)}, {fixedID(1)},
                                   {link(1, 2, 1000), link(1, 3, 3000), link(2, 3, 2000 + disagreement),
                                    link(3, 4, 0), link(1, 5, 0)},
                                   noDiagnostics);
        const bool flagged = disagreement > 480;
        // Clip 4 has no contradicting link of its own but shares the group through clip 3. Clip 5
        // meets the others only at the anchor, and the anchor does not pass the conflict on.
        for (const std::uint8_t n : {2, 3, 4})
            EXPECT_EQ(proposalOf(plan, n).warning == conflict, flagged) << int(n);
        EXPECT_EQ(proposalOf(plan, 5).warning, "");
        // A conflict only marks the clips; the position found stays in the proposal.
        EXPECT_EQ(proposalOf(plan, 2).position, -1000);
    }
    // Between two anchors nobody is flagged.
    const auto anchors =
        MediaSyncPlanner::plan({source(1), source(2, 10), source(3)}, {fixedID(1), fixedID(2)},
                               {link(1, 2, 99'999), link(1, 3, 0)}, noDiagnostics);
    // The link between the anchors puts clip 2 at -99'999 although it starts at 10. Neither anchor
    // is moved, so that contradiction must not reach clip 3, the only one with a proposal.
    EXPECT_EQ(anchors.proposals.size(), 1u);
    EXPECT_FALSE(anchors.proposals[0].requiresReview);
}

} // namespace
