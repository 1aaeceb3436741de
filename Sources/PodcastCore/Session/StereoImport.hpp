#pragma once

// Stereo files onto mono track pairs: where an imported stereo file goes, and placing its two halves
// once the splitter has written them.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"

#include <optional>
#include <set>

namespace PodcastCore {

struct Session;

// A stereo asset and its two mono halves, as the splitter makes them.
struct StereoImportFiles {
    AudioAsset original; // 2 channels
    AudioAsset left;     // 1 channel, the left channel of original
    AudioAsset right;    // 1 channel, the right channel of original

    bool operator==(const StereoImportFiles&) const = default;
};

// Either split onto two mono tracks or placed whole on a stereo track.
struct StereoImportDestination {
    enum class Kind { monoPair, stereo };
    Kind kind = Kind::stereo;
    Base::UUID left;  // monoPair only
    Base::UUID right; // monoPair only

    static StereoImportDestination monoPair(const Base::UUID& left, const Base::UUID& right);
    static StereoImportDestination stereo();

    // Throws PodcastError when a mono target has neither a selected mono partner nor a mono track below.
    static StereoImportDestination resolve(const Session& in, const std::optional<Base::UUID>& target,
                                           const std::set<Base::UUID>& selected);

    bool operator==(const StereoImportDestination& other) const {
        return kind == other.kind && (kind == Kind::stereo || (left == other.left && right == other.right));
    }
};

} // namespace PodcastCore
