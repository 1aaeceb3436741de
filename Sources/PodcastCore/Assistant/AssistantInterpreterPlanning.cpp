// The planning of an order's steps: shape checks, then a walk against a running forecast in which a step
// that needs an answer becomes a question carrying the whole corrected step list.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <algorithm>
#include <charconv>

namespace PodcastCore::AssistantInterpreter {

namespace {

// An int64 needs at most 20 characters with its sign, so the buffer always has room. to_chars
// writes no terminating zero, hence the string is built from both ends.
std::string decimal(std::int64_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    return std::string(buffer, end);
}

// Track numbers start at 1. A number outside the list gives an empty name instead of reading past
// it.
std::string trackName(std::int64_t number, const AssistantContext& forecast) {
    if (number < 1 || number > static_cast<std::int64_t>(forecast.tracks.size()))
        return {};
    return forecast.tracks[static_cast<std::size_t>(number - 1)].name;
}

AssistantError notAllowed(std::string message, std::optional<std::int64_t> step = std::nullopt) {
    return AssistantError(AssistantError::Kind::notAllowed, message, step);
}

// Checks that need only the step list, before anything is resolved. The order matters: the limit
// comes before the walk over the registry, and an empty list ends here, so the later code can rely
// on at least one step.
std::optional<AssistantError> shapeFailure(const std::vector<AssistantStep>& steps, std::string_view text) {
    if (steps.empty())
        return notUnderstood(text);
    if (steps.size() > static_cast<std::size_t>(AssistantLimits::steps))
        return notAllowed("Höchstens " + decimal(AssistantLimits::steps) + " Schritte in einem Auftrag.");
    // A step that stands alone is fine as the only one, so this is asked only from two steps on.
    if (steps.size() >= 2)
        for (const auto& step : steps) {
            const auto& spec = AssistantRegistry::spec(step.id());
            if (spec.standsAlone())
                return notAllowed("„" + spec.title + "“ geht nur als einzelner Befehl.");
        }
    // Looks at every step but the last. Written as p + 1 < size, so that no subtraction can wrap
    // around; the number in the message counts from 1.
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
    // One earlier step with the edit effect is enough, wherever it stands before p. Without one,
    // no question is raised here.
    for (std::size_t i = 0; i < p; ++i)
        editedBefore = editedBefore || AssistantRegistry::spec(steps[i].id()).effect == AssistantEffect::edit;
    if (!editedBefore)
        return;
    auto now = *fillers;
    now.settings.review = false;
    auto first = *fillers;
    first.settings.review = true;
    // Each option holds only the replacement for this step; plan() puts the steps before and after
    // around it when it catches the throw.
    AssistantMissing missing;
    missing.prompt = "Soll ich die Füllwörter gleich entfernen oder dir zuerst die Vorschläge zeigen?";
    missing.slot = AssistantQuestion::Slot::fillerMode();
    missing.options.emplace_back("Gleich entfernen", std::vector<AssistantStep>{AssistantStep{now}});
    missing.options.emplace_back("Zuerst die Vorschläge zeigen",
                                 std::vector<AssistantStep>{AssistantStep{first}});
    throw missing;
}

// Splits the order around step p: with three steps and p = 1, before holds the first, open the
// second and after the third. p must be a valid index. The steps go in as the order gave them, not
// as resolved.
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

// Each option is the whole order again, with ref replaced by a track number in step p only. The
// names shown come from the forecast, so a track added or renamed by an earlier step appears as it
// will be by then.
void trackOptions(AssistantQuestion& q, const std::vector<AssistantStep>& steps, std::size_t p,
                  const AssistantTrackRef& ref, const std::vector<std::int64_t>& numbers,
                  const AssistantContext& forecast) {
    for (const auto n : numbers)
        q.options.emplace_back(AssistantTrackNames::option(n, trackName(n, forecast)),
                               withStep(steps, p, replacing(ref, AssistantTrackRef::number(n), steps[p])));
}

// A range whose two ends are equal marks nothing, so it counts the same as no range.
bool marked(const AssistantContext& context) {
    return context.range && context.range->lower != context.range->upper;
}

// A cleanup step whose scope the order leaves open (the scope question asks it while a range is marked), or
// one kept to the marked range.
bool scopeOpen(const AssistantStep& step) {
    if (const auto* s = std::get_if<AssistantStep::StripSilence>(&step.value))
        return !s->settings.selectionOnly && !s->settings.wholeSession && !s->settings.range;
    if (const auto* f = std::get_if<AssistantStep::RemoveFillers>(&step.value))
        return !f->settings.selectionOnly && !f->settings.wholeSession && !f->settings.range;
    return false;
}

// Counts ShortenPauses too, which scopeOpen leaves out: it can use up the marked range, but its
// own scope is never treated as open there.
bool onSelection(const AssistantStep& step) {
    if (const auto* s = std::get_if<AssistantStep::StripSilence>(&step.value))
        return s->settings.selectionOnly;
    if (const auto* f = std::get_if<AssistantStep::RemoveFillers>(&step.value))
        return f->settings.selectionOnly;
    if (const auto* p = std::get_if<AssistantStep::ShortenPauses>(&step.value))
        return p->settings.selectionOnly;
    return false;
}

} // namespace

// Walks the steps in order, each one resolved, checked and described against the forecast left by
// those before it. The first step that needs an answer or fails ends the walk, and the lines
// gathered so far are dropped. Only when every step passes does a plan come back.
AssistantOutcome plan(const std::vector<AssistantStep>& steps, std::string_view text,
                      const AssistantContext& context, const Check& check) {
    if (auto failure = shapeFailure(steps, text))
        return AssistantOutcome::failure(std::move(*failure));
    const bool several = steps.size() > 1;
    // With several steps the position in the order, counted from 1, replaces any number the error
    // carries; a single step keeps the error's own, which may be none.
    auto stepNumber = [&](std::size_t p, std::optional<std::int64_t> own) {
        return several ? std::optional<std::int64_t>(static_cast<std::int64_t>(p + 1)) : own;
    };
    AssistantPlan out;
    out.text = std::string(text);
    // The plan keeps the steps as given. The resolved form serves only the check, the line and the
    // forecast.
    out.steps = steps;
    AssistantContext forecast = context;
    // For example, a first step on the selection that closes gaps leaves the forecast without a
    // range. A silence step after it that names no scope then fails as incomplete with step number
    // 2. The original context must have had a marked range, or there was none to lose.
    for (std::size_t p = 0; p < steps.size(); ++p) {
        // "Füllwörter entfernen und Stille entfernen" on the marked range: the step before has left no range
        // marked, so an open scope would quietly become the whole session.
        if (p > 0 && marked(context) && !marked(forecast) && scopeOpen(steps[p]) &&
            std::any_of(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(p), onSelection))
            return AssistantOutcome::failure(AssistantError(
                AssistantError::Kind::incomplete,
                "Nach „" + steps[p - 1].spec().title + "“ ist kein Bereich mehr markiert. Für „" +
                    steps[p].spec().title + "“ „in der gesamten Session“ dazusagen, oder den Bereich neu "
                    "markieren und es als eigenen Auftrag sagen.",
                stepNumber(p, std::nullopt)));
        try {
            // Stands inside the try because it throws its question, and before resolve so that the
            // open mode is settled first.
            askFillerMode(steps, p);
            const AssistantStep r = resolve(steps[p], forecast);
            if (check)
                check(r, forecast);
            // Described before the forecast moves on, since the line has to speak of the state the
            // step starts from.
            out.lines.push_back(describe(r, forecast));
            forecast = forecast.applying(r);
        } catch (const AssistantAmbiguity& a) {
            auto q = question(steps, p, text);
            q.prompt = "Welche Spur ist mit „" + a.name + "“ gemeint?";
            q.slot = AssistantQuestion::Slot::choice();
            trackOptions(q, steps, p, a.ref, a.candidates, forecast);
            return AssistantOutcome::question(std::move(q));
        } catch (const AssistantNearMiss& m) {
            auto q = question(steps, p, text);
            q.prompt = "Keine Spur heißt „" + m.name + "“. Meinst du " +
                       AssistantTrackNames::quoted(m.suggestion, trackName(m.suggestion, forecast)) + "?";
            q.slot = AssistantQuestion::Slot::confirmName();
            // The suggestion leads the options, as the prompt names it; the other candidates
            // follow in their given order.
            std::vector<std::int64_t> numbers{m.suggestion};
            numbers.insert(numbers.end(), m.others.begin(), m.others.end());
            trackOptions(q, steps, p, m.ref, numbers, forecast);
            return AssistantOutcome::question(std::move(q));
        } catch (const AssistantMissing& m) {
            auto q = question(steps, p, text);
            q.prompt = m.prompt;
            q.slot = m.slot;
            // A throw may bring its own version of the open step, which then takes the place of
            // the one from the list.
            if (m.open)
                q.open = *m.open;
            // The option's steps take the place of step p, whether one or several: from A,
            // fillers, B each option becomes A, the chosen form, B.
            for (const auto& option : m.options) {
                auto all = q.before;
                all.insert(all.end(), option.steps.begin(), option.steps.end());
                all.insert(all.end(), q.after.begin(), q.after.end());
                q.options.emplace_back(option.title, std::move(all));
            }
            return AssistantOutcome::question(std::move(q));
        } catch (const AssistantError& e) {
            // Built anew only to set the step number; kind and message stay the same.
            return AssistantOutcome::failure(AssistantError(e.kind, e.message(), stepNumber(p, e.step)));
        } catch (const std::exception& e) {
            // Other exceptions become a failure too, so that one thrown while a step is worked on
            // doesn't reach the caller. The catch for any type has to remain the last handler.
            return AssistantOutcome::failure(
                AssistantError(AssistantError::Kind::failed, e.what(), stepNumber(p, std::nullopt)));
        } catch (...) {
            return AssistantOutcome::failure(AssistantError(AssistantError::Kind::failed,
                                                            "Der Schritt konnte nicht geprüft werden.",
                                                            stepNumber(p, std::nullopt)));
        }
    }
    // Taken from the starting context, not the forecast: it describes where the order begins,
    // while the lines tell what each step does from there.
    out.context = contextLine(context);
    return AssistantOutcome::plan(std::move(out));
}

} // namespace PodcastCore::AssistantInterpreter
