// German and English transcription on the real converted whisper models: a held-out script of podcast
// sentences (Fixtures/*-podcast.txt), spoken by two espeak-ng voices taking turns over room noise
// (speak.py), recognised through the app's road (the engine's chunked runner, whisper-words, the
// converted model) and by the whisper.cpp binding alone on the same audio (peer.mjs). Both are scored by
// wer.py, which normalises script and transcript alike. The script is cut into files of ten sentences that
// are recognised side by side: the binding keeps one core busy per call.

#include "AutopilotCore/Stages/TranscriptionStage.hpp"
#include "AutopilotCoreTests/MediaFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"

#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/RealModels.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <limits>
#include <tuple>
#include <array>

using namespace Platform;
namespace fs = std::filesystem;
using TestSupport::shellWord;

namespace {

std::string own(const std::string& name) {
    return std::string(BRISOLETTE_TEST_DIR) + "/" + name;
}

// One language's script as spoken audio, made once for the whole program.
struct Spoken {
    std::string language;
    fs::path script;
    int voices = 2;
    TestSupport::TempFolder folder{"real-speech"};
    int parts = 0;

    fs::path part(int n, const std::string& extension) const {
        return folder / ("part-" + std::to_string(n) + extension);
    }
};

// `voices` speakers taking turns: espeak-ng's voice of the language, its female variant and a male one; each
// voice also on a microphone of its own with the others at `bleed` dB.
const Spoken& spoken(const std::string& language, int voices = 2, int bleed = -20) {
    static std::map<std::tuple<std::string, int, int>, std::unique_ptr<Spoken>> made;
    auto& s = made[{language, voices, bleed}];
    if (!s) {
        s = std::make_unique<Spoken>();
        s->language = language;
        s->voices = voices;
        const bool german = language == "de";
        s->script = own(german ? "Fixtures/german-podcast.txt" : "Fixtures/english-podcast.txt");
        const std::string voice = german ? "de" : "en-us";
        std::vector<std::string> arguments{s->script.string(), voice, voice + "+f2", s->folder.path,
                                           std::to_string(bleed)};
        if (voices >= 3)
            arguments.push_back(voice + "+m4");
        const auto run = TestSupport::runPythonFile(own("speak.py"), arguments);
        if (run.exitCode != 0)
            throw std::runtime_error("speak.py failed: " + run.output);
        s->parts = std::stoi(run.output);
    }
    return *s;
}

struct Score {
    double wer = 1;
    std::string heard;
};

// wer.py's word error rate of the transcripts, joined in order, against `script`.
Score score(const std::string& language, const fs::path& script, const std::vector<std::string>& transcripts) {
    TestSupport::TempFolder folder("real-speech-score");
    std::string all;
    for (const auto& t : transcripts)
        all += t + "\n";
    TestSupport::writeFile(folder / "heard.txt", all);
    const auto run =
        TestSupport::runPythonFile(own("wer.py"), {language, script.string(), folder / "heard.txt"});
    if (run.exitCode != 0)
        throw std::runtime_error("wer.py failed: " + run.output);
    const auto result = nlohmann::json::parse(run.output);
    return {result["wer"].get<double>(), result["heard"].get<std::string>()};
}

// Of the parts' transcripts against the whole script.
Score score(const Spoken& spoken, const std::vector<std::string>& transcripts) {
    return score(spoken.language, spoken.script, transcripts);
}

// The app's road: the engine the studio's transcription makes for the locale, with `model` chosen in the
// settings; without one, pocketsphinx, what English falls back to when no whisper model is there.
using Words = std::vector<PodcastCore::TranscriptWord>;

std::vector<Words> wordsOfTheEngine(const Spoken& spoken, const std::string& locale,
                                    const std::optional<fs::path>& model, const fs::path& temp,
                                    const std::string& which = ".f32") {
    MemorySettingsStore settings;
    if (model)
        settings.setText("speech/whisperModel", model->string());
    auto options = LocalSpeechEngine::optionsFor(locale, &settings);
    if (!model) // whatever this machine has installed
        options.recognizer = LocalSpeechEngine::Recognizer::pocketsphinx;
    options.temporaryFolder = temp;
    options.helper = LocalSpeechEngine::defaultHelper();
    // The same speech through the same model: a window takes as long here as in the binding alone.
    options.deadline = 600;
    const auto one = [=, &spoken](int n) {
        LocalSpeechEngine engine(options);
        AutopilotCore::PipelineCancellation cancel;
        const auto file = spoken.part(n, which);
        const auto frames = static_cast<std::int64_t>(fs::file_size(file) / 4);
        return engine.transcribeWithReport({{}, "A", file, locale, frames}, cancel, {}).words;
    };
    // pocketsphinx holds its library's state in the process: one part after the other.
    const bool sideBySide = options.recognizer == LocalSpeechEngine::Recognizer::whisper;
    std::vector<std::future<Words>> running;
    for (int n = 0; n < spoken.parts; ++n)
        running.push_back(std::async(sideBySide ? std::launch::async : std::launch::deferred, one, n));
    std::vector<Words> out;
    for (auto& r : running)
        out.push_back(r.get());
    return out;
}

std::string text(const Words& words) {
    std::string out;
    for (const auto& w : words)
        out += w.text + " ";
    return out;
}

std::vector<std::string> throughTheEngine(const Spoken& spoken, const std::string& locale,
                                          const std::optional<fs::path>& model, const fs::path& temp) {
    std::vector<std::string> out;
    for (const auto& words : wordsOfTheEngine(spoken, locale, model, temp))
        out.push_back(text(words));
    return out;
}

// The voice (1, 2, ...) of the sentence nearest a word's middle (part-N-spans.tsv).
struct Turns {
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> spans;

