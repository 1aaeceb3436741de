/*
 * Keeps the list in memory and writes it back whole after each change. Paths are normalised as
 * text before they are compared or stored, so different spellings of one path share an entry;
 * links are resolved only to test for the temporary folder.
 */
#include "KorvelPodcast/Displays/RecentSessions.hpp"

#include "PodcastCore/Storage/SessionPaths.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

namespace KorvelPodcast {

namespace {

std::string standardized(const std::string& path) {
    return PodcastCore::SessionPaths::lexicallyNormal(path);
}

// The path with its links resolved; the part that does not exist yet is kept as written.
std::string resolved(const std::string& path) {
    std::string existing = path;
    std::string rest;
    // Moves one component at a time from the end into rest. If only /tmp exists, "/tmp/new/a"
    // leaves "/new/a" in rest, which is appended to the resolved /tmp.
    while (!existing.empty() && existing != "/") {
        char buffer[PATH_MAX];
        if (::realpath(existing.c_str(), buffer) != nullptr)
            return std::string(buffer) + rest;
        auto slash = existing.find_last_of('/');
        if (slash == std::string::npos)
            break;
        rest = existing.substr(slash) + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    return path;
}

bool inside(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return true;
    // The slash after the prefix matters: "/tmp/a" is inside "/tmp", "/tmpfoo" is not.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

} // namespace

RecentSessions::RecentSessions(Platform::SettingsStore& defaults, std::string key,
                               bool ignoresTemporaryFolder)
    : defaults_(defaults), key_(std::move(key)), ignoresTemporaryFolder_(ignoresTemporaryFolder) {
    auto stored = defaults_.text(key_);
    if (!stored)
        return;
    try {
        entries_ = PodcastCore::RecentSessionList::decodeText(*stored);
    } catch (const std::exception&) {
        entries_.clear();
    }
}

bool RecentSessions::isTemporary(const std::string& path) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty or relative TMPDIR counts as unset. Trailing slashes go, because inside() expects
    // the slash after the folder.
    std::string folder = standardized(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (inside(resolved(path), resolved(folder)))
        return true;
    // Catches a link that lies in the temporary folder but points out of it.
    return inside(path, folder);
}

void RecentSessions::note(const std::string& url, const std::string& title, Base::Date at) {
    std::string path = standardized(url);
    if (ignoresTemporaryFolder_ && isTemporary(path))
        return;
    auto same = [&](const Entry& e) { return e.path == path; };
    auto existing = std::find_if(entries_.begin(), entries_.end(), same);
    // The id is copied before erase_if, which invalidates the iterator.
    Base::UUID id = existing != entries_.end() ? existing->id : Base::UUID::random();
    std::erase_if(entries_, same);
    entries_.insert(entries_.begin(), Entry{id, path, title, at});
    if (entries_.size() > limit)
        entries_.resize(limit);
    save();
}

void RecentSessions::retitle(const std::string& url, const std::string& title) {
    std::string path = standardized(url);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == path; });
    if (it == entries_.end() || it->title == title)
        return;
    it->title = title;
    save();
}

// Returns a copy, which stays valid when a later note() reorders the list.
std::optional<RecentSessions::Entry> RecentSessions::entry(const Base::UUID& id) const {
    for (const auto& e : entries_)
        if (e.id == id)
            return e;
    return std::nullopt;
}

void RecentSessions::save() {
    try {
        // When writing fails, entries_ still keeps the change for this run.
        defaults_.setText(key_, PodcastCore::RecentSessionList::encodeText(entries_));
    } catch (const std::exception&) {
        // The stored list stays as it was.
    }
}

} // namespace KorvelPodcast
