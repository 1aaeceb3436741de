/*
 * Each of the three writers builds its file under a temporary name, and placeNoReplace then gives
 * it its final name in the session's audio folder. The Temporary guard owns the path until that
 * move, so a throw or a cancel before it deletes the half-made file. A take is converted at its
 * own rounded rate, an import is copied as it is, and a camera sound is rendered from the working
 * medium. The two asset functions set originalFile only after the move, so it names a file that is
 * in place.
 */
#include "KorvelPodcast/Engine/SessionRecordingFiles.hpp"

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "Base/FileIO.hpp"
#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/SessionMediaOriginals.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>

namespace KorvelPodcast {

namespace {

namespace Paths = PodcastCore::SessionPaths;
using AudioFileSupport::AudioExportFormat;
using AudioFileSupport::AudioExportSettings;
using PodcastCore::AudioAsset;
using PodcastCore::PodcastError;

// Removes the temporary file on every way out unless it was moved into place.
struct Temporary {
    // Empty means that nothing is owned and the destructor does nothing.
    std::string path;
    ~Temporary() {
        if (!path.empty())
            Base::FileIO::removeIgnoringErrors(path);
    }
};

// Expects a finished file at temporary.path. If the rename throws, for instance because the
// destination exists, the path is still set and the caller's guard deletes the temporary file.
void placeNoReplace(Temporary& temporary, const std::string& folder, const std::string& destination) {
    Base::FileIO::renameNoReplace(temporary.path, destination);
    // Cleared before the folder sync, because after the rename the temporary name no longer
    // belongs to this guard.
    temporary.path.clear();
    try {
        Base::FileIO::syncFolder(folder);
    } catch (const Base::FileIO::SystemError&) {
        // the file is in place; only its name may not survive a power loss
    }
}

// Takes the text after the last dot of the file name: "talk.final.wav" gives "wav". A name without
// a dot, with only a leading one (".hidden") or ending in one gives an empty string.
std::string extensionOf(const std::string& url) {
    std::string last = Base::FileIO::lastComponent(url);
    auto dot = last.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : last.substr(dot + 1);
}

} // namespace

std::string NativeSessionRecordingFile::write(const PodcastCore::RecordedTakeSource& take,
                                              const PodcastCore::SessionAudioConfiguration& configuration,
                                              const std::string& root) {
    configuration.validate();
    const std::string folder = Paths::audioFiles(root);
    PodcastCore::StorageSupport::makeFolders(folder);

    AudioExportSettings settings;
    // The wire name links the session's file type to the exporter's format; a name the exporter
    // does not know falls back to BWF.
    settings.format =
        AudioFileSupport::audioExportFormatFromWireName(Base::JSON::wireName(configuration.fileType))
            .value_or(AudioExportFormat::bwf);
    // A capture rate of 44099.6 counts as 44100. NaN and infinity become 0 first, as converting
    // them to an integer is undefined.
    const double rounded = std::isfinite(take.sampleRate) ? std::round(take.sampleRate) : 0;
    const auto& rates = PodcastCore::SessionAudioConfiguration::sampleRates;
    if (std::find(rates.begin(), rates.end(), static_cast<std::int64_t>(rounded)) == rates.end())
        throw PodcastError(unsupportedRate);
    const int rate = static_cast<int>(rounded);
    settings.sampleRate = rate;
    settings.bits = static_cast<int>(configuration.bitDepth);
    settings.title = take.take.name;
    settings.artist = "Korvel Brenhal Studio";
    settings.comment = "Sessionaufnahme · " + take.take.name;
    settings.reconcile();
    settings.validate();

    const std::string extension(AudioFileSupport::fileExtension(settings.format));
    const std::string name = take.take.id.text() + "." + extension;
    // The name comes from the take's id, so a second call for the same take and type stops here
    // before any conversion. The existing file is not compared with the take.
    const std::string destination = Paths::join(folder, name);
    if (PodcastCore::StorageSupport::anythingAt(destination))
        return name;

    // The temporary file lies in the destination's own folder, since a rename cannot cross file
    // systems.
    Temporary temporary{Paths::join(folder, "take-" + Base::UUID::random().text() + "." + extension)};
    // Only the whole frames: a take cut short by a crash may end in a torn frame.
    AudioFileSupport::ExportPCM pcm(take.url, static_cast<int>(take.take.channels), rate, take.sourceFrames);
    // Nothing here triggers this cancellation; it exists because both writers take one.
    AutopilotCore::PipelineCancellation cancel;
    if (settings.format == AudioExportFormat::wav || settings.format == AudioExportFormat::bwf) {
        // take.start counts frames at 48 kHz, the reference counts them at the file's rate: 96000
        // at 44100 Hz is 2 s and gives 88200. A negative start becomes 0, as a negative double has
        // no defined unsigned value.
        const double reference =
            std::round(static_cast<double>(rate) * (static_cast<double>(take.start) / 48000.0));
        pcm.write(temporary.path, settings, static_cast<std::uint64_t>(std::max(0.0, reference)),
                  cancel.handle());
    } else {
        NativeAudioEncoder::write(pcm, temporary.path, settings, cancel);
        // The codec library closes its file without a sync; the session names the file once it is in place.
        const int fd = ::open(temporary.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            Base::FileIO::throwErrno(errno, "Synchronisieren fehlgeschlagen:", temporary.path);
        Base::FileIO::FileDescriptor written(fd, temporary.path);
        written.sync();
    }
    placeNoReplace(temporary, folder, destination);
    return name;
}

AudioAsset SessionMediaOriginals::retain(const std::string& url, AudioAsset asset, const std::string& root,
                                         const AutopilotCore::PipelineCancellation* cancel) {
    if (!Paths::isFolderSession(root))
        return asset;
    if (cancel != nullptr)
        cancel->check();
    const std::string folder = Paths::audioFiles(root);
    std::string extension = extensionOf(url);
    const std::string name =
        PodcastCore::SessionMediaOriginals::name(asset, extension.empty() ? "audio" : extension);
    // Staged in a locked work folder of the table, so that a sweep takes only a dead import's copy.
    const auto work = PodcastCore::WorkFiles::Held::folder(folder, ".zb-original-");
    // Declared after the work folder, so it is destroyed first: the staged file goes before the
    // folder's holder does.
    Temporary temporary{Paths::join(work.path(), name)};
    PodcastCore::ProjectFiles::copyImmutable(url, temporary.path);
    // The copy itself is not given the cancellation, so this check keeps an import cancelled
    // meanwhile from placing its file.
    if (cancel != nullptr)
        cancel->check();
    placeNoReplace(temporary, folder, Paths::join(folder, name));
    asset.originalFile = name;
    return asset;
}

AudioAsset SessionMediaOriginals::cameraSound(AudioAsset asset, const std::string& root,
                                              const AutopilotCore::PipelineCancellation& cancel) {
    if (!Paths::isFolderSession(root))
        return asset;
    const std::string folder = Paths::audioFiles(root);
    const std::string name = PodcastCore::SessionMediaOriginals::name(asset, "wav");
    const auto work = PodcastCore::WorkFiles::Held::folder(folder, ".zb-original-");
    Temporary temporary{Paths::join(work.path(), name)};
    AudioExportSettings settings;
    settings.format = AudioExportFormat::bwf;
    settings.sampleRate = 48000;
    settings.bits = 32;
    settings.title = asset.name;
    // No frame count is passed here, unlike for a take.
    AudioFileSupport::ExportPCM pcm(Paths::join(Paths::media(root), asset.filename),
                                    static_cast<int>(asset.channels), 48000);
    // The time reference is 0, where a take carries its start.
    pcm.write(temporary.path, settings, 0, cancel.handle());
    cancel.check();
    placeNoReplace(temporary, folder, Paths::join(folder, name));
    asset.originalFile = name;
    return asset;
}

} // namespace KorvelPodcast