    Turns(const Spoken& spoken, int n) {
        std::istringstream lines(TestSupport::readFile(spoken.part(n, "-spans.tsv")));
        int voice = 0;
        std::int64_t first = 0, end = 0;
        while (lines >> voice >> first >> end)
            spans.emplace_back(voice, first, end);
    }

    int voiceOf(const PodcastCore::TranscriptWord& w) const {
        const std::int64_t middle = (w.start + w.end) / 2;
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        int nearest = 0;
        for (const auto& [v, a, b] : spans) {
            const std::int64_t away = middle < a ? a - middle : middle > b ? middle - b : 0;
            if (away < best)
                best = away, nearest = v;
        }
        return nearest;
    }
};

// The words of voice `k` in a part's mixed track: those whose middle is nearest one of its sentences.
std::string voiceInTheMix(const Spoken& spoken, int n, const Words& words, int k) {
    const Turns turns(spoken, n);
    std::string out;
    for (const auto& w : words)
        if (turns.voiceOf(w) == k)
            out += w.text + " ";
    return out;
}

// The peer: the binding alone, each part's WAV file whole.
std::vector<std::future<std::string>> byTheBinding(const Spoken& spoken, const fs::path& model) {
    std::vector<std::future<std::string>> running;
    for (int n = 0; n < spoken.parts; ++n)
        running.push_back(std::async(std::launch::async, [&spoken, model, n] {
            const auto run = TestSupport::runCommand("node " + shellWord(own("peer.mjs")) + " " +
                                                     shellWord(model) + " " +
                                                     shellWord(spoken.part(n, ".wav")) + " " +
                                                     spoken.language + " 2>/dev/null");
            if (run.exitCode != 0)
                throw std::runtime_error("peer.mjs failed on part " + std::to_string(n));
            return run.output;
        }));
    return running;
}

// The binding alone on the road's windows of each part (windows_peer.py).
std::vector<std::future<std::string>> byTheBindingOnTheWindows(const Spoken& spoken, const fs::path& model) {
    std::vector<std::future<std::string>> running;
    for (int n = 0; n < spoken.parts; ++n)
        running.push_back(std::async(std::launch::async, [&spoken, model, n] {
            const auto run = TestSupport::runPythonFile(
                own("windows_peer.py"), {model.string(), spoken.part(n, ".f32").string(), spoken.language});
            if (run.exitCode != 0)
                throw std::runtime_error("windows_peer.py failed on part " + std::to_string(n) + ": " +
                                         run.output);
            return run.output;
        }));
    return running;
}

std::vector<std::string> results(std::vector<std::future<std::string>>& running) {
    std::vector<std::string> out;
    for (auto& r : running)
        out.push_back(r.get());
    return out;
}

struct Microphones {
    std::vector<std::vector<std::string>> own; // per microphone, per part its words in order
    std::vector<std::string> both;             // per part, every microphone's words by time
    int labelled = 0, rightlyLabelled = 0;     // words, and those on the microphone of the sentence they fall in
};

// The autopilot's road: per part a session of the microphones through the transcription stage.
Microphones throughTheStage(const Spoken& spoken, const std::string& locale, const fs::path& model) {
    const auto voices = static_cast<std::size_t>(spoken.voices);
    struct Part {
        std::vector<std::string> mine;
        std::string both;
        int labelled = 0, right = 0;
    };
    // The show's language is the stage's: the engine is asked for the preset's locale.
    PodcastCore::ShowPreset preset;
    preset.locale = locale;
    const auto one = [&](int n) {
        AutopilotFixture::SessionFolder studio;
        studio.session.autopilot = PodcastCore::AutopilotRun::make(preset, {}, {});
        std::vector<AutopilotCore::VoiceInput> inputs;
        for (std::uint8_t k = 1; k <= voices; ++k) {
            auto& track = studio.addTrack(k, 1);
            track.name = "Mikrofon " + std::to_string(k);
            const auto file = spoken.part(n, "-mic" + std::to_string(k) + ".f32");
            inputs.push_back({track, file, std::make_shared<const AutopilotCore::FloatAudio>(file, 1)});
        }
        MemorySettingsStore settings;
        settings.setText("speech/whisperModel", model.string());
        auto options = LocalSpeechEngine::optionsFor(locale, &settings);
        options.temporaryFolder = studio.root / "speech";
        fs::create_directories(options.temporaryFolder);
        options.helper = LocalSpeechEngine::defaultHelper();
        options.deadline = 600;
        auto engine = std::make_shared<LocalSpeechEngine>(options);
        auto cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
        AutopilotCore::PipelineContext context(studio.root, studio.root / "work", studio.root / "Export",
                                               preset, inputs, engine, nullptr, cancel, false,
                                               [](const AutopilotCore::PipelineProgress&) {});
        const auto result = AutopilotCore::TranscriptionStage().run(studio.session, context);
        const Turns turns(spoken, n);
        std::vector<std::pair<std::int64_t, std::string>> timed;
        Part out;
        out.mine.resize(voices);
        for (const auto& transcript : result.project.transcripts)
            for (std::size_t k = 0; k < voices; ++k)
                if (transcript.trackID == inputs[k].track.id)
                    for (const auto& w : transcript.words) {
                        out.mine[k] += w.text + " ";
                        timed.emplace_back(w.start, w.text);
                        ++out.labelled;
                        out.right += turns.voiceOf(w) == static_cast<int>(k) + 1 ? 1 : 0;
                    }
        std::stable_sort(timed.begin(), timed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [at, text] : timed)
            out.both += text + " ";
        return out;
    };
    std::vector<std::future<Part>> running;
    for (int n = 0; n < spoken.parts; ++n)
        running.push_back(std::async(std::launch::async, one, n));
    Microphones out;
    out.own.resize(voices);
    for (auto& r : running) {
        Part part = r.get();
        for (std::size_t k = 0; k < voices; ++k)
            out.own[k].push_back(part.mine[k]);
        out.both.push_back(part.both);
        out.labelled += part.labelled;
        out.rightlyLabelled += part.right;
    }
    return out;
}

// One microphone's sentences of every part, as a script.
fs::path microphoneScript(const Spoken& spoken, int k, const fs::path& folder) {
    std::string all;
    for (int n = 0; n < spoken.parts; ++n)
        all += TestSupport::readFile(spoken.part(n, "-mic" + std::to_string(k) + ".txt"));
    const auto path = folder / ("script-" + std::to_string(k) + ".txt");
    TestSupport::writeFile(path, all);
    return path;
}

struct Measured {
    Score road;
    std::optional<Score> peer;
    std::optional<Score> peerOnTheWindows;
};

// `withPeer`: the binding alone as well, on the same parts (it doubles the time).
Measured measure(const std::string& language, const std::string& locale, const std::string& modelName,
                 bool withPeer) {
    const auto model = TestSupport::realWhisperModel(modelName);
    const Spoken& s = spoken(language);
    TestSupport::TempFolder temp("real-speech-engine");
    std::optional<decltype(byTheBinding(s, model))> peer, onTheWindows;
    if (withPeer) {
        peer = byTheBinding(s, model);
        onTheWindows = byTheBindingOnTheWindows(s, model);
    }
    const auto road = throughTheEngine(s, locale, model, temp.path);
    Measured m{score(s, road), std::nullopt, std::nullopt};
    if (peer) {
        m.peer = score(s, results(*peer));
        m.peerOnTheWindows = score(s, results(*onTheWindows));
    }
    return m;
}

} // namespace

