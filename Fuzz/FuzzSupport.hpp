#pragma once

// What every target shares: the input as text, seed files written into BRISOLETTE_FUZZ_SEEDS, an oracle
// failure that libFuzzer reports as a crash, and the fault planted for the check that a target finds one.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace FuzzSupport {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Writes each seed as a file when the run asked for seeds.
inline void writeSeeds(const std::map<std::string, std::string>& seeds) {
    const char* folder = std::getenv("BRISOLETTE_FUZZ_SEEDS");
    if (folder == nullptr)
        return;
    for (const auto& [name, bytes] : seeds)
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << bytes;
}

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "oracle: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds)
        broken(what);
}

// A one-byte read past the input, on the parsed path only: built into the "...Planted" variants alone.
inline void plantedFault([[maybe_unused]] bool reached, [[maybe_unused]] const std::uint8_t* data,
                         [[maybe_unused]] std::size_t size) {
#ifdef BRISOLETTE_PLANTED_FAULT
    if (reached) {
        volatile std::uint8_t past = data[size];
        (void)past;
    }
#endif
}

} // namespace FuzzSupport
