/*
 * Applies an assistant's export request to a copy of the current settings and words the result, or
 * the reason for a refusal, in German. The format is settled first, because the offered depths and
 * rates and the format name in the messages depend on it. Values the request names are checked
 * strictly and refused with the possible choices; values it leaves out are carried over and then
 * reconciled with the new format. Since the work happens on a copy, an exception leaves the
 * original settings unchanged.
 */
#include "AudioFileSupport/AssistantExport.hpp"

#include "Base/GermanNumber.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace AudioFileSupport {

using PodcastCore::AssistantError;
using PodcastCore::AssistantExportRequest;

std::string_view shortFormatName(AudioExportFormat format) {
    // The request's title of the format with the same raw value; the export format's own title otherwise.
    if (auto request = AssistantExportRequest::fromRawValue(Base::JSON::wireName(format)))
        return AssistantExportRequest::title(*request);
    return title(format);
}

namespace {
// Expects formatters that return non-empty text, since the separator depends on text already being
// there: 16 and 24 give "16, 24".
template <class Values, class Format> std::string joined(const Values& values, Format format) {
    std::string text;
    for (auto v : values) {
        if (!text.empty())
            text += ", ";
        text += format(v);
    }
    return text;
}
} // namespace

AudioExportSettings AudioExportSettings::applying(const AssistantExportRequest& request) const {
    AudioExportSettings next = *this;
    if (request.format) {
        auto raw = AssistantExportRequest::rawValue(*request.format);
        // The request and the export settings use separate enums that are matched by raw value, so
        // a name the export side does not know is refused as unavailable.
        auto format = Base::JSON::fromWireName<AudioExportFormat>(raw);
        if (!format)
            throw AssistantError(AssistantError::Kind::unavailable,
                                 "Format " + std::string(AssistantExportRequest::title(*request.format)) +
                                     " gibt es nicht.");
        next.format = *format;
    }
    const std::string name(shortFormatName(next.format));
    if (request.bits) {
        // Lossy formats need their own refusal: depths() returns a list for them too, so the range
        // check below would accept 24 bits for MP3.
        if (lossy(next.format))
            throw AssistantError(
                AssistantError::Kind::notAllowed,
                name + " hat keine Bittiefe. Für MP3 und AAC die Bitrate nennen, z. B. 192 kbit/s.");
        auto offered = depths(next.format);
        if (std::find(offered.begin(), offered.end(), *request.bits) == offered.end())
            throw AssistantError(AssistantError::Kind::outOfRange,
                                 name + " unterstützt " +
                                     joined(offered, [](int d) { return std::to_string(d); }) +
                                     " Bit, nicht " + std::to_string(*request.bits) + " Bit.");
        // The narrowing cast loses nothing, as the value was just found in a list of int. The same
        // holds for the rate and the bit rate.
        next.bits = static_cast<int>(*request.bits);
    }
    if (request.sampleRate) {
        auto offered = rates(next.format);
        if (std::find(offered.begin(), offered.end(), *request.sampleRate) == offered.end())
            throw AssistantError(AssistantError::Kind::outOfRange,
                                 name + " unterstützt " +
                                     joined(offered, [](int r) { return kilohertz(r); }) + " kHz, nicht " +
                                     kilohertz(*request.sampleRate) + " kHz.");
        next.sampleRate = static_cast<int>(*request.sampleRate);
    }
    // This also tests next.format, so one request may switch from WAV to MP3 and name the bit
    // rate.
    if (request.bitrate) {
        if (!lossy(next.format))
            throw AssistantError(AssistantError::Kind::notAllowed,
                                 "Eine Bitrate gibt es nur für MP3 und AAC.");
        if (std::find(bitrates.begin(), bitrates.end(), *request.bitrate) == bitrates.end())
            throw AssistantError(AssistantError::Kind::outOfRange,
                                 "Mögliche Bitraten: " + joined(bitrates, [](int b) {
                                     return std::to_string(b);
                                 }) + " kbit/s.");
        next.bitrate = static_cast<int>(*request.bitrate);
        next.vbr = false; // a named bit rate means constant bit rate
    }
    if (request.mono)
        next.channels = *request.mono ? ExportChannels::mono : ExportChannels::stereo;
    // Unlike the optional fields above, these two are always overwritten, whatever the settings
    // held before.
    next.selectionOnly = request.selectionOnly;
    next.separateTracks = request.separateTracks;
    // Runs after the checks so that it only repairs inherited values: 96000 Hz carried from WAV to
    // MP3 becomes 48000, while a named 96000 has already been refused. validate() then catches
    // what reconcile() leaves alone, such as a peak target above 0.
    next.reconcile();
    next.validate();
    return next;
}

std::string kilohertz(long long rate) {
    if (rate % 1000 == 0)
        return std::to_string(rate / 1000);
    char buffer[64];
    // to_chars ignores the locale, so the separator is a point that the loop can replace. It
    // writes no terminating NUL, hence the string ends at result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(rate) / 1000.0,
                                      std::chars_format::fixed, 1);
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text;
}

std::string shortestDecimal(double value) {
    const std::string text = Base::GermanNumber::shortest(value);
    // A whole number has no comma in its shortest form and is written again with one decimal: -16
    // becomes "−16,0", while "−23,5" stays. Non-finite values keep the text they got.
    return !std::isfinite(value) || text.find(',') != std::string::npos ? text
                                                                        : Base::GermanNumber::fixed(value, 1);
}

std::string AudioExportSettings::assistantSummary() const {
    std::string line = "Audio exportieren";
    auto part = [&line](const std::string& text) { line += " \u00B7 " + text; };
    part(std::string(shortFormatName(format)));
    part(kilohertz(sampleRate) + " kHz");
    // Shows either bit rate or depth, since the settings always hold both but only one applies to
    // the format.
    if (lossy(format))
        part(std::to_string(bitrate) + " kbit/s" + (vbr ? " VBR" : ""));
    else
        part(std::to_string(bits) + " Bit");
    switch (channels) {
    case ExportChannels::stereo:
        part("Stereo");
        break;
    case ExportChannels::mono:
        part("Mono");
        break;
    case ExportChannels::split:
        part("L/R getrennt");
        break;
    }
    part(selectionOnly ? "nur Auswahl" : "ganze Session");
    if (separateTracks)
        part("Einzelspuren");
    if (normalization == ExportNormalization::peak)
        part("Peak " + shortestDecimal(peakDBFS) + " dBFS");
    else if (normalization == ExportNormalization::loudness)
        part(shortestDecimal(loudnessLUFS) + " LUFS");
    return line;
}

} // namespace AudioFileSupport
