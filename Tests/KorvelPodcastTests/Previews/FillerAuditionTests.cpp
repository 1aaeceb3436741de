// The filler preview on real speech: the espeak-ng signals with steady fillers of the speech analysis
// tests in the store's work folder, measured by the real analyzer. The preview marks the fillers on the
// lane while the panel shows, an audition renders two 48 kHz stereo files at one common level into a
// "korvel-filler-" folder that goes with the preview, and the removal on the preview's plan cuts the
// chosen fillers as one undo step.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"
#include "KorvelPodcastTests/Previews/PreviewTestSupport.hpp"

#include "KorvelPodcast/Displays/MarkerDisplays.hpp"
#include "KorvelPodcast/Previews/FillerPreview.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "Support/TempFolder.hpp"

// The signals are made by the autopilot tests' script.
#undef signals // Qt's keyword; the fixture has a function of that name
#include "AutopilotCoreTests/SpeechAnalysisFixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::FillerSettings;
namespace fs = std::filesystem;

namespace {

// The fillers of "cleanup", and its steady hum, which sounds like one.
std::vector<std::pair<std::int64_t, std::int64_t>> fillerSpans() {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const char* kind : {"filler", "hum"})
        for (const auto& item : SpeechAnalysisFixture::signals().items("cleanup", kind))
            out.emplace_back(item.start, item.end);
    return out;
}

int fillerFolders() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        n += e.path().filename().string().starts_with("korvel-filler-") ||
             e.path().filename().string().starts_with("korvel-fillers-");
    return n;
}

class FillerSpeech : public AssistantTest {
  public:
    // Made once, outside the temporary folder each test gets.
    static void SetUpTestSuite() { SpeechAnalysisFixture::signals(); }

  protected:
    Base::UUID track;
    void SetUp() override {
        AssistantTest::SetUp();
        auditionOnNullDevice(*s);
        const fs::path media = fs::path(s->workRoot()) / "Media";
        fs::create_directories(media);
        fs::copy_file(SpeechAnalysisFixture::signals().path("cleanup"), media / "cleanup.f32",
                      fs::copy_options::overwrite_existing);
        const auto frames = static_cast<std::int64_t>(fs::file_size(media / "cleanup.f32") / 4);
        PodcastCore::Session session = s->session();
        const Base::UUID asset = Base::UUID::random();
        session.assets.mutableItems().push_back(
            PodcastCore::AudioAsset::make(asset, "cleanup.f32", "cleanup", frames, 1, {}));
        auto& host = session.tracks.mutableItems().at(0);
        track = host.id;
        host.clips = std::vector<PodcastCore::Clip>{};
        host.clips.mutableItems().push_back(
            PodcastCore::Clip::make(Base::UUID::random(), asset, "cleanup", 0, 0, frames, 0, 0, 0));
        for (std::size_t i = 1; i < session.tracks.size(); ++i)
            session.tracks.mutableItems().at(i).clips = std::vector<PodcastCore::Clip>{};
        s->setSession(session);
    }
};

} // namespace

