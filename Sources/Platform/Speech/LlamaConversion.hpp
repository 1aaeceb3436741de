#pragma once

// Turns a language model of the llama architecture in its publisher's format (a transformers checkpoint:
// config.json, tokenizer.json with a byte-level BPE vocabulary, tokenizer_config.json with the chat template,
// model.safetensors) into llama.cpp's GGUF file, on the user's machine: the hub serves some small instruction
// models only in that format.
//
// GGUF v3: f16 matrices, f32 norms, query and key rows in llama.cpp's rotary layout, vocabulary, merges, special
// tokens, the pre-tokenizer's llama.cpp name, chat template.

#include "Platform/Speech/CheckpointFiles.hpp"

#include <filesystem>

namespace Platform::SpeechModels {

// The checkpoint's files, in the order they are fetched (the weights last: the largest).
inline constexpr const char* llamaPublisherFiles[] = {"config.json", "tokenizer.json", "tokenizer_config.json",
                                                      "model.safetensors"};

// Writes the GGUF file (version 3; f16 matrices, f32 norms; the query and key weights reordered for
// llama.cpp's rotary layout, as llama.cpp's own converter does) for the checkpoint in `checkpoint` to
// `target`: under a hidden name beside it, renamed into place only when it is whole and its tables read as a
// sound GGUF file. Every refusal is a PodcastError in German that names the file at fault (another
// architecture, absurd sizes, a tokenizer llama.cpp cannot read or that does not fit the model, a header that
// claims more than the file holds, a full disk); Base::Hub::Cancelled when stopped. Nothing is left behind.
void convertLlama(const std::filesystem::path& checkpoint, const std::filesystem::path& target,
                  const ConversionControl& control = {});

} // namespace Platform::SpeechModels
