#pragma once

// Camera movies made by Debian's ffmpeg for the movie layer's and the camera sound's tests: a 12 s picture
// (testsrc2) whose sound starts 2.25 s after the picture and ends at picture time 11 s, silent but for a
// 1 ms burst of 1 kHz at picture time 5.000 s.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Support/CommandOutput.hpp"
#include "Support/TestPaths.hpp"

namespace TestSupport {

inline int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// codec: "pcm_s16le" or "aac"; extra: more ffmpeg output options (channels, rate, metadata).
inline bool makeClickMovie(const std::string& path, const std::string& codec, const std::string& extra = "",
                           double pictureSeconds = 12, double soundStart = 2.25, double soundEnd = 11) {
    const double click = 5.0 - soundStart;
    const std::string sound = "aevalsrc='if(between(t\\," + std::to_string(click) + "\\," +
                              std::to_string(click + 0.001) + ")\\,0.9*cos(2*PI*1000*(t-" +
                              std::to_string(click) +
                              "))\\,0)':s=48000:d=" + std::to_string(soundEnd - soundStart);
    if (run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=" +
            std::to_string(pictureSeconds) + " -itsoffset " + std::to_string(soundStart) + " -f lavfi -i \"" +
            sound + "\" -map 0:v -map 1:a -c:v libx264 -preset ultrafast -c:a " + codec + " " + extra + " '" +
            path + "'") != 0)
        return false;
    // A camera's AAC track states its encoder priming; ffmpeg's muxer forgets it on a late track.
    if (codec != "aac")
        return true;
    return run("python3 '" + std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/Support/movie-priming.py' '" +
               path + "' " + std::to_string(soundStart) + " " + std::to_string(soundEnd) + " 1024") == 0;
}

// A movie with a picture only, or a sound only (m4a-like, in a .mov).
inline bool makeSilentMovie(const std::string& path, double seconds = 4) {
    return run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=" +
               std::to_string(seconds) + " -c:v libx264 -preset ultrafast '" + path + "'") == 0;
}
inline bool makeSoundOnlyMovie(const std::string& path, double seconds = 4) {
    return run("ffmpeg -v error -y -f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
               ":sample_rate=48000 -c:a aac -f mov '" + path + "'") == 0;
}

// ffmpeg's own decode of a movie's sound: mono float32 at `rate`.
inline std::vector<float> ffmpegSound(const std::string& path, int rate, int channels = 1) {
    const std::string bytes =
        commandOutput("ffmpeg -v error -i '" + path + "' -vn -ac " + std::to_string(channels) + " -ar " +
                      std::to_string(rate) + " -f f32le -");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Index of the first sample whose magnitude reaches `threshold`, or -1.
inline long firstAbove(const std::vector<float>& samples, float threshold, std::size_t stride = 1) {
    for (std::size_t i = 0; i < samples.size(); i += stride)
        if (samples[i] >= threshold || samples[i] <= -threshold)
            return static_cast<long>(i / stride);
    return -1;
}

} // namespace TestSupport
