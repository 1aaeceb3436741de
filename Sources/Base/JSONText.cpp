#include "Base/JSONText.hpp"

namespace Base::JSONText {

namespace {

// One pass over the text: inside strings "/" becomes "\/" (escapes are copied whole). In the document form,
// outside strings a ':' (which then can only separate a member) gains a space before it and whole-number
// doubles lose their ".0".
std::string rewrite(std::string_view text, bool document) {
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
        if (document && (*p == '-' || (*p >= '0' && *p <= '9'))) {
            // A number: the library writes a whole-number double as "48000.0", the document form as "48000".
            const char* stop = p;
            while (stop < end && (*stop == '-' || *stop == '+' || *stop == '.' || *stop == 'e' ||
                                  *stop == 'E' || (*stop >= '0' && *stop <= '9')))
                ++stop;
            const std::string_view number(p, static_cast<std::size_t>(stop - p));
            const bool wholeDouble = number.size() > 2 && number.ends_with(".0") &&
                                     number.find_first_of(".eE") == number.size() - 2;
            out.append(number.substr(0, wholeDouble ? number.size() - 2 : number.size()));
            p = stop;
            continue;
        }
        const char c = *p++;
        if (c == '"')
            inString = true;
        else if (c == ':' && document)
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
