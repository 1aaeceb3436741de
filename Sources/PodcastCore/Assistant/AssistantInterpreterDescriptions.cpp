// The German lines of a plan: one per step, one for the studio the plan starts from, and the step whose
// effect is previewed before the plan runs.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <charconv>

namespace PodcastCore::AssistantInterpreter {

namespace {

// std::string has no operator+ for a string_view before C++26, so each use wraps this in
// std::string first. Lines such as those for recording, fades and crossfades spell the same
// separator inside their own literals, so a change here does not reach them.
constexpr std::string_view dot = " · ";

std::string decimal(std::int64_t n) {
    // The longest 64-bit value, the minimum with its sign, takes 20 characters, so the conversion
    // cannot run out of room. to_chars writes no terminating zero, which is why the string is
    // built from the returned end pointer.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    return std::string(buffer, end);
}

// Takes a position in frames. The cast comes before the division so that fractions of a second
// survive: one and a half times sessionRate gives 1.5, not 1.
std::string at(std::int64_t frames) {
    return time(static_cast<double>(frames) / sessionRate);
}

std::string span(const EditRange& range) {
    return at(range.lower) + "–" + at(range.upper);
}

// Wraps plain ids as track references so that labels can name them. Order and duplicates are kept.
AssistantTracks idList(const std::vector<Base::UUID>& ids) {
    std::vector<AssistantTrackRef> refs;
    for (const auto& id : ids)
        refs.push_back(AssistantTrackRef::id(id));
    return AssistantTracks::list(std::move(refs));
}

std::string recordLine(const AssistantContext& context) {
    std::string out = "Aufnahme starten · nimmt auf: ";
    bool first = true;
    for (std::size_t k = 0; k < context.tracks.size(); ++k) {
        if (!context.tracks[k].armed)
            continue;
        // Tracks are numbered from 1 by their place in the whole list, not among the armed ones:
        // with the first and third armed, the line shows numbers 1 and 3.
        out += (first ? "" : ", ") +
               AssistantTrackNames::quoted(static_cast<std::int64_t>(k + 1), context.tracks[k].name);
        first = false;
    }
    return out;
}

// A pause is where no heard track speaks, and its cut moves every track: a track not heard is named, since
// what it holds there is cut unheard.
std::string pauseLine(const PauseSettings& s, const AssistantContext& context) {
    // An explicit range wins over selectionOnly; the whole session is named only when neither is
    // set.
    std::string scope = s.range ? "Bereich " + span(*s.range) : s.selectionOnly ? "Auswahl" : "ganze Session";
    std::string unheard;
    // A track without clips is left out even if it was skipped, since a cut removes nothing from
    // it. The skipped text doubles as flag and as the reason shown in brackets.
    for (std::size_t k = 0; k < context.tracks.size(); ++k)
        if (context.tracks[k].hasClips && !context.tracks[k].skipped.empty())
            unheard += (unheard.empty() ? "" : ", ") +
                       AssistantTrackNames::quoted(static_cast<std::int64_t>(k + 1), context.tracks[k].name) +
                       " (" + context.tracks[k].skipped + ")";
    return "Pausen über " + number(s.minimumSeconds) + " s auf " + number(s.targetSeconds) + " s kürzen" +
           std::string(dot) + scope + (unheard.empty() ? "" : std::string(dot) + "gemessen ohne " + unheard) +
           std::string(dot) + "Schwelle " + signedLevel(s.thresholdDB) + " dBFS";
}

std::string speakerLine(const AssistantSpeakerFollowRequest& request, const AssistantContext& context) {
    std::string out = "Video folgt Audio";
    // Everything below is read from the resolved settings, so an unresolved request gets the bare
    // title.
    if (!request.resolved)
        return out;
    const SpeakerFollowSettings& s = *request.resolved;
    auto part = [&](const std::string& p) { out += std::string(dot) + p; };
    std::string links;
    // The audio to camera pairs are collected first and added as one part, so commas separate the
    // pairs while the dot separates the settings.
    for (const auto& link : s.links)
        links += (links.empty() ? "" : ", ") + label(AssistantTrackRef::id(link.audioTrack), context) +
                 " → " + cameraLabel(link.cameraTrack, context);
    if (!s.links.empty())
        part(links);
    if (s.manualCamera)
        part("Totale " + cameraLabel(*s.manualCamera, context));
    part("Hold " + number(s.holdSeconds) + " s");
    part("Schwelle " + signedLevel(s.thresholdDB) + " dBFS");
    part("Abstand " + number(s.dominanceDB) + " dB");
    part("Attack " + number(s.attackSeconds) + " s");
    // Overlap has its own switch and must be both present and enabled. The two optional times
    // below are shown as soon as they hold a value, even zero.
    if (s.overlap && s.overlap->enabled)
        part("Totale bei Doppelsprechen");
    if (s.silenceWideSeconds)
        part("Totale bei Stille über " + number(*s.silenceWideSeconds) + " s");
    if (s.interjectionSeconds)
        part("Zwischenrufe unter " + number(*s.interjectionSeconds) + " s ohne Wechsel");
    return out;
}

} // namespace

std::string exportLine(const AssistantExportRequest& r) {
    std::string out = "Audio exportieren";
    auto part = [&](const std::string& p) { out += std::string(dot) + p; };
    // The format always has a part, with a fallback text when unset; sample rate, bits, bitrate
    // and channels are left out when the request does not set them.
    part(r.format ? std::string(AssistantExportRequest::title(*r.format)) : "Format wie im Exportfenster");
    // The division is done in double: 44100 becomes 44.1, where integer division would give 44.
    if (r.sampleRate)
        part(number(static_cast<double>(*r.sampleRate) / 1000) + " kHz");
    if (r.bits)
        part(decimal(*r.bits) + " Bit");
    if (r.bitrate)
        part(decimal(*r.bitrate) + " kbit/s");
    // Three states: unset adds nothing, true adds mono, false adds stereo. Testing only the value
    // would lose the difference between unset and stereo.
    if (r.mono)
        part(*r.mono ? "Mono" : "Stereo");
    part(r.selectionOnly ? "nur Auswahl" : "ganze Session");
    if (r.separateTracks)
        part("Einzelspuren");
    return out;
}

std::string contextLine(const AssistantContext& context) {
    // A range takes precedence over a selected clip, so with both present only the range is named.
    std::string out = context.range          ? "Bereich " + span(*context.range)
                      : context.clipSelected ? "Clip ausgewählt"
                                             : "Keine Auswahl";
    out += std::string(dot) + "Cursor " + at(context.cursor);
    if (!context.selectedTracks.empty())
        out += std::string(dot) + labels(idList(context.selectedTracks), context);
    return out;
}

// Names, armed tracks, cursor and chapter count come from the context passed in, so the line for a
// later step is only right with the context its predecessors leave behind. The step is worded as
// it stands; nothing is resolved here.
std::string describe(const AssistantStep& step, const AssistantContext& context) {
    // The visitor states its return type because std::visit needs the same one for every
    // alternative, while some branches return a std::string and others a plain literal.
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            using S = AssistantStep;
            if constexpr (std::is_same_v<T, S::Editor>) {
                // Recording is the one editor command with a line of its own, as it also lists the
                // armed tracks; the others show their title.
                if (v.command == ShortcutCommand::record)
                    return recordLine(context);
                return std::string(title(v.command));
            } else if constexpr (std::is_same_v<T, S::Fades>) {
                // Any side other than in or out is worded as both fades.
                const char* what = v.side == AssistantFadeSide::in    ? "Fade-in · "
                                   : v.side == AssistantFadeSide::out ? "Fade-out · "
                                                                      : "Fade-in und Fade-out · ";
                return what + number(v.milliseconds) + " ms · an der Auswahl";
            } else if constexpr (std::is_same_v<T, S::Crossfades>) {
                return "Crossfades · " + number(v.milliseconds) + " ms · an Schnittstellen der Auswahl";
            } else if constexpr (std::is_same_v<T, S::AddTracks>) {
                // Singular or plural follows the count, and any channel number but 1 reads as
                // stereo: count 2 with 2 channels gives "2 Stereospuren anlegen".
                const bool one = v.count == 1;
                const char* noun = v.channels == 1 ? (one ? "Monospur" : "Monospuren")
                                                   : (one ? "Stereospur" : "Stereospuren");
                return decimal(v.count) + " " + noun + " anlegen";
            } else if constexpr (std::is_same_v<T, S::RenameTrack>) {
                return label(v.track, context) + " in „" + v.name + "“ umbenennen";
            } else if constexpr (std::is_same_v<T, S::SetFlag>) {
                return std::string(title(v.flag)) + (v.on ? " ein" : " aus") + std::string(dot) +
                       labels(v.tracks, context);
            } else if constexpr (std::is_same_v<T, S::TrackVolume>) {
                return "Pegel " + signedLevel(v.decibels) + " dB" + std::string(dot) +
                       labels(v.tracks, context);
            } else if constexpr (std::is_same_v<T, S::Seek>) {
                return "Cursor auf " + time(v.seconds);
            } else if constexpr (std::is_same_v<T, S::SelectRange>) {
                // These bounds are already in seconds and go straight to time; passing them
                // through span would divide them by the session rate.
                return "Bereich " + time(v.from) + "–" + time(v.to) + " auswählen" + std::string(dot) +
                       labels(v.tracks, context);
            } else if constexpr (std::is_same_v<T, S::SetTitle>) {
                return "Sessiontitel „" + v.title + "“";
            } else if constexpr (std::is_same_v<T, S::AddChapter>) {
                // Without a name the chapter gets the next number: with three chapters in the
                // context it is "Kapitel 4".
                const std::string name = v.name ? *v.name : "Kapitel " + decimal(context.chapterCount + 1);
                return "Kapitel „" + name + "“ am Cursor (" + at(context.cursor) + ")";
            } else if constexpr (std::is_same_v<T, S::Normalize>) {
                return "Auswahl auf " + signedLevel(v.peakDB) + " dBFS Peak normalisieren";
            } else if constexpr (std::is_same_v<T, S::ExportAudio>) {
                return exportLine(v.request);
            } else if constexpr (std::is_same_v<T, S::ShortenPauses>) {
                return pauseLine(v.settings, context);
            } else if constexpr (std::is_same_v<T, S::SpeakerFollow>) {
                return speakerLine(v.request, context);
            } else if constexpr (std::is_same_v<T, S::Transcribe>) {
                const std::string range = v.range ? std::string(dot) + "Bereich " + span(*v.range) : "";
                return "Transkription starten" + range + std::string(dot) + labels(v.tracks, context);
            } else if constexpr (std::is_same_v<T, S::SaveProject>) {
                return "Projekt sichern";
            } else if constexpr (std::is_same_v<T, S::InvertPhase>) {
                return "Phase der Auswahl invertieren";
            } else if constexpr (std::is_same_v<T, S::SyncAudio>) {
                return "Audio synchronisieren · nur sichere Treffer";
            } else if constexpr (std::is_same_v<T, S::OpenAudioSync>) {
                return "Audio Sync öffnen";
            } else if constexpr (std::is_same_v<T, S::OpenSpeakerFollow>) {
                return "„Video folgt Audio“ öffnen";
            } else if constexpr (std::is_same_v<T, S::ImportAudio>) {
                return "Audio-Import öffnen";
            } else if constexpr (std::is_same_v<T, S::StripSilence>) {
                return silenceLine(v.settings, context);
            } else {
                // The last branch takes whatever the others did not match. The assertion depends
                // on T, so a new step type without a branch of its own stops the build instead of
                // being worded as a filler order.
                static_assert(std::is_same_v<T, S::RemoveFillers>);
                return fillerLine(v.settings, context);
            }
        },
        step.value);
}

// Returns the step resolved against the studio as it will be when that step's turn comes, not as
// it is now. No value means that there is nothing to preview or that the preview could not be
// worked out.
std::optional<AssistantStep> previewStep(const AssistantPlan& plan, const AssistantContext& context) {
    const auto index = plan.previewIndex();
    if (!index || *index >= plan.steps.size())
        return std::nullopt;
    // The earlier steps are played through on a copy, so the caller's context stays as it was.
    AssistantContext c = context;
    try {
        // Each step is resolved against the context left by those before it. With index 2, steps 0
        // and 1 are resolved and applied in turn, then step 2 is resolved against the result; a
        // changed order could resolve it against the wrong state.
        for (std::size_t p = 0; p < *index; ++p)
            c = c.applying(resolve(plan.steps[p], c));
        return resolve(plan.steps[*index], c);
    } catch (...) {
        // Whatever resolving or applying throws ends in no preview, so a failure in an earlier
        // step also suppresses it and no exception reaches the caller from here.
        return std::nullopt;
    }
}

} // namespace PodcastCore::AssistantInterpreter
