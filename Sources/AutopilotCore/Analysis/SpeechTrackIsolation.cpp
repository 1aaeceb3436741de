#include "AutopilotCore/Analysis/SpeechTrackIsolation.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/SideBySide.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace AutopilotCore {

using PodcastCore::PodcastError;

namespace {

// RMS of the finite samples of `count` frames about their mean, over the frame count.
// A recording's DC offset is no voice (0.01 would read as a speaker in every quiet block).
double rms(const float* s, std::int64_t count) {
    double sum = 0;
    double square = 0;
    std::int64_t finite = 0;
    for (std::int64_t i = 0; i < count; ++i)
        if (std::isfinite(s[i])) {
            sum += s[i];
            square += static_cast<double>(s[i]) * s[i];
            ++finite;
        }
    const double mean = finite > 0 ? sum / static_cast<double>(finite) : 0;
    const double centred = std::max(square - mean * sum, 0.0);
    return std::sqrt(centred / static_cast<double>(count));
}

// The RMS of frames [first, end) of a mono file; 0 when empty.
double rms(const FloatAudio& audio, std::int64_t first, std::int64_t end) {
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, audio.frames());
    return end <= first ? 0 : rms(audio.samples() + first, end - first);
}

double rms(FloatWindow& audio, std::int64_t first, std::int64_t end) {
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, audio.frames());
    return end <= first ? 0 : rms(audio.at(first, end), end - first);
}

double rms(const SpeechTrackIsolation::Microphone& m, std::int64_t first, std::int64_t end) {
    return m.window != nullptr ? rms(*m.window, first, end) : rms(*m.audio, first, end);
}

// 20 ms block levels over source frames [offset, offset + length); long ranges are sampled at about
// 2,000 evenly spread blocks instead of being scanned whole.
template <typename Audio>
void addBlocks(std::vector<double>& blocks, Audio& audio, std::int64_t offset, std::int64_t length) {
    const std::int64_t rangeEnd = offset + length;
    const std::int64_t stride = length < 1920000 ? 960 : std::max<std::int64_t>(length / 2000, 1);
    for (std::int64_t start = offset; start < rangeEnd; start += stride)
        blocks.push_back(rms(audio, start, std::min({start + 960, rangeEnd, audio.frames()})));
}

// The 90th percentile of the block levels, at least 0.0001.
double percentile(std::vector<double> blocks) {
    std::sort(blocks.begin(), blocks.end());
    const size_t n = blocks.size();
    const double p = n == 0 ? 0 : blocks[std::min(n - 1, static_cast<size_t>(0.9 * static_cast<double>(n)))];
    return std::max(p, 0.0001);
}

// Another microphone clearly louder, each against its own usual speech level: it carries at least 15 % of
// its level while this one stays below `share` of that. Words take a quarter; levelling takes a half, as
// bleed of -12 dB would otherwise sit on the quarter's edge and room tone tip it towards the own voice.
bool heldByAnother(double own, double loudest, double share) {
    return loudest >= 0.15 && own < share * loudest;
}

// One microphone's level over a word: against its usual speech level, and as it is.
struct Level {
    double relative = 0;
    double plain = 0;
};

// A word another microphone carries is that microphone's where it is clearly louder there against the
// usual speech levels, or 3 dB louder there by both measures: bleed of −12 or −6 dB is such a copy of the
// word, heard on each microphone and written down only from the louder one.
// How far either side of a word the levels are compared when none is heard over the word itself.
constexpr std::int64_t aside = 14400;

bool anothersWord(const Level& own, const Level& other) {
    if (heldByAnother(own.relative, other.relative, 0.25))
        return true;
    constexpr double louder = 1.41;
    return other.relative >= 0.15 && other.relative > louder * own.relative &&
           other.plain > louder * own.plain;
}

} // namespace

