/*
 * Turns speaker levels measured per window into camera cuts and merges them into a session.
 * Planning reads the windows into a table, picks one winner per window, may blank short
 * interjections, finds quiet stretches, places cuts and may rework them where people talk at once.
 * Winners travel as link indices. Blanking edits the winners that later steps read, so it has to
 * come first; the quiet and overlap tests go back to the levels. Applying marks the plan as
 * automatic, keeps wide shots set by hand, drops cuts without picture and validates the session.
 * The outcome step runs both and gives every resulting shot a reason.
 */
#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>
#include <unordered_map>

namespace PodcastCore {

namespace {

// Level in dB read for a microphone that a window does not list. It also serves as the runner-up
// when a window has a single finite level, so a lone -30 leads by 130.
constexpr double silenceFloor = -160;
// Negative, so it can never be mistaken for a link index.
constexpr int noWinner = -1;

// The windows in frame order with their levels read once into one row per window and one column per link.
// Frames are kept within ±720 hours so that sums and differences of positions cannot overflow.
struct LevelTable {
    // Column count of the flat level array: with 2 links, window 3 and link 1 sit at index 3 * 2 +
    // 1 = 7.
    std::size_t links = 0;
    std::vector<std::int64_t> frames;
    std::vector<double> levels;

    std::size_t size() const { return frames.size(); }
    double level(std::size_t window, std::size_t link) const { return levels[window * links + link]; }
};

std::int64_t boundedFrame(std::int64_t frame) {
    return std::clamp<std::int64_t>(frame, -VideoTimeline::maximumTime, VideoTimeline::maximumTime);
}

// A window list already in order is read as it stands; otherwise through a stable order of indices.
LevelTable readLevels(const std::vector<SpeakerLevelWindow>& windows,
                      const std::vector<SpeakerCameraLink>& links, bool sortWindows) {
    LevelTable table;
    table.links = links.size();
    const std::size_t n = windows.size();
    // Sorting indices leaves the caller's windows and their level maps uncopied.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto byFrame = [&](std::size_t l, std::size_t r) { return windows[l].frame < windows[r].frame; };
    // Without sortWindows the rows keep the caller's order, which overlapCuts needs because its
    // winners are matched to windows by position. The stable sort keeps windows on the same frame
    // in input order.
    if (sortWindows && !std::is_sorted(order.begin(), order.end(), byFrame))
        std::stable_sort(order.begin(), order.end(), byFrame);
    table.frames.resize(n);
    table.levels.resize(n * links.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& window = windows[order[i]];
        table.frames[i] = boundedFrame(window.frame);
        for (std::size_t k = 0; k < links.size(); ++k) {
            // A missing microphone gets a finite level and so still counts as a runner-up, unlike
            // a NaN or infinite level, which is stored as it is and skipped by winnerOf.
            const auto found = window.levelsDB.find(links[k].audioTrack);
            table.levels[i * links.size() + k] =
                found == window.levelsDB.end() ? silenceFloor : found->second;
        }
    }
    return table;
}

// Each link's speaker as the index of the first link with the same microphone, so that speakers compare
// as their track ids do.
std::vector<int> speakerIndices(const std::vector<SpeakerCameraLink>& links) {
    // Microphones A, B, A give 0, 1, 0. A winner therefore points at the first link of its
    // microphone, and that link's camera is the one a cut opens.
    std::vector<int> speakers(links.size());
    for (std::size_t k = 0; k < links.size(); ++k) {
        speakers[k] = static_cast<int>(k);
        for (std::size_t j = 0; j < k; ++j)
            if (links[j].audioTrack == links[k].audioTrack) {
                speakers[k] = static_cast<int>(j);
                break;
            }
    }
    return speakers;
}

// Finds the loudest and second loudest finite level in one pass, then asks for both the threshold
// and the lead. With threshold -38 and dominance 6, levels -30 and -40 make the first link win by
// 10, while -30 and -34 give no winner because the lead is just 4.
int winnerOf(const LevelTable& table, std::size_t window, const SpeakerFollowSettings& settings,
             const std::vector<int>& speakers) {
    int best = noWinner;
    double bestLevel = 0;
    double secondLevel = 0;
    bool hasSecond = false;
    for (std::size_t k = 0; k < table.links; ++k) {
        const double v = table.level(window, k);
        if (!std::isfinite(v))
            continue;
        if (best == noWinner) {
            best = static_cast<int>(k);
            // The comparison below is strict, so on a tie the earlier link stays best and the
            // later one becomes runner-up with a lead of 0, enough only if dominanceDB allows it.
            bestLevel = v;
        } else if (v > bestLevel) {
            secondLevel = bestLevel;
            hasSecond = true;
            best = static_cast<int>(k);
            bestLevel = v;
        } else if (!hasSecond || v > secondLevel) {
            secondLevel = v;
            hasSecond = true;
        }
    }
    // Written as a negated >= so that a NaN threshold also ends in no winner.
    if (best == noWinner || !(bestLevel >= settings.thresholdDB))
        return noWinner;
    const double lead = hasSecond ? bestLevel - secondLevel : bestLevel - silenceFloor;
    return lead >= settings.dominanceDB ? speakers[static_cast<std::size_t>(best)] : noWinner;
}

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which limit to return.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// An overflowing product has no zero factor, so comparing the two signs is enough to choose the
// limit.
std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return product;
}

// Gives a window its end: the start of the next window or, for the last one, its own start plus
// the distance between the first two. Frames 0, 4800, 9600 end at 4800, 9600 and 14400. It refers
// to the table, which must outlive it.
struct Spacing {
    const LevelTable& table;
    std::int64_t spacing;

