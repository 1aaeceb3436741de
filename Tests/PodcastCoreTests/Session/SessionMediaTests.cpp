/*
 * These tests put audio into Session values and check where it lands, how the media pool lists it
 * and which imports are refused. Most start from Session::podcast() and look tracks up by their
 * template names, so renaming a template track breaks them. Assets get random IDs, and expected
 * values are therefore taken from the objects themselves. Refusals go through expectRefused, which
 * compares the session with a copy made beforehand. A few checks use sharesStorageWith to show
 * that an operation with nothing to change has not cloned a list.
 */
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/SessionMedia.hpp"
#include "PodcastCore/Session/StereoImport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace PodcastCore;

namespace {

// The file name is built from the ID, so two assets with the same display name still differ in ID
// and file. Tests rely on this for assets sharing the name "Gleich".
AudioAsset assetOf(std::string name, std::int64_t channels, std::int64_t frames = 48000) {
    auto id = Base::UUID::random();
    return AudioAsset::make(id, id.text() + ".f32", std::move(name), frames, channels, {});
}

// Returns a reference to the first match inside the session, valid only while its track list stays
// unchanged; tests that go on editing copy the ID first. A missing name throws, which fails the
// test instead of comparing with a wrong track.
const Track& named(const Session& s, const std::string& name) {
    for (const auto& t : s.tracks)
        if (t.name == name)
            return t;
    throw std::runtime_error("no track " + name);
}

// Runs a failing operation on the session and checks its message and that nothing changed.
template <class F> void expectRefused(Session& session, const std::string& message, F&& operation) {
    // The copy must come first, because the operation receives the session itself and may alter it
    // before it throws.
    const Session before = session;
    // ADD_FAILURE records the failure without leaving the function, so the comparison at the end
    // runs whether or not an error was thrown. Only PodcastError is caught; an exception of
    // another type passes on to GoogleTest and fails the test.
    try {
        operation(session);
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), message);
    }
    EXPECT_EQ(session, before);
}

} // namespace

TEST(PlacingAudio, ChoosesTheTrackByTheRule) {
    Session s = Session::podcast();
    auto mono = assetOf("Take", 1);
    auto [first, clip1] = s.insert(mono, 0, std::nullopt);
    EXPECT_EQ(first, named(s, "Host").id);
    // The first clip covers 0 to 48000, so Host would be free from 48000 on. The take still goes
    // to Gast 1: without a given track, insert prefers one that holds no clips over a gap in one
    // that does.
    auto [second, clip2] = s.insert(mono, 48000, std::nullopt);
    EXPECT_EQ(second, named(s, "Gast 1").id);
    EXPECT_NE(clip1, clip2);
    EXPECT_EQ(s.assets.size(), 1u); // the same asset is added once
    EXPECT_NO_THROW(s.validate());

    // A given track is a wish, not an order: Host is mono, so the stereo asset moves to the stereo
    // track.
    auto stereo = assetOf("Jingle", 2);
    auto [onto, _] = s.insert(stereo, 0, named(s, "Host").id);
    EXPECT_EQ(onto, named(s, "Intro / Outro").id);

    // With matching channels the given track is used although it already holds a clip, and even
    // though 100 lies inside that clip's 0 to 48000. The new clip is appended, so it is found at
    // the back.
    auto [host, clip3] = s.insert(assetOf("More", 1), 100, named(s, "Host").id);
    EXPECT_EQ(host, named(s, "Host").id);
    ASSERT_EQ(named(s, "Host").clips.size(), 2u);
    const Clip& placed = named(s, "Host").clips.back();
    EXPECT_EQ(placed.id, clip3);
    EXPECT_EQ(placed.start, 100);
    EXPECT_EQ(placed.length, 48000);
    EXPECT_EQ(placed.name, "More");
    EXPECT_FALSE(placed.color || placed.phaseInverted || placed.linkedVideoClipID);

    // A default Session has no tracks, so insert has to create one. It takes name and channel
    // count from the asset.
    Session empty;
    auto [made, clip] = empty.insert(stereo, -5, std::nullopt);
    ASSERT_EQ(empty.tracks.size(), 1u);
    EXPECT_EQ(empty.tracks[0].id, made);
    EXPECT_EQ(empty.tracks[0].name, "Jingle");
    EXPECT_EQ(empty.tracks[0].channels, 2);
    EXPECT_EQ(empty.tracks[0].route, 2);
    EXPECT_EQ(empty.tracks[0].clips[0].id, clip);
    EXPECT_EQ(empty.tracks[0].clips[0].start, -5); // placed unchanged; validation refuses it
    EXPECT_THROW(empty.validate(), PodcastError);
}

