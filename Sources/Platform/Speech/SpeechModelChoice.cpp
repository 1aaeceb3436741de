/*
 * Decides which whisper model to use, from speeds measured earlier on this computer. recordSpeed
 * reads the stored list through readSpeeds, merges one measurement and replaces the file, all
 * under the one mutex. The choosers take such a list as an argument: estimatedRealTime turns it
 * into a factor for a file of a given size, and recommended and automaticChoice compare that
 * factor with fastEnough. Entries count only for the core count they were measured with.
 */
#include "Platform/Speech/SpeechModelChoice.hpp"

#include "Base/UUID.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

namespace Platform::SpeechModels {

namespace {

// Runs of this process record one at a time; runs of other processes replace the file whole.
std::mutex recording;

// Size is left out on purpose: a file that changed size finds its old entry and overwrites it, so
// a name and core count keep one entry.
bool sameFile(const Speed& a, const Speed& b) {
    return a.name == b.name && a.cores == b.cores;
}

} // namespace

std::filesystem::path defaultSpeedFile() {
    return defaultCheckpointFolder().parent_path() / "speech-speeds.json";
}

std::vector<Speed> readSpeeds(const std::filesystem::path& file) {
    std::vector<Speed> out;
    std::ifstream in(file);
    if (!in)
        return out;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, damaged text parses to a discarded value, which is no array, so it
    // reads as no measurements.
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_array())
        return out;
    for (const auto& j : json) {
        if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || !j.contains("size") ||
            !j["size"].is_number_unsigned() || !j.contains("cores") || !j["cores"].is_number_unsigned() ||
            !j.contains("realTime") || !j["realTime"].is_number())
            continue;
        Speed s{j["name"].get<std::string>(), j["size"].get<std::uint64_t>(), j["cores"].get<unsigned>(),
                j["realTime"].get<double>()};
        // The same bounds as in recordSpeed; a size of zero would break the division and logarithm
        // in estimatedRealTime.
        if (std::isfinite(s.realTime) && s.realTime > 0 && s.size > 0 && s.cores > 0)
            out.push_back(std::move(s));
    }
    return out;
}

void recordSpeed(const std::filesystem::path& file, const Speed& speed) {
    if (!std::isfinite(speed.realTime) || !(speed.realTime > 0) || speed.size == 0 || speed.cores == 0)
        return;
    // Held from the read to the rename; otherwise two runs could read the same list and the later
    // rename would drop the earlier one's entry.
    const std::lock_guard held(recording);
    auto speeds = readSpeeds(file);
    const auto kept = std::find_if(speeds.begin(), speeds.end(), [&](const Speed& s) { return sameFile(s, speed); });
    // The best seen of the same file: a run beside other work measures the machine's load, not the model.
    // A file of that name but another size is another model.
    if (kept != speeds.end() && kept->size == speed.size && kept->realTime <= speed.realTime)
        return;
    if (kept != speeds.end())
        *kept = speed;
    else
        speeds.push_back(speed);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& s : speeds)
        out.push_back({{"name", s.name}, {"size", s.size}, {"cores", s.cores}, {"realTime", s.realTime}});
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // In the target's own folder, so the rename stays within one file system; the random part
    // keeps two processes off the same temporary file.
    const auto temporary = file.parent_path() / ("." + file.filename().string() + "." + Base::UUID::random().text());
    {
        std::ofstream o(temporary, std::ios::trunc);
        o << out.dump(1) << '\n';
        // Flushing brings a full disk to light before the rename, so the previous file survives a
        // failed write.
        if (!o.flush()) {
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error)
        std::filesystem::remove(temporary, error);
}

