// The assistant's Audio Sync step on the real analysis: two microphones of one espeak-ng recording, the
// second 1.5 s late, line up and then are already in sync; a stop and an edit during the analysis; the
// source counts it refuses; and the summary's wording.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "KorvelPodcast/Assistant/AssistantSteps.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcastTests/Production/MediaSyncFixtures.hpp"

#include <filesystem>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantStep;
using PodcastCore::Session;
namespace Paths = PodcastCore::SessionPaths;

namespace {

constexpr std::int64_t lateFrames = 72000; // 1.5 s

// The host recording on "Host" at 10 s, and the same recording 1.5 s late on the next track, also at 10 s.
struct LateGuest {
    MediaSyncUITest::SyncSession media{{}};
    Base::UUID guestClip = Base::UUID::random();

    LateGuest() {
        const auto& recordings = MediaSyncUITest::recordings();
        const Base::UUID asset = Base::UUID::random();
        const std::string file = Paths::join(Paths::media(media.root), asset.text() + ".f32");
        ClapSyncFixtures::run("sox -t f32 -r 48000 -c 1 '" + recordings.host + "' -t f32 '" + file +
                              "' pad 1.5 0");
        const auto frames = static_cast<std::int64_t>(std::filesystem::file_size(file) / 4);
        media.session.assets.push_back(
            PodcastCore::AudioAsset::make(asset, asset.text() + ".f32", "Gast", frames, 1, {}));
        auto tracks = media.session.tracks.items();
        tracks[1].clips = {PodcastCore::Clip::make(guestClip, asset, "Gast · Mikro",
                                                   MediaSyncUITest::hostStart, 0, frames, 0, 0, 0)};
        media.session.tracks = tracks;
        media.session.validate();
    }

    std::int64_t guestStart(const Session& session) const {
        for (const auto& track : session.tracks)
            for (const auto& clip : track.clips)
                if (clip.id == guestClip)
                    return clip.start;
        return -1;
    }
};

} // namespace

class AssistantAudioSync : public AssistantTest {
  protected:
    void SetUp() override {
        AssistantTest::SetUp();
        assistantSteps(*s).actions = nullptr;
    }
    void use(const LateGuest& guest) {
        s->setWorkRoot(guest.media.root);
        s->setSession(guest.media.session);
    }
    // The step on its own, as the run calls it, with the run's grant.
    AssistantSettled<AssistantStepResult> step() {
        auto grant = std::make_shared<AssistantAccess::Context>();
        auto out = std::make_shared<std::optional<AssistantSettled<AssistantStepResult>>>();
        auto root = [](StudioStore& store,
                       std::shared_ptr<std::optional<AssistantSettled<AssistantStepResult>>> o,
                       std::shared_ptr<AssistantAccess::Context>) -> AssistantJob<void> {
            auto settled = co_await synchronizeAudio(
                store, std::make_shared<AutopilotCore::PipelineCancellation>(), [](double) {});
            *o = std::move(settled);
        }(*s, out, grant);
        std::move(root).start(*grant);
        EXPECT_TRUE(runUntil([&] { return out->has_value(); }, analysis));
        return out->value_or(AssistantSettled<AssistantStepResult>{});
    }
    // A plan as the panel starts it. Each sync step runs the whole analysis again, which takes far longer
    // than the fixture's wait for plain edits under the sanitizers.
    AssistantResult runAnalysing(const PodcastCore::AssistantPlan& p) {
        auto result = std::make_shared<std::optional<AssistantResult>>();
        startAssistantRun(*s, p, [result](AssistantResult r) { *result = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return result->has_value(); }, analysis));
        drainMainQueue();
        return result->value_or(AssistantResult{});
    }
    // A bound for one analysis of two recordings, not its expected time: a hung one fails here.
    static constexpr std::chrono::milliseconds analysis{180'000};
    static std::string errorText(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(AssistantAudioSync, TheLateMicrophoneLinesUpThenIsAlreadyInSync) {
    const LateGuest guest;
    use(guest);
    const std::int64_t undo = undoCounts(*s).undoCount();
    auto first = step();
    ASSERT_TRUE(first.value) << errorText(first.error);
    EXPECT_EQ(studioStatus(*s).status(), "Audio Sync: 1 Clip ausgerichtet.");
    EXPECT_EQ(first.value->text, "1 Clip ausgerichtet");
    EXPECT_EQ(first.value->checkpoints, 0);
    EXPECT_NEAR(static_cast<double>(guest.guestStart(s->session())),
                static_cast<double>(MediaSyncUITest::hostStart - lateFrames), 48);
    EXPECT_EQ(undoCounts(*s).undoCount(), undo + 1);

    // A run of the order again: nothing to do, which a one-step plan reports as its failure.
    const AssistantResult again = runAnalysing(plan({AssistantStep::syncAudio()}));
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->message(), "Clips liegen bereits synchron.");
    EXPECT_EQ(undoCounts(*s).undoCount(), undo + 1);
    EXPECT_FALSE(s->heldByAssistant());
}

TEST_F(AssistantAudioSync, AStopOrAnEditDuringTheAnalysisAppliesNothing) {
    const LateGuest guest;
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "edit");
        use(guest);
        auto result = std::make_shared<std::optional<AssistantResult>>();
        startAssistantRun(*s, plan({AssistantStep::syncAudio()}),
                          [result](AssistantResult r) { *result = std::move(r); });
        // The run waits for the analysis on a worker now.
        ASSERT_TRUE(assistant(*s).running());
        Session changed = guest.media.session;
        if (stop) {
            stopAssistantRun(*s);
        } else {
            changed.title = "Inzwischen geändert";
            s->setSession(changed);
        }
        ASSERT_TRUE(runUntil([&] { return result->has_value(); }, analysis));
        ASSERT_TRUE((*result)->error);
        EXPECT_EQ((*result)->error->message(),
                  stop ? "Abgebrochen." : "Das Projekt wurde während der Sync-Analyse geändert.");
        // Nothing applied; the run puts back what it found before the step.
        EXPECT_EQ(guest.guestStart(s->session()), MediaSyncUITest::hostStart);
        EXPECT_FALSE(s->heldByAssistant());
    }
}

