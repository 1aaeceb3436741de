/*
 * Checks the limits a recording manifest must respect, its JSON text, and the arithmetic that
 * turns a take file's byte count into frames. Two builders make tracks, the manifest constructor
 * turns them into takes, and most tests start from such a valid manifest. Bad input comes from
 * changing a field of a copy or replacing a piece of the encoded text, so a refusal can be traced
 * to that change. The last test runs two decoders over the same texts and demands equal results
 * and equal errors.
 */
#include "PodcastCore/Storage/RecordingArchive.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/Python3.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;
using namespace StorageFixtures;
using TestSupport::readFile;
using TestSupport::TempFolder;
using TestSupport::writeFile;

namespace {

// The refused cases in the table below share this one text, so the message cannot tell which rule
// fired. A new case should break a single rule, or it may pass for the wrong reason.
constexpr const char* invalidJournal = "Ungültiges Aufnahmejournal.";

Track track(std::string name, std::int64_t channels, std::int64_t input = 0, std::int64_t route = 0) {
    return Track::make(Base::UUID::random(), std::move(name), 3, channels, route, -2, 0.5, true, false, true,
                       input);
}

// Puts the mono tracks first: with 8 mono and 4 stereo, indices 0 to 7 are mono and 8 to 11
// stereo, and the table below picks its takes by these positions. Stereo inputs advance by two
// because such a track also takes the following channel.
std::vector<Track> tracks(int mono, int stereo) {
    std::vector<Track> result;
    for (int i = 0; i < mono; ++i)
        result.push_back(track("Mono " + std::to_string(i), 1, i));
    for (int i = 0; i < stereo; ++i)
        result.push_back(track("Stereo " + std::to_string(i), 2, 2 * i));
    return result;
}

} // namespace

