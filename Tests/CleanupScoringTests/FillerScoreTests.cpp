#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "CorpusSession.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "Platform/Speech/LocalFillerWordRecognizer.hpp"
#include "PodcastCore/Cleanup/FillerRemoval.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

using namespace CleanupScores;
using AutopilotCore::PipelineCancellation;
using AutopilotCore::FillerAnalyzer::measure;
using PodcastCore::FillerMeasurement;
using PodcastCore::FillerSettings;
using PodcastCore::FillerDetection::plan;

namespace {

struct Case {
    const char* name;
    CleanupCorpus::Options corpus;
    const char* locale;
    bool recognizer;
    double removedAtLeast;
    bool closingGaps = true; // scored closing gaps as well as in place
    int rate = 48000;        // of the recordings the producer imports
    std::array<int, 3> wordsCut{}; // by sensitivity, strict to loose: words the sound alone still cuts
};

class FillerScores : public ::testing::TestWithParam<Case> {};

CleanupCorpus::Options glued(const char* language, int speakers, unsigned seed) {
    CleanupCorpus::Options o{language, 60, speakers, seed};
    o.gluedFillers = true;
    return o;
}

// Every filler as espeak-ng says it alone, falling up to 6 semitones, with "öh", "hm", "erm" and "hmm" as well.
CleanupCorpus::Options spoken(const char* language, unsigned seed) {
    CleanupCorpus::Options o{language, 60, 2, seed};
    o.spokenFillers = true;
    return o;
}

// Spoken fillers between words that are each spoken alone as well: a short word said alone falls like a
// filler and stands between pauses as one does.
CleanupCorpus::Options alone(const char* language, int speakers, unsigned seed) {
    CleanupCorpus::Options o = spoken(language, seed);
    o.speakers = speakers;
    o.wordsAlone = true;
    return o;
}

// The microphones as recorded at another rate: sox writes the corpus' tracks at `rate` and the app's importer
// brings them into the session's 48 kHz, as a producer's files arrive.
void importAt(CorpusSession& studio, int rate) {
    auto& assets = studio.session.assets.mutableItems();
    assets.clear();
    for (std::size_t t = 0; t < studio.corpus.tracks.size(); ++t) {
        const std::string n = std::to_string(t + 1);
        const auto wav = studio.root / ("Sprecher " + n + ".wav");
        const std::string command = "sox -t raw -r 48000 -e floating-point -b 32 -c 1 '" +
                                    (studio.root / "corpus" / ("track" + n + ".f32")).string() + "' -r " +
                                    std::to_string(rate) + " -b 24 '" + wav.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto asset = KorvelPodcast::MediaFiles::importAudio(wav.string(), studio.root.string());
        assets.push_back(asset);
        auto& clip = studio.session.tracks.mutableItems()[t].clips.mutableItems()[0];
        clip.assetID = asset.id;
        clip.length = std::min(clip.length, asset.frames);
    }
}

} // namespace

