#pragma once

// LAME is opened on the first call of one of its functions, not when the program starts: LameShim.cpp
// defines every libmp3lame function the code calls and forwards each to the real one, looked up once (dlopen
// by Debian's soname, then dlsym). Only an MP3 export opens it. When libmp3lame cannot be opened, no encoder
// is made, the export fails and names the cause below.

#include <string>

namespace AudioCodec::LameLibrary {

// The German cause once libmp3lame could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die MP3-Bibliothek libmp3lame konnte nicht geladen werden";

// True once an attempt to open libmp3lame has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens libmp3lame from `folder` instead of the system's. Has no effect once any libmp3lame
// function has been called.
void useFolderForTests(std::string folder);

} // namespace AudioCodec::LameLibrary
