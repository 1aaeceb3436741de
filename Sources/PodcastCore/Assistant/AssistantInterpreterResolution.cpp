// The one gate every step passes before it is planned, previewed or run: the studio lock, the command's
// needs, then the step's own ranges and the studio state, completed from the context.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace PodcastCore::AssistantInterpreter {

namespace {

using ErrorKind = AssistantError::Kind;

// The longest 64-bit value, the negative minimum, takes 20 characters, so the 24-byte buffer
// cannot run out and the error code of to_chars can be ignored. No terminator is written, so the
// string is built from the two pointers.
std::string decimal(std::int64_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    return std::string(buffer, end);
}

// Inclusive; not a number is outside every range.
bool within(double value, ClosedRange range) {
    return value >= range.lower && value <= range.upper;
}

// Marked noreturn because callers use it as a bare statement after a failed test and rely on
// nothing after it running with the bad value.
[[noreturn]] void outOfRange(std::string message) {
    throw AssistantError(ErrorKind::outOfRange, std::move(message));
}

// Turns looked-up ids back into an explicit track list, keeping their order. A step built from it
// names fixed tracks and no longer depends on what is selected later.
AssistantTracks idList(const std::vector<Base::UUID>& ids) {
    std::vector<AssistantTrackRef> refs;
    refs.reserve(ids.size());
    for (const auto& id : ids)
        refs.push_back(AssistantTrackRef::id(id));
    return AssistantTracks::list(std::move(refs));
}

void checkFade(double ms) {
    if (!within(ms, AssistantLimits::fadeMilliseconds))
        outOfRange("Fades sind 1 ms bis 10 s lang, nicht " + number(ms) + " ms.");
}

void checkAddTracks(const AssistantStep::AddTracks& add, const AssistantContext& context) {
    // Ruling out counts below 1 here also keeps the subtractions further down from growing past
    // their limits.
    if ((add.channels != 1 && add.channels != 2) || add.count < 1)
        outOfRange("Mindestens eine Spur anlegen.");
    const bool mono = add.channels == 1;
    // Mono and stereo tracks have separate limits and are counted separately; the session total is
    // tested afterwards.
    const std::int64_t limit = mono ? AssistantLimits::monoTracks : AssistantLimits::stereoTracks;
    const std::int64_t existing = mono ? context.monoCount : context.stereoCount;
    // Counts from the host may be anything; compare without overflowing.
    if (add.count > limit || existing > limit - add.count)
        outOfRange("Maximal " + decimal(limit) + " " + (mono ? "Monospuren" : "Stereospuren") +
                   ". Vorhanden: " + decimal(existing) + ", möglich: noch " +
                   decimal(std::max<std::int64_t>(existing > limit ? 0 : limit - existing, 0)) + ".");
    // The count is already known to lie between 1 and the limit for its kind, so the subtraction
    // is harmless. A request can fit its own kind and still fail here, because mono and stereo
    // tracks share this total.
    if (context.trackCount > AssistantLimits::totalTracks - add.count)
        outOfRange("Maximal " + decimal(AssistantLimits::totalTracks) + " Spuren je Session.");
}

AssistantStep resolvePauses(const AssistantStep& step, const AssistantContext& context) {
    // Works on a copy of the settings; the step itself stays as ordered, since the scope question
    // below is built from it.
    PauseSettings s = std::get<AssistantStep::ShortenPauses>(step.value).settings;
    if (!within(s.minimumSeconds, AssistantLimits::pauseMinimumSeconds))
        outOfRange("Gekürzt werden Pausen ab 0,5 s bis 30 s, nicht ab " + number(s.minimumSeconds) + " s.");
    if (!within(s.targetSeconds, AssistantLimits::pauseTargetSeconds))
        outOfRange("Die Zielpause liegt zwischen 0,2 und 5 s, nicht bei " + number(s.targetSeconds) + " s.");
    // Each value can be within its own range and the pair still be unusable. Equal values are
    // refused too: a minimum of 2 s with a target of 2 s would leave a 2 s pause as it is.
    if (!(s.minimumSeconds > s.targetSeconds))
        outOfRange("Die Zielpause (" + number(s.targetSeconds) +
                   " s) muss kürzer sein als die Mindestlänge (" + number(s.minimumSeconds) + " s).");
    if (!within(s.thresholdDB, AssistantLimits::pauseThresholdDB))
        outOfRange("Die Schwelle liegt zwischen −70 und −20 dBFS, nicht bei " + signedLevel(s.thresholdDB) +
                   " dBFS.");
    // A range whose ends coincide has no length and counts as no selection.
    const bool marked = context.range && context.range->lower != context.range->upper;
    // The order of these cases decides the scope. A demand for the selection comes first and
    // overwrites any range already in the settings; a stated range comes next and wins even if
    // wholeSession is set.
    if (s.selectionOnly) {
        if (!marked)
            throw AssistantError(ErrorKind::missingContext,
                                 "„Pausen kürzen in der Auswahl“ braucht einen ausgewählten Zeitbereich.");
        s.range = context.range;
    } else if (s.range) {
        // A range the order said stays its scope.
    } else if (!s.wholeSession && marked) {
        // The order named no scope, yet a range is marked, so either reading is possible. The user
        // is asked instead of the code choosing one.
        throw scopeQuestion(step, context);
    } else {
        // Reached when the whole session was asked for or nothing is marked; the step then carries
        // no range.
        s.range.reset();
    }
    return AssistantStep::shortenPauses(std::move(s));
}

AssistantStep resolveTranscription(const AssistantStep::Transcribe& step, const AssistantContext& context) {
    if (context.transcriptionRunning)
        throw AssistantError(ErrorKind::notAllowed, "Eine Transkription läuft bereits.");
    const AssistantTracks& tracks = step.tracks;
    auto ids = trackIDs(tracks, context, true);
    // Gives null for an id that the context does not list; both users below treat that like a
    // track without clips.
    auto info = [&](const Base::UUID& id) -> const AssistantContext::TrackInfo* {
        for (const auto& t : context.tracks)
            if (t.id == id)
                return &t;
        return nullptr;
    };
    // With nothing selected, the ids were not picked by the user one by one, so tracks without
    // clips are dropped quietly. Tracks that were named or really selected are kept, and one
    // without clips refuses the step. If A has clips and B has none, naming both fails, while the
    // unselected case goes on with A.
    if (std::holds_alternative<AssistantTracks::Selected>(tracks.value) && context.selectedTracks.empty())
        std::erase_if(ids, [&](const Base::UUID& id) {
            const auto* t = info(id);
            return !t || !t->hasClips;
        });
    // The test for empty is needed because all_of is true for an empty list, which would let a
    // step with no tracks through.
    const bool usable = !ids.empty() && std::all_of(ids.begin(), ids.end(), [&](const Base::UUID& id) {
        const auto* t = info(id);
        return t && t->hasClips;
    });
    if (!usable)
        throw AssistantError(ErrorKind::missingContext,
                             "Zum Transkribieren braucht jede gewählte Spur Audioclips.");
    return AssistantStep::transcribe(idList(ids), step.range);
}

// A pairing left open becomes a question whose options are the completed requests.
AssistantStep resolveSpeaker(const AssistantSpeakerFollowRequest& request, const AssistantContext& context) {
    // speakerSettings reports an incomplete pairing by throwing a gap. Only that type is
    // translated here; other errors pass on to the caller unchanged.
    try {
        auto resolved = request;
        resolved.resolved = speakerSettings(request, context);
        return AssistantStep::speakerFollow(std::move(resolved));
    } catch (const AssistantSpeakerGap& gap) {
        AssistantMissing missing;
        missing.prompt = gap.prompt;
        missing.slot = gap.slot;
        // Each option holds a full step made from its own request, so choosing one needs no
        // merging with the original order.
        for (const auto& [title, r] : gap.options)
            missing.options.emplace_back(title, std::vector<AssistantStep>{AssistantStep::speakerFollow(r)});
        if (gap.open)
            missing.open = AssistantStep::speakerFollow(*gap.open);
        throw missing;
    }
}

} // namespace

