// The assistant's state and the studio as it hands it to the order reader: the stored switch across a
// rebuilt store, the panel's effects, the snapshot's fields, the plan lines only the app knows, the
// report of a run and the command host's reading of a running order.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalApprovalUI.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"

#include <cmath>
#include <functional>
#include <set>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantContext;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantStep;

using AssistantState = AssistantTest;

// Switching the assistant off has to hide the panel at once and must still hold after the store is
// rebuilt from the same settings file. Switching it on again brings back the assistant but not the
// panel.
TEST_F(AssistantState, TheSwitchSurvivesARestartOnItsFile) {
    EXPECT_TRUE(assistant(*s).enabled());
    assistant(*s).setVisible(true);
    assistant(*s).setEnabled(false);
    EXPECT_FALSE(assistant(*s).isVisible());
    EXPECT_FALSE(assistant(*s).pauses.panelVisible);
    EXPECT_EQ(assistant(*s).speech.line(), 1); // hiding the panel stopped the voice

    workers.pool.waitForDone();
    makeSessionStore(); // the same INI file, read anew
    // From here on the rebuilt store is read through store.
    EXPECT_FALSE(assistant(*store).enabled());
    assistant(*store).setEnabled(true);
    EXPECT_FALSE(assistant(*store).isVisible()); // switching on never shows the panel

    Platform::IniSettingsStore ini(Platform::IniSettingsStore::defaultPath());
    // A stored text that is neither on nor off counts as on, the same state the assistant has on a
    // fresh start.
    ini.setText(AssistantDisplay::enabledKey, "vielleicht");
    makeSessionStore();
    EXPECT_TRUE(assistant(*store).enabled());
}

// The second call with the same value is not skipped: each showing refreshes the markers of the
// four previews, so two calls give two updates.
TEST_F(AssistantState, ShowingThePanelTwiceRefreshesTheMarkersTwice) {
    AssistantDisplay& display = assistant(*s);
    display.setVisible(true);
    display.setVisible(true);
    for (const AssistantPreviewDisplay* preview : std::initializer_list<const AssistantPreviewDisplay*>{
             &display.pauses, &display.silence, &display.fillers, &display.speakerFollow}) {
        EXPECT_TRUE(preview->panelVisible);
        EXPECT_EQ(preview->markerUpdates, 2);
    }
    // Showing the panel leaves the voice alone, so the number stays 0. Hiding it in the test
    // before raised it to 1.
    EXPECT_EQ(display.speech.line(), 0);
}

