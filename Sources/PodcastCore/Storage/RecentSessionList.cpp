/*
 * Turns the recent-session list into JSON text and back; the key names in RecentSession's toJSON
 * and fromJSON must stay the same, or a stored list no longer decodes.
 */
#include "PodcastCore/Storage/RecentSessionList.hpp"

namespace PodcastCore {

namespace JSON = Base::JSON;

void RecentSession::toJSON(JSON::Value& out) const {
    JSON::setObject(out);
    JSON::put(out, "id", id);
    JSON::put(out, "path", path);
    JSON::put(out, "title", title);
    JSON::put(out, "lastUsed", lastUsed);
}

RecentSession RecentSession::fromJSON(const JSON::Value& in) {
    JSON::requireObject(in);
    RecentSession e;
    e.id = JSON::required<Base::UUID>(in, "id");
    e.path = JSON::required<std::string>(in, "path");
    e.title = JSON::required<std::string>(in, "title");
    e.lastUsed = JSON::required<Base::Date>(in, "lastUsed");
    return e;
}

namespace RecentSessionList {

std::vector<RecentSession> decodeText(std::string_view text) {
    JSON::Document document = JSON::parse(text);
    auto list = JSON::decode<std::vector<RecentSession>>(document.root());
    // The cut follows the decoding of the whole array, so 23 stored entries come back as the first
    // 20, and a malformed entry beyond the limit still fails the call.
    if (list.size() > limit)
        list.resize(limit);
    return list;
}

std::string encodeText(const std::vector<RecentSession>& entries) {
    JSON::Document document;
    JSON::encode(document.root(), entries);
    return JSON::write(document.root(), false);
}

} // namespace RecentSessionList

} // namespace PodcastCore
