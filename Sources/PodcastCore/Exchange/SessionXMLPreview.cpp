/*
 * Checks an exchange document against the session it is to edit and later applies the result.
 * preview reads the document, compares its fingerprint with the session's and only on a match
 * performs the operations, on a copy that the preview keeps. applying may run after the session
 * has moved on: it accepts runtime changes but refuses any change of the edit state.
 */
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/Exchange/SessionXMLIdentity.hpp"
#include "PodcastCore/PodcastError.hpp"

namespace PodcastCore {

namespace {

// Must equal the default algorithm of SessionXMLIdentity; the legacy name is what the reader
// assumes when a document states none.
constexpr const char* currentKind = "edit-state-v2";
constexpr const char* legacyKind = "legacy-full-state";

} // namespace

SessionXMLPreview SessionXML::preview(std::string_view bytes, const Session& project,
                                      const DiagnosticHandler& diagnostic) {
    project.validate();
    const SessionXMLReading reading = read(bytes);
    const bool current = reading.algorithm == currentKind;
    if (!current && reading.algorithm != legacyKind) {
        if (diagnostic)
            diagnostic(SessionXMLDiagnostic{reading.algorithm, fingerprint(project), reading.fingerprint,
                                            "unsupported fingerprint algorithm", false});
        throw PodcastError("Unbekannter XML-Fingerprint-Algorithmus: " + reading.algorithm);
    }

    const std::string expected = current ? fingerprint(project) : legacyFingerprint(project);
    const bool matched = reading.fingerprint == expected;
    // Reported before the mismatch is thrown, so refused imports reach the log too.
    if (diagnostic) {
        std::string reason = "identical edit state";
        if (!matched)
            reason = current ? "edit/media/identity state differs"
                             : "legacy hash includes runtime plug-in snapshots and unordered sets; re-export "
                               "once with current revision";
        diagnostic(SessionXMLDiagnostic{reading.algorithm, expected, reading.fingerprint, reason, matched});
    }
    if (!matched)
        throw PodcastError(
            current
                ? "Die XML gehört zu einem anderen Schnittstand. Medien, Clippositionen, Gruppen, Transkript "
                  "oder Kameraschnitte wurden geändert. Aktuelle Session erneut exportieren."
                : "Ältere XML-Prüfsumme stimmt nicht mehr mit dem vollständigen Zustand überein. Die Prüfung "
                  "bleibt aktiv. Session mit dieser Version einmal neu exportieren und nur edit-list "
                  "bearbeiten.");

    SessionXMLPreview result;
    // Always of the current kind, even for a legacy document, because applying compares against
    // SessionXML::fingerprint.
    result.fingerprint = current ? expected : fingerprint(project);
    auto [edited, summaries] = perform(reading.operations, project);
    result.project = std::move(edited);
    result.summaries = std::move(summaries);
    result.initial = project;
    return result;
}

Session SessionXMLPreview::applying(const Session& current) const {
    // The checked session itself has the checked fingerprint; comparing shared lists is cheap, hashing a
    // large session is not.
    if (current == initial) {
        project.validate();
        return project;
    }
    // A fader moved since the preview leaves the fingerprint alone and is carried into the result
    // below; a moved clip changes it and ends here.
    if (SessionXML::fingerprint(current) != fingerprint)
        throw PodcastError("Die Session wurde seit der XML-Prüfung geändert. Schnittliste erneut einlesen.");
    Session result = SessionXMLIdentity::preservingRuntime(current, project);
    result.validate();
    return result;
}

} // namespace PodcastCore
