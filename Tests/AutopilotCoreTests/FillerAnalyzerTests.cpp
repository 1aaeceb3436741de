#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "SpeechAnalysisFixture.hpp"
#include "SpeechFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <sys/stat.h>

using namespace AutopilotCore;
using PodcastCore::FillerMeasurement;
using PodcastCore::FillerSettings;
using SpeechAnalysisFixture::Item;
using SpeechAnalysisFixture::signals;
using SpeechAnalysisFixture::Studio;

namespace {

// Hears the layout's words and looks at the work file it is given with sox and aubiopitch.
struct ScriptedRecognizer final : FillerWordRecognizing {
    std::optional<std::string> unavailableText;
    std::vector<Item> spoken; // words in session frames
    std::int64_t origin = 0;  // the grid origin the work file starts at
    std::string locale;       // as received
    std::filesystem::path file;
    mode_t fileMode = 0, folderMode = 0;
    std::string soxStat;
    std::vector<std::pair<double, double>> pitch; // aubiopitch: seconds, Hz
    std::int64_t samples = 0;
    int calls = 0;

    std::optional<std::string> unavailable(const std::string& l) override {
        locale = l;
        return unavailableText;
    }

    std::vector<FillerRecognizedWord> words(const std::filesystem::path& f, std::int64_t n,
                                            const std::string&, const PipelineCancellation&,
                                            const std::function<void(double)>& progress) override {
        ++calls;
        file = f;
        samples = n;
        struct stat info {};
        ::stat(f.c_str(), &info);
        fileMode = info.st_mode & 07777;
        ::stat(f.parent_path().c_str(), &info);
        folderMode = info.st_mode & 07777;
        const std::string raw = "sox -t raw -r 16000 -e floating-point -b 32 -c 1 " + f.string();
        soxStat = AutopilotFixture::runCommand(raw + " -n stat").text;
        const std::string wav = f.parent_path().string() + "/pitch.wav";
        AutopilotFixture::runCommand(raw + " " + wav);
        std::istringstream lines(AutopilotFixture::runCommand("aubiopitch -p yin -i " + wav).text);
        double t = 0, hz = 0;
        while (lines >> t >> hz)
            pitch.emplace_back(t, hz);
        std::filesystem::remove(wav);
        progress(std::nan(""));
        progress(0.5);
        std::vector<FillerRecognizedWord> out;
        const double offset = static_cast<double>(origin) / 48000.0;
        for (const auto& w : spoken)
            out.push_back({static_cast<double>(w.start) / 48000.0 - offset,
                           static_cast<double>(w.end) / 48000.0 - offset, w.text});
        return out;
    }
};

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A number of sox's stat report.
double statValue(const std::string& report, const std::string& label) {
    const auto at = report.find(label);
    return at == std::string::npos ? -1 : std::stod(report.substr(at + label.size()));
}

bool overlaps(const PodcastCore::EditRange& r, const Item& item) {
    return r.lower < item.end && item.start < r.upper;
}

} // namespace

// The whole road on real speech: work file, voice features, recognised words and the planner's candidates.
TEST(FillerAnalyzer, FindsTheInsertedFillersAndTheHumButNothingInsideAWord) {
    Studio s;
    const auto& track = s.add(1, "cleanup", false);
    ScriptedRecognizer recognizer;
    recognizer.spoken = signals().items("cleanup", "word");
    PipelineCancellation cancel;
    std::vector<double> reports;
    const auto m = FillerAnalyzer::measure(s.session, FillerSettings{}, s.root, "de-DE", &recognizer, cancel,
                                           [&](double f) { reports.push_back(f); });

    EXPECT_EQ(recognizer.locale, "de-DE");
    ASSERT_EQ(recognizer.calls, 1);
    EXPECT_EQ(m.words, FillerMeasurement::Words::recognized());
    EXPECT_EQ(m.origin, 0);
    EXPECT_EQ(m.end, s.session.duration());
    // The work file: 16 kHz mono float, a third of the frames, readable by its owner only, and gone after.
    EXPECT_EQ(recognizer.samples, m.end / 3);
    EXPECT_EQ(statValue(recognizer.soxStat, "Samples read:"), static_cast<double>(m.end / 3))
        << recognizer.soxStat;
    EXPECT_NEAR(statValue(recognizer.soxStat, "Length (seconds):"), static_cast<double>(m.end / 3) / 16000,
                1e-6);
    EXPECT_EQ(recognizer.fileMode, 0600);
    EXPECT_EQ(recognizer.folderMode, 0700);
    EXPECT_EQ(recognizer.file.filename(), track.id.text() + ".f32");
    EXPECT_EQ(recognizer.file.parent_path().filename().string().rfind("korvel-fillers-", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(recognizer.file.parent_path()));
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i], reports[i - 1] - 1e-12);
    EXPECT_EQ(reports.back(), 1.0);

    ASSERT_EQ(m.tracks.size(), 1u);
    ASSERT_TRUE(m.tracks[0].voice);
    const auto& voice = *m.tracks[0].voice;
    EXPECT_EQ(voice.f0.size(), m.tracks[0].levels.size());
    EXPECT_EQ(m.tracks[0].words.size(), recognizer.spoken.size());

    // Pitch of every filler agrees with aubiopitch's yin within 3 %.
    for (const auto& filler : signals().items("cleanup", "filler")) {
        std::vector<double> ours, theirs;
        for (std::int64_t j = filler.start / 480 + 5; j < filler.end / 480 - 5; ++j)
            ours.push_back(voice.f0[static_cast<size_t>(j)]);
        for (const auto& [t, hz] : recognizer.pitch)
            if (t * 48000 > static_cast<double>(filler.start) + 2400 &&
                t * 48000 < static_cast<double>(filler.end) - 2400 && hz > 0)
                theirs.push_back(hz);
        ASSERT_FALSE(theirs.empty());
        EXPECT_NEAR(median(ours), median(theirs), 0.03 * median(theirs)) << "filler at " << filler.start;
        EXPECT_NEAR(median(ours), std::stod(filler.arg), 0.03 * std::stod(filler.arg));
    }

    const auto plan = PodcastCore::FillerDetection::plan(m, FillerSettings{});
    auto expected = signals().items("cleanup", "filler");
    for (const auto& hum : signals().items("cleanup", "hum"))
        expected.push_back(hum);
    for (const auto& sound : expected) {
        const bool found = std::any_of(plan.candidates.begin(), plan.candidates.end(), [&](const auto& c) {
            return std::llabs(c.sound.lower - sound.start) <= 1440 &&
                   std::llabs(c.sound.upper - sound.end) <= 1440;
        });
        EXPECT_TRUE(found) << sound.kind << " at " << sound.start << " to " << sound.end;
    }
    for (const auto& c : plan.candidates)
        for (const auto& w : recognizer.spoken)
            EXPECT_FALSE(overlaps(c.cut, w)) << "candidate " << c.sound.lower << " cuts into " << w.text;
}
