#pragma once

// Inserts and sessions for the mixer tests, and running python3 on files the tests wrote.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace MixerFixtures {

using namespace PodcastCore;

inline PluginInsert vst3(std::uint8_t n, std::string name = "Hall") {
    PluginInsert p;
    p.id = TestSupport::fixedID(n, 0xE1);
    p.bundlePath = "/usr/lib/vst3/" + name + ".vst3";
    p.classID = "0123456789abcdef0123456789ABCDEF";
    p.name = std::move(name);
    p.vendor = "Werkstatt";
    p.componentState = {static_cast<std::uint8_t>(n), 0, 0xFF, 0x3E, 0x3F}; // Base64 with "+" and "/"
    p.controllerState = {7, static_cast<std::uint8_t>(n)};
    p.parameters = {{"0", 0.5}, {"12", 1.0}};
    return p;
}

inline PluginInsert audioUnit(std::uint8_t n, std::string name = "Kanal-EQ") {
    PluginInsert p;
    p.format = PluginFormat::audioUnit;
    p.audioUnit = AudioUnitIdentity{audioUnitEffectType, 0x65717561, 0x4B4F5256};
    p.id = TestSupport::fixedID(n, 0xE2);
    p.classID = p.audioUnit->key();
    p.name = std::move(name);
    p.vendor = "Korvel";
    p.componentState = {0x62, 0x70, 0x6C, static_cast<std::uint8_t>(n)};
    p.parameters = {{"18446744073709551615", 0.0}};
    return p;
}

inline std::string python3() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Runs the script with the arguments; returns its standard output, and its exit status in `status`.
inline std::string runPython(const TestSupport::TempFolder& dir, const std::string& script,
                             const std::string& arguments, int& status) {
    std::string file = dir / "check.py";
    TestSupport::writeFile(file, script);
    std::string out;
    FILE* pipe = ::popen((python3() + " '" + file + "' " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return "(python3 not started)";
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    status = ::pclose(pipe);
    return out;
}

inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "";
}

} // namespace MixerFixtures
