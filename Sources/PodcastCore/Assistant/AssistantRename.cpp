#include "PodcastCore/Assistant/AssistantRename.hpp"

#include "Base/Unicode.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace PodcastCore {

namespace {

bool hasControlOrFormat(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        if (n == 0)
            return true; // not valid text: refused like a control character
        auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return true;
        i += n;
    }
    return false;
}

} // namespace

namespace AssistantInterpreter {

std::string validName(std::string_view value, std::int64_t limit, std::string_view what) {
    std::string trimmed(Base::Unicode::trimWhitespace(value));
    if (trimmed.empty())
        throw AssistantError(AssistantError::Kind::incomplete, "Der " + std::string(what) + " fehlt.");
    if (static_cast<std::int64_t>(Base::Unicode::graphemeCount(trimmed)) > limit ||
        hasControlOrFormat(trimmed))
        throw AssistantError(AssistantError::Kind::outOfRange, std::string(what) + " haben höchstens " +
                                                                   std::to_string(limit) +
                                                                   " Zeichen in einer Zeile.");
    return trimmed;
}

std::string label(const AssistantTrackRef& ref, const AssistantContext& context) {
    if (auto* number = std::get_if<AssistantTrackRef::Number>(&ref.value))
        return "Spur " + std::to_string(number->value);
    if (auto* name = std::get_if<AssistantTrackRef::Name>(&ref.value))
        return "Spur „" + name->value + "“";
    const auto& id = std::get<Base::UUID>(ref.value);
    for (std::size_t i = 0; i < context.tracks.size(); ++i)
        if (context.tracks[i].id == id)
            return "Spur " + std::to_string(i + 1) + " „" + context.tracks[i].name + "“";
    return "Spur";
}

Base::UUID trackID(const AssistantTrackRef& ref, const AssistantContext& context) {
    const auto count = static_cast<std::int64_t>(context.tracks.size());
    if (auto* number = std::get_if<AssistantTrackRef::Number>(&ref.value)) {
        if (number->value >= 1 && number->value <= count)
            return context.tracks[static_cast<std::size_t>(number->value - 1)].id;
        if (count == 0)
            throw AssistantError(AssistantError::Kind::outOfRange, "Die Session hat noch keine Audiospur.");
        throw AssistantError(AssistantError::Kind::outOfRange,
                             "Spur " + std::to_string(number->value) + " gibt es nicht. Die Session hat " +
                                 std::to_string(count) + " Audiospur" + (count == 1 ? "" : "en") + ".");
    }
    if (auto* name = std::get_if<AssistantTrackRef::Name>(&ref.value)) {
        // Exact names only; the assistant's prefix, substring and near-name passes are not built yet.
        std::string wanted =
            Base::Unicode::lowercased(Base::Unicode::nfc(Base::Unicode::trimWhitespace(name->value)));
        for (const auto& track : context.tracks)
            if (Base::Unicode::lowercased(Base::Unicode::nfc(track.name)) == wanted)
                return track.id;
        throw AssistantError(AssistantError::Kind::outOfRange, "Keine Spur heißt „" + name->value + "“.");
    }
    const auto& id = std::get<Base::UUID>(ref.value);
    for (const auto& track : context.tracks)
        if (track.id == id)
            return id;
    throw AssistantError(AssistantError::Kind::failed, "Die Spur gibt es nicht mehr.");
}

AssistantRenameStep resolve(const AssistantRenameStep& step, const AssistantContext& context) {
    if (!context.canEdit)
        throw AssistantError(AssistantError::Kind::notAllowed,
                             context.isRecording
                                 ? "Während der Aufnahme ist der Assistent gesperrt."
                                 : "Gerade läuft ein anderer Vorgang. Danach erneut versuchen.");
    Base::UUID id = trackID(step.track, context);
    return {AssistantTrackRef::id(id), validName(step.name, 64, "Spurnamen")};
}

std::string describe(const AssistantRenameStep& step, const AssistantContext& context) {
    return label(step.track, context) + " in „" + step.name + "“ umbenennen";
}

} // namespace AssistantInterpreter

} // namespace PodcastCore
