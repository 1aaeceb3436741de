#pragma once

// The records of the audio timeline: media, clips, tracks, subgroups and chapter marks. Plain values;
// nothing is checked when they are built or decoded (the session check does that).

#include "Base/CowArray.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Mixer/PluginInsert.hpp"
#include "PodcastCore/Review/GainPoint.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

// One medium of the media pool, stored as a raw float file in the session folder.
struct AudioAsset {
    std::optional<std::string> originalFile;
    std::optional<bool> detachedFromVideo;
    Base::UUID id;
    std::string filename;
    std::string name;
    std::int64_t frames = 0;
    std::int64_t channels = 0;
    std::vector<float> waveform;

    static AudioAsset make(Base::UUID id, std::string filename, std::string name, std::int64_t frames,
                           std::int64_t channels, std::vector<float> waveform);

    bool operator==(const AudioAsset&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static AudioAsset fromJSON(const Base::JSON::Value& in);
};

// A range of an asset placed on a track.
struct Clip {
    std::optional<bool> phaseInverted;
    std::optional<Base::UUID> linkedVideoClipID;
    std::optional<std::int64_t> color;
    Base::UUID id;
    Base::UUID assetID;
    std::string name;
    std::int64_t start = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t fadeIn = 0;
    std::int64_t fadeOut = 0;
    double gainDB = 0;

    static Clip make(Base::UUID id, Base::UUID assetID, std::string name, std::int64_t start,
                     std::int64_t offset, std::int64_t length, std::int64_t fadeIn, std::int64_t fadeOut,
                     double gainDB);

    // The first frame after the clip; only meaningful for checked sessions, whose ranges keep it far
    // from overflowing.
    std::int64_t end() const { return start + length; }
    // Repairs the clip against the length of its source.
    void normalize(std::int64_t sourceFrames);

    bool operator==(const Clip&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static Clip fromJSON(const Base::JSON::Value& in);
};

struct Track {
    std::optional<std::int64_t> videoTrackID;
    std::optional<std::int64_t> detachedVideoTrackID;
    Base::UUID id;
    std::string name;
    std::int64_t color = 0;
    std::int64_t channels = 0;
    std::int64_t route = 0;
    double volumeDB = 0;
    double pan = 0;
    bool mute = false;
    bool solo = false;
    bool inputMonitoring = false;
    bool armed = false;
    std::int64_t inputChannel = 0;
    Base::CowArray<Clip> clips;
    double displayHeight = 222;
    InsertSlots inserts = emptyInsertSlots();
    std::vector<GainPoint> gainAutomation;
    std::optional<std::int64_t> hardwareOutput;

    // The memberwise initialiser in its documented argument order; the other fields keep their defaults.
    static Track make(Base::UUID id, std::string name, std::int64_t color, std::int64_t channels,
                      std::int64_t route, double volumeDB, double pan, bool mute, bool solo, bool armed,
                      std::int64_t inputChannel, std::vector<Clip> clips = {},
                      std::optional<std::int64_t> videoTrackID = std::nullopt);

    bool operator==(const Track&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static Track fromJSON(const Base::JSON::Value& in);
};

// One of the four mixer subgroups, ids 1 to 4.
struct Subgroup {
    std::int64_t id = 0;
    std::string name;
    double volumeDB = 0;
    double pan = 0;
    bool mute = false;
    bool solo = false;
    InsertSlots inserts = emptyInsertSlots();

    static Subgroup make(std::int64_t id, std::string name, double volumeDB, double pan, bool mute,
                         bool solo);

    bool operator==(const Subgroup&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static Subgroup fromJSON(const Base::JSON::Value& in);
};

struct Chapter {
    Base::UUID id;
    std::string name;
    std::int64_t position = 0;

    static Chapter make(Base::UUID id, std::string name, std::int64_t position);

    bool operator==(const Chapter&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static Chapter fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
