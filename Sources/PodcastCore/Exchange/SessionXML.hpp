#pragma once

// The "podcast-session" exchange document: the session written for an outside editor (usually an AI) with
// an empty edit-list, the reading of a returned document under strict limits, and the fingerprint of the
// edit state that tells whether a returned document still belongs to the session. Pure functions of their
// arguments; they read and write no files and run on any thread.

#include "PodcastCore/Session/Session.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PodcastCore {

// One child element of a returned edit-list, as written: name and attributes with references resolved.
struct SessionXMLOperation {
    std::string name;
    std::map<std::string, std::string> attributes;

    bool operator==(const SessionXMLOperation&) const = default;
};

// What a returned document hands on: the root's fingerprint with its algorithm, and the operations in
// document order.
struct SessionXMLReading {
    std::string algorithm = "legacy-full-state";
    std::string fingerprint;
    std::vector<SessionXMLOperation> operations;

    bool operator==(const SessionXMLReading&) const = default;
};

struct SessionXMLDiagnostic;

// A returned document checked against the session and carried out on a copy, for the user to confirm.
struct SessionXMLPreview {
    std::string fingerprint; // "edit-state-v2" of `initial`, whatever kind the document named
    Session project;         // after every operation
    std::vector<std::string> summaries;
    Session initial;

    std::size_t operationCount() const { return summaries.size(); }
    // The session to install: refused when `current`'s edit state is no longer the checked one; state the
    // fingerprint leaves out (mixer, plug-ins, review records) is taken from `current`. Validated.
    Session applying(const Session& current) const;
};

namespace SessionXML {

// Documents are at most this long, when written and when read.
inline constexpr std::size_t byteLimit = 33'554'432;
inline constexpr int maximumDepth = 32;
inline constexpr std::size_t maximumOperations = 10'000;

// The "edit-state-v2" fingerprint: the session validated (its PodcastError passed on), its identity as
// compact JSON with sorted keys, digested. A number that is not finite or a text that is not UTF-8 gives
// "Sessionstand konnte nicht geprüft werden.".
std::string fingerprint(const Session& session);
// The identity JSON that `fingerprint` digests (validated the same way).
std::string identityJSON(const Session& session);
// The "legacy-full-state" fingerprint of older documents: the whole session document, not validated.
std::string legacyFingerprint(const Session& session);
// SHA-256 as 64 lower-case hexadecimal digits; "Sessionstand konnte nicht geprüft werden." on failure.
std::string digest(std::string_view data);

// The document as UTF-8 bytes with one final line feed. Throws the fingerprint's errors, and
// "XML-Sessiondaten überschreiten 32 MB." for a document over byteLimit; nothing partial is returned.
std::string document(const Session& project);

// Reads a returned document: size, strict UTF-8, no DOCTYPE or ENTITY in any letter case, then the parse
// with its depth, root and edit-list rules. Throws PodcastError with the German refusal; no partial list.
SessionXMLReading read(std::string_view bytes);

// Carries the operations out in order on a copy: each followed by the camera sound's re-alignment and the
// session check; a failure becomes "XML-Schritt n (name): …". Afterwards the edit-group transition is
// checked for the whole list (its message unprefixed). Returns the copy and one summary per operation.
std::pair<Session, std::vector<std::string>> perform(const std::vector<SessionXMLOperation>& operations,
                                                     const Session& session);

// Validates the session, reads the document, checks its fingerprint by the kind it names (telling
// `diagnostic` about the comparison first, also a refused one) and performs its edit list on a copy.
using DiagnosticHandler = std::function<void(const SessionXMLDiagnostic&)>;
SessionXMLPreview preview(std::string_view bytes, const Session& project,
                          const DiagnosticHandler& diagnostic = {});

} // namespace SessionXML

} // namespace PodcastCore
