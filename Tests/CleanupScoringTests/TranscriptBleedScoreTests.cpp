/*
 * Builds a synthetic multi-microphone corpus and checks that bleed between microphones neither
 * duplicates transcribed words nor is confused by a DC offset. The first test writes each track to
 * a raw float file, gives a stub engine the word list each file would yield, runs the
 * transcription stage, exports an SRT and lets an embedded Python script compare its cues with the
 * corpus layout. The second asks the speech isolation code for bleed seconds on the same tracks
 * with and without the offset. Positions are frames at 48000 per second, and the stub's word lists
 * must be filled before the stage runs.
 */
#include "AutopilotCore/Analysis/SpeechTrackIsolation.hpp"
#include "AutopilotCore/Stages/TranscriptExport.hpp"
#include "AutopilotCore/Stages/TranscriptionStage.hpp"
#include "CorpusSession.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace CleanupScores;
using namespace AutopilotCore;
using PodcastCore::TranscriptWord;

namespace {

// A recognizer that hears every word of the corpus on every microphone, as whisper writes down a
// neighbour's bleed at −12 dB and above: where each microphone's file holds the word.
struct HearsEverything : TranscriptionEngine {
    // Keyed by track ID, with times in frames of that track's file rather than of the session, so
    // a late file's words carry its shift.
    std::map<Base::UUID, std::vector<TranscriptWord>> heard;
    std::string name() const override { return "Korpus"; }
    bool usesCloud() const override { return false; }
    std::vector<TranscriptWord> transcribe(const TranscriptionRequest& request, const PipelineCancellation&,
                                           const FractionCallback&) override {
        // A track without an entry throws std::out_of_range here instead of passing for a silent
        // one, so a wrong ID cannot look like an empty transcript.
        return heard.at(request.trackID);
    }
};

// The SRT against the corpus' words: each word once, on its speaker's track, within 20 ms of its time in
// the session (the late microphone's words through its sync edit).
constexpr const char* srtScore = R"(
import sys, re
layout, srt, frames = sys.argv[1], sys.argv[2], int(sys.argv[4])
shifts = [int(s) for s in sys.argv[3].split(',')]
words = []
for line in open(layout, encoding='utf-8'):
    kind, track, start, end, text = line.rstrip('\n').split('\t')
    t = int(track) - 1
    # A word pushed past the late file's end is not in that file.
    if kind == 'word' and int(end) + shifts[t] <= frames:
        words.append((t, int(start) / 48000, text))
count = [0] * len(words)
extra = 0
cues = open(srt, encoding='utf-8').read().strip().split('\n\n')
for block in cues:
    lines = block.split('\n')
    h, mi, s, ms = map(int, re.match(r'(\d+):(\d+):(\d+),(\d+) --> ', lines[1]).groups())
    at = h * 3600 + mi * 60 + s + ms / 1000
    speaker, text = lines[2].split(': ', 1)
    t = int(speaker.split(' ')[1]) - 1
    match = [k for k, w in enumerate(words) if w[0] == t and w[2] == text and abs(w[1] - at) <= 0.02]
    if match:
        count[match[0]] += 1
    else:
        extra += 1
        if extra <= 3:
            print('not a word of %s: %s at %.3f s' % (speaker, text, at))
print('words %d cues %d twice %d missing %d elsewhere %d' % (len(words), len(cues),
      sum(c > 1 for c in count), sum(c == 0 for c in count), extra))
)";

struct Case {
    int speakers;
    double bleedDB;
};

} // namespace

