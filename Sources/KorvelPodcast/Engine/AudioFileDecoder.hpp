#pragma once

// Decodes an audio file through libsndfile, or FFmpeg for MP3 and M4A, to interleaved float at the file's
// own rate, reading only the descriptor it is given (never the path again). Beyond libsndfile's integer
// rate it reads the exact stored rate of AIFF and CAF, and the frame count WAV and AIFF declare.
//
// It is the one decoder of delivered files: Export/NativeDeliveryVerifier and FilePlayer both read through it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace KorvelPodcast::AudioFileDecoder {

inline constexpr const char* shortBuffer = "Decoder lieferte einen unvollständigen PCM-Puffer.";
inline constexpr const char* unsupportedFormat = "Exportdatei hat kein prüfbares Mono-/Stereoformat.";

// A library or system failure: its text with the domain and code, as " [FFmpeg / -541478725]".
struct PlatformFailure {
    std::string reason;
};
PlatformFailure posixFailure(int code);

class Source {
  public:
    virtual ~Source() = default;
    // After readFormat: the stored rate (not rounded), the channels, and the frames the container
    // declares when it does.
    double rate = 0;
    int channels = 0;
    std::optional<std::int64_t> declaredFrames;
    virtual void readFormat(int fd) = 0;
    // Prepares the decoder; throws PodcastError(unsupportedFormat) when it disagrees with readFormat.
    virtual void configure() {}
    // Up to capacity frames; 0 at the end.
    virtual std::int64_t read(float* buffer, std::int64_t capacity) = 0;
};

// Throws PlatformFailure, or PodcastError "FFmpeg lieferte keinen Dateihandle.".
std::unique_ptr<Source> open(int fd, const std::string& file);

} // namespace KorvelPodcast::AudioFileDecoder
