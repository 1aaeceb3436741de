#pragma once

// Version snapshots: one compact JSON file per snapshot in a session's backups folder, named by the
// snapshot's identifier. Nothing is kept in memory; every call looks at the folder afresh. Session folders
// are absolute paths of a session folder, legacy package or work folder.

#include "Base/Date.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

struct ProjectVersion {
    Base::UUID id;
    Base::Date created;
    std::string reason;
    Session session;

    bool operator==(const ProjectVersion&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static ProjectVersion fromJSON(const Base::JSON::Value& in);
};

struct ProjectVersionInfo {
    Base::UUID id;
    Base::Date created;
    std::string reason;
    std::optional<std::string> error;

    bool operator==(const ProjectVersionInfo&) const = default;
};

namespace ProjectVersions {

inline constexpr std::int64_t maximumCount = 30;
inline constexpr std::int64_t maximumBytes = 250'000'000;
inline constexpr double automaticInterval = 300;

// A snapshot file is smaller than this, when written and when read.
inline constexpr std::int64_t fileByteLimit = 50'000'000;
// A listing refuses a backups folder with more items than this.
inline constexpr std::size_t maximumItems = 256;
inline constexpr std::size_t reasonGraphemes = 200;
inline constexpr std::size_t reasonReadBytes = 1000;

// "created" of a damaged entry: 0001-01-01 00:00:00 UTC.
inline constexpr double distantPast = -63114076800.0;
inline constexpr const char* damagedReason = "Beschädigter Sicherungsstand";

std::optional<Base::UUID> capture(const Session& session, const std::string& folder,
                                  const std::string& reason, Base::Date date, bool skipDuplicate);
// Newest first; a file that read() refuses is listed as damaged (last, with the error's text) and never fails
// the listing. Each file is read in full once; the outcome is remembered for the unchanged file.
std::vector<ProjectVersionInfo> list(const std::string& folder);
Session load(const Base::UUID& id, const std::string& folder);

// Copies one snapshot and the media its session needs into a saved project (`to` is resolved with
// SessionPaths::root).
void mirror(const Base::UUID& id, const std::string& from, const std::string& to);
// Copies every snapshot file of `from` into `to`'s backups folder; returns the sessions of the readable ones.
std::vector<Session> copy(const std::string& from, const std::string& to);

// ---- internal steps, shared with the mirror ----

std::string folder(const std::string& sessionFolder, bool create);
// Paths of the snapshot entries, in the order of the folder listing.
std::vector<std::string> entries(const std::string& sessionFolder);
ProjectVersion read(const std::string& file);
// Trims the snapshots also in a folder over the item cap; fails with the cap's error only when the folder is
// still over it afterwards.
void prune(const std::string& sessionFolder);

} // namespace ProjectVersions

} // namespace PodcastCore
