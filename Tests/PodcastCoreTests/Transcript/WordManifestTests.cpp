/*
 * Checks how a manifest freezes the exported tracks of a session and how it later decides whether
 * the session still matches. The first test covers the snapshot alone, the second the making of a
 * manifest with fresh ids around that snapshot. The last two start from a valid manifest and
 * change one side at a time: first the session, then the manifest itself. Refusals are compared by
 * their full German message, since the message tells which check fired and so also shows the order
 * of the checks.
 */
#include "Base/JSONCoding.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptExportOrder.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

using namespace PodcastCore;
using namespace WordDocumentFixtures;

namespace {

// Joins the words of the tracks in the order given, without sorting by time. The snapshot test
// shows that capture lists its tokens in this same order, so the result serves both as expected
// value and as input for WordManifest::make.
std::vector<TranscriptToken> exportedWords(const Session& s, const std::vector<Base::UUID>& tracks) {
    std::vector<TranscriptToken> all;
    for (const auto& id : tracks) {
        auto words = TranscriptEdits::tokens(s, id);
        all.insert(all.end(), words.begin(), words.end());
    }
    return all;
}

const char* const changed =
    "Clips oder Transkript wurden seit dem Word-Export geändert. Bitte ein neues Word-Dokument exportieren.";
const char* const badTexts = "Transkript enthält leere oder ungültige Textstellen. Diese vor dem "
                             "Word-Schnittdatei-Export korrigieren.";

} // namespace

TEST(WordManifest, SnapshotOfTheExportedTracks) {
    Studio s = wordStudio();
    // A third clip of asset A: the asset is still listed once; asset B only when track B is exported.
    auto reference = WordProjectReference::capture(s.session, {s.trackA});
    ASSERT_EQ(reference.tracks.size(), 1u);
    EXPECT_EQ(reference.tracks[0].clips.size(), 3u);
    EXPECT_EQ(reference.tracks[0].clips[1].offset, 12 * second + 24000);
    ASSERT_EQ(reference.assets.size(), 1u);
    EXPECT_EQ(reference.assets[0].id, s.assetA);
    EXPECT_EQ(reference.tokens, TranscriptEdits::tokens(s.session, s.trackA));

    auto both = WordProjectReference::capture(s.session, {s.trackB, s.trackA});
    // Tracks keep the order of the request, here B before A, while the assets are sorted by the
    // text of their id. The asset order therefore does not depend on the track order.
    EXPECT_EQ(both.tracks[0].id, s.trackB);
    ASSERT_EQ(both.assets.size(), 2u);
    EXPECT_LT(both.assets[0].id.text(), both.assets[1].id.text());
    EXPECT_EQ(both.tokens, exportedWords(s.session, {s.trackB, s.trackA}));
    // Track B was asked for first, so the front token is one of its words.
    EXPECT_FALSE(both.tokens.front().clipID); // the older per-track words travel too

    // An empty selection and a track named twice get the same message; a track unknown to the
    // session has its own.
    EXPECT_EQ(failure([&] { WordProjectReference::capture(s.session, {}); }), "Word-Spurauswahl fehlt.");
    EXPECT_EQ(failure([&] {
                  WordProjectReference::capture(s.session, {s.trackA, s.trackA});
              }),
              "Word-Spurauswahl fehlt.");
    EXPECT_EQ(failure([&] { WordProjectReference::capture(s.session, {makeID(9, 0xEE)}); }),
              "Eine Word-Exportspur fehlt im Projekt.");
    Session invalid = s.session;
    // A negative length breaks the session, and the empty selection below would be refused as
    // well. Getting the session's own message back proves which of the two checks runs first.
    invalid.tracks[0].clips[0].length = -1;
    std::string own = failure([&] { invalid.validate(); });
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(failure([&] { WordProjectReference::capture(invalid, {}); }), own); // validation comes first
}

