#pragma once

// The movie layer's error: which library said it ("FFmpeg" with an AVERROR code, "POSIX" with an errno
// value), the German description shown to the user, and an underlying text where one is German.
//
// A movie library's error adds its domain and code once (" [FFmpeg …]") and " – " its German cause where it has one.

#include <optional>
#include <stdexcept>
#include <string>

namespace Platform::Media {

struct MediaError : std::runtime_error {
    std::string domain;
    int code = 0;
    std::string description;
    std::optional<std::string> underlying;

    MediaError(std::string domain, int code, std::string description, std::optional<std::string> underlying);

    // An AVERROR of `operation` (a German phrase such as "Film öffnen"): "Film öffnen fehlgeschlagen: " and
    // the German cause; no underlying text (av_strerror's is English).
    static MediaError ffmpeg(int averror, const std::string& operation);
    // The German sentence for an AVERROR code (without a full stop).
    static std::string ffmpegCause(int averror);
    // An errno value on `path`, with the German errno texts of Base::FileIO.
    static MediaError file(int error, const std::string& operation, const std::string& path);
};

} // namespace Platform::Media
