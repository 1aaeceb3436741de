// Word protection of "Füllwörter entfernen" with the real whisper-tiny model: the cleanup corpus (espeak-ng
// speech whose word and filler spans are known, fillers between words and glued to a word) goes through
// the studio's filler road — the filler recognizer over whisper.cpp, the filler measurement, the plan —
// and the plan's cuts are scored against the corpus' spans; and the word times that protection rests on.

#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "AutopilotCoreTests/MediaFixture.hpp"
#include "Platform/Speech/LocalFillerWordRecognizer.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/Recognizers.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"
#include "Support/CleanupCorpus.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/RealModels.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using CleanupCorpus::Span;
using PodcastCore::EditRange;
using PodcastCore::FillerSettings;
namespace fs = std::filesystem;

// A cut that takes more than 5 ms of a word's span cuts the word (espeak-ng's spans end at the last sound
// above 2 % of the voice's peak, so a cut may touch a word's faint fringe).
constexpr std::int64_t wordTolerance = 240;

struct Case {
    const char* name;
    CleanupCorpus::Options corpus;
    const char* locale;
    double removedAtLeast; // share of the fillers of which at least 80 % is cut
};

CleanupCorpus::Options glued(const char* language, unsigned seed) {
    CleanupCorpus::Options o;
    o.language = language;
    o.seconds = 60;
    o.speakers = 1;
    o.seed = seed;
    o.gluedFillers = true;
    return o;
}

// espeak-ng carries state from one utterance to the next: each corpus is made in a fresh process.
CleanupCorpus::Corpus made(const CleanupCorpus::Options& o, const fs::path& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            CleanupCorpus::write(CleanupCorpus::make(o), folder);
            ::_exit(0);
        } catch (...) {
            ::_exit(1);
        }
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the cleanup corpus could not be made in " + folder.string());
    return CleanupCorpus::read(folder);
}

struct Studio : AutopilotFixture::SessionFolder {
    CleanupCorpus::Corpus corpus;
    explicit Studio(const CleanupCorpus::Options& o) : corpus(made(o, root / "corpus")) {
        for (std::size_t t = 0; t < corpus.tracks.size(); ++t) {
            const auto n = static_cast<std::uint8_t>(t + 1);
            const Base::UUID asset = addAsset(n, corpus.tracks[t], 1);
            auto& track = addTrack(n, 1);
            track.name = "Sprecher " + std::to_string(n);
            track.clips.mutableItems().push_back(clip(n, asset, 0, 0, corpus.frames()));
        }
    }
};

std::int64_t covered(const std::vector<EditRange>& cuts, std::int64_t a, std::int64_t b) {
    std::vector<EditRange> inside;
    for (const auto& c : cuts)
        if (c.lower < b && a < c.upper)
            inside.emplace_back(std::max(a, c.lower), std::min(b, c.upper));
    std::sort(inside.begin(), inside.end(), [](const auto& x, const auto& y) { return x.lower < y.lower; });
    std::int64_t sum = 0, reach = a;
    for (const auto& c : inside) {
        const std::int64_t from = std::max(reach, c.lower);
        if (c.upper > from) {
            sum += c.upper - from;
            reach = c.upper;
        }
    }
    return sum;
}

struct Score {
    int words = 0;
    int fillers = 0;
    int removed = 0;
    std::vector<std::string> wordsCut;
    std::vector<std::string> missed;
    double share() const { return fillers == 0 ? 1.0 : static_cast<double>(removed) / fillers; }
};

std::string at(const Span& s) {
    std::ostringstream out;
    out << s.text << "@" << static_cast<double>(s.start) / 48000 << "s/" << s.track + 1;
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const Score& s) {
    out << "words cut " << s.wordsCut.size() << " of " << s.words << ", fillers removed " << s.removed
        << " of " << s.fillers << " (" << 100 * s.share() << " %)";
    for (const auto& w : s.wordsCut)
        out << " [" << w << "]";
    out << " missed:";
    for (const auto& m : s.missed)
        out << " " << m;
    return out;
}