TEST(WordManifest, MakingChecksWordsBeforeTracks) {
    Studio s = wordStudio();
    auto words = exportedWords(s.session, {s.trackA});
    // Two manifests from the same input must differ in their export id and anchor ids, so that two
    // exported documents can be told apart, while their references stay equal.
    auto a = WordManifest::make(s.session, {s.trackA}, words);
    auto b = WordManifest::make(s.session, {s.trackA}, words);
    EXPECT_EQ(a.version, 1);
    EXPECT_NE(a.exportID, b.exportID);
    ASSERT_EQ(a.anchors.size(), words.size());
    EXPECT_NE(a.anchors[0].id, b.anchors[0].id);
    EXPECT_EQ(a.reference, b.reference);
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(a.anchors[i].token, words[i]);

    // Both arguments are empty here and the complaint is about the words: an empty word list is
    // refused, and before the tracks are looked at. With good words, the next line reaches the
    // track check.
    EXPECT_EQ(failure([&] { WordManifest::make(s.session, {}, {}); }), badTexts);
    EXPECT_EQ(failure([&] { WordManifest::make(s.session, {}, words); }), "Word-Spurauswahl fehlt.");
    auto doubled = words;
    // A word listed twice counts as bad input although its text is fine.
    doubled.push_back(words[0]);
    EXPECT_EQ(failure([&] { WordManifest::make(s.session, {s.trackA}, doubled); }), badTexts);

    struct Row {
        std::string text;
        bool accepted;
    };
    // Refused are texts of nothing but white space, where the no-break space counts as such, and
    // characters that XML 1.0 does not allow: NUL, backspace and U+FFFE. A tab inside a word and a
    // character outside the basic plane pass. The NUL row needs the explicit length 3, because a
    // plain literal would end after "a".
    for (const Row& row : std::vector<Row>{{"   ", false},
                                           {"\xC2\xA0\n", false},
                                           {std::string("a\0b", 3), false},
                                           {"a\x08", false},
                                           {"a\xEF\xBF\xBE", false}, // U+FFFE
                                           {"a\tb", true},
                                           {"\xF0\x9F\x98\x80", true}}) {
        auto edited = words;
        // One bad word among good ones refuses the whole list. The accepted rows show something
        // else as well: make does not compare the words with the session, since this text now
        // differs from the session's and no error follows.
        edited[5].text = row.text;
        EXPECT_EQ(failure([&] { WordManifest::make(s.session, {s.trackA}, edited); }).empty(), row.accepted)
            << row.text;
    }
}

TEST(WordManifest, CheckAgainstLaterEdits) {
    Studio s = wordStudio();
    const std::vector<Base::UUID> tracks{s.trackA, s.trackB};
    const WordManifest manifest = WordManifest::make(s.session, tracks, exportedWords(s.session, tracks));
    struct Row {
        const char* name;
        std::function<void(Session&)> edit;
        std::string message;
    };
    // Rows with an empty message are edits that leave an exported document usable: names of tracks
    // and clips, gain, fades, and tracks outside the export. Whatever the reference records must
    // stay exact, down to one frame, one confidence value or the file name of an asset.
    std::vector<Row> rows = {
        {"unchanged", [](Session&) {}, ""},
        {"clip renamed, gain and fades",
         [](Session& x) {
             auto& c = x.tracks[0].clips[0];
             c.name = "Neu";
             c.gainDB = -3;
             c.fadeIn = 480;
             x.tracks[0].name = "Anders";
         },
         ""},
        {"clip added to another track",
         [&](Session& x) {
             // The third track is not part of the manifest, so its new clip does not matter, even
             // though it plays asset B, which the manifest lists.
             x.tracks[2].clips = {Clip::make(makeID(8, 0xC0), s.assetB, "x", 0, 0, second, 0, 0, 0)};
         },
         ""},
        {"clip moved one frame", [](Session& x) { x.tracks[0].clips[1].start += 1; }, changed},
        {"clip trimmed one frame", [](Session& x) { x.tracks[0].clips[2].length -= 1; }, changed},
        {"word text", [](Session& x) { x.sourceTranscripts[0].words[0].text = "Gruß"; }, changed},
        {"word confidence", [](Session& x) { x.sourceTranscripts[0].words[0].confidence = 0.99; }, changed},
        {"asset renamed", [&](Session& x) { x.assets[0].filename = "neu.f32"; }, changed},
        {"older word", [](Session& x) { x.transcripts[0].words[0].text = "x"; }, changed},
        {"track removed",
         [](Session& x) {
             // Index 1 is track B, which the manifest names. Its older transcript is removed along
             // with it, so that no record of a missing track stays in the session.
             auto tracks = x.tracks.items();
             tracks.erase(tracks.begin() + 1);
             x.tracks = tracks;
             x.transcripts = std::vector<TrackTranscript>{};
         },
         "Eine Word-Exportspur fehlt im Projekt."},
    };
    for (const Row& row : rows) {
        // A new copy for each row keeps the edits from adding up.
        Session edited = s.session;
        row.edit(edited);
        EXPECT_EQ(failure([&] { manifest.validate(edited); }), row.message) << row.name;
    }
}

