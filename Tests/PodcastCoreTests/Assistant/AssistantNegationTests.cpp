// One scope rule for negation, and one check after a question: a negation beside a track is read as the
// exception "außer", one bound to nothing is refused; an answered question plans nothing the order did
// not say, even where an option would.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;

namespace {

AssistantContext studio(const char* guest = "Gast") {
    AssistantContext c;
    const char* names[] = {"Moderator", guest, "Musik", "Atmo"};
    for (std::uint8_t k = 0; k < 4; ++k)
        c.tracks.push_back({TestSupport::fixedID(static_cast<std::uint8_t>(k + 1)), names[k], 1, k < 3, false});
    c.duration = 48000 * 600;
    c.hasAudio = true;
    c.monoCount = 4;
    c.trackCount = 4;
    return c;
}

std::optional<std::string> read(const std::string& order) {
    try {
        return negationsRead(order, studio());
    } catch (const AssistantError&) {
        return std::nullopt;
    }
}

} // namespace

TEST(AssistantNegation, BesideATrackIsItsExceptionAndBoundToNothingIsRefused) {
    const struct {
        const char* order;
        std::optional<std::string> read; // none: refused
    } cases[] = {
        {"Stille entfernen, nicht beim Gast", "Stille entfernen außer beim Gast"},
        {"Stille entfernen den Gast nicht", "Stille entfernen außer den Gast"},
        {"Stille entfernen, aber nicht auf Spur 2 und 3", "Stille entfernen außer auf Spur 2 und 3"},
        {"Füllwörter entfernen mit Ausnahme von Spur 1", "Füllwörter entfernen außer Spur 1"},
        {"Stille entfernen und Spur 2 auslassen", "Stille entfernen außer Spur 2"},
        {"Stille entfernen, Spur 2 ausgenommen", "Stille entfernen außer Spur 2"},
        {"remove silence but not track 2", "remove silence außer track 2"},
        {"Stille entfernen, auf keinen Fall beim Gast", "Stille entfernen außer beim Gast"},
        // Particles between the track and its negation.
        {"Stille entfernen, den Gast lieber nicht", "Stille entfernen außer den Gast"},
        {"Stille entfernen, Spur 2 dann doch nicht", "Stille entfernen außer Spur 2"},
        {"Stille entfernen und den Gast bitte auslassen", "Stille entfernen außer den Gast"},
        // A track said with a number word, as the voice hears it.
        {"Stille entfernen, nicht bei Spur zwei", "Stille entfernen außer bei Spur zwei"},
        {"Stille entfernen, Spur zwei doch nicht", "Stille entfernen außer Spur zwei"},
        {"Stille entfernen doch nicht", std::nullopt},
        // A switch or a correction the negation belongs to stays as said.
        {"Spur 3 nicht stumm", "Spur 3 nicht stumm"},
        {"Spur 2 nicht mehr solo", "Spur 2 nicht mehr solo"},
        {"nicht 50 sondern 70 ms", "nicht 50 sondern 70 ms"},
        {"Stille entfernen außer Spur 2", "Stille entfernen außer Spur 2"},
        {"Stille entfernen auf keinen Fall", std::nullopt},
        {"Stille entfernen nicht jetzt", std::nullopt},
        {"Stille entfernen nicht", std::nullopt},
        {"Stille nicht entfernen", std::nullopt},
        {"nicht nicht Spur 2", std::nullopt},
        {"außer nicht Spur 2", std::nullopt},
        {"Stille entfernen ohne nicht Spur 2", std::nullopt},
        {"keine Füllwörter", std::nullopt},
        {"nicht", std::nullopt},
        {"Spur 2 auslassen", "außer Spur 2"},
        {"auslassen", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.order), c.read) << c.order;
    // A new session's guest track is "Gast 1": "beim Gast" names it as the track readers take it.
    EXPECT_EQ(negationsRead("Stille entfernen, nicht beim Gast", studio("Gast 1")), "Stille entfernen außer beim Gast");
    const auto planned = interpret("Stille entfernen, nicht beim Gast", studio("Gast 1"));
    const auto* plan = std::get_if<AssistantPlan>(&planned.value);
    ASSERT_TRUE(plan);
    const auto& strip = std::get<AssistantStep::StripSilence>(plan->steps.at(0).value);
    EXPECT_EQ(strip.settings.tracks, AssistantTracks::list({AssistantTrackRef::number(1), AssistantTrackRef::number(3)}));
}

