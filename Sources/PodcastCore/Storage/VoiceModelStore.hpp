#pragma once

// Where the voice helper keeps downloaded voice models, shared by the helper and the app's voice output: a
// model counts as downloaded for both exactly when its folder holds the three files below.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace PodcastCore::VoiceModelStore {

// The speech runtime's own folder inside the hub cache, and the file its download writes last.
inline constexpr std::string_view runtimeFolderName = "narrelle";
inline constexpr std::string_view completionMarkerName = ".download-complete";
inline constexpr std::string_view configFileName = "config.json";
inline constexpr std::string_view weightsFileName = "model.safetensors";

using Environment = std::function<std::optional<std::string>(const char* name)>;
// The process environment; an empty value counts as unset.
std::optional<std::string> processEnvironment(const char* name);

// The hub cache: HF_HUB_CACHE, else HF_HOME/hub, else ~/.cache/huggingface/hub. A leading "~" is the home
// folder, and a relative value is taken inside the home folder, so that every process agrees on it.
std::string hubCacheRoot(const Environment& environment = processEnvironment);

// "mlx-community/Name" → <root>/narrelle/mlx-community_Name
std::string modelFolder(const std::string& root, std::string_view repository);

// config.json, model.safetensors and the marker, looked for in this order.
bool isDownloaded(const std::string& folder);

} // namespace PodcastCore::VoiceModelStore
