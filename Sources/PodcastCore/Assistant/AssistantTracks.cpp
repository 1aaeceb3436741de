#include "PodcastCore/Assistant/AssistantTracks.hpp"

#include "Base/Unicode.hpp"

namespace PodcastCore {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return Base::Unicode::nfc(a) == Base::Unicode::nfc(b);
}

std::size_t combined(std::size_t caseNumber, std::size_t payload) {
    return payload ^ (caseNumber + 0x9e3779b97f4a7c15ULL + (payload << 6) + (payload >> 2));
}

} // namespace

bool operator==(const AssistantTrackRef& a, const AssistantTrackRef& b) {
    if (a.value.index() != b.value.index())
        return false;
    if (auto* name = std::get_if<AssistantTrackRef::Name>(&a.value))
        return sameName(name->value, std::get<AssistantTrackRef::Name>(b.value).value);
    if (auto* number = std::get_if<AssistantTrackRef::Number>(&a.value))
        return *number == std::get<AssistantTrackRef::Number>(b.value);
    return std::get<Base::UUID>(a.value) == std::get<Base::UUID>(b.value);
}

std::size_t AssistantTrackRef::hash() const {
    std::size_t payload = 0;
    if (auto* number = std::get_if<Number>(&value))
        payload = std::hash<std::int64_t>{}(number->value);
    else if (auto* name = std::get_if<Name>(&value))
        payload = std::hash<std::string>{}(Base::Unicode::nfc(name->value));
    else
        payload = std::hash<Base::UUID>{}(std::get<Base::UUID>(value));
    return combined(value.index(), payload);
}

} // namespace PodcastCore