TEST(PlacingAudio, FullSessionsAndBadAssetsChangeNothing) {
    Session s;
    // The session starts without tracks and each occupied track forces a new one, so eight inserts
    // use up the eight mono tracks and the ninth is refused.
    for (int i = 0; i < 8; ++i) {
        auto a = assetOf("M", 1);
        s.insert(a, 0, std::nullopt);
    }
    expectRefused(s, "Alle 8 Monospuren sind belegt.",
                  [](Session& x) { x.insert(assetOf("M", 1), 0, std::nullopt); });
    expectRefused(s, "Nur Mono- und Stereo-Audio wird unterstützt.",
                  [](Session& x) { x.insert(assetOf("Six", 6), 0, std::nullopt); });
    // Stereo tracks have their own limit of four, so this insert works although mono is full. With
    // the three from the loop the limit is reached, and the fifth stereo asset is refused.
    auto [track, _] = s.insert(assetOf("S", 2), 0, std::nullopt);
    EXPECT_EQ(s.tracks.back().id, track);
    EXPECT_EQ(s.tracks.back().route, 2);
    for (int i = 0; i < 3; ++i)
        s.insert(assetOf("S", 2), 0, std::nullopt);
    expectRefused(s, "Alle 4 Stereospuren sind belegt.",
                  [](Session& x) { x.insert(assetOf("S", 2), 0, std::nullopt); });

    // None of these 28 tracks came from a mono import; all carry a detachedVideoTrackID. The
    // insert is still refused with the mono message, so that message does not prove that eight
    // mono tracks exist.
    Session wide;
    std::vector<Track> tracks;
    for (int i = 0; i < 28; ++i) {
        auto t = Track::make(Base::UUID::random(), "Cam", 0, 2, 0, 0, 0, false, false, false, 0);
        t.detachedVideoTrackID = 1;
        tracks.push_back(t);
    }
    wide.tracks = tracks;
    expectRefused(wide, "Alle 8 Monospuren sind belegt.",
                  [](Session& x) { x.insert(assetOf("M", 1), 0, std::nullopt); });
}

TEST(MediaPool, ListsSortsAndCounts) {
    Session s = Session::podcast();
    EXPECT_TRUE(s.mediaPool().empty());
    auto a10 = assetOf("Take 10", 1), a9 = assetOf("Take 9", 1), same1 = assetOf("Gleich", 1),
         same2 = assetOf("Gleich", 1), upper = assetOf("zebra", 1), umlaut = assetOf("Äpfel", 1);
    // The pool order is set here: Take 10 before Take 9, and same1 before same2. The sorted list
    // has to reverse the first pair and keep the second.
    for (auto* a : {&a10, &a9, &same1, &same2, &upper, &umlaut})
        s.assets.push_back(*a);
    // Without a track the first insert goes to Host, which is empty, and the second names Host.
    // Both clips count, which gives the two uses checked below.
    s.insert(a9, 0, std::nullopt);
    s.insert(a9, 96000, named(s, "Host").id);

    VideoAsset movie = VideoAsset::make(Base::UUID::random(), "cam.mov", "Gleich", 4800, 1, 1920, 1080, 25);
    auto cameraSound = assetOf("Kamera", 2);
    // Links the sound to the movie. It then sits in the asset pool but is left out of the list:
    // six audio assets and one movie make seven entries, none of them called "Kamera".
    movie.audioAssetID = cameraSound.id;
    s.assets.push_back(cameraSound);
    s.video.assets.push_back(movie);

    auto pool = s.mediaPool();
    std::vector<std::string> names;
    for (const auto& e : pool)
        names.push_back(e.name);
    // Digits compare as numbers, so 9 comes before 10, and Ä sorts with A instead of after Z.
    // Among equal names audio keeps its pool order and the video follows.
    EXPECT_EQ(names, (std::vector<std::string>{"Äpfel", "Gleich", "Gleich", "Gleich", "Take 9", "Take 10",
                                               "zebra"}));
    EXPECT_EQ(pool[1].reference.id, same1.id);
    EXPECT_EQ(pool[2].reference.id, same2.id);
    EXPECT_EQ(pool[3].reference.kind, SessionMediaKind::video);
    EXPECT_EQ(pool[4].uses, 2);
    EXPECT_EQ(pool[3].id(), "video" + movie.id.text());

    // Camera sound: listed once an ordinary track uses it or once it was detached.
    Track camera = Track::make(Base::UUID::random(), "Kamera", 0, 2, 0, 0, 0, false, false, false, 0);
    // videoTrackID marks this as a camera track, and its clip does not count as use. The pool
    // stays at seven entries here, and after the insert below the sound shows one use although two
    // clips refer to it.
    camera.videoTrackID = 1;
    camera.clips.push_back(Clip::make(Base::UUID::random(), cameraSound.id, "K", 0, 0, 100, 0, 0, 0));
    s.tracks.push_back(camera);
    EXPECT_EQ(s.mediaPool().size(), 7u);
    s.insert(cameraSound, 0, std::nullopt);
    auto withSound = s.mediaPool();
    ASSERT_EQ(withSound.size(), 8u);
    EXPECT_EQ(withSound[4].name, "Kamera");
    EXPECT_EQ(withSound[4].uses, 1);
    Session detached = Session::podcast();
    auto loose = cameraSound;
    // The flag alone is enough to list the sound, even with no clip using it; hence two entries
    // and zero uses.
    loose.detachedFromVideo = true;
    detached.assets.push_back(loose);
    detached.video.assets.push_back(movie);
    ASSERT_EQ(detached.mediaPool().size(), 2u);
    EXPECT_EQ(detached.mediaPool()[1].uses, 0);

    // Letter case does not decide between different letters, so "a" comes before "B". It does
    // break ties: "a" and "A" never compare as equal.
    EXPECT_LT(compareMediaNames("a", "B"), 0);
    EXPECT_NE(compareMediaNames("a", "A"), 0);
}