// One session is built so that its five video tracks cover the cases for a usable camera. The same
// store is then changed step by step to check clipboard, selection and recording, so the later
// parts rely on what the earlier ones have set.
TEST_F(AssistantState, TheSnapshotReadsTheStudio) {
    PodcastCore::Session session = sessionWithClips();
    session.video.enabled = true;
    using PodcastCore::VideoAsset;
    using PodcastCore::VideoClip;
    using PodcastCore::VideoTrack;
    VideoAsset movie =
        VideoAsset::make(TestSupport::fixedID(1, 0xB0), "a.mov", "Film", 48000, 10, 1920, 1080, 25);
    VideoAsset still =
        VideoAsset::make(TestSupport::fixedID(2, 0xB0), "b.png", "Bild", 48000, 10, 1920, 1080, 25);
    still.stillImage = true;
    session.video.assets = {movie, still};
    session.video.tracks = {VideoTrack::make(1, "Totale"), VideoTrack::make(2, "Bilder"),
                            VideoTrack::make(3, "Versteckt", false), VideoTrack::make(4, "Fehlt"),
                            VideoTrack::make(5, "Leer")};
    // The last number of each clip is its track: track 1 gets a still and a film, track 2 just a
    // still, track 3 a film on a hidden track, track 4 a clip whose asset is not in the session,
    // and track 5 nothing.
    std::vector<VideoClip> clips = {
        VideoClip::make(TestSupport::fixedID(1, 0xD0), still.id, "Still", 0, 0, 24000, 1),
        VideoClip::make(TestSupport::fixedID(2, 0xD0), movie.id, "Film", 24000, 0, 24000, 1),
        VideoClip::make(TestSupport::fixedID(3, 0xD0), still.id, "Still", 0, 0, 24000, 2),
        VideoClip::make(TestSupport::fixedID(4, 0xD0), movie.id, "Film", 0, 0, 24000, 3),
        VideoClip::make(TestSupport::fixedID(5, 0xD0), TestSupport::fixedID(9, 0xB0), "?", 0, 0, 24000, 4)};
    session.video.clips = clips;
    s->setSession(session);

    AssistantContext context = assistantContext(*s);
    ASSERT_EQ(context.cameras.size(), 5u);
    // A visible track is usable if it has at least one clip that is not known to be a still. Track
    // 1 passes by its film although a still comes first. Track 4 passes as well, because a missing
    // asset is not known to be a still.
    const bool usable[] = {true, false, false, true, false};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(context.cameras[i].usable, usable[i]) << context.cameras[i].name;
    EXPECT_EQ(context.tracks.size(), session.tracks.size());
    EXPECT_TRUE(context.hasAudio);
    EXPECT_TRUE(context.hasVideo);
    EXPECT_TRUE(context.canSynchronize);
    EXPECT_EQ(context.trackCount, static_cast<std::int64_t>(session.tracks.size()));

    // The clipboard the studio would paste from.
    s->clipboard = EditClipboard{};
    EXPECT_TRUE(assistantContext(*s).hasClipboard);
    // The focus decides which clipboard counts. With video editing focused the audio clipboard
    // from above no longer does, and it takes the group clipboard to make pasting possible again.
    s->selection().setVideoEditingFocused(true);
    EXPECT_FALSE(assistantContext(*s).hasClipboard);
    s->groupClipboard = EditGroupClipboard{};
    EXPECT_TRUE(assistantContext(*s).hasClipboard);

    // Selection: only visible audio tracks count, a selected clip is counted for processing.
    s->selection().setSelectedTracks({Base::UUID::random()});
    EXPECT_TRUE(assistantContext(*s).selectedTracks.empty());
    s->selection().setSelectedClip(clipID(1));
    context = assistantContext(*s);
    EXPECT_TRUE(context.clipSelected);
    EXPECT_EQ(context.processingClips, 1);

    // While recording nothing may be synchronised, whatever the sources.
    s->setIsRecording(true);
    context = assistantContext(*s);
    EXPECT_FALSE(context.canSynchronize);
    EXPECT_FALSE(context.canEdit);
    EXPECT_TRUE(context.isRecording);
    s->setIsRecording(false);
}

// The tracks cleanup passes by are those its run does not measure, each with its reason: the plan line says
// what the run will leave out. Tracks 1 and 3 hold clips, both routed to "Sprache".
TEST_F(AssistantState, TheSnapshotNamesTheTracksCleanupPassesBy) {
    using PodcastCore::Session;
    struct Row {
        const char* what;
        std::function<void(Session&)> change;
        // Expected texts for tracks[0] as host and tracks[2] as guest; locked is the group name
        // expected for tracks[0]. An empty text means that the track is not passed by.
        std::string host, guest, locked;
    } rows[] = {
        {"all heard", [](Session&) {}, "", "", ""},
        {"muted", [](Session& x) { x.tracks[0].mute = true; }, "stumm", "", ""},
        {"subgroup muted", [](Session& x) { x.subgroups[0].mute = true; }, "Subgruppe „Sprache“ stumm",
         "Subgruppe „Sprache“ stumm", ""},
        {"another solo", [](Session& x) { x.tracks[2].solo = true; }, "eine andere Spur ist solo", "", ""},
        {"its subgroup solo", [](Session& x) { x.subgroups[0].solo = true; }, "", "", ""},
        {"locked group",
         [](Session& x) {
             // The last flag is the one difference from the unlocked row below, so the group's
             // name must depend on the lock and not on membership.
             x.editGroups.push_back({Base::UUID::random(), "Interview", {x.tracks[0].id}, {}, true, true});
         },
         "", "", "Interview"},
        {"unlocked group",
         [](Session& x) {
             x.editGroups.push_back({Base::UUID::random(), "Interview", {x.tracks[0].id}, {}, true, false});
         },
         "", "", ""},
    };
    for (const auto& row : rows) {
        Session session = sessionWithClips();
        // Each row changes a fresh session before the store gets it. Solo shows both sides: on
        // track 3 it silences track 1 but not itself, while solo on the subgroup silences neither,
        // since both are routed there.
        row.change(session);
        s->setSession(session);
        const AssistantContext context = assistantContext(*s);
        ASSERT_EQ(context.tracks.size(), session.tracks.size());
        EXPECT_EQ(context.tracks[0].skipped, row.host) << row.what;
        EXPECT_EQ(context.tracks[2].skipped, row.guest) << row.what;
        EXPECT_EQ(context.tracks[0].lockedGroup, row.locked) << row.what;
        // What the silence, filler and pause runs measure: the heard tracks with clips.
        std::set<Base::UUID> measured;
        // A second source for the same answer: a track with clips must have an empty reason
        // exactly when the cleanup measures it. With track 1 muted the reason is "stumm" and the
        // track is not in the set, so both sides are false and agree. Tracks without clips are
        // exempt.
        for (const auto& track : PodcastCore::SilenceStripping::microphoneTracks(s->session()))
            measured.insert(track.id);
        for (const auto& track : context.tracks)
            EXPECT_TRUE(!track.hasClips || track.skipped.empty() == measured.contains(track.id))
                << row.what << ": " << track.name;
    }
}

