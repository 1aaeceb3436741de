#pragma once

// Replaces a file so that it survives a crash: an exclusive owner-only temporary beside the target, write, fsync,
// close, rename, fsync of the folder. Opening a session removes this writer's temporaries older than an hour.

#include <cstddef>
#include <string>
#include <string_view>

namespace PodcastCore::AtomicFile {

// Replaces the file at `target` whole or not at all: a reader sees the complete old or the complete new
// content. The new file has mode 0600; a symbolic link at the target is replaced, not followed. The folder
// must exist. Throws PodcastError "Ungültiger Speicherort." for a target that is not a local absolute path,
// Base::FileIO::SystemError for failures of the file system; the old target is then unchanged.
void write(std::string_view bytes, const std::string& target);

inline constexpr std::string_view temporaryPrefix = ".zb-write-";

} // namespace PodcastCore::AtomicFile