TEST(RecordingJournalRecords, ValidationRulesAtTheirLimits) {
    const RecordingManifest full(tracks(8, 4), 0, 48000);
    ASSERT_NO_THROW(full.validate());
    struct Case {
        const char* what;
        std::function<void(RecordingManifest&)> change;
        bool valid;
    };
    // The manifest is already full with 8 mono and 4 stereo takes. The 9 mono and 5 stereo cases
    // replace a take, which holds the total at 12 and leaves one limit broken. Input channels end
    // at 255 and a stereo take needs its input plus one, so 254 is its last valid value. NaN has
    // its own case since ordered comparisons with it are false, and a plain test for too low or
    // too high would let it pass.
    const Case cases[] = {
        {"13 takes", [](auto& m) { m.takes.push_back(RecordingTake(Base::UUID::random(), track("x", 1))); },
         false},
        {"9 mono", [](auto& m) { m.takes[8] = RecordingTake(Base::UUID::random(), track("x", 1)); }, false},
        {"5 stereo", [](auto& m) { m.takes[0] = RecordingTake(Base::UUID::random(), track("x", 2)); }, false},
        {"no takes", [](auto& m) { m.takes.clear(); }, false},
        {"channels 0", [](auto& m) { m.takes[0].channels = 0; }, false},
        {"channels 3", [](auto& m) { m.takes[0].channels = 3; }, false},
        {"version 2", [](auto& m) { m.version = 2; }, false},
        {"start at limit", [](auto& m) { m.start = 124'416'000'000; }, true},
        {"start beyond", [](auto& m) { m.start = 124'416'000'001; }, false},
        {"start -1", [](auto& m) { m.start = -1; }, false},
        {"rate 8000", [](auto& m) { m.sampleRate = 8000; }, true},
        {"rate 384000", [](auto& m) { m.sampleRate = 384000; }, true},
        {"rate 7999.9", [](auto& m) { m.sampleRate = 7999.9; }, false},
        {"rate 384000.1", [](auto& m) { m.sampleRate = 384000.1; }, false},
        {"rate NaN", [](auto& m) { m.sampleRate = std::nan(""); }, false},
        {"rate inf", [](auto& m) { m.sampleRate = INFINITY; }, false},
        {"mono input 255", [](auto& m) { m.takes[0].inputChannel = 255; }, true},
        {"stereo input 255", [](auto& m) { m.takes[8].inputChannel = 255; }, false},
        {"stereo input 254", [](auto& m) { m.takes[8].inputChannel = 254; }, true},
        {"input -1", [](auto& m) { m.takes[0].inputChannel = -1; }, false},
        {"route 4", [](auto& m) { m.takes[0].route = 4; }, true},
        {"route 5", [](auto& m) { m.takes[0].route = 5; }, false},
        {"route -1", [](auto& m) { m.takes[0].route = -1; }, false},
        {"same take id", [](auto& m) { m.takes[1].id = m.takes[0].id; }, false},
        {"same track", [](auto& m) { m.takes[1].trackID = m.takes[0].trackID; }, false},
        {"name of 200 graphemes", [](auto& m) { m.takes[0].name = std::string(200, 'a'); }, true},
        {"name of 201", [](auto& m) { m.takes[0].name = std::string(201, 'a'); }, false},
    };
    for (const auto& c : cases) {
        RecordingManifest m = full;
        c.change(m);
        if (c.valid) {
            EXPECT_NO_THROW(m.validate()) << c.what;
        } else
            EXPECT_PODCAST_ERROR(m.validate(), invalidJournal);
    }
}

// Names are cut at 200 graphemes, not bytes: 250 accented letters of 3 bytes make 750 bytes, and
// the cut leaves 200 * 3 = 600. Cutting by bytes could part a letter from its accent.
TEST(RecordingJournalRecords, TakeFromTrackCutsNameToGraphemes) {
    std::string name;
    for (int i = 0; i < 250; ++i)
        name += "e\xCC\x81"; // e + combining acute: one grapheme, three bytes
    Track source = track(name, 2, 7, 3);
    RecordingTake take(Base::UUID::random(), source);
    EXPECT_EQ(take.name, name.substr(0, 600));
    EXPECT_EQ(take.trackID, source.id);
    EXPECT_EQ(take.channels, 2);
    EXPECT_EQ(take.inputChannel, 7);
    EXPECT_EQ(take.route, 3);
    EXPECT_FALSE(take.imported);
    EXPECT_EQ(take.filename(), take.id.text() + ".f32");
    // The track still has its 250-grapheme name, so this passes only because the constructor cuts
    // names while making takes.
    RecordingManifest manifest({source}, 0, 48000);
    EXPECT_NO_THROW(manifest.validate());
    EXPECT_EQ(manifest.phase, RecordingPhase::recording);
}

TEST(RecordingJournalRecords, JSONFormSortedAndStrict) {
    RecordingManifest manifest(tracks(1, 1), 4800, 44100);
    // The spaced, multi-line form is needed here, because the edits below search for a key, a
    // colon and one space.
    const std::string text = Base::JSON::encodeText(manifest, true);
    EXPECT_EQ(text.find("failure"), std::string::npos);
    EXPECT_EQ(Base::JSON::decodeText<RecordingManifest>(text), manifest);

    // Python's json keeps object keys in text order, so comparing each key list with its sorted
    // copy checks the order at every depth. Without a result from the helper, this part is
    // skipped.
    auto checked = TestSupport::runPython3(R"(
import json, sys
raw = open(sys.argv[1]).read()
def walk(o):
    if isinstance(o, dict):
        assert list(o) == sorted(o), list(o)
        for v in o.values(): walk(v)
    if isinstance(o, list):
        for v in o: walk(v)
d = json.loads(raw)
walk(d)
assert list(d)[0] == "createdAt" and list(d)[-1] == "version"
assert all(l.count('":') <= 1 for l in raw.splitlines())
print("ok")
)",
                                           text);
    if (checked) {
        EXPECT_EQ(*checked, "ok\n");
    }

    // Changes the first match only. Sorted keys make that predictable: "id" first occurs as the
    // manifest's own key, ahead of the takes.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    EXPECT_THROW(Base::JSON::decodeText<RecordingManifest>(edited("\"recording\"", "\"finished\"")),
                 Base::JSON::DecodingError);
    // Unknown keys are ignored, so the renamed key is refused because imported is now missing.
    EXPECT_THROW(Base::JSON::decodeText<RecordingManifest>(edited("\"imported\"", "\"importedX\"")),
                 Base::JSON::DecodingError);
    EXPECT_THROW(Base::JSON::decodeText<RecordingManifest>(edited("\"start\": 4800", "\"start\": 4800.5")),
                 Base::JSON::DecodingError);
    // An explicit null counts as no failure, and the unknown key x is skipped.
    auto withNull =
        Base::JSON::decodeText<RecordingManifest>(edited("\"id\"", "\"failure\": null, \"x\": 1, \"id\""));
    EXPECT_FALSE(withNull.failure);
    std::string lower = manifest.id.text();
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(c));
    EXPECT_EQ(Base::JSON::decodeText<RecordingManifest>(edited(manifest.id.text(), lower)).id, manifest.id);
}

// A frame takes 4 bytes per channel. In stereo, 1,000,006 bytes hold 125,000 whole frames of 8
// bytes and leave 6; in mono, 7 bytes hold one frame and leave 3.
TEST(RecordingJournalRecords, TornLastFrameIsTrailingBytes) {
    auto m = measureTakeFile(1'000'006, 2);
    EXPECT_EQ(m.frames, 125'000);
    EXPECT_EQ(m.trailingBytes, 6);
    EXPECT_EQ(measureTakeFile(7, 1).trailingBytes, 3);
}

namespace {

// The scan's direct manifest reader agrees with the general decoder on every text: the same manifest, or
// the general decoder's own error.
TEST(RecordingJournalRecords, DirectReadingAgreesWithTheGeneralDecoder) {
    RecordingManifest manifest(tracks(2, 1), 4800, 44100);
    manifest.failure = "Schreibfehler \"A\"";
    manifest.takes[0].name = "Gäste · Runde 1";
    const std::string plain = Base::JSON::encodeText(manifest, true);
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = plain;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string firstChannels = "\"channels\": 1";
    RecordingManifest cut = manifest;
    cut.takes[1].overflowFrame = 96000; // a take cut by an overflow keeps where
    // The third entry must stay the one with the cut take, since it is looked up by index below.
    // Edits hit the first match, so a channels or overflowFrame edit changes one take alone.
    const std::vector<std::string> texts{
        plain,
        Base::JSON::encodeText(manifest, false),
        Base::JSON::encodeText(cut, true),
        edited("\"inputChannel\"", "\"overflowFrame\": null, \"inputChannel\""),
        edited("\"inputChannel\"", "\"overflowFrame\": 1.5, \"inputChannel\""),
        edited("\"inputChannel\"", "\"overflowFrame\": 7, \"overflowFrame\": 7, \"inputChannel\""),
        edited("\"phase\"", "\"extra\": [1, {\"a\": null}], \"phase\""), // unknown key
        edited(firstChannels, "\"channels\": 1.0"),                      // integral fraction
        edited(firstChannels, "\"channels\": 1.5"),                      // fraction refused
        edited(firstChannels, "\"channels\": 1, \"channels\": 2"),       // duplicate key
        edited("\"version\": 1", "\"version\": 1e0"),                    // exponent
        edited("\"sampleRate\": 44100", "\"sampleRate\": 44100.000000000001"),
        edited("\"sampleRate\": 44100", "\"sampleRate\": 1e999"),     // beyond a double
        edited("\"start\": 4800", "\"start\": 99999999999999999999"), // beyond int64
        edited("\"start\": 4800", "\"start\": -0"),
        edited("\"phase\": \"recording\"", "\"phase\": \"finished\""),
        edited("\"version\": 1", "\"version\": null"), // null is absent
        edited("\"Gäste", "\"G\\u00e4ste"),            // an escape
        edited("\"Gäste", "\"G\xC3"),                  // broken UTF-8
        edited("\"imported\": false", "\"imported\": 0"),
        plain + " x",
        "\xEF\xBB\xBF" + plain, // byte order mark
        "[]",
        "",
    };
    EXPECT_EQ(decodeManifest(texts[2]), cut);
    for (const std::string& text : texts) {
        // A failed decode leaves the optional empty and fills the message. Comparing the manifests
        // alone would let two different errors pass as equal.
        std::string general, direct;
        std::optional<RecordingManifest> expected, got;
        try {
            expected = Base::JSON::decodeText<RecordingManifest>(text);
        } catch (const std::exception& e) {
            general = e.what();
        }
        try {
            got = decodeManifest(text);
        } catch (const std::exception& e) {
            direct = e.what();
        }
        EXPECT_EQ(got, expected) << text;
        EXPECT_EQ(direct, general) << text;
    }
    // Agreement would also hold if both readers erred in the same way, so the result is compared
    // with the manifest that was encoded.
    EXPECT_EQ(decodeManifest(plain), manifest);
}

} // namespace
