// The track, title and chapter commands: limits and names, undo keys, camera sound, removal with what
// refers to the track, the model's refusals, and the chapter dialog and JSON export.

#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;
using PodcastCore::Track;

namespace {

// Each track gets a fresh random id, so tracks that share a name remain distinct. Callers turn one
// into camera sound by setting videoTrackID afterwards.
Track plainTrack(const std::string& name, std::int64_t channels) {
    return Track::make(Base::UUID::random(), name, 0, channels, 1, 0, 0, false, false, false, 0);
}

// Keeps the other settings of the podcast session and drops just its tracks, so that names and
// limits are counted from zero.
Session emptySession() {
    Session s = Session::podcast();
    s.tracks.clear();
    return s;
}

// The names come in session order, so comparing the list checks where a track was placed as well
// as what it is called.
std::vector<std::string> trackNames(const Session& s) {
    std::vector<std::string> names;
    for (const auto& t : s.tracks)
        names.push_back(t.name);
    return names;
}

} // namespace

using TrackCommands = StoreTest;

TEST_F(TrackCommands, NewTracksAreNamedByTheirKindsCountAndSelected) {
    StudioStore& s = makeStore();
    s.setSession(emptySession());
    // Set so that the test can see it go: adding a track selects the new one and clears the edit
    // range.
    s.setEditRange(PodcastCore::EditRange{0, 100});
    for (int i = 0; i < 3; ++i)
        Editing::addTrack(s, 1);
    Editing::addTrack(s, 2);
    EXPECT_EQ(trackNames(s.session()), (std::vector<std::string>{"Mono 1", "Mono 2", "Mono 3", "Stereo 1"}));
    const Track& stereo = s.session().tracks[3];
    EXPECT_EQ(stereo.route, 2);
    EXPECT_EQ(s.session().tracks[0].route, 1);
    EXPECT_EQ(stereo.displayHeight, 222);
    EXPECT_EQ(stereo.inserts.size(), 4u);
    EXPECT_EQ(s.selection().selectedTrack(), stereo.id);
    EXPECT_EQ(s.selection().selectedTracks(), std::set<Base::UUID>{stereo.id});
    EXPECT_FALSE(s.editRange().has_value());
    // The clock never moved between the four additions, yet each is its own step. Adding tracks
    // does not merge the way repeated edits of one property do.
    EXPECT_EQ(undoCounts(s).undoCount(), 4);

    Editing::removeTrack(s, s.session().tracks[1].id);
    EXPECT_EQ(studioStatus(s).status(), "Audiospur entfernt · Rückgängig verfügbar.");
    // The number is the count of that kind plus one, not the next unused number. With Mono 2 gone
    // two mono tracks remain, so the new one is called Mono 3 although that name is already taken.
    // Names are therefore not unique, and tracks have to be told apart by id.
    Editing::addTrack(s, 1);
    EXPECT_EQ(trackNames(s.session()), (std::vector<std::string>{"Mono 1", "Mono 3", "Stereo 1", "Mono 3"}));
}

