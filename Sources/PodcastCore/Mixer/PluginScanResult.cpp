/*
 * Finds the result line in a scanner's mixed output and decodes it into class descriptions. read
 * splits the output into lines, walks them from the end until one carries the prefix, checks that
 * line's UTF-8 and lets the JSON decoder build the list. Splitting a class's subcategories is a
 * separate step that callers take through tags.
 */
#include "PodcastCore/Mixer/PluginScanResult.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"

namespace PodcastCore::PluginScanResult {

namespace {

// The views point into the given text and are usable only while it lives. Breaks are matched as
// raw bytes, so broken UTF-8 elsewhere does not get in the way: C2 85 is NEL, E2 80 A8 and E2 80
// A9 are LS and PS.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t width = 0;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f')
            width = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            width = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                  static_cast<unsigned char>(text[i + 2]) == 0xA9))
            width = 3;
        if (width == 0) {
            ++i;
            continue;
        }
        out.push_back(text.substr(begin, i - begin));
        i += width;
        begin = i;
    }
    out.push_back(text.substr(begin));
    return out;
}

} // namespace

ScannedClass ScannedClass::fromJSON(const Base::JSON::Value& in) {
    using Base::JSON::required;
    Base::JSON::requireObject(in);
    return {required<std::string>(in, "classID"), required<std::string>(in, "name"),
            required<std::string>(in, "vendor"), Base::JSON::optional<std::string>(in, "subcategories")};
}

void ScannedClass::toJSON(Base::JSON::Value& out) const {
    using Base::JSON::put;
    Base::JSON::setObject(out);
    put(out, "classID", classID);
    put(out, "name", name);
    put(out, "vendor", vendor);
    // An absent value leaves the key out, which keeps it distinct from an empty string when read
    // back.
    if (subcategories)
        put(out, "subcategories", *subcategories);
}

std::vector<ScannedClass> read(std::string_view output) {
    const auto all = lines(output);
    for (auto line = all.rbegin(); line != all.rend(); ++line) {
        if (line->substr(0, prefix.size()) != prefix)
            continue;
        // The search ends at this line whatever it holds: if it is broken, an error follows and
        // earlier result lines are not tried.
        const std::string_view rest = line->substr(prefix.size());
        if (!Base::Unicode::isValidUTF8(rest))
            throw PodcastError("Plug-in-Scan liefert keine gültigen Daten.");
        auto document = Base::JSON::parse(rest);
        return Base::JSON::decode<std::vector<ScannedClass>>(document.root());
    }
    throw PodcastError("Plug-in-Scan liefert keine gültigen Daten.");
}

std::vector<std::string> tags(const std::string& subcategories) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t bar = subcategories.find('|', begin);
        // "Fx||EQ" gives "Fx", "" and "EQ"; a bar at the end adds one more empty tag.
        out.push_back(
            subcategories.substr(begin, bar == std::string::npos ? std::string::npos : bar - begin));
        if (bar == std::string::npos)
            return out;
        begin = bar + 1;
    }
}

} // namespace PodcastCore::PluginScanResult
