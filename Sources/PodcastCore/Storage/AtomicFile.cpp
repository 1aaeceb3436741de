#include "PodcastCore/Storage/AtomicFile.hpp"

#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"

namespace PodcastCore::AtomicFile {

void write(std::string_view bytes, const std::string& target) {
    using namespace Base::FileIO;
    if (target.empty() || target.front() != '/' || target.find('\0') != std::string::npos ||
        target.back() == '/')
        throw PodcastError("Ungültiger Speicherort.");

    std::string folder = parentFolder(target);
    std::string temporary =
        folder + (folder == "/" ? "" : "/") + std::string(temporaryPrefix) + Base::UUID::random().text();
    bool renamed = false;
    try {
        FileDescriptor file = createExclusive(temporary);
        file.writeAll(bytes.data(), bytes.size());
        file.sync();
        file.close();
        renameReplacing(temporary, target);
        renamed = true;
        // Without this the rename itself may be lost on power failure, and a save reported as done with it.
        syncFolder(folder);
    } catch (...) {
        if (!renamed)
            removeIgnoringErrors(temporary);
        throw;
    }
}

} // namespace PodcastCore::AtomicFile
