/*
 * Defines which export settings are possible, repairs or rejects others, picks free file names and
 * converts the settings to and from JSON. The tables of rates and depths per format are the shared
 * basis: reconcile() replaces values outside them with defaults, and validate() throws for them.
 * Reconciling covers only the numeric codec fields, so validation is still needed afterwards for
 * normalisation targets and tags. Loading from JSON does neither step.
 */
#include "AudioFileSupport/AudioExportSettings.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace AudioFileSupport {

namespace {

// These tables have static storage, which keeps the spans returned by rates() and depths() valid
// for the whole run.
constexpr int longRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr int shortRates[] = {32000, 44100, 48000};
constexpr int twoDepths[] = {16, 24};
constexpr int threeDepths[] = {16, 24, 32};

template <class E> std::string_view nameOf(E value) {
    return Base::JSON::wireName(value);
}

bool contains(std::span<const int> list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// lstat does not follow symbolic links, so a link whose target is gone still counts as a taken
// name.
bool entryExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string_view wireName(AudioExportFormat format) {
    return nameOf(format);
}
std::string_view wireName(ExportChannels channels) {
    return nameOf(channels);
}
std::string_view wireName(ExportNormalization normalization) {
    return nameOf(normalization);
}
std::optional<AudioExportFormat> audioExportFormatFromWireName(std::string_view name) {
    return Base::JSON::fromWireName<AudioExportFormat>(name);
}
std::optional<ExportChannels> exportChannelsFromWireName(std::string_view name) {
    return Base::JSON::fromWireName<ExportChannels>(name);
}
std::optional<ExportNormalization> exportNormalizationFromWireName(std::string_view name) {
    return Base::JSON::fromWireName<ExportNormalization>(name);
}

std::string_view title(AudioExportFormat format) {
    switch (format) {
    case AudioExportFormat::wav:
        return "WAV · PCM / Float";
    case AudioExportFormat::bwf:
        return "Broadcast WAV (BWF)";
    case AudioExportFormat::aiff:
        return "AIFF · PCM";
    case AudioExportFormat::caf:
        return "CAF · PCM / Float";
    case AudioExportFormat::mp3:
        return "MP3 · LAME";
    case AudioExportFormat::aac:
        return "M4A · AAC-LC";
    case AudioExportFormat::alac:
        return "M4A · Apple Lossless";
    }
    // Reached only for a value outside the enum. The switch has no default, which lets compilers
    // warn when a new format lacks a case.
    return {};
}

std::string_view title(ExportChannels channels) {
    switch (channels) {
    case ExportChannels::stereo:
        return "Stereo · Interleaved";
    case ExportChannels::mono:
        return "Mono · (L + R) / 2";
    case ExportChannels::split:
        return "Stereo · getrennte L/R-Dateien";
    }
    return {};
}

std::string_view title(ExportNormalization normalization) {
    switch (normalization) {
    case ExportNormalization::off:
        return "Aus";
    case ExportNormalization::peak:
        return "Sample-Peak";
    case ExportNormalization::loudness:
        return "EBU R128 / LUFS";
    }
    return {};
}

// Formats can share an extension: WAV and BWF both give "wav", AAC and ALAC both "m4a". Exports of
// the same name in such formats therefore compete for one path.
std::string_view fileExtension(AudioExportFormat format) {
    switch (format) {
    case AudioExportFormat::wav:
    case AudioExportFormat::bwf:
        return "wav";
    case AudioExportFormat::aiff:
        return "aiff";
    case AudioExportFormat::caf:
        return "caf";
    case AudioExportFormat::mp3:
        return "mp3";
    case AudioExportFormat::aac:
    case AudioExportFormat::alac:
        return "m4a";
    }
    return {};
}

// Decides whether bit rate or bit depth is the meaningful field, and which rate table applies.
bool lossy(AudioExportFormat format) {
    return format == AudioExportFormat::mp3 || format == AudioExportFormat::aac;
}

std::span<const int> rates(AudioExportFormat format) {
    if (lossy(format))
        return shortRates;
    return longRates;
}

// Lossy formats get the three-depth list as well. Their bits field has no use in the summary, but
// it must still pass validate().
std::span<const int> depths(AudioExportFormat format) {
    if (format == AudioExportFormat::aiff || format == AudioExportFormat::alac)
        return twoDepths;
    return threeDepths;
}

// Each fallback is valid for every format: 48000 is in both rate tables, 24 in both depth tables
// and 192 among the bit rates. MP3 at 96000 Hz thus becomes 48000, and ALAC with 32 bits becomes
// 24. A new table must keep these values, or validate() would reject a reconciled result.
void AudioExportSettings::reconcile() {
    if (!contains(rates(format), sampleRate))
        sampleRate = 48000;
    if (!contains(depths(format), bits))
        bits = 24;
    if (!contains(bitrates, bitrate))
        bitrate = 192;
    // Out-of-range VBR quality moves to the nearest end, so 12 becomes 9. Encoder quality has only
    // three steps, and anything else becomes 2, even 9.
    vbrQuality = std::clamp(vbrQuality, 0, 9);
    if (encoderQuality != 0 && encoderQuality != 2 && encoderQuality != 5)
        encoderQuality = 2;
}

void AudioExportSettings::validate() const {
    // Comparisons are written so that NaN fails each of them.
    const bool ok = contains(rates(format), sampleRate) && contains(depths(format), bits) &&
                    contains(bitrates, bitrate) && vbrQuality >= 0 && vbrQuality <= 9 &&
                    (encoderQuality == 0 || encoderQuality == 2 || encoderQuality == 5) &&
                    std::isfinite(peakDBFS) && peakDBFS <= 0 && peakDBFS >= -30 &&
                    std::isfinite(loudnessLUFS) && loudnessLUFS >= -36 && loudnessLUFS <= -9 &&
                    std::isfinite(truePeakDBTP) && truePeakDBTP >= -12 && truePeakDBTP <= -0.1;
    if (!ok)
        throw PodcastCore::PodcastError("Ungültige Exporteinstellungen.");
    // The limit counts bytes, not characters; an umlaut in UTF-8 takes two.
    for (const std::string* text : {&title, &artist, &album, &comment}) {
        // The writers take the texts as C strings, so a NUL would cut them; invalid UTF-8 would reach the
        // tags as broken text.
        if (text->size() > 32000 || text->find('\0') != std::string::npos ||
            !Base::Unicode::isValidUTF8(*text))
            throw PodcastCore::PodcastError("Ungültige Exporteinstellungen.");
    }
}

// Checks the set as well as the disk, because paths handed out earlier in the same export may not
// exist as files yet. Callers must pass the same set for all files of one export. With
// "/x/Mix.wav" taken, the result is "/x/Mix.2.wav", then "/x/Mix.3.wav".
std::string AudioExportSettings::uniqueDestination(const std::string& path, std::set<std::string>& occupied) {
    std::string candidate = path;
    if (occupied.count(candidate) != 0 || entryExists(candidate)) {
        const std::size_t slash = path.rfind('/');
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        const std::size_t dot = path.rfind('.');
        std::string stem = path;
        std::string extension;
        // The dot must lie inside the file name and not at its start. "/a.b/take" has no extension
        // and becomes "/a.b/take.2"; the hidden name ".take" becomes ".take.2" rather than an
        // empty stem.
        if (dot != std::string::npos && dot > nameStart) {
            stem = path.substr(0, dot);
            extension = path.substr(dot + 1);
        }
        for (unsigned long long n = 2;; ++n) {
            // A name without extension gets "Name.2", not "Name.2.".
            candidate = stem + "." + std::to_string(n);
            if (!extension.empty())
                candidate += "." + extension;
            if (occupied.count(candidate) == 0 && !entryExists(candidate))
                break;
        }
    }
    occupied.insert(candidate);
    return candidate;
}

// The keys are the stored format and must match those in fromJSON(). A new field has to be added
// in both.
void AudioExportSettings::toJSON(Base::JSON::Value& out) const {
    using Base::JSON::put;
    Base::JSON::setObject(out);
    put(out, "format", format);
    put(out, "channels", channels);
    put(out, "sampleRate", sampleRate);
    put(out, "bits", bits);
    put(out, "bitrate", bitrate);
    put(out, "vbrQuality", vbrQuality);
    put(out, "encoderQuality", encoderQuality);
    put(out, "vbr", vbr);
    put(out, "dither", dither);
    put(out, "selectionOnly", selectionOnly);
    put(out, "includeTail", includeTail);
    put(out, "separateTracks", separateTracks);
    put(out, "normalization", normalization);
    put(out, "peakDBFS", peakDBFS);
    put(out, "loudnessLUFS", loudnessLUFS);
    put(out, "truePeakDBTP", truePeakDBTP);
    put(out, "title", title);
    put(out, "artist", artist);
    put(out, "album", album);
    put(out, "comment", comment);
}

// Every field is read as required, so the member defaults do not stand in for missing keys. Values
// are taken as stored: a rate the format does not offer survives until reconcile() or validate()
// runs.
AudioExportSettings AudioExportSettings::fromJSON(const Base::JSON::Value& in) {
    using Base::JSON::required;
    Base::JSON::requireObject(in);
    AudioExportSettings s;
    s.format = required<AudioExportFormat>(in, "format");
    s.channels = required<ExportChannels>(in, "channels");
    s.sampleRate = required<int>(in, "sampleRate");
    s.bits = required<int>(in, "bits");
    s.bitrate = required<int>(in, "bitrate");
    s.vbrQuality = required<int>(in, "vbrQuality");
    s.encoderQuality = required<int>(in, "encoderQuality");
    s.vbr = required<bool>(in, "vbr");
    s.dither = required<bool>(in, "dither");
    s.selectionOnly = required<bool>(in, "selectionOnly");
    s.includeTail = required<bool>(in, "includeTail");
    s.separateTracks = required<bool>(in, "separateTracks");
    s.normalization = required<ExportNormalization>(in, "normalization");
    s.peakDBFS = required<double>(in, "peakDBFS");
    s.loudnessLUFS = required<double>(in, "loudnessLUFS");
    s.truePeakDBTP = required<double>(in, "truePeakDBTP");
    s.title = required<std::string>(in, "title");
    s.artist = required<std::string>(in, "artist");
    s.album = required<std::string>(in, "album");
    s.comment = required<std::string>(in, "comment");
    return s;
}

} // namespace AudioFileSupport