// Returns a completed copy or throws: AssistantError for a refusal, AssistantMissing where a
// speaker pairing is open. The given step is never changed.
AssistantStep resolve(const AssistantStep& step, const AssistantContext& context) {
    // Comes before all other checks, so a locked studio is reported even if the step is faulty as
    // well. The recording flag merely picks the message.
    if (!context.canEdit)
        throw AssistantError(ErrorKind::notAllowed,
                             context.isRecording
                                 ? "Während der Aufnahme ist der Assistent gesperrt."
                                 : "Gerade läuft ein anderer Vorgang. Danach erneut versuchen.");
    const auto& spec = step.spec();
    require(spec.needs, context, spec.title);
    return std::visit(
        [&](const auto& value) -> AssistantStep {
            using T = std::decay_t<decltype(value)>;
            using S = AssistantStep;
            // The branches must be if constexpr, since each reads members that only its own
            // alternative has. A newly added alternative without a branch compiles and lands in
            // the final else, where it passes unchecked.
            if constexpr (std::is_same_v<T, S::Editor>) {
                // A session without tracks is refused too, because none_of is true for an empty
                // list.
                if (value.command == ShortcutCommand::record &&
                    std::none_of(context.tracks.begin(), context.tracks.end(),
                                 [](const auto& t) { return t.armed; }))
                    throw AssistantError(
                        ErrorKind::missingContext,
                        "Keine Spur ist aufnahmebereit. Zum Beispiel „Nimm auf Spur 1 auf“.");
                return step;
            } else if constexpr (std::is_same_v<T, S::Fades> || std::is_same_v<T, S::Crossfades>) {
                checkFade(value.milliseconds);
                return step;
            } else if constexpr (std::is_same_v<T, S::AddTracks>) {
                checkAddTracks(value, context);
                return step;
            } else if constexpr (std::is_same_v<T, S::RenameTrack>) {
                Base::UUID id = trackID(value.track, context);
                return S::renameTrack(AssistantTrackRef::id(id),
                                      validName(value.name, AssistantLimits::trackNameLength, "Spurnamen"));
            } else if constexpr (std::is_same_v<T, S::SetFlag>) {
                // Runs before the ids are looked up, so it sees the track references as they were
                // ordered.
                askTracks(step, value.tracks, context);
                return S::setFlag(value.flag, value.on, idList(trackIDs(value.tracks, context, false)));
            } else if constexpr (std::is_same_v<T, S::TrackVolume>) {
                // The level is tested before the tracks, so nobody is asked about tracks for a
                // step that would be refused anyway.
                if (!within(value.decibels, AssistantLimits::trackDecibels))
                    outOfRange("Spurpegel liegen zwischen −60 und +6 dB, nicht " +
                               signedLevel(value.decibels) + " dB.");
                askTracks(step, value.tracks, context);
                return S::trackVolume(value.decibels, idList(trackIDs(value.tracks, context, false)));
            } else if constexpr (std::is_same_v<T, S::Seek>) {
                checkTime(value.seconds, context);
                return step;
            } else if constexpr (std::is_same_v<T, S::SelectRange>) {
                // The ends may come in either order: from 90 to 30 becomes 30 to 90, and the
                // returned step carries them sorted.
                const double lo = std::min(value.from, value.to), hi = std::max(value.from, value.to);
                // The shortest range is one millisecond, so 12.0 to 12.0005 is refused. The
                // negated comparison also catches an end that is not a number, whichever side it
                // is on.
                if (!(hi - lo >= 0.001))
                    outOfRange("Anfang und Ende des Bereichs sind gleich.");
                // Both ends: a range must not begin before the session does.
                checkTime(lo, context);
                checkTime(hi, context);
                return S::selectRange(lo, hi, idList(trackIDs(value.tracks, context, true)));
            } else if constexpr (std::is_same_v<T, S::SetTitle>) {
                return S::setTitle(validName(value.title, AssistantLimits::titleLength, "Sessiontitel"));
            } else if constexpr (std::is_same_v<T, S::AddChapter>) {
                // A chapter without a name is allowed and passes as it is; validName sees only
                // names that were given.
                if (!value.name)
                    return step;
                return S::addChapter(validName(*value.name, AssistantLimits::chapterNameLength, chapterNoun));
            } else if constexpr (std::is_same_v<T, S::Normalize>) {
                if (!within(value.peakDB, AssistantLimits::normalizeDBFS))
                    outOfRange("Das Normalisierungsziel liegt zwischen −24 und 0 dBFS, nicht " +
                               signedLevel(value.peakDB) + " dBFS.");
                return step;
            } else if constexpr (std::is_same_v<T, S::ShortenPauses>) {
                // Takes the whole step, not just its value, because the scope question needs it.
                return resolvePauses(step, context);
            } else if constexpr (std::is_same_v<T, S::Transcribe>) {
                return resolveTranscription(value, context);
            } else if constexpr (std::is_same_v<T, S::StripSilence>) {
                return S::stripSilence(resolveSilence(value.settings, context));
            } else if constexpr (std::is_same_v<T, S::RemoveFillers>) {
                return S::removeFillers(resolveFillers(value.settings, context));
            } else if constexpr (std::is_same_v<T, S::SpeakerFollow>) {
                return resolveSpeaker(value.request, context);
            } else {
                // Export values pass as ordered; the run checks them against the export settings.
                return step;
            }
        },
        step.value);
}

