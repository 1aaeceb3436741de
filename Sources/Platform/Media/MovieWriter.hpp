#pragma once

// Writes a movie: one picture track (H.264 by libx264, HEVC by libx265 tagged "hvc1", ProRes 422 Standard by
// prores_ks) and optionally one stereo 48 kHz sound track (native AAC, or 24-bit PCM beside ProRes) into MOV
// or MP4 through libavformat. Pictures come in as BGRA and become BT.709 limited-range YUV by libswscale,
// tagged as such. The picture track counts 1/240000 s, so every export rate lands on whole ticks.
//
// Presets: libx264 "veryfast" and libx265 "fast", rate-controlled to the average bit rate with a keyframe at
// least every two seconds. The bit rate is a generous target for delivery, so encoding speed wins over the
// last percent of compression; the same presets are what the benchmark gives the ffmpeg command line.
//
// A writer belongs to one thread.

#include "Platform/Media/VideoFrame.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace Platform::Media {

enum class MovieCodec { h264, hevc, prores422 };
enum class MovieContainer { mp4, mov };

struct MovieWriterSettings {
    MovieCodec codec = MovieCodec::h264;
    MovieContainer container = MovieContainer::mp4;
    int width = 1920;
    int height = 1080;
    int rateNumerator = 25; // frames per second as a ratio
    int rateDenominator = 1;
    double bitrateMbps = 16; // H.264 and HEVC only
    bool audio = true;
    std::int64_t audioBitrateKbps = 320; // AAC only
    bool faststart = false;              // the index ahead of the media data
};

class MovieWriter {
  public:
    static constexpr std::int64_t videoTimescale = 240000;
    static constexpr int audioRate = 48000;
    static constexpr const char* x264Preset = "veryfast";
    static constexpr const char* x265Preset = "fast";

    // Opens and closes the encoders once, so that a size, rate or bit rate the encoder refuses fails here:
    // MediaError "Videocodec, Datenrate oder Auflösung wird auf diesem Computer nicht unterstützt." or
    // "Audioformat für Videoexport wird nicht unterstützt.". Nothing is written yet.
    MovieWriter(std::string path, MovieWriterSettings settings);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Creates the file (which must not exist) and writes the header; MediaError "Videodatei kann nicht
    // geschrieben werden." when it cannot.
    void start();
    // One picture of width × height, presented at `pts` for `duration` (both 1/240000 s from the movie's
    // start). MediaError "Video-Encoder hat einen Bild-/Audioblock abgelehnt." when the encoder refuses it,
    // "Videodatei kann nicht geschrieben werden." when the file does.
    void appendVideo(const VideoFrame& frame, std::int64_t pts, std::int64_t duration);
    // Interleaved stereo float samples, following the ones before.
    void appendAudio(const float* samples, std::int64_t frames);
    // Seconds up to which each track has been fed.
    double videoSeconds() const;
    double audioSeconds() const;
    // Drains the encoders and writes the index; MediaError "Video-Encoder konnte den Container nicht
    // abschließen." or the write error. The file stays for the caller.
    void finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Platform::Media
