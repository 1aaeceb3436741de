#pragma once

// libheif is opened on the first call of one of its functions, not when the program starts: HEIFShim.cpp
// defines every libheif function the app calls and forwards each to the real one, looked up once (dlopen by
// Debian's soname, then dlsym). libheif brings the x265, de265, dav1d and aom codecs with it, so a start, and
// every import of a graphic that is no ISO media file, maps none of them. When libheif cannot be opened,
// every call fails the way a refused file does: an error, a null pointer or "not a HEIF file".

#include <string>

namespace KorvelPodcast::HEIFLibrary {

// The German cause once libheif could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die Bildbibliothek libheif konnte nicht geladen werden";

// True once an attempt to open libheif has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens libheif from `folder` instead of the system's. Has no effect once any libheif function
// has been called.
void useFolderForTests(std::string folder);

} // namespace KorvelPodcast::HEIFLibrary
