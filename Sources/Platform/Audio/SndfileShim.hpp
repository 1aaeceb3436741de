#pragma once

// libsndfile is opened on the first call of one of its functions, not when the program starts:
// SndfileShim.cpp defines every libsndfile function the code calls and forwards each to the real one, looked
// up once (dlopen by Debian's soname, then dlsym). libsndfile brings FLAC, Vorbis, Opus, Ogg, mpg123 and LAME
// with it, so a start maps none of them; an import, an export or a sound file read opens it. When libsndfile
// cannot be opened, no file opens, `sf_strerror` gives the cause below and every other call fails the way
// one on a broken file does.
//
// Linked by Platform, the app and its tests; an import fails with the cause instead of trying FFmpeg. Narrelle, the
// benchmarks and the tests that read sound files themselves still link libsndfile and libsoxr.

#include <string>

namespace Platform::SndfileLibrary {

// The German cause once libsndfile could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die Audiobibliothek libsndfile konnte nicht geladen werden";

// True once an attempt to open libsndfile has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens libsndfile from `folder` instead of the system's. Has no effect once any libsndfile
// function has been called.
void useFolderForTests(std::string folder);

} // namespace Platform::SndfileLibrary
