#pragma once

// Picture fixtures made by Debian's ffmpeg (and python3-numpy for the numbered clip).

#include "Support/MovieFixtures.hpp"
#include "Support/TestPaths.hpp"

#include <string>

namespace TestSupport {

// A clip whose every picture shows its number in 16 luma bars; keyframes every `gop` pictures, B-frames on.
inline bool makeNumberedClip(const std::string& path, const std::string& rate, int frames, int gop = 12) {
    // Debian's python3 carries numpy; a python3 earlier on PATH may not.
    return run("/usr/bin/python3 '" + std::string(BRISOLETTE_SOURCE_DIR) +
               "/Tests/Support/frame-bars.py' 320 64 " + std::to_string(frames) +
               " | ffmpeg -v error -y -f rawvideo -pix_fmt gray -s 320x64 -r " + rate +
               " -i - -c:v libx264 -preset ultrafast -bf 2 -g " + std::to_string(gop) +
               " -pix_fmt yuv420p '" + path + "'") == 0;
}

// testsrc2 at a size, rate and length; `extra` adds output options (metadata, filters).
inline bool makeTestPicture(const std::string& path, int width, int height, const std::string& rate = "25",
                            double seconds = 1, const std::string& extra = "") {
    return run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
               std::to_string(height) + ":rate=" + rate + ":duration=" + std::to_string(seconds) +
               " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + extra + " '" + path + "'") == 0;
}

inline bool makeColorPicture(const std::string& path, const std::string& color, int width, int height,
                             double seconds = 1) {
    return run("ffmpeg -v error -y -f lavfi -i color=c=" + color + ":size=" + std::to_string(width) + "x" +
               std::to_string(height) + ":rate=25:duration=" + std::to_string(seconds) +
               " -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -colorspace bt709"
               " -c:v libx264 -preset ultrafast '" +
               path + "'") == 0;
}

// The same movie with a display matrix turning it a quarter.
inline bool makeRotatedCopy(const std::string& from, const std::string& to) {
    return run("ffmpeg -v error -y -i '" + from + "' -c copy -metadata:s:v:0 rotate=90 '" + to + "'") == 0;
}

// An RGBA PNG: a half-transparent red square in a clear field.
inline bool makeRGBAGraphic(const std::string& path, int width, int height) {
    return run("ffmpeg -v error -y -f lavfi -i color=c=red@0.5:size=" + std::to_string(width) + "x" +
               std::to_string(height) + ",format=rgba -frames:v 1 '" + path + "'") == 0;
}

} // namespace TestSupport
