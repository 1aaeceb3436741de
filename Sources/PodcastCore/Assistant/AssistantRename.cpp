/*
 * Checks the renaming of a track and words it as a German line for display. resolve tests the
 * studio lock, then looks up the track, then has validName check the new name, so the first failed
 * test decides which error is thrown. The context is only read; the result is a new step.
 */
#include "PodcastCore/Assistant/AssistantRename.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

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
        // Format characters include the zero-width joiner U+200D, so an emoji built with it is
        // refused even though it counts as one grapheme.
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
    // Graphemes are counted after trimming, so outer whitespace costs nothing and a letter with a
    // combining accent counts once. With a limit of 64, 64 pass and 65 fail.
    if (static_cast<std::int64_t>(Base::Unicode::graphemeCount(trimmed)) > limit ||
        hasControlOrFormat(trimmed))
        throw AssistantError(AssistantError::Kind::outOfRange, std::string(what) + " haben höchstens " +
                                                                   std::to_string(limit) +
                                                                   " Zeichen in einer Zeile.");
    return trimmed;
}

AssistantRenameStep resolve(const AssistantRenameStep& step, const AssistantContext& context) {
    if (!context.canEdit)
        throw AssistantError(AssistantError::Kind::notAllowed,
                             context.isRecording
                                 ? "Während der Aufnahme ist der Assistent gesperrt."
                                 : "Gerade läuft ein anderer Vorgang. Danach erneut versuchen.");
    // Declared outside the try block because the returned step needs it; exceptions other than the
    // two caught below reach the caller unchanged.
    Base::UUID id;
    try {
        id = trackID(step.track, context);
    } catch (const AssistantNearMiss& miss) {
        // This caller asks no questions: a name that is no track's stays a failure.
        throw AssistantError(AssistantError::Kind::outOfRange, "Keine Spur heißt „" + miss.name + "“.");
    } catch (const AssistantAmbiguity& ambiguity) {
        throw AssistantError(AssistantError::Kind::outOfRange, "Keine Spur heißt „" + ambiguity.name + "“.");
    }
    return {AssistantTrackRef::id(id), validName(step.name, 64, "Spurnamen")};
}

// Prints the name as it stands in the step, so only a resolved step is sure to show the trimmed
// one.
std::string describe(const AssistantRenameStep& step, const AssistantContext& context) {
    return label(step.track, context) + " in „" + step.name + "“ umbenennen";
}

} // namespace AssistantInterpreter

} // namespace PodcastCore
