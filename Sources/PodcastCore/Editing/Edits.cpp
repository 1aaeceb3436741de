/*
 * Implements the hit testing for clip gestures and the frame arithmetic behind the edits of a
 * single track. An edit copies its input, changes the copy and returns it, so a throw leaves the
 * caller's track as it was. Cuts at one frame go through cutAt and range cuts through cropped;
 * both advance offset together with start, so the audio that remains keeps its place in time.
 * Shuffle edits also shift later clips by the length gained or lost. A crossfade is not stored
 * anywhere: it is two overlapping clips with matching fades, which crossfadeLink reads back.
 */
#include "PodcastCore/Editing/Edits.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PodcastCore {

// ---- EditRange ----

EditRange::EditRange(std::int64_t a, std::int64_t b)
    : lower(std::max<std::int64_t>(0, std::min(a, b))), upper(std::max<std::int64_t>(0, std::max(a, b))) {}

// Fills a default range field by field, because the two-argument constructor would sort and clamp
// the values.
EditRange EditRange::bounds(std::int64_t lower, std::int64_t upper) {
    EditRange range;
    range.lower = lower;
    range.upper = upper;
    return range;
}

// Both comparisons are strict, so touching is not meeting: a clip at 100..200 misses the range
// 200..300. An empty range at 150 meets that clip, one at 100 or 200 does not.
bool EditRange::intersects(const Clip& clip) const {
    return clip.start < upper && lower < clip.start + clip.length;
}

// ---- tools and modes ----

std::array<EditTool, 5> allEditTools() {
    return {EditTool::zoom, EditTool::trim, EditTool::selector, EditTool::grabber, EditTool::smart};
}

std::string wireName(EditTool tool) {
    switch (tool) {
    case EditTool::zoom:
        return "zoom";
    case EditTool::trim:
        return "trim";
    case EditTool::selector:
        return "selector";
    case EditTool::grabber:
        return "grabber";
    case EditTool::smart:
        return "smart";
    }
    // Reached only by a value outside the enumerators; every listed tool has returned above.
    return "smart";
}

// Searches through wireName instead of keeping a second table, so both directions agree. A new
// tool is found here only once allEditTools lists it. The match is exact, including case.
std::optional<EditTool> editToolFromWireName(const std::string& name) {
    for (auto tool : allEditTools())
        if (wireName(tool) == name)
            return tool;
    return std::nullopt;
}

std::string title(EditTool tool) {
    switch (tool) {
    case EditTool::zoom:
        return "Zoom";
    case EditTool::trim:
        return "Trim";
    case EditTool::selector:
        return "Auswahl";
    case EditTool::grabber:
        return "Greifer";
    case EditTool::smart:
        return "Smart";
    }
    return "Smart";
}

std::string symbol(EditTool tool) {
    switch (tool) {
    case EditTool::zoom:
        return "magnifyingglass";
    case EditTool::trim:
        return "arrow.left.and.line.vertical.and.arrow.right";
    case EditTool::selector:
        return "selection.pin.in.out";
    case EditTool::grabber:
        return "hand.draw";
    case EditTool::smart:
        return "cursorarrow.and.square.on.square.dashed";
    }
    return "";
}

std::array<EditMode, 2> allEditModes() {
    return {EditMode::slip, EditMode::shuffle};
}

std::string wireName(EditMode mode) {
    return mode == EditMode::slip ? "slip" : "shuffle";
}

std::optional<EditMode> editModeFromWireName(const std::string& name) {
    if (name == "slip")
        return EditMode::slip;
    if (name == "shuffle")
        return EditMode::shuffle;
    return std::nullopt;
}

std::string title(EditMode mode) {
    return mode == EditMode::slip ? "Slip" : "Shuffle";
}