    // The distance is at least 1, so two windows on the same frame still give the last window a
    // length. A table with fewer than two windows falls back to windowFrames.
    explicit Spacing(const LevelTable& t)
        : table(t), spacing(t.size() >= 2 ? std::max<std::int64_t>(t.frames[1] - t.frames[0], 1)
                                          : SpeakerFollowing::windowFrames) {}

    std::int64_t endOf(std::size_t i) const {
        return i + 1 < table.size() ? table.frames[i + 1] : table.frames[i] + spacing;
    }
};

// Groups windows into turns and blanks those shorter than minimum, editing winners in place and
// returning the blanked ranges in table order. The last accepted speaker is exempt: if A talks at
// length, B cuts in briefly and A adds one short word, B is blanked and A's word stays.
std::vector<EditRange> suppressInterjections(std::vector<int>& winners, const LevelTable& table,
                                             std::int64_t minimum) {
    std::vector<EditRange> ignored;
    const Spacing spacing(table);
    const std::int64_t gap = frames(SpeakerFollowing::turnGapSeconds);
    const std::size_t n = table.size();
    int lastAccepted = noWinner;
    std::size_t t = 0;
    while (t < n) {
        const int speaker = winners[t];
        if (speaker == noWinner) {
            ++t;
            continue;
        }
        std::size_t last = t;
        for (std::size_t i = t + 1; i < n; ++i) {
            // The pause is measured from the end of the speaker's last won window, so several
            // windows without winner add up until they exceed the gap and end the turn.
            if (table.frames[i] - spacing.endOf(last) > gap)
                break;
            if (winners[i] == noWinner)
                continue;
            if (winners[i] != speaker)
                break;
            // Moves only on a window this speaker wins, so trailing windows without winner do not
            // lengthen the turn.
            last = i;
        }
        const EditRange turn(table.frames[t], spacing.endOf(last));
        // A blanked turn leaves lastAccepted alone, so the person who was interrupted keeps the
        // exemption.
        if (turn.length() < minimum && speaker != lastAccepted) {
            // Windows between t and last are either this speaker's or without winner.
            for (std::size_t i = t; i <= last; ++i)
                winners[i] = noWinner;
            ignored.push_back(turn);
        } else {
            lastAccepted = speaker;
        }
        // Windows after last that were already looked at are visited again; they are either
        // without winner and skipped, or open the next turn.
        t = last + 1;
    }
    return ignored;
}

// Converting a finite double beyond the float range is undefined in C++, so such values become
// infinities by hand. NaN passes through.
float toFloat(double v) {
    if (std::isfinite(v) && std::abs(v) > FLT_MAX)
        return v > 0 ? INFINITY : -INFINITY;
    return static_cast<float>(v);
}

// Finds runs of windows in which no link is above the threshold, long enough for a wide shot.
// Without a silence length or a wide camera there is nothing to place and the list stays empty.
std::vector<EditRange> quietStretches(const LevelTable& table, const SpeakerFollowSettings& settings) {
    std::vector<EditRange> stretches;
    const std::size_t n = table.size();
    if (!settings.silenceWideSeconds || !settings.manualCamera || n == 0 || table.links == 0)
        return stretches;
    // Levels and threshold are compared in single precision, so a level of -37.9999999 rounds to
    // -38 and still counts as quiet at a threshold of -38.
    const float threshold = toFloat(settings.thresholdDB);
    // The negated <= makes a window with a NaN level not quiet, while negative infinity does count
    // as quiet. Blanked interjections are judged here by their levels, not by their missing
    // winner.
    const auto quiet = [&](std::size_t i) {
        for (std::size_t k = 0; k < table.links; ++k)
            if (!(toFloat(table.level(i, k)) <= threshold))
                return false;
        return true;
    };
    const std::int64_t spacing = Spacing(table).spacing;
    const std::int64_t shortest = frames(*settings.silenceWideSeconds);
    const std::int64_t first = table.frames.front();
    const std::int64_t lastEnd = table.frames.back() + spacing;
    std::size_t b = 0;
    while (b < n) {
        if (!quiet(b)) {
            ++b;
            continue;
        }
        std::size_t e = b + 1;
        while (e < n && quiet(e))
            ++e;
        // Silence at the very start or end of the recording gets no wide shot.
        if (b > 0 && e < n) {
            // Positions come from the window index on an even grid, not from the frame column.
            // With first 0 and spacing 4800, windows 10 up to 40 give 48000 to 192000, which is
            // 144000 frames or 3 seconds at 48 kHz. Saturation keeps a huge spacing from
            // overflowing.
            const auto offset = [&](std::size_t index) {
                return saturatingAdd(first, saturatingMultiply(spacing, static_cast<std::int64_t>(index)));
            };
            const EditRange stretch(offset(b), std::min(offset(e), lastEnd));
            if (stretch.length() >= shortest)
                stretches.push_back(stretch);
        }
        b = e;
    }
    return stretches;
}

// Each cut gets a fresh random id, so two plans from the same input agree in frames and cameras
// but not in ids.
CameraCut newCut(std::int64_t frame, std::int64_t camera) {
    return CameraCut{std::nullopt, Base::UUID::random(), frame, camera};
}

// Returns the cuts and the wide shots placed for silence. A first pass chooses the opening camera;
// a second walks the windows with a candidate speaker who must last for the attack time, while the
// hold time keeps cuts apart. Without links both lists are empty; otherwise there is at least the
// cut at 0.
std::pair<std::vector<CameraCut>, std::vector<EditRange>>
speakerCuts(const LevelTable& table, const std::vector<int>& winners, const std::vector<EditRange>& silences,
            const SpeakerFollowSettings& settings, VideoFrameRate rate) {
    std::vector<CameraCut> cuts;
    std::vector<EditRange> shots;
    const auto& links = settings.links;
    if (links.empty())
        return {cuts, shots};
    const std::int64_t hold = frames(settings.holdSeconds);
    const std::int64_t attack = frames(settings.attackSeconds);
    const std::size_t n = table.size();

    // The first speaker to win without a break for the attack time opens the picture, even if they
    // start later than frame 0. With attack 12000 and windows every 4800, wins at 0, 4800, 9600
    // and 14400 are needed. If nobody lasts that long, link 0 stays.
    int opening = 0;
    {
        int turn = noWinner;
        std::int64_t turnStart = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const int w = winners[i];
            if (w == noWinner) {
                turn = noWinner;
                continue;
            }
            if (w != turn) {
                turn = w;
                turnStart = table.frames[i];
            }
            if (table.frames[i] - turnStart >= attack) {
                opening = turn;
                break;
            }
        }
    }
    cuts.push_back(newCut(0, links[static_cast<std::size_t>(opening)].cameraTrack));

