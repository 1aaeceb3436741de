/*
 * Turns a settings text of newline-separated folders into a newest-first list and back, and passes
 * folders to PodcastCore::WorkFiles for sweeping. One session is swept on the caller's thread, a
 * whole start on the global thread pool. The reader and the writer of the list share one rule: a
 * folder is an absolute path without a line break.
 */
#include "KorvelPodcast/Store/WorkFileSweep.hpp"

#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <QThreadPool>

#include <algorithm>
#include <set>

namespace KorvelPodcast::WorkFileSweep {

namespace {

// One folder a line; a name holding a line break is not remembered.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // Empty lines and lines that do not start with a slash are dropped, so a damaged text
        // yields fewer folders and no relative path.
        if (end > start && text[start] == '/')
            out.push_back(text.substr(start, end - start));
        // Without a final line break `end` is the text's size, so `start` lands one beyond it and
        // the loop ends.
        start = end + 1;
    }
    return out;
}

} // namespace

std::vector<std::string> rememberedFolders(const Platform::SettingsStore& settings) {
    const auto text = settings.text(foldersKey);
    return text ? lines(*text) : std::vector<std::string>{};
}

void rememberFolder(Platform::SettingsStore& settings, const std::string& folder) {
    if (folder.empty() || folder.front() != '/' || folder.find('\n') != std::string::npos)
        return;
    std::vector<std::string> folders = rememberedFolders(settings);
    // Erasing first makes a known folder move to the front instead of taking a second place.
    std::erase(folders, folder);
    folders.insert(folders.begin(), folder);
    if (folders.size() > rememberedCount)
        folders.resize(rememberedCount);
    std::string text;
    for (const auto& f : folders)
        text += f + "\n";
    // Written only when the text differs; putting the folder that is already first there again
    // costs no settings write.
    if (settings.text(foldersKey) != text)
        settings.setText(foldersKey, text);
}

void sweepSession(const std::string& root) {
    // Media among them: an import's "import-<UUID>.f32" is an entry of the table.
    PodcastCore::WorkFiles::sweepAll(PodcastCore::WorkFiles::sessionFolders(root));
}

void sweepAtStart(std::vector<std::string> sessionRoots, std::vector<std::string> otherFolders) {
    // The set merges folders named twice, so each is swept once.
    std::set<std::string> folders(otherFolders.begin(), otherFolders.end());
    for (const auto& root : sessionRoots)
        for (auto& folder : PodcastCore::WorkFiles::sessionFolders(root))
            folders.insert(std::move(folder));
    QThreadPool::globalInstance()->start([folders = std::move(folders)] {
        for (const auto& folder : folders)
            PodcastCore::WorkFiles::sweep(folder);
    });
}

} // namespace KorvelPodcast::WorkFileSweep