// The pool sorts by collation keys; they must order exactly as the name comparison, equal names kept in pool order.
TEST(MediaPool, OrderAgreesWithTheNameComparison) {
    // The names cover numbers with leading zeros, composed and decomposed é, invalid UTF-8, an
    // empty name and a zero-width space. The string with a NUL needs its length of 3, or it would
    // end after "a". The literal before "b" is split so that the hex escape does not take the b as
    // another digit.
    const std::vector<std::string> names = {
        "Take 10", "take 9", "Take 007", "Take 7", "Äpfel", "Apfel", "apfel", " Apfel", "Straße", "Strasse",
        "e\xCC\x81", "\xC3\xA9", "", "Gleich", "Gleich", "\xFF\xFE kaputt", "a\xC3", std::string("a\0b", 3),
        "a\xE2\x80\x8B" "b", "ab", "Zebra", "zebra", "2. Teil", "10. Teil", "-Teil", "Teil-", "\xF0\x9F\x8E\x99 Intro"};
    Session s = Session::podcast();
    for (const auto& name : names)
        s.assets.push_back(assetOf(name, 1));
    // These pointers lead into s.assets, so the pool must not change before the last comparison.
    std::vector<const AudioAsset*> expected;
    for (const auto& a : s.assets)
        expected.push_back(&a);
    // The sort must be stable: "Gleich" occurs twice, and mediaPool promises pool order for equal
    // names. A plain sort could swap the two and fail at random.
    std::stable_sort(expected.begin(), expected.end(), [](const AudioAsset* a, const AudioAsset* b) {
        return compareMediaNames(a->name, b->name) < 0;
    });
    auto pool = s.mediaPool();
    // Stops the test on a size mismatch, since the loop below indexes expected with positions from
    // pool.
    ASSERT_EQ(pool.size(), expected.size());
    for (std::size_t i = 0; i < pool.size(); ++i)
        EXPECT_EQ(pool[i].reference.id, expected[i]->id) << i << ": " << pool[i].name << " / " << expected[i]->name;
}

