#include "PodcastCore/Cleanup/FillerWords.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/Cleanup/CleanupMath.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <queue>

namespace PodcastCore {

// ---- settings ----

FillerSettings FillerSettings::make(Sensitivity sensitivity, bool closeGaps, double crossfadeSeconds,
                                    double fadeSeconds, AssistantTracks tracks, bool selectionOnly,
                                    std::optional<std::vector<Base::UUID>> trackIDs,
                                    std::optional<EditRange> range) {
    FillerSettings s;
    s.sensitivity = sensitivity;
    s.closeGaps = closeGaps;
    s.crossfadeSeconds = crossfadeSeconds;
    s.fadeSeconds = fadeSeconds;
    s.tracks = std::move(tracks);
    s.selectionOnly = selectionOnly;
    s.trackIDs = std::move(trackIDs);
    s.range = range;
    return s;
}

std::optional<std::string> FillerSettings::outOfRange() const {
    if (!crossfadeRange.contains(crossfadeSeconds))
        return "Der Crossfade liegt zwischen 0 und 50 ms, nicht bei " + milliseconds(crossfadeSeconds) + ".";
    if (!fadeRange.contains(fadeSeconds))
        return "Die Fades liegen zwischen 1 und 50 ms, nicht bei " + milliseconds(fadeSeconds) + ".";
    return std::nullopt;
}

std::string FillerSettings::milliseconds(double seconds) {
    return CleanupMath::roundedText(seconds * 1000) + " ms";
}

bool FillerSettings::measuresLike(const FillerSettings& other) const {
    return trackIDs == other.trackIDs && range == other.range;
}

std::array<FillerSettings::Sensitivity, 3> allSensitivities() {
    using S = FillerSettings::Sensitivity;
    return {S::strict, S::normal, S::loose};
}

std::string wireName(FillerSettings::Sensitivity sensitivity) {
    switch (sensitivity) {
    case FillerSettings::Sensitivity::strict:
        return "strict";
    case FillerSettings::Sensitivity::normal:
        return "normal";
    case FillerSettings::Sensitivity::loose:
        return "loose";
    }
    return "normal";
}

std::optional<FillerSettings::Sensitivity> sensitivityFromWireName(const std::string& name) {
    for (auto s : allSensitivities())
        if (wireName(s) == name)
            return s;
    return std::nullopt;
}

std::string title(FillerSettings::Sensitivity sensitivity) {
    switch (sensitivity) {
    case FillerSettings::Sensitivity::strict:
        return "streng";
    case FillerSettings::Sensitivity::normal:
        return "normal";
    case FillerSettings::Sensitivity::loose:
        return "locker";
    }
    return "normal";
}

// ---- plan queries ----

bool FillerPlan::cuts(const FillerCandidate& c, const std::set<std::int64_t>& excluding) const {
    return excluding.count(c.id) == 0 && (c.unsure.empty() || accepted.count(c.id) > 0);
}

std::vector<FillerCandidate> FillerPlan::chosen(const std::set<std::int64_t>& excluding) const {
    std::vector<FillerCandidate> result;
    for (const auto& c : candidates)
        if (cuts(c, excluding))
            result.push_back(c);
    return result;
}

std::int64_t FillerPlan::count(const std::set<std::int64_t>& excluding) const {
    std::int64_t n = 0;
    for (const auto& c : candidates)
        n += cuts(c, excluding) ? 1 : 0;
    return n;
}

std::vector<EditRange> FillerPlan::ripple(const std::set<std::int64_t>& excluding) const {
    std::vector<EditRange> result;
    for (const auto& c : candidates)
        if (cuts(c, excluding) && !c.inPlace)
            result.push_back(c.cut);
    return result;
}

std::map<Base::UUID, std::vector<EditRange>>
FillerPlan::inPlace(const std::set<std::int64_t>& excluding) const {
    std::map<Base::UUID, std::vector<EditRange>> result;
    for (const auto& c : candidates)
        if (cuts(c, excluding) && c.inPlace)
            result[c.track].push_back(c.cut);
    return result;
}

std::int64_t FillerPlan::soundFrames(const std::set<std::int64_t>& excluding) const {
    std::int64_t sum = 0;
    for (const auto& c : candidates)
        if (cuts(c, excluding))
            sum = CleanupMath::saturatingAdd(sum, c.sound.length());
    return sum;
}

std::int64_t FillerPlan::savedFrames(const std::set<std::int64_t>& excluding) const {
    std::int64_t sum = 0;
    for (const auto& r : ripple(excluding))
        sum = CleanupMath::saturatingAdd(sum, r.length());
    return sum;
}

// ---- detection ----

namespace FillerDetection {

Limits limits(FillerSettings::Sensitivity sensitivity) {
    switch (sensitivity) {
    case FillerSettings::Sensitivity::strict:
        return {25, 70, 0.9f, 0.65f, -9.0f, 0.1};
    case FillerSettings::Sensitivity::normal:
        return {20, 80, 1.2f, 0.75f, -12.0f, 0.3};
    case FillerSettings::Sensitivity::loose:
        return {16, 120, 1.5f, 0.85f, -15.0f, 0.6};
    }
    return {20, 80, 1.2f, 0.75f, -12.0f, 0.3};
}

namespace {

// Letters count once, digits three times (a number is spoken as several syllables).
std::int64_t spokenWeight(const std::string& text) {
    std::int64_t weight = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        if (n == 0) {
            ++i;
            continue;
        }
        i += n;
        const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
        if (u_isalpha(static_cast<UChar32>(c)))
            weight += 1;
        else if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
            weight += 3;
    }
    return weight;
}

} // namespace

std::optional<EditRange> core(double start, double end, const std::string& text) {
    if (!std::isfinite(start) || !std::isfinite(end) || !(end > start) || !(end >= 0))
        return std::nullopt;
    const std::int64_t weight = spokenWeight(text);
    if (weight == 0)
        return std::nullopt;
    const double length = std::max(0.15, 0.06 + 0.075 * static_cast<double>(weight));
    const double coreStart = std::max(start, end - length);
    return EditRange(frames(coreStart), frames(end));
}

std::optional<EditRange> tail(double start, const EditRange& core, const std::string& text) {
    if (!std::isfinite(start))
        return std::nullopt;
    // 40 ms and 40 ms a letter: faster than a word is spoken even in quick speech.
    const std::int64_t surely =
        std::max(core.lower, frames(start + 0.04 + 0.04 * static_cast<double>(spokenWeight(text))));
    if (!(surely < core.upper))
        return std::nullopt;
    return EditRange(surely, core.upper);
}

bool isFillerWord(const std::string& text, const std::string& locale) {
    // Lower case, letters only, runs of one letter as one ("ähhm", "hmmm", "ummm").
    std::u32string letters;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        i += n == 0 ? 1 : n;
        if (n == 0 || !u_isalpha(static_cast<UChar32>(c)))
            continue;
        const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        if (letters.empty() || letters.back() != lower)
            letters.push_back(lower);
    }
    static const std::set<std::u32string> fillers = {U"äh", U"ähm", U"öh", U"öhm", U"eh",  U"ehm", U"hm",
                                                     U"mh", U"m",   U"um", U"uh",  U"uhm", U"ah"};
    // "er" is a pronoun in German.
    if (locale.rfind("en", 0) == 0 && (letters == U"er" || letters == U"erm"))
        return true;
    return fillers.count(letters) > 0;
}

