#pragma once

// The reading of short replies: whether a reply runs or cancels a shown plan, a plain yes or no, and the
// order that follows a yes ("Ja, und dann kürze die Pausen"). Pure and total: unclear replies give none.

#include "PodcastCore/Assistant/AssistantCommands.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore {

class AssistantConfirmation {
  public:
    enum Value { run, cancel };

    constexpr AssistantConfirmation(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Run or cancel for the shown plan's steps; without a shown plan only a cancellation reads.
    static std::optional<AssistantConfirmation> read(std::string_view reply,
                                                     const std::optional<std::vector<AssistantStep>>& shown);
    static std::optional<bool> yesNo(std::string_view reply);
    // The order after a leading yes, as typed and trimmed; none for a bare yes.
    static std::optional<std::string> yesAnd(std::string_view text);

  private:
    Value value_;
};

} // namespace PodcastCore

template <> struct std::hash<PodcastCore::AssistantConfirmation> {
    std::size_t operator()(PodcastCore::AssistantConfirmation value) const noexcept {
        return static_cast<std::size_t>(static_cast<PodcastCore::AssistantConfirmation::Value>(value));
    }
};
