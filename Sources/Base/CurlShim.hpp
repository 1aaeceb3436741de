#pragma once

// libcurl is opened on the first call of one of its functions, not when the program starts: CurlShim.cpp
// defines every libcurl function this code calls and forwards each to the real one, looked up once (dlopen
// by Debian's soname, then dlsym), and runs curl's global set-up right there, so it runs once in the process
// whichever thread comes first. libcurl brings about twenty libraries with it (GnuTLS, Kerberos, LDAP, SSH
// …), so a start without a download or a provider request maps none of them. When libcurl cannot be opened,
// every call fails the way a refused one does (CURLE_FAILED_INIT, a null pointer) and `failure()` names
// the cause.
//
// Base and AIProviders link it instead of libcurl. curl_easy_setopt forwards its one argument by the option's type
// family, curl_easy_getinfo a pointer.

#include <string>

namespace Base::Curl {

// The German cause once libcurl could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die Netzwerkbibliothek libcurl konnte nicht geladen werden";
// The German cause once libcurl was opened but its global set-up failed.
inline constexpr const char* notStartedText = "Die Netzwerkbibliothek konnte nicht gestartet werden";

// Opens libcurl if that has not been tried yet; nullptr when it is usable, else one of the causes above.
const char* failure();

// True once an attempt to open libcurl has failed; never opens it itself.
bool failedToLoad();

// Tests only: opens libcurl from `folder` instead of the system's. Has no effect once any libcurl function
// has been called.
void useFolderForTests(std::string folder);

} // namespace Base::Curl
