/*
 * Checks how SessionDocument turns a Session into JSON text and back: which keys are written,
 * required or allowed to be null, what is repaired in older versions, and how broken input is
 * refused. Most cases edit a JSON tree: toTree encodes and parses a session, the case changes the
 * tree, and fromTree decodes it again. They start from smallest for top-level keys, from
 * SessionFixtures::fullSession() for nested records and from repairDocument for repairs that
 * depend on the version. Bad input gives DecodingError; a non-finite number or invalid UTF-8 gives
 * EncodingError on writing. The last case exchanges files with python3 and is skipped when that is
 * missing.
 */
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCoreTests/Session/SessionFixtures.hpp"
#include "PodcastCoreTests/Support/TempFolder.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/JSONKeys.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace PodcastCore;
using Base::JSON::DecodingError;
using Base::JSON::EncodingError;
using nlohmann::json;
using SessionFixtures::fixedID;

namespace {

// Goes through the encoded text, so the tree holds what is really written.
json toTree(const Session& s) {
    return json::parse(SessionDocument::encode(s));
}
// dump() produces well-formed JSON only, so cases with malformed text have to call decode
// directly.
Session fromTree(const json& j) {
    return SessionDocument::decode(j.dump());
}

// Holds just the seven top-level keys that reading requires. The other known keys may be absent or
// null, as the cases below show.
const json smallest = json::parse(
    R"({"version": 18, "title": "T", "sampleRate": 48000, "masterDB": -2, "assets": [], "tracks": [], "chapters": []})");

// Nulls are allowed only for empty insert slots.
void expectNoNullOutsideInsertSlots(const json& j, const std::string& path, bool insideSlots = false) {
    // insideSlots is true only for the direct elements of a slot list, where null marks an empty
    // slot.
    if (j.is_null()) {
        EXPECT_TRUE(insideSlots) << "null at " << path;
    } else if (j.is_object()) {
        // The flag is reset for members, so a null inside a plug-in's own record is still
        // reported.
        for (auto& [k, v] : j.items())
            expectNoNullOutsideInsertSlots(v, path + "." + k, false);
        if (j.contains("inserts") || j.contains("masterInserts")) {
            const json& slots = j.contains("inserts") ? j["inserts"] : j["masterInserts"];
            for (const auto& slot : slots)
                if (!slot.is_null())
                    expectNoNullOutsideInsertSlots(slot, path + ".slot");
        }
    } else if (j.is_array()) {
        // A slot list is recognised by the end of the path built on the way down.
        // ".tracks[0].inserts" matches, while its element ".tracks[0].inserts[0]" does not.
        bool slots = path.ends_with(".inserts") || path.ends_with(".masterInserts");
        for (std::size_t i = 0; i < j.size(); ++i)
            expectNoNullOutsideInsertSlots(j[i], path + "[" + std::to_string(i) + "]", slots);
    }
}

// Kept in sorted order, because it is compared element by element with keysOf and, joined by
// commas, with the key order python sees. A new top-level key has to be put in its sorted place.
const std::vector<std::string> topLevelKeys = {"assets",
                                               "audioConfiguration",
                                               "autopilot",
                                               "chapters",
                                               "customerRevisions",
                                               "deliveryReports",
                                               "detachedAudioLinking",
                                               "editGroups",
                                               "masterAutomation",
                                               "masterDB",
                                               "masterInserts",
                                               "masterMuted",
                                               "reviewMarkers",
                                               "sampleRate",
                                               "sourceTranscripts",
                                               "speakerFollow",
                                               "subgroups",
                                               "title",
                                               "tracks",
                                               "transcripts",
                                               "version",
                                               "video"};

// 8-4-4-4-12 hexadecimal digits of either case.
bool looksLikeUUID(std::string_view t) {
    // Reads t[0] to t[35] without looking at the length, so the caller must pass at least 36
    // characters.
    for (std::size_t i = 0; i < 36; ++i) {
        // The hyphens follow from the group lengths: 8, then 8 + 1 + 4 = 13, then 18 and 23.
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast is needed because bytes of non-ASCII text can be negative as char, and
        // std::isxdigit is undefined for such values.
        if (hyphen ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i])))
            return false;
    }
    return true;
}

using TestSupport::keysOf;

// Runs a python3 script in a folder; returns its standard output, or nothing when python3 is missing.
std::optional<std::string> runPython(const TestSupport::TempFolder& folder, const std::string& script) {
    TestSupport::writeFile(folder / "script.py", script);
    // The cd lets the scripts name their files without a path. Error output is merged in so that
    // the shell's message about a missing command can be searched. The folder's path must not
    // contain a single quote, which would end the quoting.
    auto run = TestSupport::runCommand("cd '" + folder.path + "' && python3 script.py 2>&1");
    // Another failure, such as a failed assert in the script, returns its output, so that the
    // caller's comparison fails instead of the test being skipped.
    if (run.exitCode != 0 && run.output.find("not found") != std::string::npos)
        return std::nullopt;
    // A member of a local object is not moved implicitly on return, hence the explicit move.
    return std::move(run.output);
}

} // namespace

