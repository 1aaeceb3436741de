#pragma once

// Saving the open session as a template, renaming it, and the device UIDs a template records.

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
