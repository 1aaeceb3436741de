#pragma once

// espeak-ng is opened on the first call of one of its functions, not when the program starts: EspeakShim.cpp
// defines every espeak-ng function the app calls and forwards each to the real one, looked up once (dlopen
// by Debian's soname, then dlsym). espeak-ng brings pcaudio and the PulseAudio client with it, so a start
// maps none of them; the system voice's first line or the voice list opens it. When espeak-ng cannot be
// opened, every call fails the way a refused one does (EE_INTERNAL_ERROR, no voices), and the system voice
// ends its line with the cause below.

#include <string>

namespace KorvelPodcast::EspeakLibrary {

// The German cause once espeak-ng could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die Sprachausgabe espeak-ng konnte nicht geladen werden";

// True once an attempt to open espeak-ng has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens espeak-ng from `folder` instead of the system's. Has no effect once any espeak-ng
// function has been called.
void useFolderForTests(std::string folder);

} // namespace KorvelPodcast::EspeakLibrary
