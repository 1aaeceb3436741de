#pragma once

// libsonic is opened on the first call of one of its functions, not when the program starts: SonicShim.cpp
// defines every libsonic function the app calls and forwards each to the real one, looked up once (dlopen
// by Debian's soname, then dlsym). Only a voice played at another tempo than 1 opens it. When libsonic
// cannot be opened, no stream is made and the playback fails with the cause below.

#include <string>

namespace KorvelPodcast::SonicLibrary {

// The German cause once libsonic could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die Tempobibliothek libsonic konnte nicht geladen werden";

// True once an attempt to open libsonic has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens libsonic from `folder` instead of the system's. Has no effect once any libsonic
// function has been called.
void useFolderForTests(std::string folder);

} // namespace KorvelPodcast::SonicLibrary