    // The speaker, not the camera, is what the loop compares. A change between two speakers filmed
    // by one camera therefore still yields a cut here, which coalesce can join later in apply.
    int current = opening;
    int candidate = noWinner;
    std::int64_t candidateStart = 0;
    // Starting at 0 makes the hold time apply to the opening shot too.
    std::int64_t lastCut = 0;
    bool onWide = false;
    std::size_t s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t f = table.frames[i];
        // s never moves back, so a stretch is considered once, at the first window on or after its
        // start, and is given up if the picture is already wide.
        for (; s < silences.size() && f >= silences[s].lower; ++s) {
            if (!settings.manualCamera || onWide)
                continue;
            // The wide shot waits for the hold time after the last cut and is placed only if a
            // full hold still fits before the silence ends. With hold 1.5 s and a cut at 10 s,
            // silence from 11 to 14 s goes wide at 11.5 s; silence ending at 12.5 s is dropped.
            const std::int64_t start = snap(rate, std::max(silences[s].lower, lastCut + hold));
            if (lastCut < start && silences[s].upper >= start + hold) {
                cuts.push_back(newCut(start, *settings.manualCamera));
                candidate = noWinner;
                shots.emplace_back(start, silences[s].upper);
                lastCut = start;
                onWide = true;
            }
        }
        const int w = winners[i];
        // On the wide shot even the current speaker becomes a candidate, otherwise the picture
        // could not return to them after a silence. A window without winner restarts the attack
        // time.
        if (w == noWinner || (w == current && !onWide)) {
            candidate = noWinner;
            continue;
        }
        if (candidate != w) {
            candidate = w;
            candidateStart = f;
        }
        if (f - candidateStart < attack || f - lastCut < hold)
            continue;
        const auto link = static_cast<std::size_t>(w); // a speaker is the index of its first link
        // The decision falls once the attack time has passed, but the cut is dated back to where
        // the candidate began, or to the end of the hold if that is later. A speaker from 96000
        // with attack 12000 is confirmed at window 110400 and cut at 96000 before snapping.
        const std::int64_t at = snap(rate, std::max(lastCut + hold, candidateStart));
        // Snapping can shift the position, so this check keeps the cut frames strictly ascending.
        if (lastCut < at) {
            cuts.push_back(newCut(at, links[link].cameraTrack));
            candidate = noWinner;
            current = w;
            onWide = false;
            lastCut = at;
        }
    }
    return {cuts, shots};
}

