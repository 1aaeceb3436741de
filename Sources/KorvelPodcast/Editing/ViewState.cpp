// The editor's view state: zoom, edit mode, ruler unit, lane heights, and the track dialogs.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Store/EditingDialogs.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

#include <cmath>
#include <string>

namespace KorvelPodcast {

namespace {

constexpr double minimumHeight = 64;
constexpr double maximumHeight = 640;
constexpr double defaultHeight = 222;
// Counted in bytes, not letters: in UTF-8 a name made of umlauts reaches it at 250.
constexpr std::size_t nameByteLimit = 500;

// Strips blanks at both ends and keeps those inside. Text of blanks alone comes back empty, which
// renameTrack treats as no new name.
std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

} // namespace

void Editing::setZoom(StudioStore& store, double scale, std::optional<std::int64_t> at) {
    // The scale goes first, so the focus that follows works with the new zoom.
    timelineState(store).setZoom(scale);
    store.focusTimeline(at ? *at : store.cursor());
}

void Editing::zoomToRange(StudioStore& store, const PodcastCore::EditRange& range) {
    const std::int64_t length = range.upper - range.lower;
    // A range without length would divide by zero below and ask for an infinite zoom.
    if (length == 0)
        return;
    // A range from 96,000 to 576,000 is 480,000 long, which makes 10 and a scale of 70; the focus
    // then goes to its middle, 336,000.
    timelineState(store).setZoom(700.0 / (double(length) / 48'000.0));
    store.focusTimeline(range.lower + length / 2);
}

void Editing::setMode(StudioStore& store, PodcastCore::EditMode mode) {
    if (!store.canEdit())
        return;
    timelineState(store).setEditMode(mode);
    studioStatus(store).setStatus(
        mode == PodcastCore::EditMode::slip
            ? "Slip · freie Positionen; Löschen lässt die Zeit stehen."
            : "Shuffle · Schnitt, Trim und Einfügen verschieben nachfolgende Clips auf den ausgewählten "
              "Spuren.");
}

void Editing::setRulerUnit(StudioStore& store, PodcastCore::TimelineRulerUnit unit) {
    // Changes one field of a copy and stores the whole set, so the other preferences keep their
    // values. Unlike the edit mode, this does not depend on canEdit.
    PodcastCore::WorkflowPreferences preferences = store.workflow();
    preferences.rulerUnit = unit;
    store.setWorkflow(preferences);
}

void Editing::setTrackHeight(StudioStore& store, const Base::UUID& id, double height) {
    if (!store.canEdit())
        return;
    // A height of 30 becomes 64 and 1000 becomes 640. NaN would pass through min and max
    // unchanged, so it and the infinities are caught first and give the default.
    const double value =
        std::isfinite(height) ? std::max(std::min(height, maximumHeight), minimumHeight) : defaultHeight;
    PodcastCore::Session next = store.session();
    for (auto& track : next.tracks) {
        if (!(std::as_const(track).id == id))
            continue;
        // An unchanged height ends here, so no commit is made for it.
        if (std::as_const(track).displayHeight == value)
            return;
        track.displayHeight = value;
        store.commit(std::move(next), {.affectsAudio = false, .validate = false});
        // The loop must not go on, because the session it walks has just been moved away.
        return;
    }
}

void Editing::newTrackDialog(StudioStore& store) {
    if (!store.canEdit())
        return;
    EditingDialogs::NewTrack dialog;
    dialog.monoTitle = "Mono · " + std::to_string(store.session().monoCount()) + "/8";
    dialog.stereoTitle = "Stereo · " + std::to_string(store.session().stereoCount()) + "/4";
    dialog.monoEnabled = store.session().canAddTrack(1);
    dialog.stereoEnabled = store.session().canAddTrack(2);
    // Index 0 is mono and 1 is stereo, the same coding that the answer uses below. With mono full,
    // the dialog opens on stereo.
    dialog.preselected = dialog.monoEnabled ? 0 : 1;
    auto chosen = store.editingDialogs().newTrack(dialog);
    // The dialog's own event loop may have let a job start meanwhile.
    if (!chosen || !store.canEdit())
        return;
    // Turns the dialog's index into a channel count: 0 gives 1, 1 gives 2.
    Editing::addTrack(store, *chosen == 0 ? 1 : 2);
}

void Editing::renameTrack(StudioStore& store, const Base::UUID& id) {
    // Looks the track up afresh at each call. A pointer kept across the dialog could dangle, since
    // the session may change while the dialog is open.
    auto current = [&]() -> const PodcastCore::Track* {
        for (const auto& track : std::as_const(store.session()).tracks)
            if (track.id == id)
                return &track;
        return nullptr;
    };
    if (!store.canEdit() || current() == nullptr)
        return;
    auto typed = store.editingDialogs().renameTrack(current()->name);
    if (!typed || !store.canEdit() || current() == nullptr)
        return;
    std::string name = trimmed(*typed);
    // The same bound as chapter names: a pasted megabyte never enters the document.
    if (name.empty() || name.size() > nameByteLimit)
        return;
    updateTrack(store, id, "name", [&](PodcastCore::Track& track) { track.name = name; });
}

} // namespace KorvelPodcast
