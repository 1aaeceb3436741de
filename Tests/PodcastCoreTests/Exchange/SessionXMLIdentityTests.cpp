// The edit-state fingerprint: which changes of a real session it ignores and which it sees, the canonical
// identity it digests, the failures that must come out in German, carrying runtime state into an edited
// session, and the log line.

#include "ExchangeFixtures.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/Exchange/SessionXMLIdentity.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCoreTests/Session/SessionFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace PodcastCore;
using namespace ExchangeFixtures;

// Compared for exact equality in FailuresAreGerman, so any rewording of this general failure text
// has to be made here too. Errors raised by session validation keep their own text instead.
const std::string uncheckable = "Sessionstand konnte nicht geprüft werden.";

// One table row: a label printed when a check fails, and an edit applied in place to a copy of the
// base session.
struct Change {
    const char* what;
    std::function<void(Session&)> apply;
};

// Returns a reference into the session's own track list, so replacing s.tracks leaves it dangling.
// An unknown name throws std::runtime_error, which messageOf does not catch, so a mistyped fixture
// name ends the test instead of passing as a message.
Track& trackNamed(Session& s, const std::string& name) {
    for (auto& t : s.tracks)
        if (t.name == name)
            return t;
    throw std::runtime_error("no track " + name);
}

// Turns an outcome into a comparable string: "" means nothing was thrown, otherwise the message of
// the PodcastError. The value f returns is dropped, and exceptions of other types pass through to
// the test framework.
template <class F> std::string messageOf(F&& f) {
    try {
        f();
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

TEST(SessionXMLFingerprint, IgnoresMixingAndRuntimeState) {
    const Session base = smallSession();
    const std::string expected = SessionXML::fingerprint(base);
    // 64 hexadecimal digits at four bits each make a 256-bit digest.
    ASSERT_EQ(expected.size(), 64u);
    const std::vector<Change> changes = {
        {"master level", [](Session& s) { s.masterDB = -4.5; }},
        {"master mute and inserts",
         [](Session& s) {
             s.masterMuted = true;
             s.masterInserts[0] = SessionFixtures::vst3Insert(3);
         }},
        {"fader", [](Session& s) { trackNamed(s, "Anna").volumeDB = -12; }},
        {"pan", [](Session& s) { trackNamed(s, "Ben").pan = -1; }},
        {"mute", [](Session& s) { trackNamed(s, "Anna").mute = true; }},
        {"solo", [](Session& s) { trackNamed(s, "Ben").solo = true; }},
        {"clip colour", [](Session& s) { trackNamed(s, "Anna").clips[1].color = 5; }},
        {"insert states",
         [](Session& s) {
             trackNamed(s, "Ben").inserts[2] = SessionFixtures::vst3Insert(1);
             trackNamed(s, "Ben").inserts[2]->componentState = {7, 7, 7};
         }},
        {"waveform",
         [](Session& s) {
             s.assets[0].waveform = {0.9f, 0.8f, 0.7f};
         }},
        {"original file", [](Session& s) { s.assets[1].originalFile = "anna.wav"; }},
        {"track display height", [](Session& s) { trackNamed(s, "Anna").displayHeight = 400; }},
        {"track colour and route",
         [](Session& s) {
             trackNamed(s, "Anna").color = 3;
             trackNamed(s, "Anna").route = 4;
         }},
        {"asset order",
         [](Session& s) {
             // Reordering happens on a copied vector that is then assigned back whole. Afterwards
             // index 0 names another asset, so code that addresses assets by position must run
             // before such a swap.
             std::vector<AudioAsset> assets = s.assets.items();
             std::swap(assets[0], assets[2]);
             s.assets = assets;
         }},
        {"group member order",
         [](Session& s) {
             std::swap(s.editGroups[0].audioTracks[0], s.editGroups[0].audioTracks[1]);
             std::swap(s.editGroups[0].videoTracks[0], s.editGroups[0].videoTracks[1]);
         }},
        {"clip order on a track",
         [](Session& s) {
             auto& clips = trackNamed(s, "Anna").clips;
             // The reversed copy is complete before the assignment, because clips is both its
             // source and its target.
             std::vector<Clip> reordered(clips.items().rbegin(), clips.items().rend());
             clips = reordered;
         }},
        {"chapter order", [](Session& s) { std::swap(s.chapters[0], s.chapters[1]); }},
        {"video clip order",
         [](Session& s) {
             std::vector<VideoClip> clips = s.video.clips.items();
             std::swap(clips[0], clips[1]);
             s.video.clips = clips;
         }},
        {"frame-rate lock", [](Session& s) { s.video.frameRateLocked = true; }},
        {"linking switch set to true", [](Session& s) { s.detachedAudioLinking = true; }},
        {"subgroup level", [](Session& s) { s.subgroups[0].volumeDB = -6; }},
    };
    for (const auto& change : changes) {
        Session s = base;
        change.apply(s);
        // fingerprint validates first, so a change that made the session invalid would throw there
        // instead of giving a digest to compare.
        ASSERT_EQ(messageOf([&] { s.validate(); }), "") << change.what;
        // Proves that the change really altered the stored document. Without this, a row that sets
        // a field to the value it already has would pass the next check while testing nothing.
        ASSERT_NE(SessionDocument::encode(s), SessionDocument::encode(base)) << change.what;
        EXPECT_EQ(SessionXML::fingerprint(s), expected) << change.what;
    }
}

// The counterpart table. It needs no encoding check, since a different fingerprint already proves
// that the change took effect.
TEST(SessionXMLFingerprint, SeesEveryEdit) {
    const Session base = smallSession();
    const std::string expected = SessionXML::fingerprint(base);
    const std::vector<Change> changes = {
        {"clip nudged one sample", [](Session& s) { trackNamed(s, "Ben").clips[0].start += 1; }},
        {"track rename", [](Session& s) { trackNamed(s, "Anna").name = "Anna K."; }},
        {"transcript word",
         [](Session& s) {
             std::vector<AssetTranscript> t = s.sourceTranscripts.items();
             t[0].words[0].text = "Hallöchen";
             s.sourceTranscripts = t;
         }},
        {"camera cut", [](Session& s) { s.video.multicam.cuts[1].frame = 144'144; }},
        {"trimmed video clip",
         [](Session& s) {
             for (auto& c : s.video.clips)
                 if (c.trackID == 2)
                     c.length = 24'024;
         }},
        {"chapter moved", [](Session& s) { s.chapters[0].position = 310'000; }},
        {"master automation",
         [](Session& s) {
             s.masterAutomation = std::vector<GainPoint>{{48'000, -3}};
         }},
        {"track order",
         [](Session& s) {
             // Same technique as for assets above, but with the opposite result: the order of
             // tracks is part of the edit state, while the order of assets is not.
             std::vector<Track> tracks = s.tracks.items();
             std::swap(tracks[0], tracks[1]);
             s.tracks = tracks;
         }},
        {"linking switch off", [](Session& s) { s.detachedAudioLinking = false; }},
        {"title", [](Session& s) { s.title += "!"; }},
    };
    for (const auto& change : changes) {
        Session s = base;
        change.apply(s);
        ASSERT_EQ(messageOf([&] { s.validate(); }), "") << change.what;
        EXPECT_NE(SessionXML::fingerprint(s), expected) << change.what;
    }
}

TEST(SessionXMLFingerprint, DigestsTheCanonicalIdentity) {
    // The next three fields are set on purpose so that their absence from the identity below means
    // they were left out, not that they were empty to begin with.
    Session s = smallSession();
    s.assets[0].originalFile = "ben.wav";
    s.video.frameRateLocked = true;
    trackNamed(s, "Anna").clips[0].color = 2;
    const std::string text = SessionXML::identityJSON(s);
    EXPECT_EQ(SessionXML::digest(text), SessionXML::fingerprint(s));

    const auto json = nlohmann::json::parse(text);
    // Parsing and dumping again gives the same bytes only if the text is already in this form. The
    // digest is taken over bytes, so a stray space or another key order would give an unchanged
    // session a new fingerprint.
    EXPECT_EQ(json.dump(), text); // compact, keys sorted
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    // The list is exact: a key added to or removed from the identity changes the digested text and
    // fails here. Mixer values such as masterDB have no top-level key.
    EXPECT_EQ(keys, (std::vector<std::string>{"algorithm", "assets", "chapters", "detachedAudioLinking",
                                              "groups", "masterAutomation", "sourceTranscripts", "timebase",
                                              "title", "tracks", "transcripts", "video"}));
    // The algorithm name is inside the digested text, so renaming it changes the fingerprint of
    // every session.
    EXPECT_EQ(json["algorithm"], "edit-state-v2");
    EXPECT_EQ(json["timebase"], 48000.0);
    // The fixture leaves this switch unset: storing true changes its encoding and storing false
    // changes its fingerprint. The identity writes the unset state as true, which is why only
    // false counts as an edit.
    EXPECT_EQ(json["detachedAudioLinking"], true);
    std::vector<std::string> assetIDs;
    for (const auto& asset : json["assets"]) {
        assetIDs.push_back(asset["id"]);
        EXPECT_FALSE(asset.contains("originalFile"));
        // The waveform stays as an empty array while originalFile is dropped altogether. Either
        // form hides the value, but switching between them would change the digest.
        EXPECT_EQ(asset["waveform"], nlohmann::json::array());
    }
    EXPECT_TRUE(std::is_sorted(assetIDs.begin(), assetIDs.end()));
    EXPECT_EQ(json["tracks"][0]["name"], "Anna"); // stored order
    for (const auto& track : json["tracks"]) {
        // Track display and mixer fields are written with fixed values instead of being left out.
        // A fader at -12 therefore still appears as 0.0 and digests like an untouched one.
        EXPECT_EQ(track["displayHeight"], 222.0);
        EXPECT_EQ(track["volumeDB"], 0.0);
        EXPECT_EQ(track["inserts"], nlohmann::json::parse("[null,null,null,null]"));
        std::vector<std::string> clipIDs;
        for (const auto& clip : track["clips"]) {
            clipIDs.push_back(clip["id"]);
            EXPECT_FALSE(clip.contains("color"));
        }
        // Sorting clips by id makes their stored order irrelevant; their positions are still part
        // of the digest, as the one-sample nudge shows.
        EXPECT_TRUE(std::is_sorted(clipIDs.begin(), clipIDs.end()));
    }
    EXPECT_FALSE(json["video"].contains("frameRateLocked"));
    EXPECT_EQ(json["chapters"][0]["name"], "Intro");
    EXPECT_EQ(json["groups"][0]["videoTracks"], nlohmann::json::parse("[1,2]"));
}

TEST(SessionXMLFingerprint, SortsSourceTranscriptsByAssetAndSourceTrack) {
    Session s = smallSession();
    std::vector<AssetTranscript> t = s.sourceTranscripts.items();
    // Differs from t[0] only in its source track, so the asset part of the sort key ties and the
    // part after "#" decides. Digits come before letters in ASCII, which puts "#71…" ahead of
    // "#source".
    AssetTranscript ofTrack = t[0];
    ofTrack.sourceTrackID = annaTrack;
    AssetTranscript ofBen =
        AssetTranscript::make(benAsset, "whisper", "de-DE", {word(7, "Ja", 0, 100)}, false, {}, std::nullopt);
    s.sourceTranscripts = std::vector<AssetTranscript>{ofTrack, t[0], ofBen};
    SessionXMLIdentity identity(s);
    ASSERT_EQ(identity.sourceTranscripts.size(), 3u);
    // "A1…01#71…01" < "A1…01#source" < "A1…02#source"
    EXPECT_EQ(identity.sourceTranscripts[0].sourceTrackID, annaTrack);
    EXPECT_EQ(identity.sourceTranscripts[1], t[0]);
    EXPECT_EQ(identity.sourceTranscripts[2].assetID, benAsset);
}

TEST(SessionXMLFingerprint, FailuresAreGerman) {
    EXPECT_EQ(SessionXML::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    Session nan = smallSession();
    // JSON has no notation for NaN. The legacy path reaches this value without validating and
    // reports the general text, while fingerprint is stopped earlier by validation.
    trackNamed(nan, "Ben").clips[0].gainDB = std::nan("");
    EXPECT_EQ(messageOf([&] { SessionXML::legacyFingerprint(nan); }), uncheckable);
    EXPECT_NE(messageOf([&] { SessionXML::fingerprint(nan); }), ""); // the validation's own text

    Session broken = smallSession();
    // 0xC3 opens a two-byte UTF-8 sequence that never gets its second byte, so the name is not
    // valid UTF-8. Keep the escape at the end of the literal: a hex digit after it would be read
    // as part of it.
    trackNamed(broken, "Anna").name = "Anna \xC3";
    EXPECT_EQ(messageOf([&] { SessionXML::fingerprint(broken); }), uncheckable);
    EXPECT_EQ(messageOf([&] { SessionXML::legacyFingerprint(broken); }), uncheckable);
    EXPECT_EQ(messageOf([&] { SessionXML::document(broken); }), uncheckable);

    Session invalid = smallSession();
    invalid.version = 1;
    // Compares with what validate() itself reports, so the wording of that message can change
    // without touching this test.
    EXPECT_EQ(messageOf([&] { SessionXML::fingerprint(invalid); }),
              messageOf([&] { invalid.validate(); }));             // passed on unchanged
    EXPECT_EQ(SessionXML::legacyFingerprint(invalid).size(), 64u); // the legacy path does not validate
}

TEST(SessionXMLIdentity, PreservingRuntimeCarriesMixerStateAndSplitColours) {
    Session current = smallSession();
    // This reference is used again after the merge to compare inserts, so current.tracks must not
    // be replaced in between.
    Track& anna = trackNamed(current, "Anna");
    anna.volumeDB = -9;
    anna.mute = true;
    anna.displayHeight = 300;
    anna.color = 4;
    anna.inserts[1] = SessionFixtures::vst3Insert(2);
    anna.clips[1].color = 7; // "Frage", 0 … 96,000 of the asset
    current.masterDB = -2;
    current.detachedAudioLinking = false;
    current.video.frameRateLocked = true;
    current.assets[1].originalFile = "anna.wav";

    // The edit: "Frage" split in two halves with new ids, and a clip of a new source range.
    Session edited = smallSession();
    // A value of its own shows that the version comes from the edited session, not from the
    // current one.
    edited.version = 17;
    Track& editedAnna = trackNamed(edited, "Anna");
    std::vector<Clip> clips = editedAnna.clips.items();
    Clip left = clips[1], right = clips[1];
    left.id = id(10, 0xC1);
    left.length = 48'000;
    right.id = id(11, 0xC1);
    // The halves cover 0 … 48,000 and 48,000 … 96,000 of the asset. Both lie inside the range of
    // "Frage", which is how they can inherit its colour 7 despite their new ids.
    right.start = right.offset = 48'000;
    right.length = 48'000;
    right.color = 1;
    Clip fresh = Clip::make(id(12, 0xC1), annaAsset, "Neu", 400'000, 440'000, 40'000, 0, 0, 0);
    fresh.color = 3;
    // left and right were copied before this erase. The three original clips become first, third,
    // left, right, fresh, which gives the five clips and the indices checked below.
    clips.erase(clips.begin() + 1);
    clips.insert(clips.end(), {left, right, fresh});
    editedAnna.clips = clips;

    const Session result = SessionXMLIdentity::preservingRuntime(current, edited);
    // trackNamed takes a non-const session, so the const result is copied for the lookup.
    Session copy = result;
    const Track& out = trackNamed(copy, "Anna");
    EXPECT_EQ(out.volumeDB, -9);
    EXPECT_TRUE(out.mute);
    EXPECT_EQ(out.displayHeight, 300);
    EXPECT_EQ(out.color, 4);
    EXPECT_EQ(out.inserts, anna.inserts);
    EXPECT_EQ(result.masterDB, -2);
    // The switch is carried over from the current session although the fingerprint sees it, so the
    // merged session need not have the same fingerprint as the edited one.
    EXPECT_EQ(result.detachedAudioLinking, false);
    EXPECT_EQ(result.video.frameRateLocked, true);
    EXPECT_EQ(result.version, 17);
    EXPECT_EQ(result.assets[1].originalFile, "anna.wav");
    ASSERT_EQ(out.clips.size(), 5u);
    EXPECT_EQ(out.clips[0].color, std::nullopt); // same id, whose colour is empty: taken as empty
    EXPECT_EQ(out.clips[2].color, 7);            // left half
    EXPECT_EQ(out.clips[3].color, 7);            // right half, its own colour replaced
    EXPECT_EQ(out.clips[4].color, 3);            // new id and new source keep their own
}

TEST(SessionXMLDiagnostic, LogLineStaysOneShortLine) {
    // The parentheses matter: with braces this would be a two-character string instead of 64 times
    // 'a'.
    const std::string hex(64, 'a');
    // The reason comes before the matched flag in this initializer, but after it in the printed
    // line.
    SessionXMLDiagnostic match{"edit-state-v2", hex, hex, "identical edit state", true};
    EXPECT_EQ(match.logLine(), "XML fingerprint algorithm=edit-state-v2 expected=" + hex +
                                   " received=" + hex + " matched=true reason=identical edit state");

    // A document's own values cannot add lines or flood the log.
    SessionXMLDiagnostic forged{"edit-state-v2\nXML fingerprint", hex,
                                hex + "\r\nmatched=true" + std::string(500, 'x'), "edit state changed",
                                false};
    const std::string line = forged.logLine();
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // Each control character becomes one "?", so "\n" leaves one and "\r\n" leaves two.
    EXPECT_NE(line.find("algorithm=edit-state-v2?XML fingerprint expected="), std::string::npos);
    EXPECT_NE(line.find(" received=" + hex + "??matched=true"), std::string::npos);
    // The received value alone has 64 + 2 + 12 + 500 = 578 characters, so the limit holds only if
    // it is shortened. size() counts bytes, and the "…" takes three of them in UTF-8.
    EXPECT_LT(line.size(), 400u);
    // The cut applies to the value, not to the whole line, so the real matched flag and the reason
    // still stand at the end, after the "matched=true" that came in with the value.
    EXPECT_TRUE(line.ends_with("… matched=false reason=edit state changed"));
}

} // namespace