std::optional<double> estimatedRealTime(const std::string& name, std::uint64_t size, const std::vector<Speed>& speeds,
                                        unsigned cores) {
    const Speed* nearest = nullptr;
    double distance = 0;
    for (const auto& s : speeds) {
        if (s.cores != cores)
            continue;
        // A model's own file: the catalogue's sizes are approximate.
        if (s.name == name)
            return s.realTime;
        // The distance is a ratio, so half and double are equally far. For 142 MiB, a measured 75
        // MiB (0.64) is nearer than 466 MiB (1.19). The 1 stands in for size zero, which gets no
        // estimate below.
        const double d = std::abs(std::log(static_cast<double>(s.size) / static_cast<double>(std::max<std::uint64_t>(size, 1))));
        if (nearest == nullptr || d < distance) {
            nearest = &s;
            distance = d;
        }
    }
    if (nearest == nullptr || size == 0)
        return std::nullopt;
    // Measured 0.1 at 75 MiB gives about 0.19 for 142 MiB and 0.62 for 466 MiB.
    return nearest->realTime * static_cast<double>(size) / static_cast<double>(nearest->size);
}

std::string recommended(const std::vector<Speed>& speeds, unsigned cores, std::uint64_t memoryBytes) {
    std::string best;
    std::uint64_t bestBytes = 0;
    bool measured = false;
    for (const auto& e : catalogue()) {
        if (e.kind != Kind::whisperMultilingual)
            continue;
        const auto realTime = estimatedRealTime(e.file, e.approximateBytes, speeds, cores);
        // Tells "nothing known for these cores", which returns recommendedModel, from "known, but
        // nothing qualifies", which returns "tiny".
        measured = measured || realTime.has_value();
        // Each helper holds the model and whisper.cpp's buffers; the studio and a neighbour need the rest.
        const bool fits = memoryBytes == 0 || e.approximateBytes * 3 / 2 + (256u << 20) <= memoryBytes / 4;
        // For 142 MiB the fit needs 213 + 256 = 469 MiB within a quarter of the memory, so at
        // least 1876 MiB; a memory of zero skips that test.
        if (realTime && *realTime <= fastEnough && fits && e.approximateBytes > bestBytes) {
            best = e.id;
            bestBytes = e.approximateBytes;
        }
    }
    if (!measured)
        return recommendedModel;
    return best.empty() ? "tiny" : best;
}

std::string speedNote(std::optional<double> realTime) {
    if (!realTime)
        return {};
    // The limits are inclusive and tested in rising order: exactly 0.35 is still "schnell".
    if (*realTime <= 0.12)
        return "sehr schnell";
    if (*realTime <= fastEnough)
        return "schnell";
    if (*realTime <= 1)
        return "langsam";
    return "zu langsam";
}

std::optional<std::filesystem::path> automaticChoice(std::vector<Candidate> usable, const std::string& recommendedFile,
                                                     std::uint64_t recommendedBytes, const std::vector<Speed>& speeds,
                                                     unsigned cores) {
    if (usable.empty())
        return std::nullopt;
    std::sort(usable.begin(), usable.end(), [](const Candidate& a, const Candidate& b) {
        return a.size != b.size ? a.size < b.size : a.path.filename() < b.path.filename();
    });
    // The recommended file wins by name alone, before speed or size is looked at.
    for (const auto& c : usable)
        if (c.path.filename() == recommendedFile)
            return c.path;
    // Measurements for other core counts don't count here; with only those, the size limit
    // decides.
    const bool measured = !speeds.empty() && std::any_of(speeds.begin(), speeds.end(),
                                                         [&](const Speed& s) { return s.cores == cores; });
    const Candidate* best = nullptr;
    for (const auto& c : usable) {
        const auto realTime = estimatedRealTime(c.path.filename().string(), c.size, speeds, cores);
        const bool fast = measured ? realTime && *realTime <= fastEnough : c.size <= recommendedBytes;
        if (fast)
            best = &c; // sorted by size: the last fast one is the largest
    }
    // Sorted by size, so the front is the smallest file.
    return best ? best->path : usable.front().path;
}

} // namespace Platform::SpeechModels
