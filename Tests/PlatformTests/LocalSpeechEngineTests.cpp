#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/Recognizers.hpp"
#include "Platform/Speech/WordConfidence.hpp"

#include "AutopilotCore/Stages/TranscriptionStage.hpp"
#include "AutopilotCore/Transcription/SourceTranscriptionRunner.hpp"

#include "Base/Tasks.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastDSP/SideBySide.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sched.h>
#include <sstream>
#include <stop_token>
#include <sys/stat.h>
#include <thread>
#include <tuple>

using namespace Platform;
using AutopilotCore::FloatAudio;
using AutopilotCore::PipelineCancellation;
using AutopilotCore::SpeechAudioWindow;
using AutopilotCore::TranscriptionRequest;
using PodcastCore::PodcastError;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t second = 48'000;

void writeFloats(const fs::path& path, const std::vector<float>& samples) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 4));
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PodcastError& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

// Folders below `dir` named like the engine's temporary folders.
int speechFolders(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.path().filename().string().starts_with("zb-local-speech-");
    return n;
}

// Spoken text from espeak-ng as a 48 kHz mono float work file, each sentence followed by its pause.
struct Spoken {
    TestSupport::TempFolder folder{"speech-spoken"};
    fs::path file;
    std::int64_t frames = 0;

    Spoken(const std::string& voice, const std::vector<std::pair<std::string, double>>& sentences) {
        const std::string dir = folder.path;
        std::string parts;
        for (size_t i = 0; i < sentences.size(); ++i) {
            const std::string n = dir + "/s" + std::to_string(i);
            run("espeak-ng -v " + voice + " -w " + n + ".wav \"" + sentences[i].first + "\"");
            run("sox " + n + ".wav " + n + "p.wav pad 0 " + std::to_string(sentences[i].second));
            parts += " " + n + "p.wav";
        }
        file = dir + "/speech.f32";
        run("sox" + parts + " -t raw -e floating-point -b 32 -c 1 " + file.string() +
            " rate -v 48000 pad 0.5 0");
        frames = static_cast<std::int64_t>(fs::file_size(file) / 4);
    }
};

std::vector<std::string> lowerWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        for (auto& c : w)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.push_back(w);
    }
    return out;
}

// Word error rate: edit distance over the reference's length.
double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& heard) {
    std::vector<size_t> row(heard.size() + 1);
    for (size_t j = 0; j <= heard.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= reference.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= heard.size(); ++j) {
            const size_t up = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return static_cast<double>(row[heard.size()]) / static_cast<double>(reference.size());
}

fs::path helperScript() {
    return fs::path(BRISOLETTE_SOURCE_DIR) / "Helpers" / "Transcriber" / "transcriber.mjs";
}
bool helperInstalled() {
    return fs::exists(helperScript().parent_path() / "node_modules" / "@fugood" / "node-whisper-linux-x64" /
                      "index.node");
}

// The helper processes this test process started.
std::vector<pid_t> helperChildren() {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(e.path() / "status");
        std::string line;
        pid_t parent = 0;
        while (std::getline(status, line))
            if (line.starts_with("PPid:"))
                parent = std::stoi(line.substr(5));
        if (parent != ::getpid())
            continue;
        // A child that exits while its entry is read fails the read with ESRCH, which std::filebuf throws.
        try {
            std::ifstream cmd(e.path() / "cmdline");
            const std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
            if (args.find("transcriber.mjs") != std::string::npos)
                out.push_back(std::stoi(name));
        } catch (const std::ios_base::failure&) {
        }
    }
    return out;
}

struct Engine {
    TestSupport::TempFolder folder{"speech-engine"};
    fs::path temp = fs::path(folder.path) / "tmp";
    fs::path models = fs::path(folder.path) / "Models";
    LocalSpeechEngine::Options options;

    explicit Engine(LocalSpeechEngine::Recognizer recognizer) {
        fs::create_directories(temp);
        fs::create_directories(models);
        options.recognizer = recognizer;
        options.modelFolder = models;
        options.temporaryFolder = temp;
        options.helper = {"node", helperScript().string()};
        // The runs' speeds stay in the test's folder, not in the user's cache.
        options.speedFile = fs::path(folder.path) / "speech-speeds.json";
    }
    fs::path tinyModel() {
        const auto path = models / "tiny-multilingual.bin";
        if (!fs::exists(path))
            TestSupport::TinyWhisperModel().write(path);
        return path;
    }
    LocalSpeechEngine make() const { return LocalSpeechEngine(options); }
};

TEST(SpeechChunkFile, WritesTheScaledWindowAs16BitMonoWAV) {
    TestSupport::TempFolder folder("speech-chunk");
    const fs::path source = fs::path(folder.path) / "source.f32";
    std::vector<float> samples(static_cast<size_t>(2 * second));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(double(i) * 0.01));
    writeFloats(source, samples);
    const FloatAudio audio(source, 1);
    PipelineCancellation cancel;
    const SpeechAudioWindow window{1'000, 49'000, 2.5};
    const fs::path chunk = fs::path(folder.path) / "chunk.wav";
    SpeechChunkFile::write(audio, window, chunk, cancel);
    EXPECT_EQ(fs::status(chunk).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string report = TestSupport::runPython(R"PY(
import wave, array, sys
w = wave.open(sys.argv[1])
pcm = array.array('h', w.readframes(w.getnframes()))
src = array.array('f', open(sys.argv[2], 'rb').read())[1000:49000]
worst = max(abs(p / 32767 - s * 2.5) for p, s in zip(pcm, src))
print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), worst < 1.5 / 32767)
)PY",
                                                      {chunk.string(), source.string()})
                                   .output;
    EXPECT_EQ(report, "1 2 48000 48000 True\n");

    // Never over an existing file, never outside the file or beyond 29 s, never clipping.
    EXPECT_THROW(SpeechChunkFile::write(audio, window, chunk, cancel), std::system_error);
    for (const auto& bad : {SpeechAudioWindow{-1, 100, 1}, SpeechAudioWindow{100, 100, 1},
                            SpeechAudioWindow{0, 2 * second + 1, 1}})
        EXPECT_EQ(
            failureOf([&] { SpeechChunkFile::write(audio, bad, fs::path(folder.path) / "x.wav", cancel); }),
            "Sprachsegment kann nicht erstellt werden.");
    const FloatAudio longAudio(std::vector<float>(1'392'001, 0.1f), 1);
    EXPECT_EQ(
        failureOf([&] {
            SpeechChunkFile::write(longAudio, {0, 1'392'001, 1}, fs::path(folder.path) / "x.wav", cancel);
        }),
        "Sprachsegment kann nicht erstellt werden.");
    for (double gain : {4.0, 0.0, 11.0, std::nan("")})
        EXPECT_EQ(failureOf([&] {
                      SpeechChunkFile::write(audio, {0, 1000, gain}, fs::path(folder.path) / "x.wav", cancel);
                  }),
                  "Sprachsegment enthält ungültige Audio- oder Pegelwerte.")
            << gain;
    EXPECT_FALSE(fs::exists(fs::path(folder.path) / "x.wav"));
}