TEST(SessionCoding, PodcastAndFullSessionRoundTrip) {
    for (const Session& s : {Session{}, Session::podcast(), SessionFixtures::fullSession()}) {
        std::string text = SessionDocument::encode(s);
        Session back = SessionDocument::decode(text);
        // The full session is stored as version 17, which reading raises to 18 and changes nothing else.
        EXPECT_EQ(back.version, 18);
        // Puts the stored version back. Otherwise the full session would differ in this one field
        // and both the comparison and the text written again would fail.
        back.version = s.version;
        EXPECT_TRUE(back == s);
        EXPECT_EQ(SessionDocument::encode(back), text);
    }
}

TEST(SessionCoding, FullSessionTextHasEveryKeyNoStrayNullsAndUpperCaseUUIDs) {
    std::string text = SessionDocument::encode(SessionFixtures::fullSession());
    json j = json::parse(text);
    EXPECT_EQ(keysOf(j), topLevelKeys);
    expectNoNullOutsideInsertSlots(j, "");
    std::size_t uuids = 0;
    // Adding 36 on the left keeps each window inside the text and avoids the unsigned wrap that
    // text.size() - 36 would give for a short text.
    for (std::size_t i = 0; i + 36 <= text.size(); ++i) {
        if (looksLikeUUID(std::string_view(text).substr(i, 36))) {
            std::string found = text.substr(i, 36);
            // text() gives the upper-case form, so a UUID written in lower case would differ from
            // its own parsed and rewritten value.
            EXPECT_EQ(found, Base::UUID::parse(found)->text());
            ++uuids;
            // Together with the loop's ++i this moves on by 36 characters, to just behind the UUID
            // that was counted.
            i += 35;
        }
    }
    // Guards the loop above, which would also pass if it found no UUID at all.
    EXPECT_GT(uuids, 30u);

    const json& track = j["tracks"][0];
    for (const char* key :
         {"videoTrackID", "detachedVideoTrackID", "id", "name", "color", "channels", "route", "volumeDB",
          "pan", "mute", "solo", "inputMonitoring", "armed", "inputChannel", "clips", "displayHeight",
          "inserts", "gainAutomation", "hardwareOutput"})
        EXPECT_TRUE(track.contains(key)) << key;
    // Nineteen keys are listed above, so this size also rules out a key that is not listed.
    EXPECT_EQ(track.size(), 19u);
    EXPECT_EQ(track["clips"][0].size(), 12u);
    EXPECT_EQ(j["assets"][0].size(), 8u);
    EXPECT_EQ(j["subgroups"][0].size(), 7u);
    EXPECT_EQ(j["chapters"][0].size(), 3u);
    EXPECT_EQ(
        keysOf(j["audioConfiguration"]),
        (std::vector<std::string>{"bitDepth", "fileType", "inputUID", "ioMode", "outputUID", "sampleRate"}));
    EXPECT_EQ(j["audioConfiguration"]["fileType"], "caf");
    // Writing keeps the session's own version; it is reading that raises it.
    EXPECT_EQ(j["version"], 17);
    // An empty slot is written as null and not left out, so the plug-ins after it keep their
    // positions.
    EXPECT_TRUE(j["masterInserts"][0].is_null());
    // Pretty-printed, two-space indentation.
    EXPECT_EQ(text.substr(0, 14), "{\n  \"assets\": ");
}

TEST(SessionCoding, EmptySessionText) {
    json j = toTree(Session{});
    for (const char* key : {"autopilot", "detachedAudioLinking", "speakerFollow", "audioConfiguration"})
        EXPECT_FALSE(j.contains(key)) << key;
    // The 22 keys of topLevelKeys less the four above, which are left out when they have no value.
    EXPECT_EQ(j.size(), 18u);
    EXPECT_EQ(j["masterMuted"], false);
    EXPECT_EQ(j["masterInserts"], json::parse("[null, null, null, null]"));
    // Empty lists are written as [] and, unlike the four keys above, not left out.
    for (const char* key :
         {"assets", "tracks", "chapters", "masterAutomation", "transcripts", "sourceTranscripts",
          "reviewMarkers", "customerRevisions", "deliveryReports", "editGroups"})
        EXPECT_EQ(j[key], json::array()) << key;
    EXPECT_EQ(j["subgroups"].size(), 4u);
    EXPECT_EQ(j["subgroups"][0]["inserts"], json::parse("[null, null, null, null]"));
    EXPECT_TRUE(j["video"].is_object());
    EXPECT_EQ(j["version"], 18);
    expectNoNullOutsideInsertSlots(j, "");
}

