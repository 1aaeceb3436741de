// The filler recogniser over the real recognisers: pocketsphinx hears English words in order inside the
// file, the whisper.cpp helper with the generated tiny model keeps its times in range, and a scripted
// recogniser shows the feed: buffers and their context, no read past the file, the bounded lead, the
// availability texts and a prompt cancel while the feed waits.

#include "Platform/Speech/LocalFillerWordRecognizer.hpp"

#include "Base/Tasks.hpp"
#include "Platform/Speech/Recognizers.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using namespace Platform;
using AutopilotCore::PipelineCancellation;
namespace fs = std::filesystem;

namespace {

void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void writeFloats(const fs::path& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 4));
}

// A 16 kHz work file of a steady tone at -14 dBFS.
void writeTone(const fs::path& path, std::int64_t samples) {
    std::vector<float> tone(static_cast<std::size_t>(samples));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.2 * std::sin(static_cast<double>(i) * 0.05));
    writeFloats(path, tone);
}

fs::path helperScript() {
    return std::string(BRISOLETTE_SOURCE_DIR) + "/Helpers/Transcriber/transcriber.mjs";
}

// The chunk lengths handed to the recogniser, written on its reader thread and read by the test.
struct Lengths {
    std::mutex lock;
    std::vector<std::int64_t> values;
    void add(std::int64_t n) {
        std::lock_guard hold(lock);
        values.push_back(n);
    }
    std::vector<std::int64_t> all() {
        std::lock_guard hold(lock);
        return values;
    }
    std::size_t size() { return all().size(); }
};

// Records the chunk lengths it is handed and hears one word in the middle of each chunk.
struct Scripted final : ChunkRecognizer {
    std::shared_ptr<Lengths> lengths;
    bool speak = true;
    std::vector<SpeechSegment> recognize(const fs::path& file, const std::string&,
                                         const PipelineCancellation& cancel) override {
        cancel.check();
        int rate = 0;
        const auto samples = SpeechChunkFile::read(file, &rate);
        lengths->add(static_cast<std::int64_t>(samples.size()));
        if (!speak)
            return {};
        const double seconds = static_cast<double>(samples.size()) / rate;
        return {{" wort ", seconds / 2 - 0.1, 0.2, 1}, {"  ", 0.5, 0.1, 1}, {"rand", seconds - 0.2, -1, 1}};
    }
};

struct Rig {
    TestSupport::TempFolder folder{"filler-recognizer"};
    fs::path temp = fs::path(folder.path) / "tmp";
    fs::path models = fs::path(folder.path) / "Models";
    std::shared_ptr<Lengths> lengths = std::make_shared<Lengths>();
    LocalFillerWordRecognizer::Options options;
    Rig(bool speak = true) {
        fs::create_directories(temp);
        fs::create_directories(models);
        TestSupport::TinyWhisperModel().write(models / "tiny.bin");
        options.modelFolder = models;
        options.temporaryFolder = temp;
        options.helper = {"node", helperScript().string()};
        options.pocketsphinxModel = "/usr/share/pocketsphinx/model/en-us";
        auto l = lengths;
        options.recognizer = [l, speak](const std::string&) {
            auto r = std::make_unique<Scripted>();
            r->lengths = l;
            r->speak = speak;
            return r;
        };
    }
    // The real road over a python3 helper program written into the rig's folder.
    LocalFillerWordRecognizer::Options python(const std::string& name, const std::string& program) const {
        const fs::path script = fs::path(folder.path) / name;
        std::ofstream(script) << program;
        auto o = options;
        o.recognizer = {};
        o.helper = {"python3", script.string()};
        return o;
    }
    int leftovers() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(temp))
            n += e.path().filename().string().starts_with("zb-local-speech-");
        return n;
    }
};

} // namespace