// whisper's mel bands reach 8 kHz: speech up to 7.4 kHz reaches the models at its level, and what lies
namespace {

// Turns of `turn` seconds of a 0.3 tone, `quiet` seconds of it at `bleed` dB between and before them.
std::vector<float> turns(int count, double turn, double quiet, double bleed) {
    std::vector<float> out;
    const double faint = std::pow(10.0, bleed / 20);
    for (int k = 0; k < count; ++k) {
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(quiet * second); ++i)
            out.push_back(static_cast<float>(faint * 0.3 * std::sin(double(out.size()) * 0.05)));
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(turn * second); ++i)
            out.push_back(static_cast<float>(0.3 * std::sin(double(out.size()) * 0.05)));
    }
    return out;
}

} // namespace

// A window's quiet stretches of 1.5 s or more keep their first and last 0.4 s; shorter ones, one as loud as
// speech a tenth of the level, and a silent window stay whole. The file holds the kept frames, scaled.
TEST(SpeechChunkFile, LongQuietStretchesKeepOnlyTheirEdges) {
    using Stretches = std::vector<SpeechChunkFile::Stretch>;
    struct Case {
        const char* name;
        std::vector<float> samples;
        Stretches kept;
    };
    const std::vector<float> silent(5 * second, 0.0f);
    // 3 s quiet, 1 s turn, 3 s quiet, 1 s turn: cut from 0.4 s to 2.6 s and from 4.4 s to 6.6 s.
    const Case cases[] = {
        {"-30 dB between turns", turns(2, 1, 3, -30), {{0, 0, 19200}, {19200, 124800, 86400}, {105600, 316800, 67200}}},
        {"-30 dB, 1.4 s", turns(2, 1, 1.4, -30), {{0, 0, 230400}}},
        {"-10 dB between turns", turns(2, 1, 3, -10), {{0, 0, 8 * second}}},
        {"silence", silent, {{0, 0, 5 * second}}},
        {"shorter than 1.5 s", std::vector<float>(70000, 0.1f), {{0, 0, 70000}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeechChunkFile::heardStretches(c.samples.data(), static_cast<std::int64_t>(c.samples.size())),
                  c.kept)
            << c.name;
    }
    EXPECT_EQ(SpeechChunkFile::heardStretches(cases[0].samples.data(), 0), (Stretches{{0, 0, 0}}));

    TestSupport::TempFolder folder("speech-chunk-quiet");
    const fs::path source = fs::path(folder.path) / "source.f32";
    writeFloats(source, cases[0].samples);
    const FloatAudio audio(source, 1);
    PipelineCancellation cancel;
    Stretches kept;
    const fs::path chunk = fs::path(folder.path) / "chunk.wav";
    SpeechChunkFile::write(audio, {0, 8 * second, 2}, chunk, cancel, kept);
    EXPECT_EQ(kept, cases[0].kept);
    const std::string report = TestSupport::runPython(R"PY(
import wave, array, sys
w = wave.open(sys.argv[1])
pcm = array.array('h', w.readframes(w.getnframes()))
src = array.array('f', open(sys.argv[2], 'rb').read())
src = src[:19200] + src[124800:211200] + src[316800:]
print(w.getnframes(), max(abs(p / 32767 - s * 2) for p, s in zip(pcm, src)) < 1.5 / 32767)
)PY",
                                                      {chunk.string(), source.string()})
                                   .output;
    EXPECT_EQ(report, "172800 True\n");
}

// whisper hears nothing after a long quiet stretch of its window, as this helper does: through the window's
// shortened quiet stretches each turn is heard, at its own time in the work file, and no word reaches into a
// cut.
TEST(LocalSpeechEngine, TurnsAfterLongQuietStretchesAreHeardAtTheirOwnTimes) {
    Engine e(LocalSpeechEngine::Recognizer::whisper);
    e.options.whisperModel = e.tinyModel();
    const fs::path file = fs::path(e.folder.path) / "turns.f32";
    writeFloats(file, turns(3, 1, 4, -30)); // turns at 4, 9 and 14 s
    e.options.helper = {"python3", "-c", R"PY(
import array, json, sys, wave
for line in sys.stdin:
    r = json.loads(line)
    w = wave.open(r['path'])
    pcm = array.array('h', w.readframes(w.getnframes()))
    blocks = [max(abs(x) for x in pcm[i:i + 960]) for i in range(0, len(pcm), 960)]
    loud = [b > 0.1 * max(blocks) for b in blocks]
    segments, quiet = [], 0
    for k, b in enumerate(loud):
        if b and quiet > 0:
            if quiet >= 75 and segments:
                break
            segments.append({'text': ' turn', 'start': k * 0.02, 'end': k * 0.02 + 1.5})
        quiet = 0 if b else quiet + 1
    print(json.dumps({'segments': segments}), flush=True)
)PY"};
    PipelineCancellation cancel;
    const auto words = e.make().transcribeWithReport({{}, "A", file, "de-DE", 15 * second}, cancel, {}).words;
    ASSERT_EQ(words.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const std::int64_t turn = static_cast<std::int64_t>(4 + 5 * k) * second;
        EXPECT_NEAR(static_cast<double>(words[k].start), static_cast<double>(turn), 960) << k;
        // 1 s of the turn and the 0.4 s of quiet kept after it; the last one is cut at the file's end.
        EXPECT_LE(words[k].end, std::min(turn + 67200, 15 * second)) << k;
    }
}

