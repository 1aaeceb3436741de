// Where the assistant's voice goes: the gate of situations before outputs are looked at, the outputs part
// (system default, missing device, missing channel pair, recording with and without headphones), the
// headphone keys, pair titles and shown names; with duplicate uids and channel numbers out of range.

#include "PodcastCore/Assistant/AssistantSpeechRouting.hpp"

#include <gtest/gtest.h>

#include <climits>

using namespace PodcastCore;
using namespace PodcastCore::AssistantSpeechRouting;
using Route = AssistantSpeechRoute;

namespace {

// The uid matches the only entry in devices, so a gate row that gets through ends at device 7,
// first channel 0. A silent result in the gate table therefore comes from the situation, not from
// the output.
const AssistantSpeechOutput interfaceOut{"usb-1", "Interface", 0};
const std::vector<AssistantSpeechDevice> devices{{"usb-1", 7, "Interface", 2, {}}};

struct GateRow {
    const char* name;
    Situation situation;
    bool routed; // goes on to the outputs
};

// Only speech is switched on; everything else keeps its default. The rows rely on panelVisible
// defaulting to true: "spoken reply" never sets it and still routes, while its twin with the panel
// hidden is silent.
Situation on() {
    Situation s;
    s.speechEnabled = true;
    return s;
}

// Takes the situation by value and returns the changed copy, so calls can be nested to set several
// flags, each named by a member pointer. The value has to be passed only to clear a flag, as with
// panelVisible.
Situation with(Situation s, bool Situation::*field, bool value = true) {
    s.*field = value;
    return s;
}

Situation status(Situation s) {
    s.kind = AssistantSpeechKind::status;
    return s;
}

class SpeechGate : public testing::TestWithParam<GateRow> {};

TEST_P(SpeechGate, Routes) {
    const auto& row = GetParam();
    const Route got = route(row.situation, interfaceOut, devices, {});
    EXPECT_EQ(got, row.routed ? Route::speak(7, 0) : Route::silent());
    // wanted() must agree for rows that get through. For silent rows nothing is asserted about it.
    if (row.routed) {
        EXPECT_TRUE(wanted(row.situation));
    }
}

// Most rows differ from a neighbour in one flag, so a failure points at one rule. A probe needs
// speech on and no listening, but ignores a hidden panel. A reply needs a voice turn and a visible
// panel. A status ignores the panel and speaks after a voice turn, or for a long order when
// statusEnabled is set; neither of those two flags is enough alone.
INSTANTIATE_TEST_SUITE_P(
    AssistantSpeechRouting, SpeechGate,
    testing::Values(
        GateRow{"default situation", Situation{}, false},
        GateRow{"probe", with(on(), &Situation::probe), true},
        GateRow{"probe, panel hidden", with(with(on(), &Situation::probe), &Situation::panelVisible, false),
                true},
        GateRow{"probe while listening", with(with(on(), &Situation::probe), &Situation::listening), false},
        GateRow{"probe, speech off", with(Situation{}, &Situation::probe), false},
        GateRow{"spoken reply", with(on(), &Situation::voiceTurn), true},
        GateRow{"spoken reply, panel hidden",
                with(with(on(), &Situation::voiceTurn), &Situation::panelVisible, false), false},
        GateRow{"typed reply", on(), false},
        GateRow{"spoken status, panel hidden",
                with(with(status(on()), &Situation::voiceTurn), &Situation::panelVisible, false), true},
        GateRow{"long status, status speech on",
                with(with(status(on()), &Situation::longOrder), &Situation::statusEnabled), true},
        GateRow{"long status, status speech off", with(status(on()), &Situation::longOrder), false},
        GateRow{"short status, status speech on", with(status(on()), &Situation::statusEnabled), false}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, and they
        // must be unique within the suite. "probe, panel hidden" becomes "probe__panel_hidden", so
        // two row names must not differ in punctuation alone.
        std::string name;
        for (char c : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

struct OutputRow {
    const char* name;
    AssistantSpeechOutput output;
    std::vector<AssistantSpeechDevice> devices;
    bool recording;
    HeadphoneKeys headphones;
    Route expected;
};

class SpeechOutputs : public testing::TestWithParam<OutputRow> {};

TEST_P(SpeechOutputs, Routes) {
    const auto& row = GetParam();
    // A voice turn with speech on and the panel visible passes the gate, so each expected route is
    // decided by output, devices, recording and headphones.
    Situation s = with(on(), &Situation::voiceTurn);
    s.recording = row.recording;
    EXPECT_EQ(route(s, row.output, row.devices, row.headphones), row.expected);
    // While recording, mayKeepSpeaking() must give the same answer as route(). It gets no device
    // list, so a recording row with a marked but missing device or channel could not be expected
    // to match here.
    if (row.recording) {
        EXPECT_EQ(mayKeepSpeaking(row.output, row.headphones), row.expected.kind == Route::Kind::speak)
            << row.name;
    }
}

const std::string recordingNotice(Notice::recording);
// Three channels make first channel 2 the last valid one, with no partner for a pair; 3 is already
// out of range.
const AssistantSpeechDevice three{"multi", 9, "Mehrkanal", 3, {}};

// Channels count from 0 in the code and from 1 in the texts: first channel 3 on three channels is
// reported as 4/5. INT32_MAX gives 2147483648/2147483649, so the sum must be done in 64 bits. The
// system default drops its channel, 4 becoming speak(0, 0), and an empty headphone key does not
// mark it. The plain uid marks only channel 0; channel 2 needs "multi#2".
INSTANTIATE_TEST_SUITE_P(
    AssistantSpeechRouting, SpeechOutputs,
    testing::Values(
        OutputRow{"default", {"", "", 4}, {}, false, {}, Route::speak(0, 0)},
        OutputRow{"defaultRecording", {"", "", 0}, {}, true, {""}, Route::textOnly(recordingNotice)},
        OutputRow{"missingNamed",
                  {"gone", "Kopfhörer", 0},
                  devices,
                  false,
                  {},
                  Route::textOnly("„Kopfhörer“ ist nicht verbunden. Der Assistent zeigt nur Text.")},
        OutputRow{"missingUnnamed",
                  {"gone", "", 0},
                  devices,
                  false,
                  {},
                  Route::textOnly(
                      "„Das gewählte Ausgabegerät“ ist nicht verbunden. Der Assistent zeigt nur Text.")},
        OutputRow{"duplicateUidFirstWins",
                  {"usb-1", "", 0},
                  {{"usb-1", 3, "Erstes", 2, {}}, {"usb-1", 4, "Zweites", 2, {}}},
                  false,
                  {},
                  Route::speak(3, 0)},
        OutputRow{"lastSingleChannel", {"multi", "", 2}, {three}, false, {}, Route::speak(9, 2)},
        OutputRow{"missingPair",
                  {"multi", "", 3},
                  {three},
                  false,
                  {},
                  Route::textOnly("Ausgang 4/5 gibt es an „Mehrkanal“ nicht. Der Assistent zeigt nur Text.")},
        OutputRow{"zeroChannels",
                  {"dead", "", 0},
                  {{"dead", 5, "Stumm", 0, {}}},
                  false,
                  {},
                  Route::textOnly("Ausgang 1/2 gibt es an „Stumm“ nicht. Der Assistent zeigt nur Text.")},
        OutputRow{"negativeChannels",
                  {"dead", "", 0},
                  {{"dead", 5, "Stumm", -2, {}}},
                  false,
                  {},
                  Route::textOnly("Ausgang 1/2 gibt es an „Stumm“ nicht. Der Assistent zeigt nur Text.")},
        OutputRow{
            "hugeFirstChannel",
            {"multi", "", INT32_MAX},
            {three},
            false,
            {},
            Route::textOnly("Ausgang 2147483648/2147483649 gibt es an „Mehrkanal“ nicht. Der Assistent zeigt "
                            "nur Text.")},
        OutputRow{"recordingHeadphones", {"usb-1", "", 0}, devices, true, {"usb-1"}, Route::speak(7, 0)},
        OutputRow{"recordingNotMarked",
                  {"usb-1", "", 0},
                  devices,
                  true,
                  {"other"},
                  Route::textOnly(recordingNotice)},
        OutputRow{"recordingPlainUidAtChannel2",
                  {"multi", "", 2},
                  {three},
                  true,
                  {"multi"},
                  Route::textOnly(recordingNotice)},
        OutputRow{
            "recordingKeyWithChannel", {"multi", "", 2}, {three}, true, {"multi#2"}, Route::speak(9, 2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssistantSpeechRouting, KeysTitlesNamesAndNegativeChannels) {
    EXPECT_EQ(headphoneKey("X", 0), "X");
    EXPECT_EQ(headphoneKey("X", 2), "X#2");
    // The second argument is the channel count, not a second channel. The partner is named only if
    // it exists: (0, 2) gives 1/2, (2, 3) gives 3 alone, and a count of 0 still yields a title.
    EXPECT_EQ(pairTitle(0, 1), "Ausgang 1");
    EXPECT_EQ(pairTitle(0, 0), "Ausgang 1");
    EXPECT_EQ(pairTitle(0, 2), "Ausgang 1/2");
    EXPECT_EQ(pairTitle(2, 3), "Ausgang 3");
    // The shown number is one more than the largest signed 64-bit value, so adding 1 in that type
    // would overflow.
    EXPECT_EQ(pairTitle(INT64_MAX, INT64_MAX), "Ausgang 9223372036854775808");
    EXPECT_EQ(Notice::missingPair(4, "Gerät"),
              "Ausgang 5/6 gibt es an „Gerät“ nicht. Der Assistent zeigt nur Text.");
    EXPECT_EQ(Notice::lost("Gerät"),
              "„Gerät“ ist nicht mehr verbunden. Sprachausgabe gestoppt, der Assistent zeigt nur Text.");
    EXPECT_EQ(Notice::failed("kein Gerät"), "Sprachausgabe: kein Gerät");

    // The constructor already raises a negative channel to 0.
    EXPECT_EQ(AssistantSpeechOutput("u", "", -3).firstChannel, 0);
    EXPECT_EQ(AssistantSpeechOutput("", "", 0).shownName(), "Standard-Ausgang des Systems");
    EXPECT_EQ(AssistantSpeechOutput("u", "Box", 0).shownName(), "Box");
    // Without a uid there is no key at all, rather than an empty one, which is why the set {""} on
    // the next line cannot match.
    EXPECT_EQ(AssistantSpeechOutput("", "", 0).headphoneKey(), std::nullopt);
    EXPECT_FALSE(mayKeepSpeaking(AssistantSpeechOutput("", "", 0), {""}));

    // A negative first channel assigned later is read as 0: never routed as a negative channel.
    AssistantSpeechOutput later("usb-1", "Interface", 0);
    // Plain assignment bypasses the constructor's clamp, so headphoneKey(), mayKeepSpeaking() and
    // route() each have to cope with -1 themselves.
    later.firstChannel = -1;
    EXPECT_EQ(later.headphoneKey(), "usb-1");
    EXPECT_TRUE(mayKeepSpeaking(later, {"usb-1"}));
    // Recording is on so that route() must also match the headphone key, not just pick the
    // channel.
    Situation s = with(with(on(), &Situation::voiceTurn), &Situation::recording);
    EXPECT_EQ(route(s, later, devices, {"usb-1"}), Route::speak(7, 0));
}

} // namespace
