// The exchange edit list carried out: the clip edits with their fade, snapping, ripple and relinking
// arithmetic, the operation grammar's refusals, and the preview's fingerprint check and applying.

#include "ExchangeFixtures.hpp"
#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/Exchange/SessionXMLIdentity.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"
#include "PodcastCoreTests/Support/Python3.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace PodcastCore;
using ExchangeFixtures::id;

const Base::UUID trackID = id(1, 0x72), assetID = id(1, 0xA2), clipID = id(1, 0xC2), otherClip = id(2, 0xC2);
const Base::UUID movie = id(1, 0x52), pictureID = id(1, 0xC6), sound = id(2, 0xA2);

SessionXMLOperation op(std::string name, std::map<std::string, std::string> attributes) {
    return SessionXMLOperation{std::move(name), std::move(attributes)};
}

// One mono track: a clip at 48,000 of 96,000 samples from 96,000 into a 480,000-sample source, with fades,
// and a second clip at 300,000.
Session audioSession(std::int64_t length = 96'000, std::int64_t fadeIn = 480, std::int64_t fadeOut = 1'000) {
    Session s = Session::podcast();
    s.title = "Schnitt";
    s.assets = std::vector<AudioAsset>{AudioAsset::make(assetID, "a.f32", "A", 480'000, 1, {})};
    Track track = Track::make(trackID, "Anna", 1, 1, 1, 0, 0, false, false, false, 0);
    // The numbers are start, offset, length, fades and gain. The source would begin at 48,000 -
    // 96,000 = -48,000 on the timeline and end at 432,000; the trim cases run against these two
    // limits.
    track.clips =
        std::vector<Clip>{Clip::make(clipID, assetID, "A", 48'000, 96'000, length, fadeIn, fadeOut, 0),
                          Clip::make(otherClip, assetID, "B", 300'000, 0, 96'000, 0, 0, 0)};
    s.tracks = std::vector<Track>{track};
    // Validating here keeps a faulty setup from being taken for a refusal of the edit under test.
    s.validate();
    return s;
}

// A 25 fps movie clip at 0 on video track 1 whose camera sound was detached onto an ordinary track.
Session videoSession(Base::UUID* detachedClip = nullptr) {
    Session s = audioSession();
    s.assets.push_back(AudioAsset::make(sound, "cam.f32", "Kamera", 480'000, 2, {}));
    s.video.enabled = true;
    s.video.frameRate = VideoFrameRate::fps25;
    s.video.assets = {VideoAsset::make(movie, "cam.mov", "Kamera", 480'000, 1'000, 1920, 1080, 25, sound)};
    s.video.clips = std::vector<VideoClip>{VideoClip::make(pictureID, movie, "Totale", 0, 0, 480'000, 1)};
    // Synchronising makes the camera sound track, and detachAudio works on the result; the tests
    // then find the detached clip on the last track.
    s.synchronizeVideoAudio();
    const auto [track, clip] = s.detachAudio(pictureID);
    if (detachedClip)
        *detachedClip = clip;
    s.validate();
    return s;
}

// Returns a reference into the passed session, so that session must outlive it; a temporary would
// leave it dangling. An id not found on the audio tracks throws, which fails the test and names
// the id.
const Clip& clipOf(const Session& s, const Base::UUID& clip) {
    for (const auto& track : s.tracks)
        for (const auto& c : track.clips)
            if (c.id == clip)
                return c;
    throw std::runtime_error("no clip " + clip.text());
}

const Track& ordinary(const Session& s) {
    return s.tracks[0];
}

// Turns a refusal into its message and success into an empty string. The edited session is
// discarded, and exceptions of other types pass through and fail the test.
std::string refusal(const Session& s, const std::vector<SessionXMLOperation>& ops) {
    try {
        SessionXML::perform(ops, s);
        return "";
    } catch (const PodcastError& error) {
        return error.message();
    }
}

TEST(SessionXMLClipEdits, SplitGivesTheCutShortFadesAndKeepsTheOuterOnes) {
    struct Case {
        std::int64_t length, fadeIn, fadeOut, after;
        Clip left, right; // only length and fades compared
    };
    // A cut adds fades of 240 samples, 5 ms at 48,000 per second, but the outer fades take
    // precedence. Cutting 100 samples at 60 shrinks the fade-in of 80 to 60 and leaves no room for
    // a fade-out; the right piece, 40 long, gets a fade-in of 40. In the last case the fade-out of
    // 900 fills the 200 samples on the right, so no fade-in fits there.
    const Case cases[] = {
        {48'000,
         1'000,
         1'000,
         24'000,
         {.length = 24'000, .fadeIn = 1'000, .fadeOut = 240},
         {.length = 24'000, .fadeIn = 240, .fadeOut = 1'000}},
        {100,
         80,
         0,
         60,
         {.length = 60, .fadeIn = 60, .fadeOut = 0},
         {.length = 40, .fadeIn = 40, .fadeOut = 0}},
        {1'000,
         0,
         900,
         800,
         {.length = 800, .fadeIn = 0, .fadeOut = 240},
         {.length = 200, .fadeIn = 0, .fadeOut = 200}},
    };
    const Base::UUID right = id(9, 0xC2);
    for (const auto& c : cases) {
        const Session s = audioSession(c.length, c.fadeIn, c.fadeOut);
        const auto [edited, lines] =
            SessionXML::perform({op("split", {{"clip", clipID.text()},
                                              {"at", std::to_string(48'000 + c.after)},
                                              {"right-id", right.text()}})},
                                s);
        const Clip& l = clipOf(edited, clipID);
        const Clip& r = clipOf(edited, right);
        EXPECT_EQ(std::tuple(l.start, l.offset, l.length, l.fadeIn, l.fadeOut),
                  std::tuple(48'000, 96'000, c.left.length, c.left.fadeIn, c.left.fadeOut))
            << c.length;
        // Start and source offset of the right piece move by the same amount, so its audio keeps
        // its place in time.
        EXPECT_EQ(
            std::tuple(r.start, r.offset, r.length, r.fadeIn, r.fadeOut),
            std::tuple(48'000 + c.after, 96'000 + c.after, c.right.length, c.right.fadeIn, c.right.fadeOut))
            << c.length;
        EXPECT_EQ(ordinary(edited).clips[1].id, right); // at the old clip's place
    }
    const Session s = audioSession();
    // Both ends of the clip are refused, 144,000 being 48,000 + 96,000; a cut there would leave an
    // empty piece.
    for (const std::string at : {"48000", "144000"})
        EXPECT_EQ(refusal(s, {op("split", {{"clip", clipID.text()}, {"at", at}})}),
                  "XML-Schritt 1 (split): Cursor innerhalb des ausgewählten Clips setzen.");
    EXPECT_EQ(
        refusal(s, {op("split", {{"clip", clipID.text()}, {"at", "60000"}, {"right-id", clipID.text()}})}),
        "XML-Schritt 1 (split): right-id ist bereits belegt.");
}

TEST(SessionXMLClipEdits, SplitAndDeleteTakeTheLinkedPartnersAlong) {
    Base::UUID detached;
    const Session s = videoSession(&detached);
    const Base::UUID right = id(8, 0xC6);
    // 25,000 lies between frames: the picture is cut at 24,960 (13 frames), its sound exactly.
    const auto [edited, lines] = SessionXML::perform(
        {op("split", {{"clip", pictureID.text()}, {"at", "25000"}, {"right-id", right.text()}})}, s);
    ASSERT_EQ(edited.video.clips.size(), 2u);
    EXPECT_EQ(edited.video.clips[1].id, right);
    EXPECT_EQ(edited.video.clips[1].start, 24'960);
    const auto& soundTrack = edited.tracks.back();
    ASSERT_EQ(soundTrack.clips.size(), 2u);
    EXPECT_EQ(soundTrack.clips[0].id, detached);
    // The left sound piece keeps its link to the old picture id and the right one gets the new id;
    // without that, both pieces would name the left picture as their partner.
    EXPECT_EQ(soundTrack.clips[0].linkedVideoClipID, pictureID);
    EXPECT_EQ(soundTrack.clips[1].start, 25'000);
    EXPECT_EQ(soundTrack.clips[1].linkedVideoClipID, right);
    // The summary shows the requested position: 25,000 / 48 is 520.8 ms and rounds to 521, whereas
    // the frame cut at 24,960 would read 520.
    EXPECT_EQ(lines, std::vector<std::string>{"Clip trennen · 00:00.521"});

    Session unlinked = s;
    unlinked.detachedAudioLinking = false;
    const auto [alone, _] =
        SessionXML::perform({op("split", {{"clip", pictureID.text()}, {"at", "25000"}})}, unlinked);
    EXPECT_EQ(alone.video.clips.size(), 2u);
    EXPECT_EQ(alone.tracks.back().clips.size(), 1u);

    // Deleting the picture deletes its detached sound; the audio clip after it stays where it was.
    const auto [gone, summary] = SessionXML::perform({op("delete", {{"clip", pictureID.text()}})}, s);
    EXPECT_TRUE(gone.video.clips.empty());
    EXPECT_TRUE(gone.tracks.back().clips.empty());
    EXPECT_EQ(clipOf(gone, otherClip).start, 300'000);
    EXPECT_EQ(summary, std::vector<std::string>{"Clip löschen · " + pictureID.text()});
}

TEST(SessionXMLClipEdits, TrimKeepsFadeEdgesAndStaysInsideTheSource) {
    const Session s = audioSession();
    struct Case {
        std::string start, end, error;
        std::int64_t fadeIn, fadeOut;
    };
    // Trimming moves the edges while the inner ends of the fades stay in place: the fade-in ends
    // at 48,480, so a start of 48,100 leaves 380 and a start of 0 gives 48,480. An end of 450,000
    // passes the end of the source at 432,000.
    const Case cases[] = {
        {"48100", "144000", "", 380, 1'000}, // 100 samples off the start
        {"0", "144000", "", 48'480, 1'000},  // extended back to 0 (source starts at -48,000)
        {"48000", "143000", "", 480, 0},     // the end's fade is cut off
        {"0", "450000", "XML-Schritt 1 (trim): Trimmbereich überschreitet Quellreserve.", 0, 0},
        {"50000", "50000", "XML-Schritt 1 (trim): Trim-Ende muss nach dem Anfang liegen.", 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector ops{op("trim", {{"clip", clipID.text()}, {"start", c.start}, {"end", c.end}})};
        if (!c.error.empty()) {
            EXPECT_EQ(refusal(s, ops), c.error) << c.start;
            continue;
        }
        const auto [edited, lines] = SessionXML::perform(ops, s);
        const Clip& clip = clipOf(edited, clipID);
        EXPECT_EQ(clip.start, std::stoll(c.start));
        EXPECT_EQ(clip.end(), std::stoll(c.end));
        // The offset moves with the start, so a start of 0 reads the source from 48,000 and the
        // remaining audio does not slip in time.
        EXPECT_EQ(clip.offset, 96'000 + std::stoll(c.start) - 48'000);
        EXPECT_EQ(std::pair(clip.fadeIn, clip.fadeOut), std::pair(c.fadeIn, c.fadeOut)) << c.start;
    }
    Session early = s;
    early.tracks[0].clips[0].offset = 0; // now the source begins at the clip's start
    // Starting one sample earlier would need an offset of -1.
    EXPECT_EQ(refusal(early, {op("trim", {{"clip", clipID.text()}, {"start", "47999"}, {"end", "144000"}})}),
              "XML-Schritt 1 (trim): Trimmbereich überschreitet Quellreserve.");
}

TEST(SessionXMLClipEdits, RippleRangeDeletionMovesChaptersWordsAndAutomation) {
    Session s = audioSession();
    s.tracks[0].clips = std::vector<Clip>{Clip::make(clipID, assetID, "A", 0, 0, 480'000, 0, 0, 0)};
    // One chapter lies before the range of 480,000 to 960,000, one inside and one after, so
    // keeping, dropping and shifting by 480,000 each show up once.
    s.chapters = {Chapter::make(id(1, 0xCA), "Fünf", 240'000),
                  Chapter::make(id(2, 0xCA), "Fünfzehn", 720'000),
                  Chapter::make(id(3, 0xCA), "Dreißig", 1'440'000)};
    s.tracks[0].clips.push_back(Clip::make(otherClip, assetID, "B", 1'200'000, 0, 480'000, 0, 0, 0));
    // The first word starts inside the range but ends after it, and it goes as a whole instead of
    // being shortened.
    s.transcripts = std::vector<TrackTranscript>{
        TrackTranscript::make(trackID, "Anna", "whisper", "de-DE",
                              {ExchangeFixtures::word(1, "weg", 936'000, 984'000),
                               ExchangeFixtures::word(2, "bleibt", 1'200'000, 1'248'000)},
                              false)};
    // Automation points inside the range vanish and later ones move: 1,000,000 becomes 520,000 on
    // the master, and 1,300,000 becomes 820,000 on the track.
    s.masterAutomation = std::vector<GainPoint>{{100, -1}, {500'000, -2}, {1'000'000, -3}};
    s.tracks[0].gainAutomation = {{600'000, -4}, {1'300'000, -5}};
    s.validate();

    const auto [rippled, lines] = SessionXML::perform(
        {op("delete-range", {{"start", "480000"}, {"end", "960000"}, {"ripple", "true"}})}, s);
    ASSERT_EQ(rippled.chapters.size(), 2u);
    EXPECT_EQ(rippled.chapters[0].position, 240'000);
    EXPECT_EQ(rippled.chapters[1].position, 960'000);
    ASSERT_EQ(rippled.transcripts[0].words.size(), 1u);
    EXPECT_EQ(rippled.transcripts[0].words[0].start, 720'000);
    EXPECT_EQ(rippled.transcripts[0].words[0].end, 768'000);
    EXPECT_EQ(rippled.masterAutomation.items(), (std::vector<GainPoint>{{100, -1}, {520'000, -3}}));
    EXPECT_EQ(rippled.tracks[0].gainAutomation, (std::vector<GainPoint>{{820'000, -5}}));
    EXPECT_EQ(clipOf(rippled, otherClip).start, 720'000);
    EXPECT_EQ(lines,
              std::vector<std::string>{"Alle Spuren: 00:10.000\u201300:20.000 entfernen · Lückenschluss"});

    const auto [gap, gapLines] =
        SessionXML::perform({op("delete-range", {{"start", "480000"}, {"end", "960000"}})}, s);
    // Without a ripple attribute the range becomes a gap, and chapters, words and automation stay
    // even where they lie inside it.
    EXPECT_EQ(gap.chapters, s.chapters);
    EXPECT_EQ(gap.transcripts.items(), s.transcripts.items());
    EXPECT_EQ(gap.masterAutomation.items(), s.masterAutomation.items());
    EXPECT_EQ(gap.tracks[0].gainAutomation, s.tracks[0].gainAutomation);
    EXPECT_EQ(clipOf(gap, clipID).length, 480'000); // the clip before the range is cut
    EXPECT_EQ(clipOf(gap, otherClip).start, 1'200'000);
    EXPECT_EQ(gapLines,
              std::vector<std::string>{"Alle Spuren: 00:10.000\u201300:20.000 entfernen · Zeitlücke"});
}

TEST(SessionXMLClipEdits, RangeDeletionSnapsToFramesAndRelinksTheSoundPieces) {
    Base::UUID detached;
    const Session s = videoSession(&detached);
    // At 25 fps a frame is 1,920 samples. Both bounds lie within the first frame, so the snapped
    // range holds no whole frame to delete.
    EXPECT_EQ(refusal(s, {op("delete-range", {{"start", "1000"}, {"end", "1500"}})}),
              "XML-Schritt 1 (delete-range): Bereich ist kürzer als ein Videobild.");

    // 1 s to 2 s out of the middle of the movie and its detached sound, without ripple.
    const auto [edited, lines] =
        SessionXML::perform({op("delete-range", {{"start", "48000"}, {"end", "96000"}})}, s);
    ASSERT_EQ(edited.video.clips.size(), 2u);
    const VideoClip* after = nullptr;
    // The piece after the gap gets an id the test cannot know, so it is found by its start.
    for (const auto& clip : edited.video.clips)
        if (clip.start == 96'000)
            after = &clip;
    ASSERT_NE(after, nullptr);
    const auto& soundTrack = edited.tracks.back();
    ASSERT_EQ(soundTrack.clips.size(), 2u);
    // Sound after the gap must name the new right-hand picture, not the one it was cut from.
    for (const auto& piece : soundTrack.clips)
        EXPECT_EQ(piece.linkedVideoClipID, piece.start == 0 ? pictureID : after->id) << piece.start;
}

TEST(SessionXMLOperations, RefusesBadValuesWithTheStepAndName) {
    const Session s = audioSession();
    const std::string clip = clipID.text();
    struct Case {
        SessionXMLOperation operation;
        std::string error; // after "XML-Schritt 1 (name): "
    };
    std::vector<Case> cases;
    // Spaces, fractions, hex notation, a bare sign and digits outside ASCII are refused.
    // 124416000001 is one sample more than 720 hours at 48,000 per second.
    for (const std::string at :
         {"-1", "1.5", " 5", "124416000001", "0x10", "\xEF\xBC\x91\xEF\xBC\x92", "+", "5 "})
        cases.push_back(
            {op("marker", {{"name", "M"}, {"at", at}}), "at muss eine gültige Sampleposition sein."});
    cases.push_back({op("marker", {{"name", "M"}, {"at", ""}}), "Attribut at fehlt."});
    cases.push_back({op("marker", {{"name", "M"}}), "Attribut at fehlt."});
    // Braces, a missing digit and a letter that is not hex are refused; the empty text counts as a
    // missing attribute.
    for (const std::string& uuid : {"{" + clip + "}", clip.substr(1), std::string(), "G" + clip.substr(1)})
        cases.push_back({op("delete", {{"clip", uuid}}),
                         uuid.empty() ? "Attribut clip fehlt." : "clip ist keine gültige UUID."});
    // An attribute the operation does not know is refused instead of ignored, so a misplaced one
    // cannot go unnoticed.
    cases.push_back(
        {op("delete", {{"clip", clip}, {"at", "5"}}), "Unbekanntes Attribut in Schnittoperation."});
    cases.push_back({op("spilt", {{"clip", clip}}), "Nicht unterstützte Schnittoperation: spilt"});
    cases.push_back(
        {op("delete", {{"clip", id(7, 0x07).text()}}),
         "Clip-ID gehört nicht zu dieser Session oder wurde durch einen früheren Schritt entfernt."});
    // right-id may be left out, but giving it empty is an error.
    cases.push_back(
        {op("split", {{"clip", clip}, {"at", "60000"}, {"right-id", ""}}), "Attribut right-id fehlt."});
    // TRUE and an empty ripple are refused, so the spelling matters. 99999999 is below the
    // 720-hour mark but lies past the last clip, which ends at 396,000.
    for (const auto& [start, end, ripple] : std::vector<std::array<std::string, 3>>{
             {"0", "1000", "TRUE"}, {"0", "1000", ""}, {"1000", "1000", "true"}, {"0", "99999999", "false"}})
        cases.push_back({op("delete-range", {{"start", start}, {"end", end}, {"ripple", ripple}}),
                         "Ungültiger Löschbereich oder ripple-Wert."});
    std::string ue;
    // 251 of these two-byte letters are refused, while 250 of them, or 500 bytes, pass in the next
    // test; the limit is therefore not 250 bytes.
    for (int i = 0; i < 251; ++i)
        ue += "ü";
    cases.push_back({op("marker", {{"name", ue}, {"at", "0"}}), "Markername ist zu lang."});
    cases.push_back({op("camera-cut", {{"track", "eins"}, {"at", "0"}}), "Ungültige Kameraspur."});
    for (const auto& c : cases)
        EXPECT_EQ(refusal(s, {c.operation}), "XML-Schritt 1 (" + c.operation.name + "): " + c.error)
            << c.operation.name << " "
            << (c.operation.attributes.empty() ? "" : c.operation.attributes.begin()->second);

    // A clip removed in step 1 is unknown to step 2.
    EXPECT_EQ(refusal(s, {op("delete", {{"clip", clip}}), op("move", {{"clip", clip}, {"at", "0"}})}),
              "XML-Schritt 2 (move): Clip-ID gehört nicht zu dieser Session oder wurde durch einen früheren "
              "Schritt entfernt.");
}

TEST(SessionXMLOperations, AcceptsTheBoundaryForms) {
    const Session s = audioSession();
    // The id text is lowered and used for the split below, so finding the clip must not depend on
    // the case of its hex letters.
    const std::string lower = ExchangeFixtures::id(1, 0xC2).text();
    std::string mixed = lower;
    for (auto& c : mixed)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string ue;
    for (int i = 0; i < 250; ++i)
        ue += "ü";
    const Base::UUID right = id(9, 0xC2);
    // A plus sign, minus zero and leading zeros are read as ordinary numbers. The last step moves
    // the clip that the split before it created, so a step sees the results of earlier ones.
    const auto [edited, lines] = SessionXML::perform(
        {op("marker", {{"name", ue}, {"at", "+48000"}}), op("marker", {{"name", "Null"}, {"at", "-0"}}),
         op("marker", {{"name", "Auch"}, {"at", "00048000"}}),
         op("split", {{"clip", mixed}, {"at", "60000"}, {"right-id", right.text()}}),
         op("move", {{"clip", right.text()}, {"at", "200000"}})},
        s);
    // Chapters end up ordered by position, while the summary lines keep the order of the
    // operations.
    ASSERT_EQ(edited.chapters.size(), 3u);
    EXPECT_EQ(edited.chapters[0].name, "Null");
    EXPECT_EQ(edited.chapters[1].name, ue); // a later marker at the same place goes after
    EXPECT_EQ(edited.chapters[2].name, "Auch");
    EXPECT_EQ(clipOf(edited, right).start, 200'000);
    EXPECT_EQ(lines, (std::vector<std::string>{"Marker: " + ue + " · 00:01.000", "Marker: Null · 00:00.000",
                                               "Marker: Auch · 00:01.000", "Clip trennen · 00:01.250",
                                               "Clip verschieben · 00:04.167"}));

    // An empty list is allowed and returns an equal session without summary lines.
    const auto [same, none] = SessionXML::perform({}, s);
    EXPECT_EQ(same, s);
    EXPECT_TRUE(none.empty());
}

TEST(SessionXMLOperations, CameraCutSwitchesMulticamOnAndLockedGroupsRefuseUnprefixed) {
    Session s = audioSession();
    s.video.enabled = true;
    s.video.assets = {VideoAsset::make(movie, "cam.mov", "Kamera", 480'000, 1'000, 1920, 1080, 25)};
    s.video.tracks = {};
    std::vector<VideoClip> clips;
    // Five tracks with a clip each make the choice of cameras visible, because the camera list
    // below holds three.
    for (std::int64_t t = 1; t <= 5; ++t) {
        s.video.tracks.push_back(VideoTrack::make(t));
        clips.push_back(
            VideoClip::make(id(static_cast<std::uint8_t>(t), 0xC7), movie, "K", 0, 0, 480'000, t));
    }
    s.video.clips = clips;
    s.synchronizeVideoAudio();
    s.validate();
    const auto [cut, lines] = SessionXML::perform({op("camera-cut", {{"track", "4"}, {"at", "96000"}})}, s);
    EXPECT_TRUE(cut.video.multicam.enabled);
    // The track of the cut comes first and the lowest other tracks fill the list up to three, so 3
    // and 5 are left out.
    EXPECT_EQ(cut.video.multicam.cameraTracks, (std::vector<std::int64_t>{4, 1, 2}));
    EXPECT_EQ(cut.video.multicam.camera(96'000), 4);
    EXPECT_EQ(lines, std::vector<std::string>{"Kamera 4 · 00:02.000"});

    Session locked = audioSession();
    locked.editGroups = {EditGroup{id(1, 0xE7), "Gespräch", {trackID}, {1}, true, true}};
    locked.validate();
    EXPECT_EQ(refusal(locked, {op("delete", {{"clip", clipID.text()}})}), "Schnittgruppe gesperrt: Gespräch");
}

// ---- preview ----

std::string documentWith(const Session& s, const std::string& list,
                         const std::string& algorithm = "edit-state-v2", const std::string& print = "") {
    // Starts from a real export and patches it as text: the algorithm attribute, the fingerprint
    // and the edit list can each be changed while the rest stays as written. An empty algorithm
    // removes the attribute; an empty print keeps the session's own fingerprint.
    std::string text = SessionXML::document(s);
    const std::string fingerprint = print.empty() ? SessionXML::fingerprint(s) : print;
    if (algorithm != "edit-state-v2") {
        const auto at = text.find("fingerprint-algorithm=\"edit-state-v2\"");
        // 37 is the length of the attribute searched for: 21 for its name, 2 for the equals sign
        // and opening quote, 13 for the value and 1 for the closing quote.
        text.replace(at, 37, algorithm.empty() ? "" : "fingerprint-algorithm=\"" + algorithm + "\"");
    }
    if (!print.empty())
        text.replace(text.find(SessionXML::fingerprint(s)), 64, print);
    const auto list_ = text.find("<edit-list");
    const auto close = text.find('>', list_);
    // Both spellings of an edit list work: a self-closed tag is replaced by a pair, and after an
    // open tag the operations go in front of what it already holds.
    if (text[close - 1] == '/')
        text.replace(list_, close - list_ + 1, "<edit-list>" + list + "</edit-list>");
    else
        text.insert(close + 1, list);
    return text;
}

TEST(SessionXMLPreview, ChecksTheFingerprintByItsKindAndReportsEveryComparison) {
    const Session s = audioSession();
    std::vector<SessionXMLDiagnostic> seen;
    // The callback collects into seen by reference, so the number and content of the comparisons
    // can be checked after a preview.
    auto record = [&](const SessionXMLDiagnostic& d) { seen.push_back(d); };

    const auto ready = SessionXML::preview(documentWith(s, ""), s, record);
    EXPECT_EQ(ready.operationCount(), 0u);
    EXPECT_EQ(ready.project, s);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].matched);
    EXPECT_EQ(seen[0].reason, "identical edit state");

    auto failure = [&](const std::string& document) {
        seen.clear();
        try {
            SessionXML::preview(document, s, record);
            return std::string();
        } catch (const PodcastError& e) {
            return e.message();
        }
    };
    // rfind with position 0 and a result of 0 tests for a prefix, so the rest of the message is
    // left open.
    EXPECT_EQ(failure(documentWith(s, "", "edit-state-v2", std::string(64, 'a')))
                  .rfind("Die XML gehört zu einem anderen Schnittstand.", 0),
              0u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].matched);
    EXPECT_EQ(seen[0].reason, "edit/media/identity state differs");

    // Without an algorithm attribute the fingerprint is taken for the legacy kind, and the current
    // one in this document then does not match.
    EXPECT_EQ(failure(documentWith(s, "", "")).rfind("Ältere XML-Prüfsumme stimmt nicht", 0), 0u);
    EXPECT_EQ(seen.at(0).algorithm, "legacy-full-state");

    EXPECT_EQ(failure(documentWith(s, "", "md5")), "Unbekannter XML-Fingerprint-Algorithmus: md5");
    EXPECT_EQ(seen.at(0).reason, "unsupported fingerprint algorithm");
    // An unsupported kind is still reported, with the session's current fingerprint as the
    // expected value.
    EXPECT_EQ(seen.at(0).expected, SessionXML::fingerprint(s));
    EXPECT_THROW(SessionXML::preview(documentWith(s, "", "md5"), s), PodcastError);

    // A legacy document that matches is previewed with the current kind's fingerprint.
    const auto legacy = SessionXML::preview(
        documentWith(s, "", "legacy-full-state", SessionXML::legacyFingerprint(s)), s, record);
    EXPECT_EQ(legacy.fingerprint, SessionXML::fingerprint(s));

    // Nothing is read before the session is valid; a refusal before the comparison records nothing.
    Session broken = s;
    broken.tracks[0].clips[0].length = -1;
    EXPECT_THROW(SessionXML::preview("no xml", broken, record), PodcastError);
    // seen still holds entries from the previews above; left in place, they would fail the
    // emptiness check.
    seen.clear();
    EXPECT_THROW(SessionXML::preview("no xml", s, record), PodcastError);
    EXPECT_TRUE(seen.empty());
}

TEST(SessionXMLPreview, ApplyingKeepsRuntimeChangesAndRefusesEditChanges) {
    const Session s = audioSession();
    const auto preview =
        SessionXML::preview(documentWith(s, "<delete clip=\"" + otherClip.text() + "\"/>"), s);
    EXPECT_EQ(preview.applying(s), preview.project);

    Session louder = s;
    // The master level is not part of the edit state: applying accepts this session, carries out
    // the deletion on it and keeps -6.
    louder.masterDB = -6;
    const Session applied = preview.applying(louder);
    EXPECT_EQ(applied.masterDB, -6);
    EXPECT_EQ(applied.tracks[0].clips.size(), 1u);

    Session moved = s;
    moved.tracks[0].clips[0].start += 1;
    try {
        preview.applying(moved);
        ADD_FAILURE();
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(),
                  "Die Session wurde seit der XML-Prüfung geändert. Schnittliste erneut einlesen.");
    }
}

// The writer's document with operations added by python3, through preview and applying, gives the session
// that the model's own functions make.
TEST(SessionXMLPreview, RoundTripOfAnEditedExportEqualsTheModelsEdits) {
    const Session s = audioSession();
    const Base::UUID right = id(9, 0xC2);
    // The raw string is interrupted to insert the two ids. The script copies the child list before
    // removing from it, then prints the whole tree again, so the reader has to cope with
    // ElementTree's own spelling and the loss of comments.
    const std::string script = R"(
import sys, xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
edits = tree.getroot().find('edit-list')
for child in list(edits):
    edits.remove(child)
ET.SubElement(edits, 'split', {'clip': ')" +
                               clipID.text() + R"(', 'at': '72000', 'right-id': ')" + right.text() + R"('})
ET.SubElement(edits, 'move', {'clip': ')" +
                               right.text() + R"(', 'at': '150000'})
ET.SubElement(edits, 'marker', {'name': 'Intro', 'at': '0'})
ET.SubElement(edits, 'delete-range', {'start': '200000', 'end': '250000', 'ripple': 'true'})
sys.stdout.write(ET.tostring(tree.getroot(), encoding='unicode'))
)";
    const auto edited = TestSupport::runPython3(script, SessionXML::document(s));
    if (!edited)
        GTEST_SKIP() << "no python3";
    const auto preview = SessionXML::preview(*edited, s);
    ASSERT_EQ(preview.operationCount(), 4u);

    Session expected = s;
    auto& clips = expected.tracks[0].clips;
    // The same four edits are made here in the same order. The split leaves 48,000 to 72,000 and
    // 72,000 to 144,000; the move then puts the right piece at 150,000 to 222,000.
    auto [left, rest] = Edits::split(clips[0], 72'000);
    rest.id = right;
    clips = std::vector<Clip>{left, rest, clips[1]};
    // movingClips takes a distance, whereas the XML move names a target position.
    expected = expected.movingClips({right}, 150'000 - 72'000, true);
    // The chapter is copied from the preview because a newly made one would differ in its id; its
    // name is therefore checked separately. At 0 it lies before the deleted range and needs no
    // shift.
    expected.chapters.push_back(preview.project.chapters.at(0)); // its id is random
    EXPECT_EQ(expected.chapters[0].name, "Intro");
    // The range cuts the moved clip off at 200,000 and pulls the last one from 300,000 to 250,000.
    expected.tracks[0] = Edits::deleteRange(EditRange::bounds(200'000, 250'000), expected.tracks[0], true);
    expected.validate();
    EXPECT_EQ(preview.applying(s), expected);
}

} // namespace