// Measured on the day these tests came (whisper-tiny, the held-out fixture; the binding alone is the peer,
// measured by hand below since it doubles the time):
//   German: road 0.538, binding alone 0.503 (whisper-tiny hears espeak-ng's German poorly);
//   English: road 0.192, binding alone 0.190, pocketsphinx 0.361.
// Through whisper-words, the app's helper now: tiny German 0.532 against 0.503; whisper-base German 0.431
// against 0.384 (the road's 25-second windows are each heard alone). The binding on the road's windows: tiny
// German 0.534, base German 0.363. Hearing up to 7.8 kHz (it had heard up to 7.2): tiny German 0.507 against
// 0.503, base German 0.363 against 0.384; English tiny 0.164 against 0.190, base 0.081 against 0.122.
// With 2 s of context on each side of a window: tiny German 0.559, English 0.179, through the prebuilt binding
// and through smart-whisper's build alike (the binding alone on the whole parts 0.509).
// The bounds only catch a road that has broken down (a word split into its tokens read 1.05 in German).
TEST(RealTranscription, GermanThroughTheEngineHearsTheScript) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("tiny"));
    const auto m = measure("de", "de-DE", "tiny", false);
    RecordProperty("wer road", std::to_string(m.road.wer));
    std::printf("tiny de: road %.3f\n", m.road.wer);
    EXPECT_LT(m.road.wer, 0.62) << m.road.heard;
}

