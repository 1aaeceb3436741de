// The media pool browser offscreen on real sessions: rows and their texts, search, heights, the drag
// payload and its refusals, rebuilding only for session changes, and putting media back on the timeline
// (a stereo medium split onto two mono tracks from a real media file among them).

#include "KorvelPodcast/Editing/SessionMediaInsertion.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Window/SessionMediaBrowser.hpp"
#include "KorvelPodcast/Window/StudioInspector.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"

#include "PodcastCore/Session/SessionMedia.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TempFolder.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AudioAsset;
using PodcastCore::Clip;
using PodcastCore::Session;
using PodcastCore::SessionMediaKind;
using PodcastCore::SessionMediaReference;

namespace {

// The id comes from n and a fixed second argument, and the helpers for clips and pictures pass
// different ones, so asset 1 and clip 1 are built from different inputs. The file name is derived
// from the id, not from the shown name, which is why files on disk are looked up through
// a.filename.
AudioAsset asset(std::uint8_t n, const std::string& name, std::int64_t frames, std::int64_t channels) {
    Base::UUID id = TestSupport::fixedID(n, 0xA0);
    return AudioAsset::make(id, id.text() + ".f32", name, frames, channels, {});
}

// The clip starts at the head of the medium and is capped at 48000 frames: Interview with 3132000
// frames gives a one second clip, and a medium shorter than that would be used whole.
Clip clipOf(const AudioAsset& a, std::uint8_t n, std::int64_t start) {
    return Clip::make(TestSupport::fixedID(n, 0xC0), a.id, a.name, start, 0,
                      std::min<std::int64_t>(a.frames, 48000), 0, 0, 0);
}

PodcastCore::VideoAsset picture(std::uint8_t n, const std::string& name, bool still) {
    PodcastCore::VideoAsset v =
        PodcastCore::VideoAsset::make(TestSupport::fixedID(n, 0xB0), still ? "bild.png" : "film.mov", name,
                                      48000 * 5, 1000, 1920, 1080, 25);
    if (still)
        v.stillImage = true;
    return v;
}

// A reference carries just kind and id, so it can outlive its medium. Whether it still resolves is
// decided against the session at insertion time.
SessionMediaReference audioRef(const AudioAsset& a) {
    return {SessionMediaKind::audio, a.id};
}

// Interview (65.25 s, used twice), Musik (stereo, unused), a still picture.
Session pooled() {
    // The order matters because the tests index into it: assets[0] is Interview, assets[1] is
    // Musik and video.assets[0] is Logo. Tracks 0 and 1 each hold one clip. At 48000 frames per
    // second, 3132000 frames read as 01:05.250 and 96000 as 00:02.000.
    Session s = Session::podcast();
    AudioAsset interview = asset(1, "Interview", 3132000, 1);
    AudioAsset music = asset(2, "Musik", 96000, 2);
    s.assets.push_back(interview);
    s.assets.push_back(music);
    s.tracks[0].clips.push_back(clipOf(interview, 1, 0));
    s.tracks[1].clips.push_back(clipOf(interview, 2, 96000));
    s.video.assets.push_back(picture(3, "Logo", true));
    return s;
}

} // namespace

// Each test calls start() once to get a store with a session and a visible browser on it, then
// acts on either side and compares the rows, the store and the status text. The inspector test is
// the exception: it leaves browser null and looks up the one inside the inspector.
class SessionMediaBrowserTest : public SessionTest {
  protected:
    std::unique_ptr<SessionMediaBrowser> browser;

    StudioStore& start(Session session) {
        StudioStore& s = makeSessionStore();
        // The session is set before the browser is built, so the browser's first look at the store
        // already finds the media. Tests that count rebuilds take their baseline after this.
        s.setSession(std::move(session));
        browser = std::make_unique<SessionMediaBrowser>(s);
        browser->resize(260, 400);
        // Needed even offscreen: isVisible() stays false for a child whose window was never shown,
        // and the hint test relies on it.
        browser->show();
        return s;
    }
    // Name and detail are joined in model order, so one vector comparison checks the sorting, the
    // names and the usage texts together.
    std::vector<std::string> shown() {
        std::vector<std::string> names;
        for (const auto& row : browser->model().entries())
            names.push_back(row.name + " | " + row.detail());
        return names;
    }
    // Lookups go by object name, so renaming mediaSearch or mediaCount in the widget breaks these
    // helpers at run time, not at compile time. setText() emits textChanged but not textEdited, so
    // the filter has to react to the former.
    void search(const char* text) { browser->findChild<QLineEdit*>("mediaSearch")->setText(text); }
    std::string count() { return browser->findChild<QLabel*>("mediaCount")->text().toStdString(); }

