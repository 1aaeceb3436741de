#pragma once

// The records of a recording journal: the manifest "recording.json" of one recording and its takes, one per
// armed track. Each take's samples lie in a raw file "<take id>.f32" beside the manifest: headerless
// little-endian 32-bit floats, `channels` per frame, appended only by the capture writer.

#include "Base/Date.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PodcastCore {

struct Track;

enum class RecordingPhase { recording, pendingImport, completed };

struct RecordingTake {
    Base::UUID id;
    Base::UUID trackID;
    std::string name;
    std::int64_t channels = 1;
    std::int64_t inputChannel = 0;
    std::int64_t route = 0;
    bool imported = false;
    // The take's length when the capture ring overflowed and cut the recording there; none otherwise.
    std::optional<std::int64_t> overflowFrame;

    static constexpr std::size_t maximumNameLength = 200; // graphemes

    // The take of a session track: its name cut to 200 graphemes, not yet imported.
    RecordingTake(Base::UUID id, const Track& track);
    RecordingTake() = default;

    std::string filename() const { return id.text() + ".f32"; }

    bool operator==(const RecordingTake&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static RecordingTake fromJSON(const Base::JSON::Value& in);
};

struct RecordingManifest {
    static constexpr std::int64_t maximumStart = 124'416'000'000; // 30 days at 48,000 Hz
    static constexpr std::size_t maximumTakes = 12;
    static constexpr std::size_t maximumMonoTakes = 8;
    static constexpr std::size_t maximumStereoTakes = 4;

    std::int64_t version = 1;
    Base::UUID id;
    Base::Date createdAt;
    std::int64_t start = 0;
    double sampleRate = 48000;
    RecordingPhase phase = RecordingPhase::recording;
    std::vector<RecordingTake> takes;
    std::optional<std::string> failure;

    // A new recording of `tracks` in their order: random ids, created now, phase "recording". Not validated.
    RecordingManifest(const std::vector<Track>& tracks, std::int64_t start, double sampleRate);
    RecordingManifest() = default;

    // Throws PodcastError "Ungültiges Aufnahmejournal." at the first broken rule.
    void validate() const;

    bool operator==(const RecordingManifest&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static RecordingManifest fromJSON(const Base::JSON::Value& in);
};

// The manifest in a journal file's text; throws Base::JSON::DecodingError as the general decoder does.
RecordingManifest decodeManifest(std::string_view text);

// Whole frames and the bytes of a torn last frame in a raw take file of `bytes` bytes.
struct TakeFileMeasure {
    std::int64_t frames = 0;
    std::int64_t trailingBytes = 0;
};
TakeFileMeasure measureTakeFile(std::int64_t bytes, std::int64_t channels);

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::RecordingPhase> {
    static constexpr std::pair<PodcastCore::RecordingPhase, std::string_view> table[] = {
        {PodcastCore::RecordingPhase::recording, "recording"},
        {PodcastCore::RecordingPhase::pendingImport, "pendingImport"},
        {PodcastCore::RecordingPhase::completed, "completed"},
    };
};
