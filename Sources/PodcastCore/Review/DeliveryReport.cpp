/*
 * Builds the report on a delivered audio file, counts its findings and converts both to and from
 * JSON. Measured and expected values are kept side by side; nothing here compares them, so the
 * caller passes in the findings it has already drawn. Each finding carries a severity and a
 * decision, which the two counters read independently. New records get a random id, while those
 * read from JSON keep theirs.
 */
#include "PodcastCore/Review/DeliveryReport.hpp"

#include <algorithm>

namespace PodcastCore {

using namespace Base::JSON;

std::string_view title(DeliveryDecision decision) {
    switch (decision) {
    case DeliveryDecision::pending:
        return "Offen";
    case DeliveryDecision::heard:
        return "Abgehört";
    case DeliveryDecision::waived:
        return "Bewusst akzeptiert";
    }
    // Only a value outside the three decisions gets here and yields an empty label.
    return {};
}

// ---- DeliveryFinding ----

DeliveryFinding DeliveryFinding::make(DeliveryFindingKind kind, DeliverySeverity severity,
                                      std::string message, std::int64_t start, std::int64_t end) {
    // The decision is not a parameter and is not set here, so a new finding starts with the
    // member's default. The range is taken as given.
    DeliveryFinding f;
    f.id = Base::UUID::random();
    f.kind = kind;
    f.severity = severity;
    f.message = std::move(message);
    f.start = start;
    f.end = end;
    return f;
}

void DeliveryFinding::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "kind", kind);
    put(out, "severity", severity);
    put(out, "message", message);
    put(out, "start", start);
    put(out, "end", end);
    put(out, "decision", decision);
}

DeliveryFinding DeliveryFinding::fromJSON(const Value& in) {
    requireObject(in);
    DeliveryFinding f;
    f.id = required<Base::UUID>(in, "id");
    f.kind = required<DeliveryFindingKind>(in, "kind");
    f.severity = required<DeliverySeverity>(in, "severity");
    f.message = required<std::string>(in, "message");
    f.start = required<std::int64_t>(in, "start");
    f.end = required<std::int64_t>(in, "end");
    // The decision is stored with the finding, so what has been heard or waived remains so after
    // loading.
    f.decision = required<DeliveryDecision>(in, "decision");
    return f;
}

// ---- DeliveryReport ----

DeliveryReport DeliveryReport::make(std::string filePath, std::string fileSHA256, std::int64_t fileBytes,
                                    std::int64_t sampleRate, std::int64_t channels,
                                    std::int64_t decodedFrames, LoudnessMeasurement measurement,
                                    std::int64_t expectedFrames, std::int64_t expectedRate,
                                    std::int64_t expectedChannels, Base::Bytes audioReference,
                                    std::vector<DeliveryFinding> findings) {
    // The numbers are copied as given, without checks. The strings, the fingerprint and the
    // findings are moved in, so the report owns them.
    DeliveryReport r;
    r.id = Base::UUID::random();
    r.created = Base::Date::now();
    r.filePath = std::move(filePath);
    r.fileSHA256 = std::move(fileSHA256);
    r.fileBytes = fileBytes;
    r.sampleRate = sampleRate;
    r.channels = channels;
    r.decodedFrames = decodedFrames;
    r.measurement = measurement;
    r.expectedFrames = expectedFrames;
    r.expectedRate = expectedRate;
    r.expectedChannels = expectedChannels;
    r.audioReference = std::move(audioReference);
    r.findings = std::move(findings);
    return r;
}

// Counts by decision alone, whatever the severity. It is computed from the list on every call, so
// a changed decision shows at once.
std::size_t DeliveryReport::openFindings() const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(),
                      [](const DeliveryFinding& f) { return f.decision == DeliveryDecision::pending; }));
}

// Counts by severity alone, so deciding a finding does not lower it. With one waived failure, one
// pending failure and one pending finding of another severity, this gives 2, and openFindings also
// gives 2, but for a different pair.
std::size_t DeliveryReport::technicalFailures() const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(),
                      [](const DeliveryFinding& f) { return f.severity == DeliverySeverity::failure; }));
}

// The two counts are left out, as they follow from the findings and could otherwise disagree with
// them.
void DeliveryReport::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "created", created);
    put(out, "filePath", filePath);
    put(out, "fileSHA256", fileSHA256);
    put(out, "fileBytes", fileBytes);
    put(out, "sampleRate", sampleRate);
    put(out, "channels", channels);
    put(out, "decodedFrames", decodedFrames);
    put(out, "measurement", measurement);
    put(out, "expectedFrames", expectedFrames);
    put(out, "expectedRate", expectedRate);
    put(out, "expectedChannels", expectedChannels);
    put(out, "audioReference", audioReference);
    put(out, "findings", findings);
}

// Does not go through make, which would give the report a new id and creation date. Each field is
// read with required, so none is treated as optional.
DeliveryReport DeliveryReport::fromJSON(const Value& in) {
    requireObject(in);
    DeliveryReport r;
    r.id = required<Base::UUID>(in, "id");
    r.created = required<Base::Date>(in, "created");
    r.filePath = required<std::string>(in, "filePath");
    r.fileSHA256 = required<std::string>(in, "fileSHA256");
    r.fileBytes = required<std::int64_t>(in, "fileBytes");
    r.sampleRate = required<std::int64_t>(in, "sampleRate");
    r.channels = required<std::int64_t>(in, "channels");
    r.decodedFrames = required<std::int64_t>(in, "decodedFrames");
    r.measurement = required<LoudnessMeasurement>(in, "measurement");
    r.expectedFrames = required<std::int64_t>(in, "expectedFrames");
    r.expectedRate = required<std::int64_t>(in, "expectedRate");
    r.expectedChannels = required<std::int64_t>(in, "expectedChannels");
    r.audioReference = required<Base::Bytes>(in, "audioReference");
    r.findings = required<std::vector<DeliveryFinding>>(in, "findings");
    return r;
}

} // namespace PodcastCore