// The whole road on speech whose word boundaries are known: measure, plan, score the plan's cuts.
TEST_P(FillerScores, NoWordIsCutAndTheFillersGoOnce) {
    const Case& c = GetParam();
    CorpusSession studio(c.corpus);
    if (c.rate != 48000)
        importAt(studio, c.rate);
    PipelineCancellation cancel;
    // No whisper model in its folder: English is heard by pocketsphinx, whatever this machine has installed.
    Platform::LocalFillerWordRecognizer::Options heard;
    heard.modelFolder = studio.root / "no-models";
    Platform::LocalFillerWordRecognizer recognizer(heard);
    const auto m = measure(studio.session, FillerSettings{}, studio.root, c.locale,
                           c.recognizer ? &recognizer : nullptr, cancel, {});
    ASSERT_EQ(m.words.kind, c.recognizer ? PodcastCore::FillerMeasurement::Words::Kind::recognized
                                         : PodcastCore::FillerMeasurement::Words::Kind::none);
    // Recordings at another rate find what the corpus at 48 kHz finds, ± 1.
    std::optional<FillerMeasurement> plain;
    std::optional<CorpusSession> at48;
    if (c.rate != 48000) {
        at48.emplace(c.corpus);
        plain = measure(at48->session, FillerSettings{}, at48->root, c.locale,
                        c.recognizer ? &recognizer : nullptr, cancel, {});
    }
    for (const bool closeGaps : {true, false}) {
        if (closeGaps && !c.closingGaps)
            continue;
        FillerSettings settings;
        settings.closeGaps = closeGaps;
        // No sensitivity cuts a word; the share removed is the default's.
        for (std::size_t k = 0; k < 3; ++k) {
            const auto sensitivity = PodcastCore::allSensitivities()[k];
            settings.sensitivity = sensitivity;
            const Score s = score(studio, plan(m, settings));
            std::cout << c.name << (closeGaps ? " closing gaps, " : " in place, ")
                      << PodcastCore::title(sensitivity) << ": " << s << "\n";
            EXPECT_EQ(static_cast<int>(s.wordsCut.size()), c.wordsCut[k])
                << PodcastCore::title(sensitivity) << ": " << s;
        }
        settings.sensitivity = FillerSettings{}.sensitivity;
        const auto p = plan(m, settings);
        const Score s = score(studio, p);
        EXPECT_GE(s.removedShare(), c.removedAtLeast - 1e-9) << s;
        EXPECT_EQ(s.countedTwice, 0) << s;
        if (plain) {
            EXPECT_NEAR(s.removed, score(*at48, plan(*plain, settings)).removed, 1) << s;
        }
        // The plan applies to the session it was measured on.
        EXPECT_NO_THROW(PodcastCore::FillerRemoval::apply(p, {}, studio.session));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, FillerScores,
    ::testing::Values(Case{"German by sound", {"de", 60, 2, 1}, "de-DE", false, 9.0 / 10},
                      Case{"German by sound at 96 kHz", {"de", 60, 2, 1}, "de-DE", false, 9.0 / 10, true, 96000},
                      Case{"German by sound, other seed", {"de", 60, 2, 7}, "de-DE", false, 8.0 / 9},
                      // A held vowel after "kam": across the pause between them the two were taken for one
                      // sound. Three "ähm" changed too much from vowel to hum while the join was measured.
                      Case{"German by sound, third seed", {"de", 60, 2, 2}, "de-DE", false, 1.0},
                      // "war" ends softly above the room's quiet, 33 ms before an "äh".
                      Case{"German by sound, fourth seed", {"de", 60, 2, 9}, "de-DE", false, 1.0},
                      // "ähm aber": the hum ran on into the vowel of "aber" across the unvoiced onset, and at
                      // "locker" the vowel of "aber" counted as a second sound of the hum. Closing gaps keeps
                      // 70 ms of the pause after "lange", but espeak counts 64 ms of room tone after its last
                      // sound to the word, so that mode is not scored here.
                      Case{"German by sound, three voices", {"de", 60, 3, 4}, "de-DE", false, 11.0 / 13, false},
                      // Fillers glued to the word before or after them (two of three of those between words).
                      // Seeds 31 and 32 were looked at while the glued rule was made; 41 and 42 were not.
                      Case{"German by sound, glued", glued("de", 2, 31), "de-DE", false, 1.0},
                      Case{"German by sound, glued, three voices", glued("de", 3, 32), "de-DE", false, 1.0},
                      // The vowel of "kam" after the release of its "k" goes on at the pitch of "Dann": one word
                      // across a consonant, not a filler glued to the word before.
                      Case{"German by sound, glued, held out", glued("de", 2, 41), "de-DE", false, 1.0},
                      Case{"German by sound, glued, three voices, held out", glued("de", 3, 42), "de-DE", false,
                           10.0 / 11},
                      // The vowel of "walked" ends at its stop, followed by nothing voiced before the pause: the
                      // word's own coda, not the start of a next word.
                      Case{"English by sound, glued", glued("en", 2, 31), "en-US", false, 1.0},
                      Case{"English by sound, glued, three voices", glued("en", 3, 32), "en-US", false, 7.0 / 8},
                      // Held out: 6 of 9 went, under the aim of 70 %, until a word beginning where the sound
                      // ends at another pitch and louder was taken for the sound's end ("um garden").
                      Case{"English by sound, glued, held out", glued("en", 2, 41), "en-US", false, 7.0 / 9},
                      Case{"English by sound, glued, three voices, held out", glued("en", 3, 42), "en-US", false,
                           1.0},
                      // Held out while the edges of glued fillers were mended (seeds 51 to 54), with the counts
                      // found before. With three German voices "aber" was cut at "locker" as a held vowel glued
                      // to "die": its voiced "b" dips the voice by 20 dB over 70 ms, and a filler never dips.
                      Case{"German by sound, glued, held out 51", glued("de", 2, 51), "de-DE", false, 10.0 / 12},
                      Case{"German by sound, glued, three voices, held out 52", glued("de", 3, 52), "de-DE", false,
                           9.0 / 10},
                      Case{"English by sound, glued, held out 51", glued("en", 2, 51), "en-US", false, 10.0 / 12},
                      Case{"English by sound, glued, three voices, held out 52", glued("en", 3, 52), "en-US", false,
                           7.0 / 10},
                      Case{"German by sound, glued, held out 53", glued("de", 2, 53), "de-DE", false, 10.0 / 13},
                      Case{"German by sound, glued, three voices, held out 54", glued("de", 3, 54), "de-DE", false,
                           11.0 / 12},
                      Case{"English by sound, glued, held out 53", glued("en", 2, 53), "en-US", false, 12.0 / 13},
                      Case{"English by sound, glued, three voices, held out 54", glued("en", 3, 54), "en-US", false,
                           11.0 / 12},
                      // Held out while a voice's own consonants were told from a word's edge (seeds 61 to 64),
                      // with the counts found before; "aber" at "locker" as in seed 54.
                      Case{"German by sound, glued, held out 61", glued("de", 2, 61), "de-DE", false, 9.0 / 10},
                      Case{"German by sound, glued, three voices, held out 62", glued("de", 3, 62), "de-DE", false,
                           6.0 / 7},
                      Case{"English by sound, glued, held out 63", glued("en", 2, 63), "en-US", false, 8.0 / 12},
                      Case{"English by sound, glued, three voices, held out 64", glued("en", 3, 64), "en-US", false,
                           8.0 / 9},
                      // Held out while a voice's own consonants were told from a word's edge (seeds 71 to 74). In
                      // seed 73 "what" glides in from the "uh" before it: its start is the foot of the rise, not
                      // the steepest step 30 ms later, which cut into it at every sensitivity.
                      Case{"German by sound, glued, held out 71", glued("de", 2, 71), "de-DE", false, 8.0 / 11},
                      Case{"German by sound, glued, three voices, held out 72", glued("de", 3, 72), "de-DE", false,
                           11.0 / 13},
                      Case{"English by sound, glued, held out 73", glued("en", 2, 73), "en-US", false, 1.0},
                      Case{"English by sound, glued, three voices, held out 74", glued("en", 3, 74), "en-US", false,
                           9.0 / 11},
                      // Held out while a voiced consonant inside a word was told from a filler (seeds 81 to
                      // 84), with the counts found before. With three German voices "kam" was cut at "locker":
                      // its vowel, still growing after the "k", was taken for an "ähm" after a word's end.
                      Case{"German by sound, glued, held out 81", glued("de", 2, 81), "de-DE", false, 8.0 / 9},
                      Case{"German by sound, glued, three voices, held out 82", glued("de", 3, 82), "de-DE", false,
                           6.0 / 9},
                      Case{"English by sound, glued, held out 83", glued("en", 2, 83), "en-US", false, 10.0 / 12},
                      Case{"English by sound, glued, three voices, held out 84", glued("en", 3, 84), "en-US", false,
                           12.0 / 14},
                      // pocketsphinx hears words over most of these fillers: "math", "our", "day" with
                      // confidences of 0.01 to 0.32, and "i'm" in the pronunciation of "um". A heard word
                      // protects whatever its confidence, so those fillers stay: 6 of 14 and 4 of 9 go
                      // (13 of 14 and 9 of 9 while words under 0.5 protected nothing).
                      // Fillers as a voice says them alone (seeds 101 and 102, looked at while falling fillers
                      // were taken): none went while only a flat pitch passed. Still kept: espeak-ng's "hm" and
                      // "hmm" (a voiced burst before the hum reads as a word), "äh" voiced in less than half its
                      // blocks, fillers with less than 100 ms of quiet on both sides and fillers whose pause
                      // holds a word's soft end above the room's quiet.
                      Case{"German by sound, spoken fillers", spoken("de", 101), "de-DE", false, 3.0 / 8},
                      Case{"English by sound, spoken fillers", spoken("en", 101), "en-US", false, 6.0 / 9},
                      Case{"German by sound, spoken fillers, second seed", spoken("de", 102), "de-DE", false,
                           1.0 / 11},
                      // Its "hmm" of 0.35 s rising 1.2 semitones between pauses is kept as a short word said
                      // alone rises (8 of 11 went before that).
                      Case{"English by sound, spoken fillers, second seed", spoken("en", 102), "en-US", false,
                           7.0 / 11},
                      // Spoken fillers among words each said alone (seeds 111 and 112, looked at while the
                      // glides were mended; before, 0 of 9, 2 of 7, 1 of 7 and 1 of 8 went at the default). A
                      // short English word said alone holds its vowel between pauses as a filler does: "her",
                      // "was", "a" and "and" were cut at "normal" and "locker" (1, 2 and 2, 3) until a short
                      // rising sound between pauses was kept; a falling "a" and a longer "was" still were.
                      // With three voices "her" was cut at "normal" and "locker" ({0, 1, 1}) until an unvoiced
                      // consonant alone between a pause and a sound was read as that word's onset. A falling
                      // "a" 40 ms after the word before it was cut at "locker" ({0, 0, 1}) until a falling
                      // sound beside a word's gap was kept as a word said alone.
                      Case{"German by sound, words alone", alone("de", 2, 111), "de-DE", false, 1.0 / 9},
                      Case{"English by sound, words alone", alone("en", 2, 111), "en-US", false, 4.0 / 7},
                      Case{"German by sound, words alone, three voices", alone("de", 3, 112), "de-DE", false,
                           1.0 / 7},
                      Case{"English by sound, words alone, three voices", alone("en", 3, 112), "en-US", false,
                           2.0 / 8},
                      Case{"English with pocketsphinx", {"en", 60, 2, 3}, "en-US", true, 0.4},
                      Case{"English with pocketsphinx, three voices", {"en", 60, 3, 11}, "en-US", true, 0.4}),
    [](const auto& info) { return std::to_string(info.index); });

namespace {

// Each microphone's words where they were spoken, as whisper-words gives them: the start right, the end
// estimated (the next word's start, but no later than 0.12 s + 75 ms a letter after its own).
struct EstimatedEnds final : AutopilotCore::FillerWordRecognizing {
    const CorpusSession& studio;
    explicit EstimatedEnds(const CorpusSession& s) : studio(s) {}
    std::optional<std::string> unavailable(const std::string&) override { return std::nullopt; }
    std::vector<AutopilotCore::FillerRecognizedWord> words(const std::filesystem::path& file, std::int64_t,
                                                           const std::string&, const PipelineCancellation&,
                                                           const std::function<void(double)>&) override {
        std::vector<const Span*> spoken;
        for (const auto& span : studio.corpus.spans)
            if (span.kind == Span::Kind::word && file.stem() == studio.track(span.track).text())
                spoken.push_back(&span);
        std::vector<AutopilotCore::FillerRecognizedWord> out;
        for (std::size_t k = 0; k < spoken.size(); ++k) {
            const double start = static_cast<double>(spoken[k]->start) / 48000;
            double end = start + 0.12 + 0.075 * static_cast<double>(spoken[k]->text.size());
            if (k + 1 < spoken.size())
                end = std::min(end, static_cast<double>(spoken[k + 1]->start) / 48000);
            out.push_back({start, end, spoken[k]->text, 1, true});
        }
        return out;
    }
};

} // namespace

// A filler glued to the end of a word whose end the recognizer only estimated lies under that estimate: the
// filler's steady sound, beginning after the word surely ended, ends the word there. No word is cut at any
// sensitivity, and the fillers go nearly as by sound alone (the shares are today's; while the estimate
// protected the filler as the word's end, 6, 5, 6, 4, 7 and 9 of them went).
TEST(FillerScores, WordsWithEstimatedEndsLetTheFillersGluedToThemGo) {
    struct Row {
        CleanupCorpus::Options corpus;
        const char* locale;
        double removedAtLeast;
        std::array<int, 3> wordsCut{}; // by sensitivity, strict to loose
    };
    const Row rows[] = {
        {glued("de", 2, 41), "de-DE", 9.0 / 9},   {glued("de", 3, 52), "de-DE", 9.0 / 10},
        {glued("de", 2, 81), "de-DE", 8.0 / 9},   {glued("en", 2, 41), "en-US", 7.0 / 9},
        {glued("en", 2, 63), "en-US", 7.0 / 12},  {glued("en", 3, 84), "en-US", 12.0 / 14},
        // Words said alone ("and", its end estimated over a flat vowel as long as a filler, was cut at
        // "locker" until a short rising sound between pauses was kept).
        {alone("de", 2, 111), "de-DE", 1.0 / 9},  {alone("en", 2, 111), "en-US", 4.0 / 7},
        {alone("de", 3, 112), "de-DE", 1.0 / 7},  {alone("en", 3, 112), "en-US", 2.0 / 8},
    };
    for (const auto& row : rows) {
        CorpusSession studio(row.corpus);
        SCOPED_TRACE(row.corpus.language + " seed " + std::to_string(row.corpus.seed));
        EstimatedEnds recognizer(studio);
        PipelineCancellation cancel;
        const auto m = measure(studio.session, FillerSettings{}, studio.root, row.locale, &recognizer, cancel, {});
        ASSERT_EQ(m.words.kind, PodcastCore::FillerMeasurement::Words::Kind::recognized);
        FillerSettings settings;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto sensitivity = PodcastCore::allSensitivities()[k];
            settings.sensitivity = sensitivity;
            const Score s = score(studio, plan(m, settings));
            std::cout << row.corpus.language << " " << row.corpus.seed << ", " << PodcastCore::title(sensitivity)
                      << ": " << s << "\n";
            EXPECT_EQ(static_cast<int>(s.wordsCut.size()), row.wordsCut[k]) << PodcastCore::title(sensitivity)
                                                                              << ": " << s;
            if (sensitivity == FillerSettings{}.sensitivity) {
                EXPECT_GE(s.removedShare(), row.removedAtLeast - 1e-9) << s;
            }
        }
    }
}