SpeechTrackIsolation::SpeechTrackIsolation(const PodcastCore::Session& project, const Base::UUID& trackID,
                                           const std::filesystem::path& root,
                                           const PipelineCancellation& cancel) {
    const auto& tracks = project.tracks.items();
    const auto chosen = std::find_if(tracks.begin(), tracks.end(),
                                     [&](const PodcastCore::Track& t) { return t.id == trackID; });
    if (chosen == tracks.end())
        throw PodcastError("Ausgewählte Sprachspur fehlt.");
    selected_ = *chosen;
    std::vector<PodcastCore::Track> candidates;
    for (const auto& track : project.visibleAudioTracks())
        if (track.channels == 1 && !track.clips.empty())
            candidates.push_back(track);
    if (selected_.channels != 1 || candidates.size() < 2)
        return;

    for (const auto& track : candidates) {
        std::vector<double> blocks;
        for (const auto& clip : track.clips) {
            cancel.check();
            const PodcastCore::AudioAsset* asset = project.findAsset(clip.assetID);
            if (asset == nullptr)
                continue;
            auto& audio = audio_[clip.assetID];
            if (!audio)
                audio = std::make_shared<FloatAudio>(root / "Media" / asset->filename, 1);
            addBlocks(blocks, *audio, clip.offset, clip.length);
        }
        lanes_.push_back({track, percentile(std::move(blocks))});
    }
}

double SpeechTrackIsolation::level(const PodcastCore::Track& track, std::int64_t at, std::int64_t end) const {
    double loudest = 0;
    for (const auto& clip : track.clips) {
        if (!(clip.start < end && at < clip.start + clip.length))
            continue;
        const auto found = audio_.find(clip.assetID);
        if (found == audio_.end())
            continue;
        const std::int64_t first =
            std::max<std::int64_t>(clip.offset + std::max<std::int64_t>(at - clip.start, 0), 0);
        const std::int64_t last = clip.offset + std::min(end - clip.start, clip.length);
        loudest = std::max(loudest, rms(*found->second, first, last));
    }
    return loudest;
}

std::vector<PodcastCore::TranscriptWord>
SpeechTrackIsolation::filter(std::vector<PodcastCore::TranscriptWord> words, const Base::UUID& assetID,
                             const PipelineCancellation& cancel) {
    const auto own = std::find_if(lanes_.begin(), lanes_.end(),
                                  [&](const Lane& lane) { return lane.track.id == selected_.id; });
    if (own == lanes_.end() || lanes_.size() < 2)
        return words;
    std::vector<PodcastCore::TranscriptWord> kept;
    kept.reserve(words.size());
    for (auto& word : words) {
        cancel.check();
        bool covered = false;
        bool accepted = false;
        for (const auto& clip : selected_.clips) {
            if (clip.assetID != assetID ||
                !(clip.offset < word.end && word.start < clip.offset + clip.length))
                continue;
            covered = true;
            const std::int64_t from = clip.start + std::max(word.start, clip.offset) - clip.offset;
            const std::int64_t to = clip.start + std::min(word.end, clip.offset + clip.length) - clip.offset;
            // As for the autopilot's words: where nothing is heard over the word, its surroundings decide.
            const auto carried = [&](std::int64_t a, std::int64_t b) -> std::optional<bool> {
                const double plain = level(selected_, a, b);
                const Level mine{plain / own->reference, plain};
                bool heard = mine.relative >= 0.15;
                for (const auto& lane : lanes_) {
                    if (lane.track.id == selected_.id)
                        continue;
                    const double there = level(lane.track, a, b);
                    const Level theirs{there / lane.reference, there};
                    if (anothersWord(mine, theirs))
                        return true;
                    heard = heard || theirs.relative >= 0.15;
                }
                return heard ? std::optional<bool>(false) : std::nullopt;
            };
            auto another = carried(from, to);
            if (!another)
                another = carried(from - aside, to + aside);
            if (!another.value_or(false)) {
                accepted = true;
                break;
            }
        }
        if (!covered || accepted)
            kept.push_back(std::move(word));
    }
    return kept;
}

double SpeechTrackIsolation::reference(const FloatAudio& audio) {
    std::vector<double> blocks;
    if (audio.channels() == 1)
        addBlocks(blocks, audio, 0, audio.frames());
    return percentile(std::move(blocks));
}

