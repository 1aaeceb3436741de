// Words of a track computed through its clips: the cost must grow with the words, not with words × clips.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace PodcastCore;

namespace {

// Measures how transcript words are mapped through the clips of a track, and what an editor
// document built from them costs. Every benchmark gets its session from studio(), whose two
// arguments are the word and clip counts given at registration. TranscriptEdits::tokens turns that
// session into the track's words, which are either the timed result themselves or the untimed
// input of a TranscriptDocument.
Base::UUID numberedID(std::uint64_t n, std::uint8_t family) {
    Base::UUID id;
    id.bytes.fill(0);
    id.bytes[0] = family;
    // Writes n with its lowest byte last, into bytes 8 to 15. For n = 300 (0x012C), byte 14
    // becomes 0x01 and byte 15 becomes 0x2C.
    for (int i = 0; i < 8; ++i)
        id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

// One asset with `words` words, 0.2 s apart, heard through `clips` consecutive clips that each leave a
// little of the source out, moved apart on the timeline.
Session studio(std::int64_t words, std::int64_t clips) {
    constexpr std::int64_t spacing = 9600;
    Session s = Session::podcast();
    Base::UUID asset = numberedID(1, 0xA0);
    // The extra 48,000 frames keep the asset longer than its last word, which ends 3,600 frames
    // before words × spacing.
    std::int64_t frames = words * spacing + 48000;
    s.assets =
        std::vector<AudioAsset>{AudioAsset::make(asset, asset.text() + ".f32", "Aufnahme", frames, 1, {})};
    std::vector<TranscriptWord> list;
    list.reserve(static_cast<std::size_t>(words));
    for (std::int64_t i = 0; i < words; ++i)
        list.push_back({numberedID(static_cast<std::uint64_t>(i), 0xB0), "Wort" + std::to_string(i % 97),
                        i * spacing, i * spacing + 6000, 0.9});
    s.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(asset, "Bench", "de-DE", std::move(list), false, {}, std::nullopt)};
    // With 20,000 words and 100 clips this is 1,920,000 frames, or 200 words per clip. Each clip
    // starts 1,000 frames into its share, and so inside that share's first word, and is 2,000
    // frames shorter than the share. On the timeline the clips are then 6,800 frames apart.
    std::int64_t perClip = words * spacing / clips;
    std::vector<Clip> placed;
    for (std::int64_t c = 0; c < clips; ++c)
        placed.push_back(Clip::make(numberedID(static_cast<std::uint64_t>(c), 0xC0), asset, "Clip",
                                    c * (perClip + 4800), c * perClip + 1000, perClip - 2000, 0, 0, 0));
    // Needs Session::podcast() to provide at least one track. The benchmarks read the words back
    // from this same track 0.
    s.tracks[0].clips = std::move(placed);
    return s;
}

void TrackWords(benchmark::State& state) {
    Session s = studio(state.range(0), state.range(1));
    Base::UUID track = std::as_const(s.tracks)[0].id;
    std::size_t count = 0;
    for (auto _ : state) {
        auto tokens = TranscriptEdits::tokens(s, track);
        count = tokens.size();
        benchmark::DoNotOptimize(tokens.data());
    }
    state.counters["tokens"] = static_cast<double>(count);
}
// Each pair keeps 200 words per clip. From the first to the last pair the words grow tenfold but
// words × clips a hundredfold, so the times show which of the two the cost follows.
BENCHMARK(TrackWords)
    ->Args({20000, 100})
    ->Args({50000, 250})
    ->Args({100000, 500})
    ->Args({200000, 1000})
    ->Unit(benchmark::kMillisecond);

// A long word under the start of every clip: the walk back of the index is the worst case here.
void TrackWordsLongWordFirst(benchmark::State& state) {
    Session s = studio(state.range(0), state.range(1));
    auto& words = s.sourceTranscripts[0].words;
    // Only the end moves, so the words stay ordered by start. With 20,000 words the first one now
    // ends at 191,996,400, beyond the source start of the last clip at 190,081,000, and thus
    // reaches into every clip.
    words[0].end = words.back().end;
    Base::UUID track = std::as_const(s.tracks)[0].id;
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptEdits::tokens(s, track).data());
}
BENCHMARK(TrackWordsLongWordFirst)->Args({20000, 100})->Args({200000, 1000})->Unit(benchmark::kMillisecond);

void EditorDocument(benchmark::State& state) {
    Session s = studio(state.range(0), state.range(1));
    // Computed once outside the loop, so the timing covers building the document and its text but
    // not the mapping through clips.
    auto tokens = TranscriptEdits::tokens(s, std::as_const(s.tracks)[0].id);
    for (auto _ : state) {
        TranscriptDocument doc(tokens, {{std::as_const(s.tracks)[0].id, "Anna"}});
        benchmark::DoNotOptimize(doc.text().data());
    }
}
BENCHMARK(EditorDocument)->Args({20000, 100})->Args({200000, 1000})->Unit(benchmark::kMillisecond);

void ActiveIndex(benchmark::State& state) {
    Session s = studio(state.range(0), state.range(1));
    TranscriptDocument doc(TranscriptEdits::tokens(s, std::as_const(s.tracks)[0].id), {});
    std::int64_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.activeIndex(t));
        // 1,601 shares no factor with the modulus for either registered size, so t visits every
        // frame below it before repeating. The steps are about a sixth of the word spacing, which
        // lets lookups land in words as well as in gaps.
        t = (t + 1601) % (state.range(0) * 9600);
    }
}
BENCHMARK(ActiveIndex)->Args({20000, 100})->Args({200000, 1000});

} // namespace