// English takes whisper.cpp once a whisper model is chosen or installed; pocketsphinx is what is left
// without one. On the same held-out audio whisper must hear better.
TEST(RealTranscription, EnglishThroughWhisperHearsBetterThanPocketsphinx) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("tiny"));
    const auto m = measure("en", "en-US", "tiny", false);
    const Spoken& s = spoken("en");
    TestSupport::TempFolder temp("real-speech-sphinx");
    const Score sphinx = score(s, throughTheEngine(s, "en-US", std::nullopt, temp.path));
    RecordProperty("wer road", std::to_string(m.road.wer));
    RecordProperty("wer pocketsphinx", std::to_string(sphinx.wer));
    std::printf("tiny en: road %.3f; pocketsphinx %.3f\n", m.road.wer, sphinx.wer);
    EXPECT_LT(m.road.wer, sphinx.wer) << "whisper: " << m.road.heard << "\npocketsphinx: " << sphinx.heard;
    EXPECT_LT(m.road.wer, 0.26) << m.road.heard;
}

// The road against the binding alone, per model (the road cuts the audio into 25-second windows and asks for
// word timings; the binding hears each part whole), and against the binding given the road's windows, which
// tells the windows' cost from the road's own; measured by hand:
//   RealSpeechTests --gtest_also_run_disabled_tests --gtest_filter='*AgainstTheBinding*'
// (whisper-base needs scripts/fetch-test-models build base first).
TEST(RealTranscription, DISABLED_AgainstTheBinding) {
    for (const char* model : {"tiny", "base"}) {
        REQUIRE_REAL_MODEL(TestSupport::realWhisperModel(model));
        for (const auto& [language, locale] : {std::pair{"de", "de-DE"}, std::pair{"en", "en-US"}}) {
            const auto m = measure(language, locale, model, true);
            std::printf("%s %s: road %.3f, binding alone %.3f, on the road's windows %.3f\n", model, language,
                        m.road.wer, m.peer->wer, m.peerOnTheWindows->wer);
            EXPECT_LE(m.road.wer, m.peer->wer + 0.02) << "road: " << m.road.heard << "\npeer: " << m.peer->heard;
            EXPECT_LE(m.road.wer, m.peerOnTheWindows->wer + 0.02)
                << "road: " << m.road.heard << "\npeer on the windows: " << m.peerOnTheWindows->heard;
        }
    }
}