// What the removal would cut: the sure candidates (the unsure ones wait for the user's tick), a gap-closing
// cut from every track, an in-place one from its own.
Score score(const Studio& studio, const PodcastCore::FillerPlan& plan) {
    std::vector<std::vector<EditRange>> cuts(studio.corpus.tracks.size());
    for (const auto& c : plan.chosen({}))
        for (std::size_t t = 0; t < cuts.size(); ++t)
            if (!c.inPlace || studio.session.tracks.items()[t].id == c.track)
                cuts[t].push_back(c.cut);
    Score s;
    for (const auto& span : studio.corpus.spans) {
        if (span.track < 0)
            continue;
        const auto& mine = cuts[static_cast<std::size_t>(span.track)];
        const std::int64_t gone = covered(mine, span.start, span.end);
        if (span.kind == Span::Kind::word) {
            ++s.words;
            if (gone > wordTolerance)
                s.wordsCut.push_back(at(span) + " " + std::to_string(gone / 48) + " ms");
        } else if (span.kind == Span::Kind::filler) {
            ++s.fillers;
            if (gone * 5 >= (span.end - span.start) * 4)
                ++s.removed;
            else
                s.missed.push_back(at(span));
        }
    }
    return s;
}

// The recognizer as the app makes it, with whisper-tiny as the chosen model: whisper.cpp in both languages.
Platform::LocalFillerWordRecognizer recognizerFor(const std::string&) {
    Platform::LocalFillerWordRecognizer::Options o;
    o.whisperModel = TestSupport::realWhisperModel("tiny");
    // A window's deadline is for a stalled helper; CI's loaded machine may take longer for a sound one.
    o.deadline = 600;
    return Platform::LocalFillerWordRecognizer(o);
}

} // namespace

TEST(FillerProtection, WhisperTinyKeepsEveryWordAndTheFillersGo) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("tiny"));
    // Seed 21 was looked at while the road was studied; 22 and 23 were not (held out). The aim is 90 % of the
    // fillers; the bounds are what the road removes today. The words start where whisper.cpp aligns their
    // tokens (DTW), within about 50 ms of the spoken onset, but their ends are estimated from their letters:
    // a filler glued to a word's end lay under the estimate (6, 3, 4, 2, 3 and 3 went) until a steady sound
    // beginning after the word surely ended ended the word there. A filler whisper wrote late taking its sound
    // from the word before it, and a heard word's start ending a heard filler, removed one more in English.
    // whisper left most fillers out; told that fillers were said before each window (the filler road's
    // prompt), it writes most of those it hears: 11, 6, 8, 7, 8 and 8 went (48 of 58 instead of 42).
    // What stays is mostly what the sound alone misses, or a word whisper heard late over the filler.
    // Seed 24 came later, held out from what followed: 6 of 9 and 5 of 9 went on the day it came. A word's
    // sure part ending just after a steady sound began, and heard words parting a glued sound from the words
    // on both sides, took one more in German 23 and one in English 24 (61 of 76); a filler heard over such a
    // sound setting it apart too, one more in English 23; a cut reaching 10 ms from a found edge where a
    // heard word ends or begins at it, one more in each seed 23: 64 of 76, 52 of the 58 looked at, 12 of 18.
    // Seed 25 came next, held out from what follows: 13 of 14 and 10 of 14 went on the day it came. From
    // seeds 21-24 alone: the swell of a sound after a pause, heard words parting a glued sound from a louder
    // word after it, and, under a filler whisper heard, a last bump before the quiet and a heard word just
    // inside the sound's decay: 70 of 76, seed 25 unchanged. Seed 26 came next, held out: 8 of 10 and 10 of
    // 11 went on the day it came, and in English the cut of an "uh" took 11 ms of the "the" glued to it,
    // whose soft first consonant kept the sound's level and pitch; the cut now ends at its spectral jump.
    // From seeds 21-25 after that: under a filler whisper heard, a dip of the voice before the pause where
    // no heard word begins, and a heard word beginning just past a short quiet after the sound: 14 of 14 and
    // 11 of 14 in seed 25 (95 of 104), seed 26 unchanged. A word whisper placed late, over a held vowel it
    // wrote nothing for, beginning where the voice goes on unchanged inside the sound, begins after it: one
    // more in German 22 and English 24, two in English 25 (99 of 104), seed 26 unchanged.
    // Seed 27 came next, held out from what follows: 9 of 9 and 9 of 9 went on the day it came (135 of 143).
    // Then the road moved from the prebuilt binding (one thread, no vector units) to the whisper.cpp built here,
    // which the transcription uses: a third of the time, and German 25 and 26 lost a filler each, English 26
    // gained one (134 of 143), no word cut. Then its buffers went to helpers side by side, each ending a pass at
    // 8 tokens a second and, but for English, encoding its own 12 s instead of whisper's 30 (the speed of the
    // transcription): German 24 lost a filler, German 25 and English 26 gained one each, German 26 two (136 of
    // 143), no word cut. English encoded at its own length as well lost five (130); side by side alone, 134.
    const std::vector<Case> cases = {
        {"German", glued("de", 21), "de-DE", 11.0 / 11},
        {"German, held out", glued("de", 22), "de-DE", 7.0 / 7},
        {"English", glued("en", 21), "en-US", 10.0 / 11},
        {"English, held out", glued("en", 22), "en-US", 7.0 / 7},
        {"German, held out 23", glued("de", 23), "de-DE", 10.0 / 11},
        {"English, held out 23", glued("en", 23), "en-US", 10.0 / 11},
        {"German, held out 24", glued("de", 24), "de-DE", 7.0 / 9},
        {"English, held out 24", glued("en", 24), "en-US", 9.0 / 9},
        {"German, held out 25", glued("de", 25), "de-DE", 14.0 / 14},
        {"English, held out 25", glued("en", 25), "en-US", 13.0 / 14},
        {"German, held out 26", glued("de", 26), "de-DE", 9.0 / 10},
        {"English, held out 26", glued("en", 26), "en-US", 11.0 / 11},
        {"German, held out 27", glued("de", 27), "de-DE", 9.0 / 9},
        {"English, held out 27", glued("en", 27), "en-US", 9.0 / 9},
    };
    std::vector<std::unique_ptr<Studio>> studios;
    for (const auto& c : cases)
        studios.push_back(std::make_unique<Studio>(c.corpus));

    // Each measurement runs its own whisper.cpp helper: they run side by side.
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::optional<PodcastCore::FillerMeasurement>> measured(cases.size());
    std::vector<std::string> errors(cases.size());
    std::vector<std::thread> workers;
    for (std::size_t k = 0; k < cases.size(); ++k)
        workers.emplace_back([&, k] {
            try {
                auto recognizer = recognizerFor(cases[k].locale);
                AutopilotCore::PipelineCancellation cancel;
                measured[k] = AutopilotCore::FillerAnalyzer::measure(studios[k]->session, FillerSettings{},
                                                                     studios[k]->root, cases[k].locale,
                                                                     &recognizer, cancel, {});
            } catch (const std::exception& e) {
                errors[k] = e.what();
            }
        });
    for (auto& w : workers)
        w.join();
    std::cout << "measured in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s\n";

    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(measured[k]) << errors[k];
        ASSERT_EQ(measured[k]->words.kind, PodcastCore::FillerMeasurement::Words::Kind::recognized)
            << measured[k]->words.reason;
        for (const bool closeGaps : {true, false})
            for (const auto sensitivity : PodcastCore::allSensitivities()) {
                FillerSettings settings;
                settings.closeGaps = closeGaps;
                settings.sensitivity = sensitivity;
                const Score s = score(*studios[k], PodcastCore::FillerDetection::plan(*measured[k], settings));
                std::cout << c.name << (closeGaps ? ", closing gaps, " : ", in place, ")
                          << PodcastCore::title(sensitivity) << ": " << s << "\n";
                EXPECT_TRUE(s.wordsCut.empty()) << PodcastCore::title(sensitivity) << ": " << s;
                if (sensitivity == FillerSettings{}.sensitivity) {
                    EXPECT_GE(s.share(), c.removedAtLeast - 1e-9) << s;
                }
            }
    }
}