// Replays the base cuts window by window and opens the wide camera while at least two links are
// above their thresholds. Outside such a wide shot it follows the base again, with the hold time
// between cuts. Without a wide camera or base cuts it returns the base as it is. Windows and base
// must be in frame order.
std::vector<CameraCut> reworkOverlaps(const LevelTable& table, const std::vector<int>& winners,
                                      const std::vector<CameraCut>& base,
                                      const SpeakerFollowSettings& settings,
                                      const SpeakerOverlapSettings& overlap, VideoFrameRate rate) {
    if (!settings.manualCamera || base.empty())
        return base;
    const std::int64_t wide = *settings.manualCamera;
    const std::int64_t hold = frames(settings.holdSeconds);
    const std::int64_t speakerAttack = frames(settings.attackSeconds);
    const std::int64_t attack = frames(overlap.attackSeconds);
    const std::int64_t minimum = frames(overlap.minimumSeconds);
    const std::int64_t release = frames(overlap.releaseSeconds);
    const std::int64_t oneFrame = minimumLength(rate);

    std::vector<double> thresholds(table.links);
    for (std::size_t k = 0; k < table.links; ++k) {
        const auto own = overlap.thresholds.find(settings.links[k].audioTrack);
        thresholds[k] = own == overlap.thresholds.end() ? settings.thresholdDB : own->second;
    }
    // Works on raw levels and ignores dominance: with thresholds of -38, levels -30 and -34 have
    // no winner but do count as two talkers.
    const auto doubleTalk = [&](std::size_t i) {
        int talkers = 0;
        for (std::size_t k = 0; k < table.links; ++k) {
            const double v = table.level(i, k);
            if (std::isfinite(v) && v >= thresholds[k])
                ++talkers;
        }
        return talkers >= 2;
    };

    std::vector<CameraCut> out{base.front()};
    std::int64_t lastCut = 0;
    // Adds a cut only if it lies after the last one, changes the camera and ends up no more than
    // one video frame past the target. A snap that lands before earliest is moved on by one step.
    // It may add nothing, so callers read the camera from the last cut in out.
    const auto place = [&](std::int64_t camera, std::int64_t target, std::int64_t earliest) {
        std::int64_t at = snap(rate, target);
        if (at < earliest)
            at = step(rate, at, 1);
        if (lastCut < at && at <= target + oneFrame && camera != out.back().trackID) {
            out.push_back(newCut(at, camera));
            lastCut = at;
        }
    };

    std::size_t baseIndex = 0;
    bool wasDoubleTalk = false;
    std::int64_t doubleTalkStart = 0;
    bool onWide = false;
    bool releasePending = false;
    std::int64_t releaseStart = 0;
    int solo = noWinner;
    std::int64_t soloStart = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::int64_t f = table.frames[i];
        // Keeps baseIndex on the last base cut at or before this window, the shot the base plan
        // would be showing.
        while (baseIndex + 1 < base.size() && base[baseIndex + 1].frame <= f)
            ++baseIndex;
        if (doubleTalk(i)) {
            solo = noWinner;
            if (!wasDoubleTalk)
                doubleTalkStart = f;
            if (!onWide) {
                if (f - doubleTalkStart >= attack && f - lastCut >= hold) {
                    place(wide, std::max(f, lastCut + hold), lastCut + hold);
                    // Also true if the wide camera was already up, for instance from a silence in
                    // the base plan; place then adds no cut, but the release rules below now
                    // decide when the shot ends.
                    onWide = out.back().trackID == wide;
                } else {
                    onWide = false;
                }
            }
            wasDoubleTalk = true;
            // Renewed double talk restarts the release time.
            releasePending = false;
            releaseStart = 0;
        } else if (onWide) {
            if (!releasePending)
                releaseStart = f;
            const int w = winners[i];
            // A pause resets the solo speaker, so the wide shot stays until someone has the floor
            // again.
            if (w == noWinner) {
                solo = noWinner;
            } else {
                if (solo != w) {
                    solo = w;
                    soloStart = f;
                }
                const bool linked = w >= 0 && static_cast<std::size_t>(w) < settings.links.size();
                // Three clocks must all have run out. With release 0.5, attack 0.25 and minimum 2
                // seconds, a wide shot from 9 s whose double talk ends at 10 s with one speaker
                // going on is free at 10.5 and 10.25, but the minimum holds it until 11 s.
                if (f - releaseStart >= release && f - soloStart >= speakerAttack && f - lastCut >= minimum &&
                    linked) {
                    place(settings.links[static_cast<std::size_t>(w)].cameraTrack,
                          std::max(f, lastCut + minimum), lastCut + minimum);
                    onWide = out.back().trackID == wide;
                }
            }
            releasePending = true;
            wasDoubleTalk = false;
            doubleTalkStart = 0;
        } else {
            // A base cut that fell inside the hold time is not lost: as long as its camera is in
            // force and not on screen, it is made up for once the hold has passed.
            const CameraCut& inForce = base[baseIndex];
            if (out.back().trackID != inForce.trackID && f - lastCut >= hold)
                place(inForce.trackID, std::max(inForce.frame, lastCut + hold), lastCut + hold);
            wasDoubleTalk = false;
            doubleTalkStart = 0;
            onWide = false;
        }
    }
    return out;
}

