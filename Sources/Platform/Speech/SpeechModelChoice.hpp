#pragma once

// Which whisper.cpp model serves when the user chose none, and how fast each one runs here: from the speed a
// model was measured at on this computer (its first transcriptions time their windows), kept in the cache.
// The decisions are pure functions of the stored measurements, so they are the same for every caller.
//
// Without a chosen file, LocalSpeechEngine::whisperModel takes the recommended catalogue model when installed, else
// the largest usable one estimated at most fastEnough, else the smallest; before any measurement none larger than
// the recommendation. The folder's name order never decides. A run holds the one file it resolved at its start for
// all its helpers.
//
// Speeds come from use, not from core counts: a whisper.cpp run that has the machine to itself (no caller's threads,
// no other helper) times the windows after each helper's first (that one also loads the model) and keeps the best
// seen per file name and usable core count in the cache's speech-speeds.json (written whole, renamed into place).
// Another model's speed is the nearest measured one scaled by file size. The recommendation is the largest catalogue
// model estimated fast enough whose helper fits a share of the memory; Base before any measurement; Tiny when none
// is fast enough. The tests set Options::speedFile, never the user's cache.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Platform::SpeechModels {

// Seconds of work per second of speech for one model file, with the helpers a run used side by side, on a
// computer with `cores` usable cores.
struct Speed {
    std::string name;
    std::uint64_t size = 0;
    unsigned cores = 0;
    double realTime = 0;
};

// "$XDG_CACHE_HOME/Korvel Brenhal Studio/speech-speeds.json" (XDG_CACHE_HOME defaults to ~/.cache).
std::filesystem::path defaultSpeedFile();
// The measurements kept; a missing or unreadable file holds none.
std::vector<Speed> readSpeeds(const std::filesystem::path& file);
// Keeps the measurement unless one as fast or faster is kept for that file (name and size) and core count
// already; a file of that name but another size replaces the old one's. Written
// whole under a temporary name, so a reader never sees half a file. Errors are ignored (a cache).
void recordSpeed(const std::filesystem::path& file, const Speed& speed);

// The real-time factor a model file would run at here: the measurement of its name on `cores`, else the
// nearest measured file's scaled by size (whisper's work grows with its weights); none before any measurement.
std::optional<double> estimatedRealTime(const std::string& name, std::uint64_t size,
                                        const std::vector<Speed>& speeds, unsigned cores);

// Fast enough to recommend: an hour's episode in about twenty minutes while the studio stays usable.
inline constexpr double fastEnough = 0.35;

// The catalogue's whisper model for German here: the largest one estimated fast enough whose helper fits a
// quarter of the memory; before any measurement the catalogue's first offer; Tiny when none is fast enough.
std::string recommended(const std::vector<Speed>& speeds, unsigned cores, std::uint64_t memoryBytes);

// "sehr schnell", "schnell", "langsam", "zu langsam"; empty without an estimate.
std::string speedNote(std::optional<double> realTime);

struct Candidate {
    std::filesystem::path path;
    std::uint64_t size = 0;
};
// The model "Automatisch" uses among usable files: the recommended file when it is there; else the largest
// estimated fast enough (before any measurement: no larger than `recommendedBytes`); else the smallest.
// Ties go by name, so the order the files came in never matters.
std::optional<std::filesystem::path> automaticChoice(std::vector<Candidate> usable, const std::string& recommendedFile,
                                                     std::uint64_t recommendedBytes, const std::vector<Speed>& speeds,
                                                     unsigned cores);

} // namespace Platform::SpeechModels