// Each negation beside a track excludes it, the second of a list too ("nicht X und nicht Y"), before and
// after a scope question; exception words said again without "und" or a comma between, or in another
// clause, stay refused.
TEST(AssistantNegation, EachNegationOfAListExcludesItsTrack) {
    AssistantContext context = studio();
    const std::vector<AssistantTrackRef> musicOnly{AssistantTrackRef::number(3)};
    const auto tracksOf = [](const AssistantStep& step) {
        return std::visit(
            [](const auto& v) -> std::optional<AssistantTracks> {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, AssistantStep::StripSilence> ||
                              std::is_same_v<T, AssistantStep::RemoveFillers>)
                    return v.settings.tracks;
                else if constexpr (std::is_same_v<T, AssistantStep::SetFlag> ||
                                   std::is_same_v<T, AssistantStep::Transcribe>)
                    return v.tracks;
                else
                    return std::nullopt;
            },
            step.value);
    };
    for (const char* order : {"Stille entfernen, aber nicht beim Moderator und nicht beim Gast",
                              "Stille entfernen, nicht beim Moderator, nicht beim Gast",
                              "Stille entfernen, den Moderator nicht und den Gast nicht",
                              "Füllwörter entfernen, Spur 1 auslassen und Spur 2 auslassen",
                              "Stille entfernen mit Ausnahme von Spur 1 und nicht Spur 2",
                              "Füllwörter entfernen ohne Spur 1 und ohne Spur 2",
                              "Transkribiere alles, nicht Spur 1 und nicht Spur 2"}) {
        context.hasSelection = false;
        context.range.reset();
        const auto planned = interpret(order, context);
        const auto* plan = std::get_if<AssistantPlan>(&planned.value);
        const auto* refused = std::get_if<AssistantError>(&planned.value);
        ASSERT_TRUE(plan) << order << ": " << (refused ? refused->message() : "a question");
        ASSERT_EQ(plan->steps.size(), 1u) << order;
        EXPECT_EQ(tracksOf(plan->steps[0]), AssistantTracks::list(musicOnly)) << order;
        // With a selection the scope is asked first; each answer keeps both exclusions.
        context.hasSelection = true;
        context.range = EditRange{60 * 48000, 90 * 48000};
        const auto outcome = interpret(order, context);
        if (const auto* asked = std::get_if<AssistantQuestion>(&outcome.value)) {
            for (const char* reply : {"die erste", "nur den markierten Bereich"}) {
                const auto answered = answer(reply, *asked, context);
                ASSERT_TRUE(answered) << order << " / " << reply;
                const auto* after = std::get_if<AssistantPlan>(&answered->value);
                ASSERT_TRUE(after) << order << " / " << reply;
                EXPECT_EQ(tracksOf(after->steps.back()), AssistantTracks::list(musicOnly))
                    << order << " / " << reply;
            }
        } else {
            const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
            ASSERT_TRUE(plan) << order;
            EXPECT_EQ(tracksOf(plan->steps.back()), AssistantTracks::list(musicOnly)) << order;
        }
    }
    context.hasSelection = false;
    context.range.reset();
    const auto both = interpret("Alle außer Spur 1 und außer Spur 2 stumm", context);
    EXPECT_TRUE(std::holds_alternative<AssistantPlan>(both.value));
    for (const char* order : {"Stille entfernen außer Spur 1 außer Spur 2",
                              "Stille entfernen nicht beim Gast nicht beim Moderator"}) {
        const auto outcome = interpret(order, context);
        const auto* error = std::get_if<AssistantError>(&outcome.value);
        ASSERT_TRUE(error) << order;
        EXPECT_NE(error->message().find("Nur ein „außer“ je Auftrag"), std::string::npos)
            << order << ": " << error->message();
    }
    const auto pauses = interpret("Pausen kürzen, nicht beim Gast und nicht beim Moderator", context);
    const auto* refused = std::get_if<AssistantError>(&pauses.value);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->message().find("„Pausen kürzen“ gilt für alle Spuren zugleich"), std::string::npos)
        << refused->message();
}