struct MicrophoneScores {
    Score mix, together;
    std::vector<Score> own, inTheMix;
    int labelled = 0, rightlyLabelled = 0;
};

// Each voice on a microphone of its own, the others on it at `bleed` dB, through the autopilot's stage,
// against the mixed track of the same speech through the engine: every microphone's words together against
// the script, and each microphone's against its voice's sentences and the mix's words of that voice.
MicrophoneScores microphonesAgainstTheMix(const std::string& modelName, const std::string& language = "de",
                                          int voices = 2, int bleed = -20) {
    const auto model = TestSupport::realWhisperModel(modelName);
    const Spoken& s = spoken(language, voices, bleed);
    const std::string locale = language == "de" ? "de-DE" : "en-US";
    TestSupport::TempFolder temp("real-speech-mics");
    auto mixed = std::async(std::launch::async, [&] { return wordsOfTheEngine(s, locale, model, temp.path); });
    const Microphones mics = throughTheStage(s, locale, model);
    const std::vector<Words> mix = mixed.get();
    std::vector<std::string> whole;
    std::vector<std::vector<std::string>> inTheMix(static_cast<std::size_t>(voices));
    for (int n = 0; n < s.parts; ++n) {
        whole.push_back(text(mix[static_cast<std::size_t>(n)]));
        for (int k = 0; k < voices; ++k)
            inTheMix[static_cast<std::size_t>(k)].push_back(voiceInTheMix(s, n, mix[static_cast<std::size_t>(n)], k + 1));
    }
    MicrophoneScores out{score(s, whole), score(s, mics.both), {}, {}, mics.labelled, mics.rightlyLabelled};
    std::printf("%s %s, %d microphones, %d dB: mix %.3f, microphones together %.3f; %d of %d words on the "
                "speaker's microphone\n",
                modelName.c_str(), language.c_str(), voices, bleed, out.mix.wer, out.together.wer,
                out.rightlyLabelled, out.labelled);
    for (int k = 0; k < voices; ++k) {
        const auto script = microphoneScript(s, k + 1, temp.path);
        out.own.push_back(score(s.language, script, mics.own[static_cast<std::size_t>(k)]));
        out.inTheMix.push_back(score(s.language, script, inTheMix[static_cast<std::size_t>(k)]));
        std::printf("  voice %d: its microphone %.3f, in the mix %.3f\n", k + 1, out.own.back().wer,
                    out.inTheMix.back().wer);
    }
    std::fflush(stdout);
    return out;
}

