// The edit groups in the app: the editing commands hand a grouped selection to the model's whole-group
// edits and commit the result as one undo step; the active group follows the focus; the groups panel's
// store commands keep the session's group rules.

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditGroups.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Production/StudioEditGroups.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/GroupClipboard.hpp"
#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

using KorvelPodcast::StudioStore;
using PodcastCore::EditGroup;
using PodcastCore::EditRange;
using PodcastCore::Session;
namespace Editing = KorvelPodcast::Editing;
namespace Groups = KorvelPodcast::StudioEditGroups;
namespace GroupEdits = PodcastCore::EditGroupEdits;

namespace {

// One second of audio at 48 kHz. At the fixture's 25 pictures a second a picture lasts 1,920
// frames, so a whole second is exactly 25 pictures and edits at whole seconds need no snapping.
constexpr std::int64_t second = 48'000;

// The kind byte keeps equal numbers apart: id(1, 0x7A) is the host track and id(1, 0xC1) its clip.
// The same pair gives the same id on each call, which the fixture relies on when it names one
// asset in two places.
Base::UUID id(std::uint32_t n, std::uint8_t kind) {
    return TestSupport::numberedID(n, kind);
}
const Base::UUID host = id(1, 0x7A);
const Base::UUID guest = id(2, 0x7A);
const Base::UUID loose = id(3, 0x7A);
const Base::UUID hostClip = id(1, 0xC1);
const Base::UUID guestClip = id(2, 0xC1);
const Base::UUID looseClip = id(3, 0xC1);
const Base::UUID picture = id(1, 0xC0);
const Base::UUID groupID = id(1, 0x96);

// Builds the group unchecked, so a test can also set up overlapping or disabled groups; whether
// the result is allowed is decided later, by validate() or by the command under test.
EditGroup group(Base::UUID gid, std::string name, std::vector<Base::UUID> audio,
                std::vector<std::int64_t> video, bool enabled = true, bool locked = false) {
    EditGroup g;
    g.id = gid;
    g.name = std::move(name);
    g.audioTracks = std::move(audio);
    g.videoTracks = std::move(video);
    g.enabled = enabled;
    g.locked = locked;
    return g;
}

// Two mono speakers with a 10-s clip at 0 and a third track with a 1-s clip there; a 10-s camera clip on
// video track 1 with its camera sound; the speakers and the camera in one group.
Session fixture() {
    // The assets are 20 s long and the grouped clips use 10 s of them.
    Session s;
    s.video.enabled = true;
    s.assets.push_back(PodcastCore::AudioAsset::make(id(5, 0xB0), "voice.f32", "Stimme", 20 * second, 1, {}));
    s.assets.push_back(
        PodcastCore::AudioAsset::make(id(1, 0xB0), "cam1.f32", "Kamera 1", 20 * second, 2, {}));
    auto movie = PodcastCore::VideoAsset::make(id(1, 0xA0), "cam1.mov", "Kamera 1", 20 * second, 1'000'000,
                                               1920, 1080, 25);
    // The link from the movie to its sound must be set before the movie is copied into the asset
    // list on the next line; a change to the local variable afterwards would not reach the
    // session.
    movie.audioAssetID = id(1, 0xB0);
    s.video.assets = {movie};
    s.video.clips.push_back(PodcastCore::VideoClip::make(picture, movie.id, "Bild", 0, 0, 10 * second, 1));
    for (auto [track, clip, name] : {std::tuple{host, hostClip, "Host"}, std::tuple{guest, guestClip, "Gast"},
                                     std::tuple{loose, looseClip, "Extra"}})
        s.tracks.push_back(PodcastCore::Track::make(
            track, name, 0, 1, 1, 0, 0, false, false, false, 0,
            {PodcastCore::Clip::make(clip, id(5, 0xB0), name, 0, 0, track == loose ? second : 10 * second, 0,
                                     0, 0)}));
    // Runs once the tracks, the movie and its clip are in place, because it derives the camera
    // sound from them. The group follows, and validate() comes last so that it sees the members
    // the group names.
    s.synchronizeVideoAudio();
    s.editGroups.push_back(group(groupID, "Interview", {host, guest}, {1}));
    s.validate();
    return s;
}

// Clip places without ids, which the model chooses afresh on every call.
using Shape = std::vector<std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>>;
// One row per audio track in session order, then one row for the video clips. Clip order counts in
// the comparison; gains, fades and names do not.
Shape shape(const Session& s) {
    Shape out;
    for (const auto& track : s.tracks) {
        out.emplace_back();
        for (const auto& clip : track.clips)
            out.back().emplace_back(clip.start, clip.length, clip.offset);
    }
    out.emplace_back();
    // The video track is packed into the start so that one tuple also shows a clip on the wrong
    // track: track 1 at 3 s gives 1'000'000'144'000. This stays unambiguous while starts are below
    // 10^12 frames.
    for (const auto& clip : s.video.clips)
        out.back().emplace_back(clip.trackID * 1'000'000'000'000 + clip.start, clip.length, clip.offset);
    return out;
}

class EditGroupCommands : public AppTest::StoreTest {
  protected:
    // Returns the store with the host track selected, which puts the fixture's group in play for
    // the commands. The reference is valid until the store is reset or made again.
    StudioStore& open(Session session = fixture()) {
        StudioStore& s = makeStore();
        s.setSession(std::move(session));
        s.selection().setSelectedTrack(host);
        // A known text, set last, so that a command which says nothing can be told from one which
        // reports something.
        studioStatus(s).setStatus("vorher");
        return s;
    }
};

} // namespace

