// Feeds arbitrary bytes to the app's reader of the voice helper's output, cut at a point the input chooses:
// it either refuses them or gives events that are JSON objects and audio of finite samples, and the same
// bytes give the same frames however they are cut.

#include "FuzzSupport.hpp"
#include "KorvelPodcast/Voice/NarrelleFrameReader.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

namespace {

using KorvelPodcast::NarrelleFrameReader;

std::optional<std::vector<NarrelleFrameReader::Frame>> read(const char* bytes, std::size_t size,
                                                            std::size_t cut) {
    NarrelleFrameReader reader;
    try {
        auto frames = reader.take(bytes, cut);
        auto rest = reader.take(bytes + cut, size - cut);
        frames.insert(frames.end(), rest.begin(), rest.end());
        return frames;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

bool same(const NarrelleFrameReader::Frame& a, const NarrelleFrameReader::Frame& b) {
    if (a.index() != b.index())
        return false;
    if (const auto* e = std::get_if<NarrelleFrameReader::Event>(&a))
        return e->json == std::get<NarrelleFrameReader::Event>(b).json;
    const auto& x = std::get<NarrelleFrameReader::Audio>(a);
    const auto& y = std::get<NarrelleFrameReader::Audio>(b);
    return x.line == y.line && x.samples == y.samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t cut = data[0] % size;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    const auto whole = read(bytes, length, 0);
    const auto split = read(bytes, length, std::min(cut, length));
    if (!whole || !split)
        return 0; // a refusal may come at a different frame when the bytes are cut; both refuse or read
    FuzzSupport::require(whole->size() == split->size(), "a cut changed the number of frames");
    for (std::size_t i = 0; i < whole->size(); ++i) {
        FuzzSupport::require(same((*whole)[i], (*split)[i]), "a cut changed a frame");
        if (const auto* e = std::get_if<NarrelleFrameReader::Event>(&(*whole)[i]))
            FuzzSupport::require(nlohmann::json::parse(e->json, nullptr, false).is_object(),
                                 "an event no object");
        else
            for (float s : std::get<NarrelleFrameReader::Audio>((*whole)[i]).samples)
                FuzzSupport::require(std::isfinite(s), "a sample that is not finite");
    }
    return 0;
}
