#pragma once

// The filler detection: the plan of candidates it makes from the settings and the measurement
// (FillerPlan.hpp), and its parts that the tests and the analyzer call.
//
// How the detection tells a filler from a word.
// A block is the track's own voice when it stands 3 dB over the other microphones (at close microphones a
// speaker's own voice stands only about 6 dB over its copy next door).
// A sound that touches a word without a pause is cut only up to the word's start or from its end, found in
// the block levels and spectral flux, with a 10 ms block between. A word after the sound begins also where
// the level rises 6 dB above the loudest the sound held (from the foot of that rise), or where the sound ends
// and a voice at another pitch rises 4 dB above it within 60 ms ("um garden"; one block more is kept). Where
// that boundary is not found, or speech touches the sound on both sides, the candidate is listed as unsure
// and cut only once ticked. Three shapes are a word's own and list the sound as unsure: the voice coming back
// within 150 ms of unvoiced sound at the pitch it left off ("Dann kam", also while the vowel after it still
// grows, or after a dip of 14 dB under the sound's loudest: "Ei-ne"); a drop into a pause with nothing voiced
// after it ("walked"); and, in what is left between the words found beside the sound, a fall of 10 dB within
// 80 ms that the voice climbs 8 dB out of again (a voiced stop: "aber").
//
// A hesitation said alone falls like a statement: a voice that rose out of a pause (its onset's first two
// blocks may be voiced at a pitch not yet settled) and held its vowel 150 ms may glide down smoothly (0.6
// semitones a block at most, across up to two unvoiced blocks, 7 below where it began; the line fitted to it
// 7.5) when it then falls silent, and a hum that goes on lower from such a vowel's last pitch into a pause
// joins it ("ähm"). Such a sound, and one too unsteady about its mean pitch but steady about a fall of up to
// 7 semitones, passes only with a pause on both sides that falls to the room's quiet within 30 ms (a word's
// soft end lies above it: "Sorte"; the decay may stop a block short of it, or touch it for a block before, a
// last bump of the voice), one of them 100 ms or longer (longer than a stop's closure inside a word: "day"); its
// cut keeps to it and its decay.
//
// A voice rising out of a pause (100 ms, or a breath of 200 ms and 30 ms of quiet after it) begins with a
// spectral jump against the quiet: the first two voiced blocks' change is left out of the sound's flux, unless
// the sound is as short as a short word (250 ms).
//
// A short sound (under 400 ms) whose pitch rises more than 0.75 semitones between pauses is a word said alone
// ("her", "was"), not a hesitation, which holds its pitch or lets it fall.
//
// A word stands among words: the track's own voice back within a word's gap (30 to 100 ms of quiet) beside a
// sound marks a word there. A sound under 250 ms with such a gap on both sides is a short word ("and", "on"); a
// rising sound after a pause with one after it leads on into the next word ("Sie wollte"); a falling sound
// under 400 ms with one on either side is a word said alone ("a"). None of them is a candidate. Beside such a
// gap "locker" loosens nothing: the sound passes only on normal's limits. For that and for the falling word the
// gap is also measured to the room's quiet, past the sound's soft end (60 ms at most, or a last bump), with the
// voice back within 100 ms of the quiet: a nasal's tail or a word's unvoiced onset ("a flat", "and good") is no
// pause.
//
// A word has a voice: an unvoiced stretch above the sound level that alone lies between a pause (100 ms) and
// the sound is the sound's own onset ("She", "her"), not a word it is glued to, so the sound is listed as
// unsure. A voice running into the sound through a dip of 10 dB or more (one unvoiced block at most) at the
// pitch it had, climbing 8 dB out of it, is a voiced stop inside a word ("über"): the sound is that word's
// next syllable and no candidate, before or after it.
//
// The limits weigh a sound's spectral change against its voice's median change, but never against less than 2
// dB a band (`ordinaryFlux`): the steady fillers of a smooth voice passed for changing sound.
//
// A heard word whose end the recognizer only estimated (whisper: `tails`) ends where a steady sound long
// enough for a filler begins after the word surely ended (40 ms + 40 ms a letter from its start), before the
// plan.
//
// whisper writes a filler late: a heard filler that begins inside a steady sound begins with it, and such a
// word ending in the sound ends at the sound's start. whisper also places the word before an unwritten filler
// late, over it: such a word whose start lies where the voice goes on unchanged inside a steady sound begins
// where the sound ends. A sound heard as a filler that runs on into a heard word beginning within 50 ms
// before to 60 ms after its end has found that word's onset, as a pitch change would; an onset found at the
// sound's end moves to the first spectral jump in its last 40 ms (a soft "th"). A heard word just past a
// short quiet after the sound sets it apart as a pause does; under a heard filler, a dip before the pause
// where no heard word begins is the filler's own.
//
// Such a late word keeps its place when what would be left of it after the sound is shorter than its sure
// part (40 ms and 40 ms a letter, 80 ms at the least): it began in the sound, its own vowel ("Die" heard 0.2
// s late).
//
// whisper may also write filler tokens over a word and the filler glued to it ("them hmm"), the word not at
// all: its tokens say where no word was heard, never that a sound is a filler. Under a heard filler, voice that
// alone lies between a pause and the sound, parted from it by a spectral jump at the sound's onset, is a word's
// first consonant ("th") and the sound its vowel: the cut may not reach before that onset, and the sound is
// listed as unsure.
//
// Last, a cut keeps its fades off the words as well (an in-place cut's fade on its track, half a gap-closing
// cut's crossfade on every track; `FillerRemoval` lays them over the kept sound beside the cut), and off each
// track's own voice outside the sound: runs of blocks above its quiet and no more than 3 dB under the loudest
// other microphone with a voiced block among them (breath is no word), one block wider, since a recogniser's
// word times can miss a word entirely. On the sound's track a run touching the sound counts only when longer
// than two blocks and as loud as the voice's sounds, or voiced 2 semitones or more from the sound's pitch (a
// word's last vowel fading into a glued filler); else it is the sound's own glide or decay. A word's edge
// inside the sound itself is an estimate: the cut keeps off it, its fade may lie on the sound.

