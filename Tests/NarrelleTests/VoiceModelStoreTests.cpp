// Where the store lies and when a model counts as downloaded: the one rule the helper and the app share.

#include "NarrelleTestSupport.hpp"

namespace Store = PodcastCore::VoiceModelStore;
using namespace NarrelleTests;

// Each case is a set of variables and the root expected from it. HF_HUB_CACHE names the root
// itself and wins over HF_HOME, which gets "/hub" appended.
TEST(VoiceModelStore, RootFollowsTheHubVariables) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string root;
    };
    const std::vector<Case> cases = {
        {{}, "/home/ana/.cache/huggingface/hub"},
        {{{"HF_HUB_CACHE", "/data/hub"}}, "/data/hub"},
        {{{"HF_HUB_CACHE", "/data/hub"}, {"HF_HOME", "/other"}}, "/data/hub"},
        {{{"HF_HOME", "/srv/hf"}}, "/srv/hf/hub"},
        {{{"HF_HOME", "/srv/hf/"}}, "/srv/hf/hub"},
        {{{"HF_HUB_CACHE", "~"}}, "/home/ana"},
        {{{"HF_HUB_CACHE", "~/models"}}, "/home/ana/models"},
        {{{"HF_HOME", "~/hf"}}, "/home/ana/hf/hub"},
        // Relative values are taken inside the home folder, never in the working folder.
        {{{"HF_HUB_CACHE", "cache/hub"}}, "/home/ana/cache/hub"},
        {{{"HF_HOME", "hf"}}, "/home/ana/hf/hub"},
        // The sandbox branch of the other platform is never taken.
        {{{"APP_SANDBOX_CONTAINER_ID", "x"}}, "/home/ana/.cache/huggingface/hub"},
    };
    for (const auto& c : cases) {
        auto env = c.env;
        env["HOME"] = "/home/ana";
        // The lookup reads the case's own map and answers nullopt for an unset variable, so the
        // real environment of the test run has no influence.
        EXPECT_EQ(Store::hubCacheRoot([&](const char* name) -> std::optional<std::string> {
                      auto it = env.find(name);
                      return it == env.end() ? std::nullopt : std::optional(it->second);
                  }),
                  c.root)
            << testing::PrintToString(c.env);
    }
}

TEST(VoiceModelStore, ModelFolderUsesTheRepositoryNameWithoutSlashes) {
    // The slash becomes an underscore, so a repository is one folder directly below "narrelle" and
    // not two nested ones.
    EXPECT_EQ(Store::modelFolder("/r", "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit"),
              "/r/narrelle/mlx-community_Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit");
}

TEST(VoiceModelStore, DownloadedNeedsAllThreeFiles) {
    TestSupport::TempFolder root;
    const std::string folder = writeModel(root.path, "a/b");
    EXPECT_TRUE(Store::isDownloaded(folder));
    for (std::string_view file :
         {Store::configFileName, Store::weightsFileName, Store::completionMarkerName}) {
        // Writes all the files again before each removal, so exactly one is missing at a time and
        // each is shown to be necessary by itself.
        writeModel(root.path, "a/b");
        ASSERT_EQ(::unlink((folder + "/" + std::string(file)).c_str()), 0);
        EXPECT_FALSE(Store::isDownloaded(folder)) << file;
    }
    // A folder that does not exist is simply not downloaded; it is no error.
    EXPECT_FALSE(Store::isDownloaded(root / "missing"));
}
