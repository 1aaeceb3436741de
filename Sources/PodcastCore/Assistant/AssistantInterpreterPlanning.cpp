// The planning of an order's steps: shape checks, then a walk against a running forecast in which a step
// that needs an answer becomes a question carrying the whole corrected step list.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <charconv>

namespace PodcastCore::AssistantInterpreter {

namespace {

std::string decimal(std::int64_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    return std::string(buffer, end);
}

std::string trackName(std::int64_t number, const AssistantContext& forecast) {
    if (number < 1 || number > static_cast<std::int64_t>(forecast.tracks.size()))
        return {};
    return forecast.tracks[static_cast<std::size_t>(number - 1)].name;
}

bool sameRef(const AssistantTrackRef& a, const AssistantTrackRef& b) {
    if (const auto* x = std::get_if<AssistantTrackRef::Name>(&a.value)) {
        const auto* y = std::get_if<AssistantTrackRef::Name>(&b.value);
        return y && x->value == y->value;
    }
    return a.value.index() == b.value.index() && a == b;
}

// The step with one track reference put in the place of another, wherever the step names tracks.
AssistantStep replacing(const AssistantTrackRef& ref, const AssistantTrackRef& with,
                        const AssistantStep& step) {
    AssistantStep out = step;
    auto inList = [&](AssistantTracks& tracks) {
        if (auto* list = std::get_if<std::vector<AssistantTrackRef>>(&tracks.value))
            for (auto& r : *list)
                if (sameRef(r, ref))
                    r = with;
    };
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, AssistantStep::RenameTrack>) {
                if (sameRef(value.track, ref))
                    value.track = with;
            } else if constexpr (std::is_same_v<T, AssistantStep::SetFlag> ||
                                 std::is_same_v<T, AssistantStep::TrackVolume> ||
                                 std::is_same_v<T, AssistantStep::SelectRange> ||
                                 std::is_same_v<T, AssistantStep::Transcribe>) {
                inList(value.tracks);
            } else if constexpr (std::is_same_v<T, AssistantStep::StripSilence> ||
                                 std::is_same_v<T, AssistantStep::RemoveFillers>) {
                inList(value.settings.tracks);
            } else if constexpr (std::is_same_v<T, AssistantStep::SpeakerFollow>) {
                for (auto& link : value.request.links)
                    if (sameRef(link.track, ref))
                        link.track = with;
                for (auto* refs : {&value.request.openTracks, &value.request.skipped})
                    for (auto& r : *refs)
                        if (sameRef(r, ref))
                            r = with;
            }
        },
        out.value);
    return out;
}

AssistantError notAllowed(std::string message, std::optional<std::int64_t> step = std::nullopt) {
    return AssistantError(AssistantError::Kind::notAllowed, message, step);
}

std::optional<AssistantError> shapeFailure(const std::vector<AssistantStep>& steps, std::string_view text) {
    if (steps.empty())
        return notUnderstood(text);
    if (steps.size() > static_cast<std::size_t>(AssistantLimits::steps))
        return notAllowed("Höchstens " + decimal(AssistantLimits::steps) + " Schritte in einem Auftrag.");
    if (steps.size() >= 2)
        for (const auto& step : steps) {
            const auto& spec = AssistantRegistry::spec(step.id());
            if (spec.standsAlone())
                return notAllowed("„" + spec.title + "“ geht nur als einzelner Befehl.");
        }
    for (std::size_t p = 0; p + 1 < steps.size(); ++p) {
        const auto& spec = AssistantRegistry::spec(steps[p].id());
        if (spec.mustBeLast())
            return notAllowed("„" + spec.title + "“ geht nur als letzter Schritt.",
                              static_cast<std::int64_t>(p + 1));
    }
    return std::nullopt;
}

// A filler step with its review left open after an editing step: whether to cut at once is asked here.
void askFillerMode(const std::vector<AssistantStep>& steps, std::size_t p) {
    const auto* fillers = std::get_if<AssistantStep::RemoveFillers>(&steps[p].value);
    if (!fillers || fillers->settings.review)
        return;
    bool editedBefore = false;
    for (std::size_t i = 0; i < p; ++i)
        editedBefore = editedBefore || AssistantRegistry::spec(steps[i].id()).effect == AssistantEffect::edit;
    if (!editedBefore)
        return;
    auto now = *fillers;
    now.settings.review = false;
    auto first = *fillers;
    first.settings.review = true;
    AssistantMissing missing;
    missing.prompt = "Soll ich die Füllwörter gleich entfernen oder dir zuerst die Vorschläge zeigen?";
    missing.slot = AssistantQuestion::Slot::fillerMode();
    missing.options.emplace_back("Gleich entfernen", std::vector<AssistantStep>{AssistantStep{now}});
    missing.options.emplace_back("Zuerst die Vorschläge zeigen",
                                 std::vector<AssistantStep>{AssistantStep{first}});
    throw missing;
}

