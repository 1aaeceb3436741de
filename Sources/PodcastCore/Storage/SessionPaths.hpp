#pragma once

// How a session lies on disk. Three kinds of folder hold a session, told apart afresh at every call:
// a session folder (it holds the layout file), a legacy ".zbpod" package, and any other folder (in
// practice the work folder of an unsaved session), which uses the package's names.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/JSONCoding.hpp"

namespace PodcastCore::SessionPaths {

inline constexpr std::string_view layoutFileName = ".zb-session-layout.json";
inline constexpr std::string_view documentExtension = "brx";
inline constexpr std::array<std::string_view, 2> legacyDocumentExtensions{"brp", "brpsession"};
inline constexpr std::int64_t maximumLayoutBytes = 4096;

struct Layout {
    std::int64_t version = 1;
    std::string document;
    bool operator==(const Layout&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static Layout fromJSON(const Base::JSON::Value& in);
};

// Lower-cased text behind the last dot; empty when the only dot is the first character or the name ends
// in a dot.
std::string extensionOf(std::string_view name);

std::string root(const std::string& chosen);
// An extension (as extensionOf gives it) of the older document names.
bool isLegacyDocumentExtension(std::string_view ext);
bool isDocument(const std::string& path);
bool isFolderSession(const std::string& folder);
std::string primaryFile(const std::string& folder);
void prepareFolder(const std::string& folder, const std::string& documentName);

std::string backups(const std::string& folder);
std::string bounces(const std::string& folder);
std::string audioFiles(const std::string& folder);
std::string recoveryTakes(const std::string& folder);
std::string waveforms(const std::string& folder);
std::string workingFile(const std::string& folder);
std::string media(const std::string& folder);
std::string video(const std::string& folder);

bool permitsBounce(const std::string& file, const std::string& root);

// Joins a folder and one name.
std::string join(const std::string& folder, std::string_view name);
// "." and ".." removed textually (no links resolved).
std::string lexicallyNormal(const std::string& path);
// The names of lexicallyNormal(path), without the slashes.
std::vector<std::string> components(const std::string& path);

} // namespace PodcastCore::SessionPaths
