/*
 * Measures speech with the filler analyser and compares the result with independent tools and with
 * the layout of the speech fixture. Studio builds the session, and ScriptedRecognizer takes the
 * recogniser's place: it examines the temporary work file while that still exists, then returns
 * the layout's words with times relative to the file. Other cases cover the fallback to the
 * transcript, locked and unselected tracks, and render() on its own with synthetic media.
 * Positions are session frames at 48 kHz, work file samples are at 16 kHz, and the voice grid has
 * a step of 480 frames.
 */
#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"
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
    // Set to make the recogniser refuse: measure() then turns to the transcript or to none, and
    // words() is not called.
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
    float confidence = 1; // of every word heard

    std::optional<std::string> unavailable(const std::string& l) override {
        locale = l;
        return unavailableText;
    }

    // Everything about the work file has to be gathered in here, because the file and its folder
    // are gone once measure() returns.
    std::vector<FillerRecognizedWord> words(const std::filesystem::path& f, std::int64_t n,
                                            const std::string&, const PipelineCancellation&,
                                            const std::function<void(double)>& progress) override {
        ++calls;
        file = f;
        samples = n;
        struct stat info {};
        ::stat(f.c_str(), &info);
        // The mask drops the file type and keeps the permission bits, so the values compare
        // directly with 0600 and 0700.
        fileMode = info.st_mode & 07777;
        ::stat(f.parent_path().c_str(), &info);
        folderMode = info.st_mode & 07777;
        // A raw file has no header, so sox must be told rate, sample type and channel count.
        // Samples of another width would show in the count and length it reports.
        const std::string raw = "sox -t raw -r 16000 -e floating-point -b 32 -c 1 " + f.string();
        soxStat = AutopilotFixture::runCommand(raw + " -n stat").text;
        const std::string wav = f.parent_path().string() + "/pitch.wav";
        AutopilotFixture::runCommand(raw + " " + wav);
        std::istringstream lines(AutopilotFixture::runCommand("aubiopitch -p yin -i " + wav).text);
        double t = 0, hz = 0;
        while (lines >> t >> hz)
            pitch.emplace_back(t, hz);
        std::filesystem::remove(wav);
        // A progress value that is no number must not get through: it would fail the check for
        // rising reports, as a comparison x >= NaN is false.
        progress(std::nan(""));
        progress(0.5);
        std::vector<FillerRecognizedWord> out;
        // Recognised times count from the start of the work file. With an origin of 336,000 (7 s)
        // a word at frame 480,000 (10 s) is reported at 3 s, and measure() has to add the origin
        // back.
        const double offset = static_cast<double>(origin) / 48000.0;
        for (const auto& w : spoken)
            out.push_back({static_cast<double>(w.start) / 48000.0 - offset,
                           static_cast<double>(w.end) / 48000.0 - offset, w.text, confidence});
        return out;
    }
};

// The upper of the two middle values when the count is even: of four, the third. A median keeps
// single octave errors of a pitch tracker from moving the result. Empty input gives 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A number of sox's stat report.
double statValue(const std::string& report, const std::string& label) {
    // A missing label gives -1, which no sample count or length can equal; stod skips the blanks
    // after the label.
    const auto at = report.find(label);
    return at == std::string::npos ? -1 : std::stod(report.substr(at + label.size()));
}

// Both ranges are treated as half open: a cut that ends exactly where a word starts does not
// overlap it.
bool overlaps(const PodcastCore::EditRange& r, const Item& item) {
    return r.lower < item.end && item.start < r.upper;
}

} // namespace

