#pragma once

// libsecret is opened on the first keyring call, not when the program starts: SecretShim.cpp defines every
// libsecret function the keyring calls, and the GObject and GIO ones only it needs, and forwards each to the
// real one, looked up once (dlopen by Debian's soname, then dlsym). libsecret brings GIO, GObject and
// libgcrypt with it, so a start maps none of them (GLib itself Qt maps anyway). When libsecret cannot be
// opened, every call fails the way a refused one does: FALSE or a null pointer, with a GError where the
// function takes one, and the keyring's texts name the cause below.

#include <string>

namespace Platform::Keyring::SecretLibrary {

// The German cause once libsecret could not be opened (without a full stop).
inline constexpr const char* unavailableText =
    "Die Schlüsselbundbibliothek libsecret konnte nicht geladen werden";

// True once an attempt to open libsecret has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens libsecret from `folder` instead of the system's. Has no effect once any of its
// functions has been called.
void useFolderForTests(std::string folder);

} // namespace Platform::Keyring::SecretLibrary
