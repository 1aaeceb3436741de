#include "AIProviders/ProviderSupport.hpp"

#include <limits>

namespace AIProviders {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t ProviderUsage::totalTokens() const {
    return saturatingAdd(inputTokens, outputTokens);
}

ProviderUsage& ProviderUsage::operator+=(const ProviderUsage& other) {
    inputTokens = saturatingAdd(inputTokens, other.inputTokens);
    cachedInputTokens = saturatingAdd(cachedInputTokens, other.cachedInputTokens);
    cacheWriteTokens = saturatingAdd(cacheWriteTokens, other.cacheWriteTokens);
    outputTokens = saturatingAdd(outputTokens, other.outputTokens);
    requests = saturatingAdd(requests, other.requests);
    return *this;
}

} // namespace AIProviders
