#pragma once

// libsoxr is opened on the first call of one of its functions, not when the program starts: SoxrShim.cpp
// defines every libsoxr function the app calls and forwards each to the real one, looked up once (dlopen by
// Debian's soname, then dlsym). Only a resampling opens it: an import or a player at another rate, the
// command microphone, a voice at another rate than the device's. When libsoxr cannot be opened, no resampler
// is made and every call reports the cause below as soxr's error text.
//
// An import then reports "Audioformat kann nicht konvertiert werden: …".

#include <string>

namespace KorvelPodcast::SoxrLibrary {

// The German cause once libsoxr could not be opened (without a full stop).
inline constexpr const char* unavailableText =
    "Die Abtastratenbibliothek libsoxr konnte nicht geladen werden";

// True once an attempt to open libsoxr has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens libsoxr from `folder` instead of the system's. Has no effect once any libsoxr function
// has been called.
void useFolderForTests(std::string folder);

} // namespace KorvelPodcast::SoxrLibrary