TEST(WordManifest, CheckOfTheManifestItself) {
    Studio s = wordStudio();
    const WordManifest manifest =
        WordManifest::make(s.session, {s.trackA}, exportedWords(s.session, {s.trackA}));
    struct Row {
        const char* name;
        std::function<void(WordManifest&)> edit;
        std::string message;
    };
    const std::string invalid = "Word-Schnittdaten sind ungültig.";
    // Anchors are matched by their word and not by their position, so reordering them is harmless.
    // Wrong counts and doubled ids or words get the general message. An anchor whose word is not
    // in the reference gets its own message, and an empty track list the one that capture gives
    // for an empty selection.
    std::vector<Row> rows = {
        {"anchors reordered", [](WordManifest& m) { std::reverse(m.anchors.begin(), m.anchors.end()); }, ""},
        {"version 0", [](WordManifest& m) { m.version = 0; }, invalid},
        {"version 2", [](WordManifest& m) { m.version = 2; }, invalid},
        {"no anchors", [](WordManifest& m) { m.anchors.clear(); }, invalid},
        {"200,001 anchors", [](WordManifest& m) { m.anchors.resize(200001, m.anchors[0]); }, invalid},
        {"doubled anchor id", [](WordManifest& m) { m.anchors[1].id = m.anchors[0].id; }, invalid},
        {"one anchor fewer", [](WordManifest& m) { m.anchors.pop_back(); }, invalid},
        {"two anchors, one word", [](WordManifest& m) { m.anchors[1].token = m.anchors[0].token; }, invalid},
        {"anchor word differs",
         [](WordManifest& m) { m.anchors[3].token.partial = !m.anchors[3].token.partial; },
         "Word-Wortzeiten passen nicht zum Projekt."},
        {"reference words doubled", [](WordManifest& m) { m.reference.tokens[1] = m.reference.tokens[0]; },
         invalid},
        {"one word doubled in both lists",
         [](WordManifest& m) {
             // Both lists are doubled in the same way, so they still agree with each other; only a
             // check for repeated words can refuse this manifest.
             m.anchors[1].token = m.anchors[0].token;
             m.reference.tokens[1] = m.reference.tokens[0];
         },
         invalid},
        {"no track listed", [](WordManifest& m) { m.reference.tracks.clear(); }, "Word-Spurauswahl fehlt."},
    };
    for (const Row& row : rows) {
        WordManifest edited = manifest;
        row.edit(edited);
        // The session is unchanged here, so a failure can only come from the edited manifest.
        EXPECT_EQ(failure([&] { edited.validate(s.session); }), row.message) << row.name;
    }

    // JSON: compact, round-trips; every key is required.
    Base::JSON::Value value;
    manifest.toJSON(value);
    std::string text = Base::JSON::write(value, false);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(WordManifest::fromJSON(Base::JSON::parse(text).root()), manifest);
    auto json = nlohmann::json::parse(text);
    json.erase("anchors");
    EXPECT_ANY_THROW(WordManifest::fromJSON(json));
    // Parsed again because the object above has lost its anchors, and the next check must fail for
    // the version alone. The string "1" is not read as the number 1.
    json = nlohmann::json::parse(text);
    json["version"] = "1";
    EXPECT_ANY_THROW(WordManifest::fromJSON(json));
}
