/*
 * Turns two versions of a cut into a pair of WAV files for comparison by ear, and plays one file
 * at a time. Rendering goes through a fresh folder: each version's ranges are mixed without
 * inserts into one raw stereo float stream, both streams are measured, and one common gain is
 * applied to both before the WAVs are written. The shared gain keeps the loudness difference
 * between the versions audible. Playback builds a new player for each file and stops the previous
 * one first. Folder removal is deliberately narrow, because it deletes recursively.
 */
#include "KorvelPodcast/Engine/CutAudition.hpp"

#include "AudioFileSupport/ExportPCM.hpp"
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace KorvelPodcast {

namespace {

namespace fs = std::filesystem;
using PodcastCore::PodcastError;

// The lambda takes unsigned char because std::toupper is undefined for negative char values.
std::string upperUUID() {
    std::string text = Base::UUID::random().text();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

fs::path workFile(const fs::path& folder, const char* extension) {
    return folder / (upperUUID() + extension);
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw PodcastError("Vorhördatei kann nicht gelesen werden.");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// No effect takes part: every insert slot of the master, the tracks and the subgroups is emptied.
PodcastCore::Session withoutInserts(PodcastCore::Session session) {
    for (const auto& channel : session.insertChannels())
        session.setInserts(PodcastCore::emptyInsertSlots(), channel);
    return session;
}

// The parts are headerless samples, so appending their bytes in range order yields one gapless
// stream. Each part file is deleted once read, while the joined stream is held in memory until it
// is written. An empty range list gives an empty file.
fs::path renderStream(const CutAuditionInput& version, const fs::path& root, const fs::path& folder,
                      const AutopilotCore::PipelineCancellation& cancel) {
    const PodcastCore::Session plain = withoutInserts(version.session);
    std::string stream;
    for (const auto& range : version.ranges) {
        cancel.check();
        const fs::path part = workFile(folder, ".f32");
        AutopilotCore::PortableMixer::renderRange(plain, root, part, range, cancel);
        stream += readAll(part);
        fs::remove(part); // throws on failure
    }
    const fs::path joined = workFile(folder, ".f32");
    PodcastCore::AtomicFile::write(stream, joined.string());
    return joined;
}

// Removes the folder when render leaves by an exception, cancellation included; render disarms it
// on success.
struct FolderGuard {
    fs::path folder;
    bool armed = true;
    ~FolderGuard() {
        if (armed)
            CutAuditionRenderer::removeFolder(folder);
    }
};

} // namespace

namespace CutAuditionRenderer {

// Only composes a path. The folder must not exist yet when render receives it, since render
// creates it itself.
fs::path newFolder(const char* prefix) {
    return fs::temp_directory_path() / (std::string(prefix) + upperUUID());
}

// Returns true only if the folder was deleted. The name must start with one of the four prefixes
// and have something after it, so a bare prefix is refused, as is a path that no longer exists.
bool removeFolder(const fs::path& folder) {
    std::error_code error;
    const std::string name = folder.filename().string();
    const auto ours = [&](const char* prefix) {
        return name.rfind(prefix, 0) == 0 && name.size() > std::strlen(prefix);
    };
    if (!ours(folderPrefix) && !ours(fillerPrefix) && !ours(pausePrefix) && !ours(silencePrefix))
        return false;
    // The parent, resolved, must be the temporary directory itself.
    const fs::path parent = fs::weakly_canonical(folder.parent_path(), error);
    // Both sides are resolved because the temporary directory may itself be reached through a
    // link; comparing unresolved paths would then refuse a valid folder.
    const fs::path temporary = fs::weakly_canonical(fs::temp_directory_path(error), error);
    if (error || parent != temporary)
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;                     // a link is never followed, and a file is left alone
    fs::remove_all(parent / name, error); // removes links inside as links
    return !error;
}

// Takes peaks in decibels and returns a linear factor that brings the louder one down to -1, never
// raising the level. Peaks of -3 and 1 give 10^(-2/20), about 0.79; peaks of -6 and -9 would give
// about 1.78 and are capped at 1. NaN is rejected first because std::max would let it through or
// drop it depending on argument order.
double commonGain(double truePeakA, double truePeakB) {
    if (std::isnan(truePeakA) || std::isnan(truePeakB))
        throw PodcastError("Ungültige Samples im Schnittvergleich.");
    const double peak = std::max(truePeakA, truePeakB);
    if (peak <= -120)
        return 1; // silence: nothing to bring down
    return std::min(1.0, std::pow(10.0, (-1.0 - peak) / 20.0));
}

// Returns the WAVs in the order before, after. On success the folder, including the intermediate
// streams, stays for the caller to remove.
std::pair<fs::path, fs::path> render(const CutAuditionInput& before, const CutAuditionInput& after,
                                     const fs::path& root, const fs::path& folder,
                                     const AutopilotCore::PipelineCancellation& cancel) {
    // Only this call's own folder: an existing one (or a link in its place) is refused.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw Base::FileIO::SystemError(errno, folder.string());
    // Armed only after mkdir has succeeded, so a folder that was already there is not deleted on
    // the refusal above.
    FolderGuard guard{folder};
    const fs::path streams[2] = {renderStream(before, root, folder, cancel),
                                 renderStream(after, root, folder, cancel)};
    double truePeaks[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const AudioFileSupport::ExportPCM pcm(streams[i].string(), 2, 48'000);
        truePeaks[i] = pcm.peaks(cancel.handle()).truePeak;
    }
    // Needs both peaks, which is why measuring and writing are separate loops.
    const double gain = commonGain(truePeaks[0], truePeaks[1]);
    fs::path wavs[2];
    for (int i = 0; i < 2; ++i) {
        cancel.check();
        const fs::path levelled = workFile(folder, ".f32");
        AudioFileSupport::ExportPCM(streams[i].string(), 2, 48'000)
            .remap(levelled.string(), 0, gain, cancel.handle());
        wavs[i] = workFile(folder, ".wav");
        AutopilotCore::FloatAudio(levelled, 2).writeWAV(wavs[i], cancel);
    }
    guard.armed = false;
    return {wavs[0], wavs[1]};
}

} // namespace CutAuditionRenderer

// ---- player ----

CutAuditionPlayer::CutAuditionPlayer(Engines engines, std::function<bool(std::uint32_t)> deviceAvailable)
    : engines_(std::move(engines)), deviceAvailable_(std::move(deviceAvailable)) {}

CutAuditionPlayer::~CutAuditionPlayer() = default;
CutAuditionPlayer::CutAuditionPlayer(CutAuditionPlayer&&) noexcept = default;
CutAuditionPlayer& CutAuditionPlayer::operator=(CutAuditionPlayer&&) noexcept = default;

// The new player stays local until it has started, so a throw at any step leaves nothing playing
// and player_ empty. Device 0 skips the availability check and the selection.
void CutAuditionPlayer::play(const fs::path& file, std::uint32_t device) {
    stop();
    if (!engines_)
        throw PodcastError("Schnittvergleich kann nicht abgespielt werden.");
    auto next = std::make_unique<FilePlayer>(file.string(), engines_());
    if (device != 0) {
        // Without an injected check, a device counts as available if it is known and has at least
        // one output channel.
        const bool available = deviceAvailable_ ? deviceAvailable_(device) : [device] {
            const auto info = Platform::Audio::AudioDevices::info(device);
            return info && info->outputChannels > 0;
        }();
        if (!available)
            throw PodcastError("Audioausgang für den Schnittvergleich fehlt.");
        next->selectOutputDevice(device);
    }
    // Comes after the device selection so that the rate is matched to the chosen output.
    next->matchDeviceRate();
    if (!next->play())
        throw PodcastError("Schnittvergleich kann nicht abgespielt werden.");
    player_ = std::move(next);
}

void CutAuditionPlayer::stop() {
    if (player_)
        player_->stop();
    player_.reset();
}

// Playback ends before the folder holding its file is deleted. Calling this again does nothing
// further.
void CutAuditionPlayer::clean() {
    stop();
    if (folder_)
        CutAuditionRenderer::removeFolder(*folder_);
    folder_.reset();
}

} // namespace KorvelPodcast
