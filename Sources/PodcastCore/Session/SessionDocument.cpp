#include "PodcastCore/Session/SessionDocument.hpp"

#include <nlohmann/json.hpp>

namespace PodcastCore::SessionDocument {

std::string encode(const Session& session) {
    return Base::JSON::encodeText(session, true);
}

Session decode(std::string_view text) {
    try {
        return Base::JSON::decodeText<Session>(text);
    } catch (const nlohmann::json::out_of_range&) {
        // The parser reports a number beyond the double range ("1e999") this way.
        throw Base::JSON::DecodingError("", "Zahl außerhalb des Wertebereichs");
    }
}

} // namespace PodcastCore::SessionDocument
