// Reads arbitrary bytes as the plug-in load probe's log: the first byte is the child's wait status (exit code
// or signal), the rest the log the scanner left. The verdict passes or refuses with a German text that holds
// no control or bidi-override character the log carried.

#include "FuzzSupport.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/Mixer/PluginLoadProbe.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <sys/wait.h>

using namespace PodcastCore;

namespace {

bool hidden(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSupport::writeSeeds({
        {"ok", std::string("\0", 1) + "Lade Plug-in\nZBVST_PROBE_RESULT=OK\n"},
        {"error", std::string("\1", 1) + "ZBVST_PROBE_ERROR=erster\r\nZBVST_PROBE_ERROR=Zustand \xE2\x80\xAE"
                                         "abgelehnt\x1b[31m\n"},
        {"crashed", "\x8b" "ZBVST_PROBE_RESULT=OK\n"},
        {"broken", std::string("\0", 1) + "\xC3\x28\xE2\x80\xA8ZBVST_PROBE_RESULT=OK\xC2\x85"},
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // Below 0x80 an exit code, above it a signal, as the wait status encodes them.
    const int status = data[0] < 0x80 ? (data[0] & 0x7F) << 8 : std::max(1, data[0] & 0x1F);
    const std::string text = PluginLoadProbe::logText(FuzzSupport::text(data + 1, size - 1));
    FuzzSupport::require(Base::Unicode::isValidUTF8(text), "the log text is not UTF-8");
    try {
        PluginLoadProbe::judge("Hall", text, status);
        FuzzSupport::require(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a failed probe passes");
    } catch (const PodcastError& error) {
        const std::string message = error.what();
        FuzzSupport::plantedFault(message.size() > 100 && message.find("Hall: VST3-Ladetest fehlgeschlagen. ") == 0,
                                  data, size);
        for (std::size_t i = 0; i < message.size();) {
            char32_t c;
            const std::size_t length = Base::Unicode::decodeUTF8(message, i, c);
            FuzzSupport::require(length != 0 && !hidden(c), "the message carries a hidden character");
            i += length;
        }
    }
    return 0;
}