    // The whole stereo medium as a float file in the work folder, as an import leaves it.
    void writeStereo(const AudioAsset& a) {
        std::string media = PodcastCore::SessionPaths::media(store->workRoot());
        ::mkdir(media.c_str(), 0755);
        // Two interleaved floats per frame: Musik's 96000 frames become 192000 samples, or 768000
        // bytes.
        std::vector<float> samples(static_cast<std::size_t>(a.frames * 2));
        // Even indices are the first channel and odd ones the second. The differing levels keep
        // the channels distinguishable.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i % 2 == 0 ? 0.5f : -0.25f);
        // The file is raw float memory without a header. The byte count is passed explicitly
        // because 0.5f contains zero bytes, which would end a string built from the pointer alone.
        TestSupport::writeFile(
            PodcastCore::SessionPaths::join(media, a.filename),
            std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)));
    }

    void TearDown() override {
        // The browser was built on the store, so it has to go before the base fixture tears its
        // part down.
        browser.reset();
        SessionTest::TearDown();
    }
};

TEST_F(SessionMediaBrowserTest, RowsSearchAndHeights) {
    start(pooled());
    // Audio and video media share one list in name order: Logo sits between the two audio files
    // although it comes from a separate asset list. A still shows "Standbild" in place of a
    // duration.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Interview | 01:05.250 · 2 Clips",
                                                 "Logo | Standbild · Nicht verwendet",
                                                 "Musik | 00:02.000 · Nicht verwendet"}));
    EXPECT_EQ(count(), "3");
    EXPECT_EQ(browser->scrollArea().maximumHeight(), 200);
    // This refers into the model's own list, so it is read before the searches below change that
    // list.
    const SessionMediaRow& logo = browser->model().entries()[1];
    EXPECT_TRUE(logo.still);
    EXPECT_EQ(logo.id, "video" + logo.reference.id.text());
    EXPECT_EQ(browser->model().index(0).data(Qt::ToolTipRole).toString().toStdString(),
              "Interview · in passende Spur ziehen oder doppelklicken");

    // The three texts cover a match that ignores case, one at the end of a name and one in the
    // middle. Each search replaces the previous text, so the filters do not add up.
    for (const char* text : {"INTER", "view", "usi"}) {
        search(text);
        ASSERT_EQ(browser->model().entries().size(), 1u) << text;
    }
    search("nichts");
    EXPECT_TRUE(browser->model().entries().empty());
    EXPECT_EQ(count(), "3"); // the header counts the whole pool
    // The height follows the filtered rows, not the pool: with no match it drops to the same 55 as
    // for an empty session while the count stays at 3.
    EXPECT_EQ(browser->scrollArea().maximumHeight(), 55);
}

TEST_F(SessionMediaBrowserTest, AnEmptySessionShowsTheHint) {
    start(Session::podcast());
    EXPECT_EQ(count(), "0");
    EXPECT_EQ(browser->scrollArea().maximumHeight(), 55);
    auto* hint = browser->findChild<QLabel*>("mediaEmpty");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
}

TEST_F(SessionMediaBrowserTest, RowsFollowOnlySessionChanges) {
    StudioStore& s = start(pooled());
    // Building and showing the browser may already count as rebuilds, so the checks compare
    // against this value, not against zero.
    std::int64_t before = browser->rebuilds();
    for (int i = 0; i < 100; ++i)
        studioStatus(s).setStatus("Status " + std::to_string(i));
    EXPECT_EQ(browser->rebuilds(), before);
    // Deleting both clips keeps the medium listed, now unused.
    Session next = s.session();
    next.tracks[0].clips.clear();
    next.tracks[1].clips.clear();
    // Both tracks were changed on a copy and arrive in one setSession() call, hence exactly one
    // rebuild.
    s.setSession(next);
    EXPECT_EQ(browser->rebuilds(), before + 1);
    EXPECT_EQ(shown().front(), "Interview | 01:05.250 · Nicht verwendet");
}

