#pragma once

// The German sentence for a libcurl result, the one place that maps them: libcurl's own texts are English
// ("transfer closed with … bytes remaining to read"), and the user reads German.

#include <curl/curl.h>
#include <string>

namespace Base::Hub {

// Without a full stop, so a caller can add where it happened. `url` is the address asked for: a refused
// protocol on an https: address can only have come from a redirect.
std::string curlErrorText(CURLcode code, const std::string& url);

} // namespace Base::Hub