double SpeechTrackIsolation::reference(FloatWindow& audio) {
    std::vector<double> blocks;
    if (audio.channels() == 1)
        addBlocks(blocks, audio, 0, audio.frames());
    return percentile(std::move(blocks));
}

namespace {

bool mono(const SpeechTrackIsolation::Microphone& m) {
    return m.window != nullptr ? m.window->channels() == 1 : m.audio != nullptr && m.audio->channels() == 1;
}

// A mono microphone among at least two.
bool apart(const std::vector<SpeechTrackIsolation::Microphone>& microphones, std::size_t which) {
    return mono(microphones.at(which)) && std::count_if(microphones.begin(), microphones.end(), mono) >= 2;
}

// The frame of `other` that holds the moment of frame `frame` of `here`.
std::int64_t onOther(const SpeechTrackIsolation::Microphone& here, const SpeechTrackIsolation::Microphone& other,
                     std::int64_t frame) {
    const double shared = (static_cast<double>(frame) - here.offset) / here.ratio;
    return static_cast<std::int64_t>(std::llround(other.offset + shared * other.ratio));
}

// Over the moments that frames [from, to) of microphone `which` hold: the largest level of the other mono
// microphones against its reference, and the power of the bleed their levels leave on `which` (`bleeds`, one
// per microphone: how much of its level `which` carries).
struct Others {
    double relative = 0;
    double bleed = 0;
};
Others loudestOthers(const std::vector<SpeechTrackIsolation::Microphone>& microphones,
                     const std::vector<double>& references, const std::vector<double>& bleeds,
                     std::size_t which, std::int64_t from, std::int64_t to) {
    const auto& here = microphones[which];
    Others loudest;
    for (size_t j = 0; j < microphones.size(); ++j) {
        const auto& other = microphones[j];
        if (j == which || !mono(other))
            continue;
        const double level = rms(other, onOther(here, other, from), onOther(here, other, to));
        loudest.relative = std::max(loudest.relative, level / references[j]);
        loudest.bleed += bleeds[j] * bleeds[j] * level * level;
    }
    return loudest;
}

} // namespace

std::vector<SpeechTrackIsolation::Microphone>
SpeechTrackIsolation::microphones(const PodcastCore::Session& session,
                                  const std::vector<VoiceInput>& inputs) {
    using PodcastCore::AutopilotStageKind;
    std::vector<Microphone> out;
    for (const auto& input : inputs) {
        Microphone m{input.audio.get(), 0, 1};
        if (session.autopilot && session.autopilot->enabled.count(AutopilotStageKind::sync))
            for (const auto& edit : session.autopilot->syncEdits)
                if (edit.trackID == input.track.id && edit.accepted && edit.enabled) {
                    m.offset = edit.offsetSamples;
                    m.ratio = edit.rateRatio;
                }
        out.push_back(m);
    }
    return out;
}

