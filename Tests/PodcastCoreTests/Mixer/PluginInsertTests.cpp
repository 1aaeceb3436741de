/*
 * Fixes the stored form and the acceptance rules of a plug-in insert, its Audio Unit identity and
 * the channel it sits on. Two builders supply one valid insert per format; the coding tests take
 * them to JSON and back, and the validation tests break one thing at a time and compare the exact
 * message. Decoding and validation are separate steps here: a record can decode without trouble
 * and still be refused by validate().
 */
#include "PodcastCore/Mixer/PluginInsert.hpp"
#include "PodcastCore/PodcastError.hpp"

#include "../Review/RecordCodingSupport.hpp"

#include <limits>
#include <unordered_set>

using namespace PodcastCore;
using RecordCoding::decoded;
using RecordCoding::encoded;

namespace {

// Dereferences the parse result without checking it, so the argument has to be a well-formed UUID
// literal.
Base::UUID uuid(const char* text) {
    return *Base::UUID::parse(text);
}

// Valid as it stands, because the validation table starts from it and expects no message when
// nothing is changed.
PluginInsert vst3Insert() {
    PluginInsert insert;
    insert.id = uuid("0F8D5A1C-2B3E-4F60-8A7B-9C0D1E2F3A4B");
    insert.bundlePath = "/usr/lib/vst3/Gate.vst3";
    // Exactly 32 hex digits in mixed case, since both cases are accepted for VST3. An Audio Unit
    // key, by contrast, must be in capitals.
    insert.classID = "0123456789abcdefABCDEF0123456789";
    insert.name = "Gate";
    insert.vendor = "Werkbank";
    // Both ends of the value range and both ends of the 32-bit key range: 4294967295 is the
    // largest key a VST3 insert may use.
    insert.parameters = {{"0", 0.0}, {"4294967295", 1.0}};
    return insert;
}

// The Audio Unit counterpart. It leaves bundlePath and controllerState empty, because validation
// refuses either of them on this format.
PluginInsert audioUnitInsert() {
    PluginInsert insert;
    insert.format = PluginFormat::audioUnit;
    insert.audioUnit = AudioUnitIdentity{audioUnitEffectType, 1, 255};
    insert.id = uuid("A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
    // Derived from the identity, not typed in, since validation demands that the two agree. Tests
    // that change a code must rebuild this as well.
    insert.classID = insert.audioUnit->key();
    insert.name = "Kompressor";
    insert.vendor = "Werkbank";
    insert.componentState = {1, 2, 3};
    return insert;
}

// Turns the outcome into a string that a table can hold: empty means accepted, otherwise it is the
// PodcastError text. Another exception type is not caught here and fails the running test.
std::string validationMessage(const PluginInsert& insert) {
    try {
        insert.validate();
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

// Which message appears tells which group of rules refused: the general limits on texts, states
// and parameters, the rules of one format, or the effect check of the identity.
const std::string invalidInsert = "Ungültiger Insert oder Plug-in-Zustand.";
const std::string invalidAU = "Ungültiger AU-Insert.";
const std::string invalidVST3 = "Ungültiger VST3-Insert.";
const std::string effectsOnly = "Nur Audio-Unit-Effekte (aufx) sind erlaubt.";

} // namespace

TEST(PluginFormat, NamesAndTitles) {
    EXPECT_EQ(Base::JSON::wireName(PluginFormat::vst3), "vst3");
    EXPECT_EQ(Base::JSON::wireName(PluginFormat::audioUnit), "audioUnit");
    EXPECT_EQ(title(PluginFormat::vst3), "VST3");
    EXPECT_EQ(title(PluginFormat::audioUnit), "AU");
    EXPECT_FALSE(Base::JSON::fromWireName<PluginFormat>("VST3"));
    // The array order is fixed as well, VST3 first.
    EXPECT_EQ(allPluginFormats[0], PluginFormat::vst3);
    EXPECT_EQ(allPluginFormats[1], PluginFormat::audioUnit);
}

// The key is type, subtype and manufacturer in that order, each as eight capital hex digits with
// leading zeros. For 1 and 255 that gives 00000001 and 000000FF after 61756678. Without the
// padding, different triples could run together into the same text.
TEST(AudioUnitIdentity, KeyAlwaysTakesEightDigitsPerCode) {
    EXPECT_EQ((AudioUnitIdentity{audioUnitEffectType, 1, 255}.key()), "6175667800000001000000FF");
    EXPECT_EQ((AudioUnitIdentity{0, 0, 0}.key()), "000000000000000000000000");
    EXPECT_EQ((AudioUnitIdentity{0xFFFFFFFF, 0xABCDEF01, 0x10}.key()), "FFFFFFFFABCDEF0100000010");
}

// Five entries with one duplicate leave four. {1, 3, 2} and {2, 1, 3} hold the same numbers as {1,
// 2, 3} in other places, so equality has to compare by position, and equal identities must hash
// alike for the duplicate to be dropped.
TEST(AudioUnitIdentity, HashAndEqualityCoverAllThreeCodes) {
    std::unordered_set<AudioUnitIdentity> set{{1, 2, 3}, {1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {1, 2, 4}};
    EXPECT_EQ(set.size(), 4u);
}

// Zero is refused for subtype and for manufacturer with the same message as a wrong type, so
// callers cannot tell the three cases apart by the text.
TEST(AudioUnitIdentity, ValidateAcceptsOnlyEffects) {
    EXPECT_NO_THROW((AudioUnitIdentity{audioUnitEffectType, 1, 1}.validate()));
    for (auto identity :
         {AudioUnitIdentity{0x61756D75 /* aumu */, 1, 1}, AudioUnitIdentity{audioUnitEffectType, 0, 1},
          AudioUnitIdentity{audioUnitEffectType, 1, 0}}) {
        try {
            identity.validate();
            ADD_FAILURE() << identity.key();
        } catch (const PodcastError& e) {
            EXPECT_EQ(e.message(), effectsOnly);
        }
    }
}

TEST(PluginInsertCoding, RoundTripWithEveryFieldSet) {
    PluginInsert insert = audioUnitInsert();
    insert.bypassed = true;
    insert.bundlePath = "/x.vst3"; // invalid for an AU, but decoding does not validate
    insert.controllerState = {0, 255, 7, 8};
    // The first key is 2^64 - 1 and the second carries a plus sign. Keys travel as text, so "+7"
    // has to come back as "+7" and not as "7".
    insert.parameters = {{"18446744073709551615", 0.5}, {"+7", 0.25}};
    auto json = encoded(insert);
    // The full key list is compared, so a field added to the record without extending this test
    // shows up here.
    EXPECT_EQ(RecordCoding::keysOf(json),
              (std::vector<std::string>{"audioUnit", "bundlePath", "bypassed", "classID", "componentState",
                                        "controllerState", "format", "id", "name", "parameters", "vendor"}));
    EXPECT_EQ(json["id"], "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF");
    EXPECT_EQ(json["format"], "audioUnit");
    // Binary states are stored as Base64. The bytes 1, 2, 3 fill one group of four characters; the
    // four bytes of controllerState need a second group, hence its two padding signs.
    EXPECT_EQ(json["componentState"], "AQID");
    EXPECT_EQ(json["controllerState"], "AP8HCA==");
    // The codes are written as decimal numbers, not as hex text: 1635083896 is 0x61756678, the
    // first eight digits of the key.
    EXPECT_EQ(json["audioUnit"],
              nlohmann::json::parse(R"({"type":1635083896,"subtype":1,"manufacturer":255})"));
    EXPECT_EQ(decoded<PluginInsert>(json), insert);
}

// A default insert still writes its empty fields, because the decoder requires those keys. The
// identity is the exception: it is left out altogether, not written as null.
TEST(PluginInsertCoding, EmptyValuesAreWrittenAndAbsentIdentityIsLeftOut) {
    PluginInsert insert;
    auto json = encoded(insert);
    EXPECT_EQ(json["componentState"], "");
    EXPECT_EQ(json["controllerState"], "");
    EXPECT_EQ(json["parameters"], nlohmann::json::object());
    EXPECT_EQ(json["format"], "vst3");
    EXPECT_FALSE(json.contains("audioUnit"));
    EXPECT_EQ(decoded<PluginInsert>(json), insert);
}

TEST(PluginInsertCoding, RequiredAndOptionalKeys) {
    PluginInsert insert = audioUnitInsert();
    auto json = encoded(insert);
    // Empty is not the same as absent: bundlePath and parameters are empty in this insert, yet
    // their keys are listed as required.
    RecordCoding::expectRequired<PluginInsert>(json,
                                               {"id", "bundlePath", "classID", "name", "vendor", "bypassed",
                                                "componentState", "controllerState", "parameters"});
    // A missing format reads as VST3 (the identity stays as stored).
    RecordCoding::expectOptional(json, insert, "format",
                                 [](PluginInsert& i) { i.format = PluginFormat::vst3; });
    // Without the identity the record still decodes, although validate() would then refuse it as
    // an AU insert.
    RecordCoding::expectOptional(json, insert, "audioUnit", [](PluginInsert& i) { i.audioUnit.reset(); });
}

TEST(PluginInsertCoding, RefusesBadValues) {
    auto json = encoded(audioUnitInsert());
    struct Case {
        const char* name;
        nlohmann::json::json_pointer pointer;
        nlohmann::json value;
    } cases[] = {
        {"Base64 with bad padding", nlohmann::json::json_pointer("/componentState"), "AQI"},
        {"Base64 with a line break", nlohmann::json::json_pointer("/controllerState"), "AQID\nAQID"},
        {"unknown format", nlohmann::json::json_pointer("/format"), "au"},
        {"code beyond 32 bits", nlohmann::json::json_pointer("/audioUnit/subtype"), 4294967296ULL},
        {"negative code", nlohmann::json::json_pointer("/audioUnit/manufacturer"), -1},
        {"fractional code", nlohmann::json::json_pointer("/audioUnit/type"), 1.5},
        {"parameter not a number", nlohmann::json::json_pointer("/parameters/1"), "0.5"},
        {"bad UUID", nlohmann::json::json_pointer("/id"), "A1B2C3D4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json bad = json;
        // A JSON pointer creates a missing object member on writing. The base has no parameters,
        // so "/parameters/1" adds key "1" holding a string.
        bad[c.pointer] = c.value;
        EXPECT_THROW(decoded<PluginInsert>(bad), Base::JSON::DecodingError);
    }
    nlohmann::json partialIdentity = json;
    // The identity as a whole may be missing, but once present it needs its type.
    partialIdentity["audioUnit"].erase("type");
    EXPECT_THROW(decoded<PluginInsert>(partialIdentity), Base::JSON::DecodingError);
    // The largest 32-bit code is accepted.
    nlohmann::json largest = json;
    largest["audioUnit"]["type"] = 4294967295ULL;
    EXPECT_EQ(decoded<PluginInsert>(largest).audioUnit->type, 0xFFFFFFFFu);
}

// The index in the array is the slot number, so empty slots have to stay as null. If they were
// dropped, the insert from slot 2 would come back in slot 0.
TEST(PluginInsertCoding, SlotArraysKeepEmptySlotsAsNull) {
    InsertSlots slots = emptyInsertSlots();
    slots[2] = vst3Insert();
    auto json = encoded(slots);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 4u);
    EXPECT_TRUE(json[0].is_null());
    EXPECT_TRUE(json[3].is_null());
    EXPECT_TRUE(json[2].is_object());
    EXPECT_EQ(decoded<InsertSlots>(json), slots);
}

// Each row takes a fresh valid insert, applies one change and states the expected message, with
// empty for accepted. Limits are tested from both sides. Text lengths count bytes: 1022 letters
// plus "ü" make 1024 and pass, 1023 plus "ü" make 1025 and fail. Paths likewise: 1 + 4090 + 5 is
// 4096, one more is refused. NaN needs its own row because it is neither below 0 nor above 1, so a
// check for those two alone would let it through.
TEST(PluginInsertValidation, Table) {
    using Change = void (*)(PluginInsert&);
    struct Case {
        const char* name;
        // A plain function pointer, so rows can name the builders directly; the lambdas in change
        // capture nothing and convert the same way.
        PluginInsert (*base)();
        Change change;
        std::string expected;
    } cases[] = {
        {"valid VST3", vst3Insert, [](PluginInsert&) {}, ""},
        {"valid AU", audioUnitInsert, [](PluginInsert&) {}, ""},
        {"name of 1024 bytes", vst3Insert, [](PluginInsert& i) { i.name = std::string(1024, 'a'); }, ""},
        {"name of 1025 bytes", vst3Insert, [](PluginInsert& i) { i.name = std::string(1025, 'a'); },
         invalidInsert},
        {"ü counts two bytes", vst3Insert,
         [](PluginInsert& i) { i.vendor = std::string(1022, 'a') + "\xC3\xBC"; }, ""},
        {"vendor 1025 bytes with ü", vst3Insert,
         [](PluginInsert& i) { i.vendor = std::string(1023, 'a') + "\xC3\xBC"; }, invalidInsert},
        {"component state at limit", vst3Insert, [](PluginInsert& i) { i.componentState.resize(8'388'608); },
         ""},
        {"component state too large", vst3Insert, [](PluginInsert& i) { i.componentState.resize(8'388'609); },
         invalidInsert},
        {"controller state too large", vst3Insert,
         [](PluginInsert& i) { i.controllerState.resize(8'388'609); }, invalidInsert},
        {"negative zero", vst3Insert, [](PluginInsert& i) { i.parameters["1"] = -0.0; }, ""},
        {"above one", vst3Insert, [](PluginInsert& i) { i.parameters["1"] = 1.0000001; }, invalidInsert},
        {"negative", vst3Insert, [](PluginInsert& i) { i.parameters["1"] = -0.000001; }, invalidInsert},
        {"infinity", vst3Insert,
         [](PluginInsert& i) { i.parameters["1"] = std::numeric_limits<double>::infinity(); }, invalidInsert},
        {"NaN", vst3Insert,
         [](PluginInsert& i) { i.parameters["1"] = std::numeric_limits<double>::quiet_NaN(); },
         invalidInsert},
        {"key beyond 32 bits on VST3", vst3Insert, [](PluginInsert& i) { i.parameters["4294967296"] = 0.5; },
         invalidVST3},
        {"key beyond 32 bits on AU", audioUnitInsert,
         [](PluginInsert& i) { i.parameters["4294967296"] = 0.5; }, ""},
        {"key beyond 64 bits", audioUnitInsert,
         [](PluginInsert& i) { i.parameters["18446744073709551616"] = 0.5; }, invalidInsert},
        {"key with plus sign", vst3Insert, [](PluginInsert& i) { i.parameters["+12"] = 0.5; }, ""},
        {"key with a letter", audioUnitInsert, [](PluginInsert& i) { i.parameters["12a"] = 0.5; },
         invalidInsert},
        {"empty key", vst3Insert, [](PluginInsert& i) { i.parameters[""] = 0.5; }, invalidInsert},
        {"plus sign only", vst3Insert, [](PluginInsert& i) { i.parameters["+"] = 0.5; }, invalidInsert},
        {"key with a space", vst3Insert, [](PluginInsert& i) { i.parameters[" 1"] = 0.5; }, invalidInsert},
        {"negative key", vst3Insert, [](PluginInsert& i) { i.parameters["-1"] = 0.5; }, invalidInsert},
        {"VST3 with identity", vst3Insert,
         [](PluginInsert& i) {
             // The identity is valid in itself. It is refused because a VST3 insert must not carry
             // one.
             i.audioUnit = AudioUnitIdentity{audioUnitEffectType, 1, 1};
         },
         invalidVST3},
        {"capital extension", vst3Insert, [](PluginInsert& i) { i.bundlePath = "/usr/lib/vst3/Gate.VST3"; },
         invalidVST3},
        {"relative path", vst3Insert, [](PluginInsert& i) { i.bundlePath = "Gate.vst3"; }, invalidVST3},
        {"path of 4096 bytes", vst3Insert,
         [](PluginInsert& i) { i.bundlePath = "/" + std::string(4090, 'p') + ".vst3"; }, ""},
        {"path of 4097 bytes", vst3Insert,
         [](PluginInsert& i) { i.bundlePath = "/" + std::string(4091, 'p') + ".vst3"; }, invalidVST3},
        {"31 digits", vst3Insert, [](PluginInsert& i) { i.classID.pop_back(); }, invalidVST3},
        {"33 digits", vst3Insert, [](PluginInsert& i) { i.classID += "0"; }, invalidVST3},
        {"non-hex class id", vst3Insert, [](PluginInsert& i) { i.classID[5] = 'g'; }, invalidVST3},
        {"AU without identity", audioUnitInsert, [](PluginInsert& i) { i.audioUnit.reset(); }, invalidAU},
        {"AU with bundle path", audioUnitInsert, [](PluginInsert& i) { i.bundlePath = "/a.vst3"; },
         invalidAU},
        {"AU key in lower case", audioUnitInsert,
         [](PluginInsert& i) { i.classID = "6175667800000001000000ff"; }, invalidAU},
        {"AU with controller state", audioUnitInsert, [](PluginInsert& i) { i.controllerState = {1}; },
         invalidAU},
        {"AU instrument", audioUnitInsert,
         [](PluginInsert& i) {
             i.audioUnit->type = 0x61756D75;
             // Rebuilt so that the type is the only thing wrong. With the old class ID the insert
             // would also break the rule that key and class ID agree.
             i.classID = i.audioUnit->key();
         },
         effectsOnly},
        {"AU zero manufacturer", audioUnitInsert,
         [](PluginInsert& i) {
             i.audioUnit->manufacturer = 0;
             i.classID = i.audioUnit->key();
         },
         effectsOnly},
        {"texts before format rules", audioUnitInsert,
         [](PluginInsert& i) {
             // Two faults at once fix the order of checks: the overlong name is reported, not the
             // missing identity.
             i.audioUnit.reset();
             i.name = std::string(1025, 'n');
         },
         invalidInsert},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The builder runs again for each row, so no change leaks into the next one.
        PluginInsert insert = c.base();
        c.change(insert);
        EXPECT_EQ(validationMessage(insert), c.expected);
    }
}

TEST(PluginInsertValidation, ParameterCountLimit) {
    PluginInsert insert = vst3Insert();
    // The base brings the key "4294967295", which the loop does not overwrite. Left in place it
    // would make 4097 entries and spoil the case at the limit.
    insert.parameters.clear();
    for (int i = 0; i < 4096; ++i)
        insert.parameters[std::to_string(i)] = 0.5;
    EXPECT_EQ(validationMessage(insert), "");
    // The keys so far run from "0" to "4095", so this is entry number 4097 and the first one too
    // many.
    insert.parameters["4096"] = 0.5;
    EXPECT_EQ(validationMessage(insert), invalidInsert);
}

// The key is the textual name of a channel: a track gives its UUID in capitals even though it was
// parsed from small letters, a subgroup gives its number after a fixed word, and the master gives
// a constant.
TEST(InsertChannel, KeysAndEquality) {
    auto id = uuid("0f8d5a1c-2b3e-4f60-8a7b-9c0d1e2f3a4b");
    EXPECT_EQ(InsertChannel::track(id).key(), "0F8D5A1C-2B3E-4F60-8A7B-9C0D1E2F3A4B");
    EXPECT_EQ(InsertChannel::subgroup(3).key(), "subgroup3");
    EXPECT_EQ(InsertChannel::master().key(), "master");

    EXPECT_EQ(InsertChannel::track(id), InsertChannel::track(id));
    EXPECT_NE(InsertChannel::track(id), InsertChannel::track(Base::UUID{}));
    EXPECT_NE(InsertChannel::subgroup(1), InsertChannel::subgroup(2));
    // These two have to differ by their kind; the number 0 must not make a subgroup look like the
    // master.
    EXPECT_NE(InsertChannel::subgroup(0), InsertChannel::master());
    // Payload of another case plays no part.
    InsertChannel master = InsertChannel::master();
    // Leaves a payload on the master that belongs to subgroups. Equality has to look at the fields
    // of the active kind alone.
    master.subgroupID = 9;
    EXPECT_EQ(master, InsertChannel::master());

    // Four entries, three channels: the master with the stray number must also hash like the plain
    // one, or the set could keep both.
    std::unordered_set<InsertChannel> set{InsertChannel::track(id), InsertChannel::subgroup(1),
                                          InsertChannel::master(), master};
    EXPECT_EQ(set.size(), 3u);
}
