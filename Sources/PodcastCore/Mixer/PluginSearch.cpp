/*
 * Compares plug-in names loosely and recognises VST3 bundles by their URL. Name search and variant
 * matching both start from the same folding, which removes accents and case; search then looks for
 * the query's words, while variants reduce the text further to letters and digits without format
 * words. Bundle selection works apart from that, on the URL text and the flags its caller passes
 * in, and never touches the file system.
 */
#include "PodcastCore/Mixer/PluginSearch.hpp"

#include "Base/Unicode.hpp"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace PodcastCore {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Decomposition turns "é" into "e" and a separate accent, which the loop can then drop as a mark,
// so "Café" ends as "cafe". The final composition brings what is left into one uniform form. If
// ICU has no normalizer to offer, only case is folded and accents stay.
icu::UnicodeString folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return unicode(text).foldCase();
    icu::UnicodeString decomposed = nfd->normalize(unicode(text), status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0)
            bare.append(c);
        // Advances by UTF-16 units: characters beyond U+FFFF take two, and a step of one would
        // land in the middle of them.
        i += U16_LENGTH(c);
    }
    bare.foldCase();
    icu::UnicodeString composed = nfc->normalize(bare, status);
    return U_FAILURE(status) ? bare : composed;
}

const icu::RegexPattern* formatWords() {
    // Compiled once, on first use, and shared afterwards; a failure is kept as null, which callers
    // must test for. The pattern is lower case only and so expects folded text. The word
    // boundaries leave a name such as "autotune" whole.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UParseError where;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(u"\\b(vst3|audio unit|au)\\b"), 0, where, status));
        return U_FAILURE(status) ? nullptr : std::move(p);
    }();
    return pattern.get();
}

struct FileURL {
    bool isFile = false;
    std::string path;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Scheme, authority, path, query and fragment of a URL text; only the path of a "file" URL matters.
FileURL parseURL(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme = Base::Unicode::lowercased(url.substr(0, colon));
    if (scheme != "file")
        return {};
    std::string_view rest = url.substr(colon + 1);
    // With neither character present both searches give npos, and substr then keeps everything.
    // The cut comes before the decoding below, so an escaped "%3F" stays part of the path.
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        // Skips the host: "//localhost/a" leaves "/a", and a host without a slash leaves an empty
        // path.
        std::size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // "%20" becomes 2 * 16 + 0 = 32, a space. A percent sign without two hex digits after it
        // is kept as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return {true, path};
}

// The extension of the last path component ("Name.vst3/" gives "vst3"; a leading dot is no extension).
std::string pathExtension(std::string_view path) {
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size())
        return {};
    return std::string(last.substr(dot + 1));
}

} // namespace

std::string PluginText::fold(std::string_view text) {
    return utf8(folded(text));
}

bool PluginNameSearch::matches(std::string_view name, std::string_view query) {
    const std::string foldedName = PluginText::fold(name);
    const std::string foldedQuery = PluginText::fold(query);
    // The tokens are views into foldedQuery, which has to outlive them.
    std::vector<std::string_view> tokens;
    const std::string_view text = foldedQuery;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        if (n == 0) { // not UTF-8: part of a token
            ++i;
            continue;
        }
        if (Base::Unicode::isWhitespaceOrNewline(c)) {
            // The test avoids empty tokens from leading or repeated spaces.
            if (i > start)
                tokens.push_back(text.substr(start, i - start));
            start = i + n;
        }
        i += n;
    }
    if (start < text.size())
        tokens.push_back(text.substr(start));
    // Every word must occur somewhere in the name, in any order and also inside a word: "eq pro"
    // finds "Pro-EQ". A query without words matches every name.
    return std::all_of(tokens.begin(), tokens.end(),
                       [&](std::string_view token) { return foldedName.find(token) != std::string::npos; });
}

std::string PluginVariants::key(std::string_view text) {
    icu::UnicodeString value = folded(text);
    // Has to run before punctuation and spaces are stripped, because the word boundaries depend on
    // them: "Delay (VST3)" becomes "delay ()" here and "delay" below. If the expression fails, the
    // format words simply stay in the key.
    if (const icu::RegexPattern* pattern = formatWords()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(value, status));
        if (U_SUCCESS(status)) {
            icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(), status);
            if (U_SUCCESS(status))
                value = replaced;
        }
    }
    icu::UnicodeString kept;
    for (int32_t i = 0; i < value.length();) {
        UChar32 c = value.char32At(i);
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
            kept.append(c);
        i += U16_LENGTH(c);
    }
    return utf8(kept);
}

bool PluginVariants::matches(std::string_view name, std::string_view vendor, std::string_view otherName,
                             std::string_view otherVendor) {
    std::string nameKey = key(name);
    // A name made up only of format words or punctuation has an empty key and matches nothing, not
    // even itself.
    if (nameKey.empty() || nameKey != key(otherName))
        return false;
    std::string vendorKey = key(vendor);
    std::string otherVendorKey = key(otherVendor);
    // A missing vendor on either side counts as agreement. The relation is therefore not
    // transitive: an entry without a vendor can match two whose vendors differ.
    return vendorKey.empty() || otherVendorKey.empty() || vendorKey == otherVendorKey;
}

bool PluginBundleSelection::isVST3(std::string_view url) {
    FileURL parsed = parseURL(url);
    return parsed.isFile && Base::Unicode::lowercased(pathExtension(parsed.path)) == "vst3";
}

bool PluginBundleSelection::shouldEnable(std::string_view url, bool isDirectory, bool isPackage) {
    // Decided by the extension alone, before the flags are looked at, so a bundle is enabled
    // whether or not it is reported as a directory or package.
    if (isVST3(url))
        return true;
    // Plain folders stay enabled, while other packages and ordinary files do not.
    return parseURL(url).isFile && isDirectory && !isPackage;
}

} // namespace PodcastCore