TEST(MediaPool, ImportTarget) {
    Session s = Session::podcast();
    const auto host = named(s, "Host").id, guest = named(s, "Gast 1").id, guest2 = named(s, "Gast 2").id,
               intro = named(s, "Intro / Outro").id;
    Track camera = Track::make(Base::UUID::random(), "Kamera", 0, 2, 0, 0, 0, false, false, false, 0);
    camera.videoTrackID = 1;
    s.tracks.push_back(camera);
    struct Case {
        std::int64_t channels;
        std::optional<Base::UUID> explicitTrack, selected;
        std::set<Base::UUID> selection;
        std::optional<Base::UUID> expected;
    };
    // An explicit ordinary track wins, even a stereo track for a mono file. A camera track given
    // explicitly is passed over and the selection decides. The selected track counts if it belongs
    // to the selection and suits the channels: intro takes stereo but not mono, and Host takes
    // stereo only together with exactly one more mono track. Three selected tracks, a selected
    // track outside the selection or an unknown ID give no target.
    const Case cases[] = {
        {1, intro, std::nullopt, {}, intro},
        {2, camera.id, host, {host}, std::nullopt},
        {2, camera.id, intro, {intro}, intro},
        {1, std::nullopt, intro, {intro}, std::nullopt},
        {2, std::nullopt, host, {host, guest}, host},
        {2, std::nullopt, host, {host, guest, guest2}, std::nullopt},
        {2, std::nullopt, host, {guest, guest2}, std::nullopt},
        {1, std::nullopt, std::nullopt, {}, std::nullopt},
        {1, std::nullopt, Base::UUID::random(), {}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(s.audioImportTarget(c.channels, c.explicitTrack, c.selected, c.selection), c.expected) << i;
    }
}

TEST(MediaDrag, PayloadRoundTripAndRefusals) {
    // The quotes in the path force the encoder to escape, so the round trip also covers that.
    SessionMediaDrag drag{"/home/a/Folge \"1\".brisolette", {SessionMediaKind::video, Base::UUID::random()}};
    const std::string text = drag.encoded();
    // Key order and the lack of spaces are part of what is checked: project comes first, and kind
    // comes before id.
    EXPECT_EQ(text.rfind("{\"project\":", 0), 0u);
    EXPECT_NE(text.find("{\"kind\":\"video\",\"id\":\"" + drag.reference.id.text() + "\"}"),
              std::string::npos);
    EXPECT_EQ(SessionMediaDrag::decode(text), drag);
    const std::string id = drag.reference.id.text();
    // In turn: no project, an unknown kind, an ID that is not a UUID, no ID, cut-off JSON, and an
    // array in place of an object. decode answers each with nullopt and does not throw.
    for (const std::string& bad : std::vector<std::string>{
             "{\"reference\":{\"kind\":\"audio\",\"id\":\"" + id + "\"}}",
             "{\"project\":\"/p\",\"reference\":{\"kind\":\"bild\",\"id\":\"" + id + "\"}}",
             "{\"project\":\"/p\",\"reference\":{\"kind\":\"audio\",\"id\":\"kein-uuid\"}}",
             "{\"project\":\"/p\",\"reference\":{\"kind\":\"audio\"}}",
             std::string("{\"project\":\"/p\""),
             std::string("[]"),
         })
        EXPECT_EQ(SessionMediaDrag::decode(bad), std::nullopt) << bad;
}

TEST(StereoImport, ResolvesTheDestination) {
    Session s = Session::podcast();
    const auto host = named(s, "Host").id, g1 = named(s, "Gast 1").id, g2 = named(s, "Gast 2").id,
               g3 = named(s, "Gast 3").id, intro = named(s, "Intro / Outro").id;
    using D = StereoImportDestination;
    struct Case {
        std::optional<Base::UUID> target;
        std::set<Base::UUID> selected;
        D expected;
    };
    // No target, an unknown one or a stereo track gives plain stereo. For a mono target, exactly
    // two selected mono tracks that include it form the pair, in track order: target g2 with Host
    // selected gives (Host, g2). Otherwise the target pairs with the mono track directly below it,
    // as when three are selected, one of the two is stereo, or the target is not among them.
    const Case cases[] = {
        {std::nullopt, {host, g1}, D::stereo()},
        {Base::UUID::random(), {host, g1}, D::stereo()},
        {intro, {host, g1}, D::stereo()},
        {g2, {host, g2}, D::monoPair(host, g2)},
        {host, {host, g2}, D::monoPair(host, g2)},
        {host, {host}, D::monoPair(host, g1)},
        {host, {host, g1, g2}, D::monoPair(host, g1)},
        {host, {host, intro}, D::monoPair(host, g1)},
        {host, {g1, g2}, D::monoPair(host, g1)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(D::resolve(s, cases[i].target, cases[i].selected), cases[i].expected) << i;
    const std::string message = "Stereo auf Mono benötigt zwei ausgewählte Monospuren oder eine weitere "
                                "Monospur direkt unter dem Ziel.";
    try {
        // Gast 3 is selected alone and has no mono track directly below, so neither way of forming
        // a pair works.
        D::resolve(s, g3, {g3});
        ADD_FAILURE();
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), message);
    }
}

namespace {
// Every call makes three new assets of equal length: the stereo original and two mono halves.
// Tests then spoil a single property to provoke one particular refusal.
StereoImportFiles splitFiles(std::int64_t frames = 48000) {
    auto original = assetOf("Interview", 2, frames);
    auto left = assetOf("Interview · L", 1, frames);
    auto right = assetOf("Interview · R", 1, frames);
    return {original, left, right};
}
} // namespace

TEST(StereoImport, PlacesBothHalvesOrChangesNothing) {
    Session s = Session::podcast();
    const auto host = named(s, "Host").id, g1 = named(s, "Gast 1").id, g2 = named(s, "Gast 2").id,
               intro = named(s, "Intro / Outro").id;
    s.tracks[2].pan = 0.2; // Gast 2
    auto files = splitFiles();
    // The returned track and clip are those of the left half; the right half has to be looked up
    // on its own track. The original joins the pool first although no clip uses it, followed by
    // left and right, which makes three assets.
    auto [track, clip] = s.insertStereoPair(files, 0, host, g1);
    EXPECT_EQ(track, host);
    EXPECT_EQ(named(s, "Host").clips.back().id, clip);
    EXPECT_EQ(named(s, "Host").pan, -1.0);
    EXPECT_EQ(named(s, "Gast 1").pan, 1.0);
    EXPECT_EQ(named(s, "Gast 1").clips.back().assetID, files.right.id);
    ASSERT_EQ(s.assets.size(), 3u);
    EXPECT_EQ(s.assets[0], files.original);
    EXPECT_EQ(s.assets[2], files.right);
    EXPECT_NO_THROW(s.validate());

    // Pans stay on tracks with clips or set off the centre; 0.00005 counts as centre.
    s.tracks[3].pan = 0.00005; // Gast 3
    // Gast 2 was set to 0.2 earlier and keeps it, while the nearly centred Gast 3 is moved fully
    // to the right.
    s.insertStereoPair(splitFiles(), 10, g2, named(s, "Gast 3").id);
    EXPECT_EQ(named(s, "Gast 2").pan, 0.2);
    EXPECT_EQ(named(s, "Gast 3").pan, 1.0);
    // Both tracks already hold clips, and that does not rule them out as a pair.
    s.insertStereoPair(splitFiles(), 96000, host, g1);
    EXPECT_EQ(named(s, "Host").clips.size(), 2u);

    const std::string pair = "Ungültiges Stereo-/Monospurpaar.";
    const std::string replaces = "Stereo-Import darf vorhandene Medien nicht ersetzen.";
    Session fresh = Session::podcast();
    const auto h = named(fresh, "Host").id, f1 = named(fresh, "Gast 1").id,
               in = named(fresh, "Intro / Outro").id;
    // Each variant breaks one condition: the right half is one frame short (47999 against 48000),
    // a file name is reused, both halves share an ID, or the original is mono.
    auto shorter = splitFiles();
    shorter.right.frames -= 1;
    auto sharedName = splitFiles();
    sharedName.left.filename = files.left.filename;
    auto sameIDs = splitFiles();
    sameIDs.right.id = sameIDs.left.id;
    auto monoOriginal = splitFiles();
    monoOriginal.original.channels = 1;
    expectRefused(fresh, pair, [&](Session& x) { x.insertStereoPair(splitFiles(), -1, h, f1); });
    expectRefused(fresh, pair, [&](Session& x) { x.insertStereoPair(splitFiles(), 0, h, h); });
    expectRefused(fresh, pair, [&](Session& x) { x.insertStereoPair(splitFiles(), 0, in, f1); });
    expectRefused(fresh, pair,
                  [&](Session& x) { x.insertStereoPair(splitFiles(), 0, h, Base::UUID::random()); });
    expectRefused(fresh, pair, [&](Session& x) { x.insertStereoPair(shorter, 0, h, f1); });
    expectRefused(fresh, pair, [&](Session& x) { x.insertStereoPair(monoOriginal, 0, h, f1); });
    expectRefused(fresh, replaces, [&](Session& x) { x.insertStereoPair(sameIDs, 0, h, f1); });
    // Only now is files.left in this pool, so sharedName clashes by file name although its ID is
    // new. The refusals before this line must not depend on it.
    fresh.assets.push_back(files.left);
    const Session snapshot = fresh;
    expectRefused(fresh, replaces, [&](Session& x) { x.insertStereoPair(sharedName, 0, h, f1); });
    EXPECT_TRUE(fresh.assets.sharesStorageWith(snapshot.assets)); // checking never clones the pool
    fresh.assets.push_back(files.original);
    expectRefused(fresh, replaces, [&](Session& x) {
        auto again = splitFiles();
        again.original = files.original;
        x.insertStereoPair(again, 0, h, f1);
    });
    (void)intro;

    Session crowded = Session::podcast();
    std::vector<AudioAsset> many;
    // With 9998 assets the three new ones would bring the pool to 10001. The refusal then has a
    // different message from a bad pair, and none of the three may stay behind.
    for (int i = 0; i < 9998; ++i)
        many.push_back(assetOf("A", 1));
    crowded.assets = many;
    expectRefused(crowded, "Ungültiges oder nicht unterstütztes Projekt.", [&](Session& x) {
        x.insertStereoPair(splitFiles(), 0, named(x, "Host").id, named(x, "Gast 1").id);
    });
}

TEST(StereoImport, UpdatesOldTemplateLabels) {
    // Track names are replaced only on an exact match of the whole name: "remote" and "Remote 2"
    // stay. For subgroups the position matters too, as "Musik" stays in the first and becomes
    // "Intro/Outro" in the second.
    Session s = Session::podcast();
    s.tracks[0].name = "Remote";
    s.tracks[1].name = "remote";
    s.tracks[2].name = "Remote 2";
    s.tracks[7].name = "Atmosphäre";
    s.subgroups[0].name = "Musik";
    s.subgroups[1].name = "Musik";
    s.subgroups[2].name = "Einspieler";
    s.subgroups[3].name = "Gast3";
    s.updateTemplateLabels();
    EXPECT_EQ(s.tracks[0].name, "Gast 3");
    EXPECT_EQ(s.tracks[1].name, "remote");
    EXPECT_EQ(s.tracks[2].name, "Remote 2");
    EXPECT_EQ(s.tracks[7].name, "FX");
    EXPECT_EQ(s.subgroups[0].name, "Musik");
    EXPECT_EQ(s.subgroups[1].name, "Intro/Outro");
    EXPECT_EQ(s.subgroups[2].name, "Musik");
    EXPECT_EQ(s.subgroups[3].name, "FX");
    // The third subgroup is now called "Musik", an old label in the second. A second run must
    // leave it alone, which it would not if the position were ignored.
    const Session once = s;
    s.updateTemplateLabels();
    EXPECT_EQ(s, once);
    EXPECT_TRUE(s.tracks.sharesStorageWith(once.tracks)); // nothing to rename: no clone
}

TEST(SessionEdits, EditedTracksStillValidate) {
    Session s = Session::podcast();
    auto take = assetOf("Take", 1, 96000);
    s.insert(take, 0, std::nullopt);
    const std::size_t host = 0;
    Session edited = s;
    // Splitting the 96000-frame take at 48000 gives two halves of 48000. They replace the original
    // clip together, so the track never holds the whole and a half at once.
    auto [left, right] = Edits::split(edited.tracks[host].clips[0], 48000);
    edited.tracks[host].clips = {left, right};
    EXPECT_NO_THROW(edited.validate());
    // The range 10000 to 20000 lies entirely inside the left half. The edited track is returned
    // and has to be assigned back.
    edited.tracks[host] = Edits::deleteRange(EditRange(10000, 20000), edited.tracks[host], true);
    EXPECT_NO_THROW(edited.validate());
    // Uses the first clip left by the previous step, so the order of these edits matters; each
    // result is validated before the next edit builds on it.
    edited.tracks[host] = Edits::rippleDelete(edited.tracks[host].clips[0].id, edited.tracks[host]);
    EXPECT_NO_THROW(edited.validate());
    EXPECT_EQ(s.tracks[host].clips.size(), 1u); // the snapshot is untouched
    EXPECT_EQ(s.tracks[host].clips[0].length, 96000);
}