// Each row loads a session, adds one track and expects either one more track and one more step, or
// a message with session and stack untouched. Asking for three channels is refused with the stereo
// message even in an empty session, so that message does not prove that four stereo tracks exist.
TEST_F(TrackCommands, TrackLimits) {
    StudioStore& s = makeStore();
    Session eightMono = emptySession();
    for (int i = 0; i < 8; ++i)
        eightMono.tracks.push_back(plainTrack("M", 1));
    // 8 mono, 4 stereo and 16 camera sound tracks: 28 in all.
    Session full = eightMono;
    for (int i = 0; i < 4; ++i)
        full.tracks.push_back(plainTrack("S", 2));
    for (int i = 0; i < 16; ++i) {
        Track camera = plainTrack("Kamera", 2);
        // The video track id is what makes this camera sound. The ids start at 1 and differ from
        // track to track.
        camera.videoTrackID = i + 1;
        full.tracks.push_back(camera);
    }
    struct Row {
        const char* name;
        Session session;
        std::int64_t channels;
        const char* status; // nullptr: added
    };
    const Row rows[] = {
        {"8 mono, mono", eightMono, 1, "Maximal 8 Monospuren."},
        {"8 mono, stereo", eightMono, 2, nullptr},
        {"28 in all, mono", full, 1, "Maximal 8 Monospuren."},
        {"28 in all, stereo", full, 2, "Maximal 4 Stereospuren."},
        {"three channels", emptySession(), 3, "Maximal 4 Stereospuren."},
    };
    for (const auto& row : rows) {
        s.setSession(row.session);
        studioStatus(s).setStatus("-");
        // Taken anew for each row, because the same store serves the whole table and the test
        // compares the change in the count, not its total.
        const auto undo = undoCounts(s).undoCount();
        Editing::addTrack(s, row.channels);
        if (row.status == nullptr) {
            EXPECT_EQ(s.session().tracks.size(), row.session.tracks.size() + 1) << row.name;
            EXPECT_EQ(undoCounts(s).undoCount(), undo + 1) << row.name;
        } else {
            EXPECT_EQ(studioStatus(s).status(), row.status) << row.name;
            EXPECT_EQ(s.session(), row.session) << row.name;
            EXPECT_EQ(undoCounts(s).undoCount(), undo) << row.name;
        }
    }
}

// Steps merge by a key made of the track and the property name. The test checks a run with one
// key, then a change of property, then a change of track.
TEST_F(TrackCommands, UpdateTrackCoalescesPerTrackAndProperty) {
    StudioStore& s = makeStore();
    s.setSession(Session::podcast());
    const Base::UUID id = s.session().tracks[0].id;
    // Ten changes 0.3 s apart stretch over 2.7 s and still make one step, which ends at -0.5 * 9 =
    // -4.5.
    for (int i = 0; i < 10; ++i) {
        updateTrack(s, id, "volume", [i](Track& t) { t.volumeDB = -0.5 * i; });
        clock.advance(0.3);
    }
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_EQ(s.session().tracks[0].volumeDB, -4.5);

    // A long pause ends the run, so the next volume change starts a new step even though its key
    // is the same.
    clock.advance(5);
    updateTrack(s, id, "volume", [](Track& t) { t.volumeDB = -6; });
    clock.advance(0.1);
    updateTrack(s, id, "pan", [](Track& t) { t.pan = 0.5; });
    clock.advance(0.1);
    // This comes 0.2 s after the last volume change but does not join it, because the pan change
    // lies between them. Volume, pan and volume give three steps, and with the earlier run that
    // makes four.
    updateTrack(s, id, "volume", [](Track& t) { t.volumeDB = -7; });
    EXPECT_EQ(undoCounts(s).undoCount(), 4);
    // Another track's level is a step of its own.
    updateTrack(s, s.session().tracks[1].id, "volume", [](Track& t) { t.volumeDB = -7; });
    EXPECT_EQ(undoCounts(s).undoCount(), 5);
    EXPECT_TRUE(s.dirty());
}

