// A stereo file split into its two channels and placed on two mono tracks of a podcast session.

#include "AudioFileSupport/StereoMedia.hpp"
#include "Support/TempFolder.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace PodcastCore;

namespace {
std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Whole floats only: up to 3 stray bytes at the end are dropped. The tests therefore compare
    // sizes before they compare samples.
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Returns the first match, or null if there is none. The pointer refers into the session's own
// tracks, so it should not be held across a change to them.
const Track* trackNamed(const Session& s, const std::string& name) {
    for (const auto& t : s.tracks)
        if (t.name == name)
            return &t;
    return nullptr;
}
} // namespace

// Follows one stereo file all the way: written as raw floats, split on disk, compared sample by
// sample, then placed on two tracks of a session that must still validate.
TEST(StereoImportIntegration, SplitFilesLandOnTwoMonoTracksAndValidate) {
    TestSupport::TempFolder folder("stereo-import");
    const std::string root = folder.path;
    std::filesystem::create_directory(root + "/Media");

    constexpr std::int64_t frames = 4801;
    std::vector<float> interleaved(2 * frames);
    for (std::int64_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = static_cast<float>(i) / frames;        // left: a ramp
        // Runs from -0.5 to 5.5, so clipping would show. The ramp on the left stays in 0 to below
        // 1 and never equals the right sample of the same frame, so swapped channels would show
        // too.
        interleaved[2 * i + 1] = -0.5f + static_cast<float>(i % 7); // right: a pattern
    }
    Base::UUID id = Base::UUID::random();
    AudioAsset stereo = AudioAsset::make(id, id.text() + ".f32", "Interview", frames, 2, {});
    {
        // The enclosing block closes the stream, which puts the last buffered samples on disk
        // before split reads the file.
        std::ofstream out(root + "/Media/" + stereo.filename, std::ios::binary);
        out.write(reinterpret_cast<const char*>(interleaved.data()),
                  static_cast<std::streamsize>(interleaved.size() * 4));
    }

    StereoImportFiles files = AudioFileSupport::StereoMedia::split(stereo, root);
    std::vector<float> left = readFloats(root + "/Media/" + files.left.filename);
    std::vector<float> right = readFloats(root + "/Media/" + files.right.filename);
    ASSERT_EQ(left.size(), static_cast<std::size_t>(frames));
    ASSERT_EQ(right.size(), static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        // ASSERT stops at the first wrong sample instead of reporting up to 4801 of them.
        ASSERT_EQ(left[i], interleaved[2 * i]);
        ASSERT_EQ(right[i], interleaved[2 * i + 1]);
    }

    Session session = Session::podcast();
    const Track* host = trackNamed(session, "Host");
    const Track* guest = trackNamed(session, "Gast 1");
    ASSERT_TRUE(host && guest);
    // The ids are copied out now because inserting changes the tracks that host and guest point
    // into.
    Base::UUID hostID = host->id, guestID = guest->id;
    session.insertStereoPair(files, 48000, hostID, guestID);
    EXPECT_NO_THROW(session.validate());
    // The tracks are looked up afresh, and the new clip is expected at the end of each clip list.
    EXPECT_EQ(trackNamed(session, "Host")->clips.back().assetID, files.left.id);
    EXPECT_EQ(trackNamed(session, "Gast 1")->clips.back().assetID, files.right.id);

    // The same split placed again would replace media the session already holds.
    Session before = session;
    try {
        // The position differs from the first call, yet the media ids are the same, and that is
        // what gets refused.
        session.insertStereoPair(files, 96000, hostID, guestID);
        ADD_FAILURE() << "placed twice";
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), "Stereo-Import darf vorhandene Medien nicht ersetzen.");
    }
    // The whole session is compared, so a refusal halfway through, with one side already placed,
    // would be caught.
    EXPECT_EQ(session, before);
    std::filesystem::remove_all(root);
}
