#include "AudioFileSupport/FolderSessionMedia.hpp"

#include "AudioFileSupport/ExportPCM.hpp"
#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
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

// Little-endian header fields.
std::uint32_t le16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
std::uint32_t le32(const unsigned char* p) {
    return le16(p) | le16(p + 2) << 16;
}
std::uint64_t le64(const unsigned char* p) {
    return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

void readExactly(int fd, void* data, std::size_t size, std::int64_t offset, const std::string& path) {
    errno = 0;
    if (!Base::FileIO::readAt(fd, data, size, offset))
        Base::FileIO::throwErrno(errno != 0 ? errno : EIO, "Lesen fehlgeschlagen:", path);
}

// Whether the file at `path` already is the interchange copy of `medium`: a WAV or RF64 file of 32-bit
// float at 48 kHz with the medium's channels whose audio data are the medium's bytes. The rest of the
// header may differ, the asset's name in LIST/INFO among it, so a copy made before a rename still counts.
bool holdsCopyOf(const std::string& path, const ExportPCM& medium) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            return false;
        Base::FileIO::throwErrno(errno, "Öffnen fehlgeschlagen:", path);
    }
    const Base::FileIO::FileDescriptor file(fd, path);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", path);
    const std::int64_t size = st.st_size;
    unsigned char head[12];
    if (!S_ISREG(st.st_mode) || size < 12)
        return false;
    readExactly(fd, head, sizeof head, 0, path);
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;

    const auto channels = static_cast<std::uint32_t>(medium.channels());
    const std::uint64_t expected = static_cast<std::uint64_t>(medium.frames()) * channels * 4;
    std::uint64_t rf64Data = 0;
    bool format = false;
    for (std::int64_t at = 12; at <= size - 8;) {
        unsigned char chunk[8];
        readExactly(fd, chunk, sizeof chunk, at, path);
        const std::int64_t body = at + 8;
        std::uint64_t length = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (rf64 && length == 0xFFFFFFFFu)
                length = rf64Data;
            if (!format || length != expected || length > static_cast<std::uint64_t>(size - body))
                return false;
            std::vector<unsigned char> block(std::size_t{1} << 20);
            const auto* samples = reinterpret_cast<const unsigned char*>(medium.samples());
            for (std::uint64_t done = 0; done < length;) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
                readExactly(fd, block.data(), n, body + static_cast<std::int64_t>(done), path);
                if (std::memcmp(block.data(), samples + done, n) != 0)
                    return false;
                done += n;
            }
            return true;
        }
        if (length > static_cast<std::uint64_t>(size - body))
            return false;
        if (rf64 && std::memcmp(chunk, "ds64", 4) == 0 && length >= 28) {
            unsigned char ds64[28];
            readExactly(fd, ds64, sizeof ds64, body, path);
            rf64Data = le64(ds64 + 8);
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
            unsigned char fmt[40] = {};
            readExactly(fd, fmt, std::min<std::uint64_t>(length, sizeof fmt), body, path);
            const std::uint32_t tag = le16(fmt);
            const bool isFloat = tag == 3 || (tag == 0xFFFE && length >= 40 && le16(fmt + 24) == 3);
            format = isFloat && le16(fmt + 2) == channels && le32(fmt + 4) == 48000 &&
                     le16(fmt + 12) == 4 * channels && le16(fmt + 14) == 32;
        }
        at = body + static_cast<std::int64_t>(length + (length & 1));
    }
    return false;
}

} // namespace

std::pair<std::string, PodcastCore::Session> save(const PodcastCore::Session& session,
                                                  const std::string& from, const std::string& to,
                                                  const PodcastCore::ProjectFiles::HistoryCopy& history) {
    // In place the copies go in before the one document that names them. A new folder is made whole by
    // project storage first (its document names none of them yet) and gets its final document after them.
    const bool inPlace =
        Paths::isFolderSession(from) && sameFolder(PodcastCore::ProjectFiles::folderSessionTarget(to), from);
    std::string document;
    if (inPlace) // refused before any copy is made, with the reasons the document's own check gives
        PodcastCore::ProjectFiles::validateMedia(session, from);
    else
        document = PodcastCore::ProjectFiles::saveFolderSession(session, from, to, history);
    const std::string folder = inPlace ? from : Base::FileIO::parentFolder(document);
    const bool newFolder = !inPlace && !sameFolder(folder, from);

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
            ExportPCM pcm(Paths::join(mediaFolder, asset.filename), static_cast<int>(asset.channels), 48000);
            struct stat st;
            if (::lstat(destination.c_str(), &st) == 0) {
                // A copy an earlier save wrote, which an undone step or a document of an older build
                // no longer names; anything else there is not ours to replace.
                if (!holdsCopyOf(destination, pcm))
                    throw PodcastError("Audio-Dateiname ist bereits belegt: " + name);
                asset.originalFile = name;
                continue;
            }
            // A folder of an older build may lack it; project storage makes it only for a new document.
            std::error_code missing;
            std::filesystem::create_directories(audioFolder, missing);
            if (missing)
                Base::FileIO::throwErrno(missing.value(),
                                         "Ordner konnte nicht angelegt werden:", audioFolder);
            // Written inside a locked work folder, which the sweep removes once a kill has freed it.
            const auto work = PodcastCore::WorkFiles::Held::folder(audioFolder, ".audio-");
            const std::string temporary = Paths::join(work.path(), name);
            pcm.write(temporary, interchangeSettings(asset.name), 0, nullptr);
            // Never over a file that appeared meanwhile.
            Base::FileIO::renameNoReplace(temporary, destination);
            created.push_back(destination);
            Base::FileIO::syncFolder(audioFolder);
            asset.originalFile = name;
        }
        if (inPlace)
            document = PodcastCore::ProjectFiles::saveFolderSession(saved, from, to);
        else
            PodcastCore::ProjectFiles::saveInPlace(saved, folder);
    } catch (...) {
        std::error_code ignored;
        if (newFolder) {
            std::filesystem::remove_all(folder, ignored);
        } else {
            for (const std::string& file : created)
                std::filesystem::remove(file, ignored);
        }
        throw;
    }
    return {document, std::move(saved)};
}

} // namespace AudioFileSupport::FolderSessionMedia