// The safety net itself, apart from the builders that bind a said range to a question's options: an option
// that would drop the range said before the question is no plan, whether chosen or answered by its place.
TEST(AssistantNegation, AnAnsweredQuestionPlansNoLessThanTheOrderSaid) {
    const AssistantContext context = studio();
    const auto outcome = interpret("kürze die Pausen zwischen 1:00 und 2:00", context);
    const auto* asked = std::get_if<AssistantQuestion>(&outcome.value);
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked->options.size(), 3u);
    for (const auto& option : asked->options) {
        const auto& pauses = std::get<AssistantStep::ShortenPauses>(option.steps.back().value);
        ASSERT_TRUE(pauses.settings.range);
        EXPECT_EQ(pauses.settings.range->lower, 60 * 48000);
        EXPECT_EQ(pauses.settings.range->upper, 120 * 48000);
    }
    AssistantQuestion dropped = *asked;
    for (auto& option : dropped.options)
        std::get<AssistantStep::ShortenPauses>(option.steps.back().value).settings.range.reset();
    EXPECT_TRUE(std::holds_alternative<AssistantError>(choose(dropped.options[1], dropped, context).value));
    const auto byPlace = answer("die zweite", dropped, context);
    ASSERT_TRUE(byPlace);
    EXPECT_TRUE(std::holds_alternative<AssistantError>(byPlace->value));
    // The same answer to the question as asked plans that minute.
    const auto kept = answer("die zweite", *asked, context);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::holds_alternative<AssistantPlan>(kept->value));
}

// Pause shortening moves every track at once: an exception or a track said to it is refused by its words, and
// the number of a track named is never read as a pause length.
TEST(AssistantNegation, PauseShorteningRefusesTheTracksItsFrameNames) {
    const AssistantContext context = studio();
    const struct {
        const char* order;
        const char* message;
    } cases[] = {
        {"Pausen kürzen außer Spur 2 über 2 s", "„Pausen kürzen“ gilt für alle Spuren zugleich"},
        {"Pausen kürzen, nicht beim Gast, auf 0,3 s", "„Pausen kürzen“ gilt für alle Spuren zugleich"},
        {"Pausen kürzen ohne Spur 3 über 4 s", "„Pausen kürzen“ gilt für alle Spuren zugleich"},
        {"Pausen kürzen auf Spur 3 über 2 s auf 0,5 s", "„Spur 3“ passt nicht zu „Pausen kürzen“"},
    };
    for (const auto& c : cases) {
        const auto outcome = interpret(c.order, context);
        const auto* error = std::get_if<AssistantError>(&outcome.value);
        ASSERT_TRUE(error) << c.order;
        EXPECT_NE(error->message().find(c.message), std::string::npos) << c.order << ": " << error->message();
    }
}

