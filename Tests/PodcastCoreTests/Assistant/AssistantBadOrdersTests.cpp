// Orders that must never become a plan over the whole session: floods of number words, nested
// exceptions, "alles nach" without a time and times past the end. Each is a question or a refusal; the
// time each takes is printed (a figure, not a limit).

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

using namespace PodcastCore;

namespace {

AssistantContext studio() {
    AssistantContext c;
    const char* names[] = {"Moderator", "Gast", "Musik", "Atmo"};
    for (std::uint8_t k = 0; k < 4; ++k)
        c.tracks.push_back(
            {TestSupport::fixedID(static_cast<std::uint8_t>(k + 1)), names[k], 1, true, false});
    c.duration = 48000 * 600;
    c.hasAudio = true;
    c.monoCount = 4;
    c.trackCount = 4;
    return c;
}

std::string repeated(const std::string& word, std::size_t characters) {
    std::string out;
    while (out.size() < characters)
        out += word + " ";
    return out;
}

} // namespace

TEST(AssistantBadOrders, AreQuestionsOrRefusalsNeverAWholeSessionPlan) {
    const AssistantContext context = studio();
    const std::string orders[] = {
        repeated("zwei", 1990),
        repeated("zweihundertfünfzig", 1990),
        repeated("neuntausendneunhundertneunundneunzig", 2400),
        "Spur 2 auf minus " + repeated("zwölf", 1900) + "dB",
        "lösche alles nach " + repeated("minus null komma", 1900),
        "alle außer Spur 1 außer Spur 2 stumm",
        "alle außer Spur 1 außer Spur 2 außer Spur 3 außer Spur 4 lösche alles",
        "alle außer alle stumm",
        "lösche alles nach",
        "lösche alles ab",
        "lösche alles bis",
        "lösche alles nach Banane",
        "lösche alles nach 12:00",
        "lösche alles nach 10:00",
        "lösche alles ab Minute zwanzig",
        "lösche alles bis 20:00",
        "lösche alles von 1:00 bis 99:00:00",
        "schneide alles nach zwei Stunden aus",
    };
    for (const auto& order : orders) {
        const auto started = std::chrono::steady_clock::now();
        const AssistantOutcome outcome = AssistantInterpreter::interpret(order, context);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        std::cout << "  " << ms << " ms: " << order.substr(0, 60) << "\n";
        ASSERT_FALSE(std::holds_alternative<AssistantPlan>(outcome.value)) << order.substr(0, 80);
        if (const auto* question = std::get_if<AssistantQuestion>(&outcome.value)) {
            for (const auto& option : question->options)
                for (const auto& step : option.steps)
                    EXPECT_NE(step, AssistantStep::editor(ShortcutCommand::selectAll)) << order.substr(0, 80);
        }
    }
}

// A unit without its number means a value went unread: every form of the unit is named, written out or short.
TEST(AssistantBadOrders, AUnitWithoutItsNumberNamesTheUnit) {
    const AssistantContext context = studio();
    const std::pair<const char*, const char*> cases[] = {
        {"Fade ms", "ms"},
        {"Fade Millisekunden", "Millisekunden"},
        {"Export WAV kHz", "kHz"},
        {"Export WAV Hertz", "Hertz"},
        {"Export MP3 kbits", "kbits"},
    };
    for (const auto& [order, unit] : cases) {
        const AssistantOutcome outcome = AssistantInterpreter::interpret(order, context);
        const auto* failure = std::get_if<AssistantError>(&outcome.value);
        ASSERT_TRUE(failure) << order;
        EXPECT_NE(failure->message().find(std::string("die Zahl vor „") + unit + "“"), std::string::npos)
            << order << ": " << failure->message();
    }
}