TEST(LocalFillerWordRecognizer, FeedsBuffersWithContextAndKeepsWordsByMidpoint) {
    Rig rig;
    // 25 s of a quiet tone: three buffers, the last one 5 s long; a longer file past `samples`.
    std::vector<float> samples(16'000 * 30);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.1f * static_cast<float>(std::sin(i * 0.05));
    const fs::path file = rig.folder.path + "/work.f32";
    writeFloats(file, samples);
    LocalFillerWordRecognizer recognizer(rig.options);
    PipelineCancellation cancel;
    std::vector<double> progress;
    const auto words =
        recognizer.words(file, 16'000 * 25, "de-DE", cancel, [&](double p) { progress.push_back(p); });
    // Chunks at 48 kHz: 11 s (10 + 1 after), 12 s, 6 s (5 + 1 before, nothing read past 25 s).
    EXPECT_EQ(rig.lengths->all(), (std::vector<std::int64_t>{48'000 * 11, 48'000 * 12, 48'000 * 6}));
    // Each chunk's middle word lies in its own buffer; the blank and the reversed ones are dropped.
    ASSERT_EQ(words.size(), 3u);
    for (const auto& w : words) {
        EXPECT_EQ(w.text, "wort");
        EXPECT_LT(w.start, w.end);
        EXPECT_LE(w.end, 25.0);
    }
    EXPECT_NEAR(words[0].start, 5.4, 1e-9);
    EXPECT_NEAR(words[1].start, 9.0 + 5.9, 1e-9);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 1.0);
    EXPECT_EQ(rig.leftovers(), 0);
}

TEST(LocalFillerWordRecognizer, RefusesBadCountsAndSaysWhyItCannotRun) {
    Rig rig;
    const fs::path file = rig.folder.path + "/short.f32";
    writeFloats(file, std::vector<float>(16'000, 0.1f));
    LocalFillerWordRecognizer recognizer(rig.options);
    PipelineCancellation cancel;
    const auto failure = [&](std::int64_t samples, const std::string& locale) -> std::string {
        try {
            recognizer.words(file, samples, locale, cancel, {});
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(failure(16'001, "de-DE"), "Puffer für die Spracherkennung fehlt.");
    EXPECT_EQ(failure(-1, "de-DE"), "Puffer für die Spracherkennung fehlt.");
    EXPECT_TRUE(recognizer.words(file, 0, "de-DE", cancel, {}).empty());
    EXPECT_EQ(rig.lengths->size(), 0u);

    // Availability only looks at files; the scripted recogniser still needs a model for German.
    EXPECT_EQ(
        recognizer.unavailable("fr-FR"),
        "Ohne Wortschutz: Für diese Sprache gibt es keine lokale Spracherkennung. Es zählt nur der Klang.");
    const std::string noModel =
        "Ohne Wortschutz: Für diese Sprache gibt es kein Sprachmodell. Es zählt nur der Klang. Ein Modell unter "
        "Einstellungen › System › Spracherkennung herunterladen.";
    EXPECT_EQ(recognizer.unavailable("de-DE"), std::nullopt);
    fs::remove(rig.models / "tiny.bin");
    EXPECT_EQ(recognizer.unavailable("de-DE"), noModel);
    // A recogniser that cannot run never claims to have heard nothing.
    try {
        recognizer.words(file, 16'000, "de-DE", cancel, {});
        ADD_FAILURE() << "no error";
    } catch (const AutopilotCore::FillerRecognizerUnavailable& e) {
        EXPECT_EQ(e.what(), noModel);
    }
    TestSupport::TinyWhisperModel().write(rig.models / "tiny.bin");
    EXPECT_EQ(LocalFillerWordRecognizer(rig.options).unavailable("de-DE"), std::nullopt);
    auto real = rig.options;
    real.recognizer = {};
    real.helper = {"no-such-node-binary", helperScript().string()};
    EXPECT_EQ(LocalFillerWordRecognizer(real).unavailable("de-DE"),
              "Ohne Wortschutz: Die Spracherkennung ist auf diesem Computer nicht verfügbar. Es zählt nur "
              "der Klang.");
    real.pocketsphinxModel = rig.folder.path + "/none";
    // With a whisper model English is heard by whisper too; pocketsphinx only without one.
    EXPECT_EQ(LocalFillerWordRecognizer(real).unavailable("en-US"),
              LocalFillerWordRecognizer(real).unavailable("de-DE"));
    fs::remove(rig.models / "tiny.bin");
    EXPECT_EQ(LocalFillerWordRecognizer(real).unavailable("en-US"), noModel);
    real.pocketsphinxModel = "/usr/share/pocketsphinx/model/en-us";
    EXPECT_EQ(LocalFillerWordRecognizer(real).unavailable("en-US"), std::nullopt);
    // An English-only model hears English (and not German), pocketsphinx or not.
    TestSupport::TinyWhisperModel english;
    english.vocab = 51864;
    english.write(rig.models / "tiny.en.bin");
    real.pocketsphinxModel = rig.folder.path + "/none";
    real.helper = rig.options.helper;
    EXPECT_EQ(LocalFillerWordRecognizer(real).unavailable("en-US"), std::nullopt);
    EXPECT_EQ(LocalFillerWordRecognizer(real).unavailable("de-DE"), noModel);
}

TEST(LocalFillerWordRecognizer, ACancelWhileTheFeedWaitsEndsPromptly) {
    Rig rig(false);
    // Ten minutes of sound without words: the feed runs two minutes ahead, then waits buffer by buffer.
    const fs::path file = rig.folder.path + "/long.f32";
    writeFloats(file, std::vector<float>(16'000 * 600, 0.05f));
    LocalFillerWordRecognizer recognizer(rig.options);
    PipelineCancellation cancel;
    std::atomic<bool> ended{false};
    std::chrono::steady_clock::time_point endedAt;
    std::string error;
    std::thread call([&] {
        try {
            recognizer.words(file, 16'000 * 600, "de-DE", cancel, {});
        } catch (const Base::CancellationError& e) {
            error = e.what();
        }
        endedAt = std::chrono::steady_clock::now();
        ended = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.lengths->size() < 13 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(rig.lengths->size(), 13u); // 120 s and the waits of the next buffer
    const auto cancelled = std::chrono::steady_clock::now();
    cancel.cancel();
    call.join();
    EXPECT_FALSE(error.empty());
    // Well within the paced second a buffer waits, so a loaded sanitizer run cannot miss it.
    EXPECT_LT(std::chrono::duration<double>(endedAt - cancelled).count(), 1.0);
    // Fed at most one buffer a second once two minutes ahead.
    EXPECT_LT(rig.lengths->size(), 30u);
    EXPECT_EQ(rig.leftovers(), 0);
}

TEST(LocalFillerWordRecognizer, PocketsphinxHearsEnglishWordsInOrder) {
    TestSupport::TempFolder folder("filler-english");
    const std::string dir = folder.path;
    run("espeak-ng -v en-us -w " + dir + "/a.wav \"the weather is very nice today\"");
    run("espeak-ng -v en-us -w " + dir + "/b.wav \"we are going to the mountains tomorrow\"");
    // 9 s of silence between the two, so that the second sentence lies in the next buffer.
    run("sox " + dir + "/a.wav " + dir + "/a2.wav pad 1 9");
    run("sox " + dir + "/a2.wav " + dir + "/b.wav -t raw -e floating-point -b 32 -c 1 " + dir +
        "/work.f32 rate -v 16000 pad 0 1");
    const auto samples = static_cast<std::int64_t>(fs::file_size(dir + "/work.f32") / 4);
    LocalFillerWordRecognizer::Options options;
    options.temporaryFolder = dir;
    LocalFillerWordRecognizer recognizer(options);
    ASSERT_EQ(recognizer.unavailable("en-US"), std::nullopt);
    PipelineCancellation cancel;
    const auto words = recognizer.words(dir + "/work.f32", samples, "en-US", cancel, {});
    ASSERT_GE(words.size(), 6u);
    std::string heard;
    for (size_t i = 0; i < words.size(); ++i) {
        heard += words[i].text + " ";
        EXPECT_GE(words[i].start, 0);
        EXPECT_LT(words[i].start, words[i].end);
        EXPECT_LE(words[i].end, static_cast<double>(samples) / 16'000 + 1e-9);
        if (i > 0) {
            EXPECT_LE(words[i - 1].start, words[i].start) << heard;
        }
    }
    EXPECT_NE(heard.find("weather"), std::string::npos) << heard;
    // espeak-ng through the generic English model: the first sentence comes out, the second only partly.
    EXPECT_GT(words.back().start, 10.0) << heard;
}

// Both helpers (whisper-words also encodes just the window and stops at the road's tokens a second), over
// two buffers heard side by side.
TEST(LocalFillerWordRecognizer, WhisperHelperWithTheTinyModelKeepsTimesInRange) {
    if (!fs::exists(helperScript().parent_path() / "node_modules" / "@fugood" / "node-whisper-linux-x64"))
        GTEST_SKIP() << "Helpers/Transcriber/node_modules fehlt: scripts/setup installiert es mit npm ci";
    Rig rig;
    const std::string dir = rig.folder.path;
    run("espeak-ng -v de -w " + dir + "/s.wav \"guten morgen und herzlich willkommen\"");
    run("sox " + dir + "/s.wav -t raw -e floating-point -b 32 -c 1 " + dir +
        "/work.f32 rate -v 16000 pad 0.5 12");
    const auto samples = static_cast<std::int64_t>(fs::file_size(dir + "/work.f32") / 4);
    for (const auto& helper : {rig.options.helper, LocalSpeechEngine::defaultHelper()}) {
        SCOPED_TRACE(helper.front());
        auto options = rig.options;
        options.recognizer = {};
        options.helper = helper;
        LocalFillerWordRecognizer recognizer(options);
        ASSERT_EQ(recognizer.unavailable("de-DE"), std::nullopt);
        PipelineCancellation cancel;
        const auto words = recognizer.words(dir + "/work.f32", samples, "de-DE", cancel, {});
        for (const auto& w : words) {
            EXPECT_FALSE(w.text.empty());
            EXPECT_GE(w.start, 0);
            EXPECT_LT(w.start, w.end);
            EXPECT_LE(w.end, static_cast<double>(samples) / 16'000 + 1.0); // the context second after the end
        }
        EXPECT_EQ(rig.leftovers(), 0);
    }
}

// whisper's buffers go to helpers side by side, as the transcription's windows do, and their words come back
// in the buffers' order. The helper, a python3 program, takes its time and hears its process id in the
// middle of each window.
TEST(LocalFillerWordRecognizer, BuffersAreHeardSideBySideInTheirOrder) {
    if (SpeechRecognizers::usableCores() < 3)
        GTEST_SKIP() << "Zu wenige Kerne für zwei Helfer nebeneinander";
    Rig rig;
    const std::string dir = rig.folder.path;
    const auto options = rig.python("slow-echo.py",
                                    "import json, os, sys, time, wave\n"
                                    "for line in sys.stdin:\n"
                                    "    request = json.loads(line)\n"
                                    "    with wave.open(request['path']) as w:\n"
                                    "        middle = w.getnframes() / w.getframerate() / 2\n"
                                    "    time.sleep(0.4)\n"
                                    "    word = {'text': ' ' + str(os.getpid()), 'start': middle, 'end': middle + 0.2}\n"
                                    "    print(json.dumps({'segments': [word]}), flush=True)\n");
    const std::int64_t samples = 4 * LocalFillerWordRecognizer::bufferSamples;
    writeTone(dir + "/work.f32", samples);
    LocalFillerWordRecognizer recognizer(options);
    PipelineCancellation cancel;
    const auto words = recognizer.words(dir + "/work.f32", samples, "de-DE", cancel, {});
    ASSERT_EQ(words.size(), 4u);
    std::set<std::string> helpers;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const double buffer = static_cast<double>(LocalFillerWordRecognizer::bufferSamples) / 16'000;
        EXPECT_GE(words[k].start, buffer * static_cast<double>(k)) << k;
        EXPECT_LT(words[k].start, buffer * static_cast<double>(k + 1)) << k;
        helpers.insert(words[k].text);
    }
    EXPECT_GE(helpers.size(), 2u);
    EXPECT_EQ(rig.leftovers(), 0);
}

// The filler road tells whisper that fillers were said before each window, so that it writes the ones it
// hears, and asks for the narrow band its word-time rules were fitted on and for the short pass (the window's
// own length encoded but for English, its tokens a second); a transcription of the same helper and model is
// told none of it.
// The helper, a python3 program, hears those fields of its request as the window's one word.
TEST(LocalFillerWordRecognizer, TellsWhisperOfFillersWhereTheTranscriptionDoesNot) {
    Rig rig;
    const std::string dir = rig.folder.path;
    const auto options = rig.python("echo-prompt.py",
                                    "import json, sys\n"
                                    "for line in sys.stdin:\n"
                                    "    request = json.loads(line)\n"
                                    "    said = '|'.join([request.get('prompt', 'ohne'), request.get('band', 'voll'),\n"
                                    "                     request.get('encode', 'ganz'),\n"
                                    "                     str(request.get('tokensPerSecond', 0))])\n"
                                    "    word = {'text': ' ' + said, 'start': 0.4, 'end': 0.6}\n"
                                    "    print(json.dumps({'segments': [word]}), flush=True)\n");
    writeTone(dir + "/work.f32", 32'000);
    LocalFillerWordRecognizer recognizer(options);
    PipelineCancellation cancel;
    const auto words = recognizer.words(dir + "/work.f32", 32'000, "de-DE", cancel, {});
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, LocalFillerWordRecognizer::fillerPrompt("de-DE") + "|narrow|window|" +
                                 std::to_string(LocalFillerWordRecognizer::tokensPerSecond));
    EXPECT_NE(words[0].text.find("äh"), std::string::npos);
    // English windows keep whisper's 30 s.
    const auto english = recognizer.words(dir + "/work.f32", 32'000, "en-US", cancel, {});
    ASSERT_EQ(english.size(), 1u);
    EXPECT_EQ(english[0].text, LocalFillerWordRecognizer::fillerPrompt("en-US") + "|narrow|ganz|" +
                                   std::to_string(LocalFillerWordRecognizer::tokensPerSecond));

    LocalSpeechEngine::Options engine;
    engine.recognizer = LocalSpeechEngine::Recognizer::whisper;
    engine.whisperModel = rig.models / "tiny.bin";
    engine.modelFolder = rig.models;
    engine.temporaryFolder = rig.temp;
    engine.helper = options.helper;
    std::vector<float> at48k(96'000);
    for (std::size_t i = 0; i < at48k.size(); ++i)
        at48k[i] = static_cast<float>(0.2 * std::sin(static_cast<double>(i) * 0.02));
    writeFloats(dir + "/track.f32", at48k);
    const auto heard = LocalSpeechEngine(engine).transcribeWithReport(
        {{}, "A", dir + "/track.f32", "de-DE", 96'000}, cancel, {});
    ASSERT_EQ(heard.words.size(), 1u) << (heard.issues.empty() ? "" : heard.issues.front().message);
    EXPECT_EQ(heard.words[0].text, "ohne|voll|ganz|0");
}

// whisper-words takes the short pass only in the two forms the road sends; anything else is the request's fault
// (code 1), checked before the binding is (code 2 here, where none is given).
TEST(LocalFillerWordRecognizer, WhisperWordsRefusesAnUnknownPass) {
    const auto chosen = LocalSpeechEngine::defaultHelper();
    if (fs::path(chosen.front()).filename() != "whisper-words")
        GTEST_SKIP() << "whisper-words ist in diesem Build nicht gebaut";
    TestSupport::TempFolder folder{"whisper-words-pass"};
    const std::string dir = folder.path;
    const std::string head = R"({"path":"x.wav","language":"de","model":"m.bin")";
    const std::vector<std::pair<std::string, int>> cases = {
        {R"(,"encode":"window","tokensPerSecond":8})", 2},
        {R"(,"encode":"halb"})", 1},
        {R"(,"tokensPerSecond":0})", 1},
        {R"(,"tokensPerSecond":"8"})", 1},
        {R"(,"tokensPerSecond":101})", 1},
    };
    {
        std::ofstream in(dir + "/in.jsonl");
        for (const auto& [tail, code] : cases)
            in << head << tail << "\n";
    }
    run("'" + chosen.front() + "' '" + dir + "/none.node' < '" + dir + "/in.jsonl' > '" + dir + "/out.jsonl'");
    std::ifstream out(dir + "/out.jsonl");
    std::string line;
    for (const auto& [tail, code] : cases) {
        SCOPED_TRACE(tail);
        ASSERT_TRUE(std::getline(out, line));
        EXPECT_NE(line.find("\"code\":" + std::to_string(code)), std::string::npos) << line;
    }
}