// The whole road on real speech: work file, voice features, recognised words and the planner's candidates.
TEST(FillerAnalyzer, FindsTheInsertedFillersAndTheHumButNothingInsideAWord) {
    Studio s;
    // Added without a transcript, so the protected words can come only from the recogniser.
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
    // The slack allows for rounding in the fractions; the last value must still be exactly 1.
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
        // One value per 480 frames, or 10 ms. Five steps, 50 ms, are left off at each end, where
        // the voice sets in and fades; the 2,400 frames below trim aubiopitch's values equally.
        // The index holds because the origin is 0, as checked above.
        for (std::int64_t j = filler.start / 480 + 5; j < filler.end / 480 - 5; ++j)
            ours.push_back(voice.f0[static_cast<size_t>(j)]);
        for (const auto& [t, hz] : recognizer.pitch)
            if (t * 48000 > static_cast<double>(filler.start) + 2400 &&
                t * 48000 < static_cast<double>(filler.end) - 2400 && hz > 0)
                theirs.push_back(hz);
        ASSERT_FALSE(theirs.empty());
        EXPECT_NEAR(median(ours), median(theirs), 0.03 * median(theirs)) << "filler at " << filler.start;
        // The filler's arg is read as its pitch in Hz, a second reference that does not depend on
        // aubiopitch.
        EXPECT_NEAR(median(ours), std::stod(filler.arg), 0.03 * std::stod(filler.arg));
    }

    const auto plan = PodcastCore::FillerDetection::plan(m, FillerSettings{});
    auto expected = signals().items("cleanup", "filler");
    for (const auto& hum : signals().items("cleanup", "hum"))
        expected.push_back(hum);
    // Each end may be off by 1,440 frames, which is 30 ms or three grid steps.
    for (const auto& sound : expected) {
        const bool found = std::any_of(plan.candidates.begin(), plan.candidates.end(), [&](const auto& c) {
            return std::llabs(c.sound.lower - sound.start) <= 1440 &&
                   std::llabs(c.sound.upper - sound.end) <= 1440;
        });
        EXPECT_TRUE(found) << sound.kind << " at " << sound.start << " to " << sound.end;
    }
    // Looks at cut, not at sound: what is taken out may differ from what was heard, and it is the
    // removal that must spare the words.
    for (const auto& c : plan.candidates)
        for (const auto& w : recognizer.spoken)
            EXPECT_FALSE(overlaps(c.cut, w)) << "candidate " << c.sound.lower << " cuts into " << w.text;
}

