/*
 * Sets libav's log level to errors only, once per process, from any thread.
 */
#include "Platform/Media/LibavLog.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

namespace Platform::Media {

void quietLibav() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

} // namespace Platform::Media
