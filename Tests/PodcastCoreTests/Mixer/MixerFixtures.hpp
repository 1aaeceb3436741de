/*
 * Builds repeatable VST3 and audio unit inserts for the mixer tests and turns a thrown
 * PodcastError into text that can be compared. The same number and name give an equal insert on
 * every call, so tests can rebuild an expected value instead of keeping it.
 */
#pragma once

// Inserts and sessions for the mixer tests, and running python3 on files the tests wrote.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace MixerFixtures {

using namespace PodcastCore;

inline PluginInsert vst3(std::uint8_t n, std::string name = "Hall") {
    PluginInsert p;
    // The second argument differs from the one in audioUnit(), keeping the ids of both kinds apart
    // for equal numbers.
    p.id = TestSupport::fixedID(n, 0xE1);
    // The path must be built before the name is moved from below.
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
    // The key is the largest unsigned 64-bit value, which a signed or floating-point conversion
    // would not preserve.
    p.parameters = {{"18446744073709551615", 0.0}};
    return p;
}

// An empty result means nothing was thrown. Other exception types pass through to the test.
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "";
}

} // namespace MixerFixtures
