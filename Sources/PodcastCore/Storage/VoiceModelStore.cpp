/*
 * Works out where a voice model's files lie in the hub cache and whether they are all there.
 * hubCacheRoot derives the root from the environment, modelFolder adds the folder for a repository
 * below it, and isDownloaded tests such a folder. The environment is passed in as a function;
 * processEnvironment is the one that reads the real process.
 */
#include "PodcastCore/Storage/VoiceModelStore.hpp"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PodcastCore::VoiceModelStore {

// An empty variable counts as unset, because resolved looks at the first character of a value.
std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

namespace {

std::string homeFolder(const Environment& environment) {
    if (auto home = environment("HOME"))
        return *home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

std::string joined(const std::string& folder, std::string_view name) {
    if (folder.empty() || folder.back() == '/')
        return folder + std::string(name);
    return folder + "/" + std::string(name);
}

std::string resolved(const std::string& value, const std::string& home) {
    if (value == "~")
        return home;
    if (value.rfind("~/", 0) == 0)
        return joined(home, value.substr(2));
    // A relative value is taken from the home folder, not from the working directory.
    if (value.front() != '/')
        return joined(home, value);
    return value;
}

} // namespace

// HF_HUB_CACHE names the cache itself and wins; HF_HOME gets "hub" added. With HOME=/home/u and
// HF_HOME=~/hf the result is /home/u/hf/hub.
std::string hubCacheRoot(const Environment& environment) {
    const std::string home = homeFolder(environment);
    if (auto cache = environment("HF_HUB_CACHE"))
        return resolved(*cache, home);
    if (auto hfHome = environment("HF_HOME"))
        return joined(resolved(*hfHome, home), "hub");
    return joined(home, ".cache/huggingface/hub");
}

std::string modelFolder(const std::string& root, std::string_view repository) {
    std::string name(repository);
    // "org/voice" becomes the single folder name "org_voice" instead of two nested folders.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return joined(joined(root, runtimeFolderName), name);
}

bool isDownloaded(const std::string& folder) {
    // Existence is the whole test: sizes and contents are not looked at, and links are followed.
    for (std::string_view file : {configFileName, weightsFileName, completionMarkerName}) {
        struct stat info {};
        if (::stat(joined(folder, file).c_str(), &info) != 0)
            return false;
    }
    return true;
}

} // namespace PodcastCore::VoiceModelStore
