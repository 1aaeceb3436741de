#pragma once

// The picture benchmarks' sources: a testsrc2 camera movie of `seconds` at 25 fps and a half-transparent
// graphic in a temporary session folder, and the session over them, plain or with the full look (white
// balance, colour, geometry with a moved corner, the graphic on two tracks).

#include "PodcastCore/Session/Session.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace VideoBenchmarkSources {

constexpr int seconds = 2;

struct Source {
    std::string root;
    std::string movie;
    std::string logo;
    int width, height;
};

// Made once per folder name and height.
inline const Source& source(const std::string& name, int height) {
    static std::map<std::string, Source> made;
    const std::string key = name + "-" + std::to_string(height);
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    const int width = height * 16 / 9;
    Source s{std::filesystem::temp_directory_path() / key, "", "", width, height};
    std::filesystem::create_directories(s.root + "/Video");
    s.movie = s.root + "/Video/camera.mov";
    s.logo = s.root + "/Video/logo.png";
    std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                 std::to_string(height) + ":rate=25:duration=" + std::to_string(seconds) +
                 " -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + s.movie + "'")
                    .c_str());
    std::system(("ffmpeg -v error -y -f lavfi -i color=c=red@0.5:size=400x300,format=rgba -frames:v 1 '" +
                 s.logo + "'")
                    .c_str());
    return made.emplace(key, s).first->second;
}

inline PodcastCore::Session session(const Source& s, bool full) {
    using namespace PodcastCore;
    Session project = Session::podcast();
    auto& v = project.video;
    v.enabled = true;
    v.resolution = s.height == 2160 ? VideoResolution::ultraHD : VideoResolution::fullHD;
    const auto movie = VideoAsset::make(Base::UUID::random(), "camera.mov", "Kamera", seconds * 48000, 1,
                                        s.width, s.height, 25);
    v.assets.push_back(movie);
    v.clips.push_back(VideoClip::make(Base::UUID::random(), movie.id, "Kamera", 0, 0, seconds * 48000, 3));
    if (!full)
        return project;
    auto logo = VideoAsset::make(Base::UUID::random(), "logo.png", "Logo", seconds * 48000, 1, 400, 300, 25);
    logo.stillImage = true;
    v.assets.push_back(logo);
    v.clips.push_back(VideoClip::make(Base::UUID::random(), logo.id, "Logo", 0, 0, seconds * 48000, 1));
    v.clips.push_back(VideoClip::make(Base::UUID::random(), logo.id, "Logo", 0, 0, seconds * 48000, 2));
    VideoTrack& camera = v.tracks[2];
    camera.whiteBalance = VideoWhiteBalance{std::nullopt, true, 4800, 12};
    camera.colorCorrection = VideoColorCorrection{0.3, 0.05, 1.1, 1.2, 0.2, 0.9};
    VideoTransform g;
    g.scaleX = g.scaleY = 0.9;
    g.rotation = 3;
    g.cropLeft = 0.05;
    g.topLeft = {0.05, 0.04};
    camera.transform = g;
    VideoTransform small;
    small.scaleX = small.scaleY = 0.3;
    small.positionX = 0.3;
    v.tracks[0].transform = small;
    return project;
}

// ffmpeg's filter graph of the full look over the movie and the graphic.
inline const char* fullLookGraph() {
    return "[0:v]colortemperature=temperature=4800,eq=brightness=0.05:contrast=1.1:saturation=1.2,"
           "perspective=x0=80:y0=40:x1=W:y1=0:x2=0:y2=H:x3=W:y3=H[m];[1:v]loop=-1:1[l];"
           "[m][l]overlay=100:100:shortest=1[o1];[o1][1:v]overlay=300:200";
}

} // namespace VideoBenchmarkSources
