#pragma once

// The real store around sessions built in code: float media in the store's temporary work folder, the
// real undo history and validation, the playback engine on null devices, the edit-group commands'
// notes of every call, and the editor reset's subsystem steps.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditGroups.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace EditTest {

inline constexpr std::int64_t assetFrames = 480'000; // ten seconds

inline Base::UUID assetID() {
    return TestSupport::fixedID(1, 0xA5);
}
inline Base::UUID clip(std::uint8_t n) {
    return TestSupport::fixedID(n, 0xC5);
}

struct ClipAt {
    std::uint8_t n;
    std::int64_t start;
    std::int64_t length;
    std::int64_t offset = 0;
};

class StoreFixture : public AppTest::StoreTest {
  protected:
    Platform::Audio::NullDeviceSettings deviceSettings;
    // The edit-group commands the editing commands asked, oldest first.
    static std::vector<std::string>& groupCalls() {
        static std::vector<std::string> calls;
        return calls;
    }

    KorvelPodcast::StudioStore& make() {
        KorvelPodcast::StoreEnvironment env = environment();
        env.uptime = [] { return 100.0; };
        env.playbackEngines = [this]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            return std::make_unique<Platform::Audio::NullAudioDevice>(deviceSettings);
        };
        KorvelPodcast::StudioStore& s = makeStore(env);
        groupCalls().clear();
        KorvelPodcast::Editing::groupCommandObserver() = [](const char* name) {
            groupCalls().emplace_back(name);
        };
        return s;
    }

    // The ten-second mono asset as a float file of a slow ramp in the work folder's media folder.
    static PodcastCore::AudioAsset writeAsset(const std::string& root) {
        PodcastCore::AudioAsset a;
        a.id = assetID();
        a.filename = a.id.text() + ".f32";
        a.name = "Sprecher";
        a.frames = assetFrames;
        a.channels = 1;
        a.waveform.assign(64, 0.25f);
        std::filesystem::create_directories(root + "/Media");
        std::vector<float> samples(static_cast<std::size_t>(assetFrames));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.25f * static_cast<float>(std::sin(double(i) * 0.01));
        std::ofstream(root + "/Media/" + a.filename, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
        return a;
    }

    // The standard podcast layout with the given clips per track (track index, clips).
    PodcastCore::Session session(const std::vector<std::vector<ClipAt>>& perTrack) {
        PodcastCore::Session s = PodcastCore::Session::podcast();
        s.assets.push_back(writeAsset(store->workRoot()));
        for (std::size_t t = 0; t < perTrack.size() && t < s.tracks.size(); ++t)
            for (const auto& c : perTrack[t])
                s.tracks[t].clips.push_back(PodcastCore::Clip::make(clip(c.n), assetID(),
                                                                    "Clip " + std::to_string(c.n), c.start,
                                                                    c.offset, c.length, 0, 0, 0));
        s.validate();
        return s;
    }
    // Opens the session in the store, as a freshly opened document without undo steps.
    KorvelPodcast::StudioStore& open(const std::vector<std::vector<ClipAt>>& perTrack) {
        KorvelPodcast::StudioStore& s = store ? *store : make();
        s.setSession(session(perTrack));
        s.setDirty(false);
        studioStatus(s).setStatus("vorher");
        return s;
    }

    const PodcastCore::Clip* find(const Base::UUID& id) const {
        for (const auto& t : store->session().tracks)
            for (const auto& c : t.clips)
                if (c.id == id)
                    return &c;
        return nullptr;
    }
    const PodcastCore::Track& track(std::size_t i) const { return store->session().tracks[i]; }
};

} // namespace EditTest