// Which clips of each track cover a frame, answered by a binary search over the clips sorted by start with
// the running largest end (clips of one track may overlap in an unchecked timeline).
class PictureIndex {
  public:
    explicit PictureIndex(const VideoTimeline& timeline) {
        for (const auto& clip : timeline.clips)
            tracks_[clip.trackID].push_back({clip.start, clip.end()});
        for (auto& [id, spans] : tracks_) {
            std::stable_sort(spans.begin(), spans.end(),
                             [](const Span& l, const Span& r) { return l.start < r.start; });
            // Needs the order by start from the line above. With clips 0 to 100 and 10 to 20, the
            // second gets reach 100, so frame 50 is found covered although the nearest clip to
            // start before it has ended.
            for (std::size_t i = 1; i < spans.size(); ++i)
                spans[i].reach = std::max(spans[i].end, spans[i - 1].reach);
        }
    }

    bool covers(std::int64_t track, std::int64_t frame) const {
        const auto found = tracks_.find(track);
        if (found == tracks_.end())
            return false;
        const auto& spans = found->second;
        const auto after = std::upper_bound(spans.begin(), spans.end(), frame,
                                            [](std::int64_t f, const Span& s) { return f < s.start; });
        // Looks at the last clip starting at or before the frame. Ends are exclusive: a clip
        // ending at 100 does not cover frame 100.
        return after != spans.begin() && std::prev(after)->reach > frame;
    }

  private:
    struct Span {
        std::int64_t start;
        std::int64_t end;
        // Starts as the clip's own end, which is already right for the first clip, since the loop
        // in the constructor begins at the second.
        std::int64_t reach = end;
    };
    std::unordered_map<std::int64_t, std::vector<Span>> tracks_;
};

// Compares frames alone, so a stable sort leaves cuts on the same frame in the order they were
// gathered.
bool byFrame(const CameraCut& l, const CameraCut& r) {
    return l.frame < r.frame;
}

} // namespace

std::string_view wireName(SpeakerCutReason reason) {
    switch (reason) {
    case SpeakerCutReason::start:
        return "start";
    case SpeakerCutReason::speaker:
        return "speaker";
    case SpeakerCutReason::silence:
        return "silence";
    case SpeakerCutReason::overlap:
        return "overlap";
    case SpeakerCutReason::manual:
        return "manual";
    }
    // Reached only by a value outside the named reasons.
    return "start";
}

// Searches through wireName, so the spelling is kept in one place. A new reason has to be added to
// this list as well, or its name reads back as nullopt.
std::optional<SpeakerCutReason> speakerCutReasonFromWireName(std::string_view name) {
    for (auto reason : {SpeakerCutReason::start, SpeakerCutReason::speaker, SpeakerCutReason::silence,
                        SpeakerCutReason::overlap, SpeakerCutReason::manual})
        if (wireName(reason) == name)
            return reason;
    return std::nullopt;
}

std::string title(SpeakerCutReason reason) {
    switch (reason) {
    case SpeakerCutReason::start:
        return "Anfang";
    case SpeakerCutReason::speaker:
        return "Sprecher";
    case SpeakerCutReason::silence:
        return "Totale bei Stille";
    case SpeakerCutReason::overlap:
        return "Totale bei Doppelsprechen";
    case SpeakerCutReason::manual:
        return "Manuelle Totale";
    }
    return "Anfang";
}

