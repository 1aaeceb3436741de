// Reads arbitrary bytes as a session document twice: in place (the way documents are opened) and through the
// tree the editing paths parse. Both refuse, or both give the same session; an accepted session written again
// reads back equal. Seeds: the word tests' fixture session and the built-in templates' sessions.

#include "FuzzSupport.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/SessionCreation.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"

#include <algorithm>
#include <optional>
#include <vector>

using namespace PodcastCore;

namespace {

std::vector<Session> seedSessions;

std::optional<Session> inPlace(std::string_view text) {
    try {
        return SessionDocument::decode(text);
    } catch (const Base::JSON::DecodingError&) {
        return std::nullopt;
    }
}

std::optional<Session> tree(std::string_view text) {
    try {
        const auto document = Base::JSON::parse(text);
        return Base::JSON::Coder<Session>::decode(document.root());
    } catch (const Base::JSON::DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::map<std::string, std::string> seeds{
        {"word-studio.json", SessionDocument::encode(WordDocumentFixtures::wordStudio().session)},
        {"empty.json", "{}"},
        {"default.json", SessionDocument::encode(Session{})}};
    // A number beyond double's range where the document holds a level.
    std::string overflowing = seeds["default.json"];
    if (const auto at = overflowing.find("\"masterDB\": 0.0"); at != std::string::npos)
        overflowing.replace(at, 15, "\"masterDB\": 0.1e999");
    seeds["overflowing.json"] = overflowing;
    int n = 0;
    for (const auto& t : SessionTemplate::quickStarts())
        seeds["template-" + std::to_string(++n) + ".json"] = SessionDocument::encode(t.project);
    for (const auto& [name, text] : seeds)
        if (const auto s = inPlace(text))
            seedSessions.push_back(*s);
    FuzzSupport::writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = FuzzSupport::text(data, size);
    const auto a = inPlace(text);
    const auto b = tree(text);
    FuzzSupport::require(a.has_value() == b.has_value(), "one decoder accepts what the other refuses");
    if (!a)
        return 0;
    FuzzSupport::require(*a == *b, "the decoders read different sessions");
    FuzzSupport::plantedFault(std::find(seedSessions.begin(), seedSessions.end(), *a) == seedSessions.end(), data,
                              size);
    const std::string again = SessionDocument::encode(*a);
    const auto c = inPlace(again);
    FuzzSupport::require(c.has_value() && *c == *a, "the written session reads back different");
    return 0;
}