namespace {
// The fixed tools ignore most of the position; only smart goes on to the zones below. At width 100
// and height 60, a smart press at x 10, y 5 gives fadeIn on audio but trimStart on video, while x
// 10, y 20 is past the 8 point trim edge and gives select.
ClipGestureAction hit(EditTool tool, double x, double y, double width, double height, bool video) {
    switch (tool) {
    case EditTool::zoom:
        return ClipGestureAction::zoom;
    case EditTool::trim:
        return x < width * 0.5 ? ClipGestureAction::trimStart : ClipGestureAction::trimEnd;
    case EditTool::selector:
        return ClipGestureAction::select;
    case EditTool::grabber:
        return ClipGestureAction::move;
    case EditTool::smart:
        break;
    }
    // The quarter-width cap leaves the middle half of a narrow card free of edge zones. At width
    // 20 both zones shrink to 5 points, at width 100 they are 14 and 8.
    const double q = width * 0.25;
    const double f = std::min(q, 14.0);
    const double t = std::min(q, 8.0);
    // The middle of this band returns nothing here and ends at select or move, since the trim
    // zones below are never wider than the corner zones.
    if (y < 14) {
        if (x < f)
            return video ? ClipGestureAction::trimStart : ClipGestureAction::fadeIn;
        if (x > width - f)
            return video ? ClipGestureAction::trimEnd : ClipGestureAction::fadeOut;
    }
    if (x < t)
        return ClipGestureAction::trimStart;
    if (x > width - t)
        return ClipGestureAction::trimEnd;
    return y < height * 0.5 ? ClipGestureAction::select : ClipGestureAction::move;
}
} // namespace

ClipGestureAction ToolHitTest::action(EditTool tool, double x, double y, double width, double height) {
    return hit(tool, x, y, width, height, false);
}

ClipGestureAction ToolHitTest::videoAction(EditTool tool, double x, double y, double width, double height) {
    return hit(tool, x, y, width, height, true);
}

// ---- crossfade values and fade handles ----

std::string CrossfadeEdit::id() const {
    return leftID.text() + rightID.text();
}

// Scales fade lengths to the card: 12000 of 48000 frames on a width of 200 puts fadeInX at 50. A
// length of at least 1 avoids a division by zero for an empty clip. The handle row is a quarter of
// the height, held between 22 and 30.
ClipFadeGeometry::ClipFadeGeometry(const Clip& clip, double width, double height) : width(width) {
    const double n = static_cast<double>(std::max<std::int64_t>(clip.length, 1));
    fadeInX = static_cast<double>(clip.fadeIn) / n * width;
    fadeOutX = width - static_cast<double>(clip.fadeOut) / n * width;
    handleY = std::min(30.0, std::max(22.0, height * 0.25));
}

// Keeps the handle 6 points away from both card edges, so with no fades on a width of 200 they sit
// at 6 and 194. Below width 12 the margin becomes half the width, which keeps the lower limit from
// passing the upper one.
double ClipFadeGeometry::handleX(bool startEdge) const {
    const double m = width * 0.5 >= 6 ? 6.0 : width * 0.5;
    const double x = startEdge ? fadeInX : fadeOutX;
    return std::max(m, std::min(x, width - m));
}

// Picks the nearer handle within 8 points sideways and 9 points up or down. An excluded handle
// gets an infinite distance, so it can't win, and with both excluded the result is empty.
std::optional<ClipGestureAction> ClipFadeGeometry::action(double x, double y, bool includeIn,
                                                          bool includeOut) const {
    if (width < 12 || std::abs(y - handleY) > 9)
        return std::nullopt;
    const double infinity = std::numeric_limits<double>::infinity();
    const double toIn = includeIn ? std::abs(x - handleX(true)) : infinity;
    const double toOut = includeOut ? std::abs(x - handleX(false)) : infinity;
    if (std::min(toIn, toOut) > 8)
        return std::nullopt;
    // Equal distances occur when both handles share one x, as with fades that meet. The half of
    // the card then decides, so both remain reachable.
    if (toIn < toOut || (toIn == toOut && x < width * 0.5))
        return ClipGestureAction::fadeIn;
    return ClipGestureAction::fadeOut;
}

// ---- clip edits ----