namespace {

// whisper as it heard "them hmm": a filler glued to the end of the word before it is written as three filler
// tokens over the word and the filler, and the word not at all; every other word where it was spoken, its end
// estimated as `EstimatedEnds` does, and every other filler not at all.
struct FillerTokensOverGluedWords final : AutopilotCore::FillerWordRecognizing {
    const CorpusSession& studio;
    std::vector<const Span*> hidden; // the words written as fillers
    explicit FillerTokensOverGluedWords(const CorpusSession& s) : studio(s) {}
    std::optional<std::string> unavailable(const std::string&) override { return std::nullopt; }
    std::vector<AutopilotCore::FillerRecognizedWord> words(const std::filesystem::path& file, std::int64_t,
                                                           const std::string& locale, const PipelineCancellation&,
                                                           const std::function<void(double)>&) override {
        const std::string token = locale.rfind("en", 0) == 0 ? "hmm" : "ähm";
        std::vector<const Span*> spans;
        for (const auto& span : studio.corpus.spans)
            if ((span.kind == Span::Kind::word || span.kind == Span::Kind::filler) &&
                file.stem() == studio.track(span.track).text())
                spans.push_back(&span);
        std::vector<AutopilotCore::FillerRecognizedWord> out;
        const auto seconds = [](std::int64_t p) { return static_cast<double>(p) / 48000; };
        for (std::size_t k = 0; k < spans.size(); ++k) {
            const Span& s = *spans[k];
            const Span* next = k + 1 < spans.size() ? spans[k + 1] : nullptr;
            if (s.kind == Span::Kind::word && next != nullptr && next->kind == Span::Kind::filler &&
                next->start - s.end <= 480) {
                hidden.push_back(&s);
                const double from = seconds(s.start);
                const double step = (seconds(next->end) - from) / 3;
                for (int n = 0; n < 3; ++n)
                    out.push_back({from + n * step, from + (n + 1) * step, token, 1, true});
                ++k;
                continue;
            }
            if (s.kind == Span::Kind::filler)
                continue;
            double end = seconds(s.start) + 0.12 + 0.075 * static_cast<double>(s.text.size());
            if (next != nullptr)
                end = std::min(end, seconds(next->start));
            out.push_back({seconds(s.start), end, s.text, 1, true});
        }
        return out;
    }
};

} // namespace