TEST_F(TrackCommands, UpdateTrackRefusesWhatTheModelRefuses) {
    StudioStore& s = makeStore();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The optional volume decides which branch of the loop a row takes: without a value the change
    // must leave no trace, with one it must be stored at that level as one step.
    struct Row {
        const char* name;
        std::function<void(Track&)> change;
        std::optional<double> volume; // stored, or none when refused
        const char* status;
    };
    // Two outcomes are covered. Values the model can't hold are refused with a message, while
    // levels beyond the fader are pulled to its end without one: 10 becomes 6 and -100 becomes
    // -60. The bad name holds a byte that opens a two-byte UTF-8 character, followed by a
    // parenthesis that can't complete it.
    const Row rows[] = {
        {"NaN volume", [&](Track& t) { t.volumeDB = nan; }, std::nullopt,
         "Ungültige Spur oder Routing-Ziel."},
        {"infinite pan", [&](Track& t) { t.pan = -inf; }, std::nullopt, "Ungültige Spur oder Routing-Ziel."},
        {"display height 10", [](Track& t) { t.displayHeight = 10; }, std::nullopt,
         "Ungültige Spur oder Routing-Ziel."},
        {"route 9", [](Track& t) { t.route = 9; }, std::nullopt, "Ungültige Spur oder Routing-Ziel."},
        {"odd hardware output", [](Track& t) { t.hardwareOutput = 3; }, std::nullopt,
         "Ungültige Spur oder Routing-Ziel."},
        {"invalid UTF-8 name", [](Track& t) { t.name = "\xC3("; }, std::nullopt,
         "Text ist kein gültiges UTF-8 und kann nicht als JSON geschrieben werden."},
        {"a fifth stereo track", [](Track& t) { t.channels = 2; }, std::nullopt,
         "Maximal 8 Mono- und 4 Stereospuren sind erlaubt."},
        {"+10 dB kept at the fader's end", [](Track& t) { t.volumeDB = 10; }, 6.0, "-"},
        {"-100 dB kept at the fader's end", [](Track& t) { t.volumeDB = -100; }, -60.0, "-"},
    };
    for (const auto& row : rows) {
        // Each row starts from a newly built session, so that a change stored by one row can't
        // affect the next and a refusal can be compared with the exact starting value.
        Session start = sessionWithClips();
        start.tracks[0].name = "Sprecher";
        s.setSession(start);
        studioStatus(s).setStatus("-");
        const auto undo = undoCounts(s).undoCount();
        // All rows use the same key on the first track. Without the pause a row's change could
        // merge with the step before it, and the expected increase by one would fail.
        clock.advance(5);
        updateTrack(s, start.tracks[0].id, "x", row.change);
        EXPECT_EQ(studioStatus(s).status(), row.status) << row.name;
        if (row.volume) {
            EXPECT_EQ(s.session().tracks[0].volumeDB, *row.volume) << row.name;
            EXPECT_EQ(undoCounts(s).undoCount(), undo + 1) << row.name;
        } else {
            EXPECT_EQ(s.session(), start) << row.name;
            EXPECT_EQ(undoCounts(s).undoCount(), undo) << row.name;
        }
        // Whatever was published still encodes and decodes.
        EXPECT_NO_THROW(Base::JSON::decodeText<Session>(PodcastCore::ProjectFiles::sessionData(s.session())))
            << row.name;
    }
}

// Camera sound can't be armed, whether the change comes through a direct track update or through
// the toggle over several tracks.
TEST_F(TrackCommands, CameraSoundStaysUnarmed) {
    StudioStore& s = makeStore();
    Session start = Session::podcast();
    Track camera = plainTrack("Kamera 1", 2);
    camera.videoTrackID = 1;
    start.tracks.push_back(camera);
    s.setSession(start);

    // The change itself runs and asks for armed, but the stored track comes out unarmed. Unlike a
    // refused value, this still leaves an undo step.
    updateTrack(s, camera.id, "armed", [](Track& t) { t.armed = !t.armed; });
    EXPECT_FALSE(s.session().tracks.back().armed);
    EXPECT_EQ(undoCounts(s).undoCount(), 1);

    // In a mixed selection the toggle still arms the ordinary track and reports success. The
    // camera track is passed over without a message.
    s.selection().setSelectedTracks({start.tracks[0].id, camera.id});
    Editing::toggleTrackFlags(s, &Track::armed, "Aufnahmebereitschaft");
    EXPECT_EQ(studioStatus(s).status(), "Aufnahmebereitschaft aktiviert.");
    EXPECT_TRUE(s.session().tracks[0].armed);
    EXPECT_FALSE(s.session().tracks.back().armed);
}