// A negation is read on the order's own words: it plans as the same order said with "außer", with a
// correction too, and what the reader says back quotes the order as said, not "außer" or the corrected text.
TEST(AssistantNegation, IsReadOnTheOrderAsSaid) {
    const AssistantContext context = studio();
    const struct {
        const char* order;
        const char* written; // the same order with the exception written out
    } same[] = {
        {"Stille entfernen, aber nicht beim Gast", "Stille entfernen außer beim Gast"},
        {"Stille entfernen, den Gast nicht", "Stille entfernen außer den Gast"},
        {"Füllwörter entfernen mit Ausnahme von Spur 1 und 2", "Füllwörter entfernen außer Spur 1 und 2"},
        {"Stille entfernen, auf keinen Fall beim Gast", "Stille entfernen außer beim Gast"},
        {"Stille entfernen außer Spur 2, nein Spur 3", "Stille entfernen außer Spur 3"},
        {"Stille entfernen, Spur 2 nicht, nein Spur 3", "Stille entfernen außer Spur 3"},
        {"Stille entfernen, nicht bei Spur 1, nein 2", "Stille entfernen außer bei Spur 2"},
    };
    for (const auto& c : same) {
        const auto got = interpret(c.order, context);
        const auto want = interpret(c.written, context);
        const auto* plan = std::get_if<AssistantPlan>(&got.value);
        const auto* wanted = std::get_if<AssistantPlan>(&want.value);
        ASSERT_TRUE(plan && wanted) << c.order;
        EXPECT_EQ(plan->steps, wanted->steps) << c.order;
    }
    const struct {
        const char* order;
        const char* quoted;
    } messages[] = {
        {"nicht beim Gast", "„nicht beim Gast“ habe ich nicht verstanden"},
        {"Pausen kürzen mit Ausnahme von Spur 1", "„mit Ausnahme von …“ lässt sich dabei nicht einhalten"},
        {"Pausen über 2 s kürzen, den Moderator nicht", "„Moderator nicht“ lässt sich dabei nicht einhalten"},
        {"Pausen kürzen und Spur 2 auslassen", "„Spur 2 auslassen“ lässt sich dabei nicht einhalten"},
        {"Pausen kürzen, auf keinen Fall beim Gast", "„auf keinen Fall …“ lässt sich dabei nicht einhalten"},
        {"Stille entfernen den Gast nicht bitte sofort",
         "In „Stille entfernen den Gast nicht bitte sofort“ habe ich „sofort“ nicht verstanden"},
        {"Spur 2 stumm, nein 3, sofort", "In „Spur 2 stumm, nein 3, sofort“ habe ich „sofort“ nicht verstanden"},
        {"Stile entfernen, nicht beim Gast",
         "„Stile entfernen, nicht beim Gast“ habe ich nicht verstanden. Meintest du „Stille entfernen, nicht beim "
         "Gast“?"},
    };
    for (const auto& c : messages) {
        const auto got = interpret(c.order, context);
        const auto* error = std::get_if<AssistantError>(&got.value);
        ASSERT_TRUE(error) << c.order;
        EXPECT_NE(error->message().find(c.quoted), std::string::npos) << c.order << ": " << error->message();
        EXPECT_EQ(error->message().find("außer"), std::string::npos) << c.order << ": " << error->message();
    }
}

