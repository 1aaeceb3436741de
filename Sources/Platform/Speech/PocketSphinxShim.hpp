// pocketsphinx is opened on the first call of one of its functions, not when the program starts:
// PocketSphinxShim.cpp defines every pocketsphinx and sphinxbase function this code calls and forwards each
// to the real one, looked up once (dlopen by Debian's sonames, then dlsym). sphinxbase brings BLAS, LAPACK
// and the Fortran runtime with it, so a start, and every recognition through whisper.cpp, maps none of them.
// When the libraries cannot be opened, every call fails the way a refused model does (a null pointer or a
// negative status), and the recognisers name the cause below.
#pragma once

// libsphinxbase.so.3 is opened before libpocketsphinx.so.3, at the first recogniser; a transcription or the command
// microphone then fails with "Die Spracherkennung pocketsphinx konnte nicht geladen werden."
// (LibrariesOnDemandTests, SpeechLibrariesUnavailableTests).

#include <string>

namespace Platform::PocketSphinxLibrary {

// The German cause once pocketsphinx could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die Spracherkennung pocketsphinx konnte nicht geladen werden";

// True once an attempt to open pocketsphinx has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens the libraries from `folder` instead of the system's. Has no effect once any
// pocketsphinx function has been called.
void useFolderForTests(std::string folder);

} // namespace Platform::PocketSphinxLibrary
