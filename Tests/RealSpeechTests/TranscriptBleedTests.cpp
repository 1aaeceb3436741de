// The autopilot's transcript of a multi-microphone session with whisper-tiny: the cleanup corpus' speakers
// (espeak-ng, word spans known) each on their microphone with the others' voices as bleed, every
// microphone transcribed by the app's engine, which writes the bleed down too. The SRT is scored by
// python3 against the corpus: a word written twice (the same text on two speakers within half a second)
// and a word given to a speaker who did not say it.

#include "AutopilotCore/Stages/TranscriptExport.hpp"
#include "AutopilotCore/Stages/TranscriptionStage.hpp"
#include "AutopilotCoreTests/MediaFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Support/CleanupCorpus.hpp"
#include "Support/Python.hpp"
#include "Support/RealModels.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// espeak-ng carries state from one utterance to the next: the corpus is made in a fresh process.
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

constexpr const char* srtScore = R"(
import sys, re, unicodedata
layout, srt = sys.argv[1], sys.argv[2]
def norm(t):
    return ''.join(c for c in unicodedata.normalize('NFC', t.lower()) if c.isalnum())
words = []
for line in open(layout, encoding='utf-8'):
    kind, track, start, end, text = line.rstrip('\n').split('\t')
    if kind == 'word':
        words.append((int(track), int(start) / 48000, int(end) / 48000, norm(text)))
cues = []
text = open(srt, encoding='utf-8').read().strip()
for block in (text.split('\n\n') if text else []):
    lines = block.split('\n')
    t = [list(map(int, m)) for m in re.findall(r'(\d+):(\d+):(\d+),(\d+)', lines[1])]
    at = [h * 3600 + mi * 60 + s + ms / 1000 for h, mi, s, ms in t]
    speaker, said = lines[2].split(': ', 1)
    cues.append((int(speaker.split(' ')[1]), at[0], at[1], norm(said)))
twice = 0
for i, a in enumerate(cues):
    for b in cues[i + 1:]:
        if a[0] != b[0] and a[3] and a[3] == b[3] and abs(a[1] - b[1]) <= 0.5:
            twice += 1
            said = [w[0] for w in words if w[3] == a[3] and abs(w[1] - a[1]) <= 0.5]
            print('twice: %s on %d at %.2f-%.2f and on %d at %.2f-%.2f, said by %s'
                  % (a[3], a[0], a[1], a[2], b[0], b[1], b[2], said))
# A cue whose text is a corpus word within half a second: said by the cue's speaker, or by another.
own = other = 0
for speaker, start, end, said in cues:
    near = [w for w in words if w[3] == said and abs(w[1] - start) <= 0.5]
    if near:
        if any(w[0] == speaker for w in near):
            own += 1
        else:
            other += 1
print('words %d cues %d twice %d own %d other %d' % (len(words), len(cues), twice, own, other))
)";

struct Case {
    int speakers;
    double bleedDB;
};

// One session's transcription stage with whisper-tiny and the scorer's line for its SRT.
std::string transcribed(const Case& c, const fs::path& model) {
    AutopilotFixture::SessionFolder studio;
    CleanupCorpus::Options options;
    options.language = "de";
    options.seconds = 40;
    options.speakers = c.speakers;
    options.seed = 31;
    options.bleedDB = c.bleedDB;
    const auto corpus = made(options, studio.root / "corpus");

    studio.session.autopilot = PodcastCore::AutopilotRun::make(PodcastCore::ShowPreset(), {}, {});
    std::vector<AutopilotCore::VoiceInput> inputs;
    for (std::size_t t = 0; t < corpus.tracks.size(); ++t) {
        const auto n = static_cast<std::uint8_t>(t + 1);
        auto& track = studio.addTrack(n, 1);
        track.name = "Sprecher " + std::to_string(n);
        const auto file = studio.root / ("voice" + std::to_string(n) + ".f32");
        AutopilotFixture::writeFloats(file, corpus.tracks[t]);
        inputs.push_back({track, file, std::make_shared<const AutopilotCore::FloatAudio>(file, 1)});
    }
    Platform::MemorySettingsStore settings;
    settings.setText("speech/whisperModel", model.string());
    auto engineOptions = Platform::LocalSpeechEngine::optionsFor("de-DE", &settings);
    engineOptions.temporaryFolder = studio.root / "speech";
    fs::create_directories(engineOptions.temporaryFolder);
    engineOptions.helper = {"node",
                            std::string(BRISOLETTE_SOURCE_DIR) + "/Helpers/Transcriber/transcriber.mjs"};
    engineOptions.deadline = 600;
    auto engine = std::make_shared<Platform::LocalSpeechEngine>(engineOptions);
    auto cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
    AutopilotCore::PipelineContext context(studio.root, studio.root / "work", studio.root / "Export",
                                           PodcastCore::ShowPreset(), inputs, engine, nullptr, cancel, false,
                                           [](const AutopilotCore::PipelineProgress&) {});
    const auto result = AutopilotCore::TranscriptionStage().run(studio.session, context);

    const auto srt = studio.root / "words.srt";
    TestSupport::writeFile(srt, AutopilotCore::TranscriptExport::srt(result.project));
    const auto scored =
        TestSupport::runPython(srtScore, {(studio.root / "corpus" / "layout.tsv").string(), srt.string()},
                               TestSupport::PythonErrors::InOutput);
    if (scored.exitCode != 0)
        throw std::runtime_error("the SRT scorer failed: " + scored.output);
    return scored.output;
}

} // namespace

// Two microphones at −12 dB and three at −6 dB, transcribed side by side.
TEST(TranscriptBleed, WhisperTinyWritesEachWordOnceOnItsSpeaker) {
    const auto model = TestSupport::realWhisperModel("tiny");
    REQUIRE_REAL_MODEL(model);
    const std::vector<Case> cases = {{2, -12}, {3, -6}};
    std::vector<std::future<std::string>> runs;
    for (const auto& c : cases)
        runs.push_back(std::async(std::launch::async, transcribed, c, model));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(std::to_string(c.speakers) + " microphones, bleed " + std::to_string(c.bleedDB) + " dB");
        std::string output;
        ASSERT_NO_THROW(output = runs[k].get());
        std::cout << c.speakers << " microphones, bleed " << c.bleedDB << " dB: " << output;
        int words = 0, cues = 0, twice = -1, own = 0, other = -1;
        const auto summary = output.rfind("words ");
        ASSERT_NE(summary, std::string::npos) << output;
        ASSERT_EQ(std::sscanf(output.c_str() + summary, "words %d cues %d twice %d own %d other %d", &words,
                              &cues, &twice, &own, &other),
                  5)
            << output;
        EXPECT_EQ(twice, 0) << output;
        // whisper-tiny writes about a third of espeak-ng's German words as spoken, within half a second
        // (23 and 22 of 62 today); its times may put one beside another speaker's word (1 and 0 today).
        EXPECT_GE(own, words / 4) << output;
        EXPECT_LE(other, own / 10) << output;
    }
}
