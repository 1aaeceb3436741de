/*
 * Brings a plug-in up with its saved states and parameters, runs a short test signal through it
 * and reports the outcome as one line on stdout plus the exit status. The three files are read and
 * parsed before the plug-in is created, so unreadable input ends the test without loading it.
 * After creation the order is component state, controller state, parameters, reset, then
 * processing. Failures leave through fail(), except a refused parameter, which is just noted on
 * stderr.
 */
#include "Ferrowick/Ferrowick.hpp"

#include "VSTHost/VSTHost.h"

#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Ferrowick {

namespace {

// Far below 2^32, so the size casts to uint32_t for ZBVSTRestoreState lose nothing.
constexpr std::size_t maxStateBytes = 8388608;
constexpr int blocksToRun = 8;

int fail(const std::string& detail) {
    // One line: a detail must not be able to forge a result line of its own.
    std::string line = "ZBVST_PROBE_ERROR=";
    for (char c : detail)
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 1;
}

// The whole file, at most limit bytes; nothing when it cannot be read or is larger.
std::optional<std::string> readFile(const std::string& path, std::size_t limit) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
        // Tested after the append, so data can exceed the limit by up to one buffer before it is
        // refused; exactly limit bytes pass.
        if (data.size() > limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return data;
}

// Reads one "id value" pair per line: "12 0.5\n7 1" gives (12, 0.5) and (7, 1). Empty text gives
// an empty list, while a single bad line, a blank one included, rejects the whole text.
std::optional<std::vector<std::pair<uint32_t, double>>> parseParameters(const std::string& text) {
    std::vector<std::pair<uint32_t, double>> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto blank = line.find(' ');
        if (blank == std::string::npos)
            return std::nullopt;
        uint32_t id = 0;
        double value = 0;
        const char* keyEnd = line.data() + blank;
        // from_chars stops at the first character it cannot use, so the end pointers are compared
        // as well: "12x 0.5" leaves k at the x, and "12 0.5 " leaves v before the last blank.
        auto [k, ke] = std::from_chars(line.data(), keyEnd, id);
        auto [v, ve] = std::from_chars(keyEnd + 1, line.data() + line.size(), value);
        if (ke != std::errc() || k != keyEnd || ve != std::errc() || v != line.data() + line.size())
            return std::nullopt;
        result.emplace_back(id, value);
    }
    return result;
}

struct Destroy {
    ZBVSTPlugin* plugin;
    ~Destroy() { ZBVSTDestroy(plugin); }
};

} // namespace

int validate(const std::string& bundlePath, const std::string& classID, const std::string& channelText,
             const std::string& componentFile, const std::string& controllerFile,
             const std::string& parameterFile) {
    if (channelText != "1" && channelText != "2")
        return fail("Ungültige Kanalzahl.");
    const uint32_t channels = channelText == "1" ? 1 : 2;
    const auto component = readFile(componentFile, maxStateBytes);
    const auto controller = readFile(controllerFile, maxStateBytes);
    const auto parameterText = readFile(parameterFile, 1 << 20);
    if (!component || !controller || !parameterText)
        return fail("Der gespeicherte Plug-in-Zustand ist nicht lesbar.");
    const auto parameters = parseParameters(*parameterText);
    if (!parameters)
        return fail("Die gespeicherten Parameter sind nicht lesbar.");

    char error[2048] = {};
    ZBVSTPlugin* plugin =
        ZBVSTCreate(bundlePath.c_str(), classID.c_str(), channels, error, sizeof error, 48000.0);
    if (!plugin)
        return fail(std::string("Das Plug-in lässt sich nicht erzeugen: ") + error);
    // From here on each return destroys the plug-in, after the failure text has been built from
    // it.
    Destroy guard{plugin};
    // An empty file means there is no state to restore, so the call is skipped.
    if (!component->empty() &&
        !ZBVSTRestoreState(plugin, 0, reinterpret_cast<const uint8_t*>(component->data()),
                           static_cast<uint32_t>(component->size())))
        return fail("Das Plug-in lehnt seinen gespeicherten Zustand ab.");
    if (!controller->empty() &&
        !ZBVSTRestoreState(plugin, 1, reinterpret_cast<const uint8_t*>(controller->data()),
                           static_cast<uint32_t>(controller->size())))
        return fail("Das Plug-in lehnt seinen gespeicherten Editor-Zustand ab.");
    for (const auto& [id, value] : *parameters) {
        if (!ZBVSTSetParameter(plugin, id, value))
            std::fprintf(stderr, "Ferrowick: Parameter %u nicht übernommen\n", id);
    }
    if (!ZBVSTResetProcessing(plugin))
        return fail("Das Plug-in startet nach dem Laden nicht (Code " + std::to_string(ZBVSTFailure(plugin)) +
                    ").");
    std::vector<float> left(256), right(256);
    for (int b = 0; b < blocksToRun; ++b) {
        // Refilled for each block, so the input is the same even if processing writes into the
        // buffers. The sign flips with every sample.
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = (i % 2 ? 0.25f : -0.25f);
        ZBVSTProcess(plugin, int64_t(b) * 256, 256, left.data(), right.data(), channels);
        if (const int32_t failure = ZBVSTFailure(plugin))
            return fail("Das Plug-in scheitert bei der Verarbeitung (Code " + std::to_string(failure) + ").");
    }
    std::fputs("ZBVST_PROBE_RESULT=OK\n", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace Ferrowick
