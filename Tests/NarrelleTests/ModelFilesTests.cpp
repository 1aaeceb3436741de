// What loading a model checks of its files here, and which espeak-ng voice a speaker gets.

#include "NarrelleTestSupport.hpp"

#include "Narrelle/EspeakRuntime.hpp"

using namespace NarrelleTests;

namespace {

// Builds a weights file: 8 bytes with the header's length, the JSON header, then as many zero
// bytes as data says. A declared length other than 0 replaces the true one, so a test can make the
// file claim a header longer than it has.
std::string safetensors(const std::string& header, std::size_t data, std::uint64_t declared = 0) {
    const std::uint64_t length = declared ? declared : header.size();
    std::string bytes(8, '\0');
    // The length is written lowest byte first. For 1 << 20 the third byte is 0x10 and the others
    // are 0.
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes + header + std::string(data, '\0');
}

} // namespace

TEST(ModelFiles, LoadingChecksConfigAndWeightsHeader) {
    // Four F32 values take 16 bytes, which agrees with the offsets 0 to 16.
    const std::string tensor = R"({"w":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})";
    struct Case {
        std::string name, config, weights, error; // error: a part of the message, empty when it loads
    };
    // Most broken cases change one thing. In "data past the end", for example, the header promises
    // 16 bytes but only 8 follow. Each has to be refused with a message, not with a crash or a
    // model that seems to load.
    const std::vector<Case> cases = {
        {"valid", "{}", tinySafetensors(), ""},
        {"with metadata", "{}",
         safetensors(
             R"({"__metadata__":{"format":"mlx"},"w":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})",
             16),
         ""},
        {"config array", "[]", tinySafetensors(), "config.json\u201C enthält kein JSON-Objekt."},
        {"config broken", "{", tinySafetensors(), "enthält kein JSON-Objekt."},
        {"weights too short", "{}", "1234", "hat keinen gültigen Kopf."},
        {"header past the end", "{}", safetensors(tensor, 0, 1 << 20), "hat keinen gültigen Kopf."},
        {"header no JSON", "{}", safetensors("not json!", 16), "hat keinen gültigen Kopf."},
        {"header an array", "{}", safetensors("[1,2,3]", 16), "hat keinen gültigen Kopf."},
        {"data past the end", "{}", safetensors(tensor, 8), "hat keinen gültigen Kopf."},
        {"offsets reversed", "{}",
         safetensors(R"({"w":{"dtype":"F32","shape":[4],"data_offsets":[16,0]}})", 16),
         "hat keinen gültigen Kopf."},
        {"no dtype", "{}", safetensors(R"({"w":{"shape":[4],"data_offsets":[0,16]}})", 16),
         "hat keinen gültigen Kopf."},
    };
    // Default settings are enough, since load() is given the folder directly.
    Narrelle::EspeakRuntime runtime{Narrelle::HubSettings{}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempFolder folder;
        TestSupport::writeFile(folder / "config.json", c.config);
        TestSupport::writeFile(folder / "model.safetensors", c.weights);
        // Both ways out check the expected error. A broken file that loads fails in the try part.
        // A valid file that throws fails in the catch part, where the search alone would pass,
        // because an empty text is found in every message.
        try {
            auto model = runtime.load(Narrelle::VoiceModel::customVoice, folder.path);
            EXPECT_TRUE(c.error.empty());
            EXPECT_EQ(model->outputRate(), 24000);
        } catch (const Narrelle::HelperError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            EXPECT_FALSE(c.error.empty()) << e.what();
        }
    }
    // Here config.json is a named pipe. Opening one for reading normally waits until somebody
    // writes, so the load has to refuse it instead of hanging. The weights beside it are valid,
    // which leaves the pipe as the cause.
    TestSupport::TempFolder fifo;
    TestSupport::writeFile(fifo / "model.safetensors", tinySafetensors());
    ASSERT_EQ(::mkfifo((fifo / "config.json").c_str(), 0600), 0);
    EXPECT_THROW(runtime.load(Narrelle::VoiceModel::clone, fifo.path), Narrelle::HelperError);
}

// Names are matched with their exact case: "Ryan" has a variant, but "ryan" gets the plain German
// voice, just like no speaker at all.
TEST(ModelFiles, SpeakersPickAnEspeakVariant) {
    EXPECT_EQ(Narrelle::espeakVoiceFor("Ryan"), "de+m3");
    EXPECT_EQ(Narrelle::espeakVoiceFor("Vivian"), "de+f2");
    EXPECT_EQ(Narrelle::espeakVoiceFor("ryan"), "de");
    EXPECT_EQ(Narrelle::espeakVoiceFor(std::nullopt), "de");
}
