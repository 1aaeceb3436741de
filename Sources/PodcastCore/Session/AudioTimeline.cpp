/*
 * Builds the timeline records from arguments and converts them to and from JSON. A track carries
 * its clips inside its own JSON, while a clip refers to its medium only by assetID, which is not
 * looked up here. Reading separates fields that must be present from those that may be missing;
 * the latter stay empty or take a default. The keys are repeated in toJSON and fromJSON of a type,
 * so a renamed or added field needs both changed together.
 */
#include "PodcastCore/Session/AudioTimeline.hpp"

#include <utility>

namespace PodcastCore {

using namespace Base::JSON;

// originalFile and detachedFromVideo are not arguments and stay empty; a caller that needs them
// sets them afterwards. The frame count is taken as given and not compared with the file or the
// waveform.
AudioAsset AudioAsset::make(Base::UUID id, std::string filename, std::string name, std::int64_t frames,
                            std::int64_t channels, std::vector<float> waveform) {
    AudioAsset a;
    a.id = id;
    a.filename = std::move(filename);
    a.name = std::move(name);
    a.frames = frames;
    a.channels = channels;
    a.waveform = std::move(waveform);
    return a;
}

// Six of the arguments are plain numbers in a row, so their order matters: start is the place on
// the timeline, offset the place inside the asset. With start 96000, offset 48000 and length 24000
// the clip plays asset frames 48000 to 71999 and end() gives 120000. Phase, video link and colour
// stay unset.
Clip Clip::make(Base::UUID id, Base::UUID assetID, std::string name, std::int64_t start, std::int64_t offset,
                std::int64_t length, std::int64_t fadeIn, std::int64_t fadeOut, double gainDB) {
    Clip c;
    c.id = id;
    c.assetID = assetID;
    c.name = std::move(name);
    c.start = start;
    c.offset = offset;
    c.length = length;
    c.fadeIn = fadeIn;
    c.fadeOut = fadeOut;
    c.gainDB = gainDB;
    return c;
}

// videoTrackID is the last argument, though the first field, so that it can be left out.
// Monitoring, display height, inserts, gain automation, hardware output and detachedVideoTrackID
// can't be passed and keep the struct's defaults. The three flags are in the order mute, solo,
// armed, and a swap would compile.
Track Track::make(Base::UUID id, std::string name, std::int64_t color, std::int64_t channels,
                  std::int64_t route, double volumeDB, double pan, bool mute, bool solo, bool armed,
                  std::int64_t inputChannel, std::vector<Clip> clips,
                  std::optional<std::int64_t> videoTrackID) {
    Track t;
    t.videoTrackID = videoTrackID;
    t.id = id;
    t.name = std::move(name);
    t.color = color;
    t.channels = channels;
    t.route = route;
    t.volumeDB = volumeDB;
    t.pan = pan;
    t.mute = mute;
    t.solo = solo;
    t.armed = armed;
    t.inputChannel = inputChannel;
    t.clips = std::move(clips);
    return t;
}

// The inserts start as empty slots. The id is stored as given, without a check that it lies in 1
// to 4.
Subgroup Subgroup::make(std::int64_t id, std::string name, double volumeDB, double pan, bool mute,
                        bool solo) {
    Subgroup s;
    s.id = id;
    s.name = std::move(name);
    s.volumeDB = volumeDB;
    s.pan = pan;
    s.mute = mute;
    s.solo = solo;
    return s;
}

Chapter Chapter::make(Base::UUID id, std::string name, std::int64_t position) {
    // Filled by position, unlike the other make functions, so this line depends on the order of
    // the fields in the struct.
    return Chapter{id, std::move(name), position};
}

void AudioAsset::toJSON(Value& out) const {
    setObject(out);
    put(out, "originalFile", originalFile);
    put(out, "detachedFromVideo", detachedFromVideo);
    put(out, "id", id);
    put(out, "filename", filename);
    put(out, "name", name);
    put(out, "frames", frames);
    put(out, "channels", channels);
    put(out, "waveform", waveform);
}

AudioAsset AudioAsset::fromJSON(const Value& in) {
    AudioAsset a;
    // A missing value stays empty and does not become false. The defaulted comparison tells the
    // two apart: an asset with no detachedFromVideo differs from one where it is false.
    a.originalFile = optional<std::string>(in, "originalFile");
    a.detachedFromVideo = optional<bool>(in, "detachedFromVideo");
    a.id = required<Base::UUID>(in, "id");
    a.filename = required<std::string>(in, "filename");
    a.name = required<std::string>(in, "name");
    a.frames = required<std::int64_t>(in, "frames");
    a.channels = required<std::int64_t>(in, "channels");
    a.waveform = required<std::vector<float>>(in, "waveform");
    return a;
}

void Clip::toJSON(Value& out) const {
    setObject(out);
    put(out, "phaseInverted", phaseInverted);
    put(out, "linkedVideoClipID", linkedVideoClipID);
    put(out, "color", color);
    put(out, "id", id);
    put(out, "assetID", assetID);
    put(out, "name", name);
    put(out, "start", start);
    put(out, "offset", offset);
    put(out, "length", length);
    put(out, "fadeIn", fadeIn);
    put(out, "fadeOut", fadeOut);
    put(out, "gainDB", gainDB);
}

Clip Clip::fromJSON(const Value& in) {
    Clip c;
    // As with the asset's optional fields, an unset phaseInverted is kept apart from a stored
    // false.
    c.phaseInverted = optional<bool>(in, "phaseInverted");
    c.linkedVideoClipID = optional<Base::UUID>(in, "linkedVideoClipID");
    c.color = optional<std::int64_t>(in, "color");
    c.id = required<Base::UUID>(in, "id");
    c.assetID = required<Base::UUID>(in, "assetID");
    c.name = required<std::string>(in, "name");
    // The ranges are taken as stored, even when negative or longer than the source. normalize()
    // needs the source's frame count, which is not at hand here, so it is not called.
    c.start = required<std::int64_t>(in, "start");
    c.offset = required<std::int64_t>(in, "offset");
    c.length = required<std::int64_t>(in, "length");
    c.fadeIn = required<std::int64_t>(in, "fadeIn");
    c.fadeOut = required<std::int64_t>(in, "fadeOut");
    c.gainDB = required<double>(in, "gainDB");
    return c;
}

void Track::toJSON(Value& out) const {
    setObject(out);
    put(out, "videoTrackID", videoTrackID);
    put(out, "detachedVideoTrackID", detachedVideoTrackID);
    put(out, "id", id);
    put(out, "name", name);
    put(out, "color", color);
    put(out, "channels", channels);
    put(out, "route", route);
    put(out, "volumeDB", volumeDB);
    put(out, "pan", pan);
    put(out, "mute", mute);
    put(out, "solo", solo);
    put(out, "inputMonitoring", inputMonitoring);
    put(out, "armed", armed);
    put(out, "inputChannel", inputChannel);
    put(out, "clips", clips);
    put(out, "displayHeight", displayHeight);
    put(out, "inserts", inserts);
    put(out, "gainAutomation", gainAutomation);
    put(out, "hardwareOutput", hardwareOutput);
}

Track Track::fromJSON(const Value& in) {
    Track t;
    t.videoTrackID = optional<std::int64_t>(in, "videoTrackID");
    t.detachedVideoTrackID = optional<std::int64_t>(in, "detachedVideoTrackID");
    t.id = required<Base::UUID>(in, "id");
    t.name = required<std::string>(in, "name");
    t.color = required<std::int64_t>(in, "color");
    // Channels and route may be missing and then become 0, while volume, pan, mute and solo are
    // required.
    t.channels = optionalOr<std::int64_t>(in, "channels", 0);
    t.route = optionalOr<std::int64_t>(in, "route", 0);
    t.volumeDB = required<double>(in, "volumeDB");
    t.pan = required<double>(in, "pan");
    t.mute = required<bool>(in, "mute");
    t.solo = required<bool>(in, "solo");
    t.inputMonitoring = optionalOr<bool>(in, "inputMonitoring", false);
    t.armed = required<bool>(in, "armed");
    t.inputChannel = required<std::int64_t>(in, "inputChannel");
    // Decoded as a plain vector and then handed to the track's CowArray.
    t.clips = required<std::vector<Clip>>(in, "clips");
    // The 222 repeats the default in the struct; change both together, or read tracks without a
    // height would differ from newly made ones.
    t.displayHeight = optionalOr<double>(in, "displayHeight", 222);
    // Assigned only when present, because a track without the key has to keep the empty slots from
    // its construction.
    if (auto inserts = optional<InsertSlots>(in, "inserts"))
        t.inserts = std::move(*inserts);
    if (auto automation = optional<std::vector<GainPoint>>(in, "gainAutomation"))
        t.gainAutomation = std::move(*automation);
    // Stays empty when missing, so no chosen output remains distinct from output 0.
    t.hardwareOutput = optional<std::int64_t>(in, "hardwareOutput");
    return t;
}

void Subgroup::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "name", name);
    put(out, "volumeDB", volumeDB);
    put(out, "pan", pan);
    put(out, "mute", mute);
    put(out, "solo", solo);
    put(out, "inserts", inserts);
}

Subgroup Subgroup::fromJSON(const Value& in) {
    Subgroup s;
    s.id = required<std::int64_t>(in, "id");
    s.name = required<std::string>(in, "name");
    s.volumeDB = required<double>(in, "volumeDB");
    s.pan = required<double>(in, "pan");
    s.mute = required<bool>(in, "mute");
    s.solo = required<bool>(in, "solo");
    // The same rule as for a track: without the key the subgroup keeps its empty slots.
    if (auto inserts = optional<InsertSlots>(in, "inserts"))
        s.inserts = std::move(*inserts);
    return s;
}

void Chapter::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "name", name);
    put(out, "position", position);
}

Chapter Chapter::fromJSON(const Value& in) {
    Chapter c;
    c.id = required<Base::UUID>(in, "id");
    c.name = required<std::string>(in, "name");
    c.position = required<std::int64_t>(in, "position");
    return c;
}

} // namespace PodcastCore