// Where the protection comes from, with and without a recognizer and a transcript.
TEST(FillerAnalyzer, WordSourceFallsBackToTheTranscriptThenToNone) {
    const std::string noRecognizer = "Ohne Wortschutz: Keine Spracherkennung angeschlossen.";
    // words is the expected source. For none it also carries the reason, which is the recogniser's
    // own text when there is one.
    struct Case {
        const char* name;
        bool recognizer;
        std::optional<std::string> unavailable;
        bool transcript;
        FillerMeasurement::Words words;
        float confidence = 1;
    } cases[] = {
        {"recognizer", true, std::nullopt, true, FillerMeasurement::Words::recognized()},
        // pocketsphinx is unsure of most words it gets right: each one heard protects all the same.
        {"recognizer, unsure", true, std::nullopt, true, FillerMeasurement::Words::recognized(), 0.1F},
        {"unavailable, transcript", true, "Diktat ist aus.", true, FillerMeasurement::Words::transcript()},
        {"unavailable, no transcript", true, "Diktat ist aus.", false,
         FillerMeasurement::Words::none("Diktat ist aus.")},
        {"none, transcript", false, std::nullopt, true, FillerMeasurement::Words::transcript()},
        {"none, no transcript", false, std::nullopt, false, FillerMeasurement::Words::none(noRecognizer)},
    };
    const auto spoken = signals().items("cleanup", "word");
    auto written = spoken; // the transcript also holds a word without sound
    for (const auto& ghost : signals().items("cleanup", "ghost"))
        written.push_back(ghost);
    // The ghosts were appended at the end; the comparison below goes index by index and needs time
    // order.
    std::sort(written.begin(), written.end(), [](const Item& x, const Item& y) { return x.start < y.start; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Studio s;
        s.add(1, "cleanup", c.transcript);
        ScriptedRecognizer recognizer;
        recognizer.unavailableText = c.unavailable;
        recognizer.spoken = spoken;
        recognizer.confidence = c.confidence;
        // 10 s to 20 s: the grid starts 3 s earlier, so recognised times are shifted by its origin.
        FillerSettings settings;
        // The grid reaches 144,000 frames (3 s) beyond the range on both sides: 480,000 - 144,000
        // = 336,000 and 960,000 + 144,000 = 1,104,000.
        settings.range = PodcastCore::EditRange::bounds(480000, 960000);
        recognizer.origin = 336000;
        PipelineCancellation cancel;
        const auto m = FillerAnalyzer::measure(s.session, settings, s.root, "de-DE",
                                               c.recognizer ? &recognizer : nullptr, cancel, {});
        EXPECT_EQ(m.words, c.words);
        EXPECT_EQ(m.origin, 336000);
        EXPECT_EQ(m.end, 1104000);
        EXPECT_EQ(recognizer.calls, c.recognizer && !c.unavailable ? 1 : 0);
        // Recognised words keep all their cores; transcript tokens only those touching the grid.
        std::vector<PodcastCore::EditRange> expected;
        // For none the list stays empty, so the track must have no protected words either.
        if (m.words.kind != FillerMeasurement::Words::Kind::none)
            for (const auto& w :
                 m.words.kind == FillerMeasurement::Words::Kind::recognized ? spoken : written)
                // The transcript's "hm" is a hesitation, which protects nothing.
                if ((m.words.kind == FillerMeasurement::Words::Kind::recognized ||
                     (w.end > m.origin && w.start < m.end)) &&
                    !PodcastCore::FillerDetection::isFillerWord(w.text, "de-DE"))
                    if (auto core =
                            PodcastCore::FillerDetection::core(static_cast<double>(w.start) / 48000.0,
                                                               static_cast<double>(w.end) / 48000.0, w.text))
                        expected.push_back(*core);
        ASSERT_EQ(m.tracks[0].words.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // One frame of play for the way from frames to seconds and back.
            EXPECT_NEAR(m.tracks[0].words[i].lower, expected[i].lower, 1);
            EXPECT_NEAR(m.tracks[0].words[i].upper, expected[i].upper, 1);
        }
    }
}

// Only the selected, unlocked tracks are analysed; every microphone track keeps its levels and coverage.
TEST(FillerAnalyzer, LockedAndUnselectedTracksKeepLevelsButGetNoVoice) {
    Studio s;
    const Base::UUID a = s.add(1, "dialog-a").id;
    const Base::UUID b = s.add(2, "dialog-b").id;
    const Base::UUID c = s.add(3, "cleanup").id;
    PodcastCore::EditGroup group;
    group.id = Base::UUID::random();
    group.name = "Interview";
    group.audioTracks = {b};
    group.locked = true;
    s.session.editGroups = {group};
    FillerSettings settings;
    // b is both selected and locked, so the lock has to win. The random ID belongs to no track and
    // must not add an entry.
    settings.trackIDs = std::vector<Base::UUID>{b, c, Base::UUID::random()};
    PipelineCancellation cancel;
    // Without a recogniser the words come from the transcripts that Studio adds unless told
    // otherwise.
    const auto m = FillerAnalyzer::measure(s.session, settings, s.root, "de-DE", nullptr, cancel, {});
    ASSERT_EQ(m.tracks.size(), 3u);
    EXPECT_EQ(m.tracks[0].id, a);
    EXPECT_FALSE(m.tracks[0].voice);
    EXPECT_FALSE(m.tracks[1].voice);
    EXPECT_TRUE(m.tracks[2].voice);
    EXPECT_TRUE(m.tracks[0].words.empty());
    EXPECT_FALSE(m.tracks[2].words.empty());
    for (const auto& t : m.tracks) {
        // The tracks share one grid, so their level counts agree whether they were selected,
        // locked or neither.
        EXPECT_EQ(t.levels.size(), m.tracks[2].levels.size());
        EXPECT_EQ(t.coverage.size(), 1u);
    }
    ASSERT_EQ(m.locked.size(), 1u);
    EXPECT_EQ(m.locked[0].track, b);
    EXPECT_EQ(m.locked[0].group, "Interview");
    ASSERT_EQ(m.lockedGroups.size(), 1u);
    EXPECT_EQ(m.lockedGroups[0].end, s.session.tracks[1].clips[0].end());
    EXPECT_EQ(m.words, FillerMeasurement::Words::transcript());
    EXPECT_FALSE(m.video);
}

// A two-channel source is mixed as (left + right) / 2; a source shorter than its clip adds nothing there.
TEST(FillerAnalyzer, RenderMixesStereoAndSkipsMediaBeyondItsEnd) {
    AutopilotFixture::SessionFolder s;
    // 96,000 frames of two channels, with only the left one filled: (0.5 + 0) / 2 gives the peak
    // of 0.25 expected below.
    std::vector<float> stereo(2 * 96000);
    for (size_t i = 0; i < stereo.size(); i += 2)
        stereo[i] =
            0.5F * static_cast<float>(std::sin(2 * M_PI * 200.0 * static_cast<double>(i / 2) / 48000.0));
    const auto asset = s.addAsset(1, stereo, 2);
    auto& track = s.addTrack(1, 2);
    // The clip claims 3 s of a 2 s medium: the chunk past the media's end gets nothing from it.
    track.clips.mutableItems().push_back(AutopilotFixture::SessionFolder::clip(1, asset, 0, 0, 96000));
    TestSupport::TempFolder out{"filler-render"};
    PipelineCancellation cancel;
    TrackLevelMeter::Sources sources(s.session, s.root);
    const auto n = FillerAnalyzer::render(track, 0, 96000, sources, out.path + "/a.f32", cancel, {});
    // Going from 48 kHz to 16 kHz leaves a third: 96,000 frames give 32,000 samples.
    EXPECT_EQ(n, 32000);
    const auto samples = AutopilotFixture::readFloats(out.path + "/a.f32");
    ASSERT_EQ(samples.size(), 32000u);
    double peak = 0;
    for (size_t i = 1000; i < 31000; ++i)
        peak = std::max(peak, std::fabs(static_cast<double>(samples[i])));
    EXPECT_NEAR(peak, 0.25, 0.01);
    // The work file is created exclusively: an existing one is refused.
    EXPECT_THROW(FillerAnalyzer::render(track, 0, 96000, sources, out.path + "/a.f32", cancel, {}),
                 PodcastCore::PodcastError);
    // 1,000 frames give 333 samples; two frames are too short.
    EXPECT_EQ(FillerAnalyzer::render(track, 0, 1000, sources, out.path + "/b.f32", cancel, {}), 333);
    EXPECT_EQ(std::filesystem::file_size(out.path + "/b.f32"), 333u * 4);
    // A try block instead of EXPECT_THROW, since the message is checked too. Two frames divided by
    // 3 leave no sample.
    try {
        FillerAnalyzer::render(track, 0, 2, sources, out.path + "/c.f32", cancel, {});
        ADD_FAILURE();
    } catch (const PodcastCore::PodcastError& e) {
        EXPECT_EQ(e.message(), "Der Bereich für „Füllwörter entfernen“ ist zu kurz.");
    }
    // A 31 s medium under a 41 s clip: the first 30 s chunk plays, the second needs frames the medium lacks.
    const auto mono = s.addAsset(2, AutopilotFixture::sine(1488000, 1, 0.5, 200), 1);
    PodcastCore::Track longer = track;
    longer.clips =
        std::vector<PodcastCore::Clip>{AutopilotFixture::SessionFolder::clip(2, mono, 0, 0, 1968000)};
    // A new Sources, because asset 2 joined the session after the first one was built.
    TrackLevelMeter::Sources more(s.session, s.root);
    const auto m = FillerAnalyzer::render(longer, 0, 1968000, more, out.path + "/d.f32", cancel, {});
    const auto d = AutopilotFixture::readFloats(out.path + "/d.f32");
    ASSERT_EQ(static_cast<std::int64_t>(d.size()), m);
    // 480,000 samples are the first 30 s at 16 kHz. The second chunk is silent from its start,
    // although the medium still has the second from 30 to 31 s: a clip's part in a chunk is taken
    // whole or not at all.
    EXPECT_GT(*std::max_element(d.begin(), d.begin() + 480000), 0.4F);
    EXPECT_EQ(*std::max_element(d.begin() + 480000, d.end()), 0.0F);
}
