/*
 * Places decoded sound buffers on the output's frame grid and opens the movies they come from,
 * with small helpers for names and folders. The read function turns a buffer's time stamp and
 * trims into frame counts and leaves the overlap with the wanted range to PCMReadWindow.
 * CameraMovie::open checks the name before building a path from it and reduces the movie layer's
 * errors to two messages.
 */
#include "KorvelPodcast/Media/NativePCMReadWindow.hpp"

#include "Platform/Media/MediaError.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace KorvelPodcast {

using PodcastCore::PodcastError;

PodcastCore::PCMReadWindow NativePCMReadWindow::read(const Platform::Media::SoundBuffer& buffer,
                                                     std::int32_t rate,
                                                     const Platform::Media::MediaTime& origin,
                                                     std::int64_t written, std::int64_t expected,
                                                     std::int64_t bytesPerFrame) {
    if (!buffer.hasData)
        throw PodcastError("Dekodierter PCM-Puffer fehlt.");
    const auto length = static_cast<std::int64_t>(buffer.bytes());
    // The sign of bytesPerFrame is tested first because the modulo would otherwise divide by zero.
    // A length that is no whole number of frames is refused, not rounded.
    if (bytesPerFrame <= 0 || rate <= 0 || length % bytesPerFrame != 0 || !buffer.outputTimestamp.numeric() ||
        !origin.numeric())
        throw PodcastError("Ungültige PCM-Ausgabezeit oder Pufferlänge.");
    // Negative for a buffer that starts before the origin: 10 ms early at 48,000 gives -480.
    const std::int64_t presentationFrame = (buffer.outputTimestamp - origin).frames(rate);
    // No attachment means nothing to trim, but one without a usable duration is an error, since
    // guessing would shift or lengthen the sound.
    const auto trim = [&](const std::optional<Platform::Media::TrimAttachment>& attachment) -> std::int64_t {
        if (!attachment)
            return 0;
        if (!attachment->duration)
            throw PodcastError("Ungültige Decoder-Trim-Metadaten.");
        const auto& duration = *attachment->duration;
        if (!duration.numeric() || duration.value < 0)
            throw PodcastError("Ungültige Decoder-Trim-Dauer.");
        return duration.frames(rate);
    };
    const std::int64_t trimStart = trim(buffer.trimStart);
    const std::int64_t trimEnd = trim(buffer.trimEnd);
    return PodcastCore::PCMReadWindow(presentationFrame, length / bytesPerFrame, trimStart, trimEnd, written,
                                      expected);
}

bool MediaNames::isPlain(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// "a/take.one.wav" gives "take.one", and ".hidden" stays whole because its dot is at position 0.
std::string MediaNames::stem(const std::string& path) {
    std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// Creates each prefix that ends at a slash or at the end of the string: "/a/b" makes "/a", then
// "/a/b". Starting at 1 keeps a leading slash from producing an empty part.
void MediaNames::makeFolders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            throw Platform::Media::MediaError::file(errno, "Ordner anlegen", part);
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the result is checked
    // once more. An empty path fails here, as the loop never ran.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw Platform::Media::MediaError::file(ENOTDIR, "Ordner anlegen", folder);
}

Platform::Media::MovieAsset CameraMovie::open(const std::string& root, const std::string& filename,
                                              const AutopilotCore::PipelineCancellation& cancel) {
    namespace Paths = PodcastCore::SessionPaths;
    if (!MediaNames::isPlain(filename))
        throw PodcastError("Videoquelle fehlt.");
    try {
        auto movie = Platform::Media::MovieAsset::open(Paths::join(Paths::video(root), filename));
        // Holds a reference to `cancel`, so the returned movie must not be read after the caller's
        // cancellation object is gone.
        movie.setInterrupt([&cancel] { return cancel.isCancelled(); });
        return movie;
    } catch (const Platform::Media::MediaError& error) {
        if (error.domain == "POSIX" && error.code == ENOENT)
            throw PodcastError("Videoquelle fehlt.");
        throw PodcastError("Kamera-O-Ton konnte nicht geöffnet werden.");
    }
}

} // namespace KorvelPodcast
