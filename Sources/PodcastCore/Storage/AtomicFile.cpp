#include "PodcastCore/Storage/AtomicFile.hpp"

#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace PodcastCore::AtomicFile {

void write(std::string_view bytes, const std::string& target) {
    using namespace Base::FileIO;
    if (target.empty() || target.front() != '/' || target.find('\0') != std::string::npos ||
        target.back() == '/')
        throw PodcastError("Ungültiger Speicherort.");

    std::string folder = parentFolder(target);
    std::string temporary;
    bool renamed = false;
    try {
        // Held locked until this write ends, so that another studio's sweep leaves it alone.
        FileDescriptor file = WorkFiles::createLocked([&] {
            return temporary = folder + (folder == "/" ? "" : "/") + std::string(temporaryPrefix) +
                               Base::UUID::random().text();
        });
        file.writeAll(bytes.data(), bytes.size());
        file.sync();
        // The lock lives as long as any descriptor of the open file does: kept over the close, up to the rename.
        struct Hold {
            int fd;
            ~Hold() {
                if (fd >= 0)
                    ::close(fd);
            }
        } hold{::fcntl(file.get(), F_DUPFD_CLOEXEC, 0)};
        file.close();
        renameReplacing(temporary, target);
        renamed = true;
        // Without this the rename itself may be lost on power failure, and a save reported as done with it.
        syncFolder(folder);
    } catch (...) {
        if (!renamed && !temporary.empty())
            removeIgnoringErrors(temporary);
        throw;
    }
}

} // namespace PodcastCore::AtomicFile
