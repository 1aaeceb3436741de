// Speaker follow on the store, measuring real voices taking turns: the cuts follow the speaker and land as
// one undo step that keeps a manual wide shot; every refusal of the settings, the analysis and the model
// leaves cuts, history and status alone; a cancel during or just after the analysis, and another project
// opened meanwhile, commit nothing; a store that goes waits for its worker.

#include "KorvelPodcast/Production/SpeakerFollowCommands.hpp"
#include "KorvelPodcast/Production/SpeakerFollowDisplay.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Production/SpeakerFollowFixtures.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace KorvelPodcast;
using namespace SpeakerFollowUITest;
using PodcastCore::CameraCut;
using PodcastCore::Session;
using PodcastCore::SpeakerFollowSettings;

constexpr auto runTime = std::chrono::milliseconds(120'000);
constexpr std::int64_t s2f(double s) {
    return static_cast<std::int64_t>(s * rate);
}

class SpeakerFollowStore : public AppTest::StoreTest {
  protected:
    StudioStore& storeWith(const SpeakerSession& media) {
        StudioStore& s = makeStore();
        s.setWorkRoot(media.root);
        s.setSession(media.session);
        return s;
    }
    static SpeakerFollowSettings following(const SpeakerSession& media) {
        SpeakerFollowSettings settings;
        settings.links = {{media.host, 1}, {media.gast, 2}};
        settings.manualCamera = 3;
        return settings;
    }
    static bool generate(StudioStore& s, const SpeakerFollowSettings& settings) {
        StudioSpeakerFollow::generateSpeakerCuts(s, settings);
        return AppTest::runUntil([&] { return !speakerFollowDisplay(s).busy(); }, runTime);
    }
    static std::int64_t cameraAt(const Session& s, std::int64_t frame) {
        return s.video.multicam.camera(frame).value_or(-1);
    }
};

TEST_F(SpeakerFollowStore, CutsFollowTheSpeakerAsOneUndoStepKeepingAManualWideShot) {
    SpeakerSession media;
    // An earlier program with the wide camera put on by hand from 60 s to 75 s.
    auto& program = media.session.video.multicam;
    program.enabled = true;
    program.cameraTracks = {1, 2, 3};
    program.cuts = {CameraCut{std::nullopt, Base::UUID::random(), 0, 1},
                    CameraCut{false, Base::UUID::random(), s2f(60), 3},
                    CameraCut{std::nullopt, Base::UUID::random(), s2f(75), 2}};
    StudioStore& s = storeWith(media);
    SpeakerFollowDisplay& d = speakerFollowDisplay(s);
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();
    std::vector<double> reports;
    QObject::connect(&d, &SpeakerFollowDisplay::progressChanged, [&] { reports.push_back(d.progress()); });

    StudioSpeakerFollow::generateSpeakerCuts(s, following(media));
    EXPECT_TRUE(d.busy());
    EXPECT_TRUE(s.isBusy());
    EXPECT_FALSE(s.canEdit());
    EXPECT_EQ(d.progress(), 0);
    EXPECT_EQ(d.message(), "Sprecheraktivität wird analysiert …");
    ASSERT_TRUE(AppTest::runUntil([&] { return !d.busy(); }, runTime));
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(d.cancellation, nullptr);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_EQ(d.progress(), 1.0);

    const Session after = s.session();
    const auto& cuts = after.video.multicam.cuts;
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(d.message(), std::to_string(cuts.size()) +
                               " bearbeitbare Kameraschnitte erstellt. Manuelle Totalen erhalten; "
                               "Schnittliste und Undo verfügbar.");
    EXPECT_EQ(studioStatus(s).status(), d.message());
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_TRUE(after.video.multicam.enabled);
    EXPECT_EQ(after.speakerFollow, following(media));
    EXPECT_EQ(cuts.front().frame, 0);
    for (const auto& cut : cuts)
        EXPECT_EQ(cut.frame % 1920, 0) << cut.frame;
    // The manual wide shot stays whole; the speaker's camera takes over where it ends.
    for (double t = 60; t < 75; t += 0.5)
        EXPECT_EQ(cameraAt(after, s2f(t)), 3) << t;
    EXPECT_EQ(cameraAt(after, s2f(75)), 1);
    // Outside it each turn's middle shows its speaker.
    for (const auto& turn : turns()) {
        const double middle = (turn.from + turn.to) / 2;
        if (middle >= 60 && middle < 75)
            continue;
        EXPECT_EQ(cameraAt(after, s2f(middle)), turn.speaker == 0 ? 1 : 2) << middle;
    }

    // One undo brings back the earlier program and the session without stored settings together.
    s.undo();
    EXPECT_EQ(s.session().video.multicam, before.video.multicam);
    EXPECT_EQ(s.session().speakerFollow, std::nullopt);
}

TEST_F(SpeakerFollowStore, RefusalsLeaveCutsHistoryAndStatusAlone) {
    SpeakerSession media;
    media.session.video.tracks[1].isVisible = false; // "Kamera 2" hidden
    media.session.video.tracks.push_back(PodcastCore::VideoTrack::make(4, "Leer"));
    // A microphone track without clips.
    const Base::UUID empty = media.session.tracks.items()[2].id;
    StudioStore& s = storeWith(media);
    SpeakerFollowDisplay& d = speakerFollowDisplay(s);
    studioStatus(s).setStatus("vorher");
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();
    int busyChanges = 0;
    QObject::connect(&d, &SpeakerFollowDisplay::busyChanged, [&] { ++busyChanges; });

    const SpeakerFollowSettings base{.links = {{media.host, 1}, {media.gast, 3}}};
    struct Case {
        const char* text;
        std::function<void(SpeakerFollowSettings&)> change;
    };
    const Case cases[] = {
        {"Ungültige Sprecher-Kamera-Zuordnung oder Schwellwerte.", [](auto& c) { c.links.clear(); }},
        {"Ungültige Sprecher-Kamera-Zuordnung oder Schwellwerte.", [](auto& c) { c.thresholdDB = -80; }},
        {"Ungültige Sprecher-Kamera-Zuordnung oder Schwellwerte.",
         [](auto& c) { c.links[1].cameraTrack = 1; }},
        {"Sprecher mit Audio und sichtbare Kameras zuordnen.",
         [&](auto& c) { c.links[1].audioTrack = empty; }},
        {"Sprecher mit Audio und sichtbare Kameras zuordnen.", [](auto& c) { c.links[1].cameraTrack = 2; }},
        {"Für automatische Totale zwei Sprecher und eine eigene Totale zuordnen.",
         [](auto& c) { c.overlap = PodcastCore::SpeakerOverlapSettings{.enabled = true}; }},
        {"Ungültige Einstellungen für die automatische Totale.",
         [](auto& c) { c.overlap = PodcastCore::SpeakerOverlapSettings{.attackSeconds = 5}; }},
        {"Ungültige Werte für Totale bei Stille oder Zwischenrufe.",
         [](auto& c) { c.silenceWideSeconds = 0.5; }},
        {"Ungültige Werte für Totale bei Stille oder Zwischenrufe.",
         [](auto& c) { c.interjectionSeconds = 9; }},
        {"Für die Totale bei Stille eine eigene Totale zuordnen.", [](auto& c) { c.silenceWideSeconds = 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SpeakerFollowSettings settings = base;
        c.change(settings);
        d.setMessage({});
        StudioSpeakerFollow::generateSpeakerCuts(s, settings);
        EXPECT_EQ(d.message(), c.text);
        EXPECT_EQ(busyChanges, 0);
        EXPECT_FALSE(s.isBusy());
    }

    // A recording running: nothing at all.
    d.setMessage({});
    s.setIsRecording(true);
    StudioSpeakerFollow::generateSpeakerCuts(s, SpeakerFollowSettings{});
    StudioSpeakerFollow::generateSpeakerCuts(s, base);
    s.setIsRecording(false);
    EXPECT_EQ(d.message(), "");
    EXPECT_EQ(busyChanges, 0);

    // Refusals found by the analysis and the model call: a camera track without clips, a session over six
    // hours, a microphone cache one sample short.
    SpeakerFollowSettings toEmpty = base;
    toEmpty.links[1].cameraTrack = 4;
    ASSERT_TRUE(generate(s, toEmpty));
    EXPECT_EQ(d.message(), "Eine bis drei belegte, sichtbare Kameraspuren auswählen.");

    Session long_ = before;
    auto tracks = long_.tracks.items();
    tracks[1].clips[0].start = s2f(6 * 3600);
    long_.tracks = tracks;
    s.setSession(long_);
    ASSERT_TRUE(generate(s, base));
    EXPECT_EQ(d.message(), "Sprecheranalyse unterstützt bis zu sechs Stunden pro Projekt.");
    s.setSession(before);

    const auto file = Paths::join(Paths::media(media.root), before.assets[0].filename);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 4);
    ASSERT_TRUE(generate(s, base));
    EXPECT_EQ(d.message(), "Ungültige Audiodateigröße für Sprecheranalyse.");

    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    EXPECT_FALSE(s.isBusy());
    EXPECT_FALSE(d.busy());
}

TEST_F(SpeakerFollowStore, ACancelAndAnotherProjectCommitNothing) {
    SpeakerSession media;
    StudioStore& s = storeWith(media);
    SpeakerFollowDisplay& d = speakerFollowDisplay(s);
    studioStatus(s).setStatus("vorher");
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();
    const auto settings = following(media);

    // During the analysis, on its first report after the start.
    double last = -1;
    auto cancelling = QObject::connect(&d, &SpeakerFollowDisplay::progressChanged, [&] {
        last = d.progress();
        if (d.progress() > 0 && d.cancellation)
            d.cancellation->cancel();
    });
    ASSERT_TRUE(generate(s, settings));
    QObject::disconnect(cancelling);
    EXPECT_EQ(d.message(), "Sprecheranalyse abgebrochen; Schnittliste unverändert.");
    EXPECT_GT(last, 0);
    EXPECT_EQ(d.progress(), last);

    // After the analysis returned, before the commit.
    d.analysed = [&] { d.cancellation->cancel(); };
    ASSERT_TRUE(generate(s, settings));
    EXPECT_EQ(d.message(), "Sprecheranalyse abgebrochen; Schnittliste unverändert.");
    EXPECT_EQ(d.progress(), 1.0);

    // Another work folder by then: nothing goes into the session now open, and the sheet no longer claims to
    // be analysing.
    TestSupport::TempFolder other("speaker-follow-other");
    d.analysed = [&] { s.setWorkRoot(other.path); };
    ASSERT_TRUE(generate(s, settings));
    EXPECT_EQ(d.message(), "");
    d.analysed = nullptr;

    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(d.cancellation, nullptr);

    // Back in its own folder the same settings commit.
    s.setWorkRoot(media.root);
    ASSERT_TRUE(generate(s, settings));
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
}

TEST_F(SpeakerFollowStore, TheStoreGoingAwayCancelsTheRunAndWaitsForItsWorker) {
    SpeakerSession media;
    StudioStore& s = storeWith(media);
    StudioSpeakerFollow::generateSpeakerCuts(s, following(media));
    ASSERT_TRUE(speakerFollowDisplay(s).busy());
    const auto end = speakerFollowDisplay(s).worker;
    ASSERT_NE(end, nullptr);
    store.reset();
    EXPECT_TRUE(end->wait(0));
    AppTest::drainMainQueue();
}

} // namespace
