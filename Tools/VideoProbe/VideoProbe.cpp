// video-probe: runs picture edits on a session folder and saves it, prints the black frames of an export
// and the decode boundaries of multicam playback, for checking by hand and from scripts.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Video/VideoDecodeSchedule.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"
#include "PodcastCore/Video/VideoExportBlackFrames.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;

namespace {

int usage() {
    std::cerr << "Aufruf: video-probe demo-session ORDNER\n"
                 "       video-probe apply ORDNER OPS.json\n"
                 "       video-probe black RATE UNTEN OBEN [VON:BIS …]\n"
                 "       video-probe schedule ORDNER ENDE\n";
    return 2;
}

std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

Base::UUID uuidOf(const nlohmann::json& op, const char* key) {
    auto id = Base::UUID::parse(op.at(key).get<std::string>());
    if (!id)
        throw PodcastError("Videoclip fehlt.");
    return *id;
}

EditMode modeOf(const nlohmann::json& op) {
    return op.value("mode", "slip") == "shuffle" ? EditMode::shuffle : EditMode::slip;
}

// One edit and the camera sound after it; prints the ids it made.
void apply(const nlohmann::json& op, Session& s) {
    const std::string name = op.at("op").get<std::string>();
    auto& v = s.video;
    if (name == "split") {
        std::cout << VideoEdits::split(uuidOf(op, "clip"), op.at("at"), v).text() << "\n";
    } else if (name == "insert") {
        auto movie = v.asset(uuidOf(op, "asset"));
        if (!movie)
            throw PodcastError("Videoquelle fehlt.");
        std::cout << VideoEdits::insert(*movie, op.at("at"), modeOf(op), op.at("track"), v).text() << "\n";
    } else if (name == "move") {
        std::optional<std::int64_t> track;
        if (op.contains("track"))
            track = op.at("track").get<std::int64_t>();
        VideoEdits::move(uuidOf(op, "clip"), op.at("to"), modeOf(op), track, v);
    } else if (name == "remove") {
        VideoEdits::remove(uuidOf(op, "clip"), modeOf(op), v);
    } else if (name == "duplicate") {
        std::cout << VideoEdits::duplicate(uuidOf(op, "clip"), modeOf(op), v).text() << "\n";
    } else if (name == "trim") {
        VideoEdits::trim(uuidOf(op, "clip"), op.at("to"), op.value("edge", "end") == "start", modeOf(op), v);
    } else if (name == "deleteRange") {
        std::set<std::int64_t> tracks = op.at("tracks").get<std::set<std::int64_t>>();
        VideoEdits::deleteRange(EditRange::bounds(op.at("lower"), op.at("upper")), tracks, modeOf(op), v);
    } else if (name == "detach") {
        auto [track, clip] = s.detachAudio(uuidOf(op, "clip"));
        std::cout << track.text() << " " << clip.text() << "\n";
    } else {
        throw PodcastError("Unbekannte Bearbeitung: " + name);
    }
    s.synchronizeVideoAudio();
}

// A folder session with one ten-second movie whose camera sound (a sparse file of the right size) plays
// 1 s to 3 s at 2 s on video track 1; prints the movie's and the clip's ids.
int demoSession(int argc, char** argv) {
    if (argc != 3)
        return usage();
    const std::string folder = std::filesystem::absolute(argv[2]).string();
    try {
        ProjectFiles::createFolderSession(Session::podcast(), folder);
        Session s = ProjectFiles::load(folder);
        AudioAsset sound = AudioAsset::make(Base::UUID::random(), "camera_1.f32", "Kamera 1", 480'000, 2, {});
        ::mkdir((folder + "/Media").c_str(), 0755);
        ::mkdir((folder + "/Video").c_str(), 0755);
        const std::pair<std::string, std::int64_t> files[] = {
            {folder + "/Media/" + sound.filename, sound.frames * sound.channels * 4},
            {folder + "/Video/camera_1.mov", 1'000'000}};
        for (const auto& [path, size] : files) {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::ftruncate(fd, size) != 0) {
                std::cerr << "Mediendatei konnte nicht angelegt werden: " << path << "\n";
                return 1;
            }
            ::close(fd);
        }
        VideoAsset movie = VideoAsset::make(Base::UUID::random(), "camera_1.mov", "Kamera 1", 480'000,
                                            1'000'000, 1920, 1080, 25, sound.id);
        VideoClip clip =
            VideoClip::make(Base::UUID::random(), movie.id, "Kamera 1", 96'000, 48'000, 96'000, 1);
        s.assets.push_back(sound);
        s.video.enabled = true;
        s.video.assets.push_back(movie);
        s.video.clips.push_back(clip);
        s.synchronizeVideoAudio();
        ProjectFiles::saveInPlace(s, folder);
        std::cout << movie.id.text() << " " << clip.id.text() << "\n";
    } catch (const PodcastError& e) {
        std::cout << e.message() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

int applyEdits(int argc, char** argv) {
    if (argc != 4)
        return usage();
    std::ifstream in(argv[3]);
    nlohmann::json ops = nlohmann::json::parse(in, nullptr, false);
    if (!ops.is_array()) {
        std::cerr << "Bearbeitungsliste ist kein JSON-Array.\n";
        return 2;
    }
    try {
        // The storage takes absolute paths only.
        const std::string folder = std::filesystem::absolute(argv[2]).string();
        Session s = ProjectFiles::load(folder);
        for (const auto& op : ops)
            apply(op, s);
        s.validate();
        ProjectFiles::saveInPlace(s, folder);
    } catch (const PodcastError& e) {
        std::cout << e.message() << "\n";
        return 1;
    } catch (const nlohmann::json::exception& e) {
        std::cerr << "Ungültige Bearbeitung: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        // Storage errors (a missing or unreadable folder) are not PodcastErrors.
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

int black(int argc, char** argv) {
    if (argc < 5)
        return usage();
    std::optional<VideoFrameRate> rate;
    for (auto r : allVideoFrameRates)
        if (wireName(r) == argv[2])
            rate = r;
    auto lower = number(argv[3]);
    auto upper = number(argv[4]);
    if (!rate || !lower || !upper)
        return usage();
    std::vector<EditRange> gaps;
    for (int i = 5; i < argc; ++i) {
        std::string_view text = argv[i];
        auto colon = text.find(':');
        auto a = number(text.substr(0, colon));
        auto b = colon == std::string_view::npos ? std::nullopt : number(text.substr(colon + 1));
        if (!a || !b)
            return usage();
        gaps.push_back(EditRange::bounds(*a, *b));
    }
    try {
        auto plan = VideoExportBlackFrames::make(gaps, EditRange::bounds(*lower, *upper), *rate);
        std::cout << "timescale " << plan.timescale << "\n";
        while (auto value = plan.take())
            std::cout << *value << "\n";
    } catch (const PodcastError& e) {
        std::cout << e.message() << "\n";
        return 1;
    }
    return 0;
}

int schedule(int argc, char** argv) {
    auto end = argc == 4 ? number(argv[3]) : std::nullopt;
    if (!end)
        return usage();
    try {
        Session s = ProjectFiles::load(std::filesystem::absolute(argv[2]).string());
        for (auto b : VideoDecodeSchedule::boundaries(s.video, *end)) {
            auto camera = VideoDecodeSchedule::warmingCamera(s.video, b);
            std::cout << b << " " << (camera ? std::to_string(*camera) : "-") << "\n";
        }
    } catch (const PodcastError& e) {
        std::cout << e.message() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    if (std::strcmp(argv[1], "demo-session") == 0)
        return demoSession(argc, argv);
    if (std::strcmp(argv[1], "apply") == 0)
        return applyEdits(argc, argv);
    if (std::strcmp(argv[1], "black") == 0)
        return black(argc, argv);
    if (std::strcmp(argv[1], "schedule") == 0)
        return schedule(argc, argv);
    return usage();
}
