// libav's own log level, set once for the whole process: our texts report every failure, so libav prints
// only its errors (an AAC encoder otherwise ends every export with lines of "Qavg").
#pragma once

namespace Platform::Media {

// Sets libav's log level to errors only, once; safe to call from any thread and as often as wanted.
void quietLibav();

} // namespace Platform::Media
