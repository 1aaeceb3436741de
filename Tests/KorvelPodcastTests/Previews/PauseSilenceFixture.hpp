#pragma once

// The pause and silence previews' studio: a real store with the assistant over a session whose "Host"
// plays four espeak-ng phrases joined by three 3-s gaps and whose "Gast 1" plays a -50 dBFS noise bed with
// a second voice over Host's first phrase (Fixtures/make-pause-silence.py, made once per test process),
// the media in the store's work folder; auditions play on the null device; applies run as a step does.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"
#include "KorvelPodcastTests/Previews/PreviewTestSupport.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace AppTest {

struct PauseSilenceSignals {
    TestSupport::TempFolder folder{"pause-silence"};
    std::filesystem::path dir{folder.path};
    std::vector<PodcastCore::EditRange> phrases;
    PodcastCore::EditRange voice;

    PauseSilenceSignals() {
        const std::string command = std::string("/usr/bin/python3 ") + BRISOLETTE_TEST_DIR +
                                    "/Previews/Fixtures/make-pause-silence.py " + dir.string();
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("cannot make the pause and silence recordings");
        std::ifstream in(dir / "layout.tsv");
        std::string kind;
        std::int64_t a = 0, b = 0;
        while (in >> kind >> a >> b)
            (kind == "voice" ? voice : phrases.emplace_back()) = PodcastCore::EditRange::bounds(a, b);
    }
    static const PauseSilenceSignals& made() {
        static PauseSilenceSignals recordings;
        return recordings;
    }
};

// Entries of the temporary folder whose names start with "korvel-".
inline int korvelFolders() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (e.path().filename().string().starts_with("korvel-")) {
            ++n;
            std::cerr << "left: " << e.path() << "\n";
        }
    return n;
}

class PauseSilenceTest : public AssistantTest {
  public:
    static void SetUpTestSuite() { PauseSilenceSignals::made(); }

  protected:
    Base::UUID host, guest, extra;
    std::int64_t frames = 0;

    void SetUp() override {
        AssistantTest::SetUp();
        auditionOnNullDevice(*s);
        const auto& made = PauseSilenceSignals::made();
        const std::filesystem::path media = std::filesystem::path(s->workRoot()) / "Media";
        std::filesystem::create_directories(media);
        for (const char* name : {"host.f32", "studio.f32"})
            std::filesystem::copy_file(made.dir / name, media / name,
                                       std::filesystem::copy_options::overwrite_existing);
        frames = static_cast<std::int64_t>(std::filesystem::file_size(media / "host.f32") / 4);
        PodcastCore::Session session = s->session();
        session.assets = std::vector<PodcastCore::AudioAsset>{};
        const Base::UUID hostAsset = Base::UUID::random(), studioAsset = Base::UUID::random();
        session.assets.mutableItems().push_back(
            PodcastCore::AudioAsset::make(hostAsset, "host.f32", "Host", frames, 1, {}));
        session.assets.mutableItems().push_back(
            PodcastCore::AudioAsset::make(studioAsset, "studio.f32", "Studio", frames, 1, {}));
        for (std::size_t i = 0; i < session.tracks.size(); ++i) {
            auto& track = session.tracks.mutableItems().at(i);
            track.clips = std::vector<PodcastCore::Clip>{};
            if (i < 2)
                track.clips.mutableItems().push_back(
                    PodcastCore::Clip::make(Base::UUID::random(), i == 0 ? hostAsset : studioAsset,
                                            track.name, 0, 0, frames, 0, 0, 0));
        }
        host = session.tracks.at(0).id;
        guest = session.tracks.at(1).id;
        extra = session.tracks.at(2).id;
        s->setSession(session);
    }

    // "Gast 2" plays the noise bed too, and these tracks lie in the locked group "Band" with the empty
    // "Gast 3" (a group has two members at least).
    void lock(std::vector<Base::UUID> tracks) {
        PodcastCore::Session session = s->session();
        auto& third = session.tracks.mutableItems().at(2);
        third.clips.mutableItems().push_back(PodcastCore::Clip::make(
            Base::UUID::random(), session.assets.at(1).id, third.name, 0, 0, frames, 0, 0, 0));
        PodcastCore::EditGroup group;
        group.id = Base::UUID::random();
        group.name = "Band";
        group.audioTracks = std::move(tracks);
        group.audioTracks.push_back(session.tracks.at(3).id);
        group.enabled = true;
        group.locked = true;
        session.editGroups.push_back(group);
        s->setSession(session);
    }

    void order(const std::string& text) {
        assistant(*s).setVisible(true);
        interpretAssistant(*s, text);
    }
};

} // namespace AppTest