// The same after a question: an order that would ask about the selection, and an answer with a negation of
// its own, quote what was said; the answer plans as its words with "außer" would.
TEST(AssistantNegation, AQuestionAndItsAnswerQuoteWhatWasSaid) {
    AssistantContext selected = studio();
    selected.hasSelection = true;
    selected.range = EditRange{60 * 48000, 90 * 48000};
    selected.selectedTracks = {TestSupport::fixedID(2)};
    const struct {
        const char* order;
        const char* quoted;
    } asked[] = {
        {"Pausen kürzen, den Moderator nicht", "„Moderator nicht“ lässt sich dabei nicht einhalten"},
        {"Pausen kürzen, Spur 2 auslassen", "„Spur 2 auslassen“ lässt sich dabei nicht einhalten"},
        {"Pausen kürzen mit Ausnahme von Spur 1", "„mit Ausnahme von …“ lässt sich dabei nicht einhalten"},
    };
    for (const auto& c : asked) {
        const auto got = interpret(c.order, selected);
        const auto* error = std::get_if<AssistantError>(&got.value);
        ASSERT_TRUE(error) << c.order;
        EXPECT_NE(error->message().find(c.quoted), std::string::npos) << c.order << ": " << error->message();
    }

    const auto silence = interpret("Stille entfernen, nicht beim Gast", selected);
    const auto* scope = std::get_if<AssistantQuestion>(&silence.value);
    ASSERT_TRUE(scope);
    const auto refused = answer("Gesamte Session, nicht die Musik", *scope, selected);
    ASSERT_TRUE(refused);
    const auto* error = std::get_if<AssistantError>(&refused->value);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message().find("In „Gesamte Session, nicht die Musik“ habe ich „nicht“"), std::string::npos)
        << error->message();
    EXPECT_EQ(error->message().find("außer"), std::string::npos) << error->message();

    const AssistantContext context = studio();
    const auto mute = interpret("Stumm schalten", context);
    const auto* which = std::get_if<AssistantQuestion>(&mute.value);
    ASSERT_TRUE(which);
    const auto said = answer("alle, die Musik nicht", *which, context);
    const auto written = answer("alle außer die Musik", *which, context);
    ASSERT_TRUE(said && written);
    const auto* plan = std::get_if<AssistantPlan>(&said->value);
    const auto* wanted = std::get_if<AssistantPlan>(&written->value);
    ASSERT_TRUE(plan && wanted);
    EXPECT_EQ(plan->steps, wanted->steps);
    EXPECT_EQ(plan->text, "Stumm schalten \u2192 alle, die Musik nicht");
    // A name is taken as said, never with a negation in it written out.
    const auto rename = interpret("Benenne Spur 3 um", context);
    const auto* name = std::get_if<AssistantQuestion>(&rename.value);
    ASSERT_TRUE(name);
    ASSERT_EQ(read("Gast nicht Musik"), "Gast außer Musik");
    const auto named = answer("Gast nicht Musik", *name, context);
    ASSERT_TRUE(named);
    const auto* renamed = std::get_if<AssistantPlan>(&named->value);
    ASSERT_TRUE(renamed && renamed->steps.size() == 1);
    EXPECT_EQ(renamed->steps[0], AssistantStep::renameTrack(AssistantTrackRef::number(3), "Gast nicht Musik"));
    const auto lone = answer("Spur 2 nicht", *which, context);
    ASSERT_TRUE(lone && std::holds_alternative<AssistantError>(lone->value));
    EXPECT_EQ(std::get<AssistantError>(lone->value).message(),
              "„Spur 2 nicht“ – außer welchen Spuren? Zum Beispiel „alle außer Spur 2“.");
}

// The round trip holds every step to the exceptions of its clause's frame: the list of tracks after an
// exception is left out, up to where the next clause begins.
TEST(AssistantNegation, TheRoundTripHoldsTheStepsToTheFramesExceptions) {
    const AssistantContext context = studio();
    using Ref = AssistantTrackRef;
    const auto plan = [&](const char* order) {
        const auto outcome = interpret(order, context);
        const auto* p = std::get_if<AssistantPlan>(&outcome.value);
        return p ? p->steps : std::vector<AssistantStep>{};
    };
    const auto steps = plan("Stille entfernen außer Spur 2, dann Spur 3 stumm");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(std::get<AssistantStep::StripSilence>(steps[0].value).settings.tracks,
              AssistantTracks::list({Ref::number(1), Ref::number(3)}));
    const auto three = AssistantTracks::list({Ref::number(3)});
    EXPECT_EQ(steps[1], AssistantStep::setFlag(AssistantTrackFlag::mute, true, three));

    const std::string order = "Stille entfernen außer Spur 2 und 3";
    const auto words = tokens(order);
    const Frame frame = trackFrame(Clause{words, order}, context);
    ASSERT_EQ(frame.exceptions.size(), 1u);
    EXPECT_EQ(frame.exceptions[0].left.size(), 2u);
    SilenceSettings s;
    const std::pair<AssistantTracks, bool> cases[] = {
        {AssistantTracks::list({Ref::number(1)}), true},
        {AssistantTracks::list({Ref::number(1), Ref::number(3)}), false},
        {AssistantTracks::all(), false}};
    for (const auto& [tracks, holds] : cases) {
        s.tracks = tracks;
        EXPECT_EQ(!roundTrip(words, order, {AssistantStep::stripSilence(s)}, context).has_value(), holds);
    }
}