// Heard filler tokens say where no word is heard, never that a sound is a filler: where whisper wrote fillers
// over a word and the filler glued to it, the word's own sound before the filler's onset stays.
TEST(FillerScores, FillerTokensOverAWordLetNoCutTakeIt) {
    struct Row {
        CleanupCorpus::Options corpus;
        const char* locale;
        std::array<int, 3> wordsCut{}; // by sensitivity, strict to loose
    };
    const auto spokenGlued = [](const char* language, int speakers, unsigned seed) {
        CleanupCorpus::Options o = glued(language, speakers, seed);
        o.spokenFillers = true;
        return o;
    };
    const Row rows[] = {
        {glued("de", 2, 31), "de-DE"},       {glued("de", 3, 32), "de-DE"},       {glued("de", 3, 52), "de-DE"},
        {glued("de", 2, 81), "de-DE"},       {glued("en", 2, 31), "en-US"},       {glued("en", 3, 32), "en-US"},
        {glued("en", 2, 63), "en-US"},       {glued("en", 3, 84), "en-US"},       {spokenGlued("de", 2, 41), "de-DE"},
        {spokenGlued("de", 3, 32), "de-DE"}, {spokenGlued("en", 2, 41), "en-US"}, {spokenGlued("en", 3, 84), "en-US"},
        // An "erm" glued to the start of "bread", its cut ending 7 ms before the word (the score's guard is 10 ms).
        {spokenGlued("en", 2, 91), "en-US", {0, 1, 1}},
    };
    for (const auto& row : rows) {
        CorpusSession studio(row.corpus);
        SCOPED_TRACE(row.corpus.language + " seed " + std::to_string(row.corpus.seed));
        FillerTokensOverGluedWords recognizer(studio);
        PipelineCancellation cancel;
        const auto m = measure(studio.session, FillerSettings{}, studio.root, row.locale, &recognizer, cancel, {});
        EXPECT_FALSE(recognizer.hidden.empty());
        for (const bool closeGaps : {true, false}) {
            FillerSettings settings;
            settings.closeGaps = closeGaps;
            for (std::size_t k = 0; k < 3; ++k) {
                const auto sensitivity = PodcastCore::allSensitivities()[k];
                settings.sensitivity = sensitivity;
                const Score s = score(studio, plan(m, settings));
                std::cout << row.corpus.language << " " << row.corpus.seed
                          << (closeGaps ? " closing gaps, " : " in place, ") << PodcastCore::title(sensitivity)
                          << ": " << s << "\n";
                EXPECT_EQ(static_cast<int>(s.wordsCut.size()), row.wordsCut[k])
                    << PodcastCore::title(sensitivity) << ": " << s;
            }
        }
    }
}

