#pragma once

// What one audio export writes: container and codec, layout, rate, depth, bit rate, range options,
// normalisation targets and tags. Stored as JSON under the settings key "audioExportSettings".

#include "Base/JSONCoding.hpp"

#include "PodcastCore/Assistant/AssistantTypes.hpp"

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace AudioFileSupport {

enum class AudioExportFormat { wav, bwf, aiff, caf, mp3, aac, alac };
enum class ExportChannels { stereo, mono, split };
enum class ExportNormalization { off, peak, loudness };

inline constexpr std::array<AudioExportFormat, 7> allExportFormats = {
    AudioExportFormat::wav, AudioExportFormat::bwf, AudioExportFormat::aiff, AudioExportFormat::caf,
    AudioExportFormat::mp3, AudioExportFormat::aac, AudioExportFormat::alac};
inline constexpr std::array<ExportChannels, 3> allExportChannels = {
    ExportChannels::stereo, ExportChannels::mono, ExportChannels::split};
inline constexpr std::array<ExportNormalization, 3> allExportNormalizations = {
    ExportNormalization::off, ExportNormalization::peak, ExportNormalization::loudness};
// Peak normalisation never raises a quiet programme by more than this (audio and video exports alike).
inline constexpr double maximumPeakGainDB = 60.0;

// Raw values ("wav", "stereo", "off", ...), also the `id`.
std::string_view wireName(AudioExportFormat format);
std::string_view wireName(ExportChannels channels);
std::string_view wireName(ExportNormalization normalization);
std::optional<AudioExportFormat> audioExportFormatFromWireName(std::string_view name);
std::optional<ExportChannels> exportChannelsFromWireName(std::string_view name);
std::optional<ExportNormalization> exportNormalizationFromWireName(std::string_view name);

std::string_view title(AudioExportFormat format);
std::string_view title(ExportChannels channels);
std::string_view title(ExportNormalization normalization);
std::string_view fileExtension(AudioExportFormat format);
bool lossy(AudioExportFormat format);
std::span<const int> rates(AudioExportFormat format);
std::span<const int> depths(AudioExportFormat format);

struct AudioExportSettings {
    AudioExportFormat format = AudioExportFormat::wav;
    ExportChannels channels = ExportChannels::stereo;
    int sampleRate = 48000;
    int bits = 24;
    int bitrate = 192;
    int vbrQuality = 2;
    int encoderQuality = 2;
    bool vbr = false;
    bool dither = true;
    bool selectionOnly = false;
    bool includeTail = true;
    bool separateTracks = false;
    ExportNormalization normalization = ExportNormalization::off;
    double peakDBFS = -1.0;
    double loudnessLUFS = -16.0;
    double truePeakDBTP = -1.0;
    std::string title;
    std::string artist;
    std::string album;
    std::string comment;

    bool operator==(const AudioExportSettings&) const = default;

    // The only offered bit rates, in menu order.
    static constexpr std::array<int, 10> bitrates = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

    // Brings the fields a format limits into range; never fails.
    void reconcile();
    // Throws PodcastError "Ungültige Exporteinstellungen." for settings that cannot be exported.
    void validate() const;

    // The first of url, url-stem.2.ext, url-stem.3.ext ... that is neither in `occupied` nor on disk; its
    // path is added to `occupied`.
    static std::string uniqueDestination(const std::string& path, std::set<std::string>& occupied);

    // One German line for the assistant: "Audio exportieren · WAV · 48 kHz · 24 Bit · Stereo · ganze
    // Session".
    std::string assistantSummary() const;

    // The settings an assistant's export order asks for, as a changed copy. Throws
    // PodcastCore::AssistantError for what the format cannot offer, PodcastError
    // "Ungültige Exporteinstellungen." when the result does not validate.
    AudioExportSettings applying(const PodcastCore::AssistantExportRequest& request) const;

    void toJSON(Base::JSON::Value& out) const;
    static AudioExportSettings fromJSON(const Base::JSON::Value& in);
};

} // namespace AudioFileSupport

template <> struct Base::JSON::EnumNames<AudioFileSupport::AudioExportFormat> {
    using E = AudioFileSupport::AudioExportFormat;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::wav, "wav"}, {E::bwf, "bwf"}, {E::aiff, "aiff"}, {E::caf, "caf"},
        {E::mp3, "mp3"}, {E::aac, "aac"}, {E::alac, "alac"}};
};
template <> struct Base::JSON::EnumNames<AudioFileSupport::ExportChannels> {
    using E = AudioFileSupport::ExportChannels;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::stereo, "stereo"}, {E::mono, "mono"}, {E::split, "split"}};
};
template <> struct Base::JSON::EnumNames<AudioFileSupport::ExportNormalization> {
    using E = AudioFileSupport::ExportNormalization;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::off, "off"}, {E::peak, "peak"}, {E::loudness, "loudness"}};
};
