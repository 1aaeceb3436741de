#pragma once

// A file the helper reads from a folder it was pointed at (a model or a voice reference): only a regular
// file, opened without blocking, so that a FIFO or a device in its place cannot stall a line.

#include "Base/FileIO.hpp"

#include <cstdint>
#include <string>

namespace Narrelle {

struct RegularFile {
    Base::FileIO::FileDescriptor fd;
    std::uint64_t size = 0;

    // Opens `path`; throws HelperError when it is no regular file or larger than `maximumBytes`, and the
    // file system's error when it cannot be opened.
    static RegularFile open(const std::string& path, std::uint64_t maximumBytes);
    // Up to `count` bytes from the start.
    std::string read(std::uint64_t count);
};

} // namespace Narrelle