namespace {

// A position of the session before the gap-closing cuts, after them.
std::int64_t closedUp(std::int64_t p, const std::vector<PodcastCore::EditRange>& ripple) {
    std::int64_t removed = 0;
    for (const auto& r : ripple)
        removed += std::clamp<std::int64_t>(p - r.lower, 0, r.length());
    return p - removed;
}

} // namespace

// Two microphones with −20 dB of each other's voice: after the removal, exact digital silence of 5 ms
// or more lies only inside a track's own in-place cut; the other microphone keeps its room tone.
TEST(FillerRemovalAudio, NoCutLeavesDigitalSilenceOnAnotherTrack) {
    CorpusSession studio({"de", 60, 2, 1});
    PipelineCancellation cancel;
    const auto m = measure(studio.session, FillerSettings{}, studio.root, "de-DE", nullptr, cancel, {});
    for (const bool closeGaps : {true, false}) {
        FillerSettings settings;
        settings.closeGaps = closeGaps;
        const auto p = plan(m, settings);
        const auto ripple = p.ripple({});
        const auto own = p.inPlace({});
        const std::int64_t fade = PodcastCore::frames(settings.fadeSeconds);
        ASSERT_FALSE(p.candidates.empty());
        const auto cut = PodcastCore::FillerRemoval::apply(p, {}, studio.session);
        for (int t = 0; t < 2; ++t) {
            const auto& track = cut.tracks.items()[static_cast<std::size_t>(t)];
            const auto file = studio.root / ("removed-" + std::to_string(t) + std::to_string(closeGaps) + ".f32");
            AutopilotCore::PortableMixer::renderVoice(track, cut, studio.root, file, cancel);
            const AutopilotCore::FloatAudio audio(file, 1);
            std::vector<EditRange> holes;
            if (auto it = own.find(track.id); it != own.end())
                for (const auto& r : it->second)
                    holes.emplace_back(closedUp(r.lower, ripple), closedUp(r.upper, ripple));
            const float* x = audio.samples();
            for (std::int64_t i = 0; i < audio.frames();) {
                std::int64_t j = i;
                while (j < audio.frames() && x[j] == 0.0F)
                    ++j;
                if (j - i >= 240) {
                    // A fade that ends on zero belongs to its cut.
                    const bool inHole = std::any_of(holes.begin(), holes.end(), [&](const EditRange& h) {
                        return h.lower - fade <= i && j <= h.upper + fade;
                    });
                    EXPECT_TRUE(inHole) << "track " << t << (closeGaps ? " closing gaps" : " in place")
                                        << ": " << static_cast<double>(j - i) / 48 << " ms of zeros at "
                                        << static_cast<double>(i) / 48000 << " s";
                }
                i = std::max(j, i + 1);
            }
        }
    }
}


