/*
 * Folds the session's review markers into display rows: one sort brings markers of one kind
 * together, a single pass merges close neighbours, and a second sort puts the finished rows back
 * in timeline order. The place text and the step to the next row both work from such rows. Nothing
 * is kept between calls, so a changed session needs its rows built again.
 */
#include "KorvelPodcast/Export/ReviewRows.hpp"

#include "KorvelPodcast/Widgets/NameText.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <tuple>

namespace KorvelPodcast::ReviewRows {

using PodcastCore::ReviewDecision;
using PodcastCore::ReviewMarker;

bool Row::holds(const Base::UUID& marker) const {
    return std::find(markers.begin(), markers.end(), marker) != markers.end();
}

std::vector<Row> rows(const PodcastCore::Session& session) {
    // Points into session.reviewMarkers, so it is good only within this call, while the session
    // stays unchanged.
    struct Placed {
        const ReviewMarker* marker;
        std::int64_t start;
        std::int64_t end;
        std::size_t order;
    };
    std::vector<Placed> placed;
    const auto& markers = session.reviewMarkers;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const auto range = session.resolvedReviewRange(markers[i]);
        placed.push_back(
            {&markers[i], range ? range->lower : markers[i].start, range ? range->upper : markers[i].end, i});
    }
    // The key for both sorting and joining. The has_value flag keeps markers of the whole mix
    // apart from those of a track.
    const auto kind = [](const Placed& p) {
        return std::make_tuple(static_cast<int>(p.marker->stage), static_cast<int>(p.marker->reason),
                               p.marker->trackID.has_value(),
                               p.marker->trackID ? p.marker->trackID->text() : std::string());
    };
    std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
        return std::make_tuple(kind(a), a.start, a.order) < std::make_tuple(kind(b), b.start, b.order);
    });
    std::vector<Row> out;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        // The gap runs from the row's end, not the previous marker's, because an earlier, longer
        // marker may reach further. With a row ending at 100000, a start at 196000 joins and
        // 196001 opens a new row; an overlap gives a negative gap and joins.
        const bool joins = !out.empty() && i > 0 && kind(placed[i - 1]) == kind(p) &&
                           p.start - out.back().end <= mergeFrames;
        if (!joins) {
            Row row;
            row.stage = p.marker->stage;
            row.reason = p.marker->reason;
            row.trackID = p.marker->trackID;
            row.start = p.start;
            row.end = p.end;
            row.decision = p.marker->decision;
            row.stored = p.order;
            out.push_back(std::move(row));
        }
        // A row just opened passes through here too, so its first marker is counted like the
        // others.
        Row& row = out.back();
        row.markers.push_back(p.marker->id);
        row.messages.push_back(p.marker->message);
        row.end = std::max(row.end, p.end);
        row.stored = std::min(row.stored, p.order);
        if (p.marker->decision == ReviewDecision::pending)
            ++row.open;
        // Once two decisions differ the row turns pending and stays so, whatever follows.
        if (p.marker->decision != row.decision)
            row.decision = ReviewDecision::pending;
    }
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        return std::tie(a.start, a.stored) < std::tie(b.start, b.stored);
    });
    return out;
}

std::string place(const Row& row, const PodcastCore::Session& session) {
    std::string text = PodcastCore::clock(row.start);
    if (row.end > row.start)
        text += " – " + PodcastCore::clock(row.end);
    std::string track = "Gesamtmix";
    if (row.trackID) {
        track = "Spur entfernt";
        // A right-to-left name would turn the range before it around: it is isolated.
        for (std::size_t i = 0; i < session.tracks.size(); ++i)
            if (session.tracks[i].id == *row.trackID)
                track = NameText::isolated(NameText::track(session.tracks[i].name, static_cast<int>(i) + 1))
                            .toStdString();
    }
    return text + " · " + track;
}

// Gives an index into `rows`. With three rows, a marker in row 1 gives 2 and one in row 2 wraps to
// 0; a marker that no row holds also gives 0.
std::optional<std::size_t> next(const std::vector<Row>& rows, const std::optional<Base::UUID>& current) {
    if (rows.empty())
        return std::nullopt;
    if (current)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].holds(*current))
                return i + 1 < rows.size() ? i + 1 : 0;
    return 0;
}

} // namespace KorvelPodcast::ReviewRows
