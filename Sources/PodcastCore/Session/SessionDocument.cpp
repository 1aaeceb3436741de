/*
 * Turns a session into document text and back through the JSON helpers, adding no checks itself.
 */
#include "PodcastCore/Session/SessionDocument.hpp"

namespace PodcastCore::SessionDocument {

std::string encode(const Session& session) {
    return Base::JSON::encodeText(session, true);
}

Session decode(std::string_view text) {
    return Base::JSON::decodeText<Session>(text);
}

} // namespace PodcastCore::SessionDocument
