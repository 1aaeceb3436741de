/*
 * Builds, checks and converts the manifest of a recording and its takes. A manifest is made either
 * from the session's tracks or from JSON, and neither way checks the ranges: validate() does that
 * and has to run before the values are relied on. measureTakeFile stands apart and turns a raw
 * file's size into frames.
 */
#include "PodcastCore/Storage/RecordingJournal.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cmath>
#include <set>

namespace PodcastCore {

using namespace Base::JSON;

// The name is cut by graphemes, the unit validate() counts in, so a long track name cannot make
// the new manifest invalid.
RecordingTake::RecordingTake(Base::UUID takeID, const Track& track)
    : id(takeID), trackID(track.id), name(Base::Unicode::prefixGraphemes(track.name, maximumNameLength)),
      channels(track.channels), inputChannel(track.inputChannel), route(track.route) {}

void RecordingTake::toJSON(Value& out) const {
    setObject(out);
    put(out, "channels", channels);
    put(out, "id", id);
    put(out, "imported", imported);
    put(out, "inputChannel", inputChannel);
    put(out, "name", name);
    put(out, "overflowFrame", overflowFrame);
    put(out, "route", route);
    put(out, "trackID", trackID);
}

RecordingTake RecordingTake::fromJSON(const Value& in) {
    requireObject(in);
    RecordingTake take;
    take.channels = required<std::int64_t>(in, "channels");
    take.id = required<Base::UUID>(in, "id");
    take.imported = required<bool>(in, "imported");
    take.inputChannel = required<std::int64_t>(in, "inputChannel");
    take.name = required<std::string>(in, "name");
    // The only key of a take that may be absent; without any of the others the decoding fails.
    take.overflowFrame = optional<std::int64_t>(in, "overflowFrame");
    take.route = required<std::int64_t>(in, "route");
    take.trackID = required<Base::UUID>(in, "trackID");
    return take;
}

RecordingManifest::RecordingManifest(const std::vector<Track>& tracks, std::int64_t startFrame, double rate)
    : id(Base::UUID::random()), createdAt(Base::Date::now()), start(startFrame), sampleRate(rate) {
    takes.reserve(tracks.size());
    // Each take gets an identifier of its own, separate from its track's. The import is later
    // recognised by it, as acknowledge looks for an asset with the take's id.
    for (const auto& track : tracks)
        takes.emplace_back(Base::UUID::random(), track);
}

void RecordingManifest::validate() const {
    auto valid = [&] {
        if (version != 1 || start < 0 || start > maximumStart)
            return false;
        // The finite test is needed for NaN, which would pass both comparisons.
        if (!std::isfinite(sampleRate) || sampleRate < 8000 || sampleRate > 384000)
            return false;
        if (takes.empty() || takes.size() > maximumTakes)
            return false;
        std::set<Base::UUID> ids, tracks;
        std::size_t mono = 0, stereo = 0;
        for (const auto& take : takes) {
            // insert reports false for a value already present, so a repeated take identifier is
            // refused; the next loop does the same for tracks, allowing one take per track.
            if (!ids.insert(take.id).second)
                return false;
        }
        for (const auto& take : takes)
            if (!tracks.insert(take.trackID).second)
                return false;
        for (const auto& take : takes) {
            mono += take.channels == 1;
            stereo += take.channels == 2;
        }
        // Other channel counts are in neither sum here; the loop below refuses them.
        if (mono > maximumMonoTakes || stereo > maximumStereoTakes)
            return false;
        for (const auto& take : takes) {
            if (take.channels != 1 && take.channels != 2)
                return false;
            // Keeps the take's last channel within inputs 0 to 255: a mono take may start at 255,
            // a stereo take at 254 at the latest.
            if (take.inputChannel < 0 || take.inputChannel > 256 - take.channels)
                return false;
            if (take.route < 0 || take.route > 4)
                return false;
            if (take.overflowFrame && *take.overflowFrame < 0)
                return false;
            // No more graphemes than bytes: only a long name needs counting.
            if (take.name.size() > RecordingTake::maximumNameLength &&
                Base::Unicode::graphemeCount(take.name) > RecordingTake::maximumNameLength)
                return false;
        }
        return true;
    };
    if (!valid())
        throw PodcastError("Ungültiges Aufnahmejournal.");
}

void RecordingManifest::toJSON(Value& out) const {
    setObject(out);
    put(out, "createdAt", createdAt);
    put(out, "failure", failure);
    put(out, "id", id);
    put(out, "phase", phase);
    put(out, "sampleRate", sampleRate);
    put(out, "start", start);
    put(out, "takes", takes);
    put(out, "version", version);
}

// Checks only that keys are present and have the right type. A negative start or an empty take
// list decodes without error and is caught by validate().
RecordingManifest RecordingManifest::fromJSON(const Value& in) {
    requireObject(in);
    RecordingManifest manifest;
    manifest.createdAt = required<Base::Date>(in, "createdAt");
    manifest.failure = optional<std::string>(in, "failure");
    manifest.id = required<Base::UUID>(in, "id");
    manifest.phase = required<RecordingPhase>(in, "phase");
    manifest.sampleRate = required<double>(in, "sampleRate");
    manifest.start = required<std::int64_t>(in, "start");
    manifest.takes = required<std::vector<RecordingTake>>(in, "takes");
    manifest.version = required<std::int64_t>(in, "version");
    return manifest;
}

// The channel count must not be zero, as it divides; source() validates the manifest first. For a
// stereo file of 20 bytes the result is 2 frames and 4 trailing bytes, the remainder of an
// incomplete frame.
TakeFileMeasure measureTakeFile(std::int64_t bytes, std::int64_t channels) {
    const std::int64_t frameBytes = 4 * channels;
    return {bytes / frameBytes, bytes % frameBytes};
}

} // namespace PodcastCore
