#pragma once

// Real sessions on disk for the playback bridge tests: media made by sox in the session's "Media" folder,
// a bank that runs real delay inserts through the renderer (the hosting code is not here yet), offline
// exports through the same render state, and a null device pumped block by block.

#include "AudioCore/AudioCore.h"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/RenderState.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BridgeTest {

using PodcastCore::Session;

// Writes <root>/Media/<id>.f32 with sox (native float32, 48 kHz) and returns its asset.
inline PodcastCore::AudioAsset soxAsset(const std::string& root, std::uint8_t n, std::int64_t channels,
                                        const std::string& synth, double seconds) {
    PodcastCore::AudioAsset a;
    a.id = TestSupport::fixedID(n, 0xA0);
    a.filename = a.id.text() + ".f32";
    a.name = "Quelle " + std::to_string(n);
    a.channels = channels;
    a.frames = static_cast<std::int64_t>(seconds * 48'000);
    a.waveform.assign(16, 0.5f);
    std::filesystem::create_directories(root + "/Media");
    const std::string command = "sox -R -n -r 48000 -c " + std::to_string(channels) +
                                " -e floating-point -b 32 -L -t raw '" + root + "/Media/" + a.filename +
                                "' synth " + std::to_string(seconds) + " " + synth + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("sox failed: " + command);
    return a;
}

inline PodcastCore::PluginInsert delayInsert(std::uint8_t n, std::string name, bool bypassed = false) {
    PodcastCore::PluginInsert p;
    p.id = TestSupport::fixedID(n, 0xE1);
    p.bundlePath = "/usr/lib/vst3/Delay.vst3";
    p.classID = "0123456789abcdef0123456789ABCDEF";
    p.name = std::move(name);
    p.vendor = "Werkstatt";
    p.bypassed = bypassed;
    return p;
}

// A pure delay that reports its delay as latency, so the compensated mix equals the dry one shifted in
// time only where the chain differs. Named "Delay <frames>" inserts delay by <frames>; "Halb" halves the
// signal without latency.
struct Delay {
    std::uint32_t frames = 0;
    float scale = 1.0f;
    std::vector<float> line[2];
    std::size_t at = 0;
    std::atomic<std::int64_t> calls{0};

    explicit Delay(std::uint32_t f) : frames(f) {
        line[0].assign(f, 0.0f);
        line[1].assign(f, 0.0f);
    }
    static std::int32_t process(void* context, std::int64_t, std::uint32_t n, float* left, float* right,
                                std::uint32_t channels) noexcept {
        auto& d = *static_cast<Delay*>(context);
        d.calls.fetch_add(1, std::memory_order_relaxed);
        if (d.frames == 0) {
            for (std::uint32_t i = 0; i < n; ++i) {
                left[i] *= d.scale;
                if (channels == 2 && right != nullptr)
                    right[i] *= d.scale;
            }
            return 0;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            std::swap(d.line[0][d.at], left[i]);
            if (channels == 2 && right != nullptr)
                std::swap(d.line[1][d.at], right[i]);
            d.at = (d.at + 1) % d.frames;
        }
        return 0;
    }
};

inline std::uint32_t delayOf(const PodcastCore::PluginInsert& insert) {
    const auto space = insert.name.rfind(' ');
    return space == std::string::npos ? 0u
                                      : static_cast<std::uint32_t>(std::stoul(insert.name.substr(space + 1)));
}

// The bank with real instances: one Delay per active insert id, created in prepare.
class DelayBank final : public KorvelPodcast::PluginBank {
  public:
    std::map<Base::UUID, std::shared_ptr<Delay>> delays;
    std::int64_t tail = 0;
    std::optional<std::string> failure;

    std::optional<std::string> error(const Session&) const override { return failure; }

    void prepare(const Session& session) override {
        walk(session, [&](std::uint32_t, std::uint32_t, const PodcastCore::PluginInsert& insert) {
            if (!insert.bypassed && delays.count(insert.id) == 0) {
                delays[insert.id] = std::make_shared<Delay>(delayOf(insert));
                if (insert.name == "Halb")
                    delays[insert.id]->scale = 0.5f;
            }
        });
    }
    KorvelPodcast::NativePluginList install(ZBRenderer* on, const Session& session) override {
        KorvelPodcast::NativePluginList installed;
        walk(session, [&](std::uint32_t strip, std::uint32_t slot, const PodcastCore::PluginInsert& insert) {
            auto found = delays.find(insert.id);
            if (found == delays.end())
                return;
            ZBRendererSetInsert(on, strip, slot, found->second.get(), &Delay::process,
                                insert.bypassed ? 1 : 0);
            if (ZBRendererSetInsertLatency(on, strip, slot, found->second->frames) == 0)
                throw PodcastCore::PodcastError(insert.name +
                                                ": Plug-in-Latenz kann nicht eingerichtet werden.");
            installed.push_back(handleOf(found->second));
        });
        return installed;
    }
    std::int64_t tailFrames(const Session&) const override { return tail; }
    KorvelPodcast::LiveInsertGraph liveInsertGraph(const Session& session) const override {
        KorvelPodcast::LiveInsertGraph graph;
        walk(session, [&](std::uint32_t strip, std::uint32_t slot, const PodcastCore::PluginInsert& insert) {
            auto found = delays.find(insert.id);
            if (found == delays.end()) {
                if (!insert.bypassed)
                    throw PodcastCore::PodcastError(insert.name + ": Effekt ist noch nicht vorbereitet.");
                return;
            }
            graph.inserts.push_back(ZBLiveInsert{strip, slot, found->second.get(), &Delay::process,
                                                 found->second->frames, insert.bypassed ? 1 : 0});
            graph.instances.push_back(handleOf(found->second));
        });
        return graph;
    }

    // An owning handle without a NativePlugin behind it: the holder keeps the Delay alive.
    static std::shared_ptr<KorvelPodcast::NativePlugin> handleOf(const std::shared_ptr<Delay>& delay) {
        return std::shared_ptr<KorvelPodcast::NativePlugin>(delay, nullptr);
    }

  private:
    template <typename F> static void walk(const Session& session, F&& body) {
        for (const auto& channel : session.insertChannels()) {
            const auto strip = KorvelPodcast::insertStripIndex(session, channel);
            if (!strip)
                continue;
            const auto slots = session.inserts(channel);
            for (std::size_t k = 0; k < slots.size(); ++k)
                if (slots[k])
                    body(*strip, static_cast<std::uint32_t>(k), *slots[k]);
        }
    }
};

inline PodcastCore::Track track(std::uint8_t n, std::int64_t channels, std::int64_t route, double volumeDB,
                                double pan) {
    return PodcastCore::Track::make(TestSupport::fixedID(n), "Spur " + std::to_string(n), 0, channels, route,
                                    volumeDB, pan, false, false, false, 0);
}

inline PodcastCore::Clip clip(std::uint8_t n, const PodcastCore::AudioAsset& asset, std::int64_t start,
                              std::int64_t offset, std::int64_t length, std::int64_t fadeIn = 0,
                              std::int64_t fadeOut = 0, double gainDB = 0) {
    return PodcastCore::Clip::make(TestSupport::fixedID(n, 0xC0), asset.id, "Clip " + std::to_string(n),
                                   start, offset, length, fadeIn, fadeOut, gainDB);
}

// Fades, gain automation, a subgroup, delay inserts (a track, the subgroup and the master), a bypassed
// insert, a phase-inverted stereo clip and master automation: about 3.3 s.
inline Session mixSession(const std::string& root) {
    const auto voice = soxAsset(root, 1, 1, "sine 220 vol 0.5", 3);
    const auto music = soxAsset(root, 2, 2, "sine 330 sine 550 vol 0.4", 2);
    const auto noise = soxAsset(root, 3, 1, "pinknoise vol 0.3", 1);
    Session s;
    s.assets = {voice, music, noise};
    auto moderation = track(1, 1, 1, -1.5, -0.3);
    moderation.clips = {clip(1, voice, 1'000, 2'000, 96'000, 4'800, 9'600, -2),
                        clip(2, voice, 110'000, 0, 40'000, 0, 2'400)};
    moderation.gainAutomation = {{0, 0}, {20'000, -6}, {60'000, 3}, {140'000, -1}};
    moderation.inserts[0] = delayInsert(1, "Delay 300");
    auto musicTrack = track(2, 2, 0, -4, 0.2);
    PodcastCore::Clip inverted = clip(3, music, 30'000, 1'000, 90'000, 2'000, 2'000, 1.5);
    inverted.phaseInverted = true;
    musicTrack.clips = {inverted};
    musicTrack.inserts[1] = delayInsert(2, "Hall", true);
    auto noiseTrack = track(3, 1, 1, -8, 0.6);
    noiseTrack.clips = {clip(4, noise, 100'000, 0, 48'000, 1'200, 1'200)};
    s.tracks = {moderation, musicTrack, noiseTrack};
    s.subgroups[0].volumeDB = -3;
    s.subgroups[0].pan = 0.1;
    s.subgroups[0].inserts[2] = delayInsert(3, "Delay 128");
    s.masterInserts[3] = delayInsert(4, "Delay 64");
    s.masterDB = -1;
    s.masterAutomation = {{0, -2}, {80'000, 0}, {150'000, -4}};
    return s;
}

// No latency anywhere, so an edit shows in the output from exactly the block that picked it up: a faded
// voice clip, stereo music through a zero-latency "Halb" insert, a subgroup.
inline Session editSession(const std::string& root) {
    const auto voice = soxAsset(root, 1, 1, "sine 220 vol 0.5", 1);
    const auto music = soxAsset(root, 2, 2, "sine 330 sine 550 vol 0.4", 1);
    Session s;
    s.assets = {voice, music};
    auto voiceTrack = track(1, 1, 2, -2, -0.4);
    voiceTrack.clips = {clip(1, voice, 0, 0, 40'000, 1'000, 1'000)};
    auto musicTrack = track(2, 2, 0, -3, 0.3);
    musicTrack.clips = {clip(2, music, 2'000, 0, 40'000)};
    musicTrack.inserts[0] = delayInsert(5, "Halb");
    s.tracks = {voiceTrack, musicTrack};
    s.subgroups[1].volumeDB = 2;
    return s;
}

inline std::vector<float> readFloats(const std::string& path) {
    const std::string bytes = TestSupport::readFile(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The offline export of a session through a render state of its own, stereo, de-interleaved.
inline std::vector<std::vector<float>> exportMix(const Session& session, const std::string& root,
                                                 std::int64_t minimumFrames = 0) {
    DelayBank bank;
    KorvelPodcast::RenderState state(session, root, bank);
    TestSupport::TempFolder out("bridge-export");
    const std::string path = out / "mix.f32";
    if (ZBExportFloatWithProgress(state.handle(), path.c_str(), 2, minimumFrames, nullptr, nullptr,
                                  nullptr) != ZBRenderExportDone)
        throw std::runtime_error("export failed");
    const std::vector<float> interleaved = readFloats(path);
    std::vector<std::vector<float>> sides(2);
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        sides[0].push_back(interleaved[i]);
        sides[1].push_back(interleaved[i + 1]);
    }
    return sides;
}

// A NativeAudio on a pump-driven null device, the device kept reachable.
struct Player {
    Platform::Audio::NullAudioDevice* device = nullptr;
    KorvelPodcast::NativeAudio audio;

    explicit Player(Platform::Audio::NullDeviceSettings settings = {}, std::uint32_t recordFrames = 0)
        : audio([this, settings, recordFrames] {
              auto made = std::make_unique<Platform::Audio::NullAudioDevice>(settings);
              made->reserveRecording(recordFrames);
              device = made.get();
              return made;
          }) {}
};

// Pumps one device buffer at a time until `frames` frames of the session came out, and returns the
// recorded output with the blocks the renderer spent priming its latency (position unmoved) cut out.
inline std::vector<std::vector<float>> pumpPlayed(Player& player, std::int64_t frames, std::uint32_t buffer) {
    ZBRenderer* handle = player.audio.state()->handle();
    const std::size_t channels = player.device->outputFormat().channels;
    std::vector<std::vector<float>> played(channels);
    while (static_cast<std::int64_t>(played[0].size()) < frames) {
        const std::int64_t before = ZBPlaybackPosition(handle);
        const std::size_t recorded = player.device->recordedOutput()[0].size();
        player.device->pump(buffer);
        const auto& output = player.device->recordedOutput();
        if (ZBPlaybackPosition(handle) == before && before < player.audio.playbackLimit())
            continue; // priming: silence, position held
        for (std::size_t c = 0; c < channels; ++c)
            played[c].insert(played[c].end(), output[c].begin() + static_cast<std::ptrdiff_t>(recorded),
                             output[c].end());
    }
    for (auto& side : played)
        side.resize(static_cast<std::size_t>(frames));
    return played;
}

// Index of the first differing sample, or -1.
inline std::int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b,
                                    std::size_t from = 0, std::size_t to = SIZE_MAX) {
    const std::size_t end = std::min({a.size(), b.size(), to});
    for (std::size_t i = from; i < end; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<std::int64_t>(i);
    return a.size() >= end && b.size() >= end ? -1 : static_cast<std::int64_t>(end);
}

template <typename F> std::string errorText(F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

} // namespace BridgeTest
