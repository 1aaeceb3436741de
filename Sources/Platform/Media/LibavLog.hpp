// libav's own log level: our texts report every failure, so libav prints only its errors (an AAC encoder
// otherwise ends every export with lines of "Qavg"). The shim (LibavShim.cpp) sets it when it opens libav,
// so the level holds for the app and every probe without a call at start.
#pragma once

namespace Platform::Media {

// Opens libav now if it is not open yet, with its log level at errors only; safe from any thread and as
// often as wanted.
void quietLibav();

} // namespace Platform::Media