TEST(SessionCoding, SmallestDocumentAndNullOptionals) {
    Session s = fromTree(smallest);
    // A default Session supplies what the document does not mention, so only title and master
    // level need to be set.
    Session expected;
    expected.title = "T";
    expected.masterDB = -2;
    EXPECT_EQ(s, expected);

    // For these fifteen keys null means the same as absent. With the seven in smallest they make
    // up the 22 known top-level keys.
    json nulls = smallest;
    for (const char* key :
         {"masterMuted", "subgroups", "autopilot", "masterInserts", "masterAutomation", "transcripts",
          "sourceTranscripts", "reviewMarkers", "customerRevisions", "deliveryReports", "video", "editGroups",
          "detachedAudioLinking", "speakerFollow", "audioConfiguration"})
        nulls[key] = nullptr;
    EXPECT_EQ(fromTree(nulls), expected);

    json twoSlots = smallest;
    // A stored slot list keeps its own length; it is not filled up to the usual four.
    twoSlots["masterInserts"] = json::parse("[null, null]");
    EXPECT_EQ(fromTree(twoSlots).masterInserts.size(), 2u);

    // An unknown key is ignored and does not make the document unreadable.
    json unknown = smallest;
    unknown["futureKey"] = {{"a", 1}};
    EXPECT_EQ(fromTree(unknown), expected);
}

TEST(SessionCoding, RequiredTopLevelKeys) {
    for (const char* key : {"version", "title", "sampleRate", "masterDB", "assets", "tracks", "chapters"}) {
        SCOPED_TRACE(key);
        json missing = smallest;
        // Absent, null and wrongly typed are tried on separate copies, so each failure has a
        // single cause.
        missing.erase(key);
        EXPECT_THROW(fromTree(missing), DecodingError);
        json null = smallest;
        null[key] = nullptr;
        EXPECT_THROW(fromTree(null), DecodingError);
        json mistyped = smallest;
        // Picks a type the key cannot have: 5 for the title, "x" for the numbers and lists.
        // smallest is const, and [] on a const json is undefined for a missing key, so each name
        // in the loop must exist there.
        mistyped[key] = smallest[key].is_string() ? json(5) : json("x");
        EXPECT_THROW(fromTree(mistyped), DecodingError);
    }
}

TEST(SessionCoding, AudioTimelineRecordKeys) {
    Session s;
    s.tracks = {Track::make(fixedID(1), "Host", 0, 1, 2, 0, 0, false, false, false, 0,
                            {Clip::make(fixedID(2), fixedID(3), "c", 0, 0, 10, 0, 0, 0)})};
    json j = toTree(s);
    // A reference into j, so the erasures below change the document that fromTree(j) reads.
    json& track = j["tracks"][0];
    EXPECT_EQ(track["inputMonitoring"], false);
    EXPECT_FALSE(track.contains("hardwareOutput"));
    EXPECT_FALSE(track.contains("videoTrackID"));
    EXPECT_FALSE(track["clips"][0].contains("color"));

    // These six keys may be missing, and each falls back to the value expected below, such as a
    // display height of 222 or four empty slots. That is why they do not appear among the required
    // keys further down.
    track.erase("channels");
    track.erase("route");
    track.erase("displayHeight");
    track.erase("inputMonitoring");
    track.erase("gainAutomation");
    track.erase("inserts");
    // Within a clip, null also counts as absent for these two keys.
    track["clips"][0]["color"] = nullptr;
    track["clips"][0]["phaseInverted"] = nullptr;
    // Copied out, because the Session returned by fromTree is gone at the end of the statement.
    Track read = fromTree(j).tracks[0];
    EXPECT_EQ(read.channels, 0);
    EXPECT_EQ(read.route, 0);
    EXPECT_EQ(read.displayHeight, 222);
    EXPECT_FALSE(read.inputMonitoring);
    EXPECT_TRUE(read.gainAutomation.empty());
    EXPECT_EQ(read.inserts, InsertSlots(4));
    EXPECT_FALSE(read.clips[0].color);

    // An empty list is not the same as a missing one: [] stays empty, while a missing "inserts"
    // gives four empty slots. Subgroups 0 and 1 show both sides.
    track["inserts"] = json::array();
    j["subgroups"] = toTree(Session{})["subgroups"];
    j["subgroups"][0]["inserts"] = json::array();
    j["subgroups"][1].erase("inserts");
    Session kept = fromTree(j);
    EXPECT_TRUE(kept.tracks[0].inserts.empty());
    EXPECT_TRUE(kept.subgroups[0].inserts.empty());
    EXPECT_EQ(kept.subgroups[1].inserts, InsertSlots(4));

    // Required keys of the records.
    json full = toTree(SessionFixtures::fullSession());
    // The JSON pointer leads from the root to one record, so a single loop can edit records at
    // different depths. A key that becomes required in one of these records belongs in its list.
    struct Required {
        const char* record;
        json::json_pointer object;
        std::vector<const char*> keys;
    } records[] = {
        {"track",
         json::json_pointer("/tracks/0"),
         {"id", "name", "color", "volumeDB", "pan", "mute", "solo", "armed", "inputChannel", "clips"}},
        {"clip",
         json::json_pointer("/tracks/0/clips/0"),
         {"id", "assetID", "name", "start", "offset", "length", "fadeIn", "fadeOut", "gainDB"}},
        {"asset",
         json::json_pointer("/assets/0"),
         {"id", "filename", "name", "frames", "channels", "waveform"}},
        {"subgroup", json::json_pointer("/subgroups/0"), {"id", "name", "volumeDB", "pan", "mute", "solo"}},
        {"chapter", json::json_pointer("/chapters/0"), {"id", "name", "position"}},
        {"audioConfiguration",
         json::json_pointer("/audioConfiguration"),
         {"fileType", "sampleRate", "bitDepth", "ioMode"}},
    };
    for (auto& r : records) {
        for (const char* key : r.keys) {
            SCOPED_TRACE(std::string(r.record) + "." + key);
            // Each trial edits a fresh copy of the full document, so earlier damage cannot cause
            // the throw that is expected now.
            json missing = full;
            missing[r.object].erase(key);
            EXPECT_THROW(fromTree(missing), DecodingError);
            json null = full;
            null[r.object][key] = nullptr;
            EXPECT_THROW(fromTree(null), DecodingError);
            json mistyped = full;
            // A string becomes a number and anything else, including a list, becomes a string.
            mistyped[r.object][key] = full[r.object][key].is_string() ? json(5) : json("x");
            EXPECT_THROW(fromTree(mistyped), DecodingError);
        }
    }
}

