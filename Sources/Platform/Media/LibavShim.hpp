// libav is opened on the first call of any of its functions, not when the program starts: LibavShim.cpp
// defines every libav function this code calls and forwards each to the real one, which it looks up once
// (dlopen by Debian's sonames, then dlsym). A start without a movie or an MP4 sound never maps libav.
// When the libraries cannot be opened, every call fails the way a missing codec does: functions give an
// error code or a null pointer, and the callers' texts name the cause below.
#pragma once

// Everything that calls libav links this static target instead of libav. Each line of its table is checked by the
// compiler against libav's header; the five libraries are opened under std::call_once by the sonames of the headers'
// major versions (RTLD_NOW|RTLD_LOCAL), the log level set to errors at that moment (LibavLog). The shim's functions
// are hidden, so libav's libraries never bind to them. av_strerror gives the cause, and MediaError::ffmpegCause that
// cause once Libav::failedToLoad(). A new libav call needs its line in the table, or the link fails; scripts/package
// adds libav's packages by soname, since no program names them any more.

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