// above 8.3 kHz, which would fold back below 8 kHz at 16 kHz, does not.
TEST(SpeechChunkFile, DecimatesToTheModelsBandWithoutFoldingBack) {
    const auto levelAt = [](double hz) {
        std::vector<float> tone(48'000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * double(i) / 48'000));
        const auto out = SpeechChunkFile::decimated(tone, SpeechChunkFile::Band::full);
        EXPECT_EQ(out.size(), 16'000u);
        double sum = 0; // the middle half, away from the edges' partial filter
        for (size_t i = 4'000; i < 12'000; ++i)
            sum += out[i] * out[i];
        return 20 * std::log10(std::sqrt(sum / 8'000) / (0.5 / std::sqrt(2.0)));
    };
    for (const double hz : {100.0, 1'000.0, 4'000.0, 7'000.0, 7'400.0})
        EXPECT_NEAR(levelAt(hz), 0, 0.5) << hz << " Hz";
    for (const double hz : {8'500.0, 9'000.0, 12'000.0, 20'000.0})
        EXPECT_LT(levelAt(hz), -80) << hz << " Hz";
}

// whisper caught in a loop writes a run of words again: the repeat is found, the first run, other repeated
// words and shorter repeats are not.
TEST(WordConfidence, FindsTheRunsWhisperRepeatedInAWindow) {
    const auto split = [](const std::string& text) {
        std::vector<std::string> words;
        std::istringstream in(text);
        for (std::string w; in >> w;)
            words.push_back(w);
        return words;
    };
    const std::vector<std::pair<std::string, std::vector<std::size_t>>> cases = {
        {"Fische sind die Fische, die sie nicht mehr tun. Fische sind die Fische, die sie nicht mehr tun.",
         {9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"wir haben die Folge heute und wir haben die Gäste", {}},
        {"und dann haben wir gesagt: Und dann haben wir es gelassen", {5, 6, 7, 8}},
        {"ja ja ja ja", {}},
        {"ja ja ja ja ja", {1, 2, 3, 4}},
        {"", {}},
        {"drei kurze Wörter", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(WordConfidence::repeatedRuns(split(text)), expected) << text;
    EXPECT_LT(WordConfidence::repeatedRunScore, 0.65); // below the preset's lowWordConfidence: marked
}

TEST(LocalSpeechEngine, MapsSegmentsToWorkFileFrames) {
    const SpeechAudioWindow window{96'000, 144'000, 1};
    struct Case {
        const char* name;
        SpeechSegment segment;
        std::optional<std::pair<std::int64_t, std::int64_t>> frames;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"plain", {"Hallo", 0.5, 0.25, 0.7f}, std::pair<std::int64_t, std::int64_t>{120'000, 132'000}},
        {"shorter than half a frame",
         {"a", 0.1, 0.000001, 1},
         std::pair<std::int64_t, std::int64_t>{100'800, 100'801}},
        {"past the end is cut", {"b", 0.9, 0.5, 1}, std::pair<std::int64_t, std::int64_t>{139'200, 144'000}},
        {"starting at the end", {"c", 1.0, 0.1, 1}, std::nullopt},
        {"empty text", {"", 0.1, 0.1, 1}, std::nullopt},
        {"negative start", {"d", -0.1, 0.2, 1}, std::nullopt},
        {"infinite start", {"e", inf, 0.2, 1}, std::nullopt},
        {"zero length", {"f", 0.1, 0, 1}, std::nullopt},
        {"NaN length", {"g", 0.1, std::nan(""), 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto words = LocalSpeechEngine::words({c.segment}, window);
        ASSERT_EQ(words.size(), c.frames ? 1u : 0u) << c.name;
        if (c.frames) {
            EXPECT_EQ(words[0].start, c.frames->first) << c.name;
            EXPECT_EQ(words[0].end, c.frames->second) << c.name;
            EXPECT_EQ(words[0].text, c.segment.text) << c.name;
            EXPECT_FLOAT_EQ(static_cast<float>(words[0].confidence), c.segment.confidence) << c.name;
        }
    }
}

TEST(LocalSpeechEngine, GivesAReasonForEveryUnusableModel) {
    Engine e(LocalSpeechEngine::Recognizer::whisper);
    // Each reason sends the user to the place in the settings where models are downloaded and chosen.
    const std::string where = " Unter Einstellungen › System › Spracherkennung ein mehrsprachiges whisper.cpp-Modell "
                              "herunterladen oder wählen (Modellordner „" +
                              e.models.string() + "“).";
    EXPECT_EQ(e.make().unavailable("de-DE"), "Kein whisper.cpp-Sprachmodell installiert." + where);
    EXPECT_EQ(failureOf([&] { e.make().prepare("de-DE"); }),
              "Kein whisper.cpp-Sprachmodell installiert." + where);

    const fs::path good = fs::path(e.folder.path) / "good.bin";
    TestSupport::TinyWhisperModel().write(good);
    const fs::path chosen = e.models / "chosen.bin";
    const auto make = [&](const std::string& kind) {
        fs::remove(chosen);
        if (kind == "truncated") {
            fs::copy_file(good, chosen);
            fs::resize_file(chosen, fs::file_size(good) - 100);
        } else if (kind == "header only") {
            fs::copy_file(good, chosen);
            fs::resize_file(chosen, 30);
        } else if (kind == "other format") {
            std::ofstream(chosen) << "RIFF....WAVEfmt this is no model";
        } else if (kind == "link") {
            fs::create_symlink(good, chosen);
        } else if (kind == "fifo") {
            ::mkfifo(chosen.c_str(), 0600);
        } else if (kind == "empty") {
            std::ofstream{chosen};
        } else if (kind == "english only") {
            TestSupport::TinyWhisperModel english;
            english.vocab = 51864;
            english.write(chosen);
        } else if (kind == "folder") {
            fs::create_directory(chosen);
        } else {
            fs::copy_file(good, chosen);
        }
    };
    const std::pair<const char*, const char*> cases[] = {
        {"truncated", "ist unvollständig oder beschädigt"},
        {"header only", "ist unvollständig oder beschädigt"},
        {"other format", "ist keine ggml-Modelldatei von whisper.cpp"},
        {"link", "ist eine symbolische Verknüpfung"},
        {"fifo", "ist keine reguläre Datei"},
        {"empty", "ist leer"},
        {"english only", "versteht nur Englisch"},
        {"folder", "ist keine reguläre Datei"},
    };
    e.options.whisperModel = chosen;
    for (const auto& [kind, why] : cases) {
        make(kind);
        EXPECT_EQ(e.make().unavailable("de-DE"),
                  std::string("Das whisper.cpp-Sprachmodell „chosen.bin“ ") + why + "." + where)
            << kind;
        fs::remove_all(chosen);
    }
    make("good");
    EXPECT_EQ(e.make().unavailable("de-DE"), std::nullopt);
    e.options.helper = {"no-such-node-binary"};
    EXPECT_EQ(e.make().unavailable("de-DE"),
              "Node.js fehlt für die lokale Spracherkennung. Das Paket „nodejs“ installieren.");

    // Without a chosen model, the folder's first fitting one; ".en" models are skipped for German.
    Engine folder(LocalSpeechEngine::Recognizer::whisper);
    TestSupport::TinyWhisperModel english;
    english.vocab = 51864;
    english.write(folder.models / "a.en.bin");
    EXPECT_EQ(folder.make().whisperModel("de-DE"), std::nullopt);
    fs::copy_file(good, folder.models / "b.bin");
    EXPECT_EQ(folder.make().whisperModel("de-DE"), folder.models / "b.bin");
    EXPECT_EQ(folder.make().unavailable("de-DE"), std::nullopt);
    EXPECT_EQ(folder.make().name(), "whisper.cpp · On-Device");
    EXPECT_FALSE(folder.make().usesCloud());
    // A transcript names the model it came from, so that the review finds that model's threshold again.
    EXPECT_EQ(folder.make().transcriptName("de-DE"), "whisper.cpp · b · On-Device");
    fs::copy_file(good, folder.models / "ggml-base.bin");
    folder.options.whisperModel = folder.models / "ggml-base.bin";
    EXPECT_EQ(folder.make().transcriptName("de-DE"), "whisper.cpp · base · On-Device");

    Engine sphinx(LocalSpeechEngine::Recognizer::pocketsphinx);
    EXPECT_EQ(sphinx.make().name(), "pocketsphinx · On-Device");
    EXPECT_EQ(sphinx.make().transcriptName("en-US"), "pocketsphinx · On-Device");
    EXPECT_EQ(sphinx.make().unavailable("en-US"), std::nullopt);
    EXPECT_NE(sphinx.make().unavailable("de-DE"), std::nullopt);
    sphinx.options.pocketsphinxModel = sphinx.models;
    EXPECT_EQ(
        sphinx.make().unavailable("en-US"),
        "Für Englisch fehlt das pocketsphinx-Sprachmodell. Das Paket „pocketsphinx-en-us“ installieren.");
}

// English takes whisper.cpp when a usable model is chosen or installed, pocketsphinx without one; every
// other language always takes whisper.cpp (and says when its model is missing).
TEST(LocalSpeechEngine, EnglishTakesWhisperWhenAModelIsThere) {
    TestSupport::TempFolder data("speech-data");
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    const fs::path installed = fs::path(data.path) / "Korvel Brenhal Studio" / "Models";
    fs::create_directories(installed);
    const fs::path good = fs::path(data.path) / "good.bin", english = fs::path(data.path) / "tiny.en.bin",
                   broken = fs::path(data.path) / "broken.bin";
    TestSupport::TinyWhisperModel().write(good);
    TestSupport::TinyWhisperModel englishOnly;
    englishOnly.vocab = 51864;
    englishOnly.write(english);
    std::ofstream(broken) << "no model";
    using R = LocalSpeechEngine::Recognizer;
    struct Case {
        const char* name;
        const char* locale;
        std::optional<fs::path> chosen;
        std::optional<fs::path> inFolder;
        R recognizer;
    };
    const Case cases[] = {
        {"English without any model", "en-US", std::nullopt, std::nullopt, R::pocketsphinx},
        {"English, multilingual model chosen", "en-US", good, std::nullopt, R::whisper},
        {"English, English-only model chosen", "en-GB", english, std::nullopt, R::whisper},
        {"English, chosen file no model", "en-US", broken, std::nullopt, R::pocketsphinx},
        {"English, model installed", "en", std::nullopt, english, R::whisper},
        {"English, only a broken file installed", "en-US", std::nullopt, broken, R::pocketsphinx},
        {"German without any model", "de-DE", std::nullopt, std::nullopt, R::whisper},
        {"German, English-only model installed", "de-DE", std::nullopt, english, R::whisper},
    };
    for (const auto& c : cases) {
        fs::remove_all(installed);
        fs::create_directories(installed);
        if (c.inFolder)
            fs::copy_file(*c.inFolder, installed / c.inFolder->filename());
        MemorySettingsStore settings;
        if (c.chosen)
            settings.setText("speech/whisperModel", c.chosen->string());
        EXPECT_EQ(LocalSpeechEngine::optionsFor(c.locale, &settings).recognizer, c.recognizer) << c.name;
    }
    if (kept)
        ::setenv("XDG_DATA_HOME", kept->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// Crafted sizes: a tensor whose element count wraps 64 bits to 96, and a file that goes on with millions of
// tensors after the expected ones. Both are refused, the second without reading through the extra ones.
TEST(LocalSpeechEngine, RefusesModelsWithWrappedOrSurplusTensors) {
    TestSupport::TempFolder folder("whisper-crafted");
    const fs::path wrapped = std::string(BRISOLETTE_TEST_DIR) + "/Fixtures/wrapped-tensor-size.bin";
    EXPECT_EQ(whisperModelProblem(wrapped, true), "ist unvollständig oder beschädigt");

    // A sound tiny model, then `extra` tensors of one f32 element each.
    const fs::path good = fs::path(folder.path) / "good.bin";
    TestSupport::TinyWhisperModel().write(good);
    ASSERT_EQ(whisperModelProblem(good, true), std::nullopt);
    const auto withExtra = [&](const std::string& name, std::size_t extra) {
        const fs::path path = fs::path(folder.path) / name;
        fs::copy_file(good, path);
        std::string one(21, '\0');
        const std::int32_t fields[] = {1, 1, 0, 1};
        std::memcpy(one.data(), fields, sizeof fields);
        one[16] = 'x';
        std::string block;
        for (int i = 0; i < 4096; ++i)
            block += one;
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (std::size_t done = 0; done < extra; done += 4096)
            out.write(block.data(),
                      static_cast<std::streamsize>(std::min<std::size_t>(4096, extra - done) * 21));
        return path;
    };
    const fs::path few = withExtra("few.bin", 50'000);
    const fs::path many = withExtra("many.bin", 5'000'000); // 105 MB
    EXPECT_EQ(whisperModelProblem(few, true), "ist unvollständig oder beschädigt");
    EXPECT_EQ(whisperModelProblem(many, true), "ist unvollständig oder beschädigt");
    // The check stops at the first surplus tensor: a hundred times the tensors, about the same time (the
    // least of several runs; before, it read every one: 30 s for the large file).
    const auto fastest = [](const fs::path& path) {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto start = std::chrono::steady_clock::now();
            (void)whisperModelProblem(path, true);
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    const double fewSeconds = fastest(few), manySeconds = fastest(many);
    RecordProperty("seconds 50k surplus", std::to_string(fewSeconds));
    RecordProperty("seconds 5M surplus", std::to_string(manySeconds));
    EXPECT_LE(manySeconds, 3 * fewSeconds + 0.002) << fewSeconds << " s for 50,000 surplus tensors";
}

TEST(LocalSpeechEngine, ChecksTheWorkFileBeforeMakingAnything) {
    Engine e(LocalSpeechEngine::Recognizer::pocketsphinx);
    // A helper that cannot start: none of these runs may reach a recogniser.
    e.options.pocketsphinxModel = "/usr/share/pocketsphinx/model/en-us";
    const fs::path file = fs::path(e.folder.path) / "silence.f32";
    writeFloats(file, std::vector<float>(static_cast<size_t>(30 * second), 0.0f));
    PipelineCancellation cancel;
    auto engine = e.make();
    EXPECT_EQ(failureOf([&] {
                  engine.transcribeWithReport({{}, "A", file, "en-US", 30 * second + 1}, cancel, {});
              }),
              "Die Sprachquelle hat eine unerwartete Länge.");
    // Interleaved stereo handed in with the frame count of one channel.
    EXPECT_EQ(failureOf([&] {
                  engine.transcribeWithReport({{}, "A", file, "en-US", 15 * second}, cancel, {});
              }),
              "Die Sprachquelle hat eine unerwartete Länge.");
    EXPECT_EQ(speechFolders(e.temp), 0);
    const auto silent = engine.transcribeWithReport({{}, "A", file, "en-US", 30 * second}, cancel, {});
    EXPECT_TRUE(silent.words.empty());
    EXPECT_TRUE(silent.issues.empty());
    EXPECT_EQ(speechFolders(e.temp), 0);
    const fs::path empty = fs::path(e.folder.path) / "empty.f32";
    std::ofstream{empty};
    EXPECT_EQ(failureOf([&] {
                  engine.transcribeWithReport({{}, "A", empty, "en-US", 0}, cancel, {});
              }),
              "Float-Cache beschädigt.");
}

TEST(LocalSpeechEngine, PocketsphinxTranscribesEnglishSpeech) {
    const std::vector<std::pair<std::string, double>> sentences = {
        {"the weather is very nice today", 2.0},
        {"we are going to the mountains tomorrow", 3.0},
        {"please call me in the morning", 1.0}};
    Spoken speech("en-us", sentences);
    Engine e(LocalSpeechEngine::Recognizer::pocketsphinx);
    auto engine = e.make();
    PipelineCancellation cancel;
    std::vector<double> progress;
    const auto result = engine.transcribeWithReport({{}, "Anna", speech.file, "en-US", speech.frames}, cancel,
                                                    [&](double f) { progress.push_back(f); });
    std::string heard, reference, timed;
    for (const auto& w : result.words) {
        heard += w.text + " ";
        timed += w.text + "@" + PodcastCore::clock(w.start) + " ";
        EXPECT_GE(w.start, 0);
        EXPECT_LT(w.start, w.end);
        EXPECT_LE(w.end, speech.frames);
        EXPECT_GE(w.confidence, 0.0);
        EXPECT_LE(w.confidence, 1.0);
    }
    for (const auto& s : sentences)
        reference += s.first + " ";
    EXPECT_TRUE(std::is_sorted(result.words.begin(), result.words.end(),
                               [](const auto& a, const auto& b) { return a.start < b.start; }));
    const double wer = wordErrorRate(lowerWords(reference), lowerWords(heard));
    // espeak-ng speech through the generic English model: about half the words come out right (0.53 here).
    EXPECT_LT(wer, 0.7) << "heard: " << timed;
    // The last sentence begins after the two pauses.
    ASSERT_FALSE(result.words.empty());
    EXPECT_GT(result.words.back().start, 6 * second);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(speechFolders(e.temp), 0);
}

// Helpers that misbehave, as small python3 programs reading the same request lines.
TEST(LocalSpeechEngine, HelperFailuresEndTheRunWithTheirReason) {
    Engine e(LocalSpeechEngine::Recognizer::whisper);
    e.options.whisperModel = e.tinyModel();
    const fs::path file = fs::path(e.folder.path) / "tone.f32";
    std::vector<float> tone(static_cast<size_t>(12 * second));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.2 * std::sin(double(i) * 0.05));
    writeFloats(file, tone);
    const auto python = [](const std::string& body) {
        return std::vector<std::string>{"python3", "-c", "import sys\nfor line in sys.stdin:\n" + body};
    };
    const std::string range = "Spracherkennung bei 00:00.000–00:12.000: ";
    const std::string kept = " Vorhandenes Transkript bleibt erhalten.";
    struct Case {
        const char* name;
        std::vector<std::string> helper;
        std::string message;
        double deadline = 30;
    };
    const Case cases[] = {
        {"not JSON", python("    print('hallo', flush=True)"),
         range + "Das Transkriptionsprogramm lieferte eine unlesbare Antwort." + kept},
        {"segments not a list", python("    print('{\"segments\": 3}', flush=True)"),
         range + "Das Transkriptionsprogramm lieferte eine unlesbare Antwort." + kept},
        // Read up to the limit under the thread sanitizer's load, 64 MB can outlast a window's 30 s, and a
        // timed-out window is tried again in parts, whose range the message then names.
        {"oversized", python("    sys.stdout.write('x' * (65 << 20)); sys.stdout.flush()"),
         range + "Das Transkriptionsprogramm lieferte eine zu lange Antwort." + kept, 300},
        {"error answer",
         python("    print('{\"error\": {\"code\": 3, \"message\": \"Modell kaputt\"}}', flush=True)"),
         range + "Modell kaputt." + kept},
        {"crash", python("    sys.exit(3)"),
         range + "Das Transkriptionsprogramm wurde unerwartet beendet (Status 3)." + kept},
        {"no program",
         {"/nonexistent/helper"},
         "Node.js fehlt für die lokale Spracherkennung. Das Paket „nodejs“ installieren."},
        {"never answers", python("    pass"),
         "Keine Sprache sicher erkannt. Erster Prüfbereich 00:00.000–00:10.000. Abschnitt mit Audiosignal "
         "ohne "
         "sicheren Text · Zeitlimit der lokalen Spracherkennung erreicht. Vorhandenes "
         "Transkript "
         "bleibt erhalten.",
         0.3},
        // Saying it is at work holds the deadline off, but not for more than twenty deadlines.
        {"busy for ever",
         python("    import time\n    while True:\n        print('{\"working\": true}', flush=True); "
                "time.sleep(0.02)"),
         "Keine Sprache sicher erkannt. Erster Prüfbereich 00:00.000–00:10.000. Abschnitt mit Audiosignal "
         "ohne sicheren Text · Zeitlimit der lokalen Spracherkennung erreicht. Vorhandenes "
         "Transkript bleibt erhalten.",
         0.1},
    };
    for (const auto& c : cases) {
        e.options.helper = c.helper;
        e.options.deadline = c.deadline;
        auto engine = e.make();
        PipelineCancellation cancel;
        EXPECT_EQ(failureOf([&] {
                      engine.transcribeWithReport({{}, "A", file, "de-DE", 12 * second}, cancel, {});
                  }),
                  c.message)
            << c.name;
        EXPECT_EQ(speechFolders(e.temp), 0) << c.name;
        EXPECT_TRUE(helperChildren().empty()) << c.name;
    }
    // A helper whose words lie outside the window: cut at its end, or dropped when they start after it.
    e.options.deadline = 30;
    e.options.helper =
        python("    print('{\"segments\": [{\"text\": \" Wort \", \"start\": 0.5, \"end\": 99, "
               "\"confidence\": null}, {\"text\": \" weg\", \"start\": 99, \"end\": 100}]}', flush=True)");
    PipelineCancellation cancel;
    const auto result = e.make().transcribeWithReport({{}, "A", file, "de-DE", 12 * second}, cancel, {});
    ASSERT_EQ(result.words.size(), 1u);
    EXPECT_EQ(result.words[0].text, "Wort");
    EXPECT_EQ(result.words[0].end, 12 * second);
    EXPECT_EQ(result.words[0].confidence, 1.0);

    // A window that takes longer than the deadline while the helper says it is at work is heard, not
    // retried in pieces (a large model on a slow core).
    e.options.deadline = 0.5;
    e.options.helper = python(
        "    import time\n    for _ in range(15):\n        print('{\"working\":true}', flush=True); "
        "time.sleep(0.1)\n"
        "    print('{\"segments\": [{\"text\": \" langsam\", \"start\": 0.5, \"end\": 1.0}]}', flush=True)");
    const auto slow = e.make().transcribeWithReport({{}, "A", file, "de-DE", 12 * second}, cancel, {});
    ASSERT_EQ(slow.words.size(), 1u);
    EXPECT_EQ(slow.words[0].text, "langsam");
    EXPECT_TRUE(slow.issues.empty());
    e.options.deadline = 30;

    // One token a segment, as the helper asks the binding for: a token without a leading space goes on
    // with the word before it; CJK tokens, written without spaces, stay apart.
    e.options.helper = python(
        "    print('{\"segments\": [{\"text\": \"\", \"start\": 0, \"end\": 0}, "
        "{\"text\": \" Fahr\", \"start\": 0.5, \"end\": 0.7}, {\"text\": \"rad\", \"start\": 0.7, \"end\": 0.9}, "
        "{\"text\": \",\", \"start\": 0.9, \"end\": 1.0}, {\"text\": \" f\u00e4hrt\", \"start\": 1.0, \"end\": 1.4}, "
        "{\"text\": \"\u00fcber\", \"start\": 1.4, \"end\": 1.6}, {\"text\": \" \u6771\", \"start\": 2.0, \"end\": 2.2}, "
        "{\"text\": \"\u4eac\", \"start\": 2.2, \"end\": 2.4}]}', flush=True)");
    const auto tokens = e.make().transcribeWithReport({{}, "A", file, "de-DE", 12 * second}, cancel, {});
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> heard;
    for (const auto& w : tokens.words)
        heard.emplace_back(w.text, w.start, w.end);
    const std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> expected = {
        {"Fahrrad,", second / 2, second},
        {"fährtüber", second, second * 16 / 10},
        {"東", 2 * second, second * 22 / 10},
        {"京", second * 22 / 10, second * 24 / 10}};
    EXPECT_EQ(heard, expected);
}

struct German : Spoken {
    German()
        : Spoken("de", {{"Guten Morgen und herzlich willkommen zu unserer neuen Folge.", 1.5},
                        {"Heute sprechen wir über das Wetter, die Berge und den langen Weg nach Hause.", 2.0},
                        {"Danach erzählt uns Anna von ihrer Reise durch die Alpen und den Schwarzwald.", 1.5},
                        {"Zum Schluss beantworten wir eure Fragen aus der letzten Woche.", 2.5},
                        {"Vielen Dank fürs Zuhören und bis zum nächsten Mal.", 4.0},
                        {"Das war unsere Sendung über Wetter, Berge und Reisen.", 3.0}}) {}
};

// The threads a window asks for: the cores this process may run on less the studio's, shared by the
// helpers alive.
TEST(LocalSpeechEngine, WhisperThreadsLeaveOneCoreAndShareTheRest) {
    struct Case {
        unsigned usable, alive, cap, threads;
    };
    const Case cases[] = {
        {1, 1, 0, 1},  {2, 1, 0, 1}, {4, 1, 0, 3},  {4, 3, 0, 1}, {4, 2, 0, 1},  {16, 3, 0, 5},
        {16, 0, 0, 15}, {16, 1, 4, 4}, {16, 1, 64, 15}, {8, 8, 0, 1}, {8, 20, 2, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::SpeechRecognizers::whisperThreads(c.usable, c.alive, c.cap), c.threads)
            << c.usable << " cores, " << c.alive << " helpers, cap " << c.cap;
}

// The road through a real helper process started from a thread held to three cores (as taskset would):
// it asks for two threads, whatever the machine's count; the helper reads its own affinity.
TEST(LocalSpeechEngine, AWindowAsksForTheUsableCoresLessOne) {
    if (std::thread::hardware_concurrency() < 3)
        GTEST_SKIP() << "weniger als drei Kerne";
    Engine e(LocalSpeechEngine::Recognizer::whisper);
    e.options.whisperModel = e.tinyModel();
    const fs::path file = fs::path(e.folder.path) / "tone.f32";
    std::vector<float> tone(static_cast<size_t>(3 * second));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.2 * std::sin(double(i) * 0.05));
    writeFloats(file, tone);
    e.options.helper = {"python3", "-c",
                        "import json, os, sys\nfor line in sys.stdin:\n"
                        "    r = json.loads(line)\n"
                        "    text = ' %d/%d' % (r.get('threads', 0), len(os.sched_getaffinity(0)))\n"
                        "    print(json.dumps({'segments': [{'text': text, 'start': 0.1, 'end': 0.5}]}), "
                        "flush=True)"};
    std::string heard;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < 3; ++cpu)
            CPU_SET(cpu, &set);
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        PipelineCancellation cancel;
        const auto result = e.make().transcribeWithReport({{}, "A", file, "de-DE", 3 * second}, cancel, {});
        ASSERT_EQ(result.words.size(), 1u);
        heard = result.words[0].text;
    }).join();
    EXPECT_EQ(heard, "2/3");
}

// One track's windows are heard by helpers side by side, as many as the usable cores less one (here three
// cores: two helpers, one thread each), and the words come back in the order of the windows.
TEST(LocalSpeechEngine, WindowsOfOneTrackAreHeardSideBySide) {
    if (std::thread::hardware_concurrency() < 3)
        GTEST_SKIP() << "weniger als drei Kerne";
    Engine e(LocalSpeechEngine::Recognizer::whisper);
    e.options.whisperModel = e.tinyModel();
    const fs::path file = fs::path(e.folder.path) / "tone.f32";
    const fs::path log = fs::path(e.folder.path) / "calls.txt";
    std::vector<float> tone(static_cast<size_t>(70 * second));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.2 * std::sin(double(i) * 0.05));
    writeFloats(file, tone);
    e.options.helper = {"python3", "-c",
                        "import json, os, sys, time\nfor line in sys.stdin:\n"
                        "    r = json.loads(line)\n"
                        "    log = open(sys.argv[1], 'a')\n"
                        "    log.write('%f 1\\n' % time.time()); log.flush(); time.sleep(0.6)\n"
                        "    log.write('%f -1\\n' % time.time()); log.close()\n"
                        "    text = ' w%d' % r.get('threads', 0)\n"
                        "    print(json.dumps({'segments': [{'text': text, 'start': 2.5, 'end': 3.0}]}), "
                        "flush=True)",
                        log.string()};
    std::vector<PodcastCore::TranscriptWord> words;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < 3; ++cpu)
            CPU_SET(cpu, &set);
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        PipelineCancellation cancel;
        words = e.make().transcribeWithReport({{}, "A", file, "de-DE", 70 * second}, cancel, {}).words;
    }).join();
    // Three windows of 25 s: a word 2.5 s into each, past the 2 s of context before a window's own part.
    ASSERT_EQ(words.size(), 3u);
    for (size_t k = 0; k < words.size(); ++k) {
        EXPECT_EQ(words[k].text, "w1") << k;
        if (k > 0) {
            EXPECT_GT(words[k].start, words[k - 1].start + 20 * second) << k;
        }
    }
    std::vector<std::pair<double, int>> calls;
    std::ifstream in(log);
    for (double t; in >> t;) {
        int d = 0;
        in >> d;
        calls.emplace_back(t, d);
    }
    std::sort(calls.begin(), calls.end());
    int now = 0, most = 0;
    for (const auto& [t, d] : calls)
        most = std::max(most, now += d);
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_EQ(most, 2);
    EXPECT_TRUE(helperChildren().empty());
}

// Both helpers: the Node.js one, and whisper-words with the binding the engine picks, which must be the one
// scripts/setup builds with this machine's threads and vector units (its whisper.cpp's structures mirrored).
TEST(LocalSpeechEngine, WhisperHelperRunsTheGeneratedModel) {
    if (!helperInstalled())
        GTEST_SKIP() << "Helpers/Transcriber/node_modules fehlt: scripts/setup installiert es mit npm ci";
    const auto chosen = LocalSpeechEngine::defaultHelper();
    ASSERT_EQ(chosen.size(), 2u);
    // Where whisper-words is built (the thread-sanitizer build has none, so the Node.js helper is chosen).
    if (fs::path(chosen[0]).filename() == "whisper-words") {
        EXPECT_EQ(fs::path(chosen[1]).filename(), "smart-whisper.node") << chosen[0];
    }
    German speech;
    ASSERT_GT(speech.frames, 30 * second);
    for (const auto& helper : {std::vector<std::string>{"node", helperScript().string()}, chosen}) {
        SCOPED_TRACE(helper[0]);
        Engine e(LocalSpeechEngine::Recognizer::whisper);
        e.options.helper = helper;
        e.tinyModel();
        auto engine = e.make();
        ASSERT_EQ(engine.unavailable("de-DE"), std::nullopt);
        PipelineCancellation cancel;
        std::vector<double> progress;
        // Random weights hear nothing real: every window must be answered and either pass the checks or fail
        // through them, never through a crash or a time-out of the helper.
        try {
            const auto result = engine.transcribeWithReport({{}, "A", speech.file, "de-DE", speech.frames},
                                                            cancel, [&](double f) { progress.push_back(f); });
            EXPECT_EQ(progress.back(), 1.0);
            for (const auto& w : result.words) {
                EXPECT_LT(w.start, w.end);
                EXPECT_LE(w.end, speech.frames);
            }
        } catch (const PodcastError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("Keine Sprache sicher erkannt.") ||
                        message.find("Die Spracherkennung lieferte ungültige Wortzeiten.") != std::string::npos)
                << message;
            EXPECT_EQ(message.find("WhisperHelper"), std::string::npos) << message;
            EXPECT_EQ(message.find("Zeitlimit"), std::string::npos) << message;
        }
        EXPECT_EQ(speechFolders(e.temp), 0);
        EXPECT_TRUE(helperChildren().empty());
    }
}

TEST(LocalSpeechEngine, WhisperHelperKilledOrCancelledMidRun) {
    if (!helperInstalled())
        GTEST_SKIP() << "Helpers/Transcriber/node_modules fehlt: scripts/setup installiert es mit npm ci";
    German speech;
    Engine e(LocalSpeechEngine::Recognizer::whisper);
    e.tinyModel();
    for (const bool kill : {true, false}) {
        auto engine = e.make();
        PipelineCancellation cancel;
        std::atomic<bool> done = false;
        std::thread watcher([&] {
            while (!done && helperChildren().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            for (pid_t pid : helperChildren())
                if (kill)
                    ::kill(pid, SIGKILL);
            if (!kill)
                cancel.cancel();
        });
        std::string outcome;
        try {
            engine.transcribeWithReport({{}, "A", speech.file, "de-DE", speech.frames}, cancel, {});
            outcome = "(kein Fehler)";
        } catch (const Base::CancellationError&) {
            outcome = "abgebrochen";
        } catch (const PodcastError& error) {
            outcome = error.what();
        }
        done = true;
        watcher.join();
        // Windows are heard side by side, so the kill may meet any of them: the message names the one it met.
        if (kill)
            EXPECT_TRUE(std::regex_match(
                outcome, std::regex("Spracherkennung bei 00:[0-9]{2}\\.[0-9]{3}–00:[0-9]{2}\\.[0-9]{3}: Das "
                                    "Transkriptionsprogramm wurde unerwartet beendet \\(Signal 9\\)\\. "
                                    "Vorhandenes Transkript bleibt erhalten\\.")))
                << outcome;
        else
            EXPECT_EQ(outcome, "abgebrochen");
        EXPECT_EQ(speechFolders(e.temp), 0);
        EXPECT_TRUE(helperChildren().empty());
    }
}

// The same engine, taking one call at a time: the stage then runs its tracks one after the other.
struct OneAtATime final : AutopilotCore::TranscriptionEngine {
    std::shared_ptr<LocalSpeechEngine> inner;
    explicit OneAtATime(std::shared_ptr<LocalSpeechEngine> e) : inner(std::move(e)) {}
    std::string name() const override { return inner->name(); }
    bool usesCloud() const override { return false; }
    std::vector<PodcastCore::TranscriptWord>
    transcribe(const TranscriptionRequest& request, const PipelineCancellation& cancel,
               const AutopilotCore::FractionCallback& progress) override {
        return inner->transcribe(request, cancel, progress);
    }
    // One window at a time as well, so that one helper runs at a time.
    PodcastCore::TranscriptionResult
    transcribeWithReport(const TranscriptionRequest& request, const PipelineCancellation& cancel,
                         const AutopilotCore::FractionCallback& progress) override {
        TranscriptionRequest alone = request;
        alone.threads = 1;
        return inner->transcribeWithReport(alone, cancel, progress);
    }
};

// Runs `body` on a thread held to the first `cores` cores this process may use (as taskset would): the
// stage's share of the cores is then one each for three tracks, and each track's windows are heard one at
// a time, so the helpers alive count the tracks side by side.
void onCores(unsigned cores, const std::function<void()>& body) {
    std::thread([&] {
        cpu_set_t allowed, set;
        CPU_ZERO(&set);
        ::sched_getaffinity(0, sizeof allowed, &allowed);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < static_cast<int>(cores); ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        ::sched_setaffinity(0, sizeof set, &set);
        body();
    }).join();
}

// Three German speech tracks through the transcription stage and the real helper.
struct ThreeTracks {
    German first, second;
    Spoken third{"de",
                 {{"Willkommen zurück, heute geht es um Musik und Bücher.", 2.0},
                  {"Wir haben drei Gäste im Studio.", 3.0}}};
    TestSupport::TempFolder folder{"speech-stage"};
    std::vector<AutopilotCore::VoiceInput> inputs;
    std::vector<AutopilotCore::PipelineProgress> reports;

    ThreeTracks() {
        const Spoken* tracks[] = {&first, &second, &third};
        for (int i = 0; i < 3; ++i) {
            PodcastCore::Track track;
            track.id = Base::UUID::random();
            track.name = std::string(1, static_cast<char>('A' + i));
            track.channels = 1;
            inputs.push_back(
                {track, tracks[i]->file, std::make_shared<const FloatAudio>(tracks[i]->file, 1)});
        }
    }
    AutopilotCore::StageResult run(std::shared_ptr<AutopilotCore::TranscriptionEngine> engine,
                                   std::shared_ptr<PipelineCancellation> cancel) {
        reports.clear();
        const fs::path root = folder.path;
        AutopilotCore::PipelineContext context(
            root, root / "work", root / "Export", PodcastCore::ShowPreset(), inputs, std::move(engine),
            nullptr, cancel, false,
            [this](const AutopilotCore::PipelineProgress& p) { reports.push_back(p); });
        return AutopilotCore::TranscriptionStage().run(PodcastCore::Session(), context);
    }
};

// What a stage result says, without the words' random ids.
std::vector<std::string> outcomeOf(const AutopilotCore::StageResult& r) {
    std::vector<std::string> out;
    for (const auto& t : r.project.transcripts) {
        std::string line = t.trackID.text() + ":";
        for (const auto& w : t.words)
            line += " " + w.text + "@" + std::to_string(w.start) + "-" + std::to_string(w.end) + "/" +
                    std::to_string(w.confidence);
        out.push_back(line);
    }
    for (const auto& m : r.markers)
        out.push_back((m.trackID ? m.trackID->text() : "-") + " " + std::to_string(m.start) + "-" +
                      std::to_string(m.end) + " " + m.message);
    return out;
}

// Each helper starts through this wrapper: it notes how many helpers are alive as it starts, and the first
// as many as asked hold until they are all alive at once (a minute at most, then every later one starts at
// once), so side by side is shown by the helpers' overlap whatever the build's pace; sampling the processes
// missed a short one. A later helper follows one that finished and may rightly run alone (three tracks on
// two cores), so it does not hold.
constexpr const char* holdingWrapper = R"sh(dir=$1 want=$2
shift 2
: >"$dir/$$"
live() {
  n=0
  for f in "$dir"/[0-9]*; do kill -0 "${f##*/}" 2>/dev/null && n=$((n + 1)); done
  echo $n
}
started() {
  n=0
  for f in "$dir"/[0-9]*; do n=$((n + 1)); done
  echo $n
}
live >>"$dir/seen"
tries=0
while [ "$(started)" -le "$want" ] && [ "$(live)" -lt "$want" ] && [ ! -e "$dir/alone" ]; do
  tries=$((tries + 1))
  [ $tries -lt 600 ] || : >"$dir/alone"
  sleep 0.1
done
live >>"$dir/seen"
exec "$@"
)sh";

TEST(LocalSpeechEngine, StageTranscribesTracksSideBySideAsOneAfterTheOther) {
    if (!helperInstalled())
        GTEST_SKIP() << "Helpers/Transcriber/node_modules fehlt: scripts/setup installiert es mit npm ci";
    ThreeTracks t;
    Engine e(LocalSpeechEngine::Recognizer::whisper);
    e.tinyModel();
    const fs::path wrapper = fs::path(e.folder.path) / "hold.sh";
    std::ofstream(wrapper) << holdingWrapper;
    const size_t wide = std::min<size_t>(3, PodcastDSP::usableCores());
    std::vector<std::vector<std::string>> outcomes;
    std::vector<size_t> mostHelpers;
    for (const bool sideBySide : {false, true}) {
        const fs::path marks = fs::path(e.folder.path) / (sideBySide ? "wide" : "one");
        fs::create_directories(marks);
        auto options = e.options;
        options.helper = {"sh", wrapper.string(), marks.string(), std::to_string(sideBySide ? wide : 1),
                          "node", helperScript().string()};
        auto engine = std::make_shared<LocalSpeechEngine>(options);
        ASSERT_GE(engine->parallelCalls("de-DE"), 3u);
        AutopilotCore::StageResult result;
        onCores(std::min<unsigned>(4, PodcastDSP::usableCores()), [&] {
            result = t.run(sideBySide ? std::shared_ptr<AutopilotCore::TranscriptionEngine>(engine)
                                      : std::make_shared<OneAtATime>(engine),
                           std::make_shared<PipelineCancellation>());
        });
        outcomes.push_back(outcomeOf(result));
        size_t most = 0;
        std::ifstream seen(marks / "seen");
        for (size_t alive; seen >> alive;)
            most = std::max(most, alive);
        mostHelpers.push_back(most);
        EXPECT_FALSE(fs::exists(marks / "alone")) << sideBySide;
        for (size_t i = 1; i < t.reports.size(); ++i)
            EXPECT_GE(t.reports[i].fraction, t.reports[i - 1].fraction) << sideBySide << " " << i;
        EXPECT_EQ(t.reports.back().fraction, 1.0);
        EXPECT_EQ(speechFolders(e.temp), 0);
        EXPECT_TRUE(helperChildren().empty());
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_FALSE(outcomes[0][0].ends_with(":")); // the generated model hears words
    EXPECT_EQ(mostHelpers[0], 1u);
    EXPECT_EQ(mostHelpers[1], wide);
}

// The three helpers start through the holding wrapper and then wait in `sleep`, so none ends by itself: the
// stop comes once all three are alive at once, however slow the build, and only the stop can end them.
TEST(LocalSpeechEngine, StoppingTheStageEndsEveryHelper) {
    if (PodcastDSP::usableCores() < 3)
        GTEST_SKIP() << "weniger als drei Kerne";
    ThreeTracks t;
    Engine e(LocalSpeechEngine::Recognizer::whisper);
    e.tinyModel();
    const fs::path wrapper = fs::path(e.folder.path) / "hold.sh";
    std::ofstream(wrapper) << holdingWrapper;
    const fs::path marks = fs::path(e.folder.path) / "marks";
    fs::create_directories(marks);
    auto options = e.options;
    options.helper = {"sh", wrapper.string(), marks.string(), "3", "sleep", "120"};
    auto engine = std::make_shared<LocalSpeechEngine>(options);
    ASSERT_GE(engine->parallelCalls("de-DE"), 3u);
    // Each wrapper notes the helpers alive as it starts and again once it stops holding.
    const auto passedTheHold = [&] {
        std::ifstream seen(marks / "seen");
        size_t lines = 0;
        for (std::string line; std::getline(seen, line);)
            ++lines;
        return lines >= 6;
    };
    std::stop_source job;
    std::thread stopper([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!passedTheHold() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        job.request_stop();
    });
    std::string outcome;
    {
        onCores(std::min<unsigned>(4, PodcastDSP::usableCores()), [&] {
            const Base::TaskScope scope(job.get_token());
            try {
                t.run(engine, std::make_shared<PipelineCancellation>());
                outcome = "(kein Fehler)";
            } catch (const Base::CancellationError&) {
                outcome = "abgebrochen";
            } catch (const PodcastError& error) {
                outcome = error.what();
            }
        });
    }
    stopper.join();
    EXPECT_EQ(outcome, "abgebrochen");
    EXPECT_FALSE(fs::exists(marks / "alone"));
    std::vector<pid_t> helpers;
    for (const auto& entry : fs::directory_iterator(marks))
        if (const auto name = entry.path().filename().string();
            name.find_first_not_of("0123456789") == std::string::npos)
            helpers.push_back(std::stoi(name));
    size_t most = 0;
    std::ifstream seen(marks / "seen");
    for (size_t alive; seen >> alive;)
        most = std::max(most, alive);
    EXPECT_EQ(helpers.size(), 3u);
    EXPECT_EQ(most, 3u);
    // Every helper is gone and reaped, not left running or as a zombie; one left behind is ended here.
    for (pid_t pid : helpers) {
        const bool gone = ::kill(pid, 0) == -1 && errno == ESRCH;
        EXPECT_TRUE(gone) << pid;
        if (!gone)
            ::kill(pid, SIGKILL);
    }
    EXPECT_EQ(speechFolders(e.temp), 0);
}

// A stereo English recording in a session folder, transcribed by the runner through pocketsphinx.
TEST(LocalSpeechEngine, SourceRunnerTranscribesAStereoSessionAsset) {
    Spoken speech("en-us",
                  {{"the weather is very nice today", 1.5}, {"we are going to the mountains tomorrow", 1.0}});
    TestSupport::TempFolder folder("speech-session");
    const fs::path root = folder.path;
    fs::create_directories(root / "Media");
    run("sox -t raw -e floating-point -b 32 -c 1 -r 48000 " + speech.file.string() +
        " -t raw -e floating-point -b 32 -c 2 " + (root / "Media" / "gespraech.f32").string() + " remix 1 1");
    PodcastCore::Session session;
    const auto assetID = Base::UUID::random();
    session.assets = std::vector<PodcastCore::AudioAsset>{
        PodcastCore::AudioAsset::make(assetID, "gespraech.f32", "Gespräch", speech.frames, 2, {})};
    session.tracks = std::vector<PodcastCore::Track>{PodcastCore::Track::make(
        Base::UUID::random(), "Gespräch", 0, 2, 0, 0, 0, false, false, false, 0,
        {PodcastCore::Clip::make(Base::UUID::random(), assetID, "Gespräch", 0, 0, speech.frames, 0, 0, 0)})};
    Engine e(LocalSpeechEngine::Recognizer::pocketsphinx);
    auto engine = e.make();
    PipelineCancellation cancel;
    const auto records = AutopilotCore::SourceTranscriptionRunner().run(
        session, {assetID}, root, "en-US", engine, std::nullopt, false, cancel, false, {});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].engine, "pocketsphinx · On-Device");
    EXPECT_FALSE(records[0].usesCloud);
    std::string heard;
    for (const auto& w : records[0].words)
        heard += w.text + " ";
    EXPECT_LT(
        wordErrorRate(lowerWords("the weather is very nice today we are going to the mountains tomorrow"),
                      lowerWords(heard)),
        0.7)
        << heard;
    session.sourceTranscripts = records;
    EXPECT_NO_THROW(session.validate());
    EXPECT_TRUE(fs::is_empty(root / "TranscriptionWork"));
    EXPECT_EQ(speechFolders(e.temp), 0);
}

} // namespace