// The flag is passed as a pointer to a member, so one command serves mute, solo and armed, and the
// label given with it becomes the start of the status text.
TEST_F(TrackCommands, ToggleFlagsOverTheEditedTracks) {
    StudioStore& s = makeStore();
    Session start = Session::podcast();
    // One of the two tracks starts muted. A mixed selection is switched on as a whole, not flipped
    // track by track, and only when both are on does the next toggle switch them off.
    start.tracks[1].mute = true;
    s.setSession(start);
    Editing::toggleTrackFlags(s, &Track::mute, "Mute");
    EXPECT_EQ(undoCounts(s).undoCount(), 0) << "nothing selected";
    EXPECT_EQ(studioStatus(s).status(), StudioStatus::initialStatus);

    s.selection().setSelectedTracks({start.tracks[0].id, start.tracks[1].id});
    Editing::toggleTrackFlags(s, &Track::mute, "Mute");
    EXPECT_EQ(studioStatus(s).status(), "Mute aktiviert.");
    EXPECT_TRUE(s.session().tracks[0].mute && s.session().tracks[1].mute);
    Editing::toggleTrackFlags(s, &Track::mute, "Mute");
    EXPECT_EQ(studioStatus(s).status(), "Mute deaktiviert.");
    EXPECT_FALSE(s.session().tracks[0].mute || s.session().tracks[1].mute);
    EXPECT_FALSE(s.session().tracks[2].mute);
    EXPECT_EQ(undoCounts(s).undoCount(), 2);

    // The focused track alone when no selected track exists.
    s.selection().setSelectedTracks({Base::UUID::random()});
    s.selection().setSelectedTrack(start.tracks[3].id);
    Editing::toggleTrackFlags(s, &Track::solo, "Solo");
    EXPECT_EQ(studioStatus(s).status(), "Solo aktiviert.");
    EXPECT_TRUE(s.session().tracks[3].solo);
}

TEST_F(TrackCommands, RemovalTakesWhatRefersToTheTrackAndUndoesInOneStep) {
    StudioStore& s = makeStore();
    Session start = sessionWithClips();
    const Base::UUID gone = start.tracks[0].id;
    const Base::UUID kept = start.tracks[2].id;
    // Both tracks get a transcript and a review marker, so the test can tell removing what belongs
    // to one track from clearing the whole list.
    for (const auto& id : {gone, kept}) {
        start.transcripts.push_back(
            PodcastCore::TrackTranscript::make(id, "A", "engine", "de-DE", {}, false));
        start.reviewMarkers.push_back(PodcastCore::ReviewMarker::make(
            PodcastCore::AutopilotStageKind::sync, id, 0, 100, PodcastCore::ReviewReason::analysis, "m"));
    }
    std::vector<PodcastCore::Clip> clips(start.tracks[0].clips.begin(), start.tracks[0].clips.end());
    // The autopilot run refers to the removed track in its baseline, its sync edits and its voice
    // edits. As no other track appears there, the three lists must be empty after the removal.
    start.autopilot = PodcastCore::AutopilotRun::make(PodcastCore::ShowPreset(),
                                                      {PodcastCore::TrackBaseline{gone, clips, {}}}, {});
    start.autopilot->syncEdits = {PodcastCore::SyncEdit{gone, clips, 0, 1.0, 0.9, true, false}};
    start.autopilot->voiceEdits = {PodcastCore::VoiceGainEdit{gone, {{0, -3}}}};
    // Checks the hand-built session first, so that a mistake in the setup is not taken for a
    // failure of the removal.
    ASSERT_NO_THROW(start.validate());
    s.setSession(start);
    s.selection().setSelectedTrack(gone);
    s.selection().setSelectedTracks({gone, kept});
    s.selection().setSelectedClip(clipID(1));
    s.setEditRange(PodcastCore::EditRange{0, 10});

    // The removed track is the focused one, so the selected clip and the edit range go with it.
    // The set of selected tracks loses just this id and keeps the other.
    Editing::removeTrack(s, gone);
    const Session& after = s.session();
    ASSERT_EQ(after.tracks.size(), start.tracks.size() - 1);
    EXPECT_EQ(after.transcripts.size(), 1u);
    EXPECT_EQ(after.transcripts[0].trackID, kept);
    ASSERT_EQ(after.reviewMarkers.size(), 1u);
    EXPECT_EQ(after.reviewMarkers[0].trackID, kept);
    EXPECT_TRUE(after.autopilot->baseline.empty());
    EXPECT_TRUE(after.autopilot->syncEdits.empty());
    EXPECT_TRUE(after.autopilot->voiceEdits.empty());
    EXPECT_EQ(after.assets.size(), 1u) << "the media stay in the pool";
    EXPECT_EQ(s.selection().selectedTracks(), std::set<Base::UUID>{kept});
    EXPECT_FALSE(s.selection().selectedTrack() || s.selection().selectedClip() || s.editRange());
    EXPECT_EQ(undoCounts(s).undoCount(), 1);

    s.undo();
    // Undo gives the session back as it was, the run's record with the lists the removal took.
    Session restored = s.session();
    ASSERT_TRUE(restored.autopilot.has_value());
    // The three lists are compared one by one before the whole session, so that a failure names
    // the list that did not come back.
    EXPECT_EQ(restored.autopilot->baseline, start.autopilot->baseline);
    EXPECT_EQ(restored.autopilot->syncEdits, start.autopilot->syncEdits);
    EXPECT_EQ(restored.autopilot->voiceEdits, start.autopilot->voiceEdits);
    EXPECT_EQ(restored, start);

    // Removing another track than the selected one leaves the clip and range alone.
    s.selection().setSelectedTrack(gone);
    s.selection().setSelectedClip(clipID(1));
    s.setEditRange(PodcastCore::EditRange{0, 10});
    Editing::removeTrack(s, kept);
    EXPECT_EQ(s.selection().selectedTrack(), gone);
    EXPECT_EQ(s.selection().selectedClip(), clipID(1));
    EXPECT_TRUE(s.editRange().has_value());
}