TEST(SessionCoding, AudioConfigurationJSON) {
    json j = smallest;
    j["audioConfiguration"] = json::parse(R"({"fileType": "aiff", "sampleRate": 22050, "bitDepth": 16,
                                              "ioMode": "systemDefault"})");
    Session s = fromTree(j);
    ASSERT_TRUE(s.audioConfiguration);
    EXPECT_EQ(s.audioConfiguration->sampleRate, 22050);
    // Both device ids may be missing. They are then left out again on writing, which the key list
    // below shows by having four names instead of six.
    EXPECT_FALSE(s.audioConfiguration->inputUID || s.audioConfiguration->outputUID);
    EXPECT_EQ(keysOf(toTree(s)["audioConfiguration"]),
              (std::vector<std::string>{"bitDepth", "fileType", "ioMode", "sampleRate"}));
    // The configuration as a whole is optional, but once present it has to be readable: an unknown
    // file type fails the document and is not treated as no configuration.
    j["audioConfiguration"]["fileType"] = "mp3";
    EXPECT_THROW(fromTree(j), DecodingError);
}

TEST(SessionCoding, WaveformsAreWrittenInShortestFloatFormAndRangeChecked) {
    Session s;
    // Values that are hard on a number printer: the largest and smallest positive floats, a
    // negative zero, a repeating fraction, and 2^24 + 1, which float cannot hold and rounds to
    // 16777216 before it is stored.
    std::vector<float> waveform = {
        0.1f,  1.0f / 3.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
        -0.0f, 16777217.0f};
    // Two hundred further values between -0.7 and 0.7 that mostly have no short decimal form.
    for (int i = 0; i < 200; ++i)
        waveform.push_back(std::sin(static_cast<float>(i)) * 0.7f);
    s.assets = {AudioAsset::make(fixedID(1), "A.f32", "A", 10, 1, waveform)};
    std::string text = SessionDocument::encode(s);
    // Widened to double, 0.1f would print as 0.10000000149011612. The shortest text that reads
    // back as the same float is 0.1. The line breaks on both sides make sure that the whole number
    // is matched, and the eight spaces are four levels of indentation.
    EXPECT_NE(text.find("\n        0.1,\n"), std::string::npos);
    EXPECT_EQ(SessionDocument::decode(text), s);

    json j = json::parse(text);
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so the range has to be
    // checked when the value is narrowed.
    j["assets"][0]["waveform"] = json::parse("[1e39]");
    EXPECT_THROW(fromTree(j), DecodingError);
    // A number in quotation marks is not converted.
    j["assets"][0]["waveform"] = json::parse("[\"0.5\"]");
    EXPECT_THROW(fromTree(j), DecodingError);
}