namespace {

struct BadInput {
    const char* name;
    std::function<void(CorpusSession&)> spoil;
    std::string error; // empty when the measurement runs
    bool speech;       // the corpus' words are still heard
    bool asClean = false; // finds the clean corpus' fillers, ± 1
};

// Rewrites every microphone's media through `f`.
void rewrite(CorpusSession& studio, const std::function<float(float)>& f) {
    for (std::size_t t = 0; t < studio.corpus.tracks.size(); ++t) {
        std::vector<float> samples = studio.corpus.tracks[t];
        for (float& x : samples)
            x = f(x);
        AutopilotFixture::writeFloats(studio.root / "Media" / ("asset" + std::to_string(t + 1) + ".f32"),
                                      samples);
    }
}

PodcastCore::Track& trackAt(CorpusSession& studio, std::size_t t) {
    return studio.session.tracks.mutableItems()[t];
}

} // namespace

// Media and sessions a producer may bring: the measurement gives the Part's text or runs, and no cut
// leaves the clip that holds its sound nor touches a word.
TEST(FillerBadInput, EachCaseEndsWithItsTextAndCutsOnlyInsideClips) {
    const std::vector<BadInput> cases = {
        {"silence only", [](CorpusSession& s) { rewrite(s, [](float) { return 0.0F; }); }, "", false},
        {"a clip of 1 ms",
         [](CorpusSession& s) {
             auto& clip = trackAt(s, 0).clips.mutableItems()[0];
             clip.start = 48000;
             clip.offset = 48000;
             clip.length = 48;
             s.session.tracks.mutableItems().pop_back();
         },
         "", false},
        {"clipped speech at 0 dBFS",
         [](CorpusSession& s) { rewrite(s, [](float x) { return std::clamp(x * 20.0F, -1.0F, 1.0F); }); }, "",
         true},
        {"DC offset", [](CorpusSession& s) { rewrite(s, [](float x) { return x + 0.2F; }); }, "", true, true},
        {"every track muted",
         [](CorpusSession& s) {
             trackAt(s, 0).mute = true;
             trackAt(s, 1).mute = true;
         },
         "Keine hörbare Mikrofonspur mit Clips. Füllwörter werden auf den Mikrofonspuren gesucht.", false},
        {"one track muted", [](CorpusSession& s) { trackAt(s, 1).mute = true; }, "", true},
        {"fillers at the very end and start of a clip",
         [](CorpusSession& s) {
             std::vector<Span> fillers;
             for (const auto& f : s.corpus.of(Span::Kind::filler))
                 if (f.track == 0)
                     fillers.push_back(f);
             ASSERT_GE(fillers.size(), 2U);
             auto& clips = trackAt(s, 0).clips.mutableItems();
             auto second = clips[0];
             clips[0].length = fillers[0].end;
             second.id = Base::UUID::random();
             second.start = second.offset = fillers[1].start;
             second.length = s.corpus.frames() - fillers[1].start;
             clips.push_back(second);
         },
         "", true},
    };
    // The fillers removed from the unspoilt corpus, closing gaps and in place.
    std::map<bool, int> clean;
    {
        CorpusSession studio({"de", 60, 2, 1});
        PipelineCancellation cancel;
        const auto m = measure(studio.session, FillerSettings{}, studio.root, "de-DE", nullptr, cancel, {});
        for (const bool closeGaps : {true, false}) {
            FillerSettings settings;
            settings.closeGaps = closeGaps;
            clean[closeGaps] = score(studio, plan(m, settings)).removed;
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorpusSession studio({"de", 60, 2, 1});
        c.spoil(studio);
        PipelineCancellation cancel;
        std::string error;
        std::optional<PodcastCore::FillerMeasurement> m;
        try {
            m = measure(studio.session, FillerSettings{}, studio.root, "de-DE", nullptr, cancel, {});
        } catch (const PodcastCore::PodcastError& e) {
            error = e.message();
        }
        EXPECT_EQ(error, c.error);
        if (!m)
            continue;
        for (const bool closeGaps : {true, false}) {
            FillerSettings settings;
            settings.closeGaps = closeGaps;
            const auto p = plan(*m, settings);
            for (const auto& candidate : p.candidates) {
                const auto& track = *std::find_if(
                    studio.session.tracks.items().begin(), studio.session.tracks.items().end(),
                    [&](const PodcastCore::Track& t) { return t.id == candidate.track; });
                EXPECT_FALSE(track.mute);
                const bool inside = std::any_of(track.clips.begin(), track.clips.end(), [&](const auto& clip) {
                    return clip.start <= candidate.cut.lower && candidate.cut.upper <= clip.end();
                });
                EXPECT_TRUE(inside) << static_cast<double>(candidate.cut.lower) / 48000 << "–"
                                    << static_cast<double>(candidate.cut.upper) / 48000 << " s";
            }
            if (c.speech) {
                const Score s = score(studio, p);
                std::cout << c.name << (closeGaps ? " closing gaps: " : " in place: ") << s << "\n";
                EXPECT_TRUE(s.wordsCut.empty()) << s;
                if (c.asClean) {
                    EXPECT_NEAR(s.removed, clean.at(closeGaps), 1) << s;
                }
            } else {
                EXPECT_TRUE(p.candidates.empty());
            }
            EXPECT_NO_THROW(PodcastCore::FillerRemoval::apply(p, {}, studio.session));
        }
    }
}
