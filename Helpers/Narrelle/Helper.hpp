#pragma once

#include "Narrelle/SpeechRuntime.hpp"

#include <string>

namespace Narrelle {

// The helper process: takes standard output for frames (anything printed goes to standard error), reads
// command lines on standard input and hands them in order to the voice service. Never returns; the process
// ends with status 0 at the end of input or when the output can no longer be written.
[[noreturn]] void runHelper(SpeechRuntime& runtime, const std::string& storeRoot);

} // namespace Narrelle