std::int64_t SpeakerFollowOutcome::cuts() const {
    // The opening shot is not a cut. The size is made signed before subtracting, so an empty list
    // gives 0 instead of wrapping around.
    return std::max<std::int64_t>(static_cast<std::int64_t>(shots.size()) - 1, 0);
}

std::int64_t SpeakerFollowOutcome::count(SpeakerCutReason reason) const {
    return std::count_if(shots.begin(), shots.end(), [&](const Shot& s) { return s.reason == reason; });
}

// Weighs by length, not by number of shots: 4 of 10 seconds give 0.4. Subtracting as doubles
// avoids integer overflow, and a total of 0 returns 0 instead of dividing.
double SpeakerFollowOutcome::share(std::int64_t camera) const {
    double total = 0;
    double mine = 0;
    for (const auto& shot : shots) {
        const double length = static_cast<double>(shot.end) - static_cast<double>(shot.frame);
        total += length;
        if (shot.camera == camera)
            mine += length;
    }
    return total > 0 ? mine / total : 0;
}

namespace SpeakerFollowing {

// Applies the same rule as the plan to one window, but returns the microphone's id instead of a
// link index and knows nothing of interjections.
std::optional<Base::UUID> winner(const SpeakerLevelWindow& window, const SpeakerFollowSettings& settings) {
    const LevelTable table = readLevels({window}, settings.links, false);
    const int w = winnerOf(table, 0, settings, speakerIndices(settings.links));
    if (w == noWinner)
        return std::nullopt;
    return settings.links[static_cast<std::size_t>(w)].audioTrack;
}

SpeakerFollowPlan plan(const std::vector<SpeakerLevelWindow>& windows, const SpeakerFollowSettings& settings,
                       VideoFrameRate rate) {
    const LevelTable table = readLevels(windows, settings.links, true);
    const std::vector<int> speakers = speakerIndices(settings.links);
    std::vector<int> winners(table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        winners[i] = winnerOf(table, i, settings, speakers);

    SpeakerFollowPlan result;
    // Must run before speakerCuts, which would otherwise cut to the interjecting speaker.
    if (settings.interjectionSeconds)
        result.interjections = suppressInterjections(winners, table, frames(*settings.interjectionSeconds));
    const auto silences = quietStretches(table, settings);
    auto [cuts, shots] = speakerCuts(table, winners, silences, settings, rate);
    // These ranges describe the plan before any overlap rework; outcome uses them to tell silence
    // shots from overlap shots.
    result.silenceShots = std::move(shots);
    if (settings.overlap && settings.overlap->enabled)
        result.cuts = reworkOverlaps(table, winners, cuts, settings, *settings.overlap, rate);
    else
        result.cuts = std::move(cuts);
    return result;
}

std::vector<CameraCut> cuts(const std::vector<SpeakerLevelWindow>& windows,
                            const SpeakerFollowSettings& settings, VideoFrameRate rate) {
    return plan(windows, settings, rate).cuts;
}

// Entry for winners determined by the caller. winners[i] belongs to windows[i], so the windows are
// not sorted here and must already be in frame order. Windows beyond the end of winners count as
// having none.
std::vector<CameraCut> overlapCuts(const std::vector<SpeakerLevelWindow>& windows,
                                   const std::vector<std::optional<Base::UUID>>& winners,
                                   const std::vector<CameraCut>& base, const SpeakerFollowSettings& settings,
                                   const SpeakerOverlapSettings& overlap, VideoFrameRate rate) {
    const LevelTable table = readLevels(windows, settings.links, false);
    // Speakers as link indices; a winner that no link names still counts as someone, with no camera.
    std::vector<int> indices(table.size(), noWinner);
    std::map<Base::UUID, int> unknown;
    for (std::size_t i = 0; i < table.size() && i < winners.size(); ++i) {
        if (!winners[i])
            continue;
        const auto link =
            std::find_if(settings.links.begin(), settings.links.end(),
                         [&](const SpeakerCameraLink& l) { return l.audioTrack == *winners[i]; });
        if (link != settings.links.end())
            indices[i] = static_cast<int>(link - settings.links.begin());
        else
            indices[i] =
                unknown.emplace(*winners[i], static_cast<int>(settings.links.size() + unknown.size()))
                    .first->second;
    }
    return reworkOverlaps(table, indices, base, settings, overlap, rate);
}

// Lays the hand-set wide shots of an existing cut list over a new plan: planned cuts inside them
// go, their wide cuts come back, and where such a shot ends the planned camera is restored.
std::vector<CameraCut> preservingManualWideShots(const std::vector<CameraCut>& planned,
                                                 const std::vector<CameraCut>& existing,
                                                 std::optional<std::int64_t> wide, std::int64_t end) {
    if (!wide || planned.empty())
        return planned;
    std::vector<EditRange> ranges;
    for (std::size_t k = 0; k < existing.size(); ++k) {
        const auto& c = existing[k];
        // An unset automatic flag counts as set by hand, just like false.
        if (c.trackID != *wide || c.automatic == true)
            continue;
        // A hand-set shot lasts until the next existing cut, whatever its kind, or until end. This
        // takes existing to be in frame order; ranges without length are dropped.
        const std::int64_t rangeEnd = k + 1 < existing.size() ? existing[k + 1].frame : end;
        if (c.frame < rangeEnd)
            ranges.emplace_back(c.frame, rangeEnd);
    }
    if (ranges.empty())
        return planned;

    // The union of the ranges, for the "lies in no range" test.
    std::vector<EditRange> covered = ranges;
    std::stable_sort(covered.begin(), covered.end(),
                     [](const EditRange& l, const EditRange& r) { return l.lower < r.lower; });
    std::vector<EditRange> merged;
    for (const auto& r : covered) {
        // Touching ranges are joined too, so the binary search below can rely on separate ranges
        // in ascending order.
        if (!merged.empty() && r.lower <= merged.back().upper)
            merged.back().upper = std::max(merged.back().upper, r.upper);
        else
            merged.push_back(r);
    }
    const auto inRange = [&](std::int64_t f) {
        const auto after = std::upper_bound(merged.begin(), merged.end(), f,
                                            [](std::int64_t v, const EditRange& r) { return v < r.lower; });
        // The upper end is exclusive, so a planned cut exactly where the wide shot ends survives
        // and needs no restoring.
        return after != merged.begin() && f < std::prev(after)->upper;
    };

    std::vector<CameraCut> gathered;
    std::set<std::int64_t> gatheredFrames;
    for (const auto& c : planned)
        if (!inRange(c.frame)) {
            gathered.push_back(c);
            gatheredFrames.insert(c.frame);
        }

    std::map<std::int64_t, const CameraCut*> wideAt; // the first existing wide cut on each frame
    for (const auto& c : existing)
        if (c.trackID == *wide)
            wideAt.emplace(c.frame, &c);
    const bool plannedSorted = std::is_sorted(planned.begin(), planned.end(), byFrame);
    // In a sorted plan a binary search finds the cut; otherwise the list is read from the back and
    // the last entry at or before f is taken. Null means the plan has nothing that early.
    const auto lastPlannedAtOrBefore = [&](std::int64_t f) -> const CameraCut* {
        if (plannedSorted) {
            const auto after =
                std::upper_bound(planned.begin(), planned.end(), f,
                                 [](std::int64_t v, const CameraCut& c) { return v < c.frame; });
            return after == planned.begin() ? nullptr : &*std::prev(after);
        }
        for (auto it = planned.rbegin(); it != planned.rend(); ++it)
            if (it->frame <= f)
                return &*it;
        return nullptr;
    };
    for (const auto& range : ranges) {
        if (const auto manual = wideAt.find(range.lower); manual != wideAt.end()) {
            gathered.push_back(*manual->second);
            gatheredFrames.insert(range.lower);
        }
        // With planned A at 0 and B at 100 and a hand-set wide shot from 80 to 150, B's cut is
        // dropped, so a copy of B is placed at 150. The copy gets its own id, and nothing is added
        // at or after end.
        if (range.upper < end && !gatheredFrames.contains(range.upper)) {
            if (const CameraCut* onScreen = lastPlannedAtOrBefore(range.upper)) {
                CameraCut restored = *onScreen;
                restored.id = Base::UUID::random();
                restored.frame = range.upper;
                gathered.push_back(restored);
                gatheredFrames.insert(range.upper);
            }
        }
    }

    std::stable_sort(gathered.begin(), gathered.end(), byFrame);
    std::vector<CameraCut> result;
    result.reserve(gathered.size());
    for (const auto& c : gathered) {
        // On one frame the cut gathered first wins. A repeat of the same camera is dropped only if
        // the automatic flag matches too, so a hand-set cut next to an automatic one stays
        // distinct.
        if (!result.empty() && (result.back().frame == c.frame || (result.back().trackID == c.trackID &&
                                                                   result.back().automatic == c.automatic)))
            continue;
        result.push_back(c);
    }
    return result;
}

// Works on a copy, so the session passed in stays unchanged. Without existing, its own cuts are
// the ones searched for hand-set wide shots; without end, its duration is used. Frames of dropped
// cuts are appended to uncovered if given.
Session apply(const std::vector<CameraCut>& cuts, const SpeakerFollowSettings& settings, const Session& to,
              const std::optional<std::vector<CameraCut>>& existing, std::optional<std::int64_t> end,
              std::vector<std::int64_t>* uncovered) {
    Session session = to;
    std::vector<std::int64_t> cameras;
    for (const auto& link : settings.links)
        cameras.push_back(link.cameraTrack);
    if (settings.manualCamera)
        cameras.push_back(*settings.manualCamera);
    MulticamEdits::enable(cameras, session.video);

    std::vector<CameraCut> marked = cuts;
    // The mark lets the next run tell this plan's wide shots from hand-set ones; unmarked, they
    // would be preserved as if placed by a person.
    for (auto& c : marked)
        c.automatic = true;
    // The existing cuts are read from the untouched input, not from the copy that enable has
    // already worked on.
    const auto merged = preservingManualWideShots(marked, existing ? *existing : to.video.multicam.cuts,
                                                  settings.manualCamera, end ? *end : to.duration());
    const PictureIndex picture(session.video);
    std::vector<CameraCut> kept;
    kept.reserve(merged.size());
    for (const auto& c : merged) {
        // The opening cut stays even without a picture, so the list does not lose its start.
        if (c.frame == 0 || picture.covers(c.trackID, c.frame))
            kept.push_back(c);
        else if (uncovered)
            uncovered->push_back(c.frame);
    }
    // A dropped cut leaves its neighbours side by side: two automatic cuts to one camera become one.
    MulticamEdits::coalesce(kept);
    session.video.multicam.cuts = std::move(kept);
    session.speakerFollow = settings;
    // Runs last, because it has to see the new cuts and settings together.
    session.validate();
    return session;
}

SpeakerFollowOutcome outcome(const std::vector<SpeakerLevelWindow>& windows,
                             const SpeakerFollowSettings& settings, const Session& session) {
    // Checks the settings against the session's tracks before any planning is done.
    settings.validate(session);
    const SpeakerFollowPlan planned = plan(windows, settings, session.video.frameRate);
    SpeakerFollowOutcome result;
    result.session = apply(planned.cuts, settings, session, std::nullopt, std::nullopt, &result.uncovered);
    result.settings = settings;

    const std::int64_t duration = session.duration();
    // Reasons are derived from the final cuts, because merging and the picture check can drop or
    // add some after planning.
    const auto& cuts = result.session.video.multicam.cuts;
    const auto inSilenceShot = [&](std::int64_t f) {
        const auto after = std::upper_bound(planned.silenceShots.begin(), planned.silenceShots.end(), f,
                                            [](std::int64_t v, const EditRange& r) { return v < r.lower; });
        return after != planned.silenceShots.begin() && f < std::prev(after)->upper;
    };
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        const auto& c = cuts[k];
        SpeakerFollowOutcome::Shot shot;
        shot.id = c.id;
        shot.frame = c.frame;
        shot.camera = c.trackID;
        // The last shot runs to the end of the session, but never ends before it starts if its cut
        // lies beyond the duration.
        shot.end = k + 1 < cuts.size() ? cuts[k + 1].frame : std::max(c.frame, duration);
        // The order of these tests matters: the first shot is the start even if it is wide or set
        // by hand, and a hand-set cut is named manual before its camera is looked at. An automatic
        // wide cut outside the silence ranges is put down to overlap.
        if (k == 0)
            shot.reason = SpeakerCutReason::start;
        else if (c.automatic != true)
            shot.reason = SpeakerCutReason::manual;
        else if (!settings.manualCamera)
            shot.reason = SpeakerCutReason::speaker;
        else if (c.trackID == *settings.manualCamera)
            shot.reason = inSilenceShot(c.frame) ? SpeakerCutReason::silence : SpeakerCutReason::overlap;
        else
            shot.reason = SpeakerCutReason::speaker;
        result.shots.push_back(shot);
    }
    const auto& before = session.video.multicam;
    // Counts the earlier cuts without the opening one, and 0 if multicam was off and its cuts were
    // not in force.
    result.replaced =
        before.enabled ? std::max<std::int64_t>(static_cast<std::int64_t>(before.cuts.size()) - 1, 0) : 0;
    result.interjections = static_cast<std::int64_t>(planned.interjections.size());
    return result;
}

std::string uncoveredText(const std::vector<std::int64_t>& frames) {
    if (frames.empty())
        return {};
    std::string text = std::to_string(frames.size()) + " Sprecherwechsel ohne Kamerabild: ";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // m:ss,t at 48 kHz, tenths truncated.
        const std::int64_t tenths = frames[i] / 4800;
        char part[32];
        std::snprintf(part, sizeof part, "%s%lld:%02lld,%lld", i ? " · " : "",
                      static_cast<long long>(tenths / 600), static_cast<long long>(tenths / 10 % 60),
                      static_cast<long long>(tenths % 10));
        text += part;
    }
    return text;
}

} // namespace SpeakerFollowing

} // namespace PodcastCore
