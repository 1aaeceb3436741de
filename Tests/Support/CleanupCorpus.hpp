#pragma once

// Speech for the cleanup scores, made by espeak-ng's library with every boundary known: each speaker's
// microphone track at 48 kHz holds that speaker's sentences (word spans from espeak-ng's word events),
// fillers of three kinds (spoken "äh"/"ähm"/"um"/"uh", a held vowel, a hum), breaths, pauses of 0.3–4 s,
// room tone and the other speakers' voices as bleed. Deterministic for one set of options.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CleanupCorpus {

inline constexpr std::int64_t rate = 48000;

struct Span {
    enum class Kind { word, filler, breath, pause };
    Kind kind = Kind::word;
    int track = 0; // the speaker's microphone; -1 for a pause, which holds on every track
    std::int64_t start = 0;
    std::int64_t end = 0; // exclusive
    std::string text;     // the word, the filler ("äh", "um", "held", "hum", …); empty otherwise
};

struct Options {
    std::string language = "de"; // "de" or "en"
    double seconds = 60;
    int speakers = 2;
    unsigned seed = 1;
    double bleedDB = -20;                      // every other speaker on each microphone
    std::vector<double> roomDB{-52, -58, -55}; // room tone per microphone, RMS dBFS
    bool midSentenceFillers = true;            // fillers between two words of a sentence as well
    // Two of three of those fillers without a pause on one side: right after the word before ("Bergen-äh")
    // or right before the word after.
    bool gluedFillers = false;
    // Every filler spoken by espeak-ng with its voice's own prosody (it falls like a word said alone, up to
    // 7 semitones) and more kinds ("öh", "hm"; "erm", "hmm"), instead of near-monotone ones, held vowels
    // and hums.
    bool spokenFillers = false;
    // Every word spoken alone, at one of three rates, with 40–160 ms between the words of a sentence: each
    // word falls like a statement, as a filler said alone does.
    bool wordsAlone = false;
};

struct Corpus {
    std::vector<std::vector<float>> tracks; // mono, 48 kHz, all of one length
    std::vector<Span> spans;                // by start

    std::int64_t frames() const { return tracks.empty() ? 0 : static_cast<std::int64_t>(tracks[0].size()); }
    std::vector<Span> of(Span::Kind kind) const;
};

// Throws std::runtime_error when espeak-ng or its voices are missing. espeak-ng carries a little state
// from one utterance to the next, so the same options give the same corpus only in a fresh process:
// tests make theirs with the cleanup-corpus tool and read it back.
Corpus make(const Options& options);
Corpus read(const std::filesystem::path& folder);

// track1.f32, track2.f32 … (headerless float32 little-endian) and layout.tsv (kind, track, start, end, text).
void write(const Corpus& corpus, const std::filesystem::path& folder);

std::string name(Span::Kind kind);

} // namespace CleanupCorpus
