// Speaker-follow settings from a request: the stored settings with the order's pairings, wide camera and
// values applied, range checks, the questions for what is still open, then the checks of the result.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <algorithm>

namespace PodcastCore::AssistantInterpreter {

namespace {

using Request = AssistantSpeakerFollowRequest;
using ErrorKind = AssistantError::Kind;
using Slot = AssistantQuestion::Slot;

// Both bounds belong to the range, so a value equal to either limit passes. NaN fails both
// comparisons and is refused like a value that is too large.
bool within(double value, ClosedRange range) {
    return value >= range.lower && value <= range.upper;
}

// Does not return, so the code after a call can rely on the condition that led to it being false.
[[noreturn]] void fail(ErrorKind kind, std::string message) {
    throw AssistantError(kind, std::move(message));
}

// The pointer leads into context.tracks and holds only as long as that list is unchanged. An id
// that is not in the session gives nullptr, which callers use as the test for a track that is
// gone.
const AssistantContext::TrackInfo* track(const Base::UUID& id, const AssistantContext& context) {
    for (const auto& t : context.tracks)
        if (t.id == id)
            return &t;
    return nullptr;
}

// Looks at the speaker pairings alone. The wide camera sits in manualCamera, so a caller asking
// whether a camera is taken at all has to compare that too.
bool isLinkCamera(std::int64_t camera, const SpeakerFollowSettings& s) {
    return std::any_of(s.links.begin(), s.links.end(),
                       [&](const SpeakerCameraLink& l) { return l.cameraTrack == camera; });
}

bool isLinkTrack(const Base::UUID& id, const SpeakerFollowSettings& s) {
    return std::any_of(s.links.begin(), s.links.end(),
                       [&](const SpeakerCameraLink& l) { return l.audioTrack == id; });
}

// Speakers and wide camera share one limit: two links and a wide camera count 3, three links
// without one count 3 as well.
std::size_t cameraCount(const SpeakerFollowSettings& s) {
    return s.links.size() + (s.manualCamera ? 1 : 0);
}

// Candidates keep the order of context.cameras. Without a wide camera the comparison with the
// empty manualCamera is true for each id, so it rules nothing out.
std::vector<std::int64_t> freeCameras(const SpeakerFollowSettings& s, const AssistantContext& context) {
    std::vector<std::int64_t> out;
    for (const auto& c : context.cameras)
        if (c.usable && !isLinkCamera(c.id, s) && s.manualCamera != c.id)
            out.push_back(c.id);
    return out;
}

// Takes the request by value, so several options can be built from one base without seeing each
// other's links.
Request withLink(Request r, AssistantTrackRef track, AssistantCameraRef camera) {
    r.links.push_back({std::move(track), std::move(camera)});
    return r;
}

// Throws the first open question as an AssistantSpeakerGap and returns normally when nothing is
// open. The order is fixed: cameras named without a track, tracks named without a camera, the
// guided walk through the tracks, then the wide camera. Each option carries a whole request with
// that answer filled in, so one round asks one question and the next round starts from the request
// chosen.
void askSpeakerGaps(const Request& request, const SpeakerFollowSettings& settings, bool asking,
                    const AssistantContext& context) {
    const auto free = freeCameras(settings, context);
    for (const auto& r : request.openCameras) {
        const std::int64_t c = cameraID(r, context);
        // A camera that already has a speaker or is the wide one, perhaps from the stored
        // settings, needs no question.
        if (isLinkCamera(c, settings) || settings.manualCamera == c)
            continue;
        AssistantSpeakerGap gap{"Welche Spur gehört zu " + cameraLabel(c, context) + "?",
                                Slot::speakerTrack(r),
                                {},
                                std::nullopt};
        const Request answered = request.answered(r);
        // Positions count from 1 over all tracks, including those not offered. With clips on the
        // first and third track only, the options are numbered 1 and 3, not 1 and 2.
        auto option = [&](std::size_t position, const AssistantContext::TrackInfo& info) {
            return std::pair{AssistantTrackNames::option(static_cast<std::int64_t>(position), info.name),
                             withLink(answered, AssistantTrackRef::id(info.id), r)};
        };
        for (std::size_t p = 0; p < context.tracks.size(); ++p) {
            const auto& info = context.tracks[p];
            if (info.hasClips && !isLinkTrack(info.id, settings))
                gap.options.push_back(option(p + 1, info));
        }
        // The wide camera is an answer here too, so the question has at least one option even when
        // each track with clips is already paired.
        Request wide = answered;
        wide.wide = r;
        gap.options.emplace_back("Totale", std::move(wide));
        throw gap;
    }
    for (const auto& t : request.openTracks) {
        const Base::UUID u = trackID(t, context);
        if (isLinkTrack(u, settings))
            continue;
        AssistantSpeakerGap gap{"Welche Kamera zeigt " + label(AssistantTrackRef::id(u), context) + "?",
                                Slot::speakerCamera(t),
                                {},
                                std::nullopt};
        for (const auto c : free)
            gap.options.emplace_back(cameraOption(c, context),
                                     withLink(request.answered(t), t, AssistantCameraRef::number(c)));
        throw gap;
    }
    // Another camera is asked for only while at most two are taken, because the later check allows
    // three. The walk also ends once no usable camera is left to offer.
    if (asking && cameraCount(settings) <= 2 && !free.empty()) {
        std::vector<Base::UUID> skipped;
        for (const auto& s : request.skipped) {
            try {
                skipped.push_back(trackID(s, context));
            } catch (...) {
                // A skipped track that is gone or unclear only stays unasked.
            }
        }
        for (const auto& info : context.tracks) {
            if (!info.hasClips || isLinkTrack(info.id, settings) ||
                std::find(skipped.begin(), skipped.end(), info.id) != skipped.end())
                continue;
            // The guided flag keeps the walk going. After the first answer request.links is no
            // longer empty, and without the flag readSpeakerSettings would take the order as
            // complete and not ask about the second track.
            Request g = request;
            g.guided = true;
            g.resolved.reset();
            const auto k = AssistantTrackRef::id(info.id);
            AssistantSpeakerGap gap{
                "Welche Kamera zeigt " + label(k, context) + "?", Slot::speakerCamera(k), {}, g};
            for (const auto c : free)
                gap.options.emplace_back(cameraOption(c, context),
                                         withLink(g, k, AssistantCameraRef::number(c)));
            // Declining has to be remembered in the request, or the next round would find the same
            // unpaired track first and ask the same question again.
            Request none = g;
            none.skipped.push_back(k);
            gap.options.emplace_back("Keine Kamera", std::move(none));
            throw gap;
        }
    }
    // Overlap needs a wide camera only with two or more speakers. With a single speaker and no
    // silence setting this returns without a question, and the check in readSpeakerSettings
    // refuses the overlap.
    const bool forOverlap = settings.overlap && settings.overlap->enabled && settings.links.size() > 1;
    if ((!forOverlap && !settings.silenceWideSeconds) || settings.manualCamera)
        return;
    AssistantSpeakerGap gap{forOverlap ? "Welche Kamera soll bei gleichzeitigem Sprechen laufen?"
                                       : "Welche Kamera zeigt bei Stille die Totale?",
                            Slot::wideCamera(),
                            {},
                            std::nullopt};
    for (const auto c : free) {
        Request r = request;
        r.wide = AssistantCameraRef::number(c);
        gap.options.emplace_back(cameraOption(c, context), std::move(r));
    }
    // Declining the wide camera must switch off each setting that calls for it. If overlap and
    // silence both wait for one and only overlap were cleared, the next round would ask again
    // because of the silence.
    Request without = request;
    if (forOverlap)
        without.overlap = false;
    if (settings.silenceWideSeconds)
        without.silenceWide = AssistantOption::off();
    gap.options.emplace_back("Ohne Totale", std::move(without));
    throw gap;
}

// Works on a copy of the stored settings and lays the request over it. Values out of range are
// refused first, then open questions are thrown, and the checks of the whole come last, so a
// missing wide camera can be asked for before it counts as an error.
SpeakerFollowSettings readSpeakerSettings(const Request& request, const AssistantContext& context) {
    const std::optional<SpeakerFollowSettings>& stored = context.speakerFollow;
    SpeakerFollowSettings s = stored.value_or(SpeakerFollowSettings{});
    // Pairings of tracks that no longer exist go before asking is worked out. If no other pairing
    // is left, the guided questions start as they do without stored settings.
    std::erase_if(s.links, [&](const SpeakerCameraLink& l) { return !track(l.audioTrack, context); });
    // Has to be read before the request's links are merged in, since after that s.links is no
    // longer empty for an order with pairings.
    const bool asking = s.links.empty() && (request.links.empty() || request.guided);
    for (const auto& link : request.links) {
        const Base::UUID u = trackID(link.track, context);
        const std::int64_t c = cameraID(link.camera, context);
        // A new pairing replaces the old ones of both its track and its camera. With track 1 on
        // camera 1 and track 2 on camera 2, "track 1 on camera 2" removes both and leaves that
        // single link.
        std::erase_if(s.links,
                      [&](const SpeakerCameraLink& l) { return l.audioTrack == u || l.cameraTrack == c; });
        if (s.manualCamera == c)
            s.manualCamera.reset();
        s.links.push_back({u, c});
    }
    // Applied after the links, so a camera named both for a speaker and as the wide one ends up as
    // the wide one. Its speaker link is removed, which keeps a camera from holding both roles.
    if (request.wide) {
        const std::int64_t c = cameraID(*request.wide, context);
        std::erase_if(s.links, [&](const SpeakerCameraLink& l) { return l.cameraTrack == c; });
        s.manualCamera = c;
    }
    auto position = [&](const SpeakerCameraLink& l) {
        for (std::size_t p = 0; p < context.tracks.size(); ++p)
            if (context.tracks[p].id == l.audioTrack)
                return p;
        return context.tracks.size();
    };
    // Puts the links in the order of the session's tracks, whatever order they were said in. A
    // track not found would get the position after the last one.
    std::stable_sort(
        s.links.begin(), s.links.end(),
        [&](const SpeakerCameraLink& a, const SpeakerCameraLink& b) { return position(a) < position(b); });

    // A value left out keeps the stored one. One outside the range is refused rather than moved to
    // the nearest limit, and the same goes for the three values below.
    if (const auto x = request.holdSeconds) {
        if (!within(*x, SpeakerFollowSettings::holdRange))
            fail(ErrorKind::outOfRange,
                 "Hold (Mindestbilddauer) liegt zwischen 0,5 und 10 s, nicht bei " + number(*x) + " s.");
        s.holdSeconds = *x;
    }
    if (const auto x = request.attackSeconds) {
        if (!within(*x, SpeakerFollowSettings::attackRange))
            fail(ErrorKind::outOfRange, "Attack liegt zwischen 0,1 und 2 s, nicht bei " + number(*x) + " s.");
        s.attackSeconds = *x;
    }
    if (const auto x = request.thresholdDB) {
        if (!within(*x, SpeakerFollowSettings::thresholdRange))
            fail(ErrorKind::outOfRange, "Die Sprachschwelle liegt zwischen −72 und −12 dBFS, nicht bei " +
                                            signedLevel(*x) + " dBFS.");
        s.thresholdDB = *x;
    }
    if (const auto x = request.dominanceDB) {
        if (!within(*x, SpeakerFollowSettings::dominanceRange))
            fail(ErrorKind::outOfRange,
                 "Der Pegelabstand liegt zwischen 0 und 18 dB, nicht bei " + number(*x) + " dB.");
        s.dominanceDB = *x;
    }
    // Three cases: not said leaves overlap as stored, false removes it, and true switches it on
    // while keeping the other stored overlap values.
    if (request.overlap) {
        if (!*request.overlap) {
            s.overlap.reset();
        } else {
            SpeakerOverlapSettings o = s.overlap.value_or(SpeakerOverlapSettings{});
            o.enabled = true;
            s.overlap = o;
        }
    }
    if (const auto& option = request.silenceWide) {
        if (const auto* on = std::get_if<AssistantOption::On>(&option->value)) {
            // The said value comes first, then the stored one, then the default. "On" without a
            // number therefore keeps a stored 5 s. The range check below covers whichever of the
            // three was chosen.
            const double x = on->value.value_or(stored && stored->silenceWideSeconds
                                                    ? *stored->silenceWideSeconds
                                                    : SpeakerFollowSettings::defaultSilenceWideSeconds);
            if (!within(x, SpeakerFollowSettings::silenceWideRange))
                fail(ErrorKind::outOfRange,
                     "Die Totale bei Stille gilt für Stille von 1 bis 30 s, nicht ab " + number(x) + " s.");
            s.silenceWideSeconds = x;
        } else {
            s.silenceWideSeconds.reset();
        }
    }
    if (const auto& option = request.interjections) {
        if (const auto* on = std::get_if<AssistantOption::On>(&option->value)) {
            const double x = on->value.value_or(stored && stored->interjectionSeconds
                                                    ? *stored->interjectionSeconds
                                                    : SpeakerFollowSettings::defaultInterjectionSeconds);
            if (!within(x, SpeakerFollowSettings::interjectionRange))
                fail(ErrorKind::outOfRange,
                     "Zwischenrufe sind 0,3 bis 5 s kurz, nicht unter " + number(x) + " s.");
            s.interjectionSeconds = x;
        } else {
            s.interjectionSeconds.reset();
        }
    }

    // Throws while something is open, so the checks below see settings for which no question is
    // left.
    askSpeakerGaps(request, s, asking, context);

    // Reached when there was nothing to ask about, for instance when no track has clips or no
    // camera is free.
    if (s.links.empty())
        fail(ErrorKind::missingContext,
             "Welche Spur gehört zu welcher Kamera? Beispiel: „Spur 1 auf Kamera 1 "
             "und Spur 2 auf Kamera 2“. Oder „Video folgt Audio öffnen“.");
    // Stored pairings are checked along with the new ones, because a track may have lost its clips
    // since they were saved. usableCamera is called for its check; its result is not used.
    for (const auto& link : s.links) {
        const auto* info = track(link.audioTrack, context);
        if (!info || !info->hasClips)
            fail(ErrorKind::missingContext,
                 label(AssistantTrackRef::id(link.audioTrack), context) + " hat keine Audioclips.");
        usableCamera(link.cameraTrack, context);
    }
    if (s.manualCamera)
        usableCamera(*s.manualCamera, context);
    if (cameraCount(s) > 3)
        fail(ErrorKind::outOfRange,
             "Höchstens drei Kameras: drei Sprecher oder zwei Sprecher und eine Totale.");
    if (s.overlap && s.overlap->enabled && (!s.manualCamera || s.links.size() < 2))
        fail(ErrorKind::missingContext, "Die Totale bei Doppelsprechen braucht zwei zugeordnete Sprecher und "
                                        "eine Totale, z. B. „Totale ist Kamera 3“.");
    if (s.silenceWideSeconds && !s.manualCamera)
        fail(ErrorKind::missingContext,
             "Die Totale bei Stille braucht eine Totale, z. B. „Totale ist Kamera 3“.");
    // Gives whatever validate() throws the same error type as the checks above, keeping its text.
    try {
        s.validate();
    } catch (const std::exception& e) {
        fail(ErrorKind::outOfRange, e.what());
    }
    return s;
}

} // namespace

// An unclear camera name surfaces while the settings are read and becomes a question here. Each
// option is the original request with that reference replaced by a camera number, so the rest of
// the order survives the answer. Other errors and gaps pass through untouched.
SpeakerFollowSettings speakerSettings(const Request& request, const AssistantContext& context) {
    try {
        return readSpeakerSettings(request, context);
    } catch (const AssistantCameraAmbiguity& a) {
        AssistantSpeakerGap gap{
            "Welche Kamera ist mit „" + a.name + "“ gemeint?", Slot::choice(), {}, std::nullopt};
        for (const auto c : a.candidates)
            gap.options.emplace_back(cameraOption(c, context),
                                     request.replacingCamera(a.ref, AssistantCameraRef::number(c)));
        throw gap;
    }
}

} // namespace PodcastCore::AssistantInterpreter