namespace {
// A session of the given version whose track 1 lacks its channel count and whose track 2 holds
// detached camera sound that one video clip qualifies for.
json repairDocument(std::int64_t version) {
    Session s;
    s.version = version;
    // One asset with two channels and one with a single channel, so that a count taken from a clip
    // shows which asset it came from.
    s.assets = {AudioAsset::make(fixedID(1, 0xA0), "S.f32", "Stereo", 1000, 2, {}),
                AudioAsset::make(fixedID(2, 0xA0), "M.f32", "Mono", 1000, 1, {})};
    Track stereoByClip =
        Track::make(fixedID(1, 0x70), "Gast", 0, 0, 0, 0, 0, false, false, false, 0,
                    {Clip::make(fixedID(1, 0xC0), fixedID(1, 0xA0), "c", 0, 0, 10, 0, 0, 0)});
    // Like host it has no clips, so its name is what sets the two apart. The mixed case shows that
    // the word is found whatever its capitals.
    Track music = Track::make(fixedID(2, 0x70), "Hintergrund-MuSiK", 0, 0, 0, 0, 0, false, false, false, 0);
    Track host = Track::make(fixedID(3, 0x70), "Host", 0, 0, 0, 0, 0, false, false, false, 0);
    // Uses the two-channel asset but states one channel, so a repair that overwrote stated counts
    // would turn it into 2.
    Track statedMono = stereoByClip;
    statedMono.id = fixedID(4, 0x70);
    statedMono.channels = 1;
    Track monoByClip = Track::make(fixedID(5, 0x70), "Intro", 0, 0, 0, 0, 0, false, false, false, 0,
                                   {Clip::make(fixedID(5, 0xC0), fixedID(2, 0xA0), "c", 0, 0, 10, 0, 0, 0)});
    // Agrees with the video clip below in asset, offset 480 and length 960. The start differs
    // (5000 against 0), since it plays no part in the match.
    Track detached =
        Track::make(fixedID(6, 0x70), "Kamera", 0, 2, 0, 0, 0, false, false, false, 0,
                    {Clip::make(fixedID(6, 0xC0), fixedID(1, 0xA0), "c", 5000, 480, 960, 0, 0, 0)});
    // Has to equal the track id 2 given to the video clip below; without it the clip is not
    // considered for a link.
    detached.detachedVideoTrackID = 2;
    s.tracks = {stereoByClip, music, host, statedMono, monoByClip, detached};
    // The last argument names the audio asset that belongs to the picture, the same one the
    // detached clip plays.
    s.video.assets = {
        VideoAsset::make(fixedID(1, 0xB0), "K.mov", "K", 1000, 1, 1920, 1080, 25, fixedID(1, 0xA0))};
    VideoClip picture = VideoClip::make(fixedID(1, 0xB1), fixedID(1, 0xB0), "K", 0, 480, 960, 2);
    picture.audioDetached = true;
    s.video.clips = {picture};
    json j = toTree(s);
    // Tracks 3 and 5 keep their stated counts, which the repair has to leave alone.
    for (int i : {0, 1, 2, 4})
        j["tracks"][i].erase("channels");
    return j;
}
} // namespace

TEST(SessionCoding, VersionOneChannelRepair) {
    Session s = fromTree(repairDocument(1));
    EXPECT_EQ(s.version, 18);
    std::vector<std::int64_t> channels;
    for (const Track& t : s.tracks)
        channels.push_back(t.channels);
    // By index: 0 gets 2 from its clip's asset, 1 gets 2 from its name, 2 has neither and gets 1,
    // 3 keeps its stated 1, 4 gets 1 from its mono asset, and 5 keeps its stated 2.
    EXPECT_EQ(channels, (std::vector<std::int64_t>{2, 2, 1, 1, 1, 2}));
    // Version 1 gets no link repair.
    EXPECT_FALSE(s.tracks[5].clips[0].linkedVideoClipID);

    // The first asset of an id decides.
    json j = repairDocument(1);
    // The mono asset under the stereo asset's id. Placed in front it is found first, so track 0
    // gets 1 channel where it got 2 above.
    json duplicate = j["assets"][1];
    duplicate["id"] = j["assets"][0]["id"];
    j["assets"].insert(j["assets"].begin(), duplicate);
    EXPECT_EQ(fromTree(j).tracks[0].channels, 1);
}