// Each row pairs an editor command with the model edit it should amount to. The command runs on
// the store, the model on a copy of the session from before, and the two are compared by shape
// because their new clip ids differ.
TEST_F(EditGroupCommands, EachEditorCommandEditsTheWholeGroupAsTheModelDoesInOneUndoStep) {
    struct Row {
        const char* name;
        std::function<void(StudioStore&)> run;
        std::function<Session(const Session&)> model;
        const char* status;
    };
    // Wraps a command so that the range is marked just before it runs, on the row's own store. The
    // captures are by value because the returned function outlives this call's parameters.
    auto ranged = [](std::int64_t a, std::int64_t b, std::function<void(StudioStore&)> then) {
        return [a, b, then](StudioStore& s) {
            s.setEditRange(EditRange(a, b));
            then(s);
        };
    };
    const EditRange middle(2 * second, 4 * second);
    // The model's counterpart of copying a two-second range of the group, shared by the paste and
    // the duplicate rows.
    auto clipboard = [](const Session& s, std::int64_t from) {
        return GroupEdits::copy(groupID, EditRange(from, from + 2 * second), s);
    };
    const Row rows[] = {
        {"split at the playhead",
         [](StudioStore& s) {
             // No range is marked in this row, so the split falls at the cursor.
             s.setCursor(3 * second);
             Editing::split(s);
         },
         [](const Session& s) { return GroupEdits::split(groupID, 3 * second, s); },
         "Schnittgruppe gemeinsam getrennt."},
        {"split at both range edges", ranged(2 * second, 4 * second, Editing::split),
         [](const Session& s) {
             // The inner split at 2 s runs first, then the one at 4 s on its result: a 10-s clip
             // becomes 0–2, 2–4 and 4–10 s. The model needs two edits here, while the command must
             // still leave a single undo step.
             return GroupEdits::split(groupID, 4 * second, GroupEdits::split(groupID, 2 * second, s));
         },
         "Schnittgruppe gemeinsam getrennt."},
        {"ripple delete",
         ranged(2 * second, 4 * second, [](StudioStore& s) { Editing::deleteClip(s, true); }),
         [&](const Session& s) { return GroupEdits::deleteRange(groupID, middle, true, true, s); },
         "Gruppenbereich entfernt · Lückenschluss synchron."},
        {"slip delete", ranged(2 * second, 4 * second, [](StudioStore& s) { Editing::deleteClip(s, false); }),
         [&](const Session& s) { return GroupEdits::deleteRange(groupID, middle, false, true, s); },
         "Gruppenbereich entfernt · Zeitpositionen erhalten."},
        {"move a clip, snapped to the pictures",
         [](StudioStore& s) { Editing::moveClip(s, hostClip, second + 100, host, false); },
         [](const Session& s) { return GroupEdits::move(groupID, second, EditRange(0, 10 * second), s); },
         "Schnittgruppe synchron verschoben."},
        {"trim an end edge, unsnapped",
         [](StudioStore& s) { Editing::trimClip(s, hostClip, 8 * second + 7, false); },
         [](const Session& s) { return GroupEdits::trim(groupID, 10 * second, 8 * second + 7, false, s); },
         "Gruppenkanten gemeinsam getrimmt."},
        {"copy and paste",
         ranged(second, 3 * second,
                [](StudioStore& s) {
                    // A failed ASSERT leaves just this lambda, not the test; the loop below checks
                    // for a fatal failure after the row has run.
                    ASSERT_TRUE(Editing::copySelection(s));
                    // A grouped copy must not fill the ordinary clipboard, or the paste could take
                    // the single-track path.
                    EXPECT_FALSE(s.clipboard);
                    Editing::pasteSelection(s, 12 * second);
                }),
         [&](const Session& s) {
             // The range 1–3 s lands at 12–14 s, behind the 10-s clips, so nothing is overwritten
             // and the copied part shows up as a clip of its own.
             return GroupEdits::paste(clipboard(s, second), 12 * second, PodcastCore::EditMode::slip, s);
         },
         "Schnittgruppe auf ihren Ursprungsspuren eingefügt."},
        {"duplicate after the range", ranged(8 * second, 10 * second, Editing::duplicate),
         [&](const Session& s) {
             // The copy goes to the end of the range: 8–10 s is repeated at 10–12 s.
             return GroupEdits::paste(clipboard(s, 8 * second), 10 * second, PodcastCore::EditMode::slip, s);
         },
         "Schnittgruppe auf ihren Ursprungsspuren eingefügt."},
        {"trim to the range", ranged(2 * second, 4 * second, Editing::trimSelection),
         [](const Session& s) {
             // The expected session is built by hand here instead of with a group edit. Every
             // track but the ungrouped one is cropped, so the camera's sound is held to the same
             // range as its picture.
             Session out = s;
             for (auto& track : out.tracks)
                 if (std::as_const(track).id != loose) {
                     std::vector<PodcastCore::Clip> clips;
                     for (const auto& clip : std::as_const(track).clips)
                         clips.push_back(
                             *PodcastCore::Edits::cropped(clip, EditRange(2 * second, 4 * second), false));
                     // The cropped clips are gathered first and assigned in one go, so the track
                     // is not changed while its clips are being read.
                     track.clips = clips;
                 }
             std::vector<PodcastCore::VideoClip> clips(s.video.clips.begin(), s.video.clips.end());
             // Start and offset are equal because the picture began at 0 with offset 0: cutting
             // off the first 2 s moves both to 2 s, and the picture stays in place on the
             // timeline.
             clips[0].start = clips[0].offset = 2 * second;
             clips[0].length = 2 * second;
             out.video.clips = clips;
             return out;
         },
         "Gruppenkanten auf Auswahl getrimmt."},
        {"nudge the range", ranged(0, 12 * second, [](StudioStore& s) { Editing::nudge(s, 1); }),
         [&](const Session& s) {
             // One nudge step is 0.01 s, 480 frames at 48 kHz. The range 0–12 s encloses the 10-s
             // clips, so they move whole and are not cut at its edges.
             return GroupEdits::move(groupID, PodcastCore::frames(0.01), EditRange(0, 12 * second), s);
         },
         "Gruppenauswahl synchron versetzt."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh store per row, so that no clipboard, range, edit mode or undo step of an earlier
        // row reaches the next one. References into the old store are dead from here.
        store.reset();
        StudioStore& s = open();
        // Copied from the store and not taken from fixture(), so that the model starts from
        // exactly what the command sees.
        const Session before = s.session();
        const auto undo = undoCounts(s).undoCount();
        row.run(s);
        // Ends the test when a row's own ASSERT failed, since the checks below would only add
        // follow-on failures.
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(studioStatus(s).status(), row.status);
        EXPECT_EQ(shape(s.session()), shape(row.model(before)));
        EXPECT_EQ(s.session().editGroups, before.editGroups); // the temporary group never lands
        EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
        s.undo();
        // Full equality is possible here, ids included, because undo brings back the former
        // session and does not build new clips.
        EXPECT_TRUE(s.session() == before);
    }
}

// Each refused command must leave the clips and the undo count alone and give its own reason, or,
// where there is simply nothing to do, leave the status as it was.
TEST_F(EditGroupCommands, RefusalsChangeNothingAndSayWhy) {
    struct Row {
        const char* name;
        // Changes the session before the store opens it; nullptr means the plain fixture.
        std::function<void(Session&)> prepare;
        std::function<void(StudioStore&)> run;
        const char* status;
    };
    auto lock = [](Session& s) { s.editGroups[0].locked = true; };
    const Row rows[] = {
        {"a locked group refuses the model's edits", lock,
         [](StudioStore& s) {
             s.setCursor(3 * second);
             Editing::split(s);
         },
         "Schnittgruppe fehlt, ist deaktiviert oder gesperrt."},
        {"a locked group refuses the trim to the range", lock,
         [](StudioStore& s) {
             // The same lock as in the row above but another text: the trim to the range reports
             // the lock in its own words, while the split shows the model's refusal.
             s.setEditRange(EditRange(2 * second, 4 * second));
             Editing::trimSelection(s);
         },
         "Schnittgruppe gesperrt."},
        {"a range inside one picture trims nothing", nullptr,
         [](StudioStore& s) {
             // Pictures begin at 96,000 and 97,920 frames. The range 96,010–96,020 lies between
             // them and holds no picture edge, so it leaves no range to trim to.
             s.setEditRange(EditRange(2 * second + 10, 2 * second + 20));
             Editing::trimSelection(s);
         },
         "Zuerst einen gültigen Zeitbereich auswählen."},
        {"a grouped clip moves only on its own track", nullptr,
         [](StudioStore& s) { Editing::moveClip(s, hostClip, second, guest, false); },
         "Gruppen synchron auf ihren Spuren verschieben. Shuffle über Bereich löschen/einfügen."},
        {"shuffle moves no group", nullptr,
         [](StudioStore& s) {
             Editing::setMode(s, PodcastCore::EditMode::shuffle);
             // Set again after the mode change, so that the text checked below must come from the
             // move and not from setMode.
             studioStatus(s).setStatus("vorher");
             Editing::moveClip(s, hostClip, second, std::nullopt, false);
         },
         "Gruppen synchron auf ihren Spuren verschieben. Shuffle über Bereich löschen/einfügen."},
        {"shuffle trims no group edge", nullptr,
         [](StudioStore& s) {
             Editing::setMode(s, PodcastCore::EditMode::shuffle);
             studioStatus(s).setStatus("vorher");
             Editing::trimClip(s, hostClip, 5 * second, false);
         },
         "Gruppenkanten in Slip trimmen; Shuffle als Bereichsschnitt."},
        {"a split where no member has a clip changes nothing", nullptr,
         [](StudioStore& s) {
             // 15 s lies behind the 10-s clips, so the split meets none of them. That is no error:
             // the status keeps the text from open().
             s.setCursor(15 * second);
             Editing::split(s);
         },
         "vorher"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store.reset();
        Session session = fixture();
        // An empty std::function would throw std::bad_function_call if it were called.
        if (row.prepare)
            row.prepare(session);
        StudioStore& s = open(session);
        const auto undo = undoCounts(s).undoCount();
        row.run(s);
        EXPECT_EQ(studioStatus(s).status(), row.status);
        EXPECT_EQ(shape(s.session()), shape(session));
        EXPECT_EQ(undoCounts(s).undoCount(), undo);
    }
}

TEST_F(EditGroupCommands, DuplicateKeepsBothClipboardsAndUngroupedTracksEditAlone) {
    StudioStore& s = open();
    KorvelPodcast::EditClipboard ordinary;
    // A marker value: copying the 2-s range would give 96,000 frames, so a 7 afterwards shows that
    // the clipboard was not rewritten.
    ordinary.duration = 7;
    s.clipboard = ordinary;
    s.setEditRange(EditRange(8 * second, 10 * second));
    Editing::duplicate(s);
    EXPECT_EQ(studioStatus(s).status(), "Schnittgruppe auf ihren Ursprungsspuren eingefügt.");
    ASSERT_TRUE(s.clipboard);
    EXPECT_EQ(s.clipboard->duration, 7);
    // The duplicate pastes its copy without leaving it behind, so a later paste is not affected by
    // it.
    EXPECT_FALSE(s.groupClipboard);

    // The track outside every group splits alone, as the single-track edit does.
    s.setEditRange(std::nullopt);
    // The range was cleared just before because a marked range would make the split cut at its
    // edges instead of at the cursor.
    s.selection().setSelectedTrack(loose);
    s.setCursor(second / 2);
    Editing::split(s);
    EXPECT_EQ(studioStatus(s).status(), "Schnitt gesetzt · Quellaudio bleibt erhalten.");
    // The loose track is the third one the fixture adds. Its 1-s clip, cut at 0.5 s, becomes two.
    EXPECT_EQ(s.session().tracks[2].clips.size(), 2u);
}

TEST_F(EditGroupCommands, TheActiveGroupFollowsVideoFocusThenTheClipThenTheTracks) {
    Session session = fixture();
    const Base::UUID other = id(2, 0x96);
    const Base::UUID off = id(3, 0x96);
    session.editGroups.push_back(group(other, "Extra", {loose}, {2}));
    // Shares guest with the first group and loose with the second. The session accepts this
    // because the group is disabled, and the checks below show that it is never chosen.
    session.editGroups.push_back(group(off, "Aus", {guest, loose}, {}, false));
    session.validate();
    StudioStore& s = open(session);
    // Asks the store anew on each call and reduces the group to its id, so a missing group
    // compares as nullopt.
    auto active = [&]() -> std::optional<Base::UUID> {
        auto g = Groups::activeEditGroup(s);
        return g ? std::optional<Base::UUID>(g->id) : std::nullopt;
    };
    // Rule 3: the first enabled group holding an edited track.
    s.selection().setSelectedTracks({loose});
    EXPECT_EQ(active(), other);
    // Rule 2: the selected clip's track wins over the tracks.
    s.selection().setSelectedClip(hostClip);
    // The edited tracks still hold just the loose track, which by itself would give the other
    // group.
    EXPECT_EQ(active(), groupID);
    // A clip no track holds falls through to the tracks.
    s.selection().setSelectedClip(id(9, 0xC1));
    EXPECT_EQ(active(), other);
    // Rule 1: the focused video clip's track, also when that track is in no group.
    s.selection().setSelectedClip(hostClip);
    s.selection().setVideoEditingFocused(true);
    s.selection().setSelectedVideoClip(picture);
    // The picture lies on video track 1, a member of the first group.
    EXPECT_EQ(active(), groupID);
    // Adds a clip on video track 3, which no group holds. The clip can be selected only once the
    // changed session is in the store.
    PodcastCore::Session moved = s.session();
    moved.video.clips.push_back(
        PodcastCore::VideoClip::make(id(2, 0xC0), moved.video.assets[0].id, "B", 0, 0, second, 3));
    s.setSession(moved);
    s.selection().setSelectedVideoClip(id(2, 0xC0));
    // With the video focused the search ends at the picture's track; it does not go on to an audio
    // clip or to the edited tracks.
    EXPECT_EQ(active(), std::nullopt);

    // The grouped selection merges the active group with the groups of the edited tracks into "Auswahl".
    s.selection().setVideoEditingFocused(false);
    s.selection().setSelectedVideoClip(std::nullopt);
    s.selection().setSelectedClip(hostClip);
    s.selection().setSelectedTracks({loose, host});
    // The result is a session with the temporary group in it and that group's id. The store's own
    // session is not what gets changed here.
    auto grouped = Groups::groupedSelection(s);
    ASSERT_TRUE(grouped);
    const EditGroup& merged = grouped->first.editGroups.back();
    EXPECT_EQ(merged.id, grouped->second);
    EXPECT_EQ(merged.name, "Auswahl");
    std::vector<Base::UUID> sorted{host, guest, loose};
    // The merged members are expected in the order of their id texts, not in track order as in a
    // saved group.
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.text() < b.text(); });
    EXPECT_EQ(merged.audioTracks, sorted);
    EXPECT_EQ(merged.videoTracks, (std::vector<std::int64_t>{1, 2}));
    // Three groups went in; the two enabled ones are replaced by the merged one, which is appended
    // last: 3 - 2 + 1 = 2.
    ASSERT_EQ(grouped->first.editGroups.size(), 2u); // the disabled group stays, the two members merged
    EXPECT_EQ(grouped->first.editGroups.front().id, off);
}

