#pragma once

// The two recognisers behind the local speech engine; only the engine makes them.

#include "Platform/Speech/LocalSpeechEngine.hpp"

namespace Platform::SpeechRecognizers {

// How whisper.cpp hears each window beyond its prompt and band: by default its own 30 s with its own token
// limit. `encodeWindowOnly` encodes just the window's length (whisper.cpp's audio_ctx); `tokensPerSecond`
// ends a pass at that many tokens a second of the window (0: whisper.cpp's limit alone).
struct WhisperPass {
    bool encodeWindowOnly = false;
    unsigned tokensPerSecond = 0;
};

// Throws PodcastError when the model cannot be loaded.
std::unique_ptr<ChunkRecognizer> pocketsphinx(const std::filesystem::path& modelFolder, double deadline);
// Starts the helper at its first window; ends it when dropped. Each window gets `whisperThreads`
// threads, at most `threads` when that is not 0; a `prompt` goes before each window as the text already
// said (the filler road's fillers, the command microphone's orders). The helper brings each 48 kHz
// window to 16 kHz keeping `band` (the filler road: narrow).
std::unique_ptr<ChunkRecognizer> whisperHelper(std::vector<std::string> command, std::filesystem::path model,
                                               double deadline, unsigned threads = 0,
                                               std::string prompt = {},
                                               SpeechChunkFile::Band band = SpeechChunkFile::Band::full,
                                               WhisperPass pass = {});

// The whisper helpers of this process running now.
unsigned helpersAlive();
// The cores this process may run on (its affinity mask, not the machine's count).
unsigned usableCores();
// The threads one whisper.cpp window gets: the usable cores less one for the studio, shared evenly by the
// helpers alive (at least one each), and no more than `cap` when that is not 0.
unsigned whisperThreads(unsigned usable, unsigned alive, unsigned cap);
// How many helpers hear one run's `windows` side by side: as many as its `share` of threads, at most four (each
// holds the model, and runs side by side, the autopilot's tracks and the test suites, would otherwise hold one per
// core each) and at most `memoryAllows`.
unsigned helpersSideBySide(unsigned share, std::int64_t windows, unsigned memoryAllows);

// The retryable failure of a window that took longer than its deadline.
AutopilotCore::SpeechFailure timeout();

} // namespace Platform::SpeechRecognizers