TEST_F(AssistantAudioSync, OneSourceOrSeventeenAreRefused) {
    struct Row {
        std::size_t clips;
        PodcastCore::AssistantError::Kind kind;
        std::string message;
    };
    const Row rows[] = {
        {1, PodcastCore::AssistantError::Kind::missingContext,
         "Audio Sync braucht mindestens zwei Audio- oder Videoclips."},
        {17, PodcastCore::AssistantError::Kind::notAllowed,
         "Audio Sync vergleicht höchstens 16 Clips, die Session hat 17. Clips im Fenster auswählen: „Audio "
         "Sync "
         "öffnen“."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clips);
        Session session = sessionWithClips();
        session.tracks[0].clips.clear();
        session.tracks[2].clips.clear();
        for (std::size_t i = 0; i < row.clips; ++i)
            session.tracks[i % 4].clips.push_back(
                PodcastCore::Clip::make(Base::UUID::random(), monoAsset().id, "Clip",
                                        static_cast<std::int64_t>(i / 4) * 24000, 0, 24000, 0, 0, 0));
        s->setSession(session);
        auto settled = step();
        ASSERT_TRUE(settled.error);
        try {
            std::rethrow_exception(settled.error);
        } catch (const PodcastCore::AssistantError& error) {
            EXPECT_EQ(error.kind, row.kind);
            EXPECT_EQ(error.message(), row.message);
        } catch (...) {
            ADD_FAILURE() << "not an AssistantError";
        }
        EXPECT_EQ(s->session(), session);
    }
}

TEST(AssistantSyncText, SummaryAndReviewNames) {
    using namespace KorvelPodcast::AssistantSyncText;
    EXPECT_EQ(summary(3, false, 0), "3 Clips ausgerichtet");
    EXPECT_EQ(summary(1, true, 2), "1 Clip liegt bereits synchron · 2 Prüfstellen");
    EXPECT_EQ(summary(2, true, 0), "2 Clips liegen bereits synchron");
    EXPECT_EQ(summary(0, true, 1), "Kein sicherer Treffer · 1 Prüfstelle");
    EXPECT_EQ(reviewNames({"Kamera 1 · Mikro", "Kamera 1 · O-Ton", "Gast", " · Rest", "Gast"}),
              (std::vector<std::string>{"Kamera 1", "Gast", "Rest"}));
}
