/*
 * Sorts a plug-in into menu categories by looking for keywords in its lower-cased name and tags.
 * The tags are joined, split into trimmed pieces and compared whole, while the name is searched
 * for substrings. Each table row contributes its category at most once, so the result follows the
 * table order. Only when no row matches does a second list of name fragments decide between
 * dynamics and other.
 */
#include "PodcastCore/Mixer/PluginCategory.hpp"

#include "Base/Unicode.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <initializer_list>

namespace PodcastCore {

namespace {

// The words must be lower case, because they are compared with text that has already been
// lower-cased.
struct Keywords {
    PluginCategory category;
    std::initializer_list<std::string_view> words;
};

// The row order is the order of the categories in the result, so it has to follow the menu order.
const Keywords keywordTable[] = {
    {PluginCategory::eq, {"eq", "equalizer", "filter"}},
    {PluginCategory::dynamics, {"dynamics", "compressor", "compression", "limiter", "gate", "expander"}},
    {PluginCategory::reverb, {"reverb", "room", "hall"}},
    {PluginCategory::delay, {"delay", "echo"}},
    {PluginCategory::modulation, {"modulation", "chorus", "flanger", "phaser", "pitch"}},
    {PluginCategory::distortion, {"distortion", "saturation", "overdrive", "amp simulator"}},
    {PluginCategory::restoration,
     {"restoration", "denoise", "de-noise", "de-ess", "deess", "voice", "vocal"}},
    {PluginCategory::meter, {"analyzer", "analysis", "meter", "loudness"}},
};

// Tried only if the table found nothing. "Bus Comp" becomes dynamics through "comp", but "Reverb
// Comp" stays reverb alone.
constexpr std::string_view dynamicsFallback[] = {"comp", "rvox", "r-vox", "1176", "la-2a"};

// Space separators and tab; line breaks stay.
bool isBlank(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Works on whole UTF-8 characters, since a blank such as the no-break space takes several bytes.
// The result is a view into the argument and lives only as long as its text.
std::string_view trimBlanks(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, begin, c);
        if (n == 0 || !isBlank(c))
            break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        // Bytes of the form 10xxxxxx continue a character, so the scan goes back to its lead byte.
        // For the three-byte blank E3 80 80 it passes both 80 bytes and stops at E3.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, start, c);
        // A character that does not end exactly at the current end is malformed and is kept, not
        // trimmed.
        if (n == 0 || start + n != end || !isBlank(c))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> tagPieces(std::string_view tagText) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one past the last character so that the final piece, which has no separator after it,
    // is also stored.
    for (std::size_t i = 0; i <= tagText.size(); ++i) {
        if (i == tagText.size() || tagText[i] == '|' || tagText[i] == ',' || tagText[i] == ';' ||
            tagText[i] == '/') {
            pieces.push_back(trimBlanks(tagText.substr(start, i - start)));
            start = i + 1;
        }
    }
    return pieces;
}

// Covers lower case only; callers pass lower-cased names.
bool isAsciiLetter(char c) {
    return c >= 'a' && c <= 'z';
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "eq" as a word of its own (no letter a to z beside it), at the end, after "aueq", or in "equaliz".
bool nameMentionsEQ(std::string_view name) {
    // Each occurrence is tested, as a later one may stand alone. "eq8" matches because a digit is
    // no letter and "proeq" matches by its ending, but "sequencer" does not match.
    for (std::size_t at = name.find("eq"); at != std::string_view::npos; at = name.find("eq", at + 1)) {
        bool before = at > 0 && isAsciiLetter(name[at - 1]);
        bool after = at + 2 < name.size() && isAsciiLetter(name[at + 2]);
        if (!before && !after)
            return true;
    }
    return endsWith(name, "eq") || startsWith(name, "aueq") || name.find("equaliz") != std::string_view::npos;
}

} // namespace

std::string_view title(PluginCategory category) {
    switch (category) {
    case PluginCategory::eq:
        return "EQ / Filter";
    case PluginCategory::dynamics:
        return "Kompressor / Dynamik";
    case PluginCategory::reverb:
        return "Reverb";
    case PluginCategory::delay:
        return "Delay";
    case PluginCategory::modulation:
        return "Modulation";
    case PluginCategory::distortion:
        return "Sättigung / Distortion";
    case PluginCategory::restoration:
        return "Restauration / Sprache";
    case PluginCategory::meter:
        return "Meter / Analyse";
    case PluginCategory::other:
        return "Sonstige";
    }
    // Reached only for a value outside the enumeration, which gets an empty title.
    return {};
}

std::vector<PluginCategory> PluginCategories::classify(std::string_view name,
                                                       const std::vector<std::string>& tags) {
    std::string joined;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // The separator keeps neighbouring tags apart. "Fx" and "Reverb/Delay" become
        // "fx|reverb/delay" and then three pieces, which select reverb and delay.
        if (i > 0)
            joined += '|';
        joined += tags[i];
    }
    // The pieces are views into this string, so it must stay alive and unchanged until matching is
    // done.
    const std::string tagText = Base::Unicode::lowercased(joined);
    const std::string lowerName = Base::Unicode::lowercased(name);
    const auto pieces = tagText.empty() ? std::vector<std::string_view>{} : tagPieces(tagText);

    std::vector<PluginCategory> result;
    for (const auto& entry : keywordTable) {
        bool matched = std::any_of(entry.words.begin(), entry.words.end(), [&](std::string_view word) {
            if (std::find(pieces.begin(), pieces.end(), word) != pieces.end())
                return true;
            // A plain substring search for "eq" would also hit names like "sequencer", hence the
            // separate rule. The other words match anywhere in the name, even inside a longer
            // word.
            if (word == "eq")
                return nameMentionsEQ(lowerName);
            return lowerName.find(word) != std::string::npos;
        });
        if (matched)
            result.push_back(entry.category);
    }
    if (!result.empty())
        return result;
    for (auto fragment : dynamicsFallback)
        if (lowerName.find(fragment) != std::string::npos)
            return {PluginCategory::dynamics};
    return {PluginCategory::other};
}

} // namespace PodcastCore