namespace Edits {

namespace {
// Cuts every clip that strictly contains p; the pieces take the clip's place, left first.
void cutAt(std::vector<Clip>& clips, std::int64_t p) {
    // Strict on both sides, so a cut on a clip's edge never makes a piece of length zero.
    auto straddles = [p](const Clip& clip) { return clip.start < p && p < clip.start + clip.length; };
    if (std::none_of(clips.begin(), clips.end(), straddles))
        return;
    std::vector<Clip> out;
    out.reserve(clips.size() + 1);
    for (auto& clip : clips) {
        if (straddles(clip)) {
            const std::int64_t k = p - clip.start;
            Clip left = clip;
            Clip right = clip;
            left.length = k;
            // The outer fade is kept as far as the piece allows, and the new edge gets cutFade or
            // whatever room is left. Cutting a clip at 1000 with length 1000, offset 50 and fadeIn
            // 60 at frame 1100 gives a left piece of 100 frames with fadeOut 40, and a right piece
            // with offset 150 and length 900.
            left.fadeIn = std::min(clip.fadeIn, k);
            left.fadeOut = std::min(k - left.fadeIn, cutFade);
            right.id = Base::UUID::random();
            right.start = p;
            right.offset = clip.offset + k;
            right.length = clip.length - k;
            right.fadeOut = std::min(clip.fadeOut, right.length);
            right.fadeIn = std::min(right.length - right.fadeOut, cutFade);
            out.push_back(std::move(left));
            out.push_back(std::move(right));
        } else {
            out.push_back(std::move(clip));
        }
    }
    clips = std::move(out);
}
} // namespace

// Keeps the part of the clip inside the range at its old timeline position, or returns nothing if
// they share no frame. A clip at 1000..2000 with offset 50, cropped to 1200..1500, gets offset 250
// and length 300. Pass newID when another piece keeps the old id.
std::optional<Clip> cropped(const Clip& clip, const EditRange& to, bool newID) {
    const std::int64_t end = clip.start + clip.length;
    const std::int64_t s = std::max(clip.start, to.lower);
    const std::int64_t e = std::min(to.upper, end);
    if (s >= e)
        return std::nullopt;
    Clip result = clip;
    result.start = s;
    result.offset = clip.offset + (s - clip.start);
    result.length = e - s;
    if (newID)
        result.id = Base::UUID::random();
    // An edge that the range did not cut keeps its own fade; a cut edge gets cutFade. fadeIn is
    // served first and fadeOut takes the rest, so the two never add up to more than the length:
    // 300 frames cut on both sides get 240 and 60.
    result.fadeIn = std::min(result.length, clip.start >= to.lower ? clip.fadeIn : cutFade);
    result.fadeOut = std::min(result.length - result.fadeIn, end <= to.upper ? clip.fadeOut : cutFade);
    return result;
}

// Clips wholly inside the range vanish; those reaching over an edge leave their remainders.
// Deleting 1000..1500 from a clip at 800..2000 leaves 800..1000 and 1500..2000, and with ripple
// the second piece moves to 1000. An empty range makes no cut.
Track deleteRange(const EditRange& range, const Track& track, bool ripple) {
    if (range.isEmpty())
        return track;
    const std::int64_t d = range.length();
    Track result = track;
    std::vector<Clip> clips;
    clips.reserve(track.clips.size() + 1);
    for (const auto& clip : track.clips) {
        const std::int64_t end = clip.start + clip.length;
        if (end <= range.lower) {
            clips.push_back(clip);
        } else if (clip.start >= range.upper) {
            clips.push_back(clip);
            if (ripple)
                clips.back().start -= d;
        } else {
            // The right remainder gets a new id only if a left one keeps the old id, so ids stay
            // unique and a clip that loses just its head keeps its identity.
            const bool hasLeft = clip.start < range.lower;
            if (hasLeft)
                if (auto left = cropped(clip, EditRange::bounds(clip.start, range.lower), false))
                    clips.push_back(std::move(*left));
            if (end > range.upper)
                if (auto right = cropped(clip, EditRange::bounds(range.upper, end), hasLeft)) {
                    if (ripple)
                        right->start -= d;
                    clips.push_back(std::move(*right));
                }
        }
    }
    result.clips = std::move(clips);
    return result;
}

// With an empty range the second call finds only clip edges at that frame, so the result is a
// single cut. The group paste uses it this way.
Track separate(const EditRange& range, const Track& track) {
    Track result = track;
    cutAt(result.clips.mutableItems(), range.lower);
    cutAt(result.clips.mutableItems(), range.upper);
    return result;
}

// The new start can't go before frame 0 or the first source frame, and leaves at least one frame.
// With start 1000, offset 200 and length 500, a request for 700 stops at 800, giving offset 0 and
// length 700.
Clip trimStart(const Clip& clip, std::int64_t to, std::int64_t sourceFrames) {
    const std::int64_t n = std::max<std::int64_t>(
        0, std::max(clip.start - clip.offset, std::min(to, clip.start + clip.length - 1)));
    const std::int64_t k = n - clip.start;
    Clip result = clip;
    result.start = n;
    result.offset += k;
    result.length -= k;
    // k is negative when the clip grows, so the fade changes by the same amount and its inner end
    // stays at the same timeline frame. Trimming past the fade leaves 0.
    result.fadeIn = std::max<std::int64_t>(0, clip.fadeIn - k);
    result.normalize(sourceFrames);
    return result;
}

Clip trimEnd(const Clip& clip, std::int64_t to, std::int64_t sourceFrames) {
    // Limited by the source that remains after offset, with one frame as the minimum. With start
    // 1000, offset 200 and 1000 source frames, the end can't pass 1800.
    const std::int64_t e = std::max(clip.start + 1, std::min(to, clip.start + sourceFrames - clip.offset));
    const std::int64_t k = (clip.start + clip.length) - e;
    Clip result = clip;
    result.length = e - clip.start;
    result.fadeOut = std::max<std::int64_t>(0, clip.fadeOut - k);
    result.normalize(sourceFrames);
    return result;
}

Track insertTime(std::int64_t length, std::int64_t at, const Track& track) {
    if (length <= 0)
        return track;
    Track result = track;
    // Cutting first gives a straddling clip a right piece that starts exactly at the insertion
    // point and so moves with the rest. Inserting 500 at 1000 turns a clip at 800..1200 into
    // 800..1000 and 1500..1700.
    cutAt(result.clips.mutableItems(), std::max<std::int64_t>(at, 0));
    for (auto& clip : result.clips)
        if (clip.start >= at)
            clip.start += length;
    return result;
}

// Lifts the clip out, closes its gap, then inserts it at the clip edge nearest the target, or at
// 0. With A, B and C of 100 frames each from 0, moving A to 210 gives the order B, A, C. An
// unknown id leaves the track unchanged.
Track shuffleMove(const Base::UUID& clipID, std::int64_t to, const Track& track) {
    auto found =
        std::find_if(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return c.id == clipID; });
    if (found == track.clips.end())
        return track;
    Clip moved = *found;
    Track rippled = rippleDelete(clipID, track);
    // The request refers to positions before the removal. Past the clip's old end everything has
    // moved left by its length, so in that example 210 becomes 110, which snaps to 100.
    std::int64_t target = to;
    if (to >= moved.start + moved.length)
        target -= moved.length;
    target = std::max<std::int64_t>(target, 0);

