/*
 * Brings a chosen movie into a session's video folder and returns the asset describing it, while
 * graphic files are handed to their own importer. The source is measured first, opened as a movie,
 * turned into a validated asset, then copied in chunks into a locked staging folder and renamed to
 * its final name. The file status taken at the start ties these steps together: the opened
 * descriptor and the finished copy are both compared with it. Each step runs inside a labelled
 * phase that shapes its errors.
 */
#include "KorvelPodcast/Video/NativeVideo.hpp"

#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "KorvelPodcast/Media/NativePCMReadWindow.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace KorvelPodcast::NativeVideo {

using namespace Platform::Media;
using PodcastCore::PodcastError;
using PodcastCore::VideoAsset;

namespace {

// 4 MiB bounds one kernel copy request as well as the fallback buffer, and so how much is copied
// between two cancellation checks.
constexpr std::size_t chunk = 4194304;
const char* const stagingPrefix = ".zb-import-";
const char* const notAMovie = "Bitte eine reguläre MOV-, MP4- oder M4V-Videodatei wählen.";
const char* const changed = "Videoquelle wurde beim Import verändert.";

// "Clip.MOV" gives "mov". A name without a dot, or with its last dot in front as in ".mov", counts
// as having no extension. The unsigned char parameter matters: tolower is undefined for the
// negative values that UTF-8 bytes can have as plain char.
std::string lowerExtension(const std::string& path) {
    const std::string name = Base::FileIO::lastComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return "";
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Each phase's errors become failure(label, …); a cancellation passes as a fresh one.
template <typename Body> auto phase(const char* label, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const Base::CancellationError&) {
        // This handler has to stay ahead of the general one, which could otherwise relabel a
        // cancellation as an ordinary import failure.
        throw Base::CancellationError();
    } catch (const std::exception& error) {
        throw failure(label, error);
    }
}

// Closes on every way out. Whoever closes the descriptor by hand must first set fd to -1.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A touched or rewritten file differs in size or modification time, a replacement under the same
// path in inode or device.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// One chunk from `in` to `out`: in the kernel where it can, else through `buffer`. The count, 0 at the end.
std::int64_t copyChunk(int in, int out, std::vector<char>& buffer, bool& kernel, const std::string& source,
                       const std::string& target) {
    if (kernel) {
        // With null offsets the call reads and advances both descriptors' own positions, so the
        // buffered path can take over exactly where the kernel stopped.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (n >= 0)
            return n;
        // These codes say that the kernel cannot copy between this pair of files. Others are real
        // failures and end the import. The switch is remembered through the caller's flag, so
        // later chunks go straight to the buffer.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            throw MediaError::file(errno, "Video kopieren", source);
        kernel = false;
    }
    if (buffer.empty())
        buffer.resize(chunk);
    const std::int64_t n = Base::FileIO::readAll(in, buffer.data(), chunk);
    if (n < 0)
        throw MediaError::file(errno, "Video lesen", source);
    std::size_t done = 0;
    while (done < std::size_t(n)) {
        // A write may accept fewer bytes than asked, so the rest is offered again from the new
        // position. A write of zero bytes is reported as a full disk, which also keeps the loop
        // from spinning.
        const ssize_t w = ::write(out, buffer.data() + done, std::size_t(n) - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            throw MediaError::file(w < 0 ? errno : ENOSPC, "Video schreiben", target);
        done += std::size_t(w);
    }
    return n;
}

} // namespace

// The graphic test looks at the name as given, the movie test at the name behind any symbolic
// link: a link "clip" pointing to "take.mov" is accepted as a movie.
VideoAsset importFile(const std::string& source, const std::string& root,
                      const AutopilotCore::PipelineCancellation* cancel, const Progress& progress) {
    if (NativeGraphicImport::extensions().count(lowerExtension(source)))
        return NativeGraphicImport::run(source, root, cancel, progress);

    std::string resolved = source;
    if (char* real = ::realpath(source.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    const std::string ext = lowerExtension(resolved);
    const auto report = [&](double fraction, const char* text) {
        if (progress)
            progress(fraction, text);
    };

    struct stat before {};
    std::unique_ptr<MovieAsset> movie = phase("Importquelle öffnen", [&] {
        if (cancel)
            cancel->check();
        report(0, "Videometadaten lesen …");
        // A missing path is let through on purpose: the zeroed status then fails the regular-file
        // test, so the user gets the plain request for a movie file instead of a system error.
        if (::stat(resolved.c_str(), &before) != 0 && errno != ENOENT && errno != ENOTDIR)
            throw MediaError::file(errno, "Datei prüfen", resolved);
        if (!S_ISREG(before.st_mode) || before.st_size <= 0 || (ext != "mov" && ext != "mp4" && ext != "m4v"))
            throw PodcastError(notAMovie);
        return std::make_unique<MovieAsset>(MovieAsset::open(resolved));
    });

    const std::string folder = PodcastCore::SessionPaths::video(root);
    PodcastCore::WorkFiles::Held held;
    std::string staging;
    const VideoAsset asset = phase("Import-Metadaten lesen", [&] {
        const std::optional<MovieTrack>& track = movie->videoTrack();
        if (!track || !movie->playable())
            throw PodcastError("Dieses Video kann FFmpeg nicht wiedergeben.");
        const double seconds = track->timeRange.duration.seconds();
        if (!std::isfinite(seconds) || !(seconds > 0) || seconds > maximumImportSeconds)
            throw PodcastError("Ungültige Videodauer.");
        // The displayed size: the stored rectangle through the display matrix.
        const auto& m = track->displayMatrix;
        // Absolute values keep rotated or mirrored pictures positive. A 1920x1080 track turned by
        // 90 degrees, with matrix terms 0, 1, -1, 0, gives w = 1080 and h = 1920.
        const double w = std::abs(m[0] * double(track->width)) + std::abs(m[2] * double(track->height));
        const double h = std::abs(m[1] * double(track->width)) + std::abs(m[3] * double(track->height));
        // The limit lies just under the largest 64-bit integer, so the rounding below cannot
        // overflow.
        if (!std::isfinite(w) || !std::isfinite(h) || w >= 9.2e18 || h >= 9.2e18)
            throw PodcastError("Ungültige Bildgröße.");
        const double fps = track->nominalFrameRate.value_or(0);
        const Base::UUID id = Base::UUID::random();
        // The random id names the copy, so importing one source twice gives two separate files. A
        // missing or zero frame rate becomes 25.
        VideoAsset made = VideoAsset::make(id, id.text() + "." + ext, MediaNames::stem(resolved),
                                           track->timeRange.duration.frames(48000), before.st_size,
                                           std::llround(w), std::llround(h), fps > 0 ? fps : 25.0);
        // A throwaway timeline applies the session's own rules to the asset before any folder is
        // made, so a refused movie leaves nothing on disk.
        PodcastCore::VideoTimeline check;
        check.assets = {made};
        check.validate();
        MediaNames::makeFolders(folder);
        // Locked while the copy runs: another studio with this session open sweeps it only after a kill.
        try {
            held = PodcastCore::WorkFiles::Held::folder(folder, stagingPrefix);
        } catch (const std::system_error& error) {
            throw MediaError::file(error.code().value(), "Ordner anlegen", folder);
        }
        staging = held.path();
        return made;
    });
    movie.reset();

    const std::string partial = PodcastCore::SessionPaths::join(staging, asset.filename);
    const std::string final = PodcastCore::SessionPaths::join(folder, asset.filename);
    // Declared after the lock holder and both paths, and therefore destroyed before them: the
    // references stay valid and the folder is cleared while still held. After a successful rename
    // the unlink finds nothing and just the empty folder goes.
    struct Cleanup {
        const std::string& folder;
        const std::string& file;
        ~Cleanup() {
            ::unlink(file.c_str());
            ::rmdir(folder.c_str());
        }
    } cleanup{staging, partial};

    phase("Originalvideo kopieren", [&] {
        Descriptor in, out;
        // The path is already resolved, so a symbolic link met here was put there since and is
        // refused. O_NONBLOCK keeps a pipe swapped in meanwhile from blocking the open.
        in.fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (in.fd < 0)
            throw MediaError::file(errno, "Video öffnen", resolved);
        struct stat opened {};
        if (::fstat(in.fd, &opened) != 0)
            throw MediaError::file(errno, "Video öffnen", resolved);
        if (!sameFile(before, opened))
            throw PodcastError(changed);
        // Owner-only like every file of a session, whatever the umask.
        out.fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out.fd < 0)
            throw PodcastError("Videokopie konnte nicht angelegt werden.");
        const auto never = std::chrono::steady_clock::time_point::min();
        auto reported = never;
        std::int64_t copied = 0;
        std::vector<char> buffer;
        bool kernel = true;
        for (;;) {
            const std::int64_t n = copyChunk(in.fd, out.fd, buffer, kernel, resolved, partial);
            if (n == 0)
                break;
            if (cancel)
                cancel->check();
            copied += n;
            const auto now = std::chrono::steady_clock::now();
            // The sentinel is tested first because subtracting the smallest time point would
            // overflow. Later reports are at least 80 ms apart.
            if (reported == never || now - reported > std::chrono::milliseconds(80)) {
                // Capped at 0.98, since synchronising and renaming still follow; 1 is reported
                // once the movie is in place.
                report(std::min(double(copied) / double(before.st_size), 0.98), "Video kopieren …");
                reported = now;
            }
        }
        // Size, time and identity again: a file rewritten in place or swapped by rename is not the one read.
        struct stat after {};
        if (copied != before.st_size || ::fstat(in.fd, &after) != 0 || !sameFile(before, after))
            throw PodcastError(changed);
        // The bytes must be on disk before the final name appears, or a power loss could leave
        // that name on an incomplete movie.
        if (::fsync(out.fd) != 0)
            throw MediaError::file(errno, "Video sichern", partial);
        const int fd = out.fd;
        // Cleared before closing, so the destructor cannot close the number again, even when the
        // close fails and throws. By then another thread might own it.
        out.fd = -1;
        if (::close(fd) != 0)
            throw MediaError::file(errno, "Video sichern", partial);
        // Last chance to cancel: from the rename on, the movie exists under its final name.
        if (cancel)
            cancel->check();
        try {
            // An existing file of that name makes the rename fail and is not overwritten.
            Base::FileIO::renameNoReplace(partial, final);
            // The new name survives a power loss only once the folder is synchronised.
            Base::FileIO::syncFolder(folder);
        } catch (const std::system_error& error) {
            throw MediaError::file(error.code().value(), "Video ablegen", final);
        }
        return 0;
    });
    report(1, "Videokopie vollständig.");
    return asset;
}

// Works on the same video folder in which imports stage their copies.
void removeImportLeftovers(const std::string& root) {
    PodcastCore::WorkFiles::sweep(PodcastCore::SessionPaths::video(root));
}

} // namespace KorvelPodcast::NativeVideo
