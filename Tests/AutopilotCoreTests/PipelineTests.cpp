/*
 * Exercises the context of a pipeline run: progress reports, mixing into the work folder,
 * cancellation and the removal of files. The mixer and the transcription engine used here have
 * fixed behaviour, so the outcome depends on the code around them and not on real audio. A fixture
 * owns the folder, the mixer and the cancel token; a test sets flags on the mixer or cancels the
 * token first, then calls the context and looks at what was recorded.
 */
#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AutopilotCore;
using PodcastCore::AutopilotStageKind;

namespace {

// Writes a fixed stereo file, or fails the way it is told to.
struct ScriptedMixer : OfflineMixer {
    int calls = 0;
    bool failWithError = false;
    bool cancelDuring = false;
    std::filesystem::path lastTarget;
    int lastChannels = 0;

    void render(const PodcastCore::Session&, const std::filesystem::path&, const std::filesystem::path& to,
                int channels, const PipelineCancellation& cancel) override {
        // Recorded before anything can fail, so a test can tell a mixer that threw from one that
        // was not reached.
        ++calls;
        lastTarget = to;
        lastChannels = channels;
        if (failWithError)
            throw PodcastCore::PodcastError("Mischer kann nicht erstellt werden.");
        AutopilotFixture::writeFloats(to, std::vector<float>(static_cast<size_t>(channels) * 480, 0.25F));
        // The file is complete by now and the call returns normally, which leaves it to the caller
        // to notice the cancellation.
        if (cancelDuring)
            cancel.cancel();
    }
};

struct WordsOnly : TranscriptionEngine {
    std::string name() const override { return "Wörter"; }
    bool usesCloud() const override { return false; }
    std::vector<PodcastCore::TranscriptWord> transcribe(const TranscriptionRequest& request,
                                                        const PipelineCancellation&,
                                                        const FractionCallback& progress) override {
        progress(1);
        return {
            PodcastCore::TranscriptWord{TestSupport::fixedID(1), request.speaker, 0, request.frames, 0.9}};
    }
};

struct ContextRun {
    AutopilotFixture::SessionFolder folder;
    std::shared_ptr<ScriptedMixer> mixer = std::make_shared<ScriptedMixer>();
    std::shared_ptr<PipelineCancellation> cancel = std::make_shared<PipelineCancellation>();
    std::vector<PipelineProgress> reports;
    // Must stay the last member: members are initialised in the order of declaration, and this one
    // receives the folder, mixer and token. Its callback captures this, so a ContextRun must not
    // be copied or moved.
    PipelineContext context;

    ContextRun()
        : context(folder.root, folder.root / "AutopilotWork" / "run", folder.root / "Export",
                  PodcastCore::ShowPreset(), {}, std::make_shared<WordsOnly>(), mixer, cancel, false,
                  [this](const PipelineProgress& p) { reports.push_back(p); }) {
        // The scripted mixer writes straight into this folder, and opening a file for writing does
        // not create its directory.
        std::filesystem::create_directories(context.temporary);
    }
};

} // namespace

TEST(PipelineContext, UpdateClampsTheFractionAndANaNReportsOne) {
    ContextRun run;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN has its own pair because comparisons with it are false, so a plain clamp can let it
    // through. The pair with -0.0 passes for either sign of zero, as both compare equal.
    const std::pair<double, double> cases[] = {{-0.5, 0}, {1.7, 1}, {nan, 1}, {0.25, 0.25}, {-0.0, 0}};
    for (auto [given, expected] : cases)
        run.context.update(AutopilotStageKind::leveling, given, "Pegel");
    ASSERT_EQ(run.reports.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(run.reports[i].fraction, cases[i].second) << i;
        EXPECT_EQ(run.reports[i].stage, AutopilotStageKind::leveling);
        EXPECT_EQ(run.reports[i].message, "Pegel");
    }
}