TEST_F(SessionMediaBrowserTest, TheDragPayloadAndItsRefusals) {
    StudioStore& s = start(pooled());
    // Qt leaves the object returned by mimeData() to the caller, so the test takes ownership here.
    std::unique_ptr<QMimeData> data(browser->model().mimeData({browser->model().index(0)}));
    ASSERT_TRUE(data);
    const QString type = "com.korvelbrenhal.session-media";
    EXPECT_EQ(data->formats(), (QStringList{type, SessionMediaTransfer::tokenType}));
    std::string json = data->data(type).toStdString();
    // The order of the keys in the text is part of the check. A missing "project" fails as well,
    // because find() then returns npos, the largest possible value.
    EXPECT_LT(json.find("\"project\""), json.find("\"reference\"")) << json;
    EXPECT_NE(json.find(s.workRoot()), std::string::npos);
    auto accepted = SessionMediaTransfer::accept(data.get(), s);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, audioRef(s.session().assets[0]));

    // Another run's token, another session's folder, or no token: refused without a word.
    std::unique_ptr<QMimeData> otherRun(SessionMediaTransfer::mimeData(*accepted, s));
    // Starting from a complete payload and replacing one format leaves the token as the sole
    // reason for the refusal. The next two cases isolate the missing token and the foreign folder
    // in the same way.
    otherRun->setData(SessionMediaTransfer::tokenType, "anderer-lauf");
    EXPECT_FALSE(SessionMediaTransfer::accept(otherRun.get(), s));
    std::unique_ptr<QMimeData> noToken(new QMimeData);
    noToken->setData(type, data->data(type));
    EXPECT_FALSE(SessionMediaTransfer::accept(noToken.get(), s));
    std::unique_ptr<QMimeData> otherFolder(SessionMediaTransfer::mimeData(*accepted, s));
    PodcastCore::SessionMediaDrag drag{"/anderswo", *accepted};
    otherFolder->setData(type, QByteArray::fromStdString(drag.encoded()));
    EXPECT_FALSE(SessionMediaTransfer::accept(otherFolder.get(), s));
    EXPECT_EQ(studioStatus(s).status(), StudioStatus::initialStatus);
}

TEST_F(SessionMediaBrowserTest, DoubleClickPutsAMonoMediumOnTheSelectedTrack) {
    StudioStore& s = start(pooled());
    // Copied, not referenced, because the insertion changes the session. Track 3 has no clips in
    // pooled(), so the counts below start from zero.
    const Base::UUID gast3 = s.session().tracks[3].id;
    s.selection().setSelectedTrack(gast3);
    s.setCursor(48000);
    std::int64_t undo = undoCounts(s).undoCount();
    browser->insertAtCursor(audioRef(s.session().assets[0]));
    EXPECT_EQ(studioStatus(s).status(), "Session-Medium eingesetzt · vorhandene Datei wiederverwendet.");
    ASSERT_EQ(s.session().tracks[3].clips.size(), 1u);
    // This refers into the live session and must not be used after the undo below, which empties
    // the clip list.
    const Clip& placed = s.session().tracks[3].clips[0];
    EXPECT_EQ(placed.start, 48000);
    // The whole medium is placed, 3132000 frames, unlike the one second clips that clipOf() makes.
    EXPECT_EQ(placed.length, 3132000);
    EXPECT_EQ(s.selection().selectedClip(), placed.id);
    EXPECT_EQ(s.session().assets.size(), 2u); // reused, not copied
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(shown().front(), "Interview | 01:05.250 · 3 Clips");
    s.undo();
    EXPECT_TRUE(s.session().tracks[3].clips.empty());
}

TEST_F(SessionMediaBrowserTest, AStereoMediumIsNeverSplitWithoutATrack) {
    StudioStore& s = start(pooled());
    const Session before = s.session();
    const AudioAsset music = s.session().assets[1];
    // A mono track selected: not split, onto the first empty stereo track.
    s.selection().setSelectedTrack(s.session().tracks[0].id);
    // No target track is passed here, so the selection is all that could steer the choice. A
    // selected mono track does not count as a request to split; that takes an explicit target, as
    // in the next test.
    auto prepared = sessionMediaInsertion(s, audioRef(music), 0, std::nullopt, std::nullopt);
    ASSERT_EQ(prepared.kind, SessionMediaInsertion::Kind::audio);
    EXPECT_EQ(prepared.track, s.session().tracks[4].id);
    // A stereo track selected: onto that track.
    s.selection().setSelectedTrack(s.session().tracks[6].id);
    prepared = sessionMediaInsertion(s, audioRef(music), 0, std::nullopt, std::nullopt);
    EXPECT_EQ(prepared.track, s.session().tracks[6].id);
    EXPECT_EQ(s.session(), before) << "preparing changes nothing";
}

