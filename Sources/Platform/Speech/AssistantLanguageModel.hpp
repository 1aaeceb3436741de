#pragma once

// What the assistant holds of a free-form reader: whether it can read now, and the reading. The studio's views
// read only this; the llama.cpp helper's client is in LocalAssistantModel.hpp.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace PodcastCore {
struct AssistantContext;
struct AssistantModelReply;
} // namespace PodcastCore

namespace Platform {

// Whether free-form reading can be used now, in the order it is decided.
enum class AssistantModelAvailability {
    switchedOff,     // the user switched it off
    needsSystem,     // Node.js or the helper's llama.cpp binding is missing
    available,       //
    notEligible,     // no loadable GGUF file in the model folder
    intelligenceOff, // never on this platform
    loading,         // the model is being loaded or its instructions evaluated for the first time
    unavailable,     // the helper failed
};
// The model hint; none for switchedOff and available. `folder` is named in the notEligible text.
std::optional<std::string> availabilityMessage(AssistantModelAvailability availability,
                                               const std::filesystem::path& folder);

class AssistantLanguageModel {
  public:
    virtual ~AssistantLanguageModel() = default;
    virtual AssistantModelAvailability availability() const = 0;
    // The folder a model file belongs in (for the notEligible text).
    virtual std::filesystem::path modelFolder() const = 0;
    // Makes the next reading start on evaluated instructions; never blocks the caller.
    virtual void prepare() = 0;
    // Blocks until the reply; throws on a failure, a reply that is not one, the deadline or `cancelled`.
    virtual PodcastCore::AssistantModelReply read(const std::string& order,
                                                  const PodcastCore::AssistantContext& context,
                                                  std::chrono::steady_clock::time_point deadline,
                                                  const std::atomic<bool>& cancelled) = 0;
};

} // namespace Platform
