#include "PodcastCore/Assistant/AssistantTypes.hpp"

#include <array>
#include <utility>

namespace PodcastCore {

namespace {
using Format = AssistantExportRequest::Format;
constexpr std::array<std::pair<Format, std::pair<std::string_view, std::string_view>>, 7> formats{{
    {Format::wav, {"wav", "WAV"}},
    {Format::bwf, {"bwf", "Broadcast WAV"}},
    {Format::aiff, {"aiff", "AIFF"}},
    {Format::caf, {"caf", "CAF"}},
    {Format::mp3, {"mp3", "MP3"}},
    {Format::aac, {"aac", "AAC"}},
    {Format::alac, {"alac", "Apple Lossless"}},
}};
} // namespace

std::string_view AssistantExportRequest::rawValue(Format format) {
    for (const auto& [f, names] : formats)
        if (f == format)
            return names.first;
    return {};
}

std::optional<AssistantExportRequest::Format> AssistantExportRequest::fromRawValue(std::string_view raw) {
    for (const auto& [f, names] : formats)
        if (names.first == raw)
            return f;
    return std::nullopt;
}

std::string_view AssistantExportRequest::title(Format format) {
    for (const auto& [f, names] : formats)
        if (f == format)
            return names.second;
    return {};
}

} // namespace PodcastCore
