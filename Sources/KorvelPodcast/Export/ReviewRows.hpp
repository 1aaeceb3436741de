#pragma once

// The review sheet's rows: the session's review markers of one stage, reason and track that lie close
// together are one row with their count, so that a run's many word markers can be worked through; rows
// run in time order on the timeline, rows of one time in the session's order.
//
// "Nächster" and a word boundary sent to review set AutopilotDisplay::reviewFocus, the row the sheet marks and
// scrolls to.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast::ReviewRows {

// No Part gives review markers a merge distance: markers of one kind on one track whose gap is at most
// this are one row.
inline constexpr std::int64_t mergeFrames = 2 * 48000;

struct Row {
    std::vector<Base::UUID> markers; // in time order
    PodcastCore::AutopilotStageKind stage = PodcastCore::AutopilotStageKind::sync;
    PodcastCore::ReviewReason reason = PodcastCore::ReviewReason::analysis;
    std::optional<Base::UUID> trackID;
    std::int64_t start = 0; // on the timeline where the markers still lie there, else their own frames
    std::int64_t end = 0;
    std::vector<std::string> messages;                                           // in time order
    std::size_t open = 0;                                                        // markers still pending
    PodcastCore::ReviewDecision decision = PodcastCore::ReviewDecision::pending; // pending while mixed
    std::size_t stored = 0; // the session's index of its first stored marker: the order of rows at one time

    bool holds(const Base::UUID& marker) const;
};

std::vector<Row> rows(const PodcastCore::Session& session);

// "00:12.345" or "00:12.345 – 00:15.800", then " · " and the track's name ("Gesamtmix" for a marker of
// the whole mix, "Spur entfernt" for a track no longer in the session).
std::string place(const Row& row, const PodcastCore::Session& session);

// The row after the one holding `current` in time order, the first when there is none or it is the last.
std::optional<std::size_t> next(const std::vector<Row>& rows, const std::optional<Base::UUID>& current);

} // namespace KorvelPodcast::ReviewRows
