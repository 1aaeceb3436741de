#pragma once

#include <stdexcept>
#include <string>

namespace PodcastCore {

// The model's error: a German message shown to the user unchanged.
struct PodcastError : std::runtime_error {
    explicit PodcastError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

} // namespace PodcastCore
