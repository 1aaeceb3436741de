#pragma once

// The elementary edits of one audio track: ranges, clip cuts, trims, shuffle edits and crossfades.
// Pure functions: they take tracks and clips by value and return new ones; the caller puts the result
// into its session, validates and commits it.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PodcastCore {

// A half-open span of 48 kHz frames: lower <= f < upper.
struct EditRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    EditRange() = default;
    // Orders the two positions and clamps both at 0.
    EditRange(std::int64_t a, std::int64_t b);
    // Two bounds that are already ordered and non-negative; neither reordered nor clamped.
    static EditRange bounds(std::int64_t lower, std::int64_t upper);

    std::int64_t length() const { return upper - lower; }
    bool isEmpty() const { return lower == upper; }
    // The clip's span meets the range; an empty range strictly inside a clip counts.
    bool intersects(const Clip& clip) const;

    bool operator==(const EditRange&) const = default;
};

enum class EditTool { zoom, trim, selector, grabber, smart };
enum class EditMode { slip, shuffle };
enum class ClipGestureAction { zoom, select, move, trimStart, trimEnd, fadeIn, fadeOut };

std::array<EditTool, 5> allEditTools();
std::string wireName(EditTool tool);
std::optional<EditTool> editToolFromWireName(const std::string& name);
std::string title(EditTool tool);
std::string symbol(EditTool tool);

std::array<EditMode, 2> allEditModes();
std::string wireName(EditMode mode);
std::optional<EditMode> editModeFromWireName(const std::string& name);
std::string title(EditMode mode);

namespace ToolHitTest {
ClipGestureAction action(EditTool tool, double x, double y, double width, double height);
ClipGestureAction videoAction(EditTool tool, double x, double y, double width, double height);
} // namespace ToolHitTest

// A crossfade recognised from the shape of two overlapping neighbours.
struct CrossfadeEdit {
    Base::UUID leftID;
    Base::UUID rightID;
    std::int64_t start = 0; // the right clip's start
    std::int64_t end = 0;   // the left clip's end

    std::string id() const;
    std::int64_t duration() const { return end - start; }
    std::int64_t boundary() const { return start + (end - start) / 2; }

    bool operator==(const CrossfadeEdit&) const = default;
};

// Where the fade handles of a clip card sit, in points of the card.
struct ClipFadeGeometry {
    double width = 0;
    double fadeInX = 0;
    double fadeOutX = 0;
    double handleY = 0;

    ClipFadeGeometry() = default;
    ClipFadeGeometry(const Clip& clip, double width, double height);

    double handleX(bool startEdge) const;
    std::optional<ClipGestureAction> action(double x, double y, bool includeIn, bool includeOut) const;

    bool operator==(const ClipFadeGeometry&) const = default;
};

namespace Edits {

// The fade a new cut edge gets (5 ms).
inline constexpr std::int64_t cutFade = 240;

// Splits a clip strictly inside at `frame`: left keeps the id, right gets a new one. Throws
// PodcastError "Cursor innerhalb des ausgewählten Clips setzen.".
std::pair<Clip, Clip> split(const Clip& clip, std::int64_t at);
// Removes the clip and closes its gap. Unknown id: unchanged. Throws PodcastError when another clip
// overlaps it.
Track rippleDelete(const Base::UUID& clipID, const Track& track);

Track deleteRange(const EditRange& range, const Track& track, bool ripple);
Track separate(const EditRange& range, const Track& track);
std::optional<Clip> cropped(const Clip& clip, const EditRange& to, bool newID);
Clip trimStart(const Clip& clip, std::int64_t to, std::int64_t sourceFrames);
Clip trimEnd(const Clip& clip, std::int64_t to, std::int64_t sourceFrames);
Track insertTime(std::int64_t length, std::int64_t at, const Track& track);
Track shuffleMove(const Base::UUID& clipID, std::int64_t to, const Track& track);
Track shuffleTrim(const Base::UUID& clipID, std::int64_t to, bool startEdge, std::int64_t sourceFrames,
                  const Track& track);

std::pair<Clip, Clip> crossfade(const Clip& left, const Clip& right, std::int64_t duration,
                                std::int64_t leftSourceFrames);
std::optional<CrossfadeEdit> crossfadeLink(const Clip& left, const Clip& right);
std::vector<CrossfadeEdit> crossfades(const Track& track);
std::pair<Clip, Clip> resizeCrossfade(const Clip& left, const Clip& right, std::int64_t duration,
                                      std::int64_t leftSourceFrames);

} // namespace Edits

} // namespace PodcastCore