// Returns a copy in which every reference equal to the first argument is exchanged for the second.
// Steps that hold no such reference come back unchanged.
AssistantStep replacing(const AssistantTrackRef& ref, const AssistantTrackRef& with,
                        const AssistantStep& step) {
    AssistantStep out = step;
    // Acts on explicit lists only; other forms, such as the current selection, hold no single
    // references to exchange. Entries are not merged: replacing 1 with 2 in the list 1, 2 gives 2,
    // 2.
    auto swap = [&](AssistantTracks& tracks) {
        if (auto* list = std::get_if<std::vector<AssistantTrackRef>>(&tracks.value))
            for (auto& r : *list)
                if (r == ref)
                    r = with;
    };
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, AssistantStep::RenameTrack>) {
                if (value.track == ref)
                    value.track = with;
            } else if constexpr (std::is_same_v<T, AssistantStep::SetFlag> ||
                                 std::is_same_v<T, AssistantStep::TrackVolume> ||
                                 std::is_same_v<T, AssistantStep::SelectRange> ||
                                 std::is_same_v<T, AssistantStep::Transcribe>) {
                swap(value.tracks);
            } else if constexpr (std::is_same_v<T, AssistantStep::StripSilence> ||
                                 std::is_same_v<T, AssistantStep::RemoveFillers>) {
                swap(value.settings.tracks);
            } else if constexpr (std::is_same_v<T, AssistantStep::SpeakerFollow>) {
                // A speaker request can mention a track in its links, its open tracks and its
                // skipped tracks. All three are updated together, otherwise the old reference
                // would survive in one of them.
                for (auto& link : value.request.links)
                    if (link.track == ref)
                        link.track = with;
                for (auto* refs : {&value.request.openTracks, &value.request.skipped})
                    for (auto& r : *refs)
                        if (r == ref)
                            r = with;
            }
        },
        out.value);
    return out;
}

} // namespace PodcastCore::AssistantInterpreter