// The corpus' microphones with their speakers' bleed, one with a DC offset of 0.01 and the last 0.25 s
// late (its sync edit brings it back): the transcription stage keeps each word once, from its speaker's
// microphone, and the SRT says so.
TEST(TranscriptBleedScores, EachWordOnceOnItsSpeaker) {
    // The word lists below are built without looking at the level, so it changes just the audio
    // that the stage decides from.
    const std::vector<Case> cases = {{2, -20}, {2, -12}, {2, -6}, {3, -20}, {3, -12}, {3, -6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.speakers) + " microphones at " + std::to_string(c.bleedDB) + " dB");
        CleanupCorpus::Options options{"de", 60, c.speakers, 4};
        options.bleedDB = c.bleedDB;
        CorpusSession studio(options);
        const auto& corpus = studio.corpus;
        const std::size_t n = corpus.tracks.size();
        const std::int64_t late = 12000;
        std::vector<std::int64_t> shift(n, 0);
        // 12000 / 48000 is 0.25 s. With two or more tracks the late one is never track 0, so
        // lateness and DC offset fall on different microphones.
        shift[n - 1] = late;

        auto& session = studio.session;
        // The run has to exist before the loop, which appends sync edits through this optional.
        session.autopilot = PodcastCore::AutopilotRun::make(PodcastCore::ShowPreset(), {}, {});
        std::vector<VoiceInput> inputs;
        auto engine = std::make_shared<HearsEverything>();
        for (std::size_t t = 0; t < n; ++t) {
            std::vector<float> samples = corpus.tracks[t];
            if (t == 0)
                for (float& x : samples)
                    x += 0.01F;
            if (shift[t] > 0) {
                // Zeros go in front and the resize cuts as many frames off the end, so the file
                // keeps the corpus' length. A word whose shifted end lies past that length is left
                // out both of the stub's list and of the script's.
                samples.insert(samples.begin(), static_cast<std::size_t>(shift[t]), 0.0F);
                samples.resize(corpus.tracks[t].size());
            }
            const auto file = studio.root / ("voice" + std::to_string(t + 1) + ".f32");
            AutopilotFixture::writeFloats(file, samples);
            // Corpus track t, session track t and the number in the speaker's name have to agree:
            // the script takes the track from the word after the first space of the cue's speaker
            // and subtracts one.
            const auto& track = session.tracks.items()[t];
            inputs.push_back(VoiceInput{track, file, std::make_shared<const FloatAudio>(file, 1)});
            if (shift[t] > 0) {
                PodcastCore::SyncEdit edit;
                edit.trackID = track.id;
                // A word that starts at frame 96000 in the session is handed to the engine at
                // 108000. The script expects its cue at 2.000 s again, which holds only if this
                // offset is taken off.
                edit.offsetSamples = static_cast<double>(shift[t]);
                edit.accepted = edit.enabled = true;
                session.autopilot->syncEdits.push_back(edit);
            }
            // Taking the reference creates the entry even when no word follows, so the stub's
            // lookup finds it. The words are not filtered by speaker: each track gets its
            // neighbours' words too, and removing them is left to the stage.
            auto& words = engine->heard[track.id];
            for (const auto& w : corpus.of(Span::Kind::word))
                if (w.end + shift[t] <= corpus.frames())
                    words.push_back(TranscriptWord{Base::UUID::random(), w.text, w.start + shift[t],
                                                   w.end + shift[t], 0.9});
        }
        auto cancel = std::make_shared<PipelineCancellation>();
        PipelineContext context(studio.root, studio.root / "work", studio.root / "Export",
                                PodcastCore::ShowPreset(), inputs, engine, nullptr, cancel, false,
                                [](const PipelineProgress&) {});
        const auto result = TranscriptionStage().run(session, context);

        const auto srt = studio.root / "words.srt";
        TestSupport::writeFile(srt, TranscriptExport::srt(result.project));
        // The script splits this at the commas, one shift per track in track order: "0,0,12000"
        // for three microphones.
        std::string shifts;
        for (std::size_t t = 0; t < n; ++t)
            shifts += (t > 0 ? "," : "") + std::to_string(shift[t]);
        const auto scored = TestSupport::runPython(
            srtScore, {(studio.root / "corpus" / "layout.tsv").string(), srt.string(), shifts,
                        std::to_string(corpus.frames())},
            TestSupport::PythonErrors::InOutput);
        // A script that raises an exception exits with a nonzero code. The assertion then ends the
        // whole test, so the remaining cases do not run.
        ASSERT_EQ(scored.exitCode, 0) << scored.output;
        std::cout << c.speakers << " microphones, bleed " << c.bleedDB << " dB: " << scored.output;
        // With all three counts at zero, each expected word has exactly one cue and no cue is left
        // over. The totals before them vary with the corpus and are not pinned.
        EXPECT_NE(scored.output.find(" twice 0 missing 0 elsewhere 0"), std::string::npos) << scored.output;
    }
}

