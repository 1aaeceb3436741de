#pragma once

// A client of the model hub over HTTPS (libcurl, the system's certificates and proxy variables): lists a
// repository's files and fetches them into a model folder, each under a temporary name renamed when whole,
// the completion marker last.

#include "Narrelle/SpeechRuntime.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace Narrelle {

struct HubSettings {
    std::string endpoint = "https://huggingface.co";
    std::optional<std::string> caBundle; // an extra CA file
    // HF_ENDPOINT and CURL_CA_BUNDLE.
    static HubSettings fromEnvironment();
};

// The files of a repository's file list ("siblings") that end in one of the extensions. A name that could
// leave the model folder ("..", an absolute path, NUL, an empty part) fails the whole list.
std::vector<std::string> selectedFiles(const nlohmann::json& info,
                                       const std::vector<std::string>& extensions);
bool isSafeRelativeName(const std::string& name);

void downloadRepository(const HubSettings& settings, const std::string& repository, const std::string& folder,
                        const DownloadProgress& progress);

} // namespace Narrelle