namespace {

// The heard words matched to the spoken ones in order (equal keys, longest common subsequence): the
// start errors of the pairs, in seconds.
std::vector<double> startErrors(const CleanupCorpus::Corpus& corpus, const std::vector<PodcastCore::TranscriptWord>& heard) {
    const auto key = [](std::string s) {
        std::string out;
        for (const unsigned char c : s)
            if (std::isalnum(c) || c >= 0x80)
                out += static_cast<char>(std::tolower(c));
        return out;
    };
    std::vector<std::pair<std::string, double>> spoken;
    for (const auto& s : corpus.spans)
        if (s.kind == Span::Kind::word && s.text.find(' ') == std::string::npos)
            spoken.emplace_back(key(s.text), static_cast<double>(s.start) / 48000);
    const std::size_t n = spoken.size(), m = heard.size();
    std::vector<std::vector<int>> longest(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            longest[i][j] = spoken[i].first == key(heard[j].text) ? longest[i + 1][j + 1] + 1
                                                                   : std::max(longest[i + 1][j], longest[i][j + 1]);
    std::vector<double> errors;
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (spoken[i].first == key(heard[j].text)) {
            errors.push_back(std::abs(static_cast<double>(heard[j].start) / 48000 - spoken[i].second));
            ++i, ++j;
        } else if (longest[i + 1][j] >= longest[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return errors;
}

std::string helperAnswer(const std::vector<std::string>& helper, const std::string& request) {
    std::string command = "printf '%s\\n' " + TestSupport::shellWord(request) + " |";
    for (const auto& part : helper)
        command += " " + TestSupport::shellWord(part);
    // The answer is the last line: the ones before it say the helper is at work.
    return TestSupport::commandOutput(command + " 2>/dev/null | tail -n 1");
}

} // namespace

// The words of the app's whisper road start where they were spoken (the corpus' known word boundaries):
// whisper.cpp's token alignment, which the Node binding's own interface leaves out, put them 0.4 s off at
// the median and up to 1.2 s.
TEST(FillerProtection, WhisperWordsStartWhereTheyWereSpoken) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("tiny"));
    const auto helper = Platform::LocalSpeechEngine::defaultHelper();
    ASSERT_TRUE(helper.front().ends_with("whisper-words")) << helper.front();
    AutopilotFixture::SessionFolder folder;
    const auto corpus = made(glued("de", 21), folder.root / "corpus");
    const fs::path track = folder.root / "corpus" / "track1.f32";
    Platform::LocalSpeechEngine::Options o;
    o.recognizer = Platform::LocalSpeechEngine::Recognizer::whisper;
    o.whisperModel = TestSupport::realWhisperModel("tiny");
    o.deadline = 600;
    Platform::LocalSpeechEngine engine(o);
    AutopilotCore::PipelineCancellation cancel;
    const auto heard = engine.transcribeWithReport({{}, "A", track, "de-DE", corpus.frames()}, cancel, {}).words;
    auto errors = startErrors(corpus, heard);
    ASSERT_GE(errors.size(), 50u) << heard.size() << " words heard";
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2], ninetieth = errors[errors.size() * 9 / 10];
    std::cout << errors.size() << " words matched, start error median " << median * 1000 << " ms, 90th percentile "
              << ninetieth * 1000 << " ms\n";
    EXPECT_LE(median, 0.1);
    EXPECT_LE(ninetieth, 0.3);
}