// Three refusals are checked in the order in which they take effect: camera sound, a busy store,
// and membership of an edit group. None may change the session or add a step.
TEST_F(TrackCommands, RemovalRefusals) {
    StudioStore& s = makeStore();
    Session start = Session::podcast();
    Track camera = plainTrack("Kamera 1", 2);
    camera.videoTrackID = 1;
    start.tracks.push_back(camera);
    PodcastCore::EditGroup group;
    group.id = Base::UUID::random();
    group.name = "Gruppe";
    // Membership in this group is what blocks the second track's removal. The first track is in no
    // group, so the busy flag is the one thing that stops it below.
    group.audioTracks = {start.tracks[1].id};
    start.editGroups.push_back(group);
    s.setSession(start);

    s.setIsBusy(true);
    Editing::removeTrack(s, camera.id); // the hint comes before the edit guard
    EXPECT_EQ(studioStatus(s).status(),
              "Verknüpften Originalton über M stummschalten oder die zugehörigen Videoclips entfernen.");
    studioStatus(s).setStatus("-");
    // An ordinary track is refused without a word while the store is busy, so the placeholder
    // status must survive.
    Editing::removeTrack(s, start.tracks[0].id);
    EXPECT_EQ(studioStatus(s).status(), "-");
    s.setIsBusy(false);

    Editing::removeTrack(s, start.tracks[1].id);
    EXPECT_EQ(studioStatus(s).status(), "Spur zuerst aus der Schnittgruppe entfernen.");
    EXPECT_EQ(s.session(), start);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
}

TEST_F(TrackCommands, TitlesAreStoredAsTheModelAllows) {
    StudioStore& s = makeStore();
    s.setSession(Session::podcast());
    // A title of 102400 characters is stored in full, so the command neither shortens nor refuses
    // it.
    const std::string big(100 * 1024, 'x');
    Editing::setTitle(s, "A/B");
    // A gap of 0.2 s is short enough for the second title to join the first one's step.
    clock.advance(0.2);
    Editing::setTitle(s, big);
    EXPECT_EQ(s.session().title, big);
    EXPECT_EQ(undoCounts(s).undoCount(), 1) << "title edits in a row are one step";
    // Neither byte can occur in UTF-8. The title is refused with the message of the JSON writer,
    // and the one before it stays.
    Editing::setTitle(s, "\xFF\xFE");
    EXPECT_EQ(studioStatus(s).status(),
              "Text ist kein gültiges UTF-8 und kann nicht als JSON geschrieben werden.");
    EXPECT_EQ(s.session().title, big);
    Session decoded = Base::JSON::decodeText<Session>(PodcastCore::ProjectFiles::sessionData(s.session()));
    EXPECT_EQ(decoded.title, big);
}

