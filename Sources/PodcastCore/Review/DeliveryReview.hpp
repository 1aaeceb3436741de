#pragma once

// The audio-state fingerprint: one SHA-256 digest (32 bytes) that approvals, acoustic reviews and delivery
// reports keep, so that each can tell whether it still describes the session's sound.
//
// The digest is taken over the canonical text of the session, which python3 can rebuild from a saved
// document:
//  - It is the session document's JSON (the keys and value forms of SessionDocument::encode) with these
//    neutral values: title ""; chapters, transcripts, sourceTranscripts, reviewMarkers, customerRevisions and
//    deliveryReports []; no "autopilot" key; on every asset name "" and waveform []; on every track name "",
//    color 0, armed false, inputChannel 0 and displayHeight 222; on every clip of a track and every subgroup
//    name "". Video tracks, clips and assets, edit groups and insert names enter unchanged.
//  - Compact: no space, indentation or line break anywhere; the keys of every object sorted by their UTF-8
//    bytes (which is the order of code points). Set arrays are written in ascending order, as the document
//    writes them.
//  - Values exactly in the document's forms: strings in UTF-8 with JSON's required escapes (\" \\ \b \f \n
//    \r \t, \u00xx in lower-case hex for the other bytes below 0x20) and "/" written "\/", everything
//    else as it is; text that is not valid UTF-8 fails with the encoding error. Integer fields as
//    integers; doubles with the JSON library's shortest digits, a whole number without its ".0" ("222",
//    "-0", "1e+20"). A number that is not finite fails with the encoding error.
// In python3: load the document keeping each number's text as written, apply the neutral values, write it
// compactly with sorted keys, the kept number texts and json.dumps(text, ensure_ascii=False) with "/" as
// "\/" for strings, then hashlib.sha256 over the UTF-8 bytes. Fingerprints taken by builds that wrote "/"
// bare or numbers in python's repr no longer match and read as out of date.
//
// The text is written straight from the session's records, one asset, track or list at a time, with the
// neutral values put in as it is written: the session is never copied whole.

#include "Base/Base64.hpp"

#include <string>

namespace PodcastCore {

struct Session;

namespace AudioVerificationReference {

// The 32-byte fingerprint. Throws Base::JSON::EncodingError when the session cannot be encoded, and
// PodcastError "Audiostand konnte nicht verglichen werden." when the digest fails. The session is not
// changed.
Base::Bytes capture(const Session& session);

// The text that capture() digests; the same errors but the digest's.
std::string canonicalText(const Session& session);

// Whether the session's fingerprint can be taken and equals the reference byte for byte; never throws.
bool matches(const Base::Bytes& reference, const Session& session);

} // namespace AudioVerificationReference

} // namespace PodcastCore
