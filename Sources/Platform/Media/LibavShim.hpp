// libav is opened on the first call of any of its functions, not when the program starts: LibavShim.cpp
// defines every libav function this code calls and forwards each to the real one, which it looks up once
// (dlopen by Debian's sonames, then dlsym). A start without a movie or an MP4 sound never maps libav.
// When the libraries cannot be opened, every call fails the way a missing codec does: functions give an
// error code or a null pointer, and the callers' texts name the cause below.
#pragma once

#include <string>

namespace Platform::Media::Libav {

// The German cause of every libav failure once its libraries could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die Medienbibliothek libav konnte nicht geladen werden";

// True once an attempt to open libav has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens the libraries from `folder` instead of the system's. Has no effect once any libav
// function has been called.
void useFolderForTests(std::string folder);

} // namespace Platform::Media::Libav