TEST_F(TrackCommands, ChaptersKeepOrderAndRefuseNegativeFrames) {
    StudioStore& s = makeStore();
    s.setSession(Session::podcast());
    Editing::addChapter(s, "B", 96000);
    // Chapters are kept sorted by position, so A at 48000 moves ahead of B at 96000. B2 has the
    // same position as B and goes behind it: equal positions keep the order in which they were
    // added.
    Editing::addChapter(s, "A", 48000);
    Editing::addChapter(s, "B2", 96000);
    ASSERT_EQ(s.session().chapters.size(), 3u);
    EXPECT_EQ(s.session().chapters[0].name, "A");
    EXPECT_EQ(s.session().chapters[1].name, "B");
    EXPECT_EQ(s.session().chapters[2].name, "B2");
    EXPECT_EQ(undoCounts(s).undoCount(), 3);

    // Frame -1 is the first value below the allowed range. The chapter is refused with a message,
    // and neither the list nor the undo count moves.
    Editing::addChapter(s, "Minus", -1);
    EXPECT_EQ(studioStatus(s).status(), "Ungültige Kapitelposition.");
    EXPECT_EQ(s.session().chapters.size(), 3u);
    EXPECT_EQ(undoCounts(s).undoCount(), 3);

    const Base::UUID id = s.session().chapters[1].id;
    s.selection().setSelectedChapterID(id);
    // An id that matches no chapter must not leave an empty undo step.
    Editing::removeChapter(s, Base::UUID::random());
    EXPECT_EQ(undoCounts(s).undoCount(), 3);
    // This chapter is the selected one, so its removal must also clear the selection, which would
    // otherwise name a chapter that is gone.
    Editing::removeChapter(s, id);
    EXPECT_EQ(s.session().chapters.size(), 2u);
    EXPECT_FALSE(s.selection().selectedChapterID().has_value());
    EXPECT_EQ(undoCounts(s).undoCount(), 4);
}

TEST_F(TrackCommands, ChapterDialog) {
    StudioStore& s = makeStore();
    Session start = Session::podcast();
    // The proposed name uses the number of chapters plus one, so four existing ones give Kapitel
    // 5. Their positions 0 to 3 lie before the cursor, which makes the new chapter the last in the
    // sorted list.
    for (int i = 0; i < 4; ++i)
        start.chapters.push_back(PodcastCore::Chapter::make(Base::UUID::random(), "K", i));
    s.setSession(start);
    // That is 4344000 frames, or 90.5 s at 48000 frames per second, which the dialog shows as
    // 01:30.500.
    s.setCursor(90 * 48000 + 24000);

    // The answer has to be ready before the command runs, because the dialog is asked and answered
    // within the call. The spaces and the line break around the name must be trimmed before it is
    // stored.
    prompts->answer(ButtonRole::accept, "  Gespräch \n");
    Editing::addChapter(s);
    ASSERT_EQ(prompts->shownAlerts.size(), 1u);
    const Alert& alert = prompts->shownAlerts[0];
    EXPECT_EQ(alert.title, "Marker / Kapitel am Cursor");
    EXPECT_EQ(alert.message, "01:30.500");
    ASSERT_TRUE(alert.field.has_value());
    EXPECT_EQ(alert.field->text, "Kapitel 5");
    EXPECT_EQ(alert.field->width, 280);
    EXPECT_EQ(alert.field->height, 24);
    ASSERT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(alert.buttons[0].title, "Hinzufügen");
    EXPECT_EQ(alert.buttons[1].title, "Abbrechen");
    ASSERT_EQ(s.session().chapters.size(), 5u);
    EXPECT_EQ(s.session().chapters.back().name, "Gespräch");
    EXPECT_EQ(s.session().chapters.back().position, 90 * 48000 + 24000);

    // Nothing is left of this name after trimming, so accepting the dialog adds no chapter. The
    // next answer has a usable name but is rejected, which must have the same result.
    prompts->answer(ButtonRole::accept, "   \n ");
    Editing::addChapter(s);
    prompts->answer(ButtonRole::reject, "Neu");
    Editing::addChapter(s);
    EXPECT_EQ(s.session().chapters.size(), 5u);
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
}

