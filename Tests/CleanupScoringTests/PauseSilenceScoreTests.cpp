#include "AutopilotCore/Analysis/PauseAnalyzer.hpp"
#include "AutopilotCore/Analysis/SilenceAnalyzer.hpp"
#include "AutopilotCoreTests/MediaFixture.hpp"
#include "CorpusSession.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <gtest/gtest.h>

#include <iostream>

using namespace CleanupScores;
using AutopilotCore::PipelineCancellation;
constexpr double rate = CleanupCorpus::rate;

namespace {

const CorpusSession& dialogue() {
    static const CorpusSession studio(CleanupCorpus::Options{"de", 60, 2, 5});
    return studio;
}

} // namespace

namespace {

// A DC offset on one microphone's recording: every analysis measures the voice, not the offset.
void addDC(CorpusSession& studio, std::size_t track, float offset) {
    std::vector<float> samples = studio.corpus.tracks[track];
    for (float& x : samples)
        x += offset;
    AutopilotFixture::writeFloats(studio.root / "Media" / ("asset" + std::to_string(track + 1) + ".f32"),
                                  samples);
}

struct PauseCase {
    const char* name;
    CleanupCorpus::Options corpus;
    float dc = 0; // on the first microphone
};

} // namespace

// Every pause of the corpus longer than the minimum keeps the target length, within 20 ms, and its cut
// touches no word of any speaker; a DC offset of 0.01 on one microphone changes nothing.
TEST(PauseScores, PausesKeepTheirTargetAndNoWordIsCut) {
    const std::vector<PauseCase> cases = {
        {"German", {"de", 60, 2, 5}},
        {"German, DC 0.01", {"de", 60, 2, 5}, 0.01F},
        {"English, three voices, DC 0.01", {"en", 60, 3, 3}, 0.01F},
        {"German, other seed", {"de", 60, 2, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorpusSession studio(c.corpus);
        if (c.dc != 0)
            addDC(studio, 0, c.dc);
        PipelineCancellation cancel;
        const PodcastCore::PauseSettings settings;
        const auto result =
            AutopilotCore::PauseAnalyzer::run(studio.session, settings, studio.root, cancel, {});
        const auto cuts = result.cuts({});
        Cuts everywhere(studio.corpus.tracks.size(), cuts);
        const Score s = score(studio.corpus, everywhere);
        EXPECT_TRUE(s.wordsCut.empty()) << s;
        int long_ = 0;
        double worst = 0;
        for (const auto& pause : studio.corpus.of(Span::Kind::pause)) {
            const double seconds = static_cast<double>(pause.end - pause.start) / rate;
            const bool spokenAfter = std::any_of(studio.corpus.spans.begin(), studio.corpus.spans.end(),
                                                 [&](const Span& w) { return w.start >= pause.end; });
            if (seconds < settings.minimumSeconds + 0.1 || !spokenAfter)
                continue;
            ++long_;
            const double left = seconds - static_cast<double>(covered(cuts, pause.start, pause.end)) / rate;
            worst = std::max(worst, std::fabs(left - settings.targetSeconds));
            EXPECT_NEAR(left, settings.targetSeconds, 0.02)
                << "pause at " << static_cast<double>(pause.start) / rate << " s";
        }
        std::cout << c.name << ": pauses over the minimum " << long_ << ", cuts " << cuts.size()
                  << ", largest error " << worst * 1000 << " ms\n";
        EXPECT_GT(long_, 3);
    }
}

// Silence stripping with its usual rolls cuts no word and keeps the session's length (room tone at the
// end included); with a DC offset of 0.01 on one microphone it removes the same silences, ± 10 ms.
TEST(SilenceScores, NoWordIsCutAndTheLengthStays) {
    const auto& studio = dialogue();
    PipelineCancellation cancel;
    const PodcastCore::SilenceSettings settings;
    const auto m = AutopilotCore::SilenceAnalyzer::measure(studio.session, settings, studio.root, cancel, {});
    const auto plan = PodcastCore::SilenceDetection::plan(m, settings);
    Cuts removed(studio.corpus.tracks.size());
    for (std::size_t t = 0; t < removed.size(); ++t)
        removed[t] = plan.tracks[t].removals;
    const Score s = score(studio.corpus, removed);
    EXPECT_TRUE(s.wordsCut.empty()) << s;
    const auto after = PodcastCore::SilenceStripping::apply(
        plan.removals({}), PodcastCore::frames(settings.fadeSeconds), studio.session);
    EXPECT_EQ(after.duration(), studio.session.duration());

    CorpusSession offset(CleanupCorpus::Options{"de", 60, 2, 5});
    addDC(offset, 0, 0.01F);
    const auto shifted = PodcastCore::SilenceDetection::plan(
        AutopilotCore::SilenceAnalyzer::measure(offset.session, settings, offset.root, cancel, {}), settings);
    for (std::size_t t = 0; t < removed.size(); ++t) {
        const auto& with = shifted.tracks[t].removals;
        std::cout << "track " << t + 1 << ": " << removed[t].size() << " silences, with DC 0.01 on track 1 "
                  << with.size() << "\n";
        ASSERT_EQ(with.size(), removed[t].size()) << "track " << t + 1;
        for (std::size_t k = 0; k < with.size(); ++k) {
            EXPECT_NEAR(with[k].lower, removed[t][k].lower, 480) << "track " << t + 1;
            EXPECT_NEAR(with[k].upper, removed[t][k].upper, 480) << "track " << t + 1;
        }
    }
}

// Without rolls, the silences the preview would remove are those ffmpeg's silencedetect finds at the same
// threshold and minimum, within 20 ms. silencedetect compares single samples, the preview 10 ms levels,
// so the threshold lies above the room tone's peaks, and the voices do not bleed (the other voice's peaks
// at -20 dB would reach it).
TEST(SilenceScores, SilencedetectFindsTheSameSilences) {
    CleanupCorpus::Options options{"de", 60, 2, 5};
    options.bleedDB = -200;
    const CorpusSession studio(options);
    PipelineCancellation cancel;
    PodcastCore::SilenceSettings settings;
    settings.thresholdDB = -35;
    settings.preRollSeconds = 0;
    settings.postRollSeconds = 0;
    const auto m = AutopilotCore::SilenceAnalyzer::measure(studio.session, settings, studio.root, cancel, {});
    const auto plan = PodcastCore::SilenceDetection::plan(m, settings);
    for (std::size_t t = 0; t < studio.corpus.tracks.size(); ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        const auto& removals = plan.tracks[t].removals;
        const auto file = studio.root / "corpus" / ("track" + std::to_string(t + 1) + ".f32");
        const auto out = AutopilotFixture::runCommand(
            "ffmpeg -hide_banner -nostats -f f32le -ar 48000 -ac 1 -i " + file.string() +
            " -af silencedetect=noise=-35dB:duration=0.5 -f null -");
        ASSERT_EQ(out.status, 0) << out.text;
        std::vector<std::pair<double, double>> silences;
        // "silence_start: 1.23" and "silence_end: 4.56 | …" lines (no std::regex: gcc's sanitizer build
        // warns inside it).
        double from = -1;
        for (std::size_t at = out.text.find("silence_"); at != std::string::npos;
             at = out.text.find("silence_", at + 1)) {
            const bool start = out.text.compare(at, 15, "silence_start: ") == 0;
            if (!start && out.text.compare(at, 13, "silence_end: ") != 0)
                continue;
            const double value = std::stod(out.text.substr(at + (start ? 15 : 13), 32));
            if (start)
                from = value;
            else if (from >= 0)
                silences.emplace_back(from, value);
        }
        if (from >= 0 && (silences.empty() || silences.back().first != from))
            silences.emplace_back(from, static_cast<double>(studio.corpus.frames()) / rate);
        std::string listed;
        for (const auto& [a, b] : silences)
            listed += " ffmpeg " + std::to_string(a) + "–" + std::to_string(b);
        for (const auto& r : removals)
            listed += " plan " + std::to_string(static_cast<double>(r.lower) / rate) + "–" +
                      std::to_string(static_cast<double>(r.upper) / rate);
        ASSERT_GT(silences.size(), 4u) << listed;
        // Each ffmpeg silence is one of the plan's, within 20 ms at both ends; a removal ffmpeg does not
        // list holds a breath, whose single samples reach the threshold where its level does not.
        std::size_t k = 0;
        for (const auto& r : removals) {
            const double a = static_cast<double>(r.lower) / rate, b = static_cast<double>(r.upper) / rate;
            if (k < silences.size() && std::fabs(a - silences[k].first) <= 0.02) {
                EXPECT_NEAR(b, silences[k].second, 0.02) << listed;
                ++k;
                continue;
            }
            const bool breath =
                std::any_of(studio.corpus.spans.begin(), studio.corpus.spans.end(), [&](const Span& x) {
                    return x.kind == Span::Kind::breath && x.track == static_cast<int>(t) &&
                           touches(r, x.start, x.end);
                });
            EXPECT_TRUE(breath) << "plan " << a << "–" << b << listed;
        }
        EXPECT_EQ(k, silences.size()) << listed;
    }
}