    std::int64_t snapped = 0;
    std::int64_t best = target < 0 ? -target : target; // candidate 0
    auto consider = [&](std::int64_t candidate) {
        const std::int64_t distance = candidate > target ? candidate - target : target - candidate;
        if (distance < best) {
            best = distance;
            snapped = candidate;
        }
    };
    for (const auto& c : rippled.clips) {
        consider(c.start);
        consider(c.start + c.length);
    }
    if (moved.length > 0) {
        // Where clips overlap, one clip's edge can lie inside another, so that one is cut before
        // the later clips make room.
        cutAt(rippled.clips.mutableItems(), snapped);
        for (auto& c : rippled.clips)
            if (c.start >= snapped)
                c.start += moved.length;
    }
    moved.start = snapped;
    // Appended at the end, so the order in the list need not be the order in time.
    rippled.clips.push_back(std::move(moved));
    return rippled;
}

Track shuffleTrim(const Base::UUID& clipID, std::int64_t to, bool startEdge, std::int64_t sourceFrames,
                  const Track& track) {
    auto found =
        std::find_if(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return c.id == clipID; });
    if (found == track.clips.end())
        return track;
    const std::size_t index = static_cast<std::size_t>(found - track.clips.begin());
    const Clip& clip = *found;
    const std::int64_t oldEnd = clip.start + clip.length;
    // The shift below moves only clips that start at or after the old end. One that overlaps the
    // trimmed clip could stay behind, so overlaps are refused.
    for (std::size_t i = 0; i < track.clips.size(); ++i) {
        const Clip& other = track.clips[i];
        if (i != index && other.start < oldEnd && clip.start < other.start + other.length)
            throw PodcastError("Überlappende Clips zuerst bereinigen oder im Slip-Modus trimmen.");
    }
    Clip trimmed = startEdge ? trimStart(clip, to, sourceFrames) : trimEnd(clip, to, sourceFrames);
    // trimStart moves the start, but here the clip stays where it began and its followers close
    // up. Trimming a clip at 100..200 to 130 leaves it at 100 with length 70, and the next clip
    // moves from 200 to 170.
    trimmed.start = clip.start;
    const std::int64_t k = trimmed.length - clip.length;
    Track result = track;
    result.clips[index] = std::move(trimmed);
    for (std::size_t i = 0; i < result.clips.size(); ++i)
        if (i != index && result.clips[i].start >= oldEnd)
            result.clips[i].start += k;
    return result;
}

