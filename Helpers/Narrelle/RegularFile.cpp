#include "Narrelle/RegularFile.hpp"

#include "Narrelle/SpeechRuntime.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Narrelle {

namespace {

std::string quoted(const std::string& s) {
    return "\xE2\x80\x9E" + s + "\xE2\x80\x9C";
}

// "50 MB", "16 MB": the caps are whole megabytes.
std::string megabytes(std::uint64_t bytes) {
    return std::to_string(bytes / 1'000'000) + " MB";
}

} // namespace

RegularFile RegularFile::open(const std::string& path, std::uint64_t maximumBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        Base::FileIO::throwErrno(errno, "Datei konnte nicht gelesen werden:", path);
    RegularFile file{Base::FileIO::FileDescriptor(fd, path), 0};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        Base::FileIO::throwErrno(errno, "Datei konnte nicht gelesen werden:", path);
    if (!S_ISREG(info.st_mode))
        throw HelperError(quoted(path) + " ist keine gewöhnliche Datei.");
    file.size = static_cast<std::uint64_t>(info.st_size);
    if (file.size > maximumBytes)
        throw HelperError(quoted(path) + " ist größer als " + megabytes(maximumBytes) + ".");
    return file;
}

std::string RegularFile::read(std::uint64_t count) {
    std::string bytes(static_cast<std::size_t>(std::min(count, size)), '\0');
    errno = 0;
    if (!Base::FileIO::readAt(fd.get(), bytes.data(), bytes.size(), 0)) // an early end counts as EIO
        Base::FileIO::throwErrno(errno != 0 ? errno : EIO, "Datei konnte nicht gelesen werden:", fd.path());
    return bytes;
}

} // namespace Narrelle
