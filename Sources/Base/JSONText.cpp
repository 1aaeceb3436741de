#include "Base/JSONText.hpp"

namespace Base::JSONText {

namespace {

// One pass over the text: inside strings "/" becomes "\/" (escapes are copied whole), outside strings a
// ':' (which then can only separate a member) optionally gains a space before it.
std::string rewrite(std::string_view text, bool spacedColons) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    bool inString = false;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (inString) {
            const char* stop = p;
            while (stop < end && *stop != '"' && *stop != '\\' && *stop != '/')
                ++stop;
            out.append(p, stop);
            p = stop;
            if (p == end)
                break;
            if (*p == '\\') {
                const std::size_t n = end - p < 2 ? 1 : 2;
                out.append(p, n);
                p += n;
            } else if (*p == '/') {
                out += "\\/";
                ++p;
            } else {
                out += '"';
                inString = false;
                ++p;
            }
            continue;
        }
        const char c = *p++;
        if (c == '"')
            inString = true;
        else if (c == ':' && spacedColons)
            out += ' ';
        out += c;
    }
    return out;
}

} // namespace

std::string documentForm(std::string_view pretty) {
    return rewrite(pretty, true);
}

std::string slashesEscaped(std::string_view text) {
    return rewrite(text, false);
}

} // namespace Base::JSONText