// The frame holds every number said with its unit, apart from the tracks named; the round trip takes a unit
// as read only where it is a value's.
TEST(AssistantNegation, TheFrameHoldsTheValuesSaidWithTheirUnits) {
    const AssistantContext context = studio();
    const std::string order = "Spur 2 auf -6 dB, Pausen über 800 ms, 3 und 1:30";
    const auto words = tokens(order);
    const Frame frame = trackFrame(Clause{words, order}, context);
    using R = Words::Role;
    std::vector<std::tuple<double, std::optional<R>, bool>> values;
    for (const auto& v : frame.values)
        values.emplace_back(v.value, v.unit, v.clock);
    const std::vector<std::tuple<double, std::optional<R>, bool>> expected = {
        {-6, R::decibel, false},
        {800, R::millisecond, false},
        {3, std::nullopt, false},
        {90, std::nullopt, true}};
    EXPECT_EQ(values, expected);

    // "Spur 2 dB": the number before the unit is the track's, so no level was read.
    const std::string muted = "Spur 2 dB stumm";
    const auto mutedWords = tokens(muted);
    const auto step = AssistantStep::setFlag(AssistantTrackFlag::mute, true,
                                             AssistantTracks::list({AssistantTrackRef::number(2)}));
    const auto wrong = roundTrip(mutedWords, muted, {step}, context);
    ASSERT_TRUE(wrong);
    EXPECT_NE(wrong->message().find("die Zahl vor „dB“"), std::string::npos) << wrong->message();
}