// The helper's refusals, one a line, and a binding it cannot use; a model of one text layer is aligned with
// the heads it has.
TEST(FillerProtection, WhisperWordsRefusesWhatItCannotUse) {
    const auto helper = Platform::LocalSpeechEngine::defaultHelper();
    ASSERT_TRUE(helper.front().ends_with("whisper-words")) << helper.front();
    const auto code = [](const std::string& answer) {
        const auto json = nlohmann::json::parse(answer, nullptr, false);
        return json.is_object() && json.contains("error") ? json["error"].value("code", 0) : 0;
    };
    EXPECT_EQ(code(helperAnswer(helper, "kein JSON")), 1);
    EXPECT_EQ(code(helperAnswer(helper, R"({"path": "/a.wav", "language": "deutsch", "model": "/m.bin"})")), 1);
    EXPECT_EQ(code(helperAnswer(helper, R"({"path": "/a.wav", "language": "de", "model": "/kein/modell.bin"})")), 3);
    // A prompt is a few sentences before each window, not a text.
    const std::string longPrompt = nlohmann::json{{"path", "/a.wav"}, {"language", "de"}, {"model", "/m.bin"},
                                                  {"prompt", std::string(1001, 'a')}}
                                       .dump();
    EXPECT_EQ(code(helperAnswer(helper, longPrompt)), 1);
    EXPECT_EQ(code(helperAnswer({helper.front(), "/keine/anbindung.node"},
                                R"({"path": "/a.wav", "language": "de", "model": "/m.bin"})")),
              2);

    AutopilotFixture::SessionFolder folder;
    // A build that names no version and lies in no package whisper-words knows: its structures are not mirrored.
    const fs::path stray = folder.root / "build" / "Release" / fs::path(helper.back()).filename();
    fs::create_directories(stray.parent_path());
    fs::copy_file(helper.back(), stray);
    EXPECT_EQ(code(helperAnswer({helper.front(), stray.string()},
                                R"({"path": "/a.wav", "language": "de", "model": "/m.bin"})")),
              2);
    const fs::path model = folder.root / "one-layer.bin", sound = folder.root / "tone.wav";
    TestSupport::TinyWhisperModel().write(model);
    ASSERT_EQ(std::system(("sox -n -r 48000 -b 16 -c 1 " + sound.string() + " synth 1 sine 300 2>/dev/null").c_str()), 0);
    const auto answer = nlohmann::json::parse(
        helperAnswer(helper, nlohmann::json{{"path", sound}, {"language", "de"}, {"model", model}}.dump()), nullptr,
        false);
    EXPECT_TRUE(answer.is_object() && answer.contains("segments")) << answer.dump();
}
