#pragma once

// The two recognisers behind the local speech engine; only the engine makes them.

#include "Platform/Speech/LocalSpeechEngine.hpp"

namespace Platform::SpeechRecognizers {

// Throws PodcastError when the model cannot be loaded.
std::unique_ptr<ChunkRecognizer> pocketsphinx(const std::filesystem::path& modelFolder, double deadline);
// Starts the helper at its first window; ends it when dropped. `threads` (0: the helper's own choice)
// bounds the threads whisper.cpp uses for each window; a `prompt` goes before each window as the text
// already said (the filler road's fillers, the command microphone's orders). The helper brings each 48 kHz
// window to 16 kHz keeping `band` (the filler road: narrow).
std::unique_ptr<ChunkRecognizer> whisperHelper(std::vector<std::string> command, std::filesystem::path model,
                                               double deadline, unsigned threads = 0,
                                               std::string prompt = {},
                                               SpeechChunkFile::Band band = SpeechChunkFile::Band::full);

// The retryable failure of a window that took longer than its deadline.
AutopilotCore::SpeechFailure timeout();

} // namespace Platform::SpeechRecognizers