// Each clause reads its own exception: it binds the steps of its clause and of later clauses that name no
// tracks, never a clause before it; a second clause's scope is not left to become the whole session after
// the first one was kept to the marked range.
TEST(AssistantNegation, EachClauseHoldsItsOwnException) {
    AssistantContext context = studio();
    using Ref = AssistantTrackRef;
    const auto list = [](std::initializer_list<std::int64_t> numbers) {
        std::vector<Ref> refs;
        for (auto n : numbers)
            refs.push_back(Ref::number(n));
        return AssistantTracks::list(std::move(refs));
    };
    const auto planned = [&](const char* order, std::initializer_list<const char*> replies = {}) {
        auto outcome = interpret(order, context);
        for (const char* reply : replies) {
            const auto* asked = std::get_if<AssistantQuestion>(&outcome.value);
            if (!asked)
                break;
            auto next = answer(reply, *asked, context);
            if (!next)
                break;
            outcome = std::move(*next);
        }
        return outcome;
    };
    const auto mute = [&](std::initializer_list<std::int64_t> n) {
        return AssistantStep::setFlag(AssistantTrackFlag::mute, true, list(n));
    };
    const auto solo = [&](std::initializer_list<std::int64_t> n) {
        return AssistantStep::setFlag(AssistantTrackFlag::solo, true, list(n));
    };
    {
        const auto outcome = planned("Spur 2 stumm und Stille entfernen außer beim Gast");
        const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->steps.size(), 2u);
        EXPECT_EQ(plan->steps[0], mute({2}));
        EXPECT_EQ(std::get<AssistantStep::StripSilence>(plan->steps[1].value).settings.tracks, list({1, 3}));
    }
    {
        const auto outcome =
            planned("Alle Spuren stumm außer Spur 1, danach alle Spuren solo außer Spur 2 und Spur 3");
        const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->steps, (std::vector<AssistantStep>{mute({2, 3, 4}), solo({1, 4})}));
    }
    {
        const auto outcome =
            planned("Stille entfernen außer beim Gast und Füllwörter entfernen außer beim Moderator",
                    {"gleich entfernen"});
        const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->steps.size(), 2u);
        EXPECT_EQ(std::get<AssistantStep::StripSilence>(plan->steps[0].value).settings.tracks, list({1, 3}));
        EXPECT_EQ(std::get<AssistantStep::RemoveFillers>(plan->steps[1].value).settings.tracks, list({2, 3}));
    }
    {
        const auto outcome = planned("Stille entfernen außer Spur 2 und dann Spur 2 stumm");
        const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->steps.back(), mute({2}));
    }
    const struct {
        const char* order;
        const char* message;
    } refused[] = {
        // A later clause that names no tracks is held to the exception said before it.
        {"Stille entfernen außer beim Gast und dann Füllwörter entfernen",
         "„außer beim Gast“ passt nicht zum Plan: „Füllwörter entfernen“ würde auch Spur „Gast“ "
         "bearbeiten. Soll die Ausnahme auch dafür gelten, sie bei „Füllwörter entfernen“ noch einmal sagen, "
         "sonst dort „auf allen Spuren“ dazusagen."},
        {"Stille entfernen, nicht beim Gast, und dann Pausen kürzen, nicht beim Moderator",
         "„Pausen kürzen“ gilt für alle Spuren zugleich"},
    };
    for (const auto& c : refused) {
        const auto outcome = planned(c.order);
        const auto* error = std::get_if<AssistantError>(&outcome.value);
        ASSERT_TRUE(error) << c.order;
        EXPECT_NE(error->message().find(c.message), std::string::npos) << c.order << ": " << error->message();
    }
    // The two ways that refusal names plan what they say.
    {
        const auto again = planned("Stille entfernen außer beim Gast und dann Füllwörter entfernen außer beim Gast",
                                   {"gleich entfernen"});
        const auto* plan = std::get_if<AssistantPlan>(&again.value);
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->steps.size(), 2u);
        EXPECT_EQ(std::get<AssistantStep::RemoveFillers>(plan->steps[1].value).settings.tracks, list({1, 3}));
        const auto every = planned("Stille entfernen außer beim Gast und dann Füllwörter entfernen auf allen Spuren",
                                   {"gleich entfernen"});
        plan = std::get_if<AssistantPlan>(&every.value);
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->steps.size(), 2u);
        EXPECT_EQ(std::get<AssistantStep::StripSilence>(plan->steps[0].value).settings.tracks, list({1, 3}));
        EXPECT_EQ(std::get<AssistantStep::RemoveFillers>(plan->steps[1].value).settings.tracks, AssistantTracks::all());
    }
    // With a range marked: the first cleanup step's answer keeps it to the range; the second, which said no
    // scope, would have run over the whole session.
    context.hasSelection = true;
    context.range = EditRange{60 * 48000, 90 * 48000};
    for (const char* order :
         {"Füllwörter entfernen und Stille entfernen",
          "Füllwörter entfernen außer beim Moderator und Stille entfernen außer beim Gast"}) {
        const auto kept = planned(order, {"nur der markierte Bereich"});
        const auto* error = std::get_if<AssistantError>(&kept.value);
        ASSERT_TRUE(error) << order;
        EXPECT_EQ(error->message(), "Nach „Füllwörter entfernen“ ist kein Bereich mehr markiert. Für „Stille "
                                    "entfernen“ „in der gesamten Session“ dazusagen, oder den Bereich neu "
                                    "markieren und es als eigenen Auftrag sagen.")
            << order;
        const auto whole = planned(order, {"gesamte Session"});
        const auto* plan = std::get_if<AssistantPlan>(&whole.value);
        ASSERT_TRUE(plan) << order;
        for (const auto& step : plan->steps) {
            if (const auto* s = std::get_if<AssistantStep::StripSilence>(&step.value)) {
                EXPECT_FALSE(s->settings.selectionOnly) << order;
            }
        }
    }
}

