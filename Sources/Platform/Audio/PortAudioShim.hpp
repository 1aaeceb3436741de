#pragma once

// PortAudio is opened on the first call of one of its functions, not when the program starts:
// PortAudioShim.cpp defines every PortAudio function the code calls and forwards each to the real one, looked
// up once (dlopen by Debian's soname, then dlsym). PortAudio brings ALSA and JACK with it, so a start maps
// none of them; the first device listing or engine opens it, and silences ALSA's and JACK's stderr chatter
// before PortAudio's first call. When PortAudio cannot be opened, every call fails as one before
// Pa_Initialize does (paNotInitialized; no device, no information), and `Pa_GetErrorText` gives the cause
// below.
//
// The stderr handlers are set through the handles of libasound.so.2 and libjack.so.0 that PortAudio mapped
// (RTLD_NOLOAD), so the app links neither. The store lists the devices in its constructor, so a start with real
// audio still opens PortAudio and runs Pa_Initialize before the window; only BRISOLETTE_AUDIO=null maps none of it.
// Without PortAudio the device list is empty, playback fails with "Audiosystem nicht verfügbar: …" and the cause,
// and a recording or input monitor finds no input.

#include <string>

namespace Platform::PortAudioLibrary {

// The German cause once PortAudio could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die Audiobibliothek PortAudio konnte nicht geladen werden";

// True once an attempt to open PortAudio has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens PortAudio from `folder` instead of the system's. Has no effect once any PortAudio
// function has been called.
void useFolderForTests(std::string folder);

} // namespace Platform::PortAudioLibrary
