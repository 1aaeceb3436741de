#pragma once

// Damage done to one file of a publisher's checkpoint for the conversion tests' tables of bad input, and what
// a conversion leaves: its refusal's text and the names in the Models folder.

#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

using CheckpointChange = std::function<void(const std::filesystem::path&)>;

inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(folder, error))
        names.push_back(e.path().filename().string());
    return names;
}

// The text of what `convert` throws; empty when it converts.
inline std::string refusalOf(const std::function<void()>& convert) {
    try {
        convert();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

inline CheckpointChange editJSON(const char* file, const std::function<void(nlohmann::json&)>& change) {
    return [=](const std::filesystem::path& folder) {
        auto value = nlohmann::json::parse(readFile(folder / file));
        change(value);
        writeFile(folder / file, value.dump());
    };
}

inline CheckpointChange resizeWeights(std::uintmax_t bytes) {
    return [=](const std::filesystem::path& folder) { std::filesystem::resize_file(folder / "model.safetensors", bytes); };
}

inline void claimHugeHeader(const std::filesystem::path& folder) {
    std::fstream s(folder / "model.safetensors", std::ios::in | std::ios::out | std::ios::binary);
    const std::uint64_t huge = 1u << 26;
    s.write(reinterpret_cast<const char*>(&huge), 8);
}

inline void cutWeightsShort(const std::filesystem::path& folder) {
    const auto file = folder / "model.safetensors";
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 100);
}

// Renamed in place to a name of the same length, so the offsets stay right.
inline CheckpointChange renameTensor(const std::string& from, const std::string& to) {
    return [=](const std::filesystem::path& folder) {
        std::string bytes = readFile(folder / "model.safetensors");
        bytes.replace(bytes.find(from), from.size(), to);
        writeFile(folder / "model.safetensors", bytes);
    };
}

inline CheckpointChange webPageFor(const char* file) {
    return [=](const std::filesystem::path& folder) { writeFile(folder / file, "<!DOCTYPE html><html>Anmelden</html>"); };
}

struct DamageCase {
    const char* name;
    CheckpointChange change;
    std::string message; // the whole refusal
};

// Each case on a fresh checkpoint in temp/checkpoint (written by `write`) converted into temp/Models by
// `convert`: its German refusal, and nothing left in the folder.
inline void expectRefusals(const std::filesystem::path& temp, const std::vector<DamageCase>& cases,
                           const std::function<void(const std::filesystem::path&)>& write,
                           const std::function<void(const std::filesystem::path& source,
                                                    const std::filesystem::path& models)>& convert) {
    const auto source = temp / "checkpoint", models = temp / "Models";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(source);
        std::filesystem::remove_all(models);
        write(source);
        std::filesystem::create_directories(models);
        c.change(source);
        EXPECT_EQ(refusalOf([&] { convert(source, models); }), c.message);
        EXPECT_EQ(folderEntries(models), std::vector<std::string>{});
    }
}

} // namespace TestSupport