TEST_F(AssistantState, PlanLinesCarryTheSyncMethod) {
    struct Row {
        double seconds;
        const char* line;
    };
    // The shown seconds are kept between 2 and 600 and rounded to whole ones: 0.5 becomes 2, 1000
    // becomes 600 and 12.5 becomes 13. NaN falls to the lower end.
    const Row rows[] = {
        {std::nan(""), "Audio synchronisieren · Clap in den ersten 2 s · nur sichere Treffer"},
        {0.5, "Audio synchronisieren · Clap in den ersten 2 s · nur sichere Treffer"},
        {1000, "Audio synchronisieren · Clap in den ersten 600 s · nur sichere Treffer"},
        {12.5, "Audio synchronisieren · Clap in den ersten 13 s · nur sichere Treffer"}};
    AssistantPlan p;
    p.steps = {AssistantStep::syncAudio()};
    p.lines = {"Audio synchronisieren"};
    for (const Row& row : rows) {
        mediaSync(*s).setClapMode(true);
        mediaSync(*s).setClapSeconds(row.seconds);
        // The plan p keeps its bare line, and the details go into the returned outcome. So they do
        // not pile up from row to row.
        auto shown = withRunDetails(*s, PodcastCore::AssistantOutcome::plan(p));
        EXPECT_EQ(std::get<AssistantPlan>(shown.value).lines[0], row.line) << row.seconds;
    }
    // The seconds of the last row are still set, but without clap mode they must not appear in the
    // line.
    mediaSync(*s).setClapMode(false);
    auto shown = withRunDetails(*s, PodcastCore::AssistantOutcome::plan(p));
    EXPECT_EQ(std::get<AssistantPlan>(shown.value).lines[0],
              "Audio synchronisieren · gemeinsamer Ton · nur sichere Treffer");
}

// The running state is set by hand, so no run is needed to see what the others make of it. It has
// to be cleared at the end.
TEST_F(AssistantState, TheHostAndTheApprovalPanelSeeARunningOrder) {
    EXPECT_EQ(ExternalApprovalView::blocked(*s), std::nullopt);
    assistant(*s).setRunning("Spur umbenennen");
    EXPECT_EQ(ExternalApprovalView::blocked(*s),
              std::optional<std::string>("Gerade läuft ein anderer Vorgang. Die Anfrage wartet."));
    // A model reading is busy too, but opening a session stops it instead of being refused.
    assistant(*s).voice.setIsReading(true);
    // Both states are set at this point and the reading decides: the session change is not
    // refused, and the reply below speaks of reading and not of the running order.
    EXPECT_EQ(assistant(*s).sessionChangeRefusal(), std::nullopt);
    interpretAssistant(*s, "Spur 1 stumm");
    EXPECT_EQ(assistant(*s).reply()->text, "Ich lese noch den Auftrag. „Abbrechen“ verwirft ihn.");
    assistant(*s).voice.setIsReading(false);
    assistant(*s).setRunning(std::nullopt);
}

// The whole way by words: the first order just shows a plan, and the second is taken as its
// confirmation and not as a new order, so the history ends with one entry.
TEST_F(AssistantState, AnOrderIsShownAndConfirmedByTheDialogue) {
    interpretAssistant(*s, "Benenne Spur 1 in Anna um");
    ASSERT_TRUE(assistant(*s).outcome());
    const auto* shown = std::get_if<AssistantPlan>(&assistant(*s).outcome()->value);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(assistant(*s).input(), std::string()); // not set by the order entry itself
    interpretAssistant(*s, "Ausführen");
    ASSERT_TRUE(runUntil([&] { return !assistant(*s).running(); }));
    EXPECT_EQ(trackName(0), "Anna");
    EXPECT_FALSE(assistant(*s).outcome());
    EXPECT_EQ(assistant(*s).history().size(), 1u);
}
