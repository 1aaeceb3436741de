#include "Base/CryptoShim.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/Exchange/SessionXMLIdentity.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/FileDigest.h"

#include <array>
#include <cstdint>

namespace PodcastCore::SessionXML {

namespace {

constexpr const char* uncheckable = "Sessionstand konnte nicht geprüft werden.";

// Compact JSON, keys sorted. Non-finite numbers are refused while the tree is built, text that is not UTF-8
// when it is written; every failure of the encoder becomes the one German message.
template <class T> std::string compactJSON(const T& value) {
    try {
        Base::JSON::Document document;
        value.toJSON(document.root());
        return Base::JSON::write(document.root(), false);
    } catch (...) {
        throw PodcastError(uncheckable);
    }
}

} // namespace

std::string digest(std::string_view data) {
    std::array<std::uint8_t, 32> bytes{};
    if (ZBDataSHA256(data.data(), data.size(), bytes.data()) != 1)
        throw PodcastError(Base::Crypto::withCause("Sessionstand konnte nicht geprüft werden"));
    static constexpr char hex[] = "0123456789abcdef";
    std::string text(64, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = hex[bytes[i] >> 4];
        text[2 * i + 1] = hex[bytes[i] & 0x0F];
    }
    return text;
}

std::string identityJSON(const Session& session) {
    session.validate();
    return compactJSON(SessionXMLIdentity(session));
}

std::string fingerprint(const Session& session) {
    return digest(identityJSON(session));
}

std::string legacyFingerprint(const Session& session) {
    return digest(compactJSON(session));
}

} // namespace PodcastCore::SessionXML
