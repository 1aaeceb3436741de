#pragma once

// File helpers shared by the storage operations. Attributes are read without following links.
//
// readBounded tests the type before it opens, so a socket, FIFO or folder in a document's place is the caller's
// "missing or damaged" text, not a device error.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace PodcastCore::StorageSupport {

// lstat; a failure (also a missing item) throws Base::FileIO::SystemError.
struct stat ownAttributes(const std::string& path);
// lstat; nothing when the item is missing, other failures throw.
std::optional<struct stat> ownAttributesIfPresent(const std::string& path);
// An existence test that follows links (a dangling link counts as missing).
bool exists(const std::string& path);
// Anything at the path, a dangling link included.
bool anythingAt(const std::string& path);

// The path with symbolic links resolved as far as it exists, "." and ".." removed, as components.
std::vector<std::string> resolvedComponents(const std::string& path);
bool beginsWith(const std::vector<std::string>& path, const std::vector<std::string>& prefix);

// Creates the folder with missing parents; an existing folder is left as it is.
void makeFolders(const std::string& path);
// mkdir of one folder (the parent must exist).
void makeFolder(const std::string& path);
void removeTreeIgnoringErrors(const std::string& path);
// fsync of every folder at and below `path` (links not followed), deepest first.
void syncTree(const std::string& path);
// fsync of the folder that received a save's final move: after that commit point a failure is a notice
// (added to `notices` when given), not an error.
void syncAfterCommit(const std::string& folder, std::vector<std::string>* notices);

// Reads a regular file through an O_NOFOLLOW descriptor: fails with `notRegular` unless fstat shows a regular
// file smaller than `limit`, and with `tooLarge` when more than limit - 1 bytes can be read.
std::string readBounded(const std::string& path, std::int64_t limit, const char* notRegular,
                        const char* tooLarge);

} // namespace PodcastCore::StorageSupport