TEST_F(FillerSpeech, MarksAuditionsAndRemovesTheFillersOfRealSpeech) {
    FillerPreviewDisplay& d = assistant(*s).fillers;
    assistant(*s).setVisible(true);
    interpretAssistant(*s, "Füllwörter entfernen");
    ASSERT_TRUE(runUntil([&] { return !d.progress; }, std::chrono::seconds(60)));
    ASSERT_FALSE(d.error) << *d.error;
    ASSERT_TRUE(d.plan);
    // Without a whisper.cpp model here the analysis still runs, on the sound alone.
    EXPECT_EQ(d.plan->words.kind, PodcastCore::FillerMeasurement::Words::Kind::none);
    EXPECT_TRUE(d.plan->words.reason.starts_with("Ohne Wortschutz: ")) << d.plan->words.reason;
    ASSERT_GE(d.plan->candidates.size(), 2u);
    // Each found filler lies on a filler of the layout.
    const auto spans = fillerSpans();
    for (const auto& c : d.plan->candidates) {
        const bool onFiller = std::any_of(spans.begin(), spans.end(), [&](const auto& f) {
            return c.sound.lower < f.second && c.sound.upper > f.first;
        });
        EXPECT_TRUE(onFiller) << c.sound.lower;
    }
    ASSERT_EQ(fillerMarkers(*s).spots().count(track), 1u);
    EXPECT_EQ(fillerMarkers(*s).spots().at(track).size(), d.plan->candidates.size());
    assistant(*s).setVisible(false);
    EXPECT_TRUE(fillerMarkers(*s).spots().empty());
    assistant(*s).setVisible(true);
    toggleFiller(*s, d.plan->candidates.front().id);
    EXPECT_EQ(fillerMarkers(*s).spots().at(track).size(), d.plan->candidates.size() - 1);

    // New removal values re-plan from the kept measurement; exclusions stay only with the same candidates.
    for (auto change : {+[](FillerSettings& f) { f.fadeSeconds = 0.02; },
                        +[](FillerSettings& f) { f.sensitivity = FillerSettings::Sensitivity::strict; }}) {
        const auto candidates = d.plan->candidates;
        const auto excluded = d.excluded;
        FillerSettings values = *d.settings;
        change(values);
        setFillerValues(*s, values);
        EXPECT_FALSE(d.progress); // nothing measured again
        EXPECT_EQ(d.plan->settings, *d.settings);
        if (d.plan->candidates == candidates) {
            EXPECT_EQ(d.excluded, excluded);
        } else {
            EXPECT_TRUE(d.excluded.empty());
        }
    }
    ASSERT_FALSE(d.plan->candidates.empty());

    // The audition: two stereo WAVs at one gain that never raises.
    const auto candidate = d.plan->candidates.back();
    auditionFiller(*s, candidate, false);
    EXPECT_EQ(d.preparing, candidate.id);
    auditionFiller(*s, d.plan->candidates.front(), true); // another while preparing: nothing
    ASSERT_TRUE(runUntil([&] { return !d.preparing; }, std::chrono::seconds(30)));
    ASSERT_TRUE(d.rendered) << studioStatus(*s).status();
    EXPECT_TRUE(studioStatus(*s).status().starts_with("Vorher · Füllwort bei ")) << studioStatus(*s).status();
    EXPECT_TRUE(studioStatus(*s).status().ends_with(" · ohne VST3, gleicher Pegel für den Vergleich."))
        << studioStatus(*s).status();
    EXPECT_TRUE(d.rendered->before.parent_path().filename().string().starts_with("korvel-filler-"));
    const auto waves = readWaves({d.rendered->before, d.rendered->after});
    ASSERT_EQ(waves.size(), 2u);
    long frames[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        frames[i] = waves[static_cast<std::size_t>(i)].frames;
        EXPECT_EQ(waves[static_cast<std::size_t>(i)].rate, 48000);
        EXPECT_EQ(waves[static_cast<std::size_t>(i)].channels, 2);
        EXPECT_LE(waves[static_cast<std::size_t>(i)].peak, 0.8913); // the louder version at −1 dBTP at most
    }
    if (!candidate.inPlace) { // the cut is gone from the after version
        EXPECT_LT(frames[1], frames[0]);
    }
    // Nachher of the same candidate replays the kept file.
    const auto kept = d.rendered->after;
    auditionFiller(*s, candidate, true);
    EXPECT_FALSE(d.preparing);
    EXPECT_EQ(d.rendered->after, kept);

    // The removal on the preview's plan: every chosen candidate, one undo step.
    const PodcastCore::Session before = s->session();
    const auto settings = *d.settings;
    const auto expected = FillerSummary::result(*d.plan, d.excluded, 0).substr(0, 40);
    auto result = std::make_shared<std::optional<std::string>>();
    auto job = [](StudioStore& store, FillerSettings f,
                  std::shared_ptr<std::optional<std::string>> out) -> AssistantJob<void> {
        auto removal = removeFillers(store, f, std::make_shared<AutopilotCore::PipelineCancellation>(), {});
        auto settled = co_await std::move(removal);
        try {
            if (settled.error)
                std::rethrow_exception(settled.error);
            *out = *settled.value;
        } catch (const std::exception& e) {
            *out = std::string("error: ") + e.what();
        }
    };
    KorvelPodcast::AssistantAccess::Context grant;
    job(*s, settings, result).start(grant);
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE((*result)->starts_with("Füllwörter entfernt · ")) << **result;
    EXPECT_TRUE((*result)->starts_with(expected)) << **result;
    EXPECT_EQ(studioStatus(*s).status(), **result + ".");
    EXPECT_FALSE(s->session() == before);
    EXPECT_LT(s->session().duration(), before.duration());
    EXPECT_FALSE(d.plan);
    EXPECT_TRUE(fillerMarkers(*s).spots().empty());
    EXPECT_EQ(fillerFolders(), 0);
    s->undo();
    EXPECT_TRUE(s->session() == before);
}