TEST(SessionCoding, VersionsAndLinkRepair) {
    // Stored 2 and 12 are raised to 18 and get the link, while 13 and 17 are raised without it. 0
    // and -3 keep their number but still get the link. 19 is newer than 18 and is read with its
    // number unchanged.
    struct Case {
        std::int64_t stored;
        std::int64_t read;
        bool linked;
    } cases[] = {{-3, -3, true},  {0, 0, true},    {2, 18, true},   {12, 18, true},
                 {13, 18, false}, {17, 18, false}, {18, 18, false}, {19, 19, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Session s = fromTree(repairDocument(c.stored));
        EXPECT_EQ(s.version, c.read);
        EXPECT_EQ(s.tracks[5].clips[0].linkedVideoClipID,
                  c.linked ? std::optional(fixedID(1, 0xB1)) : std::nullopt);
        // The erased count falls back to 0 here, although the clip's asset has two channels.
        EXPECT_EQ(s.tracks[0].channels, 0) << "no channel repair outside version 1";
    }

    auto linkAfter = [](auto change) {
        // Version 12 is the highest stored version in the table above that still gets the link
        // repair.
        json j = repairDocument(12);
        change(j);
        return fromTree(j).tracks[5].clips[0].linkedVideoClipID;
    };
    // Two qualifying pictures: ambiguous, no link.
    EXPECT_FALSE(linkAfter([](json& j) {
        // The copy differs from the first picture only in id and start. As the start is not
        // compared, both qualify.
        json second = j["video"]["clips"][0];
        second["id"] = fixedID(2, 0xB1).text();
        second["start"] = 777;
        j["video"]["clips"].push_back(second);
    }));
    // Each rule of qualifying matters.
    EXPECT_FALSE(linkAfter([](json& j) { j["video"]["clips"][0]["audioDetached"] = false; }));
    // Track 3 no longer matches the detached track's number 2.
    EXPECT_FALSE(linkAfter([](json& j) { j["video"]["clips"][0]["trackID"] = 3; }));
    EXPECT_FALSE(linkAfter([](json& j) { j["video"]["clips"][0]["offset"] = 481; }));
    EXPECT_FALSE(linkAfter([](json& j) { j["video"]["clips"][0]["length"] = 961; }));
    // Without the audio asset's id, nothing ties the sound to the picture.
    EXPECT_FALSE(linkAfter([](json& j) { j["video"]["assets"][0].erase("audioAssetID"); }));
    EXPECT_FALSE(
        linkAfter([](json& j) { j["video"]["assets"][0]["audioAssetID"] = fixedID(2, 0xA0).text(); }));
    // The video clip now refers to an asset that does not exist. That gives no link, but it does
    // not make the document unreadable.
    EXPECT_FALSE(linkAfter([](json& j) { j["video"]["assets"] = json::array(); }));
    // A track that does not say where its sound was detached from is left out of the repair.
    EXPECT_FALSE(linkAfter([](json& j) { j["tracks"][5].erase("detachedVideoTrackID"); }));
    // A clip already linked keeps its link.
    EXPECT_EQ(
        linkAfter([](json& j) { j["tracks"][5]["clips"][0]["linkedVideoClipID"] = fixedID(9, 0xB1).text(); }),
        fixedID(9, 0xB1));
    // The start of the picture is not compared.
    EXPECT_EQ(linkAfter([](json& j) { j["video"]["clips"][0]["start"] = 123456; }), fixedID(1, 0xB1));
}

TEST(SessionCoding, BadDocumentsFailWithoutAPartialValue) {
    std::string full = SessionDocument::encode(SessionFixtures::fullSession());
    std::string small = smallest.dump();
    // Works on raw text because a JSON tree could not hold values such as 1e999, NaN or a lone
    // surrogate.
    auto with = [&](const char* key, const std::string& rawValue) {
        std::string text = small;
        // dump() ends with the closing brace, so the new member goes in just before it. What comes
        // earlier does not move, which is why positions found in small, such as that of the title
        // "T", can also be used in the result.
        text.insert(text.size() - 1, std::string(",\"") + key + "\":" + rawValue);
        return text;
    };
    auto withTrackField = [&](const char* key, const std::string& rawValue) {
        json j = toTree(SessionFixtures::fullSession());
        // null serves as a marker that is easy to find in the text and replace by the raw value.
        // The search relies on dump() without indentation, which puts no space after the colon.
        j["tracks"][0][key] = nullptr;
        std::string text = j.dump();
        std::string needle = std::string("\"") + key + "\":null";
        text.replace(text.find(needle), needle.size(), std::string("\"") + key + "\":" + rawValue);
        return text;
    };
    // 300 nested arrays are too deep, while the 200 tried at the end are accepted. Both stand
    // under an unknown key, so the depth is checked even in parts that reading otherwise ignores.
    std::string deep = std::string(300, '[') + std::string(300, ']');
    struct Case {
        const char* name;
        // Some values sit just past a limit: 9223372036854775808 is 2^63, one more than a signed
        // 64-bit integer holds, and the last group of the invalid UUID has 11 digits instead of
        // 12. In the bytes C3 28 the second is not a continuation byte, and C0 AF is a two-byte
        // form of a character that needs only one.
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not json", "{version: 18}"},
        {"not an object", "[]"},
        {"truncated", full.substr(0, full.size() / 2)},
        {"truncated by one byte", full.substr(0, full.size() - 1)},
        {"nested past the cap", with("extra", deep)},
        {"missing required",
         R"({"version": 18, "title": "T", "sampleRate": 48000, "masterDB": 0, "assets": []})"},
        {"null required", with("video", "null").replace(small.find("\"T\""), 3, "null")},
        {"mistyped required in a record", withTrackField("mute", "1")},
        {"mistyped optional", with("masterMuted", "\"ja\"")},
        {"fractional integer", withTrackField("inputChannel", "1.5")},
        {"fractional version", std::string(small).replace(small.find("18"), 2, "18.25")},
        {"integer out of range", withTrackField("color", "9223372036854775808")},
        {"huge integer as float", withTrackField("color", "1e300")},
        {"number beyond double", with("masterDB", "1e999")},
        {"invalid UUID", withTrackField("id", "\"A0BCBCBC-BCBC-BCBC-BCBC-BCBCBCBCBCB\"")},
        {"UUID without hyphens", withTrackField("id", "\"A0BCBCBCBCBCBCBCBCBCBCBCBCBCBC01\"")},
        {"invalid UTF-8", with("extra", "\"\xC3\x28\"")},
        {"overlong UTF-8", with("extra", "\"\xC0\xAF\"")},
        {"lone high surrogate", with("extra", R"("\ud800")")},
        {"lone low surrogate", with("extra", R"("\udc00x")")},
        {"unknown enumeration",
         with("audioConfiguration",
              R"({"fileType":"mp3","sampleRate":48000,"bitDepth":24,"ioMode":"custom"})")},
        {"invalid Base64",
         [] {
             json j = toTree(SessionFixtures::fullSession());
             // Three characters, where padded Base64 comes in groups of four.
             j["masterInserts"][1]["componentState"] = "AQ=";
             return j.dump();
         }()},
        {"NaN literal", with("masterDB", "NaN")},
    };
    Session before = Session::podcast();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session target = before;
        // The throw comes before the assignment, so target must still equal the session it was
        // copied from.
        EXPECT_THROW(target = SessionDocument::decode(c.text), DecodingError);
        EXPECT_EQ(target, before);
    }
    // The cap is about nesting, not size: a document at the cap's edge of depth still reads.
    EXPECT_NO_THROW(SessionDocument::decode(with("extra", std::string(200, '[') + std::string(200, ']'))));
}