// Resolution, description and the forecast after a step join with their own readers; until then a
// step runs as ordered, its line is its registry title and the forecast stays the studio before the order.
AssistantStep resolvedStep(const AssistantStep& step, const AssistantContext&) {
    return step;
}
std::string line(const AssistantStep& step, const AssistantContext&) {
    return AssistantRegistry::spec(step.id()).title;
}
AssistantContext after(const AssistantContext& forecast, const AssistantStep&) {
    return forecast;
}
std::string contextSummary(const AssistantContext&) {
    return {};
}

AssistantQuestion question(const std::vector<AssistantStep>& steps, std::size_t p, std::string_view text) {
    AssistantQuestion q;
    q.text = std::string(text);
    q.before.assign(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(p));
    q.open = steps[p];
    q.after.assign(steps.begin() + static_cast<std::ptrdiff_t>(p + 1), steps.end());
    return q;
}

std::vector<AssistantStep> withStep(const std::vector<AssistantStep>& steps, std::size_t p,
                                    AssistantStep step) {
    auto out = steps;
    out[p] = std::move(step);
    return out;
}

void trackOptions(AssistantQuestion& q, const std::vector<AssistantStep>& steps, std::size_t p,
                  const AssistantTrackRef& ref, const std::vector<std::int64_t>& numbers,
                  const AssistantContext& forecast) {
    for (const auto n : numbers)
        q.options.emplace_back("Spur " + decimal(n) + " · " + trackName(n, forecast),
                               withStep(steps, p, replacing(ref, AssistantTrackRef::number(n), steps[p])));
}

} // namespace

AssistantOutcome plan(const std::vector<AssistantStep>& steps, std::string_view text,
                      const AssistantContext& context, const Check& check) {
    if (auto failure = shapeFailure(steps, text))
        return AssistantOutcome::failure(std::move(*failure));
    const bool several = steps.size() > 1;
    auto stepNumber = [&](std::size_t p, std::optional<std::int64_t> own) {
        return several ? std::optional<std::int64_t>(static_cast<std::int64_t>(p + 1)) : own;
    };
    AssistantPlan out;
    out.text = std::string(text);
    out.steps = steps;
    AssistantContext forecast = context;
    for (std::size_t p = 0; p < steps.size(); ++p) {
        try {
            askFillerMode(steps, p);
            const AssistantStep r = resolvedStep(steps[p], forecast);
            if (check)
                check(r, forecast);
            out.lines.push_back(line(r, forecast));
            forecast = after(forecast, r);
        } catch (const AssistantAmbiguity& a) {
            auto q = question(steps, p, text);
            q.prompt = "Welche Spur ist mit „" + a.name + "“ gemeint?";
            q.slot = AssistantQuestion::Slot::choice();
            trackOptions(q, steps, p, a.ref, a.candidates, forecast);
            return AssistantOutcome::question(std::move(q));
        } catch (const AssistantNearMiss& m) {
            auto q = question(steps, p, text);
            q.prompt = "Keine Spur heißt „" + m.name + "“. Meinst du Spur " + decimal(m.suggestion) + " „" +
                       trackName(m.suggestion, forecast) + "“?";
            q.slot = AssistantQuestion::Slot::confirmName();
            std::vector<std::int64_t> numbers{m.suggestion};
            numbers.insert(numbers.end(), m.others.begin(), m.others.end());
            trackOptions(q, steps, p, m.ref, numbers, forecast);
            return AssistantOutcome::question(std::move(q));
        } catch (const AssistantMissing& m) {
            auto q = question(steps, p, text);
            q.prompt = m.prompt;
            q.slot = m.slot;
            if (m.open)
                q.open = *m.open;
            for (const auto& option : m.options) {
                auto all = q.before;
                all.insert(all.end(), option.steps.begin(), option.steps.end());
                all.insert(all.end(), q.after.begin(), q.after.end());
                q.options.emplace_back(option.title, std::move(all));
            }
            return AssistantOutcome::question(std::move(q));
        } catch (const AssistantError& e) {
            return AssistantOutcome::failure(AssistantError(e.kind, e.message(), stepNumber(p, e.step)));
        } catch (const std::exception& e) {
            return AssistantOutcome::failure(
                AssistantError(AssistantError::Kind::failed, e.what(), stepNumber(p, std::nullopt)));
        } catch (...) {
            return AssistantOutcome::failure(AssistantError(AssistantError::Kind::failed,
                                                            "Der Schritt konnte nicht geprüft werden.",
                                                            stepNumber(p, std::nullopt)));
        }
    }
    out.context = contextSummary(context);
    return AssistantOutcome::plan(std::move(out));
}

} // namespace PodcastCore::AssistantInterpreter