TEST_F(TrackCommands, ChapterExport) {
    StudioStore& s = makeStore();
    TestSupport::TempFolder folder("chapters");
    const std::string path = folder / "out.chapters.json";

    Editing::exportChapters(s); // no chapters: no panel (an unanswered one would fail the test)
    EXPECT_TRUE(prompts->shownPanels.empty());

    Session start = Session::podcast();
    // The chapters are out of order on purpose, and two share a position. The export sorts them by
    // time and keeps the order of equal ones, so Zweiter stays ahead of Dritter.
    start.chapters = {PodcastCore::Chapter::make(Base::UUID::random(), "Zweiter", 600000),
                      PodcastCore::Chapter::make(Base::UUID::random(), "Dritter", 600000),
                      PodcastCore::Chapter::make(Base::UUID::random(), "Erster", 1)};
    s.setSession(start);
    prompts->choose({path});
    Editing::exportChapters(s);
    EXPECT_EQ(studioStatus(s).status(), "Kapitel exportiert.");
    const std::string text = TestSupport::readFile(path);
    // Comparing where the keys first appear checks their order in the text, which a parser would
    // not reveal.
    EXPECT_LT(text.find("\"chapters\""), text.find("\"version\""));
    EXPECT_LT(text.find("\"startTime\""), text.find("\"title\""));
    // A separate JSON reader checks the file. Python's repr prints a float with the digits needed
    // to get the same value back, so the times can be compared as text: 1 / 48000 gives
    // 2.0833333333333333e-05 and 600000 / 48000 gives 12.5.
    const std::string read = TestSupport::runPython(R"PY(
import json, sys
d = json.load(open(sys.argv[1]))
print(d["version"])
for c in d["chapters"]:
    print(repr(c["startTime"]), c["title"])
)PY",
                                                    {path})
                                 .output;
    EXPECT_EQ(read, "1.2.0\n2.0833333333333333e-05 Erster\n12.5 Zweiter\n12.5 Dritter\n");
    // The session still has its chapters in the unsorted order, so the sorting must not reach the
    // store. Exporting is no edit and adds no undo step.
    EXPECT_EQ(s.session(), start);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);

    // Cancelled: silent. Unwritable: the bare error text.
    studioStatus(s).setStatus("-");
    prompts->choose({});
    Editing::exportChapters(s);
    EXPECT_EQ(studioStatus(s).status(), "-");
    // The folder named here was never created, so the file can't be opened for writing.
    prompts->choose({folder / "missing/out.json"});
    Editing::exportChapters(s);
    EXPECT_NE(studioStatus(s).status(), "-");
    EXPECT_EQ(studioStatus(s).status().find("fehlgeschlagen"), std::string::npos);
}

// The save panel's proposed name comes from the title, which may not name a folder there.
TEST_F(TrackCommands, ChapterExportProposesTheTitle) {
    // Records the name each save panel proposes and then answers as if the user had cancelled, so
    // no file is written. The accepted suffix is checked on each call as well.
    struct SavePanels final : Prompts {
        std::vector<std::string> proposed;
        AlertAnswer alert(const Alert&) override { return {}; }
        std::vector<std::string> open(const OpenPanel&) override { return {}; }
        std::optional<std::string> save(const SavePanel& panel) override {
            proposed.push_back(panel.proposedName);
            EXPECT_EQ(panel.suffixes, std::vector<std::string>{"json"});
            return std::nullopt;
        }
    };
    auto panels = std::make_shared<SavePanels>();
    // The prompts have to be replaced before the store is made from this environment. The test
    // keeps its own shared pointer to read the recorded names afterwards.
    StoreEnvironment env = environment();
    env.prompts = panels;
    StudioStore& s = makeStore(env);
    Session start = Session::podcast();
    start.chapters = {PodcastCore::Chapter::make(Base::UUID::random(), "K", 0)};
    // The slash in A/B would be read as a folder in a file name and is replaced by a hyphen in the
    // proposal. The title itself may contain one.
    for (const char* title : {"Folge 12", "", "A/B"}) {
        start.title = title;
        s.setSession(start);
        Editing::exportChapters(s);
    }
    EXPECT_EQ(panels->proposed,
              (std::vector<std::string>{"Folge 12.chapters.json", ".chapters.json", "A-B.chapters.json"}));
}
