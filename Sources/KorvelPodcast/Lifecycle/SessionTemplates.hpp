#pragma once

// Saving the open session as a template, renaming it, and the device UIDs a template records.
//
// Template files live under $XDG_DATA_HOME (SessionTemplates.cpp). The listing takes sizes in the same pass (fstatat
// on the open folder); files are opened by their listed bytes, decoded on a few threads in listing order, then
// sorted with QCollator (numeric, case-insensitive, user locale; German when the locale is C).

#include <cstdint>
#include <string>

namespace KorvelPodcast {

class StudioStore;

// Asks for a name and writes the open session, emptied of recordings and edits, as a new template file.
void saveSessionTemplate(StudioStore& store);

// Asks for the new title; an empty or over-long one is ignored.
void renameSession(StudioStore& store);

// The device's UID as the device list reads it; the empty text when it cannot be read.
std::string deviceUID(const StudioStore& store, std::uint32_t device);

} // namespace KorvelPodcast
