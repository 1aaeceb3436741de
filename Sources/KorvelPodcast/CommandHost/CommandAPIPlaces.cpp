/*
 * Replaces absolute paths in command responses with the names of known folders, or with the path's
 * last part. privatePlaces builds the list of folders, longest path first, and withoutPaths takes
 * that list as an argument. Text passes through three steps in a fixed order: quoted paths, known
 * places outside quotes, then absolute paths still left. For a whole response, the output is
 * walked recursively and the error's message, issues and details are rewritten in place.
 */
#include "KorvelPodcast/CommandHost/CommandAPIPlaces.hpp"

#include "Base/SystemErrorText.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace KorvelPodcast {

namespace {

constexpr std::string_view open = "\xE2\x80\x9E", close = "\xE2\x80\x9C"; // „ “

// A lone "/" keeps its slash, so the root does not become an empty string; "/a/b//" becomes
// "/a/b".
std::string withoutSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string lastPart(const std::string& path) {
    const std::string p = withoutSlashes(path);
    const auto slash = p.find_last_of('/');
    const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    // The root has nothing after its slash, so a general word stands in for it.
    return last.empty() ? "Ordner" : last;
}

// A character that continues a file name, so a place's path followed by it is another path.
bool continuesName(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters such as "ä" and count as part of
    // the name. The cast matters because isalnum is undefined for a negative char.
    return u >= 0x80 || std::isalnum(u) || c == '.' || c == '_' || c == '-';
}

// Stored place paths have no trailing slash, so only the path from the text is trimmed. If two
// places share a path, the first in the list wins.
const PrivatePlace* placeOf(const std::string& path, const std::vector<PrivatePlace>& places) {
    for (const auto& place : places)
        if (withoutSlashes(path) == place.path)
            return &place;
    return nullptr;
}

// „/a/b/c“ becomes „c“, a place in quotes its name.
std::string quotedPaths(const std::string& text, const std::vector<PrivatePlace>& places) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const auto start = text.find(open, at);
        if (start == std::string::npos)
            break;
        const auto inside = start + open.size();
        const auto end = text.find(close, inside);
        if (end == std::string::npos || inside >= text.size() || text[inside] != '/') {
            // Copies up to and including the opening quote and goes on behind it, so each round
            // moves forward and a later quoted path is still found.
            out.append(text, at, inside - at);
            at = inside;
            continue;
        }
        const std::string path = text.substr(inside, end - inside);
        out.append(text, at, start - at);
        if (const auto* place = placeOf(path, places)) {
            // "Modellordner „…“" reads "Modellordner der App", not the word twice.
            const std::string word = place->name.substr(0, place->name.find(' '));
            // With out ending in "Modellordner ", the space is dropped and " der App" appended. A
            // one-word name such as "Sessionordner" appends nothing, as the word is already there.
            if (out.size() > word.size() && out.ends_with(word + " ")) {
                out.pop_back();
                out += place->name.substr(word.size());
            } else {
                out += place->name;
            }
        } else
            out += std::string(open) + lastPart(path) + std::string(close);
        at = end + close.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

// Needs non-empty place paths, since an empty one would match at every position and the loop would
// not end; privatePlaces leaves those out.
std::string placesByName(std::string text, const std::vector<PrivatePlace>& places) {
    for (const auto& place : places) {
        std::size_t at = 0;
        while ((at = text.find(place.path, at)) != std::string::npos) {
            const auto after = at + place.path.size();
            // The place "/tmp/a" must not match inside "/tmp/ab", but it does match in "/tmp/a/x",
            // which becomes its name followed by "/x".
            if (after < text.size() && continuesName(text[after])) {
                at = after;
                continue;
            }
            text.replace(at, place.path.size(), place.name);
            at += place.name.size();
        }
    }
    return text;
}

bool startsToken(const std::string& text, std::size_t i) {
    if (i == 0)
        return true;
    const char c = text[i - 1];
    return std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == '[' || c == '"' || c == '\'' ||
           c == '=';
}

bool endsToken(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == ')' || c == ']' || c == '"' || c == '\'' ||
           c == ',' || c == ';';
}

// Whatever absolute path is left, unquoted: only its last part.
std::string loosePaths(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The slash must begin a token, so "km/h" and the "/x" left behind a place's name stay as
        // they are. A slash standing alone or doubled is copied too.
        if (text[i] == '/' && startsToken(text, i) && i + 1 < text.size() && !endsToken(text[i + 1]) &&
            text[i + 1] != '/') {
            std::size_t end = i;
            // The closing quote also ends a path, for text such as „siehe /a/b“, which quotedPaths
            // passes over because the quote does not begin with a slash.
            while (end < text.size() && !endsToken(text[end]) && text.compare(end, close.size(), close) != 0)
                ++end;
            std::string path = text.substr(i, end - i);
            std::string tail;
            // Sentence punctuation is set aside and put back: "/a/b.txt:" gives "b.txt" plus ":".
            while (!path.empty() && (path.back() == '.' || path.back() == ':')) {
                tail.insert(tail.begin(), path.back());
                path.pop_back();
            }
            out += lastPart(path) + tail;
            i = end;
            continue;
        }
        out += text[i++];
    }
    return out;
}