TEST_F(SessionMediaBrowserTest, AStereoMediumDroppedOnAMonoTrackIsSplitOntoThePair) {
    StudioStore& s = start(pooled());
    const Session before = s.session();
    const AudioAsset music = s.session().assets[1];
    // The split reads the samples from disk, so the medium needs a real file here. The failure
    // test further down leaves it out on purpose.
    writeStereo(music);
    const Base::UUID host = s.session().tracks[0].id, gast1 = s.session().tracks[1].id;
    // The named mono track becomes the left side and the track directly below it the right.
    // Existing clips do not prevent this: the new ones span 4800 to 100800 and overlap the
    // Interview clips at 0 and 96000.
    auto prepared = sessionMediaInsertion(s, audioRef(music), 4800, host, std::nullopt);
    ASSERT_EQ(prepared.kind, SessionMediaInsertion::Kind::stereoPair);
    EXPECT_EQ(prepared.left, host);
    EXPECT_EQ(prepared.right, gast1);
    std::int64_t undo = undoCounts(s).undoCount();
    installSessionMediaInsertion(s, prepared);
    // Installing a pair returns before the work is done, and editing stays locked until settle()
    // has let it finish. The session is therefore checked after that.
    EXPECT_TRUE(s.isBusy());
    EXPECT_FALSE(s.canEdit());
    ASSERT_TRUE(settle());
    EXPECT_EQ(studioStatus(s).status(), "Stereo verlustfrei als L/R auf zwei Monospuren eingesetzt.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // Interview, Musik and two new mono media: the stereo original stays in the pool.
    EXPECT_EQ(s.session().assets.size(), 4u);
    ASSERT_EQ(s.session().tracks[0].clips.size(), 2u);
    ASSERT_EQ(s.session().tracks[1].clips.size(), 2u);
    EXPECT_EQ(s.session().tracks[0].clips[1].start, 4800);
    EXPECT_EQ(s.selection().selectedClip(), s.session().tracks[0].clips[1].id);
    for (const auto& a : s.session().assets) {
        struct stat st {};
        // stat() gives 0 for a file that exists and -1 otherwise. Interview never got a file in
        // this test, so -1 is expected there; Musik and both new halves must be on disk.
        EXPECT_EQ(
            ::stat(PodcastCore::SessionPaths::join(PodcastCore::SessionPaths::media(s.workRoot()), a.filename)
                       .c_str(),
                   &st),
            a.id == s.session().assets[0].id ? -1 : 0)
            << a.name;
    }
    // One undo takes back both clips and both new assets, since the session must equal the earlier
    // copy in full.
    s.undo();
    EXPECT_EQ(s.session(), before);
}

TEST_F(SessionMediaBrowserTest, AFailedSplitCommitsNothing) {
    StudioStore& s = start(pooled());
    const Session before = s.session();
    std::int64_t undo = undoCounts(s).undoCount();
    // No media file behind the stereo medium: the split fails on the worker.
    insertPoolStereo(s, before.assets[1], 0, before.tracks[0].id, before.tracks[1].id, std::nullopt);
    ASSERT_TRUE(settle());
    // rfind() with position 0 tests for a prefix. The rest of the message describes the cause and
    // is left open.
    EXPECT_EQ(studioStatus(s).status().rfind("Stereo-Aufteilung fehlgeschlagen: ", 0), 0u)
        << studioStatus(s).status();
    // A failure has to release the busy state too, because editing is refused while it is set.
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
}

TEST_F(SessionMediaBrowserTest, RefusedInsertionsChangeNothing) {
    Session base = pooled();
    // The video medium stays in the pool but has no track to go to, which sets up the last case in
    // the table.
    base.video.tracks.clear();
    StudioStore& s = start(base);
    // Track 3 is the last mono track and track 4 is stereo, so there is no mono partner directly
    // below it for a split.
    const Base::UUID lowestMono = s.session().tracks[3].id;
    s.selection().setSelectedTrack(lowestMono);
    const Session before = s.session();
    std::int64_t undo = undoCounts(s).undoCount();
    struct Case {
        SessionMediaReference reference;
        std::optional<Base::UUID> track;
        std::string message;
    };
    const Case cases[] = {
        {{SessionMediaKind::audio, Base::UUID::random()},
         std::nullopt,
         "Audiodatei ist nicht mehr in dieser Session."},
        {{SessionMediaKind::video, Base::UUID::random()},
         std::nullopt,
         "Videodatei ist nicht mehr in dieser Session."},
        {audioRef(before.assets[1]), lowestMono,
         "Stereo auf Mono benötigt zwei ausgewählte Monospuren oder eine weitere Monospur direkt unter dem "
         "Ziel."},
        {{SessionMediaKind::video, before.video.assets[0].id},
         std::nullopt,
         "Diese Session hat keine Videospur für das Medium."},
    };
    for (const Case& c : cases) {
        try {
            (void)sessionMediaInsertion(s, c.reference, std::nullopt, c.track, std::nullopt);
            // Reached when nothing was thrown; the expected message then names the case that
            // slipped through.
            ADD_FAILURE() << c.message;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    s.selection().setSelectedTrack(lowestMono);
    // The same refusal through the widget does not throw at the caller: it ends as a status text
    // with a prefix, and selection, session and undo count stay as they were.
    browser->insertAtCursor({SessionMediaKind::audio, Base::UUID::random()});
    EXPECT_EQ(studioStatus(s).status(),
              "Medium konnte nicht eingesetzt werden: Audiodatei ist nicht mehr in dieser Session.");
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(s.selection().selectedTrack(), lowestMono);
    EXPECT_FALSE(s.selection().selectedClip());
}

TEST_F(SessionMediaBrowserTest, AVideoMediumGoesOntoTheFirstVideoTrack) {
    Session base = pooled();
    // The film reuses number 3 and so takes the id the still had. start() receives a copy, so base
    // stays usable for the reference below.
    base.video.assets[0] = picture(3, "Film", false);
    StudioStore& s = start(base);
    // A selection that points at no existing track must not make the insertion fail; it falls back
    // to the first video track.
    s.selection().setSelectedVideoTrack(99); // no such track
    auto prepared = sessionMediaInsertion(s, {SessionMediaKind::video, base.video.assets[0].id}, 0,
                                          std::nullopt, std::nullopt);
    ASSERT_EQ(prepared.kind, SessionMediaInsertion::Kind::video);
    installSessionMediaInsertion(s, prepared);
    ASSERT_EQ(s.session().video.clips.size(), 1u);
    EXPECT_EQ(s.session().video.clips[0].trackID, s.session().video.tracks.front().id);
    EXPECT_EQ(studioStatus(s).status(), "Session-Medium eingesetzt · vorhandene Datei wiederverwendet.");
}

// The inspector carries the pool below "Arbeitsordner öffnen": a medium whose only clip was undone goes
// back onto the timeline from the window, and the list takes no input while editing is not possible.
TEST_F(SessionMediaBrowserTest, TheInspectorCarriesThePoolSoAnUndoneMediumComesBack) {
    Session session = pooled();
    session.tracks[0].clips.clear();
    session.tracks[1].clips.clear();
    // The store is set up by hand instead of through start(), because the inspector brings its own
    // browser.
    StudioStore& s = makeSessionStore();
    s.setSession(session);
    StudioInspector inspector(s);
    inspector.resize(290, 1400);
    inspector.show();
    auto* pool = inspector.findChild<SessionMediaBrowser*>();
    ASSERT_NE(pool, nullptr);
    auto* folder = inspector.findChild<QPushButton*>("openWorkFolder");
    ASSERT_NE(folder, nullptr);
    // Both positions are mapped into the inspector, since y values relative to different parents
    // could not be compared. A larger y is further down.
    EXPECT_GT(pool->mapTo(&inspector, QPoint(0, 0)).y(), folder->mapTo(&inspector, QPoint(0, 0)).y());
    EXPECT_TRUE(pool->isVisibleTo(&inspector));
    ASSERT_FALSE(pool->model().entries().empty());
    EXPECT_EQ(pool->model().entries().front().name, "Interview");

    s.selection().setSelectedTrack(s.session().tracks[0].id);
    s.setCursor(0);
    // The signal is emitted directly, so this checks the connection from list to insertion without
    // depending on mouse handling.
    emit pool->list().doubleClicked(pool->model().index(0));
    ASSERT_EQ(s.session().tracks[0].clips.size(), 1u);
    EXPECT_EQ(s.session().tracks[0].clips[0].assetID, s.session().assets[0].id);
    s.undo();
    EXPECT_TRUE(s.session().tracks[0].clips.empty());
    // Undone, it is still in the pool and comes back the same way.
    emit pool->list().doubleClicked(pool->model().index(0));
    EXPECT_EQ(s.session().tracks[0].clips.size(), 1u);

    // The whole pool widget is disabled while the store is busy and comes back without a new
    // session being set.
    s.setIsBusy(true);
    EXPECT_FALSE(pool->isEnabled());
    s.setIsBusy(false);
    EXPECT_TRUE(pool->isEnabled());
}
