/*
 * Holds the rules for a movie export's settings: which values are allowed, how bad ones are
 * repaired or refused, what picture size and time range result, and how everything is stored as
 * JSON. Reading JSON checks no ranges, so loaded settings need a repair or a validation before
 * use. The repair replaces some values silently, while validation throws a German message for the
 * first rule broken. Computing the time range validates by itself; computing the canvas size does
 * not.
 */
#include "PodcastCore/Video/VideoExportSettings.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore {

using namespace Base::JSON;

namespace {

bool isAllowedAudioBitrate(std::int64_t kbps) {
    return kbps == 128 || kbps == 192 || kbps == 256 || kbps == 320;
}

// Both limits are inclusive, and NaN and infinities fail.
bool isAllowedVideoBitrate(double mbps) {
    return std::isfinite(mbps) && mbps >= 2 && mbps <= 150;
}

bool isValidSide(std::int64_t side) {
    return side >= 2 && side <= 16'384 && side % 2 == 0;
}

} // namespace

void VideoPixelSize::validate() const {
    if (!isValidSide(width) || !isValidSide(height))
        throw PodcastError("Videomaße müssen gerade und zwischen 2 und 16384 Pixeln liegen.");
}

void VideoPixelSize::toJSON(Value& out) const {
    setObject(out);
    put(out, "width", width);
    put(out, "height", height);
}

// Takes the numbers as read: a zero or odd side survives until validate() refuses it.
VideoPixelSize VideoPixelSize::fromJSON(const Value& in) {
    requireObject(in);
    return {required<std::int64_t>(in, "width"), required<std::int64_t>(in, "height")};
}

std::string title(VideoExportCodec codec) {
    switch (codec) {
    case VideoExportCodec::h264:
        return "H.264 / AVC";
    case VideoExportCodec::hevc:
        return "HEVC / H.265";
    case VideoExportCodec::proRes422:
        return "Apple ProRes 422";
    }
    // Reached just for a value outside the enumerators. With no default case in the switch,
    // compilers can warn when a new codec lacks a title.
    return {};
}

std::string_view wireName(VideoExportCodec codec) {
    // The qualification is needed: an unqualified call would choose this very overload again and
    // recurse without end.
    return Base::JSON::wireName(codec);
}

std::string title(VideoExportContainer container) {
    switch (container) {
    case VideoExportContainer::mp4:
        return "MP4";
    case VideoExportContainer::mov:
        return "QuickTime MOV";
    }
    return {};
}

std::string_view wireName(VideoExportContainer container) {
    return Base::JSON::wireName(container);
}

std::string title(VideoSoundNormalization normalization) {
    switch (normalization) {
    case VideoSoundNormalization::off:
        return "Aus";
    case VideoSoundNormalization::peak:
        return "Sample-Peak";
    case VideoSoundNormalization::loudness:
        return "EBU R128 / LUFS";
    }
    return {};
}

// Values that are not allowed fall back to the defaults instead of the nearest limit, so 200
// Mbit/s becomes 16, not 150. The normalisation targets stay untouched, so validate() can still
// throw afterwards.
void VideoExportSettings::reconcile() {
    // ProRes is accepted in MOV alone, so the codec wins and the container gives way.
    if (codec == VideoExportCodec::proRes422)
        container = VideoExportContainer::mov;
    if (!isAllowedVideoBitrate(bitrateMbps))
        bitrateMbps = 16;
    if (!isAllowedAudioBitrate(audioBitrate))
        audioBitrate = 320;
}

void VideoExportSettings::validate() const {
    if (pixelSizeOverride)
        pixelSizeOverride->validate();
    if (codec == VideoExportCodec::proRes422 && container != VideoExportContainer::mov)
        throw PodcastError("Ungültige Videoexport-Einstellungen. ProRes benötigt MOV.");
    // Checked for each codec, ProRes included.
    if (!isAllowedVideoBitrate(bitrateMbps))
        throw PodcastError(
            "Ungültige Videoexport-Einstellungen. Videobitrate muss zwischen 2 und 150 Mbit/s liegen.");
    if (!isAllowedAudioBitrate(audioBitrate))
        throw PodcastError(
            "Ungültige Videoexport-Einstellungen. Audiobitrate muss 128, 192, 256 oder 320 kbit/s sein.");
    // The three targets are checked even while normalisation is off, so a stale value in an unused
    // mode still blocks the export. Writing the test as a negated "all in range" makes NaN fail as
    // well.
    if (!(std::isfinite(peakDBFS) && peakDBFS >= -30 && peakDBFS <= 0 && std::isfinite(loudnessLUFS) &&
          loudnessLUFS >= -36 && loudnessLUFS <= -9 && std::isfinite(truePeakDBTP) && truePeakDBTP >= -12 &&
          truePeakDBTP <= -0.1))
        throw PodcastError("Ungültige Videoexport-Einstellungen. Normalisierungsziel außerhalb des Bereichs "
                           "(Peak −30 … 0 dBFS, Lautheit −36 … −9 LUFS, True Peak −12 … −0,1 dBTP).");
}