// Levelling gives no new gain in the seconds another microphone carries: a DC offset of 0.01 on one
// microphone finds the same seconds as without it, and bleed of −12 dB is found as bleed.
TEST(TranscriptBleedScores, LevellingFindsTheSameBleedWithADCOffset) {
    CleanupCorpus::Options options{"de", 60, 2, 4};
    options.bleedDB = -12;
    CorpusSession studio(options);
    const auto& corpus = studio.corpus;
    std::vector<std::shared_ptr<const FloatAudio>> plain, offset;
    for (std::size_t t = 0; t < corpus.tracks.size(); ++t) {
        std::vector<float> samples = corpus.tracks[t];
        const auto a = studio.root / ("plain" + std::to_string(t) + ".f32");
        // The plain file must be written before the offset is added, because both files come from
        // the same buffer.
        AutopilotFixture::writeFloats(a, samples);
        if (t == 0)
            for (float& x : samples)
                x += 0.01F;
        const auto b = studio.root / ("offset" + std::to_string(t) + ".f32");
        AutopilotFixture::writeFloats(b, samples);
        plain.push_back(std::make_shared<const FloatAudio>(a, 1));
        offset.push_back(std::make_shared<const FloatAudio>(b, 1));
    }
    const auto seconds = [](const std::vector<std::shared_ptr<const FloatAudio>>& files, std::size_t which) {
        std::vector<SpeechTrackIsolation::Microphone> mics;
        std::vector<double> references;
        for (const auto& f : files) {
            // The microphone gets a raw pointer. The shared pointers in the caller's vectors keep
            // the audio alive during the call.
            mics.push_back({f.get(), 0, 1});
            // The reference is measured anew for each set of files, so an offset that moved it
            // would show in the comparison below. Its index must match the microphone's.
            references.push_back(SpeechTrackIsolation::reference(*f));
        }
        PipelineCancellation cancel;
        return SpeechTrackIsolation::bleedSeconds(mics, references, which, cancel);
    };
    for (std::size_t t = 0; t < corpus.tracks.size(); ++t) {
        const auto without = seconds(plain, t);
        EXPECT_EQ(seconds(offset, t), without) << "track " << t + 1;
        // Seconds only the other speaker makes a sound in are bleed here.
        int others = 0, found = 0;
        for (std::size_t s = 0; s < without.size(); ++s) {
            // Half-open second: a span over frames 47000 to 49000 counts in seconds 0 and 1, one
            // that ends at 48000 only in second 0.
            const std::int64_t from = static_cast<std::int64_t>(s) * 48000, to = from + 48000;
            // Spans of any kind count, not just words. Those with a negative track belong to no
            // speaker here and set neither flag.
            bool mine = false, theirs = false;
            for (const auto& w : corpus.spans)
                if (w.track >= 0 && w.start < to && from < w.end)
                    (w.track == static_cast<int>(t) ? mine : theirs) = true;
            if (theirs && !mine) {
                ++others;
                // Flags in other seconds, such as silent ones or those with both speakers, are not
                // judged here.
                found += without[s];
            }
        }
        std::cout << "track " << t + 1 << ": bleed in " << found << " of " << others
                  << " seconds only the other speaker is heard in\n";
        EXPECT_EQ(found, others) << "track " << t + 1;
    }
}