// Measured on the day this test came (the mix / both microphones together; voice 1 on its microphone / in the
// mix; voice 2 likewise):
//   whisper-tiny: 0.548 / 0.583; 0.494 / 0.510; 0.669 / 0.581.
//   whisper-base: 0.361 / 0.435; 0.318 / 0.282; 0.588 / 0.488.
// Each microphone is heard worse than its voice in the mix, the second voice by 9-10 points with either model.
// Not the stage's word isolation: the words of voice 2's microphone kept by its sentences' times (perfect
// isolation) read 0.665 with tiny. The bleed: without it voice 2 reads 0.554 on its microphone, better than in
// the mix.
// Windows whose edges lay in the longest quiet stretch near each step (no sentence cut in two) gave tiny 0.509 /
// 0.544 but base 0.394 / 0.472, so the plain steps stay. With a window's words starting where the words kept
// before end (a seam's word once): tiny 0.546 / 0.577; 0.494 / 0.510; 0.658 / 0.577. With 2 s of context on each
// side instead of 1 s as well: tiny 0.559 / 0.544; 0.498 / 0.514; 0.581 / 0.596 (the microphones within 3 points
// of the mix, each voice's better than in it). The bounds (3 points together, 6 a voice) fail on the 1 s windows.
TEST(RealTranscription, EachMicrophoneHearsNearlyLikeTheMix) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("tiny"));
    const auto m = microphonesAgainstTheMix("tiny");
    EXPECT_LE(m.together.wer, m.mix.wer + 0.03) << "microphones: " << m.together.heard << "\nmix: " << m.mix.heard;
    for (int k = 0; k < 2; ++k)
        EXPECT_LE(m.own[k].wer, m.inTheMix[k].wer + 0.06)
            << "microphone: " << m.own[k].heard << "\nmix: " << m.inTheMix[k].heard;
}

// The same with whisper-base, by hand (scripts/fetch-test-models build base first):
//   RealSpeechTests --gtest_also_run_disabled_tests --gtest_filter='*MicrophonesWithBase*'
TEST(RealTranscription, DISABLED_MicrophonesWithBase) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("base"));
    const auto m = microphonesAgainstTheMix("base");
    EXPECT_LE(m.together.wer, m.mix.wer + 0.03);
    for (int k = 0; k < 2; ++k)
        EXPECT_LE(m.own[k].wer, m.inTheMix[k].wer + 0.03);
}

// A sentence's last word belongs to the sentence it ends: placed on the next speaker's turn, the word isolation
// moves it to the other microphone or drops it, and the other's last word lands on the next turn. On the English
// mix through the engine, by the fixture's sentence spans, a sentence-final word (". ? !") on another sentence than
// the word before it; by hand, with whisper-base (scripts/fetch-test-models build base first):
//   RealSpeechTests --gtest_also_run_disabled_tests --gtest_filter='*SentencesKeepTheirLastWords*'
// whisper-base with the top text layers' heads: 16 of 61 moved; with its own heads 7 of 61 (2027-01-03).
TEST(RealTranscription, DISABLED_SentencesKeepTheirLastWords) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("base"));
    const Spoken& s = spoken("en");
    TestSupport::TempFolder temp("real-speech-ends");
    const auto parts = wordsOfTheEngine(s, "en-US", TestSupport::realWhisperModel("base"), temp.path);
    int ends = 0, moved = 0;
    for (int n = 0; n < s.parts; ++n) {
        const Turns turns(s, n);
        const Words& words = parts[static_cast<std::size_t>(n)];
        const auto closes = [](const std::string& t) {
            return !t.empty() && std::string(".?!").find(t.back()) != std::string::npos;
        };
        for (std::size_t k = 1; k < words.size(); ++k)
            if (closes(words[k].text) && !closes(words[k - 1].text)) {
                ++ends;
                moved += turns.voiceOf(words[k]) != turns.voiceOf(words[k - 1]) ? 1 : 0;
            }
    }
    std::printf("base en: %d of %d sentence-final words on another sentence\n", moved, ends);
    ASSERT_GE(ends, 50);
    EXPECT_LE(moved, ends * 15 / 100);
}

