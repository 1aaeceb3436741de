#pragma once

// The text of a session document: pretty-printed JSON with the keys of every object sorted.

#include "PodcastCore/Session/Session.hpp"

#include <string>
#include <string_view>

namespace PodcastCore::SessionDocument {

// Throws Base::JSON::EncodingError (a number not finite, text not UTF-8); nothing is returned then.
std::string encode(const Session& session);
// Throws Base::JSON::DecodingError for text that is not a readable session document; no partial value.
Session decode(std::string_view text);

} // namespace PodcastCore::SessionDocument
