// Writes arbitrary bytes as a downloaded whisper.cpp model file and runs the model check on it, once as an
// English and once as a multilingual model. The check answers with a German problem or none, never by
// crashing; a file it accepts is at least as long as its header and every tensor's record.

#include "FuzzSupport.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"

#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void i32(std::string& out, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((std::uint32_t(v) >> (8 * i)) & 0xFF);
}

// The smallest model the check accepts: one layer each way, one mel band, every tensor one f32 value.
std::string model(std::int32_t vocab, std::int32_t type) {
    std::string out;
    i32(out, 0x67676d6c);
    for (std::int32_t v : {vocab, 1500, 384, 6, 1, 448, 384, 6, 1, 1, 1})
        i32(out, v);
    i32(out, 1); // filter mels
    i32(out, 1); // filter FFT
    i32(out, 0);
    i32(out, 2); // words
    for (const char* w : {"ab", "c"}) {
        i32(out, std::int32_t(std::strlen(w)));
        out += w;
    }
    const int tensors = 7 + 15 + 4 + 24;
    for (int t = 0; t < tensors; ++t) {
        i32(out, 1);
        i32(out, 1);
        i32(out, type);
        i32(out, type == 0 ? 1 : 32);
        out += 'w';
        out += std::string(type == 0 ? 4 : 18, '\0');
    }
    return out;
}

std::set<std::string> seeds;

const std::string& file() {
    static const std::string path = [] {
        std::string pattern = (fs::temp_directory_path() / "whisper-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern + "/model.bin";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::map<std::string, std::string> files{
        {"english.bin", model(51864, 0)},
        {"multilingual-q4.bin", model(51865, 2)},
        {"torn.bin", model(51865, 0).substr(0, 700)},
    };
    for (const auto& [name, bytes] : files)
        seeds.insert(bytes);
    FuzzSupport::writeSeeds(files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const auto english = Platform::whisperModelProblem(file(), false);
    const auto multilingual = Platform::whisperModelProblem(file(), true);
    if (english)
        FuzzSupport::require(multilingual == english, "a broken model has another problem as multilingual");
    if (!english) {
        FuzzSupport::require(size >= 4 * 16 + 50 * 16, "an accepted model is shorter than its records");
        FuzzSupport::plantedFault(!seeds.contains(std::string(FuzzSupport::text(data, size))), data, size);
    }
    return 0;
}