TEST(PipelineContext, MixRendersIntoTheWorkFolderWithThePresetChannels) {
    ContextRun run;
    auto audio = run.context.mix(run.folder.session, "pre-normalization");
    EXPECT_EQ(run.mixer->lastChannels, 2);
    EXPECT_EQ(run.mixer->lastTarget.parent_path(), run.context.temporary);
    const std::string name = run.mixer->lastTarget.filename().string();
    EXPECT_EQ(name.rfind("pre-normalization-", 0), 0U);
    // The prefix with its hyphen has 18 characters and the UUID 36, so the extension starts at 54;
    // a different name in the call above shifts these offsets.
    auto id = Base::UUID::parse(name.substr(18, 36));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), name.substr(18, 36)); // upper-case text form
    EXPECT_EQ(name.substr(54), ".f32");
    EXPECT_EQ(audio->channels(), 2);
    EXPECT_EQ(audio->frames(), 480);
    // A mix in the work folder is not entered as new media, so it is not among the files listed
    // for discardMedia().
    EXPECT_TRUE(run.context.newMedia.empty());
}

TEST(PipelineContext, MixHonoursCancellationBeforeAndAfterAndPassesErrorsThrough) {
    {
        ContextRun run;
        run.cancel->cancel();
        EXPECT_THROW(run.context.mix(run.folder.session, "x"), Base::CancellationError);
        EXPECT_EQ(run.mixer->calls, 0);
    }
    {
        ContextRun run;
        run.mixer->cancelDuring = true;
        EXPECT_THROW(run.context.mix(run.folder.session, "x"), Base::CancellationError);
        // The mixer ran to its end, so the exception must come from a check after the render.
        EXPECT_EQ(run.mixer->calls, 1);
    }
    {
        ContextRun run;
        run.mixer->failWithError = true;
        try {
            run.context.mix(run.folder.session, "x");
            FAIL();
        } catch (const PodcastCore::PodcastError& e) {
            EXPECT_EQ(e.message(), "Mischer kann nicht erstellt werden.");
        }
    }
    {
        // A task stop counts as well as the token.
        ContextRun run;
        std::stop_source stop;
        stop.request_stop();
        Base::TaskScope scope(stop.get_token());
        EXPECT_THROW(run.context.mix(run.folder.session, "x"), Base::CancellationError);
        EXPECT_EQ(run.mixer->calls, 0);
    }
}

TEST(PipelineContext, DiscardMediaDeletesWhatItCanAndIgnoresTheRest) {
    ContextRun run;
    const auto a = run.folder.root / "Media" / "a.f32";
    const auto b = run.folder.root / "Export" / "b.wav";
    std::filesystem::create_directories(b.parent_path());
    TestSupport::writeFile(a.string(), "x");
    TestSupport::writeFile(b.string(), "y");
    const auto keep = run.folder.root / "Media" / "keep.f32";
    TestSupport::writeFile(keep.string(), "z");
    // The missing file stands first, which shows that a failed deletion does not keep the next one
    // from happening.
    run.context.newMedia = {run.folder.root / "Media" / "gone.f32", a};
    run.context.newExports = {b};
    run.context.discardMedia();
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(keep));
}

TEST(PipelineProgress, EqualityFollowsStageFractionAndMessage) {
    using P = PipelineProgress;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((P{AutopilotStageKind::sync, 0.5, "a"}), (P{AutopilotStageKind::sync, 0.5, "a"}));
    EXPECT_NE((P{AutopilotStageKind::sync, 0.5, "a"}), (P{AutopilotStageKind::sync, 0.5, "b"}));
    EXPECT_NE((P{AutopilotStageKind::sync, 0.5, "a"}), (P{AutopilotStageKind::export_, 0.5, "a"}));
    // NaN is unequal to itself, and the comparison of reports inherits that.
    EXPECT_NE((P{AutopilotStageKind::sync, nan, "a"}), (P{AutopilotStageKind::sync, nan, "a"}));
}

TEST(TranscriptionEngine, DefaultReportCarriesTheWordsAndNoIssues) {
    WordsOnly engine;
    PipelineCancellation cancel;
    double seen = -1;
    const TranscriptionRequest request{TestSupport::fixedID(2), "Anna", "/nowhere.f32", "de-DE", 4800};
    // WordsOnly does not override this method, so the base class version runs and has to pass on
    // both the words and the progress.
    auto result = engine.transcribeWithReport(request, cancel, [&](double f) { seen = f; });
    ASSERT_EQ(result.words.size(), 1U);
    EXPECT_EQ(result.words[0].text, "Anna");
    EXPECT_EQ(result.words[0].end, 4800);
    EXPECT_TRUE(result.issues.empty());
    EXPECT_EQ(seen, 1);
}