TEST(SessionCoding, WritingANonFiniteNumberFailsAndWritesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // std::function is needed because the lambdas capture nan and inf. Each entry spoils one
    // number in a different part of the session, since a check of the top-level numbers alone
    // would miss the nested ones.
    std::vector<std::pair<const char*, std::function<void(Session&)>>> changes = {
        {"master level", [&](Session& s) { s.masterDB = nan; }},
        {"sample rate", [&](Session& s) { s.sampleRate = inf; }},
        {"track level", [&](Session& s) { s.tracks[0].volumeDB = -inf; }},
        {"clip gain", [&](Session& s) { s.tracks[0].clips[0].gainDB = nan; }},
        {"waveform", [&](Session& s) { s.assets[0].waveform[1] = std::numeric_limits<float>::infinity(); }},
        {"automation", [&](Session& s) { s.masterAutomation[0].gainDB = nan; }},
        {"plug-in parameter", [&](Session& s) { s.masterInserts[1]->parameters["0"] = nan; }},
        {"word confidence", [&](Session& s) { s.sourceTranscripts[0].words[0].confidence = inf; }},
        {"delivery measurement", [&](Session& s) { s.deliveryReports[0].measurement.integratedLUFS = nan; }},
        {"video transform", [&](Session& s) { s.video.tracks[0].transform->rotation = inf; }},
        {"speaker follow", [&](Session& s) { s.speakerFollow->holdSeconds = nan; }},
        {"autopilot", [&](Session& s) { s.autopilot->syncEdits[0].rateRatio = inf; }},
    };
    for (auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A fresh full session for each change, because the lambdas reach into optional values and
        // list elements that have to exist.
        Session s = SessionFixtures::fullSession();
        change(s);
        std::string text = "unchanged";
        EXPECT_THROW(text = SessionDocument::encode(s), EncodingError);
        // The exception leaves no partial text behind: the assignment never took place.
        EXPECT_EQ(text, "unchanged");
    }
    Session invalidText;
    // C3 announces a two-byte character, but 28 is not a continuation byte. JSON text has to be
    // valid UTF-8, so this cannot be written.
    invalidText.title = "\xC3\x28";
    EXPECT_THROW(SessionDocument::encode(invalidText), EncodingError);
}

