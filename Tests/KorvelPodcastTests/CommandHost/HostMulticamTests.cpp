// The speaker commands through the host on a real store: two microphones with alternating sox tone bursts
// filmed by cameras 1 and 2, the real level measurement and its report, the level cache reused while the
// session stays the same (the audio is moved away meanwhile), the multicam plan in its German form,
// committed, confirmed and verified, a repeat that finds nothing to do, the batch step, and one undo.

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/TempFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace AppTest;
using namespace CommandAPI;
using namespace KorvelPodcast;
using PodcastCore::CameraCut;
using PodcastCore::Session;

// Named, not anonymous: the files of this folder are compiled as one unit.
namespace HostMulticamTest {

constexpr std::int64_t rate = 48000;
constexpr double length = 20;

// Adding 0.5 rounds to the nearest frame instead of cutting off, since a product such as 3.7 *
// 48000 may land just below 177600. This holds for times from zero upwards, the only ones used
// here.
std::int64_t s2f(double seconds) {
    return static_cast<std::int64_t>(seconds * rate + 0.5);
}

// The assertion leaves only this helper, not its caller. A failed command is recorded as a fatal
// failure while the calling function goes on to its next line.
void sh(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// One microphone: tone bursts where its speaker talks, digital silence elsewhere, as 48 kHz float.
// Bursts lie on the 0.1 s measuring windows, so each window is clearly one speaker's or nobody's.
void microphone(const TestSupport::TempFolder& folder, const std::string& to, int hertz,
                const std::vector<std::pair<double, double>>& talks) {
    std::string parts;
    // The end of the audio written so far. Each talk first fills the gap from here with silence,
    // so the talks must be in order and must not overlap.
    double at = 0;
    int k = 0;
    auto piece = [&](double seconds, bool tone) {
        // The running number and the target name keep the pieces of both microphones apart in the
        // shared folder.
        const std::string name = folder / (to + "-" + std::to_string(k++) + ".wav");
        // The input is sox's null device, so no source file is needed: synth makes the tone, and
        // trim on the null input gives silence of the wanted length.
        sh("sox -n -r 48000 -c 1 -b 32 -e floating-point '" + name + "' " +
           (tone ? "synth " + std::to_string(seconds) + " sine " + std::to_string(hertz) + " gain -12"
                 : "trim 0 " + std::to_string(seconds)));
        parts += " '" + name + "'";
    };
    // Anna's {3.7, 16.1} gives three pieces: 3.7 s silence, 12.4 s tone, 3.9 s silence. Ben starts
    // at 0, so he has no leading silence and gets four pieces: 3.7 s tone, 12.4 s silence, 2.5 s
    // tone, 1.4 s silence.
    for (const auto& [from, till] : talks) {
        if (from > at)
            piece(from - at, false);
        piece(till - from, true);
        at = till;
    }
    // Fills up to the full 20 s, because the fixture declares each asset and clip with exactly
    // that length.
    if (at < length)
        piece(length - at, false);
    // Given several inputs, sox joins them in the order listed. The f32 type writes bare samples
    // without a header.
    sh("sox" + parts + " -t f32 '" + folder / to + "'");
}

// Runs the host on a store whose work folder holds real audio and video files. The temporary
// folder is a member, so it lasts as long as the test that reads from it.
class HostMulticam : public HostTestOf<StoreTest> {
  protected:
    TestSupport::TempFolder folder{"host-multicam"};
    // Set by SetUp and used to build the JSON inputs and the expected results. Many ids are
    // random, so tests must take them from here instead of writing them out.
    Base::UUID anna, ben, annaClip, benClip;

    // Ben talks 0–3.7 s and 16.1–18.6 s, Anna 3.7–16.1 s: 62 % and 31 % of 20 s, then 1.4 s of silence.
    // Camera 1 films Ben, camera 2 Anna; the program holds four earlier automatic cuts.
    void SetUp() override {
        const std::string root = folder.path;
        ::mkdir(PodcastCore::SessionPaths::media(root).c_str(), 0700);
        ::mkdir(PodcastCore::SessionPaths::video(root).c_str(), 0700);
        microphone(folder, "anna.f32", 220, {{3.7, 16.1}});
        microphone(folder, "ben.f32", 330, {{0, 3.7}, {16.1, 18.6}});
        // One short test picture serves both cameras, as only the microphones decide the cuts. It
        // is copied below, so that each camera has a file of its own.
        const std::string movie = folder / "camera.mp4";
        sh("ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=25 -t 20 -c:v libx264 -preset ultrafast "
           "-pix_fmt yuv420p '" +
           movie + "'");

        Session s = Session::podcast();
        // This is a copy. The names and clips set on it reach the session only when it is assigned
        // back after the loop.
        auto tracks = s.tracks.items();
        const std::pair<const char*, const char*> voices[] = {{"anna.f32", "Anna"}, {"ben.f32", "Ben"}};
        for (int i = 0; i < 2; ++i) {
            const Base::UUID asset = Base::UUID::random();
            std::filesystem::rename(folder / voices[i].first,
                                    PodcastCore::SessionPaths::join(PodcastCore::SessionPaths::media(root),
                                                                    asset.text() + ".f32"));
            // The asset's file name is built from the same id as the renamed file; the two must
            // agree for the measurement to find its audio.
            s.assets.push_back(PodcastCore::AudioAsset::make(asset, asset.text() + ".f32", voices[i].second,
                                                             s2f(length), 1, {}));
            tracks[i].name = voices[i].second;
            // Each clip starts at 0 and spans its whole file, so times in the recording and on the
            // timeline are the same.
            tracks[i].clips = {PodcastCore::Clip::make(Base::UUID::random(), asset, voices[i].second, 0, 0,
                                                       s2f(length), 0, 0, 0)};
        }
        anna = tracks[0].id;
        ben = tracks[1].id;
        annaClip = tracks[0].clips.at(0).id;
        benClip = tracks[1].clips.at(0).id;
        s.tracks = tracks;
        s.video.enabled = true;
        // The order is the reverse of the audio tracks: Anna is the first microphone but on camera
        // 2. A mix-up of track order and camera number would therefore show in the results.
        const char* names[] = {"Ben", "Anna"};
        // Camera tracks are numbered from 1 while the list counts from 0, hence the subtraction
        // below.
        for (std::int64_t track = 1; track <= 2; ++track) {
            s.video.tracks[static_cast<std::size_t>(track - 1)].name = names[track - 1];
            const Base::UUID asset = Base::UUID::random();
            const std::string name = asset.text() + ".mp4";
            std::filesystem::copy_file(
                movie, PodcastCore::SessionPaths::join(PodcastCore::SessionPaths::video(root), name));
            s.video.assets.push_back(PodcastCore::VideoAsset::make(
                asset, name, names[track - 1], s2f(length),
                static_cast<std::int64_t>(std::filesystem::file_size(movie)), 160, 90, 25));
            s.video.clips.push_back(PodcastCore::VideoClip::make(Base::UUID::random(), asset,
                                                                 names[track - 1], 0, 0, s2f(length), track));
        }
        auto& program = s.video.multicam;
        program.enabled = true;
        program.cameraTracks = {1, 2};
        // The cameras alternate 1, 2, 1, 2 at 0, 5, 10 and 15 s, regardless of who speaks, so the
        // speaker edit is sure to differ from them.
        program.cuts = {CameraCut{true, Base::UUID::random(), 0, 1},
                        CameraCut{true, Base::UUID::random(), s2f(5), 2},
                        CameraCut{true, Base::UUID::random(), s2f(10), 1},
                        CameraCut{true, Base::UUID::random(), s2f(15), 2}};
        s.validate();

        // The store gets its folder and its session and is marked ready before the host is
        // attached, so the commands meet a complete project.
        StudioStore& st = makeStore();
        st.setWorkRoot(root);
        st.setSession(s);
        startup(st).setSessionReady(true);
        attach(st);
    }

    // Without Ben the request asks for a subset of the tracks measured before, which is the case
    // the level cache can still answer.
    std::string links(bool both = true) const {
        return "{\"links\":[{\"trackID\":\"" + anna.text() + "\",\"camera\":2}" +
               (both ? ",{\"trackID\":\"" + ben.text() + "\",\"camera\":1}" : std::string()) + "]}";
    }
};

// The steps build on one another: measure, plan from the cache, commit, repeat, undo. Their order
// matters because the cache and the session carry over from each step to the next.
TEST_F(HostMulticam, LevelsAreMeasuredOnceThenCutIntoAPlanThatVerifiesAndARepeatFindsNothing) {
    const Session before = store->session();
    const Commands::Job measured = ended(run("video.analyze_speaker_activity", links()));
    ASSERT_EQ(measured.state, CommandJobState::succeeded) << measured.message;
    EXPECT_EQ(measured.message, "Sprecheraktivität gemessen: Anna 62 % · Ben 31 %.");
    ASSERT_TRUE(measured.speakerActivity);
    const auto& report = *measured.speakerActivity;
    EXPECT_NEAR(report.analysedSeconds, 20, 1e-9);
    // Anna's 12.4 s and Ben's 3.7 + 2.5 = 6.2 s leave 20 - 18.6 = 1.4 s in which nobody speaks.
    EXPECT_NEAR(report.silenceSeconds, 1.4, 1e-9);
    EXPECT_EQ(report.overlapSeconds, 0);
    ASSERT_EQ(report.speakers.size(), 2u);
    EXPECT_EQ(report.speakers[0].trackName, "Anna");
    EXPECT_EQ(report.speakers[0].camera, 2);
    EXPECT_NEAR(report.speakers[0].activeSeconds, 12.4, 1e-9);
    // The two never talk at once, so Ben leads for his full 6.2 s of activity.
    EXPECT_NEAR(report.speakers[1].leadingSeconds, 6.2, 1e-9);

    // With the audio gone, only the cache can answer: the same session, the same or fewer tracks.
    const std::string media = PodcastCore::SessionPaths::media(folder.path);
    std::filesystem::rename(media, media + ".away");
    const Commands::Job proposed = ended(run("video.generate_multicam_edit", links()));
    ASSERT_EQ(proposed.state, CommandJobState::succeeded) << proposed.message;
    ASSERT_TRUE(proposed.speakerActivity);
    EXPECT_EQ(*proposed.speakerActivity, report);
    const Commands::Job fewer = ended(run("video.analyze_speaker_activity", links(false)));
    ASSERT_EQ(fewer.state, CommandJobState::succeeded) << fewer.message;
    EXPECT_EQ(fewer.message, "Sprecheraktivität gemessen: Anna 62 %.");
    // The cache now holds Anna alone, so both tracks are measured again, and fail without their audio.
    const Commands::Job again = ended(run("video.analyze_speaker_activity", links()));
    EXPECT_EQ(again.state, CommandJobState::failed) << again.message;
    // The audio must be back before the repeat further down: the cache no longer covers both
    // speakers, so that command has to measure again.
    std::filesystem::rename(media + ".away", media);

    ASSERT_TRUE(proposed.plan) << proposed.message;
    // The job carries just the id and a short form of the plan; the full plan with changes, notes
    // and tracks is kept by the host.
    auto plan = host->work().plan(proposed.plan->planID);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->title, "Multicam-Schnitt");
    EXPECT_EQ(plan->risk, PlanRisk::medium);
    // The summary counts camera changes, not shots. Three new shots make 2 cuts, and the four
    // earlier entries count as 3, because the one at frame 0 only opens the program.
    EXPECT_EQ(plan->summary, "Multicam-Schnitt mit 2 Kameraschnitten · ersetzt 3 bisherige");
    EXPECT_EQ(plan->done, "2 Kameraschnitte erstellt");
    EXPECT_EQ(proposed.message, "Plan bereit: Multicam-Schnitt mit 2 Kameraschnitten · ersetzt 3 bisherige. "
                                "edit_commit bittet den User um Bestätigung.");
    ASSERT_EQ(plan->changes.size(), 3u);
    // Ben opens; Anna takes over a moment after she starts and holds until Ben is back.
    EXPECT_EQ(plan->changes[0].description.rfind("Kamera 1 „Ben“ · Anfang · ", 0), 0u);
    EXPECT_EQ(plan->changes[1].description, "Kamera 2 „Anna“ · Sprecher · 12,4 s");
    EXPECT_EQ(plan->changes[2].description.rfind("Kamera 1 „Ben“ · Sprecher · ", 0), 0u);
    for (const auto& change : plan->changes) {
        EXPECT_EQ(change.kind, "cameraCut");
        // Both cameras have a video track here, and a camera's number is its track's number.
        EXPECT_EQ(change.camera, change.videoTrackID);
    }
    EXPECT_NEAR(*plan->changes[1].startSeconds, 3.7, 0.5);
    EXPECT_EQ(plan->changes[2].endFrames.value_or(-1), s2f(length));
    ASSERT_GE(plan->notes.size(), 3u);
    EXPECT_EQ(plan->notes[1], "Ersetzt 3 bisherige Kameraschnitte. Manuelle Totalen bleiben.");
    // The microphones come first and the camera tracks after them, both in the order of the links.
    // Anna is linked first, to camera 2, so video track 2 stands before track 1.
    std::vector<Commands::PlanTrack> tracks{{"audio", anna, std::nullopt, "Anna"},
                                            {"audio", ben, std::nullopt, "Ben"},
                                            {"video", std::nullopt, 2, "Anna"},
                                            {"video", std::nullopt, 1, "Ben"}};
    EXPECT_EQ(plan->tracks, tracks);
    // Measuring and planning have not touched the session; only the confirmed commit below changes
    // it.
    EXPECT_EQ(store->session(), before);

    const auto undoBefore = undoCounts(*store).undoCount();
    const Commands::Job executed = commitAndConfirm(proposed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    EXPECT_EQ(undoCounts(*store).undoCount(), undoBefore + 1);
    const auto& cuts = store->session().video.multicam.cuts;
    ASSERT_EQ(cuts.size(), 3u);
    EXPECT_EQ(cuts[1].trackID, 2);
    EXPECT_EQ(cuts[1].frame, plan->changes[1].startFrames);
    // At 10 s the earlier cuts switched to camera 1. Now Anna, who talks until 16.1 s, is on air
    // there, so the old cuts are really gone.
    EXPECT_EQ(store->session().video.multicam.camera(s2f(10)).value_or(-1), 2);

    // The new cuts equal the proposal, so the job succeeds without a plan. There is nothing to
    // confirm, but the activity report is still delivered.
    const Commands::Job repeat = ended(run("video.generate_multicam_edit", links()));
    ASSERT_EQ(repeat.state, CommandJobState::succeeded) << repeat.message;
    EXPECT_EQ(repeat.message, "Der Multicam-Schnitt entspricht bereits diesem Vorschlag. Nichts zu ändern.");
    EXPECT_FALSE(repeat.plan);
    EXPECT_TRUE(repeat.speakerActivity);

    // A single undo must bring back all four earlier cuts, as the whole session is compared.
    store->undo();
    EXPECT_EQ(store->session(), before);
}

// The second step is planned on the result of the first, and both are confirmed and undone
// together.
TEST_F(HostMulticam, ABatchCutsTheCamerasAfterTheGainsAsOneUndoStep) {
    const Session before = store->session();
    const std::string batch =
        "{\"steps\":[{\"action\":\"audio.normalize\",\"input\":{\"clipIDs\":[\"" + annaClip.text() + "\",\"" +
        benClip.text() + "\"]}},{\"action\":\"video.generate_multicam_edit\",\"input\":" + links() + "}]}";
    const Commands::Job analysed = ended(run("edit.plan_sequence", batch));
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    ASSERT_TRUE(analysed.sequence);
    ASSERT_EQ(analysed.sequence->size(), 2u);
    EXPECT_EQ((*analysed.sequence)[1].state, "changes");
    // Here the opening shot is included: 3 counts the entries in the program, where the single
    // command's summary speaks of 2 cuts for the same edit.
    EXPECT_EQ((*analysed.sequence)[1].cutCount, 3);
    EXPECT_EQ(analysed.message, "Plan bereit: 2 Schritte als ein Rückgängig-Schritt: Normalisieren → "
                                "Multicam-Schnitt · 3 Schnitte. edit_commit bittet den User um Bestätigung.");
    // Louder microphones lead the same windows.
    ASSERT_TRUE(analysed.speakerActivity);
    // The gains change both levels but not who speaks when, so Anna's share stays at 12.4 / 20 =
    // 0.62.
    EXPECT_NEAR(analysed.speakerActivity->speakers[0].share, 0.62, 1e-9);

    const auto undoBefore = undoCounts(*store).undoCount();
    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    EXPECT_EQ(undoCounts(*store).undoCount(), undoBefore + 1);
    EXPECT_EQ(store->session().video.multicam.cuts.size(), 3u);
    // Shows that the normalising step was carried out too, and not only the camera cuts.
    EXPECT_NE(store->session().tracks.at(0).clips.at(0).gainDB, 0);
    store->undo();
    EXPECT_EQ(store->session(), before);
}

// The plan's texts for outcomes the voices above do not give: a single shot, one cut, interjections, a
// camera without a video track, and a wide camera.
TEST_F(HostMulticam, PlanTextsCountCutsInterjectionsAndNameMissingCameras) {
    // The outcomes are written by hand and handed straight to multicamPlan, so no audio is
    // measured and nothing is committed. The base supplies the session from which the track names
    // come.
    const auto base = host->analysisBase(client);
    struct Case {
        const char* what;
        std::vector<PodcastCore::SpeakerFollowOutcome::Shot> shots;
        std::int64_t interjections, replaced;
        std::optional<std::int64_t> wide;
        std::string summary, done, first, shares, interjectionNote;
    };
    using Reason = PodcastCore::SpeakerCutReason;
    // A shot gives its start and end frame, then the camera. In the second case camera 5 has 36000
    // of 48000 frames, 75 % or 0.75 s, shown as "0,8 s". Camera 2 has the other 25 %, listed both
    // for Anna and as "Totale", so the shares may add up to more than 100 %.
    const std::vector<Case> cases{
        {"one shot of a second on a camera without a track",
         {{Base::UUID::random(), 0, 48000, 5, Reason::start}},
         1,
         0,
         std::nullopt,
         "Multicam-Schnitt mit 0 Kameraschnitten",
         "0 Kameraschnitte erstellt",
         "Kamera 5 „Kamera 5“ · Anfang · 1,0 s",
         "Anna 0 % · Kamera 5 100 %",
         "1 Zwischenruf ohne Kamerawechsel."},
        {"one cut to the wide camera",
         {{Base::UUID::random(), 0, 36000, 5, Reason::start},
          {Base::UUID::random(), 36000, 48000, 2, Reason::silence}},
         2,
         0,
         2,
         "Multicam-Schnitt mit 1 Kameraschnitt",
         "1 Kameraschnitt erstellt",
         "Kamera 5 „Kamera 5“ · Anfang · 0,8 s",
         "Anna 25 % · Kamera 5 75 % · Totale 25 %",
         "2 Zwischenrufe ohne Kamerawechsel."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PodcastCore::SpeakerFollowOutcome outcome;
        // Ben is linked to camera 5, which has no video track in this session. The plan must then
        // fall back on the name "Kamera 5".
        outcome.settings.links = {{anna, 2}, {ben, 5}};
        outcome.settings.manualCamera = c.wide;
        outcome.session = base.session;
        outcome.shots = c.shots;
        outcome.interjections = c.interjections;
        outcome.replaced = c.replaced;
        const auto plan = host->multicamPlan(outcome, base);
        EXPECT_EQ(plan->summary, c.summary);
        EXPECT_EQ(plan->done, c.done);
        ASSERT_EQ(plan->changes.size(), c.shots.size());
        EXPECT_EQ(plan->changes[0].description, c.first);
        ASSERT_GE(plan->notes.size(), 3u);
        EXPECT_EQ(plan->notes[0], c.shares);
        EXPECT_EQ(plan->notes[1], c.interjectionNote);
        // The camera tracks close the list. Without a wide camera the last one is Ben's camera 5;
        // with one it is the wide camera 2, whose track is named "Anna".
        EXPECT_EQ(plan->tracks.back().name, c.wide ? "Anna" : "Kamera 5");
        // A plan can be confirmed for 900 s, a quarter of an hour, counted from its creation.
        EXPECT_EQ(plan->expires.secondsSinceReference - plan->created.secondsSinceReference, 900);
    }
}

} // namespace HostMulticamTest