// An exception word said again on the same list keeps the list: after a list of tracks ("Spur 1, Spur 2 und
// außer Spur 3"), with "auch" ("und auch ohne"), and "den Gast auch nicht" after another negation.
TEST(AssistantNegation, AnExceptionWordSaidAgainKeepsItsList) {
    const AssistantContext context = studio();
    using Ref = AssistantTrackRef;
    const struct {
        const char* order;
        AssistantTrackFlag flag;
        std::vector<std::int64_t> tracks;
    } cases[] = {
        {"Alle Spuren stumm außer Spur 1, Spur 2 und außer Spur 3", AssistantTrackFlag::mute, {4}},
        {"Alle Spuren stumm außer Spur 1, 2 und außer Spur 3", AssistantTrackFlag::mute, {4}},
        {"Alle Spuren solo ohne Musik und auch ohne Atmo", AssistantTrackFlag::solo, {1, 2}},
        {"Alle Spuren stumm, den Moderator nicht, den Gast auch nicht", AssistantTrackFlag::mute, {3, 4}},
    };
    for (const auto& c : cases) {
        const auto outcome = interpret(c.order, context);
        const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
        const auto* error = std::get_if<AssistantError>(&outcome.value);
        ASSERT_TRUE(plan) << c.order << ": " << (error ? error->message() : "a question");
        std::vector<Ref> refs;
        for (auto n : c.tracks)
            refs.push_back(Ref::number(n));
        EXPECT_EQ(plan->steps, std::vector<AssistantStep>{AssistantStep::setFlag(
                                   c.flag, true, AssistantTracks::list(std::move(refs)))})
            << c.order;
    }
    // Without an exception before it, "auch nicht" still negates the order.
    const auto alone = interpret("Stille entfernen, den Gast auch nicht", context);
    EXPECT_TRUE(std::holds_alternative<AssistantError>(alone.value));
}

// "außer der ausgewählten (Spur)": the selected track is left out like one said by name, in a list too; with
// none selected the order says so instead of asking which track.
TEST(AssistantNegation, TheSelectedTrackIsAnException) {
    AssistantContext context = studio();
    context.selectedTracks = {TestSupport::fixedID(2)};
    using Ref = AssistantTrackRef;
    const struct {
        const char* order;
        std::vector<std::int64_t> tracks;
    } cases[] = {
        {"Alle Spuren stumm außer der ausgewählten Spur", {1, 3, 4}},
        {"Alle Spuren stumm außer der ausgewählten und der Atmo", {1, 3}},
        {"Alle Spuren stumm außer der Atmo und der ausgewählten Spur", {1, 3}},
        {"Mute all tracks except the selected track", {1, 3, 4}},
    };
    for (const auto& c : cases) {
        const auto outcome = interpret(c.order, context);
        const auto* plan = std::get_if<AssistantPlan>(&outcome.value);
        const auto* error = std::get_if<AssistantError>(&outcome.value);
        ASSERT_TRUE(plan) << c.order << ": " << (error ? error->message() : "a question");
        std::vector<Ref> refs;
        for (auto n : c.tracks)
            refs.push_back(Ref::number(n));
        EXPECT_EQ(plan->steps, std::vector<AssistantStep>{AssistantStep::setFlag(
                                   AssistantTrackFlag::mute, true, AssistantTracks::list(std::move(refs)))})
            << c.order;
    }
    context.selectedTracks.clear();
    const auto none = interpret("Alle Spuren stumm außer der ausgewählten Spur", context);
    const auto* error = std::get_if<AssistantError>(&none.value);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(),
              "Keine Spur ist ausgewählt: „der ausgewählten Spur“ lässt offen, welche Spur ausgenommen ist.");
}