float median(std::vector<float> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // NaN sorts last, so the order stays strict and weak.
    std::nth_element(values.begin(), middle, values.end(),
                     [](float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    return *middle;
}

std::optional<Reference> reference(const std::vector<float>& levels, const std::vector<float>& others) {
    std::vector<float> all;
    std::vector<float> dominant;
    all.reserve(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const float v = levels[i];
        if (!(v > -199.0f))
            continue;
        all.push_back(v);
        if (i < others.size() && v > -60.0f && v - others[i] >= 6.0f)
            dominant.push_back(v);
    }
    if (dominant.size() < 20)
        return std::nullopt;
    std::sort(all.begin(), all.end());
    std::sort(dominant.begin(), dominant.end());
    Reference r;
    r.speech = dominant[dominant.size() / 2];
    r.floor = all[all.size() / 10];
    r.quiet = std::max(r.floor + 6.0f, r.speech - 30.0f);
    r.sound = std::max(r.quiet, r.speech - 15.0f);
    return r;
}

namespace {

// The fall of a hesitation said alone (semitones), and the most its pitch moves from one block to the next.
constexpr float fillerFall = 7.0f;
constexpr float glideStep = 0.6f;
// A sound whose pitch rises more than this over its course (semitones), and shorter than that (blocks),
// stands between pauses as a word said alone.
constexpr float fillerRise = 0.75f;
constexpr std::int64_t risingWordBlocks = 40;
// A sound shorter than this (blocks) is as short as a short word ("and", "on").
constexpr std::int64_t shortWordBlocks = 25;
// A block is the track's own voice when it stands this far (dB) over the other microphones: at close
// microphones (bleed at -6 dB) a speaker's own voice stands only about 6 dB over its copy next door, and the
// copy as far under it.
constexpr float ownVoiceDominance = 3.0f;
// A voice dipping this far (dB) under the sound's loudest and coming back at the pitch it left is its word
// going on past a consonant's closure ("Ei-ne"), not a word glued after a filler.
constexpr float closureDip = 14.0f;
// A word's unvoiced onset ("f", "s") lasts up to this many blocks before its voice; a breath lasts longer.
constexpr std::int64_t fricativeBlocks = 10;
// The spectral change of a voice's first blocks out of a pause is measured against the quiet before it.
constexpr std::int64_t onsetFluxBlocks = 2;
// Unvoiced sound this long (blocks) is a breath: longer than a word's unvoiced onset or end.
constexpr std::int64_t breathBlocks = 2 * fricativeBlocks;

float semitone(float f0) {
    return 12.0f * std::log2(std::max(1.0f, f0) / 100.0f);
}

float middleOfThree(float a, float b, float c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The upper middle of a growing list in O(log n) per value.
class RunningMedian {
  public:
    void add(float v) {
        if (!upper_.empty() && v < upper_.top())
            lower_.push(v);
        else
            upper_.push(v);
        // upper holds count − count / 2 values, so its smallest is element count / 2 of the sorted list
        while (upper_.size() > lower_.size() + 1) {
            lower_.push(upper_.top());
            upper_.pop();
        }
        while (lower_.size() > upper_.size()) {
            upper_.push(lower_.top());
            lower_.pop();
        }
    }
    float value() const { return upper_.empty() ? 0.0f : upper_.top(); }

  private:
    std::priority_queue<float> lower_;
    std::priority_queue<float, std::vector<float>, std::greater<float>> upper_;
};

float rangePitch(const std::vector<float>& tones, const std::vector<bool>& voiced, std::int64_t a,
                 std::int64_t b) {
    std::vector<float> values;
    for (std::int64_t i = a; i < b; ++i)
        if (voiced[static_cast<std::size_t>(i)])
            values.push_back(tones[static_cast<std::size_t>(i)]);
    return median(std::move(values));
}

} // namespace

Segmentation sounds(const FillerMeasurement::Voice& voice, const std::vector<float>& levels,
                    const std::vector<float>& others, const Reference& reference,
                    const std::vector<std::int64_t>& heardStarts) {
    const std::size_t n = std::min(
        {voice.f0.size(), voice.aperiodicity.size(), voice.flux.size(), levels.size(), others.size()});
    Segmentation result;
    result.voiced.resize(n);
    std::vector<float> tones(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float f0 = voice.f0[i];
        result.voiced[i] = voice.aperiodicity[i] < 0.25f && f0 > 65.0f && f0 < 420.0f &&
                           levels[i] > reference.speech - 25.0f && levels[i] - others[i] >= ownVoiceDominance;
        tones[i] = semitone(f0);
    }
    result.flux.assign(voice.flux.begin(), voice.flux.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<float> smoothed = result.flux;
    if (n > 2)
        for (std::size_t i = 1; i + 1 < n; ++i)
            smoothed[i] = middleOfThree(result.flux[i - 1], result.flux[i], result.flux[i + 1]);

    constexpr std::size_t quietBlocks = 3;
    // A voice's first blocks may be voiced at a pitch not yet settled; a falling voice may lose its voicing
    // for as long before it goes on lower.
    constexpr std::size_t onsetBlocks = 2;
    // A hesitation holds its vowel before it falls; a word's vowel falls sooner ("im").
    constexpr std::size_t heldBlocks = 15;
    // The voice falls silent within a few blocks of b and stays at the room's quiet for a pause.
    const auto pauseAfter = [&](std::size_t b) {
        std::size_t quiet = 0;
        for (std::size_t k = b; k < n && k < b + 6 + quietBlocks; ++k) {
            if (levels[k] <= reference.quiet) {
                if (++quiet >= quietBlocks)
                    return true;
            } else if (result.voiced[k]) {
                return false;
            } else {
                quiet = 0; // a last unvoiced bump of the decay between quiet blocks
            }
        }
        return b + quiet >= n;
    };
    // The same before a: the voice rises out of a pause (its onset's blocks apart from the sound).
    const auto pauseBefore = [&](std::size_t a) {
        std::size_t quiet = 0;
        for (std::size_t k = a; k-- > 0 && k + 6 + quietBlocks > a;) {
            if (levels[k] <= reference.quiet) {
                if (++quiet >= quietBlocks)
                    return true;
            } else if (quiet > 0 || (result.voiced[k] && k + onsetBlocks < a)) {
                return false;
            }
        }
        return quiet >= a;
    };
    // A hesitation said alone falls like a statement into a pause: from block j the voice glides down
    // smoothly, block by block, no further than a filler falls from where it began, and then falls silent.
    // The end of that glide, or 0.
    const auto glideIntoPause = [&](std::size_t j, float median, float previous, float first) -> std::size_t {
        std::size_t end = j;
        for (std::size_t k = j, gap = 0; k < n;) {
            if (!result.voiced[k]) {
                if (++gap > onsetBlocks)
                    break;
                ++k;
                continue;
            }
            if (!(smoothed[k] <= 5.0f && tones[k] < median + 0.5f &&
                  std::fabs(tones[k] - previous) <= glideStep * static_cast<float>(gap + 1) &&
                  first - tones[k] <= fillerFall))
                break;
            previous = tones[k++];
            end = k;
            gap = 0;
        }
        return end > j && pauseAfter(end) ? end : 0;
    };

    result.joint.assign(n, false);
    std::vector<Sound> runs;
    std::size_t i = 0;
    while (i < n) {
        if (!result.voiced[i]) {
            ++i;
            continue;
        }
        RunningMedian list;
        list.add(tones[i]);
        const float first = tones[i];
        float previousTone = tones[i];
        bool glided = false;
        int gap = 0;
        std::size_t last = n - 1;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!result.voiced[j]) {
                // A spectral jump with a rising level in an unvoiced gap is the onset of the next word
                // ("ähm aber").
                if (gap == 4 || (smoothed[j] > 5.0f && levels[j] > levels[j - 1] + 6.0f)) {
                    last = j - 1;
                    break;
                }
                ++gap;
                continue;
            }
            if (std::fabs(tones[j] - list.value()) > 2.0f && smoothed[j] <= 5.0f) {
                const std::size_t glide =
                    j - i >= heldBlocks && pauseBefore(i) ? glideIntoPause(j, list.value(), previousTone, first) : 0;
                last = glide > 0 ? glide - 1 : j - 1;
                glided = glide > 0;
                break;
            }
            if (smoothed[j] > 5.0f) {
                last = j - 1;
                break;
            }
            list.add(tones[j]);
            previousTone = tones[j];
            gap = 0;
        }
        while (last > i && !result.voiced[last])
            --last;
        if (last - i + 1 >= 6) {
            Sound s;
            s.a = static_cast<std::int64_t>(i);
            s.b = static_cast<std::int64_t>(last + 1);
            s.glided = glided;
            runs.push_back(s);
        }
        i = last + 1;
    }

    for (const auto& s : runs) {
        if (!result.sounds.empty()) {
            auto& previous = result.sounds.back();
            // The parts of one "ähm" join through voice; a gap that falls to the room's quiet is a pause
            // before the next word.
            const bool pause = std::any_of(levels.begin() + previous.b, levels.begin() + s.a,
                                           [&](float v) { return v <= reference.quiet; });
            // An ähm's hum is no louder than its vowel: a voice that comes back 6 dB louder where the
            // recognizer heard a word begin is that word ("äh aber", "hum in").
            const float ended = *std::max_element(levels.begin() + std::max(previous.a, previous.b - 3),
                                                  levels.begin() + previous.b);
            const float resumed =
                *std::max_element(levels.begin() + s.a, levels.begin() + std::min(s.a + 3, s.b));
            const bool word = resumed >= ended + 6.0f &&
                              std::any_of(heardStarts.begin(), heardStarts.end(),
                                          [&](std::int64_t k) { return k >= previous.b && k < s.b; });
            const float before = rangePitch(tones, result.voiced, previous.a, previous.b);
            const float after = rangePitch(tones, result.voiced, s.a, s.b);
            // The hum of a falling "ähm" goes on from where its vowel's pitch left off, lower, into a pause.
            const bool fallsOn = previous.b - previous.a >= static_cast<std::int64_t>(heldBlocks) &&
                                 pauseBefore(static_cast<std::size_t>(previous.a)) && after < before &&
                                 before - after <= fillerFall &&
                                 std::fabs(tones[static_cast<std::size_t>(previous.b - 1)] -
                                           tones[static_cast<std::size_t>(s.a)]) <= 1.0f &&
                                 pauseAfter(static_cast<std::size_t>(s.b));
            if (s.a - previous.b <= 7 && !pause && !word && (std::fabs(before - after) < 2.0f || fallsOn)) {
                std::fill(result.joint.begin() + previous.b, result.joint.begin() + s.a, true);
                previous.b = s.b;
                previous.glided = previous.glided || s.glided || std::fabs(before - after) >= 2.0f;
                continue;
            }
        }
        result.sounds.push_back(s);
    }
    return result;
}

std::optional<EditRange> shape(const EditRange& cut, const EditRange& sound,
                               const std::vector<EditRange>& words,
                               const std::optional<std::vector<EditRange>>& coverage) {
    const std::int64_t mid = CleanupMath::midpoint(sound.lower, sound.upper);
    std::int64_t lo = cut.lower;
    std::int64_t hi = cut.upper;
    for (const auto& w : words) {
        if (!(w.lower < hi && lo < w.upper))
            continue;
        if (mid >= w.upper)
            lo = w.upper;
        else if (w.lower < mid)
            return std::nullopt;
        else
            hi = w.lower;
    }
    if (coverage) {
        const EditRange* holder = nullptr;
        for (const auto& r : *coverage)
            if (r.lower <= mid && mid < r.upper) {
                holder = &r;
                break;
            }
        if (holder == nullptr)
            return std::nullopt;
        lo = std::max(lo, holder->lower);
        hi = std::min(hi, holder->upper);
    }
    if (!(lo < hi))
        return std::nullopt;
    const std::int64_t overlap =
        std::max<std::int64_t>(0, std::min(sound.upper, hi) - std::max(sound.lower, lo));
    if (static_cast<double>(overlap) >= 0.7 * static_cast<double>(sound.upper - sound.lower))
        return EditRange(lo, hi);
    return std::nullopt;
}

namespace {

// A stretch of blocks measured against the limits; `local` holds the words that protect it where the
// recognizer's doubts changed them.
struct Assessed {
    bool passes = false;
    double pitch = 0;
    std::vector<EditRange> local;
    bool ownWords = false;
    bool doubted = false; // mostly under a filler the recognizer heard
    bool falling = false; // steady only about a falling pitch
    bool rising = false;  // its pitch rises over its course
};

struct Found {
    std::size_t track = 0; // index into the measurement's tracks
    EditRange sound;
    EditRange cut;
    bool inPlace = true;
    double pitch = 0;
    bool before = true; // a pause or a found word boundary on that side
    bool after = true;
    bool pauseBefore = true; // no word touching the sound on that side
    bool pauseAfter = true;
    bool split = false; // a word's boundary inside the sound with too little steady voice beside it
    // A heard word ends where the sound begins, or begins where it ends: the recognizer parts them there.
    bool heardBefore = false;
    bool heardAfter = false;
    bool heardAsFiller = false; // mostly under a filler the recognizer heard
    std::string unsure;
};

// A sound that touches speech on both sides may be a held vowel inside a word, whatever its edges.
std::string unsureReason(const Found& f) {
    // Found edges on both sides, each where the recognizer parts the sound from the word beside it, or
    // around a sound it heard as a filler, set the sound apart from the words as a pause would.
    const bool apart = f.before && f.after && ((f.heardBefore && f.heardAfter) || f.heardAsFiller);
    if ((!f.before && !f.after) || (!f.pauseBefore && !f.pauseAfter && !apart))
        return "Ohne Pause vor und nach dem Laut";
    if (!f.before)
        return "Ohne Pause vor dem Laut";
    if (!f.after)
        return "Ohne Pause nach dem Laut";
    if (f.split)
        return "Wortgrenze im Laut";
    return {};
}

// Blocks of quiet that count as a pause beside a sound, and the quiet kept next to a neighbouring sound.
constexpr std::int64_t pauseBlocks = 3;
constexpr std::int64_t keptBlocks = 2;
// Quiet shorter than this beside a sound is a closure or a word's faint end rather than a pause: the cut
// keeps to the sound there.
constexpr std::int64_t shortQuietBlocks = 10;
// A consonant between two voiced stretches of one word lasts at most consonantBlocks; a word's last
// consonants reach at most codaBlocks beyond its voice.
constexpr std::int64_t consonantBlocks = 15;
constexpr std::int64_t codaBlocks = 12;
// A voiced closure inside a word falls and recovers within valleyBlocks on each side.
constexpr std::int64_t valleyBlocks = 8;
// The median spectral change of a voice's voiced blocks (dB a band between blocks 20 ms apart) below which a
// voice counts as smooth.
constexpr float ordinaryFlux = 2.0f;
// Same filler place: sounds of one track at most this many blocks apart.
constexpr std::int64_t placeBlocks = 7;

// Frames of the blocks [a, b), clamped to the analysed window.
EditRange blockRange(const FillerMeasurement& m, std::int64_t a, std::int64_t b) {
    return EditRange(std::min(CleanupMath::blockStart(m.origin, a, m.blockFrames), m.end),
                     std::min(CleanupMath::blockStart(m.origin, b, m.blockFrames), m.end));
}

std::int64_t blockOf(const FillerMeasurement& m, std::int64_t position) {
    const std::int64_t frames = std::max<std::int64_t>(0, CleanupMath::saturatingSub(position, m.origin));
    return m.blockFrames > 0 ? frames / m.blockFrames : 0;
}

// The voice's usual spectral change: the median over its voiced blocks.
float usualFlux(const Segmentation& seg) {
    std::vector<float> voiced;
    for (std::size_t i = 0; i < seg.voiced.size(); ++i)
        if (seg.voiced[i])
            voiced.push_back(seg.flux[i]);
    return std::max(0.1f, median(std::move(voiced)));
}

// The blocks where the recognizer heard a word begin.
std::vector<std::int64_t> heardStarts(const FillerMeasurement& m, const FillerMeasurement::Track& track) {
    std::vector<std::int64_t> out;
    for (const auto& w : track.words)
        out.push_back(blockOf(m, w.lower));
    return out;
}

// Video frame boundaries from `from` (moved on when the snapped value lies before it) up to `to`.
std::vector<std::int64_t> boundaries(VideoFrameRate rate, std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> result;
    std::int64_t e = snap(rate, from);
    if (e < from)
        e = step(rate, e, 1);
    while (e <= to) {
        result.push_back(e);
        const std::int64_t next = step(rate, e, 1);
        if (next <= e)
            break;
        e = next;
    }
    return result;
}

// Per track, the loudest of the other tracks in each block.
std::vector<std::vector<float>> othersOf(const FillerMeasurement& m) {
    std::size_t n = 0;
    for (const auto& t : m.tracks)
        n = std::max(n, t.levels.size());
    std::vector<std::vector<float>> out(m.tracks.size(), std::vector<float>(n, -200.0f));
    for (std::size_t t = 0; t < m.tracks.size(); ++t)
        for (std::size_t u = 0; u < m.tracks.size(); ++u) {
            if (m.tracks[u].id == m.tracks[t].id)
                continue;
            const auto& levels = m.tracks[u].levels;
            for (std::size_t k = 0; k < levels.size(); ++k)
                out[t][k] = std::max(out[t][k], levels[k]);
        }
    return out;
}

// A word whose end the recognizer only estimated ends where a steady sound long enough for a filler begins
// in its estimated tail, so that a filler glued to the word ("den äh") is not taken into it.
FillerMeasurement endedAtSounds(const FillerMeasurement& m, const Limits& limits) {
    FillerMeasurement out = m;
    const auto others = othersOf(m);
    for (std::size_t t = 0; t < out.tracks.size(); ++t) {
        auto& track = out.tracks[t];
        const auto ref = track.voice ? reference(track.levels, others[t]) : std::nullopt;
        if (ref && !track.tails.empty()) {
            const Segmentation seg =
                sounds(*track.voice, track.levels, others[t], *ref, heardStarts(m, track));
            // A sound that begins a little before the word's sure part ends (the estimate of that part is
            // itself late by up to 30 ms) ends the word where the sure part does.
            const std::int64_t early = 3 * m.blockFrames;
            for (const auto& tail : track.tails)
                for (const Sound& s : seg.sounds) {
                    const EditRange sound = blockRange(m, s.a, s.b);
                    const std::int64_t from = std::max(sound.lower, tail.lower);
                    if (s.b - s.a < limits.shortest || sound.lower < tail.lower - early ||
                        from >= tail.upper || sound.upper - from < limits.shortest * m.blockFrames)
                        continue;
                    for (auto& w : track.words)
                        if (w.upper == tail.upper && w.lower <= tail.lower && w.lower < sound.lower)
                            w = EditRange(w.lower, from);
                    break;
                }
            // whisper writes a filler late, after the word before it has taken the filler's first part: a
            // heard filler that begins inside a steady sound begins with the sound, and a word whose
            // estimated end reaches into the sound ends there.
            for (auto& d : track.doubts)
                for (const Sound& s : seg.sounds) {
                    const EditRange sound = blockRange(m, s.a, s.b);
                    if (s.b - s.a < limits.shortest || !(sound.lower < d.span.lower) ||
                        !(d.span.lower < sound.upper))
                        continue;
                    for (auto& w : track.words)
                        if (w.lower < sound.lower && sound.lower < w.upper && w.upper <= d.span.lower &&
                            std::any_of(track.tails.begin(), track.tails.end(),
                                        [&](const EditRange& tail) { return tail.upper == w.upper; }))
                            w = EditRange(w.lower, sound.lower);
                    d.span = EditRange(sound.lower, d.span.upper);
                    break;
                }
            // whisper also places the word before a filler it wrote nothing for late, over the filler. A
            // word does not begin inside a steady sound where the voice goes on unchanged: such a word begins
            // where the sound ends (and is gone when it ended there too).
            const float fluxRef = usualFlux(seg);
            const auto unchangedAround = [&](std::int64_t k) {
                const auto at = [&](std::int64_t i) { return static_cast<std::size_t>(i); };
                for (std::int64_t i = k - 3; i <= k + 3; ++i)
                    if (!seg.voiced[at(i)] || std::fabs(track.levels[at(i)] - track.levels[at(k)]) > 3.0f ||
                        seg.flux[at(i)] > 2.0f * fluxRef ||
                        std::fabs(semitone(track.voice->f0[at(i)]) - semitone(track.voice->f0[at(k)])) > 1.0f)
                        return false;
                return true;
            };
            // A word running on past the sound by less than its sure part (40 ms and 40 ms a letter, 80 ms at
            // the least) has no room there: it began in the sound, which is its own vowel ("Die" heard 0.2 s
            // late), and keeps its place.
            std::vector<EditRange> kept;
            for (const auto& w : track.words) {
                const std::int64_t k = blockOf(m, w.lower);
                const auto estimated = std::find_if(track.tails.begin(), track.tails.end(),
                                                    [&](const EditRange& e) { return e.upper == w.upper; });
                const auto inside = std::find_if(seg.sounds.begin(), seg.sounds.end(), [&](const Sound& s) {
                    return s.b - s.a >= limits.shortest && k - 3 >= s.a && k + 3 < s.b;
                });
                if (estimated == track.tails.end() || inside == seg.sounds.end() || !unchangedAround(k)) {
                    kept.push_back(w);
                    continue;
                }
                const std::int64_t end = blockRange(m, inside->b, inside->b).lower;
                // The core may begin after the heard start: no word is surely shorter than one of a letter.
                const std::int64_t sure = std::max(frames(0.08), estimated->lower - w.lower);
                if (end < w.upper && w.upper - end < sure)
                    kept.push_back(w);
                else if (end < w.upper)
                    kept.emplace_back(end, w.upper);
            }
            track.words = std::move(kept);
        }
        track.tails.clear();
    }
    return out;
}

class Planner {
  public:
    Planner(const FillerMeasurement& m, const FillerSettings& s)
        : m_(m), settings_(s), limits_(limits(s.sensitivity)) {}

    FillerPlan run() {
        prepareOthers();
        std::vector<Found> found;
        for (std::size_t t = 0; t < m_.tracks.size(); ++t) {
            const auto& track = m_.tracks[t];
            if (!track.voice || !references_[t])
                continue;
            detect(t, found);
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const Found& a, const Found& b) { return a.cut.lower < b.cut.lower; });
        if (m_.video) {
            for (auto& f : found)
                if (!f.inPlace)
                    snapToVideo(f);
            std::stable_sort(found.begin(), found.end(),
                             [](const Found& a, const Found& b) { return a.cut.lower < b.cut.lower; });
        }
        std::vector<Found> unsure;
        std::vector<Found> sure;
        for (auto& f : mergePlaces(std::move(found)))
            (f.unsure.empty() ? sure : unsure).push_back(std::move(f));
        std::vector<Found> kept = resolveOverlaps(keepOffWords(std::move(sure)));
        // An unsure sound is only listed, in place, where no sure cut of its track already lies.
        for (auto& f : unsure) {
            const bool taken = std::any_of(kept.begin(), kept.end(), [&](const Found& k) {
                return (k.track == f.track || !k.inPlace) && k.cut.lower < f.sound.upper &&
                       f.sound.lower < k.cut.upper;
            });
            if (!taken) {
                f.inPlace = true;
                if (offWords(f))
                    kept.push_back(std::move(f));
            }
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Found& a, const Found& b) { return a.sound.lower < b.sound.lower; });

        FillerPlan plan;
        plan.settings = settings_;
        plan.locked = m_.locked;
        plan.words = m_.words;
        std::optional<std::int64_t> earliestRipple;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const auto& f = kept[k];
            FillerCandidate c;
            c.id = static_cast<std::int64_t>(k);
            c.track = m_.tracks[f.track].id;
            c.sound = f.sound;
            c.cut = f.cut;
            c.inPlace = f.inPlace;
            c.pitch = f.pitch;
            c.unsure = f.unsure;
            if (!f.inPlace && f.unsure.empty())
                earliestRipple = earliestRipple ? std::min(*earliestRipple, f.cut.lower) : f.cut.lower;
            plan.candidates.push_back(c);
        }
        if (earliestRipple)
            for (const auto& g : m_.lockedGroups)
                if (g.end > *earliestRipple) {
                    plan.lockedGroup = g.name;
                    break;
                }
        return plan;
    }

  private:
    void prepareOthers() {
        others_ = othersOf(m_);
        references_.clear();
        for (std::size_t t = 0; t < m_.tracks.size(); ++t)
            references_.push_back(reference(m_.tracks[t].levels, others_[t]));
    }

    void detect(std::size_t t, std::vector<Found>& found) {
        const auto& track = m_.tracks[t];
        const auto& levels = track.levels;
        const Reference& ref = *references_[t];
        const Segmentation seg = sounds(*track.voice, levels, others_[t], ref, heardStarts(m_, track));
        const float fluxRef = usualFlux(seg);
        // The limits weigh a sound's change against the voice's usual change, but against no less than an
        // ordinary voice's: a smooth voice would otherwise make its own steady fillers look changing.
        const float fluxScale = std::max(ordinaryFlux, fluxRef);

        std::vector<EditRange> words = track.words;
        std::stable_sort(words.begin(), words.end(),
                         [](const EditRange& a, const EditRange& b) { return a.lower < b.lower; });

        const float soundLevel = ref.sound;
        const auto count = static_cast<std::int64_t>(levels.size());
        auto level = [&](std::int64_t k) { return levels[static_cast<std::size_t>(k)]; };

        // Features over the voiced blocks of [first, last) against the sensitivity's limits.
        const auto assess = [&](std::int64_t first, std::int64_t last, const Limits& lim) {
            Assessed out;
            double toneSum = 0;
            std::int64_t voicedCount = 0;
            for (std::int64_t i = first; i < last; ++i)
                if (seg.voiced[static_cast<std::size_t>(i)]) {
                    toneSum += semitone(track.voice->f0[static_cast<std::size_t>(i)]);
                    ++voicedCount;
                }
            if (voicedCount == 0)
                return out;
            const double mean = toneSum / static_cast<double>(voicedCount);
            double square = 0;
            double fluxSum = 0;
            std::vector<float> fluxes;
            double levelSum = 0;
            // An "ähm" changes once, where its vowel and its hum join; each part is steady. The vowel glides
            // into the hum: the join reaches back as far as the voice changes more than it usually does (not
            // on into the hum, whose end may be the next word's onset).
            std::vector<bool> join(seg.joint.begin() + first, seg.joint.begin() + last);
            const auto changing = [&](std::size_t k) {
                return seg.flux[static_cast<std::size_t>(first) + k] > fluxRef;
            };
            for (std::size_t k = join.size() - 1; k-- > 0;)
                join[k] = join[k] || (join[k + 1] && changing(k));
            // A voice rising out of a pause (longer than a word's gap, a soft onset of up to 30 ms between) or
            // out of a breath and the quiet after it: its first blocks' spectral change is the onset's, not the
            // sound's, and is left out. A sound as short as a short word keeps it: a word after a pause ("and")
            // changes from its first block on.
            const auto outOfPause = [&] {
                if (last - first < shortWordBlocks ||
                    (first > 0 && seg.voiced[static_cast<std::size_t>(first - 1)]))
                    return false;
                std::int64_t k = first - 1;
                for (std::int64_t soft = 0; soft < pauseBlocks && k >= 0 && level(k) > ref.quiet; ++soft)
                    --k;
                std::int64_t quiet = 0;
                for (; k >= 0 && quiet < shortQuietBlocks && level(k) <= ref.quiet; --k)
                    ++quiet;
                if (quiet >= shortQuietBlocks || k < 0)
                    return true;
                if (quiet < pauseBlocks)
                    return false;
                std::int64_t breath = 0;
                for (; k >= 0 && breath < breathBlocks && level(k) > ref.quiet &&
                       !seg.voiced[static_cast<std::size_t>(k)];
                     --k)
                    ++breath;
                return breath >= breathBlocks;
            };
            std::int64_t onset = outOfPause() ? onsetFluxBlocks : 0;
            for (std::int64_t i = first; i < last; ++i) {
                const auto k = static_cast<std::size_t>(i);
                if (!seg.voiced[k])
                    continue;
                const double d = semitone(track.voice->f0[k]) - mean;
                square += d * d;
                levelSum += levels[k];
                if (onset > 0 && voicedCount > onsetFluxBlocks) {
                    --onset;
                    continue;
                }
                if (join[static_cast<std::size_t>(i - first)])
                    continue;
                fluxSum += seg.flux[k];
                fluxes.push_back(seg.flux[k]);
            }
            const auto v = static_cast<double>(voicedCount);
            const auto spread = static_cast<float>(std::sqrt(square / v));
            // Around the line the pitch falls along: a hesitation said alone is steady about its fall.
            double sx = 0, sxx = 0, sxy = 0;
            std::int64_t firstVoiced = -1, lastVoiced = -1;
            for (std::int64_t i = first; i < last; ++i) {
                const auto k = static_cast<std::size_t>(i);
                if (!seg.voiced[k])
                    continue;
                const auto x = static_cast<double>(i - first);
                const double d = semitone(track.voice->f0[k]) - mean;
                sx += x;
                sxx += x * x;
                sxy += x * d;
                firstVoiced = firstVoiced < 0 ? i : firstVoiced;
                lastVoiced = i;
            }
            const double varianceX = sxx / v - (sx / v) * (sx / v);
            const double slope = varianceX > 0 ? (sxy / v) / varianceX : 0.0;
            const double fall = -slope * static_cast<double>(lastVoiced - firstVoiced);
            const double residual = std::max(0.0, square / v - slope * slope * varianceX);
            const auto alongFall = static_cast<float>(std::sqrt(residual));
            const auto pitch = static_cast<double>(static_cast<float>(100.0 * std::exp2(mean / 12.0)));
            const auto meanLevel = static_cast<float>(levelSum / v);
            const EditRange frames = blockRange(m_, first, last);
            if (frames.isEmpty())
                return out;
            bool doubted = false;
            const std::vector<EditRange>* protecting = &words;
            std::vector<EditRange>& local = out.local;
            if (!track.doubts.empty()) {
                // The cut stays within 1.6 s of its sound, so the words further away play no part.
                const std::int64_t reach = 200 * m_.blockFrames;
                const auto near = [&](const EditRange& r) {
                    return r.upper > frames.lower - reach && r.lower < frames.upper + reach;
                };
                std::copy_if(words.begin(), words.end(), std::back_inserter(local), near);
                for (const auto& d : track.doubts) {
                    if (!near(d.span))
                        continue;
                    const std::int64_t inside = std::max<std::int64_t>(
                        0, std::min(frames.upper, d.span.upper) - std::max(frames.lower, d.span.lower));
                    if (2 * inside > d.span.length())
                        doubted = true;
                    else if (d.core)
                        local.push_back(*d.core);
                }
                std::stable_sort(local.begin(), local.end(),
                                 [](const EditRange& a, const EditRange& b) { return a.lower < b.lower; });
                protecting = &local;
                out.ownWords = true;
            }
            // Heard as a doubtful word, the sound may change once: without its most changing fifth.
            if (doubted) {
                std::sort(fluxes.begin(), fluxes.end());
                fluxes.resize(fluxes.size() - fluxes.size() / 5);
                fluxSum = 0;
                for (const float f : fluxes)
                    fluxSum += f;
            }
            const auto flux = static_cast<float>(fluxSum / static_cast<double>(fluxes.size()) / fluxScale);
            double covered = 0;
            for (const auto& w : *protecting)
                covered += static_cast<double>(std::max<std::int64_t>(
                    0, std::min(frames.upper, w.upper) - std::max(frames.lower, w.lower)));
            const double wordShare = covered / static_cast<double>(frames.length());

            const std::int64_t blocks = last - first;
            out.doubted = doubted;
            // Too unsteady about its mean but steady about its fall, it passes only as a hesitation said alone.
            const bool steady = spread <= lim.spread;
            // The fitted line may fall half a semitone further than the blocks the glide followed.
            const bool falling =
                !steady && fall > 0 && fall <= fillerFall + 0.5 && alongFall <= lim.spread;
            out.passes = blocks >= lim.shortest && blocks <= lim.longest && (steady || falling) &&
                         flux <= lim.flux && meanLevel - ref.speech >= lim.level &&
                         wordShare <= lim.wordShare;
            out.falling = falling;
            out.rising = fall < -fillerRise;
            out.pitch = pitch;
            return out;
        };

        for (const Sound& s : seg.sounds) {
            Assessed whole = assess(s.a, s.b, limits_);
            if (!whole.passes)
                continue;
            std::int64_t from = s.a; // the steady run the cut keeps to
            std::int64_t to = s.b;
            // Widen to the natural decay on both sides.
            std::int64_t u = s.a;
            for (int steps = 0;
                 steps < 10 && u >= 1 && level(u - 1) > soundLevel && level(u - 1) <= level(u) + 1.0f;
                 ++steps)
                --u;
            std::int64_t c = s.b;
            for (int steps = 0;
                 steps < 10 && c < count && level(c) > soundLevel && level(c) <= level(c - 1) + 1.0f; ++steps)
                ++c;
            std::int64_t j = 0;
            while (j < 150 && u - 1 - j >= 0 && level(u - 1 - j) <= soundLevel)
                ++j;
            std::int64_t q = 0;
            while (q < 150 && c + q < count && level(c + q) <= soundLevel)
                ++q;
            // The decay may stop one block short of the quiet (a last bump of the voice), or two where the
            // recognizer heard a filler over the sound.
            const auto quietFrom = [&](std::int64_t k, std::int64_t step) {
                std::int64_t n = 0;
                while (n < pauseBlocks && k >= 0 && k < count && level(k) <= soundLevel) {
                    ++n;
                    k += step;
                }
                return n;
            };
            const bool pauseBefore = j >= pauseBlocks || u == 0 || quietFrom(u - 2, -1) >= pauseBlocks ||
                                     (whole.doubted && quietFrom(u - 3, -1) >= pauseBlocks);
            const bool pauseAfter = q >= pauseBlocks || c >= count || quietFrom(c + 1, 1) >= pauseBlocks ||
                                    (whole.doubted && quietFrom(c + 2, 1) >= pauseBlocks);
            // A falling sound is a word said alone as much as a hesitation: only between pauses or breaths, one
            // of them longer than a stop's closure inside a word ("day").
            // Its pauses fall to the room's quiet: a word's soft end or start ("Sorte") lies below the sound
            // level but above that quiet, and 30 ms of its decay at most may lie between.
            // The blocks of the room's quiet from k on, at most `most`, after `soft` blocks of a soft edge at most;
            // k ends on the first block past them.
            const auto roomQuiet = [&](std::int64_t& k, std::int64_t step, std::int64_t soft, std::int64_t most) {
                for (; soft > 0 && k >= 0 && k < count && level(k) > ref.quiet && level(k) <= soundLevel; --soft)
                    k += step;
                std::int64_t n = 0;
                while (n < most && k >= 0 && k < count && level(k) <= ref.quiet) {
                    ++n;
                    k += step;
                }
                return n;
            };
            const auto roomPause = [&](std::int64_t k, std::int64_t step) {
                return roomQuiet(k, step, pauseBlocks, pauseBlocks) >= pauseBlocks || k < 0 || k >= count;
            };
            // As with the pauses above, the decay may stop one block short of the room's quiet, or reach it for a
            // block before it stops (a last bump of the voice as a glide ends: "öh" into a pause).
            const auto roomPauseBeside = [&](std::int64_t k, std::int64_t step) {
                return roomPause(k, step) || roomPause(k + step, step);
            };
            const bool falling = whole.falling || s.glided;
            if (falling && !(pauseBefore && pauseAfter && roomPauseBeside(u - 1, -1) &&
                             roomPauseBeside(c, 1) &&
                             (j >= shortQuietBlocks || u == 0 || q >= shortQuietBlocks || c >= count)))
                continue;
            // A short word said alone may rise through its vowel between pauses ("her", "was"); a hesitation
            // that rises is held longer.
            if (whole.rising && !falling && s.b - s.a < risingWordBlocks && pauseBefore && pauseAfter)
                continue;
            // A word among words: the track's own voice back within a word's gap (30 to 100 ms of quiet) on
            // a side. A sound as short as a short word ("and", "on") with such gaps on both sides is that word;
            // a rising sound after a pause that leads on into the next word is a word ("Sie wollte"); a falling
            // one shorter than 400 ms beside a word is a word said alone ("a").
            const auto& louder = others_[t];
            const auto ownVoiceAt = [&](std::int64_t k) {
                const auto i = static_cast<std::size_t>(k);
                return level(k) > soundLevel && i < louder.size() && level(k) - louder[i] > -3.0f &&
                       i < track.voice->f0.size() && track.voice->f0[i] > 65.0f && track.voice->f0[i] < 420.0f &&
                       track.voice->aperiodicity[i] < 0.25f;
            };
            const auto ownVoiceFrom = [&](std::int64_t k, std::int64_t step) {
                for (std::int64_t n = 0; n < 5 && k >= 0 && k < count; ++n, k += step)
                    if (ownVoiceAt(k))
                        return true;
                return false;
            };
            const bool wordGapBefore =
                j >= pauseBlocks && j < shortQuietBlocks && u - j >= 1 && ownVoiceFrom(u - j - 1, -1);
            const bool wordGapAfter =
                q >= pauseBlocks && q < shortQuietBlocks && c + q < count && ownVoiceFrom(c + q, 1);
            if (s.b - s.a < shortWordBlocks && wordGapBefore && wordGapAfter)
                continue;
            if (whole.rising && !falling && pauseBefore && wordGapAfter)
                continue;
            // Beside a word's gap measured to the room's quiet: the neighbour's soft edge (a nasal's tail, a
            // stop's release, a fricative onset) is its word's, not the gap ("repairing a flat", "and good"), if
            // the track's own voice is back within fricativeBlocks of it; a breath is longer unvoiced.
            const auto roomGapTo = [&](std::int64_t k, std::int64_t step) {
                const std::int64_t n = roomQuiet(k, step, 6, shortQuietBlocks);
                if (n < pauseBlocks || n >= shortQuietBlocks)
                    return false;
                for (std::int64_t m = 0; m < fricativeBlocks && k >= 0 && k < count && level(k) > ref.quiet;
                     ++m, k += step)
                    if (ownVoiceAt(k))
                        return true;
                return false;
            };
            // The sound's decay may stop a block short of that quiet too, as above ("a" before "flat").
            const bool roomGapBefore = roomGapTo(u - 1, -1) || (j == 0 && roomGapTo(u - 2, -1));
            const bool roomGapAfter = roomGapTo(c, 1) || (q == 0 && roomGapTo(c + 1, 1));
            if (falling && s.b - s.a < risingWordBlocks &&
                (wordGapBefore || wordGapAfter || roomGapBefore || roomGapAfter))
                continue;
            // "locker" loosens the limits for sounds that stand apart: beside a word's gap a sound passes only
            // on normal's ("are", "and" held 300 ms among words).
            if (settings_.sensitivity == FillerSettings::Sensitivity::loose &&
                (wordGapBefore || wordGapAfter || roomGapBefore || roomGapAfter) &&
                !assess(s.a, s.b, limits(FillerSettings::Sensitivity::normal)).passes)
                continue;
            // A word has a voice: an unvoiced stretch louder than the sound level that alone lies between a
            // pause and the sound, touching it, is that sound's own consonant ("She", "her"), and the sound
            // the word's vowel, not a hesitation glued to a word.
            // Voiced as the track's voice, whoever is louder (the segmentation's voiced blocks are the
            // dominant voice's).
            const auto voicedAt = [&](std::int64_t k) {
                const auto i = static_cast<std::size_t>(k);
                return k >= 0 && k < count && i < track.voice->f0.size() && track.voice->f0[i] > 65.0f &&
                       track.voice->f0[i] < 420.0f && track.voice->aperiodicity[i] < 0.25f;
            };
            const auto consonantOnly = [&](std::int64_t k, std::int64_t step) {
                std::int64_t n = 0;
                for (; n <= consonantBlocks && k >= 0 && k < count && level(k) > soundLevel; ++n, k += step)
                    if (voicedAt(k))
                        return false;
                if (n == 0 || n > consonantBlocks)
                    return false;
                // A pause, not a stop's closure after a word's vowel ("ist äh").
                for (std::int64_t m = 0; m < shortQuietBlocks; ++m, k += step)
                    if (k >= 0 && k < count && level(k) > soundLevel)
                        return false;
                return true;
            };
            const bool consonantBefore = j == 0 && u > 0 && consonantOnly(u - 1, -1);

            // A sound that runs on into a word without a pause (the voice goes on at the same pitch) is cut
            // only up to where the word begins: the first block, from the steady start on, at which the level
            // drops by 6 dB (with quiet after the sound: a dip the voice climbs out of again) or the spectrum
            // jumps as the level rises. The part before it must be a filler by itself; otherwise the word's
            // start is not sure and the sound is only listed. The same backwards for a word that ends in it.
            const float fluxEdge = std::max(4.0f, 3.0f * fluxRef);
            const auto fluxCount = static_cast<std::int64_t>(seg.flux.size());
            const auto jump = [&](std::int64_t k) {
                return k < fluxCount && seg.flux[static_cast<std::size_t>(k)] >= fluxEdge;
            };
            // whisper may write filler tokens over a word ("them" before a "hmm"): under a heard filler, voice
            // that alone lies between a pause and the sound, parted from it by a spectral jump, is that word's
            // first consonant and the sound its vowel. The tokens say no word was heard there, not that the
            // sound is a filler: the cut may not reach before the sound's onset, so the sound is only listed.
            bool voicedOnset = false;
            if (whole.doubted && pauseBefore)
                for (std::int64_t k = u, voice = 0; k <= s.a && !voicedOnset; ++k) {
                    voicedOnset = voice >= 2 && jump(k);
                    voice += voicedAt(k) ? 1 : 0;
                }
            Assessed* kept = &whole;
            Assessed trimmed;
            bool onset = false;
            bool offset = false;
            bool atEnd = false; // the onset is the sound's own end
            bool inner = false; // a word's boundary inside the sound with too little steady voice beside it
            // A dip that the voice climbs out of again within 40 ms: the gap before a word's next sound, read
            // forwards (step 1) or backwards (step -1) from the block the level drops to.
            const auto dip = [&](std::int64_t k, std::int64_t step) {
                if (!(level(k) <= level(k - step) - 6.0f))
                    return false;
                float low = level(k);
                for (std::int64_t i = k + step, n = 0; n < 4 && i >= 0 && i < count; i += step, ++n) {
                    if (level(i) >= low + 6.0f)
                        return true;
                    low = std::min(low, level(i));
                }
                return false;
            };
            const auto isVoiced = [&](std::int64_t k) {
                return k >= 0 && k < count && seg.voiced[static_cast<std::size_t>(k)];
            };
            const auto voicedWithin = [&](std::int64_t k, std::int64_t blocks) {
                for (std::int64_t i = k; i < std::min(k + blocks, count); ++i)
                    if (isVoiced(i))
                        return true;
                return false;
            };
            // The mean pitch of up to three voiced blocks from k on (step 1) or back (step -1).
            const auto toneFrom = [&](std::int64_t k, std::int64_t step) -> std::optional<double> {
                double sum = 0;
                int n = 0;
                for (std::int64_t i = k, seen = 0; n < 3 && seen < 6 && i >= 0 && i < count;
                     i += step, ++seen)
                    if (isVoiced(i)) {
                        sum += semitone(track.voice->f0[static_cast<std::size_t>(i)]);
                        ++n;
                    }
                return n > 0 ? std::optional<double>(sum / n) : std::nullopt;
            };
            // A rise at block k of a sound whose voice first dipped by a closure and comes back at its pitch.
            const auto sameWordGoesOn = [&](std::int64_t k) {
                float loudest = level(s.a), low = level(k - 1);
                for (std::int64_t i = s.a; i < k; ++i)
                    loudest = std::max(loudest, level(i));
                for (std::int64_t i = std::max(s.a, k - 4); i < k; ++i)
                    low = std::min(low, level(i));
                const auto was = toneFrom(k - 1, -1), is = toneFrom(k, 1);
                return was && is && std::fabs(*is - *was) < 1.0 && loudest - low >= closureDip;
            };
            // The voice coming back after a short unvoiced stretch at the pitch it left off is one word going
            // on across a consonant ("Dann kam"), not a word ending where a filler begins.
            const auto resumesAcrossConsonant = [&](std::int64_t edge) {
                std::int64_t last = edge - 1;
                while (last >= 0 && edge - 1 - last <= consonantBlocks && !isVoiced(last))
                    --last;
                const std::int64_t gap = edge - 1 - last;
                if (gap < 2 || gap > consonantBlocks || !isVoiced(last))
                    return false;
                const auto before = toneFrom(last, -1);
                const auto after = toneFrom(edge, 1);
                return before && after && std::fabs(*after - *before) < 1.0;
            };
            // A voiced stop ("über") dips the voice by 10 dB or more without silencing it: where the voice runs
            // on into the sound through such a dip at the pitch it had (one unvoiced block at most), the sound
            // is that word's next syllable, not a hesitation glued to it. The same after the sound.
            // `out` steps away from the sound: -1 before it, 1 after it.
            const auto syllableAcross = [&](std::int64_t edge, std::int64_t out) {
                // The dip: the lowest block within valleyBlocks outside the sound's edge.
                std::int64_t dip = -1;
                for (std::int64_t n = 1; n <= valleyBlocks; ++n) {
                    const std::int64_t k = edge + out * n;
                    if (k < 0 || k >= count)
                        break;
                    if (dip < 0 || level(k) < level(dip))
                        dip = k;
                }
                if (dip < 0)
                    return false;
                int unvoiced = 0;
                for (std::int64_t k = dip; k != edge; k -= out)
                    unvoiced += voicedAt(k) ? 0 : 1;
                if (unvoiced > 1)
                    return false;
                float outer = -200.0f;
                std::int64_t voiceOutside = -1;
                for (std::int64_t n = 1; n <= valleyBlocks; ++n) {
                    const std::int64_t k = dip + out * n;
                    if (k < 0 || k >= count)
                        break;
                    outer = std::max(outer, level(k));
                    if (voiceOutside < 0 && voicedAt(k))
                        voiceOutside = k;
                }
                float inner = -200.0f;
                for (std::int64_t n = 0; n < 3; ++n)
                    if (edge - out * n >= 0 && edge - out * n < count)
                        inner = std::max(inner, level(edge - out * n));
                if (voiceOutside < 0 || !(outer - level(dip) >= 10.0f && inner - level(dip) >= 8.0f))
                    return false;
                const auto there = toneFrom(voiceOutside, out);
                const auto here = toneFrom(edge, -out);
                return there && here && std::fabs(*there - *here) < 1.0;
            };
            if ((j == 0 && u > 0 && syllableAcross(u, -1)) || (q == 0 && c < count && syllableAcross(c - 1, 1)))
                continue;
            // The voice rising 6 dB above the loudest the sound held so far is the word beginning, however
            // smoothly its spectrum changes ("äh in").
            float loudest = level(s.a);
            for (std::int64_t k = s.a + 1; k < s.a + 3; ++k)
                loudest = std::max(loudest, level(k));
            // A word may also lie inside the sound, joined to it across a short gap ("ähm aber").
            for (std::int64_t k = s.a + 3; k < c; ++k) {
                float ahead = level(k);
                for (std::int64_t i = k + 1; i < std::min(k + 4, count); ++i)
                    ahead = std::max(ahead, level(i));
                const bool rising = level(k) >= level(k - 1) + 3.0f && (jump(k) || ahead >= loudest + 6.0f);
                loudest = std::max(loudest, level(k));
                const bool drop = pauseAfter ? dip(k, 1) : level(k) <= level(k - 1) - 6.0f;
                // After a pause the sound's own voice swells smoothly for its first blocks ("um").
                if (rising && !drop && pauseBefore && !jump(k) && k - s.a < limits_.shortest)
                    continue;
                // Under a filler the recognizer heard, a dip before the pause where no heard word begins is
                // the filler's own catch of the voice.
                if (drop && !rising && pauseAfter && whole.doubted &&
                    std::none_of(words.begin(), words.end(), [&](const EditRange& w) {
                        return w.lower >= blockRange(m_, k - 5, k - 5).lower &&
                               w.lower <= blockRange(m_, c + 6, c + 6).lower;
                    }))
                    continue;
                if (rising || drop) {
                    // A word gliding in ("uh what") begins at the foot of its rise, not its steepest step.
                    if (rising && !drop)
                        for (int steps = 0; steps < 4 && k - 2 >= s.a && level(k - 1) > level(k - 2) + 1.0f;
                             ++steps)
                            --k;
                    if (k - s.a < limits_.shortest) {
                        inner = true;
                        break;
                    }
                    trimmed = assess(s.a, k, limits_);
                    if (drop && pauseAfter && !voicedWithin(k, codaBlocks)) {
                        // Only unvoiced sound before the pause: the coda of the sound's own word ("walked").
                        inner = true;
                    } else if (trimmed.passes && (drop || !sameWordGoesOn(k))) {
                        onset = true;
                        to = k;
                        c = k;
                        q = 0;
                        kept = &trimmed;
                    } else {
                        inner = true;
                    }
                    break;
                }
            }
            // A word may begin right where the sound ends, its voice at another pitch after its first
            // consonant and louder than the sound ("um garden", "held we"): the sound's end is its onset.
            if (!onset && !inner && !pauseAfter && c < count) {
                std::int64_t next = c;
                while (next < count && next - c <= consonantBlocks && !isVoiced(next))
                    ++next;
                std::int64_t last = c - 1;
                while (last >= s.a && !isVoiced(last))
                    --last;
                const auto ends = last >= s.a ? toneFrom(last, -1) : std::nullopt;
                const auto begins = isVoiced(next) ? toneFrom(next, 1) : std::nullopt;
                float peak = level(std::min(next, count - 1));
                for (std::int64_t i = next; i < std::min(count, next + 6); ++i)
                    peak = std::max(peak, level(i));
                // The sound's last block may hold the word's first sound: the cut keeps a block more.
                if (ends && begins && std::fabs(*begins - *ends) >= 1.0 && peak >= loudest + 4.0f &&
                    c - 1 - s.a >= limits_.shortest) {
                    onset = true;
                    atEnd = true;
                    to = c - 1;
                    c = to;
                    q = 0;
                }
            }
            // Heard as a filler, with a heard word beginning where it ends (50 ms before to 60 ms after, the
            // sound's end holding its decay): the sound's end is the word's onset, and the cut keeps a block
            // before the heard start, which may lie a little late.
            if (!onset && !inner && !pauseAfter && c < count && whole.doubted) {
                const std::int64_t end = blockRange(m_, c, c).lower;
                const auto next = std::find_if(words.begin(), words.end(), [&](const EditRange& w) {
                    return w.lower >= end - 5 * m_.blockFrames && w.lower <= end + 6 * m_.blockFrames;
                });
                if (next != words.end()) {
                    const std::int64_t stop = std::min(c - 1, blockOf(m_, next->lower));
                    if (stop - s.a >= limits_.shortest) {
                        onset = true;
                        atEnd = true;
                        to = stop;
                        c = to;
                        q = 0;
                    }
                }
            }
            // A soft first consonant ("the") keeps the sound's level and pitch, but its spectrum jumps: an
            // onset found at the sound's end begins at the first jump in its last 40 ms.
            if (atEnd)
                for (std::int64_t k = std::max(s.a + limits_.shortest, to - 4); k < to; ++k)
                    if (jump(k)) {
                        to = k;
                        c = k;
                        break;
                    }
            // Backwards a jump counts where the voice changes with it: the join inside an "ähm" keeps its
            // level and pitch.
            const auto& f0 = track.voice->f0;
            const auto pitchJump = [&](std::int64_t k) {
                const auto i = static_cast<std::size_t>(k);
                return i + 1 < f0.size() && f0[i] > 65.0f && f0[i + 1] > 65.0f &&
                       std::fabs(semitone(f0[i]) - semitone(f0[i + 1])) > 2.0f;
            };
            const auto changes = [&](std::int64_t k) {
                return !seg.voiced[static_cast<std::size_t>(k)] || std::fabs(level(k) - level(k + 1)) >= 3.0f ||
                       pitchJump(k);
            };
            // A word's voice of another pitch ending right at the sound shows a smaller spectral jump.
            const auto wordEnds = [&](std::int64_t k) {
                return level(k) <= level(k + 1) - 6.0f || (jump(k + 1) && changes(k)) ||
                       (k + 1 < fluxCount && seg.flux[static_cast<std::size_t>(k + 1)] >= 4.0f && pitchJump(k));
            };
            // Where quiet lies before the sound, only a dip inside it counts; else the block before it too.
            for (std::int64_t k = to - 4; k >= (pauseBefore ? s.a : std::max<std::int64_t>(u - 1, 0)); --k)
                if (pauseBefore ? dip(k, -1) : wordEnds(k)) {
                    // Too little steady voice after it: a change inside the filler ("um"), look further.
                    if (to - (k + 1) < limits_.shortest)
                        continue;
                    Assessed rest = assess(k + 1, to, limits_);
                    // Nor does a word end while its voice still rises 30 ms after it came back across a
                    // consonant at the pitch it left off: that is the vowel after a plosive growing ("kam").
                    const bool growing =
                        k >= 2 && level(k) >= level(k - 2) + 6.0f && resumesAcrossConsonant(k - 3);
                    if (!pauseBefore && (resumesAcrossConsonant(k + 1) || growing)) {
                        inner = true;
                    } else if (rest.passes) {
                        offset = true;
                        from = k + 1;
                        u = from;
                        j = 0;
                        trimmed = std::move(rest);
                        kept = &trimmed;
                    } else {
                        inner = inner || k >= s.a;
                    }
                    break;
                }
            // A voiced stop inside a word ("aber") lowers the voice gradually, by less than the 6 dB a block
            // a word's edge drops, and the next vowel climbs out of it: a filler's voice never dips and
            // recovers. What is left between the words found beside the sound ("aber die") is looked at.
            for (std::int64_t k = from + 2; !inner && k + 1 < to; ++k) {
                float before = level(k);
                for (std::int64_t i = std::max(from, k - valleyBlocks); i < k; ++i)
                    before = std::max(before, level(i));
                float after = level(k);
                for (std::int64_t i = k + 1; i < std::min(to, k + 1 + valleyBlocks); ++i)
                    after = std::max(after, level(i));
                inner = before - level(k) >= 10.0f && after - level(k) >= 8.0f;
            }
            const double pitch = kept->pitch;
            const std::vector<EditRange>* protecting = kept->ownWords ? &kept->local : &words;
            const EditRange sound = blockRange(m_, u, c);
            if (sound.isEmpty() || !(sound.lower >= m_.range.lower && sound.upper <= m_.range.upper))
                continue;

            // A hesitation stands apart from the words around it: a pause on each side or the found start or
            // end of the word it touches. An edge alone is no such sign: a held vowel has its stops and dips.
            const bool before = (pauseBefore || (offset && !consonantBefore)) && !voicedOnset;
            const std::int64_t block = m_.blockFrames;
            const auto heard = [&](const auto& at) {
                return std::any_of(protecting->begin(), protecting->end(), at);
            };
            const bool heardBefore = heard([&](const EditRange& w) {
                return w.upper >= sound.lower - 5 * block && w.upper <= sound.lower + 3 * block;
            });
            const bool heardAfter = heard([&](const EditRange& w) {
                return w.lower >= sound.upper - 3 * block && w.lower <= sound.upper + 8 * block;
            });
            // A heard word beginning just past a short quiet after the sound: the quiet is the gap between
            // the sound and that word.
            const bool gapAfter = q >= 2 && heard([&](const EditRange& w) {
                return w.lower >= sound.upper && w.lower <= sound.upper + (q + 4) * block;
            });
            const bool after = pauseAfter || onset || gapAfter;

            const EditRange base =
                blockRange(m_, u - std::min<std::int64_t>(j, 3), c + std::min<std::int64_t>(q, 3));
            EditRange cut = base;
            bool inPlace = true;
            if (settings_.closeGaps) {
                const std::int64_t most = std::max(j, q);
                std::int64_t keepTotal = 0;
                std::int64_t keepBefore0 = 0;
                if (most >= 41) {
                    keepTotal = 40;
                    keepBefore0 = std::min<std::int64_t>(j, 20);
                } else {
                    keepTotal = most;
                    keepBefore0 = std::min(most / 2, j);
                }
                const std::int64_t keepAfter = std::min(keepTotal - keepBefore0, q);
                const std::int64_t keepBefore = std::min(keepTotal - keepAfter, j);
                const EditRange ripple = blockRange(m_, u - j + keepBefore, c + q - keepAfter);
                if (quietElsewhere(t, ripple)) {
                    cut = ripple;
                    inPlace = false;
                } else if (quietElsewhere(t, base)) {
                    inPlace = false;
                }
            }
            // Without a pause on a side the decay tail there may be the neighbouring word's last or first
            // sound: the cut keeps to the steady voiced run. Elsewhere the sounds next to the filler keep
            // 20 ms of their quiet, so that the onset of the next word and the end of the last stay whole.
            if (j < shortQuietBlocks)
                cut = EditRange(std::max(cut.lower, blockRange(m_, from + 1, from + 1).lower), cut.upper);
            if (q < shortQuietBlocks)
                cut = EditRange(cut.lower,
                                std::max(cut.lower, std::min(cut.upper, blockRange(m_, to - 1, to - 1).lower)));
            // A word's soft end or start ("lange", "war") lies below the sound level but above the room's
            // quiet: those blocks are the word's, and the kept quiet begins only past them.
            std::int64_t tailBefore = 0;
            while (tailBefore < j && level(u - j + tailBefore) > ref.quiet)
                ++tailBefore;
            std::int64_t tailAfter = 0;
            while (tailAfter < q && level(c + q - 1 - tailAfter) > ref.quiet)
                ++tailAfter;
            // Where a heard word ends at the found edge, no quiet lies between: the steady run's rule holds.
            if (j < 150 && u - j >= 1 && !(j == 0 && offset && heardBefore)) {
                const std::int64_t keep = u - j + tailBefore + keptBlocks;
                cut = EditRange(std::max(cut.lower, blockRange(m_, keep, keep).lower), cut.upper);
            }
            if (q < 150 && c + q < count && !(q == 0 && onset && heardAfter)) {
                const std::int64_t keep = c + q - tailAfter - keptBlocks;
                cut = EditRange(cut.lower,
                                std::max(cut.lower, std::min(cut.upper, blockRange(m_, keep, keep).lower)));
            }
            // A falling sound passed on looser terms: its cut keeps to it and its decay, 10 ms into the quiet on
            // either side, and leaves the pauses whole (a soft first consonant may lie under the room's quiet).
            if (falling) {
                const EditRange own = blockRange(m_, std::max<std::int64_t>(u - 1, 0), std::min(c + 1, count));
                cut = EditRange(std::max(cut.lower, own.lower), std::max(std::max(cut.lower, own.lower),
                                                                         std::min(cut.upper, own.upper)));
            }
            const std::optional<std::vector<EditRange>> coverage =
                inPlace ? std::optional<std::vector<EditRange>>(track.coverage) : std::nullopt;
            const auto shaped = shape(cut, sound, *protecting, coverage);
            if (!shaped)
                continue;
            const std::int64_t lo = std::max(shaped->lower, m_.range.lower);
            const std::int64_t hi = std::min(shaped->upper, m_.range.upper);
            if (lo >= hi)
                continue;
            Found f{t, sound, EditRange(lo, hi), inPlace, pitch, before, after, pauseBefore, pauseAfter,
                    inner};
            f.heardBefore = heardBefore;
            f.heardAfter = heardAfter;
            f.heardAsFiller = kept->doubted;
            f.unsure = unsureReason(f);
            found.push_back(std::move(f));
        }
    }

    // One cut per filler place: sounds of one track that lie within 70 ms of each other (the vowel and
    // the hum of one "ähm") become one record, cut from all tracks when the gap may close there.
    std::vector<Found> mergePlaces(std::vector<Found> records) const {
        std::stable_sort(records.begin(), records.end(), [](const Found& a, const Found& b) {
            return a.track != b.track ? a.track < b.track : a.sound.lower < b.sound.lower;
        });
        std::vector<Found> out;
        for (auto& f : records) {
            if (!out.empty() && out.back().track == f.track &&
                f.sound.lower - out.back().sound.upper <= placeBlocks * m_.blockFrames &&
                !wordBetween(f.track, out.back().sound.upper, f.sound.lower)) {
                Found& g = out.back();
                const bool ripple = !g.inPlace || !f.inPlace;
                g.sound =
                    EditRange(std::min(g.sound.lower, f.sound.lower), std::max(g.sound.upper, f.sound.upper));
                g.cut = EditRange(std::min(g.cut.lower, f.cut.lower), std::max(g.cut.upper, f.cut.upper));
                g.inPlace = !(ripple && quietElsewhere(g.track, g.cut));
                if (g.inPlace) {
                    // In place, the cut stays inside the clip that holds the sound.
                    const std::int64_t mid = CleanupMath::midpoint(g.sound.lower, g.sound.upper);
                    for (const auto& r : m_.tracks[g.track].coverage)
                        if (r.lower <= mid && mid < r.upper) {
                            g.cut = EditRange(std::max(g.cut.lower, r.lower), std::min(g.cut.upper, r.upper));
                            break;
                        }
                }
                g.after = f.after;
                g.pauseAfter = f.pauseAfter;
                g.heardAfter = f.heardAfter;
                g.heardAsFiller = g.heardAsFiller && f.heardAsFiller;
                g.split = g.split || f.split;
                g.unsure = unsureReason(g);
                continue;
            }
            out.push_back(std::move(f));
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const Found& a, const Found& b) { return a.cut.lower < b.cut.lower; });
        return out;
    }

    // A word heard between two sounds parts them: they are two fillers, not one "ähm".
    bool wordBetween(std::size_t t, std::int64_t from, std::int64_t to) const {
        const auto& words = m_.tracks[t].words;
        return std::any_of(words.begin(), words.end(),
                           [&](const EditRange& w) { return w.lower < to && from < w.upper; });
    }

    // Merging a filler place and snapping to video frames may widen a cut over a word: a gap-closing
    // cut takes time from every track and keeps off every track's words, or falls back to its own track;
    // an in-place cut keeps off its track's words. A cut that cannot is dropped.
    std::vector<Found> keepOffWords(std::vector<Found> records) const {
        std::vector<Found> out;
        for (auto& f : records)
            if (offWords(f))
                out.push_back(std::move(f));
        return out;
    }

    // A cut keeps off the words and its fades keep off them too: a gap-closing cut's crossfade reaches
    // half its length beside the cut on every track, an in-place cut's fades their length on its own. A
    // word's edge inside the sound itself is an estimate reaching into the filler's steady voice (a sure
    // part ending in it, a start heard late): the cut keeps off it, its fade may lie on the sound.
    bool offWords(Found& f) const {
        if (!f.inPlace) {
            const std::int64_t half = frames(settings_.crossfadeSeconds) / 2;
            std::vector<EditRange> all;
            for (std::size_t t = 0; t < m_.tracks.size(); ++t) {
                const auto& words = m_.tracks[t].words;
                for (const auto& w : words)
                    all.push_back(widened(w, half, f.sound));
                for (const auto& w : spoken(t, f))
                    all.push_back(widened(w, half, f.sound));
            }
            if (auto shaped = reshaped(f.cut, f.sound, std::move(all))) {
                f.cut = *shaped;
                return true;
            }
            f.inPlace = true;
        }
        const std::int64_t fade = frames(settings_.fadeSeconds);
        const auto& track = m_.tracks[f.track];
        std::vector<EditRange> own;
        for (const auto& w : track.words)
            own.push_back(widened(w, fade, f.sound));
        for (const auto& d : track.doubts)
            if (d.core)
                own.push_back(widened(*d.core, fade, f.sound));
        for (const auto& w : spoken(f.track, f))
            own.push_back(widened(w, fade, f.sound));
        auto shaped = reshaped(f.cut, f.sound, std::move(own));
        if (!shaped)
            return false;
        f.cut = *shaped;
        return true;
    }

    static EditRange widened(const EditRange& r, std::int64_t by, const EditRange& sound) {
        const auto inside = [&](std::int64_t p) { return sound.lower < p && p < sound.upper; };
        const std::int64_t lower =
            inside(r.lower) ? r.lower : std::max<std::int64_t>(0, CleanupMath::saturatingSub(r.lower, by));
        return EditRange(lower, inside(r.upper) ? r.upper : CleanupMath::saturatingAdd(r.upper, by));
    }

    // A track's own voiced speech near a sound, as runs of blocks: louder than its quiet and than 3 dB under
    // the loudest other microphone (so the other speaker's bleed is not it), outside the sound. A
    // recogniser's word times may miss a word by more than its length, and without one nothing else marks
    // it. On the sound's own track a run touching the sound that is short (two blocks) or never as loud as
    // the voice's sounds is the sound's own glide or decay, unless it is voiced 2 semitones or more away
    // from the sound's pitch (a word's last vowel fading into a glued filler). A run apart from the sound
    // reaches one block further, since a word's edge lies somewhere in the quiet block beside it.
    std::vector<EditRange> spoken(std::size_t t, const Found& f) const {
        const EditRange& sound = f.sound;
        std::vector<EditRange> out;
        if (t >= references_.size() || !references_[t])
            return out;
        const auto& levels = m_.tracks[t].levels;
        const auto& others = others_[t];
        const float quiet = references_[t]->quiet;
        const auto count = static_cast<std::int64_t>(std::min(levels.size(), others.size()));
        const std::int64_t first = blockOf(m_, sound.lower);
        const std::int64_t last = blockOf(m_, CleanupMath::saturatingSub(sound.upper, 1)) + 1;
        const std::int64_t reach = 160; // blocks: the cut stays within 1.6 s of its sound
        const auto active = [&](std::int64_t k) {
            const auto i = static_cast<std::size_t>(k);
            return levels[i] > quiet && levels[i] - others[i] > -3.0f;
        };
        const float loud = references_[t]->sound;
        const auto& voice = m_.tracks[t].voice;
        const auto voiced = [&](std::int64_t k) {
            const auto i = static_cast<std::size_t>(k);
            return !voice || (i < voice->f0.size() && i < voice->aperiodicity.size() &&
                              voice->aperiodicity[i] < 0.25f && voice->f0[i] > 65.0f && voice->f0[i] < 420.0f);
        };
        const auto apart = [&](std::int64_t k) {
            const auto i = static_cast<std::size_t>(k);
            return f.pitch > 0 && voice && voiced(k) &&
                   std::fabs(semitone(voice->f0[i]) - semitone(static_cast<float>(f.pitch))) >= 2.0f;
        };
        const auto add = [&](std::int64_t a, std::int64_t b, bool touching) {
            if (a >= b)
                return;
            // Breath and a filler's breathy end are no word: a run counts with a voiced block.
            bool any = false;
            for (std::int64_t k = a; k < b && !any; ++k)
                any = voiced(k);
            if (!any)
                return;
            if (touching && t == f.track) {
                bool word = false;
                for (std::int64_t k = a; k < b && !word; ++k)
                    word = (b - a > 2 && levels[static_cast<std::size_t>(k)] > loud) || apart(k);
                if (!word)
                    return;
            }
            // Beside the sound the segmentation found the word's edge; elsewhere it lies in the quiet
            // block before.
            const std::int64_t from = touching && a == last ? a : std::max<std::int64_t>(a - 1, 0);
            const std::int64_t to = touching && b == first ? b : std::min(b + 1, count);
            out.push_back(blockRange(m_, from, to));
        };
        // Before the sound, walking away from it.
        const std::int64_t nearest = std::max<std::int64_t>(first - reach, -1);
        for (std::int64_t k = std::min(first, count) - 1, b = -1; k >= nearest; --k) {
            const bool on = k >= 0 && active(k);
            if (on && b < 0)
                b = k + 1;
            if (!on && b >= 0) {
                add(k + 1, b, b == first);
                b = -1;
            }
        }
        const std::int64_t furthest = std::min(last + reach, count);
        for (std::int64_t k = std::max<std::int64_t>(last, 0), a = -1; k <= furthest; ++k) {
            const bool on = k < count && active(k);
            if (on && a < 0)
                a = k;
            if (!on && a >= 0) {
                add(a, k, a == last);
                a = -1;
            }
        }
        return out;
    }

    static std::optional<EditRange> reshaped(const EditRange& cut, const EditRange& sound,
                                             std::vector<EditRange> words) {
        const bool clear = std::none_of(words.begin(), words.end(), [&](const EditRange& w) {
            return w.lower < cut.upper && cut.lower < w.upper;
        });
        if (clear)
            return cut;
        std::stable_sort(words.begin(), words.end(),
                         [](const EditRange& a, const EditRange& b) { return a.lower < b.lower; });
        return shape(cut, sound, words, std::nullopt);
    }

    bool quietElsewhere(std::size_t t, const EditRange& r) const {
        const auto& levels = m_.tracks[t].levels;
        const std::int64_t g = blockOf(m_, r.lower);
        const std::int64_t h = std::min<std::int64_t>(blockOf(m_, CleanupMath::saturatingSub(r.upper, 1)) + 1,
                                                      static_cast<std::int64_t>(levels.size()));
        if (g >= h)
            return true;
        for (std::size_t u = 0; u < m_.tracks.size(); ++u) {
            if (m_.tracks[u].id == m_.tracks[t].id)
                continue;
            const auto& other = m_.tracks[u].levels;
            const float floor = references_[u] ? references_[u]->sound : -45.0f;
            const std::int64_t stop = std::min<std::int64_t>(h, static_cast<std::int64_t>(other.size()));
            for (std::int64_t k = g; k < stop; ++k) {
                const auto i = static_cast<std::size_t>(k);
                if (other[i] > std::max(floor, levels[i] - 6.0f))
                    return false;
            }
        }
        return true;
    }

    void snapToVideo(Found& f) const {
        const auto& track = m_.tracks[f.track];
        const auto& levels = track.levels;
        auto usable = [&](std::int64_t p) {
            for (const auto& w : track.words)
                if (w.lower < p && p < w.upper)
                    return false;
            return true;
        };
        auto level = [&](std::int64_t p) {
            const std::int64_t k = blockOf(m_, p);
            return k < static_cast<std::int64_t>(levels.size()) ? levels[static_cast<std::size_t>(k)]
                                                                : -200.0f;
        };
        auto choose = [&](const std::vector<std::int64_t>& candidates, std::int64_t target) {
            std::optional<std::int64_t> best;
            for (std::int64_t p : candidates) {
                if (!usable(p))
                    continue;
                if (!best) {
                    best = p;
                    continue;
                }
                const float lp = level(p);
                const float lb = level(*best);
                const bool lower = lp < lb - 0.5f;
                const bool close = std::fabs(lp - lb) <= 0.5f &&
                                   CleanupMath::distance(p, target) < CleanupMath::distance(*best, target);
                if (lower || close)
                    best = p;
            }
            return best;
        };
        const VideoFrameRate rate = *m_.video;
        const std::int64_t r = f.cut.lower;
        const auto start =
            choose(boundaries(rate, std::max(m_.range.lower, CleanupMath::saturatingSub(r, 1200)),
                              CleanupMath::saturatingAdd(r, 1200)),
                   r);
        const std::int64_t r2 = f.cut.upper;
        const auto end =
            choose(boundaries(rate, CleanupMath::saturatingSub(r2, 1200),
                              std::min({CleanupMath::saturatingAdd(r2, 1200), m_.end, m_.range.upper})),
                   r2);
        if (!start || !end || *start >= *end)
            f.inPlace = true;
        else
            f.cut = EditRange(*start, *end);
    }

    std::vector<Found> resolveOverlaps(std::vector<Found> records) const {
        std::vector<Found> kept;
        std::int64_t lastRippleEnd = -1;
        std::map<Base::UUID, std::int64_t> inPlaceEnds;
        for (auto& f : records) {
            if (!f.inPlace) {
                if (f.cut.lower >= lastRippleEnd) {
                    lastRippleEnd = f.cut.upper;
                    kept.push_back(f);
                    continue;
                }
                f.inPlace = true;
            }
            const Base::UUID& id = m_.tracks[f.track].id;
            auto it = inPlaceEnds.find(id);
            if (it != inPlaceEnds.end() && f.cut.lower < it->second) {
                if (it->second < f.cut.upper)
                    f.cut = EditRange(it->second, f.cut.upper);
                else
                    continue;
            }
            inPlaceEnds[id] = f.cut.upper;
            kept.push_back(f);
        }
        return kept;
    }

    const FillerMeasurement& m_;
    const FillerSettings& settings_;
    Limits limits_;
    std::vector<std::vector<float>> others_;
    std::vector<std::optional<Reference>> references_;
};

} // namespace

FillerPlan plan(const FillerMeasurement& measurement, const FillerSettings& settings) {
    const bool estimated = std::any_of(measurement.tracks.begin(), measurement.tracks.end(),
                                       [](const FillerMeasurement::Track& t) { return !t.tails.empty(); });
    if (estimated) {
        const FillerMeasurement ended = endedAtSounds(measurement, limits(settings.sensitivity));
        return Planner(ended, settings).run();
    }
    return Planner(measurement, settings).run();
}

} // namespace FillerDetection

} // namespace PodcastCore
