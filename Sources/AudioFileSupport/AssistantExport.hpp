#pragma once

// The assistant's view of the export settings: short format names, rates in kHz and the one-line summary.

#include "AudioFileSupport/AudioExportSettings.hpp"

#include <string>
#include <string_view>

namespace AudioFileSupport {

// "WAV", "Broadcast WAV", "AIFF", "CAF", "MP3", "AAC", "Apple Lossless".
std::string_view shortFormatName(AudioExportFormat format);
// 48000 gives "48", 44100 gives "44,1".
std::string kilohertz(long long rate);
// The shortest text that reads back as the value, with at least one decimal, as the German interface
// writes it: "−1,0", "−16,0", "−23,5".
std::string shortestDecimal(double value);

} // namespace AudioFileSupport