// An override is returned as it stands, without a check here; call validate() first if it may be
// odd or out of range.
VideoSize VideoExportSettings::canvasSize() const {
    if (pixelSizeOverride)
        return {pixelSizeOverride->width, pixelSizeOverride->height};
    return size(canvasFormat.value_or(VideoCanvasFormat::landscape), resolution);
}

EditRange VideoExportSettings::bounds(std::int64_t duration,
                                      const std::optional<EditRange>& selection) const {
    // Runs first, so broken settings are reported before a missing or bad selection.
    validate();
    std::optional<EditRange> candidate;
    if (!selectionOnly) {
        EditRange whole;
        whole.lower = 0;
        // A negative duration becomes the empty range 0 … 0, which the test below refuses, so an
        // empty timeline ends in the same message as a missing selection.
        whole.upper = std::max<std::int64_t>(duration, 0);
        candidate = whole;
    } else {
        candidate = selection;
    }
    // A selection reaching past the end is refused, not shortened: with a duration of 96,000,
    // 48,000 … 96,000 passes and 48,000 … 96,001 throws.
    if (candidate && candidate->lower >= 0 && candidate->upper != candidate->lower &&
        candidate->upper <= duration)
        return *candidate;
    throw PodcastError("Zuerst einen gültigen Video-Zeitbereich auswählen.");
}

// Normalisation and its targets also stay as they were. A kept pixel size override still decides
// the canvas size, whatever resolution is passed, while the bit rate follows the resolution.
void VideoExportSettings::youtube(VideoResolution newResolution, VideoFrameRate newFrameRate) {
    codec = VideoExportCodec::h264;
    container = VideoExportContainer::mp4;
    resolution = newResolution;
    frameRate = newFrameRate;
    // 29.97 and 30 fps count as normal, 50 fps and above as high. So 4K at 59.94 fps gets 60
    // Mbit/s and at 25 fps 45, while 720p shares the 1080p figures of 20 and 12.
    const bool highRate = fps(newFrameRate) > 30;
    if (newResolution == VideoResolution::ultraHD)
        bitrateMbps = highRate ? 60 : 45;
    else
        bitrateMbps = highRate ? 20 : 12;
    audioBitrate = 320;
    includeAudio = true;
    optimizeForNetwork = true;
}

void VideoExportSettings::toJSON(Value& out) const {
    setObject(out);
    put(out, "pixelSizeOverride", pixelSizeOverride);
    put(out, "canvasFormat", canvasFormat);
    put(out, "codec", codec);
    put(out, "container", container);
    put(out, "resolution", resolution);
    put(out, "frameRate", frameRate);
    put(out, "bitrateMbps", bitrateMbps);
    put(out, "audioBitrate", audioBitrate);
    put(out, "selectionOnly", selectionOnly);
    put(out, "includeAudio", includeAudio);
    put(out, "optimizeForNetwork", optimizeForNetwork);
    put(out, "normalization", normalization);
    put(out, "peakDBFS", peakDBFS);
    put(out, "loudnessLUFS", loudnessLUFS);
    put(out, "truePeakDBTP", truePeakDBTP);
}

// Copies the fields without calling validate() or reconcile(), so an out-of-range bit rate comes
// through unchanged. A new field has to be read as optional, like the normalisation ones, if
// settings stored earlier are to stay readable.
VideoExportSettings VideoExportSettings::fromJSON(const Value& in) {
    requireObject(in);
    VideoExportSettings s;
    s.pixelSizeOverride = optional<VideoPixelSize>(in, "pixelSizeOverride");
    s.canvasFormat = optional<VideoCanvasFormat>(in, "canvasFormat");
    s.codec = required<VideoExportCodec>(in, "codec");
    s.container = required<VideoExportContainer>(in, "container");
    s.resolution = required<VideoResolution>(in, "resolution");
    s.frameRate = required<VideoFrameRate>(in, "frameRate");
    s.bitrateMbps = required<double>(in, "bitrateMbps");
    s.audioBitrate = required<std::int64_t>(in, "audioBitrate");
    s.selectionOnly = required<bool>(in, "selectionOnly");
    s.includeAudio = required<bool>(in, "includeAudio");
    s.optimizeForNetwork = required<bool>(in, "optimizeForNetwork");
    // Settings stored before the mix could be levelled keep it as mixed.
    s.normalization = optional<VideoSoundNormalization>(in, "normalization").value_or(s.normalization);
    // An absent target falls back to the member initialisers: -1 dBFS here, then -16 LUFS and -1
    // dBTP.
    s.peakDBFS = optional<double>(in, "peakDBFS").value_or(s.peakDBFS);
    s.loudnessLUFS = optional<double>(in, "loudnessLUFS").value_or(s.loudnessLUFS);
    s.truePeakDBTP = optional<double>(in, "truePeakDBTP").value_or(s.truePeakDBTP);
    return s;
}

} // namespace PodcastCore