// Goes through refused and accepted saves, the limits on name length and group count, and then
// removal. The steps share one store, so each builds on the groups saved before it.
TEST_F(EditGroupCommands, SavingKeepsTheGroupRulesAndRemovalIsOneStep) {
    StudioStore& s = open();
    auto& production = KorvelPodcast::production(s);
    const auto undo = undoCounts(s).undoCount();
    struct Row {
        const char* name;
        std::string groupName;
        std::set<Base::UUID> audio;
        std::set<std::int64_t> video;
        bool enabled;
        const char* error; // none: saved
    };
    const Row rows[] = {
        {"overlapping an enabled group",
         "Neu",
         {guest, loose},
         {},
         true,
         "Aktive Schnittgruppen dürfen sich nicht überschneiden."},
        {"one member only", "Neu", {loose}, {}, true, "Ungültige Schnittgruppe: Neu"},
        {"a blank name", "   ", {loose}, {2}, true, "Ungültige Schnittgruppe: "},
        {"overlapping but disabled", " Aus ", {guest, loose}, {}, false, nullptr},
        {"one audio and one video track", "Extra", {loose}, {2}, false, nullptr},
    };
    // Counts accepted saves, so the undo check in the loop covers both cases: a save adds one
    // step, a refusal none.
    std::int64_t saved = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without an id the save makes a new group, which the check below expects at the end of
        // the list.
        auto result =
            Groups::saveEditGroup(s, std::nullopt, row.groupName, row.audio, row.video, row.enabled, false);
        if (row.error) {
            EXPECT_FALSE(result);
            // The blank name's message ends after the colon because the name is trimmed before it
            // is quoted.
            EXPECT_EQ(production.error(), std::optional<std::string>(row.error));
        } else {
            ASSERT_TRUE(result);
            ++saved;
            // The refused rows come first, so this also shows that a successful save clears the
            // earlier error.
            EXPECT_EQ(production.error(), std::nullopt);
            EXPECT_EQ(studioStatus(s).status(), "Schnittgruppe gespeichert.");
            EXPECT_EQ(s.session().editGroups.back().id, *result);
        }
        EXPECT_EQ(undoCounts(s).undoCount(), undo + saved);
    }
    EXPECT_EQ(s.session().editGroups[1].name, "Aus"); // trimmed
    // Tracks are stored in the session's order; a 600-byte name is cut at 500 bytes on a character.
    std::string umlauts = "a";
    // Each ä takes two bytes in UTF-8. The single leading a shifts them to odd positions, so byte
    // 500 falls inside a letter: 1 + 249 × 2 = 499 bytes fit whole.
    for (int i = 0; i < 300; ++i)
        umlauts += "ä";
    // Saving under an existing id replaces that group, and its members do not count as overlapping
    // with themselves. The audio set carries no track order, so the stored order has to come from
    // the session.
    auto first = Groups::saveEditGroup(s, groupID, umlauts, {guest, host}, {1}, true, false);
    ASSERT_EQ(first, groupID);
    EXPECT_EQ(s.session().editGroups.front().audioTracks, (std::vector<Base::UUID>{host, guest}));
    EXPECT_EQ(s.session().editGroups.front().name.size(), 499u);

    // 32 groups at most, and the rule's text.
    Session many = s.session();
    // Fills up from the three groups present. The new ones are disabled, so they may share tracks,
    // and have random ids, so the limit is reached without duplicates.
    while (many.editGroups.size() < 32)
        many.editGroups.push_back(group(Base::UUID::random(), "Aus", {loose, guest}, {}, false));
    s.setSession(many);
    // Two members, a proper name and disabled: this group breaks no other rule, so the refusal
    // comes from its being the 33rd.
    EXPECT_FALSE(Groups::saveEditGroup(s, std::nullopt, "Zu viel", {loose, guest}, {}, false, false));
    EXPECT_EQ(production.error(), std::optional<std::string>("Zu viele oder doppelte Schnittgruppen."));

    // Removal: an unknown id or a store that cannot edit changes nothing; else one undo step.
    const auto count = undoCounts(s).undoCount();
    // Cleared after the edits above, so that a removal which finds nothing can be seen not to mark
    // the session as changed.
    s.setDirty(false);
    Groups::removeEditGroup(s, id(77, 0x96));
    EXPECT_EQ(undoCounts(s).undoCount(), count);
    EXPECT_FALSE(s.dirty());
    // A busy store refuses the edit even though the group exists; the count stays at 32.
    s.setIsBusy(true);
    Groups::removeEditGroup(s, groupID);
    EXPECT_EQ(s.session().editGroups.size(), 32u);
    s.setIsBusy(false);
    const Session before = s.session();
    Groups::removeEditGroup(s, groupID);
    EXPECT_EQ(s.session().editGroups.size(), 31u);
    // Removing a group dissolves the grouping and leaves its members' tracks as they were.
    EXPECT_EQ(s.session().tracks, before.tracks);
    s.undo();
    EXPECT_TRUE(s.session() == before);
}
