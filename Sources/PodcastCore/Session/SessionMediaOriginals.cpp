/*
 * Builds a file name from an asset's filtered name, part of its id and an extension.
 */
#include "PodcastCore/Session/SessionMediaOriginals.hpp"

#include "Base/Unicode.hpp"

#include <unicode/uchar.h>

namespace PodcastCore::SessionMediaOriginals {

std::string name(const AudioAsset& asset, std::string_view extension) {
    std::string stem;
    std::size_t scalars = 0;
    for (std::size_t i = 0; i < asset.name.size() && scalars < 40;) {
        char32_t c = 0;
        std::size_t length = Base::Unicode::decodeUTF8(asset.name, i, c);
        // A zero length would leave i in place forever, so the loop stops and keeps what it has.
        if (length == 0)
            break;
        i += length;
        // Dropped characters do not count towards the 40, so "a/b:c" gives "abc" and uses three.
        if (c == U'/' || c == U'\\' || c == U':' || u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR)
            continue;
        Base::Unicode::appendUTF8(stem, c);
        ++scalars;
    }
    if (stem.empty())
        stem = "Audio";
    std::string ext = extension.size() > 12 ? std::string("audio") : Base::Unicode::lowercased(extension);
    return stem + "-" + asset.id.text().substr(0, 8) + "." + ext;
}

} // namespace PodcastCore::SessionMediaOriginals
