#pragma once

// Turns a whisper model in its publisher's format (a transformers checkpoint: config.json, vocab.json,
// preprocessor_config.json with the mel filters, model.safetensors) into whisper.cpp's ggml file, on the
// user's machine: the hub serves many models, German fine-tunes among them, only in that format.

#include "Platform/Speech/CheckpointFiles.hpp"

#include <filesystem>

namespace Platform::SpeechModels {

// The checkpoint's files, in the order they are fetched (the weights last: the largest).
inline constexpr const char* whisperPublisherFiles[] = {"config.json", "vocab.json", "preprocessor_config.json",
                                                        "model.safetensors"};

// Writes the ggml file (f16 weights, f32 biases, norms and positions, as whisper.cpp's own converter does)
// for the checkpoint in `checkpoint` to `target`: under a hidden name beside it, renamed into place only when
// it is whole and reads as a sound whisper.cpp model. Every refusal is a PodcastError in German that names the
// file at fault (another architecture, absurd sizes, a header that claims more than the file holds, a
// vocabulary that does not fit, a full disk); Base::Hub::Cancelled when stopped. Nothing is left behind.
void convertWhisper(const std::filesystem::path& checkpoint, const std::filesystem::path& target,
                    const ConversionControl& control = {});

} // namespace Platform::SpeechModels