void scrub(CommandAPI::JSONValue& value, const std::vector<PrivatePlace>& places) {
    if (const std::string* text = value.stringValue()) {
        if (text->find('/') != std::string::npos)
            value = CommandAPI::JSONValue(withoutPaths(*text, places));
    } else if (auto* array = value.arrayValue()) {
        for (auto& element : *array)
            scrub(element, places);
    } else if (auto* object = value.objectValue()) {
        // Object keys stay unchanged; only the values below them are rewritten.
        std::vector<std::string> keys;
        for (const auto& [key, member] : *object)
            keys.push_back(key);
        for (const auto& key : keys)
            scrub(*object->find(key), places);
    }
}

} // namespace

std::vector<PrivatePlace> privatePlaces(const std::string& workRoot) {
    std::vector<PrivatePlace> places;
    auto add = [&](const std::string& path, std::string name) {
        const std::string p = withoutSlashes(path);
        // Drops empty and relative paths as well as "/", which would otherwise match every slash
        // in a text.
        if (p.size() > 1 && p.front() == '/')
            places.push_back({p, std::move(name)});
    };
    add(Platform::LocalSpeechEngine::defaultModelFolder().string(), "Modellordner der App");
    if (!workRoot.empty())
        add(workRoot, PodcastCore::SessionPaths::isFolderSession(workRoot) ? "Sessionordner"
                                                                           : "Arbeitsordner der Session");
    // With the error code the call does not throw; on failure it returns an empty path, which add
    // drops.
    std::error_code ignored;
    add(std::filesystem::temp_directory_path(ignored).string(), "temporärer Ordner");
    if (const char* home = std::getenv("HOME"))
        add(home, "Benutzerordner");
    // A folder inside another is named first.
    std::stable_sort(places.begin(), places.end(),
                     [](const auto& a, const auto& b) { return a.path.size() > b.path.size(); });
    return places;
}

std::string failureText(const std::exception& error) {
    return Base::FileIO::failureText(error);
}

std::string withoutPaths(const std::string& text, const std::vector<PrivatePlace>& places) {
    if (text.find('/') == std::string::npos)
        return text;
    // Quoted paths come first because a known place there loses its quotes and a repeated word,
    // which needs the original path. loosePaths comes last, as it would cut a place's path down to
    // its last part before it could be named.
    return loosePaths(placesByName(quotedPaths(text, places), places));
}

void withoutPaths(CommandAPI::CommandResponse& response, const std::vector<PrivatePlace>& places) {
    if (response.output)
        scrub(*response.output, places);
    if (auto& error = response.error) {
        error->message = withoutPaths(error->message, places);
        if (error->issues)
            for (auto& issue : *error->issues)
                issue.message = withoutPaths(issue.message, places);
        if (error->details)
            for (auto& [key, value] : *error->details)
                value = withoutPaths(value, places);
    }
}

} // namespace KorvelPodcast
