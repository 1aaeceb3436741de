#include "Base/GermanNumber.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace PodcastCore {

namespace {

constexpr std::int64_t maximumByteCount = 10'000'000'000'000;
constexpr std::int64_t maximumPictureSide = 16'384;
constexpr std::size_t maximumTrackNameBytes = 500;

const char* const idsMessage = "Ungültige Video-IDs oder zu viele Videomedien.";
const char* const clipMessage = "Videoclip überlappt auf seiner Spur oder überschreitet die Quellreserven.";

bool isStemCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// "^[A-Za-z0-9_-]+\.png$" for stills, "^[A-Za-z0-9_-]+\.(mov|mp4|m4v)$" for movies; matched by hand,
// since a regex engine recursing over a hostile 100 kB name could overflow the stack. The stem has no dot,
// so the first dot starts the extension, and anything after the extension (a line break too) fails.
bool isValidVideoFilename(std::string_view name, bool still) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot), isStemCharacter))
        return false;
    const std::string_view extension = name.substr(dot + 1);
    if (still)
        return extension == "png";
    return extension == "mov" || extension == "mp4" || extension == "m4v";
}

// A frame rate as the German message shows it: the shortest digits that read back as the same double,
// with a decimal comma and at least one decimal ("25,0", "0,00001"); "–" for what is no number.
std::string shownRate(double value) {
    std::string text = Base::GermanNumber::shortest(value);
    if (std::isfinite(value) && text.find(',') == std::string::npos)
        text += ",0";
    return text;
}

bool assetIsValid(const VideoAsset& a) {
    return isValidVideoFilename(a.filename, a.isStillImage()) && a.duration >= 1 &&
           a.duration <= VideoTimeline::maximumTime && a.byteCount >= 1 && a.byteCount <= maximumByteCount &&
           a.width >= 1 && a.width <= maximumPictureSide && a.height >= 1 && a.height <= maximumPictureSide &&
           std::isfinite(a.sourceFPS) && a.sourceFPS >= 1 && a.sourceFPS <= 240;
}

// A NUL would cut the message short when it is carried as a C string; show it as U+FFFD instead.
void appendShown(std::string& message, std::string_view text) {
    for (char c : text) {
        if (c == '\0')
            message += "\xEF\xBF\xBD";
        else
            message += c;
    }
}

[[noreturn]] void throwInvalidAsset(const VideoAsset& a) {
    std::string message = "Ungültiges Videomedium: ";
    appendShown(message, a.name);
    message += " (Datei: ";
    appendShown(message, a.filename);
    message += ", Dauer: " + std::to_string(a.duration);
    message += " Samples, Größe: " + std::to_string(a.width) + "×" + std::to_string(a.height);
    message += ", Bildrate: " + shownRate(a.sourceFPS);
    message += " fps [erlaubt: 1–240], Bytes: " + std::to_string(a.byteCount) + ")";
    throw PodcastError(message);
}

} // namespace

void VideoTimeline::validate() const {
    // 1. Looks, track by track.
    for (const auto& track : tracks) {
        if (track.whiteBalance)
            track.whiteBalance->validate();
        if (track.transform)
            track.transform->validate();
        if (track.colorCorrection)
            track.colorCorrection->validate();
    }

    // 2. Multicam; its message passes through.
    multicam.validate(tracks);

    // 3. Tracks.
    if (tracks.empty() || tracks.size() > static_cast<std::size_t>(maximumTracks))
        throw PodcastError(idsMessage);
    std::unordered_set<std::int64_t> trackIDs;
    for (const auto& track : tracks)
        if (!trackIDs.insert(track.id).second)
            throw PodcastError(idsMessage);
    for (const auto& track : tracks)
        if (track.id < 1 || track.id > maximumTracks || track.name.empty() ||
            track.name.size() > maximumTrackNameBytes)
            throw PodcastError(idsMessage);

    // 4. Counts and identities.
    if (assets.size() > static_cast<std::size_t>(maximumAssets) ||
        clips.size() > static_cast<std::size_t>(maximumClips))
        throw PodcastError(idsMessage);
    std::unordered_map<Base::UUID, const VideoAsset*> assetByID;
    assetByID.reserve(assets.size());
    for (const auto& a : assets)
        if (!assetByID.emplace(a.id, &a).second)
            throw PodcastError(idsMessage);
    std::unordered_set<Base::UUID> clipIDs;
    clipIDs.reserve(clips.size());
    for (const auto& c : clips)
        if (!clipIDs.insert(c.id).second)
            throw PodcastError(idsMessage);

    // 5. Assets in list order.
    for (const auto& a : assets)
        if (!assetIsValid(a))
            throwInvalidAsset(a);

    // 6. Clips by start, track by track (each track's end only depends on its own clips).
    for (const auto& [track, order] : clipOrder()) {
        if (!trackIDs.contains(track))
            throw PodcastError(clipMessage);
        std::int64_t earliest = 0;
        for (std::size_t index : order) {
            const VideoClip& c = clips[index];
            const auto found = assetByID.find(c.assetID);
            if (found == assetByID.end())
                throw PodcastError(clipMessage);
            const std::int64_t duration = found->second->duration;
            // Assets and the start are in range here, so none of the differences can overflow.
            if (c.start < earliest || c.start > maximumTime || c.offset < 0 || c.offset >= duration ||
                c.length < 1 || c.length > duration - c.offset || c.length > maximumTime - c.start)
                throw PodcastError(clipMessage);
            earliest = c.start + c.length;
        }
    }
}

} // namespace PodcastCore
