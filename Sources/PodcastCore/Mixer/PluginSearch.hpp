#pragma once

// Three small rule sets of plug-in hosting: the search field's name test, recognising one product in two
// formats, and which items the VST3 file picker enables. Text is compared folded: canonical decomposition,
// marks removed, case folded, composed again, independent of the user's locale. URLs are taken as text.

#include <string>
#include <string_view>

namespace PodcastCore {

namespace PluginText {
// Case- and diacritic-insensitive form ("É" and "e" fold alike, "ß" to "ss").
std::string fold(std::string_view text);
} // namespace PluginText

namespace PluginNameSearch {
// Every white-space-separated token of the query occurs in the name; a blank query matches everything.
bool matches(std::string_view name, std::string_view query);
} // namespace PluginNameSearch

namespace PluginVariants {
// The folded text without the whole words "vst3", "audio unit" and "au", letters, marks and numbers only.
std::string key(std::string_view text);
// Same non-empty name key, and vendor keys equal unless one of them is empty.
bool matches(std::string_view name, std::string_view vendor, std::string_view otherName,
             std::string_view otherVendor);
} // namespace PluginVariants

namespace PluginBundleSelection {
// A file URL whose path extension is "vst3" in any case.
bool isVST3(std::string_view url);
// VST3 bundles and ordinary folders (to open them) are enabled; packages and plain files are not.
bool shouldEnable(std::string_view url, bool isDirectory, bool isPackage);
} // namespace PluginBundleSelection

} // namespace PodcastCore
