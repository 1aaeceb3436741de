#include "AudioFileSupport/FolderSessionMedia.hpp"

#include "AudioFileSupport/ExportPCM.hpp"
#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace AudioFileSupport::FolderSessionMedia {

namespace {

using PodcastCore::PodcastError;
namespace Paths = PodcastCore::SessionPaths;

// Two paths name the same folder when they lead to the same inode; comparing resolved path texts is
// fooled by bind mounts and hard links, and a wrong "different" would remove the user's session folder.
bool sameFolder(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

AudioExportSettings interchangeSettings(const std::string& title) {
    AudioExportSettings s;
    s.format = AudioExportFormat::bwf;
    s.channels = ExportChannels::stereo;
    s.sampleRate = 48000;
    s.bits = 32;
    s.bitrate = 192;
    s.vbrQuality = 2;
    s.encoderQuality = 2;
    s.vbr = false;
    s.dither = false;
    s.selectionOnly = false;
    s.includeTail = true;
    s.separateTracks = false;
    s.normalization = ExportNormalization::off;
    s.peakDBFS = -1;
    s.loudnessLUFS = -16;
    s.truePeakDBTP = -1;
    s.title = title;
    return s;
}

} // namespace

std::pair<std::string, PodcastCore::Session> save(const PodcastCore::Session& session,
                                                  const std::string& from, const std::string& to) {
    const std::string document = PodcastCore::ProjectFiles::saveFolderSession(session, from, to);
    const std::string folder = Base::FileIO::parentFolder(document);
    const bool inPlace = sameFolder(folder, from);

    PodcastCore::Session saved = session;
    std::vector<std::string> created;
    try {
        const std::string audioFolder = Paths::audioFiles(folder);
        const std::string mediaFolder = Paths::media(folder);
        for (PodcastCore::AudioAsset& asset : saved.assets) {
            if (asset.originalFile)
                continue;
            const std::string name = asset.id.text() + "-48k.wav";
            const std::string destination = Paths::join(audioFolder, name);
            struct stat st;
            if (::lstat(destination.c_str(), &st) == 0)
                throw PodcastError("Audio-Dateiname ist bereits belegt: " + name);
            const std::string temporary =
                Paths::join(audioFolder, ".audio-" + Base::UUID::random().text() + ".wav");
            struct RemoveTemporary {
                const std::string& path;
                ~RemoveTemporary() { Base::FileIO::removeIgnoringErrors(path); }
            } cleanup{temporary};
            ExportPCM pcm(Paths::join(mediaFolder, asset.filename), static_cast<int>(asset.channels), 48000);
            pcm.write(temporary, interchangeSettings(asset.name), 0, nullptr);
            // Never over a file that appeared meanwhile.
            Base::FileIO::renameNoReplace(temporary, destination);
            created.push_back(destination);
            Base::FileIO::syncFolder(audioFolder);
            asset.originalFile = name;
        }
        PodcastCore::ProjectFiles::saveInPlace(saved, folder);
    } catch (...) {
        std::error_code ignored;
        if (inPlace) {
            for (const std::string& file : created)
                std::filesystem::remove(file, ignored);
        } else {
            std::filesystem::remove_all(folder, ignored);
        }
        throw;
    }
    return {document, std::move(saved)};
}

} // namespace AudioFileSupport::FolderSessionMedia