// ---- crossfades ----

std::pair<Clip, Clip> crossfade(const Clip& left, const Clip& right, std::int64_t duration,
                                std::int64_t leftSourceFrames) {
    if (left.start + left.length != right.start || duration < 2)
        throw PodcastError("Crossfade benötigt zwei direkt aneinanderliegende Clips.");
    // Both clips grow by h across the cut, so h is limited by the source before the right clip,
    // the source after the left one, both lengths and half the duration. With ample reserves, 400
    // gives h 200; an odd 401 also gives an overlap of 400.
    const std::int64_t h = std::min({right.offset, leftSourceFrames - left.offset - left.length,
                                     std::min(right.length, left.length), duration / 2});
    if (h <= 0)
        throw PodcastError("An dieser Schnittstelle fehlen Audioreserven für einen Crossfade.");
    Clip l = left;
    Clip r = right;
    l.length += h;
    r.start -= h;
    r.offset -= h;
    r.length += h;
    // One less than the overlap of 2 * h, the value crossfadeLink tests for; change both together.
    // The outer fades are then shortened to fit.
    const std::int64_t fade = 2 * h - 1;
    l.fadeOut = fade;
    l.fadeIn = std::min(l.length - fade, l.fadeIn);
    r.fadeIn = fade;
    r.fadeOut = std::min(r.length - fade, r.fadeOut);
    return {std::move(l), std::move(r)};
}

std::optional<CrossfadeEdit> crossfadeLink(const Clip& left, const Clip& right) {
    const std::int64_t leftEnd = left.start + left.length;
    const std::int64_t rightEnd = right.start + right.length;
    // A clip that encloses the other, or shares its start or end, is no crossfade pair.
    if (!(left.start < right.start && leftEnd < rightEnd))
        return std::nullopt;
    const std::int64_t overlap = leftEnd - right.start;
    // crossfade extends both sides equally, so its overlaps are even and at least 2.
    if (overlap <= 1 || overlap % 2 != 0)
        return std::nullopt;
    if (left.fadeOut != overlap - 1 || right.fadeIn != left.fadeOut)
        return std::nullopt;
    return CrossfadeEdit{left.id, right.id, right.start, leftEnd};
}

std::vector<CrossfadeEdit> crossfades(const Track& track) {
    // Sorts pointers instead of copying clips, since the stored order need not follow time. Only
    // direct neighbours by start are compared.
    std::vector<const Clip*> sorted;
    sorted.reserve(track.clips.size());
    for (const auto& clip : track.clips)
        sorted.push_back(&clip);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Clip* a, const Clip* b) { return a->start < b->start; });
    std::vector<CrossfadeEdit> result;
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (auto link = crossfadeLink(*sorted[i - 1], *sorted[i]))
            result.push_back(*link);
    return result;
}

// Takes half the overlap off each clip, which restores the plain cut, then builds the fade anew.
// Clips at 0..1200 and 800..2000 meet again at 1000. A duration of 1 or less stops there and so
// removes the crossfade; a larger one can still throw for lack of reserves.
std::pair<Clip, Clip> resizeCrossfade(const Clip& left, const Clip& right, std::int64_t duration,
                                      std::int64_t leftSourceFrames) {
    auto link = crossfadeLink(left, right);
    if (!link)
        throw PodcastError("Kein zusammengehöriger Crossfade an dieser Schnittstelle.");
    const std::int64_t h = link->duration() / 2;
    Clip l = left;
    Clip r = right;
    l.length -= h;
    l.fadeOut = 0;
    r.start += h;
    r.offset += h;
    r.length -= h;
    r.fadeIn = 0;
    if (duration <= 1)
        return {std::move(l), std::move(r)};
    return crossfade(l, r, duration, leftSourceFrames);
}

} // namespace Edits

} // namespace PodcastCore
