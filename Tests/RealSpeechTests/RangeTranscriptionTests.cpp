// A range heard again with whisper-tiny: two espeak-ng sentences with a pause between them, a stored
// transcript of the track, and the runner asked for the second sentence's span only. The words it hears
// are judged against the sentence that was said; the stored words outside the span stay as they were.

#include "AutopilotCore/Transcription/SourceTranscriptionRunner.hpp"
#include "AutopilotCoreTests/MediaFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/RealModels.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

namespace {

using namespace PodcastCore;
namespace fs = std::filesystem;
// One second in frames at 48 kHz, the rate spoken() has sox write, so sample counts and word times
// here share one unit: second / 4 is 12,000 frames.
constexpr std::int64_t second = 48'000;

// espeak-ng's English voice as 48 kHz mono float32.
std::vector<float> spoken(const TestSupport::TempFolder& folder, const std::string& name,
                          const std::string& text) {
    // The name keeps the files of two calls in one folder apart; a second call with the same name
    // would overwrite the first one's audio.
    const std::string wav = folder / (name + ".wav"), raw = folder / (name + ".f32");
    // The && lets sox run only after espeak-ng succeeded, so the one exit code covers both steps.
    // Both tools' error output is discarded, which leaves the exception below with just the name
    // to report.
    const auto made = TestSupport::runCommand(
        "espeak-ng -v en-us -w " + TestSupport::shellWord(wav) + " '" + text + "' 2>/dev/null && sox " +
        TestSupport::shellWord(wav) + " -r 48000 -c 1 -e floating-point -b 32 -t raw " +
        TestSupport::shellWord(raw) + " 2>/dev/null");
    if (made.exitCode != 0)
        throw std::runtime_error("espeak-ng or sox failed for " + name);
    return AutopilotFixture::readFloats(raw);
}

// Splits at whitespace, drops what is not alphanumeric and lowercases the rest, so "Mountains,"
// and "mountains" compare equal. Being a set, it forgets order and repetition.
std::set<std::string> wordsOf(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        std::string plain;
        // The unsigned char matters: std::isalnum and std::tolower are undefined for negative
        // values, which a plain char can hold for non-ASCII bytes.
        for (unsigned char c : w)
            if (std::isalnum(c))
                plain += static_cast<char>(std::tolower(c));
        // A token of punctuation alone, such as "-", ends up empty and must not count as a word.
        if (!plain.empty())
            out.insert(plain);
    }
    return out;
}

} // namespace

TEST(RealRangeTranscription, OnlyTheSpanIsHeardAndTheWordsOutsideItStay) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("tiny"));
    TestSupport::TempFolder temp("real-range");
    const std::string first = "the weather is very nice today";
    const std::string said = "we are going to the mountains tomorrow";
    const auto a = spoken(temp, "a", first), b = spoken(temp, "b", said);
    // Half a second of silence to begin with; vector elements start at zero, as do those the
    // resize calls add.
    std::vector<float> audio(static_cast<std::size_t>(second / 2));
    audio.insert(audio.end(), a.begin(), a.end());
    audio.resize(audio.size() + static_cast<std::size_t>(2 * second));
    // Taken before the second sentence is appended, while the size still marks where it will
    // begin. Stepping back 12,000 frames starts the span a quarter of a second early, inside the
    // two-second pause, so the first word is not clipped and the first sentence stays out.
    const auto spanStart = static_cast<std::int64_t>(audio.size()) - second / 4;
    audio.insert(audio.end(), b.begin(), b.end());
    audio.resize(audio.size() + static_cast<std::size_t>(second / 2));
    const auto frames = static_cast<std::int64_t>(audio.size());

    AutopilotFixture::SessionFolder s;
    const Base::UUID asset = s.addAsset(1, audio, 1);
    auto& track = s.addTrack(1, 1);
    track.clips.mutableItems() = {AutopilotFixture::SessionFolder::clip(1, asset, 0, 0, frames)};
    const Base::UUID trackID = track.id;
    // One stored word on each side of the span's start: this one at one second, well before it,
    // the next a second inside it. The first has to survive the run, the second has to go.
    const TranscriptWord before{Base::UUID::random(), "vorher", second, second + 4800, 0.9};
    const TranscriptWord replaced{Base::UUID::random(), "ersetzt", spanStart + second,
                                  spanStart + second + 4800, 0.9};
    // The stored transcript carries the same track ID that is passed to the runner below.
    s.session.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(asset, "alt", "en-US", {before, replaced}, false, {}, trackID)};

    Platform::MemorySettingsStore settings;
    settings.setText("speech/whisperModel", TestSupport::realWhisperModel("tiny").string());
    auto options = Platform::LocalSpeechEngine::optionsFor("en-US", &settings);
    options.temporaryFolder = temp.path;
    options.helper = {"node", std::string(BRISOLETTE_SOURCE_DIR) + "/Helpers/Transcriber/transcriber.mjs"};
    options.deadline = 600;
    Platform::LocalSpeechEngine engine(options);
    AutopilotCore::PipelineCancellation cancel;
    const AutopilotCore::SourceSpans within{{asset, {EditRange::bounds(spanStart, frames)}}};
    const auto records = AutopilotCore::SourceTranscriptionRunner().run(
        s.session, {asset}, s.root, "en-US", engine, trackID, false, cancel, false, {}, {}, within);
    ASSERT_EQ(records.size(), 1U);
    const auto& words = records[0].words;
    ASSERT_FALSE(words.empty());
    // The kept word comes first because it lies before the span; the loop therefore starts at 1
    // and treats the remainder as newly heard.
    EXPECT_EQ(words.front(), before);
    std::string heard;
    for (std::size_t i = 1; i < words.size(); ++i) {
        EXPECT_GE(words[i].start, spanStart) << words[i].text;
        EXPECT_LE(words[i].end, frames) << words[i].text;
        EXPECT_NE(words[i].id, replaced.id);
        heard += words[i].text + " ";
    }
    std::printf("tiny en, range: %s\n", heard.c_str());
    const auto got = wordsOf(heard), wanted = wordsOf(said);
    std::size_t found = 0;
    // Both sides are sets, so count adds 0 or 1 and a word heard repeatedly scores once.
    for (const auto& w : wanted)
        found += got.count(w);
    // Two thirds in whole numbers: the sentence has 7 distinct words, so 5 must be found (15 >=
    // 14) and 4 are too few (12). Hearing nothing fails here too.
    EXPECT_GE(found * 3, wanted.size() * 2) << heard;
    // These words occur in the first sentence alone; "the" is in both and would prove nothing.
    for (const char* other : {"weather", "nice", "today"})
        EXPECT_FALSE(got.contains(other)) << heard;
}
