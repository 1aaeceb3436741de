/*
 * Applies the transcript's word gestures to the store. Selecting moves only the cursor, the edit
 * range and the selection, while deleting, correcting and marking for review build a changed copy
 * of the session and hand it to `commit`. If building a deletion or correction throws, the error
 * text becomes the status and the store's session stays as it was. Nothing happens while the store
 * cannot be edited.
 */
#include "KorvelPodcast/Transcript/TranscriptTokenCommands.hpp"

#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <algorithm>
#include <set>

namespace KorvelPodcast::TranscriptTokenCommands {

namespace {

using PodcastCore::ReviewMarker;
using PodcastCore::Session;
using PodcastCore::TranscriptToken;

// Both ids must match, so a marker on the same word in another clip is left alone.
bool anchors(const ReviewMarker& marker, const TranscriptToken& token) {
    return marker.sourceWordID == token.wordID && marker.sourceClipID == token.clipID;
}

} // namespace

void selectTranscriptTokens(StudioStore& store, const std::vector<TranscriptToken>& tokens, bool seekToWord) {
    if (!store.canEdit() || tokens.empty())
        return;
    // Either the playhead goes to the first word, or the whole time span of the words becomes the
    // edit range; the track selection below applies to both.
    if (seekToWord) {
        store.seek(tokens.front().start, true);
        store.focusTimeline(tokens.front().start);
    } else {
        std::int64_t a = tokens.front().start;
        std::int64_t b = tokens.front().end;
        // The words need not be in time order: 500 to 800 followed by 200 to 400 gives 200 to 800.
        for (const auto& token : tokens) {
            a = std::min(a, token.start);
            b = std::max(b, token.end);
        }
        // A word may begin before zero, and the range is cut there: -50 to 300 becomes 0 to 300.
        a = std::max<std::int64_t>(a, 0);
        b = std::max<std::int64_t>(b, 0);
        store.setEditRange(PodcastCore::EditRange{std::min(a, b), std::max(a, b)});
    }
    // The set keeps each track once; the first word's track becomes the primary one.
    std::set<Base::UUID> tracks;
    for (const auto& token : tokens)
        tracks.insert(token.trackID);
    store.selection().setSelectedTrack(tokens.front().trackID);
    store.selection().setSelectedTracks(std::move(tracks));
    store.selection().setSelectedClip(std::nullopt);
}

void deleteTranscriptTokens(StudioStore& store, const std::vector<TranscriptToken>& tokens) {
    if (!store.canEdit() || tokens.empty())
        return;
    Session next;
    try {
        next = PodcastCore::TranscriptEdits::deletingUnchecked(tokens, store.session());
        // Markers anchored to a deleted word go with it, since their word is no longer there to
        // review.
        std::vector<ReviewMarker> markers;
        for (const auto& marker : std::as_const(next).reviewMarkers)
            if (std::none_of(tokens.begin(), tokens.end(),
                             [&](const TranscriptToken& token) { return anchors(marker, token); }))
                markers.push_back(marker);
        next.reviewMarkers = std::move(markers);
        // Runs last because it takes the session before and after the edit, and the second must
        // already hold the deletions.
        next = PodcastCore::EditGroupEdits::followingDeletions(store.session(), next);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return;
    }
    // Worked out here so that the callback captures a plain number and does not depend on the
    // caller's token list. Words starting at 12000 and 9000 give 9000.
    std::int64_t earliest = tokens.front().start;
    for (const auto& token : tokens)
        earliest = std::min(earliest, token.start);
    StudioStore* self = &store;
    // Validated before the hand-over to playback, like every other edit of the clips.
    store.commit(std::move(next), {.validate = true,
                                   .prepare = true,
                                   .grouped = true,
                                   .respectGroups = true,
                                   .whenEditable = false,
                                   .message = std::string(removed),
                                   .published = [self, earliest] {
                                       // The selected clip and the edit range may refer to what
                                       // was just removed, so both are cleared. During playback
                                       // the playhead is left where it is.
                                       self->selection().setSelectedClip(std::nullopt);
                                       self->setEditRange(std::nullopt);
                                       if (!self->isPlaying())
                                           self->setCursor(earliest);
                                   }});
}

void correctTranscriptToken(StudioStore& store, const TranscriptToken& token, const std::string& text) {
    if (!store.canEdit())
        return;
    Session next;
    try {
        next = PodcastCore::TranscriptEdits::correcting(token, text, store.session());
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return;
    }
    // A correction that changes nothing ends here, without a commit or a status message.
    if (next == store.session())
        return;
    // The key is the same for repeated corrections of one word and differs between words. Only
    // text changes, hence no effect on the audio.
    store.commit(std::move(next), {.key = "transcript-" + token.wordID.text(),
                                   .affectsAudio = false,
                                   .whenEditable = false,
                                   .message = std::string(corrected)});
}

void reviewTranscriptBoundary(StudioStore& store, const TranscriptToken& token) {
    if (!store.canEdit())
        return;
    const auto& markers = store.session().reviewMarkers;
    // Only an undecided marker is reused; if the word's earlier markers are all decided, a new one
    // is added.
    const auto pending = std::find_if(markers.begin(), markers.end(), [&](const ReviewMarker& marker) {
        return anchors(marker, token) && marker.decision == PodcastCore::ReviewDecision::pending;
    });
    std::optional<Base::UUID> focus;
    if (pending != markers.end()) {
        focus = pending->id;
    } else {
        Session next = store.session();
        ReviewMarker marker =
            ReviewMarker::make(PodcastCore::AutopilotStageKind::transcription, token.trackID, token.start,
                               token.end, PodcastCore::ReviewReason::analysis,
                               "Einzelwortgrenze in gemeinsam erkanntem Segment prüfen: " + token.text);
        marker.sourceWordID = token.wordID;
        marker.sourceClipID = token.clipID;
        // The id is kept before the marker is moved into the session copy, because the sheet needs
        // it after the commit.
        focus = marker.id;
        next.reviewMarkers.push_back(std::move(marker));
        // A refused commit must not open the sheet, as the focused marker would not exist in the
        // session.
        if (!store.commit(std::move(next), {.affectsAudio = false, .whenEditable = false}))
            return;
    }
    AutopilotDisplay& display = autopilotDisplay(store);
    // The sheet opens at that word's row.
    display.setReviewFocus(focus);
    display.setShowReview(true);
    studioStatus(store).setStatus(boundaryHint);
}

} // namespace KorvelPodcast::TranscriptTokenCommands
