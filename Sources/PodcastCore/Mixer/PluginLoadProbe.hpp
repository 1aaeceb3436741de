// Loads a VST3 insert once in the scanner process before the studio loads it into its own process, so a
// plug-in that crashes, hangs or rejects its saved state cannot take the studio down.
#pragma once

#include "PodcastCore/Mixer/PluginInsert.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace PodcastCore::PluginLoadProbe {

// Runs the scanner with "--validate", the bundle, the class, the channel count and the three input files of
// a new 0700 probe folder in $TMPDIR; waits on the caller's thread at most `timeout` seconds (then SIGTERM to
// the child's process group, 0.25 s grace, SIGKILL). Returns when the scanner exited with 0 and printed the
// OK line; throws PodcastError with the German reason otherwise (file and start failures: the system error).
// The probe folder is always removed and the child always reaped.
void validate(const PluginInsert& insert, std::int64_t channels, const std::string& scanner, double timeout);
// The scanner's log as read: every broken UTF-8 sequence becomes U+FFFD.
std::string logText(std::string_view bytes);
// The verdict on the log's lines and the child's wait status: returns for a clean exit with the OK line,
// throws PodcastError with the scanner's last error line (its first characters, hidden ones dropped)
// otherwise.
void judge(const std::string& name, const std::string& text, int status);

// The text of "parameters.txt": sorted keys, "key value" lines joined by line feeds, no final line feed.
std::string parameterText(const std::map<std::string, double>& parameters);

} // namespace PodcastCore::PluginLoadProbe