TEST(SessionCoding, DocumentsOfAnIndependentWriterAndReader) {
    TestSupport::TempFolder folder("session-coding");
    // A document made by hand and written by python's own JSON writer, with lower-case UUIDs, escaped
    // and raw non-ASCII text (a surrogate pair for the emoji), integral floats and every sort of slot.
    const std::string writer = R"PY(
import json
doc = {
  "version": 18, "title": "Gr\u00fc\u00dfe \U0001F399 aus K\u00f6ln", "sampleRate": 48000.0, "masterDB": -1.5,
  "masterMuted": True,
  "masterInserts": [None, {"id": "d1efefef-efef-efef-efef-efefefefef5a", "bundlePath": "/usr/lib/vst3/EQ.vst3",
      "classID": "0123456789abcdef0123456789ABCDEF", "name": "EQ", "vendor": "V", "bypassed": False,
      "componentState": "AQID", "controllerState": "", "parameters": {"3": 0.5}}, None, None],
  "assets": [{"id": "a5efefef-efef-efef-efef-efefefefef01", "filename": "A5EFEFEF-EFEF-EFEF-EFEF-EFEFEFEFEF01.f32",
      "name": "Aufnahme", "frames": 124416000000, "channels": 2, "waveform": [0.1, 0.5, 0, 1e-07],
      "originalFile": "Aufnahme.wav", "unknown": [1, 2]}],
  "tracks": [{"id": "71efefef-efef-efef-efef-efefefefef01", "name": "Host", "color": 3, "channels": 1,
      "route": 1, "volumeDB": -6.0, "pan": 0.25, "mute": False, "solo": True, "armed": False,
      "inputChannel": 2, "displayHeight": 300, "hardwareOutput": 4, "gainAutomation": [{"frame": 0, "gainDB": -3}],
      "clips": [{"id": "c1efefef-efef-efef-efef-efefefefef01", "assetID": "a5efefef-efef-efef-efef-efefefefef01",
          "name": "Clip", "start": 48000, "offset": 0, "length": 96000, "fadeIn": 240, "fadeOut": 240,
          "gainDB": 1.5, "color": 4, "phaseInverted": None}]}],
  "chapters": [{"id": "caefefef-efef-efef-efef-efefefefef01", "name": "Kapitel \u201eEins\u201c", "position": 0}],
  "subgroups": [{"id": i, "name": "G%d" % i, "volumeDB": 0.0, "pan": 0.0, "mute": False, "solo": False} for i in range(1, 5)],
  "detachedAudioLinking": False,
  "audioConfiguration": {"fileType": "wav", "sampleRate": 44100, "bitDepth": 16, "ioMode": "custom", "inputUID": "USB"},
}
with open("ascii.json", "w") as f:
    f.write(json.dumps(doc, sort_keys=True, indent=2))
with open("utf8.json", "w", encoding="utf-8") as f:
    f.write(json.dumps(doc, sort_keys=True, indent=2, ensure_ascii=False))
print("written")
)PY";
    auto written = runPython(folder, writer);
    if (!written)
        GTEST_SKIP() << "python3 is not available";
    // A script error also comes back as text, so it is caught here and shown in the failure
    // message.
    ASSERT_EQ(*written, "written\n");

    Session expected;
    // The four bytes are U+1F399. ascii.json holds it as the surrogate pair D83C DF99, utf8.json
    // as these raw bytes, and both have to give the same title.
    expected.title = "Grüße \xF0\x9F\x8E\x99 aus Köln";
    expected.masterDB = -1.5;
    expected.masterMuted = true;
    PluginInsert eq;
    // The second argument is the first byte of the id and the first argument its last: D1 and 5A
    // match the id written by the script.
    eq.id = fixedID(0x5A, 0xD1);
    eq.bundlePath = "/usr/lib/vst3/EQ.vst3";
    eq.classID = "0123456789abcdef0123456789ABCDEF";
    eq.name = "EQ";
    eq.vendor = "V";
    eq.componentState = {1, 2, 3};
    eq.parameters = {{"3", 0.5}};
    expected.masterInserts[1] = eq;
    // The frame count is far beyond 32 bits, so it has to pass through as a 64-bit integer. The
    // sample 0 is written as an integer and still has to be read as a float.
    AudioAsset asset = AudioAsset::make(fixedID(1, 0xA5), "A5EFEFEF-EFEF-EFEF-EFEF-EFEFEFEFEF01.f32",
                                        "Aufnahme", 124416000000, 2, {0.1f, 0.5f, 0.0f, 1e-7f});
    asset.originalFile = "Aufnahme.wav";
    expected.assets = {asset};
    // The script leaves out "inserts" and "inputMonitoring" for this track, so the values make
    // gives them have to match those that reading fills in.
    Track host =
        Track::make(fixedID(1, 0x71), "Host", 3, 1, 1, -6, 0.25, false, true, false, 2,
                    {Clip::make(fixedID(1, 0xC1), fixedID(1, 0xA5), "Clip", 48000, 0, 96000, 240, 240, 1.5)});
    host.displayHeight = 300;
    host.hardwareOutput = 4;
    host.gainAutomation = {{0, -3}};
    host.clips[0].color = 4;
    expected.tracks = {host};
    // The literal is split after 9E because a hex escape takes in all hex digits that follow, and
    // the E of "Eins" is one.
    expected.chapters = {Chapter::make(fixedID(1, 0xCA),
                                       "Kapitel \xE2\x80\x9E"
                                       "Eins\xE2\x80\x9C",
                                       0)};
    // Only the names are changed: the default session's four subgroups already have the ids 1 to 4
    // and the levels that the script writes.
    for (std::int64_t i = 1; i <= 4; ++i)
        expected.subgroups[static_cast<std::size_t>(i - 1)].name = "G" + std::to_string(i);
    expected.detachedAudioLinking = false;
    // The script gives no "outputUID", so the last member has to stay without a value.
    expected.audioConfiguration = SessionAudioConfiguration{SessionAudioFileType::wav, 44100, 16,
                                                            SessionIOMode::custom,     "USB", std::nullopt};

    // The same content with escaped and with raw non-ASCII characters must give equal sessions.
    for (const char* file : {"ascii.json", "utf8.json"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(SessionDocument::decode(TestSupport::readFile(folder / file)), expected);
    }

    // Python reads what we write and finds every object's keys sorted, in the documented top-level order.
    TestSupport::writeFile(folder / "ours.json", SessionDocument::encode(SessionFixtures::fullSession()));
    // The hook runs for each object in the file, so the assert covers nested keys too.
    // parse_constant is called for NaN and the infinities, and the division by zero then stops the
    // script with an error.
    const std::string reader = R"PY(
import json
def pairs_hook(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys), keys
    return dict(pairs)
with open("ours.json", encoding="utf-8") as f:
    doc = json.load(f, object_pairs_hook=pairs_hook, parse_constant=lambda c: 1 / 0)
print(",".join(doc.keys()))
print(doc["title"], doc["version"], len(doc["masterInserts"]))
)PY";
    auto read = runPython(folder, reader);
    // python3 has already run once in this test, so its absence now is a failure and not a reason
    // to skip.
    ASSERT_TRUE(read);
    std::string keys;
    for (const auto& k : topLevelKeys)
        keys += (keys.empty() ? "" : ",") + k;
    // The version is still 17 because python reads the written text directly, without the raise
    // that decode applies. The 4 counts the master slots, the empty ones included.
    EXPECT_EQ(*read, keys + "\n" + SessionFixtures::fullSession().title + " 17 4\n");
}