namespace {

// A microphone's bleed where it cannot be measured: a block plainly 6 dB under it is its bleed.
constexpr double unmeasuredBleed = 0.5 / 1.4142135623730951;

// The value `at` of the way up `values` (reordered), which are not empty.
double quantile(std::vector<double>& values, double at) {
    const auto k = static_cast<std::ptrdiff_t>(at * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[static_cast<std::size_t>(k)];
}

// Per microphone, how much of its plain level microphone `which` carries: the median ratio of the two levels over
// the sampled 20 ms blocks in which that microphone carries most of the others against the references and is
// 3 dB louder than `which`, against the references or as they are (its speaker's turns; a softer speaker's
// microphone carries a louder one's bleed as loud against its reference as its own voice). unmeasuredBleed
// where fewer than 25 blocks do, or where their levels keep within 2 dB between the quartiles: bleed follows a
// voice's level, and two steady tones at a steady ratio may be two sources. A fixed share of the other
// microphone's level sat on the edge for close microphones (bleed of −6 dB); measured per pair, their bleed is
// told from a voice as that of far ones is.
std::vector<double> pairBleeds(const std::vector<SpeechTrackIsolation::Microphone>& microphones,
                               const std::vector<double>& references, std::size_t which, std::int64_t frames,
                               const PipelineCancellation& cancel) {
    const auto& here = microphones[which];
    std::vector<std::vector<double>> ratios(microphones.size()), heard(microphones.size());
    const std::int64_t stride = frames < 3840000 ? 960 : std::max<std::int64_t>(frames / 4000, 960);
    std::vector<double> levels(microphones.size());
    std::int64_t blocks = 0;
    for (std::int64_t from = 0; from + 960 <= frames; from += stride, ++blocks) {
        if (blocks % 256 == 0)
            cancel.check();
        std::size_t loudest = which;
        double most = 0;
        for (std::size_t j = 0; j < microphones.size(); ++j) {
            if (!mono(microphones[j]))
                continue;
            const auto& other = microphones[j];
            levels[j] = j == which ? rms(here, from, from + 960)
                                   : rms(other, onOther(here, other, from), onOther(here, other, from + 960));
            if (j != which && levels[j] / references[j] > most) {
                most = levels[j] / references[j];
                loudest = j;
            }
        }
        // Clearly louder than `which` too: where both speak at once, the ratio is not bleed, and a bleed
        // measured so would take the voice of `which` for it.
        const double mine = levels[which];
        if (loudest != which && most >= 0.15 &&
            (most >= 1.41 * mine / references[which] || levels[loudest] >= 1.41 * mine)) {
            ratios[loudest].push_back(mine / levels[loudest]);
            heard[loudest].push_back(levels[loudest]);
        }
    }
    std::vector<double> bleeds(microphones.size(), unmeasuredBleed);
    for (std::size_t j = 0; j < microphones.size(); ++j) {
        if (ratios[j].size() < 25 || quantile(heard[j], 0.75) < 1.26 * quantile(heard[j], 0.25))
            continue;
        bleeds[j] = quantile(ratios[j], 0.5);
    }
    return bleeds;
}

// Seconds [first, end) of microphone `which`'s bleed (bleedSeconds says what they hold).
void bleedBetween(const std::vector<SpeechTrackIsolation::Microphone>& microphones,
                  const std::vector<double>& references, const std::vector<double>& bleeds, std::size_t which,
                  std::int64_t frames, std::size_t first, std::size_t end, std::vector<std::uint8_t>& bleed,
                  const PipelineCancellation& cancel) {
    const auto& mine = microphones[which];
    for (size_t s = first; s < end; ++s) {
        if (s % 60 == 0)
            cancel.check();
        const std::int64_t second = static_cast<std::int64_t>(s) * 48000;
        const std::int64_t last = std::min(second + 48000, frames);
        int spoken = 0, blocks = 0;
        for (std::int64_t from = second; from < last; from += 960, ++blocks) {
            const std::int64_t to = std::min(from + 960, last);
            const double plain = rms(mine, from, to), own = plain / references[which];
            const Others others = loudestOthers(microphones, references, bleeds, which, from, to);
            // Also not 3 dB above the bleed the other microphones' levels leave here: against the references
            // alone, a quieter speaker's microphone would take a louder speaker's bleed for a voice.
            if (own >= 0.15 && !heldByAnother(own, others.relative, 0.5) &&
                !(others.relative >= 0.15 && plain * plain < 2 * others.bleed))
                ++spoken;
        }
        // A second this speaker speaks in for less than a quarter is another's, or the edge of a pause.
        bleed[s] = 4 * spoken < blocks ? 1 : 0;
    }
}

} // namespace

std::vector<std::uint8_t> SpeechTrackIsolation::bleedSeconds(const std::vector<Microphone>& microphones,
                                                             const std::vector<double>& references,
                                                             std::size_t which,
                                                             const PipelineCancellation& cancel) {
    const Microphone& mine = microphones.at(which);
    const std::int64_t frames = mine.window != nullptr ? mine.window->frames() : mine.audio->frames();
    std::vector<std::uint8_t> bleed(static_cast<size_t>((frames + 47999) / 48000), 0);
    if (apart(microphones, which))
        bleedBetween(microphones, references, pairBleeds(microphones, references, which, frames, cancel), which,
                     frames, 0, bleed.size(), bleed, cancel);
    return bleed;
}

std::vector<std::uint8_t>
SpeechTrackIsolation::bleedSeconds(const std::vector<Microphone>& microphones,
                                   const std::vector<std::shared_ptr<const FloatFile>>& files,
                                   const std::vector<double>& references, std::size_t which,
                                   const PipelineCancellation& cancel) {
    if (files.size() != microphones.size())
        throw std::invalid_argument("bleedSeconds: one file or none per microphone");
    // The microphones, those with a file read through `windows` (which must not grow after this).
    const auto through = [&](std::vector<FloatWindow>& windows, std::int64_t length) {
        windows.reserve(files.size());
        std::vector<Microphone> read = microphones;
        for (size_t k = 0; k < files.size(); ++k)
            if (files[k])
                read[k].window = &windows.emplace_back(files[k], length);
        return read;
    };
    std::vector<FloatWindow> unread;
    const auto shape = through(unread, 1);
    const Microphone& mine = shape.at(which);
    const std::int64_t frames = mine.window != nullptr ? mine.window->frames() : mine.audio->frames();
    std::vector<std::uint8_t> bleed(static_cast<size_t>((frames + 47999) / 48000), 0);
    if (!apart(shape, which))
        return bleed;
    std::vector<FloatWindow> sampled; // blocks spread over the files: each read alone
    const auto bleeds = pairBleeds(through(sampled, 0), references, which, frames, cancel);
    // Each second depends on its own frames alone: runs of seconds side by side give the same answer.
    std::mutex lock;
    std::exception_ptr failure;
    PodcastDSP::sideBySide(bleed.size(), 30, [&](std::uint64_t first, std::uint64_t end) {
        try {
            // Windows of 1.4 s: a run reads its stretch once, front to back, and many runs are under way.
            std::vector<FloatWindow> windows;
            const auto read = through(windows, 65536);
            bleedBetween(read, references, bleeds, which, frames, first, end, bleed, cancel);
        } catch (...) {
            const std::lock_guard<std::mutex> held(lock);
            if (!failure)
                failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    return bleed;
}

std::vector<PodcastCore::TranscriptWord> SpeechTrackIsolation::ownWords(
    std::vector<PodcastCore::TranscriptWord> words, const std::vector<Microphone>& microphones,
    const std::vector<double>& references, std::size_t which, const PipelineCancellation& cancel) {
    if (!apart(microphones, which))
        return words;
    std::vector<PodcastCore::TranscriptWord> kept;
    kept.reserve(words.size());
    const auto& here = microphones[which];
    // Whether another microphone carries frames [from, to) of this one; nullopt where none carries
    // anything there.
    const auto carried = [&](std::int64_t from, std::int64_t to) -> std::optional<bool> {
        const double plain = rms(here, from, to);
        const Level own{plain / references[which], plain};
        bool heard = own.relative >= 0.15;
        for (std::size_t j = 0; j < microphones.size(); ++j) {
            const auto& other = microphones[j];
            if (j == which || !mono(other))
                continue;
            const double level = rms(other, onOther(here, other, from), onOther(here, other, to));
            const Level theirs{level / references[j], level};
            if (anothersWord(own, theirs))
                return true;
            heard = heard || theirs.relative >= 0.15;
        }
        return heard ? std::optional<bool>(false) : std::nullopt;
    };
    for (auto& word : words) {
        cancel.check();
        // A recognizer's times may miss the word by a few hundred milliseconds: where nothing is heard
        // over them, the word's surroundings decide.
        auto another = carried(word.start, word.end);
        if (!another)
            another = carried(word.start - aside, word.end + aside);
        if (!another.value_or(false))
            kept.push_back(std::move(word));
    }
    return kept;
}

std::vector<bool> SpeechTrackIsolation::overRoomTone(const std::vector<PodcastCore::TranscriptWord>& words,
                                                     const Microphone& microphone, double reference,
                                                     const PipelineCancellation& cancel) {
    std::vector<bool> out;
    out.reserve(words.size());
    for (const auto& word : words) {
        cancel.check();
        bool heard = false;
        for (std::int64_t f = word.start; f < word.end && !heard; f += 960)
            heard = rms(microphone, f, std::min(f + 960, word.end)) >= 0.15 * reference;
        out.push_back(!heard);
    }
    return out;
}

void SpeechTrackIsolation::keepOnTheLouder(
    std::vector<std::optional<std::vector<PodcastCore::TranscriptWord>>>& words,
    const std::vector<Microphone>& microphones, const std::vector<double>& references,
    const PipelineCancellation& cancel) {
    const std::size_t n = std::min(words.size(), microphones.size());
    // A word's start and end on the shared timeline, and its level there on microphone `m`.
    const auto shared = [&](std::size_t m, std::int64_t frame) {
        return (static_cast<double>(frame) - microphones[m].offset) / microphones[m].ratio;
    };
    const auto source = [&](std::size_t m, double at) {
        return static_cast<std::int64_t>(std::llround(microphones[m].offset + at * microphones[m].ratio));
    };
    std::vector<std::vector<bool>> dropped(n);
    // Per microphone its words' shared starts and spellings, and their order by start.
    std::vector<std::vector<double>> starts(n);
    std::vector<std::vector<std::string>> texts(n);
    std::vector<std::vector<std::size_t>> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!words[i])
            continue;
        dropped[i].assign(words[i]->size(), false);
        for (const auto& w : *words[i]) {
            starts[i].push_back(shared(i, w.start));
            // A token without letters ("*", "♪") is compared as written, so one heard on every
            // microphone at once is written down once too.
            std::string spelling = PodcastCore::wordSpelling(w.text);
            if (spelling.empty()) {
                const auto first = w.text.find_first_not_of(" \t\n");
                const auto last = w.text.find_last_not_of(" \t\n");
                if (first != std::string::npos)
                    spelling = w.text.substr(first, last - first + 1);
            }
            texts[i].push_back(std::move(spelling));
        }
        order[i].resize(words[i]->size());
        for (std::size_t k = 0; k < order[i].size(); ++k)
            order[i][k] = k;
        std::stable_sort(order[i].begin(), order[i].end(),
                         [&](std::size_t a, std::size_t b) { return starts[i][a] < starts[i][b]; });
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!words[i] || !mono(microphones[i]))
            continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!words[j] || !mono(microphones[j]))
                continue;
            cancel.check();
            for (std::size_t a = 0; a < words[i]->size(); ++a) {
                const auto& x = (*words[i])[a];
                if (texts[i][a].empty())
                    continue;
                const double from = starts[i][a];
                auto k = std::lower_bound(order[j].begin(), order[j].end(), from - 24000.0,
                                          [&](std::size_t b, double v) { return starts[j][b] < v; });
                for (; k != order[j].end() && starts[j][*k] <= from + 24000.0 && !dropped[i][a]; ++k) {
                    const std::size_t b = *k;
                    const auto& y = (*words[j])[b];
                    if (dropped[j][b] || texts[j][b] != texts[i][a])
                        continue;
                    const double lo = std::min(from, shared(j, y.start));
                    const double hi = std::max(shared(i, x.end), shared(j, y.end));
                    const double mine =
                        rms(microphones[i], source(i, lo), source(i, hi)) / references[i];
                    const double theirs =
                        rms(microphones[j], source(j, lo), source(j, hi)) / references[j];
                    if (theirs > mine)
                        dropped[i][a] = true;
                    else
                        dropped[j][b] = true;
                }
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!words[i])
            continue;
        std::vector<PodcastCore::TranscriptWord> kept;
        for (std::size_t a = 0; a < words[i]->size(); ++a)
            if (!dropped[i][a])
                kept.push_back(std::move((*words[i])[a]));
        *words[i] = std::move(kept);
    }
}

BleedFilterFactory SpeechTrackIsolation::factory() {
    return
        [](const PodcastCore::Session& project, const Base::UUID& trackID, const std::filesystem::path& root,
           const PipelineCancellation& cancel) -> std::unique_ptr<BleedFilter> {
            return std::make_unique<SpeechTrackIsolation>(project, trackID, root, cancel);
        };
}

} // namespace AutopilotCore
