#pragma once

// The check report of one exported file (Session.deliveryReports): what was decoded and measured, what the
// export should have produced, the fingerprint of the exported audio state and the findings to work through.

#include "Base/Base64.hpp"
#include "Base/Date.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Review/AutopilotRecords.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PodcastCore {

struct Session;

enum class DeliveryFindingKind {
    quietInterval,
    editEdge,
    loudness,
    truePeak,
    clipping,
    invalidSamples,
    duration,
    format,
    hotStart,
    hotEnd,
    unmeasurable,
    eventLimit
};

enum class DeliverySeverity { information, review, failure };

enum class DeliveryDecision { pending, heard, waived };

inline constexpr std::array<DeliveryDecision, 3> allDeliveryDecisions{
    DeliveryDecision::pending, DeliveryDecision::heard, DeliveryDecision::waived};

// The German label the studio shows.
std::string_view title(DeliveryDecision decision);

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::DeliveryFindingKind> {
    static constexpr std::pair<PodcastCore::DeliveryFindingKind, std::string_view> table[] = {
        {PodcastCore::DeliveryFindingKind::quietInterval, "quietInterval"},
        {PodcastCore::DeliveryFindingKind::editEdge, "editEdge"},
        {PodcastCore::DeliveryFindingKind::loudness, "loudness"},
        {PodcastCore::DeliveryFindingKind::truePeak, "truePeak"},
        {PodcastCore::DeliveryFindingKind::clipping, "clipping"},
        {PodcastCore::DeliveryFindingKind::invalidSamples, "invalidSamples"},
        {PodcastCore::DeliveryFindingKind::duration, "duration"},
        {PodcastCore::DeliveryFindingKind::format, "format"},
        {PodcastCore::DeliveryFindingKind::hotStart, "hotStart"},
        {PodcastCore::DeliveryFindingKind::hotEnd, "hotEnd"},
        {PodcastCore::DeliveryFindingKind::unmeasurable, "unmeasurable"},
        {PodcastCore::DeliveryFindingKind::eventLimit, "eventLimit"},
    };
};

template <> struct Base::JSON::EnumNames<PodcastCore::DeliverySeverity> {
    static constexpr std::pair<PodcastCore::DeliverySeverity, std::string_view> table[] = {
        {PodcastCore::DeliverySeverity::information, "information"},
        {PodcastCore::DeliverySeverity::review, "review"},
        {PodcastCore::DeliverySeverity::failure, "failure"},
    };
};

template <> struct Base::JSON::EnumNames<PodcastCore::DeliveryDecision> {
    static constexpr std::pair<PodcastCore::DeliveryDecision, std::string_view> table[] = {
        {PodcastCore::DeliveryDecision::pending, "pending"},
        {PodcastCore::DeliveryDecision::heard, "heard"},
        {PodcastCore::DeliveryDecision::waived, "waived"},
    };
};

namespace PodcastCore {

struct DeliveryFinding {
    Base::UUID id;
    DeliveryFindingKind kind = DeliveryFindingKind::quietInterval;
    DeliverySeverity severity = DeliverySeverity::information;
    std::string message;
    std::int64_t start = 0; // frames from the beginning of the decoded file
    std::int64_t end = 0;
    DeliveryDecision decision = DeliveryDecision::pending;

    // A new random id and decision pending.
    static DeliveryFinding make(DeliveryFindingKind kind, DeliverySeverity severity, std::string message,
                                std::int64_t start, std::int64_t end);

    bool operator==(const DeliveryFinding&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static DeliveryFinding fromJSON(const Base::JSON::Value& in);
};

struct DeliveryReport {
    Base::UUID id;
    Base::Date created;
    std::string filePath;
    std::string fileSHA256; // 64 lower-case hexadecimal digits
    std::int64_t fileBytes = 0;
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;
    std::int64_t decodedFrames = 0;
    LoudnessMeasurement measurement;
    std::int64_t expectedFrames = 0;
    std::int64_t expectedRate = 0;
    std::int64_t expectedChannels = 0;
    Base::Bytes audioReference; // fingerprint of the exported audio state
    std::vector<DeliveryFinding> findings;

    // A new random id, created now, and the given values.
    static DeliveryReport make(std::string filePath, std::string fileSHA256, std::int64_t fileBytes,
                               std::int64_t sampleRate, std::int64_t channels, std::int64_t decodedFrames,
                               LoudnessMeasurement measurement, std::int64_t expectedFrames,
                               std::int64_t expectedRate, std::int64_t expectedChannels,
                               Base::Bytes audioReference, std::vector<DeliveryFinding> findings);

    // Findings still pending.
    std::size_t openFindings() const;
    // Findings of severity failure, whatever their decision.
    std::size_t technicalFailures() const;
    // Whether the session's fingerprint can be taken and equals audioReference; never throws
    // (DeliveryReview.cpp).
    bool matches(const Session& session) const;

    bool operator==(const DeliveryReport&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static DeliveryReport fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