#include "PodcastCore/Cleanup/FillerPlan.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

namespace FillerDetection {

inline constexpr std::int64_t blockFrames = 480;

// The detection limits of one sensitivity.
struct Limits {
    std::int64_t shortest = 0; // blocks, inclusive
    std::int64_t longest = 0;  // blocks, inclusive
    float spread = 0;          // semitones
    float flux = 0;            // relative spectral flux
    float level = 0;           // dB relative to the track's speech level
    double wordShare = 0;
};
Limits limits(FillerSettings::Sensitivity sensitivity);

struct Reference {
    float speech = 0;
    float floor = 0;
    float quiet = 0;
    float sound = 0;
    bool operator==(const Reference&) const = default;
};

struct Sound {
    std::int64_t a = 0;
    std::int64_t b = 0; // exclusive
    float pitch = 0;
    float spread = 0;
    float flux = 0;
    float level = 0;
    float wordShare = 0;
    bool glided = false; // held together by a falling pitch: a hesitation said alone, or a word's vowel
    bool operator==(const Sound&) const = default;
};

struct Segmentation {
    std::vector<Sound> sounds;
    std::vector<bool> voiced;
    std::vector<float> flux; // unsmoothed
    std::vector<bool> joint; // the change between two parts joined into one sound (the "ä" and "m" of "ähm")
};

// Never fails; an empty plan when nothing qualifies.
FillerPlan plan(const FillerMeasurement& measurement, const FillerSettings& settings);
// The protected last part of a recognised word given in session seconds.
std::optional<EditRange> core(double start, double end, const std::string& text);
// The part of a word's core after the shortest time its letters can be spoken in from its start (session
// seconds); none when the core ends before.
std::optional<EditRange> tail(double start, const EditRange& core, const std::string& text);
// A hesitation the recognizer or the transcript spells as a word ("äh", "ähm", "um", "uh", "hmm" …):
// it is what the removal looks for, so it protects nothing. Case, punctuation and held letters do not
// matter; "er" and "erm" are fillers in English only.
bool isFillerWord(const std::string& text, const std::string& locale);

std::optional<Reference> reference(const std::vector<float>& levels, const std::vector<float>& others);
// The upper middle of the sorted values; 0 for none.
float median(std::vector<float> values);
// `heardStarts`: the blocks where the recognizer heard a word begin.
Segmentation sounds(const FillerMeasurement::Voice& voice, const std::vector<float>& levels,
                    const std::vector<float>& others, const Reference& reference,
                    const std::vector<std::int64_t>& heardStarts = {});
std::optional<EditRange> shape(const EditRange& cut, const EditRange& sound,
                               const std::vector<EditRange>& words,
                               const std::optional<std::vector<EditRange>>& coverage);

} // namespace FillerDetection

} // namespace PodcastCore