namespace {

struct Cell {
    const char* model;
    const char* language;
    int voices;
    int bleed;
};

std::string nameOf(const testing::TestParamInfo<Cell>& info) {
    return std::string(info.param.model) + "_" + info.param.language + "_" + std::to_string(info.param.voices) +
           "mics_" + std::to_string(-info.param.bleed) + "dB";
}

class MicrophonesAgainstTheMix : public testing::TestWithParam<Cell> {};

} // namespace

// The microphones at -20 and -30 dB of bleed, with two voices and with a third (espeak-ng's male variant), by
// hand (one cell or all; whisper-base needs scripts/fetch-test-models build base first):
//   RealSpeechTests --gtest_also_run_disabled_tests --gtest_filter='*MicrophonesAgainstTheMix*'
// Measured on the day this table came, 2027-01-03, smart-whisper's build, taskset -c 0-3 on the shared machine at
// load 20-60 (the mix / every microphone together; then each voice: its microphone / in the mix; the words on the
// microphone of the sentence they fall in):
//   tiny de 2 mics -20 dB: 0.559 / 0.571; 0.518 / 0.518, 0.596 / 0.596; 493 of 496
//   tiny de 2 mics -30 dB: 0.559 / 0.538; 0.486 / 0.518, 0.604 / 0.596; 455 of 455
//   tiny de 3 mics -20 dB: 0.518 / 0.647; 0.537 / 0.469, 0.726 / 0.565, 0.712 / 0.541; 477 of 499
//   tiny de 3 mics -30 dB: 0.518 / 0.592; 0.508 / 0.469, 0.708 / 0.565, 0.576 / 0.541; 442 of 443
//   base de 2 mics -20 dB: 0.381 / 0.410; 0.294 / 0.278, 0.546 / 0.519; 516 of 518
//   base de 2 mics -30 dB: 0.381 / 0.542; 0.365 / 0.278, 0.673 / 0.519; 456 of 463
//   base de 3 mics -20 dB: 0.334 / 0.505; 0.350 / 0.249, 0.607 / 0.458, 0.641 / 0.329; 531 of 545
//   base de 3 mics -30 dB: 0.334 / 0.616; 0.621 / 0.249, 0.708 / 0.458, 0.576 / 0.329; 499 of 521
//   tiny en 2 mics -20 dB: 0.179 / 0.221; 0.178 / 0.123, 0.270 / 0.234; 522 of 522
//   tiny en 3 mics -20 dB: 0.175 / 0.252; 0.231 / 0.110, 0.210 / 0.194, 0.314 / 0.223; 528 of 533
//   base en 2 mics -20 dB: 0.098 / 0.131; 0.152 / 0.112, 0.208 / 0.208; 532 of 549
//   base en 3 mics -20 dB: 0.076 / 0.129; 0.159 / 0.115, 0.156 / 0.134, 0.246 / 0.154; 534 of 550
// Less bleed heard worse, and a third voice worse again: the engine on a microphone's own file, its words kept
// by its sentences' times (perfect isolation), read the same as the stage (base de 2 mics -30 dB: 0.365 and
// 0.662), so not the word isolation; the same file with only its own sentences (0.4 s either side) read 0.220
// and 0.504, better than the mix. whisper hears little of a window after a long quiet stretch in it, and a
// microphone's windows are mostly the others' turns, heard only as faint bleed.
// With a window's long quiet stretches shortened (the engine's chunk files), the same day and load:
//   tiny de 2 mics -30 dB: 0.559 / 0.499; 0.486 / 0.518, 0.515 / 0.596; 496 of 496
//   tiny de 3 mics -30 dB: 0.518 / 0.594; 0.469 / 0.469, 0.696 / 0.565, 0.635 / 0.541; 461 of 462
//   base de 2 mics -30 dB: 0.381 / 0.429; 0.275 / 0.278, 0.538 / 0.519; 522 of 523
//   base de 3 mics -30 dB: 0.334 / 0.577; 0.469 / 0.249, 0.726 / 0.458, 0.588 / 0.329; 461 of 481
// and every -20 dB cell as before (nothing there is quiet enough). Three microphones still miss the bound: at
// -20 dB two voices of bleed are heard between a voice's sentences (docs/measurements/autopilot.md).
// English at -20 dB, why (2027-01-03, 4 cores, load 8-14): whisper-tiny half-hears the faint bleed and mishears
// its own turns (its microphone read 0.178 with perfect isolation too; 0.149-0.152 with the other voice at 0 or
// -10 dB, 0.145 silent; a fresh -50 dB hiss alone moves the mix's 0.123 to 0.138-0.145). whisper-base heard the
// words (0.134), but the top layers' alignment put 16 of 61 sentence-final words on the next speaker's turn,
// where the isolation moved them. With base's own alignment heads in whisper-words (7 of 61):
//   base de 2 mics -20 dB: 0.381 / 0.384; 0.282 / 0.251, 0.496 / 0.500; 511 of 512
//   base de 2 mics -30 dB: 0.381 / 0.412; 0.255 / 0.251, 0.527 / 0.500; 524 of 525
//   base de 3 mics -20 dB: 0.330 / 0.501; 0.322 / 0.232, 0.613 / 0.452, 0.594 / 0.324; 529 of 543
//   base de 3 mics -30 dB: 0.330 / 0.571; 0.480 / 0.232, 0.714 / 0.452, 0.582 / 0.324; 462 of 480
//   base en 2 mics -20 dB: 0.096 / 0.101; 0.086 / 0.078, 0.161 / 0.168; 539 of 544
//   base en 3 mics -20 dB: 0.076 / 0.122; 0.115 / 0.088, 0.134 / 0.086, 0.189 / 0.109; 549 of 557
// and the tiny cells as before. Still over: three microphones, German base with two (by 0.1 point: voice 1 at
// -20 dB, together at -30 dB), and tiny in English (recognition).
TEST_P(MicrophonesAgainstTheMix, WithinThreePoints) {
    const Cell& cell = GetParam();
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel(cell.model));
    const auto m = microphonesAgainstTheMix(cell.model, cell.language, cell.voices, cell.bleed);
    EXPECT_LE(m.together.wer, m.mix.wer + 0.03) << "microphones: " << m.together.heard << "\nmix: " << m.mix.heard;
    for (std::size_t k = 0; k < m.own.size(); ++k)
        EXPECT_LE(m.own[k].wer, m.inTheMix[k].wer + 0.03)
            << "voice " << k + 1 << "'s microphone: " << m.own[k].heard << "\nmix: " << m.inTheMix[k].heard;
    EXPECT_GE(m.rightlyLabelled, 0.97 * m.labelled);
}

INSTANTIATE_TEST_SUITE_P(DISABLED_ByHand, MicrophonesAgainstTheMix,
                         testing::Values(Cell{"tiny", "de", 2, -20}, Cell{"tiny", "de", 2, -30},
                                         Cell{"tiny", "de", 3, -20}, Cell{"tiny", "de", 3, -30},
                                         Cell{"base", "de", 2, -20}, Cell{"base", "de", 2, -30},
                                         Cell{"base", "de", 3, -20}, Cell{"base", "de", 3, -30},
                                         Cell{"tiny", "en", 2, -20}, Cell{"tiny", "en", 3, -20},
                                         Cell{"base", "en", 2, -20}, Cell{"base", "en", 3, -20}),
                         nameOf);
