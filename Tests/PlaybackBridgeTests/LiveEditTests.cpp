// Edits reaching a playing renderer: the output equals the export of the old session up to the block that
// picked the edit up and the export of the edited session from there on.
#include "Support/BridgeFixture.hpp"

#include <functional>

using namespace BridgeTest;
using Platform::Audio::NullDeviceSettings;

namespace {

// The null device's block size and the step of each pump are the same, so an edit handed over
// between two pumps can only take effect on a block boundary.
constexpr std::uint32_t buffer = 256;
constexpr std::int64_t editAt = 40 * buffer; // 10,240: inside both clips

// The member order matters: the session is written into `root`, and the constructor plays with
// `bank`. Destruction runs in reverse, so the player goes before the bank and the folder it was
// started with.
struct Playing {
    TestSupport::TempFolder root{"bridge"};
    Session session = editSession(root.path);
    DelayBank bank;
    Player player{NullDeviceSettings{48'000, 2, 0, buffer, false}, 200'000};

    Playing() { player.audio.play(session, root.path, 0, 0, std::nullopt, bank); }
    // The frames played so far, all from the old session.
    std::vector<std::vector<float>> head() { return pumpPlayed(player, editAt, buffer); }
    // Continues where `head()` stopped and so must be called after it; index 0 of the result is
    // frame 10,240 of the mix.
    std::vector<std::vector<float>> rest(std::int64_t frames) { return pumpPlayed(player, frames, buffer); }
};

// Compares sample for sample, where -1 means no difference. `rest` starts at the splice while the
// exports start at 0, so `rest[side][0]` must equal `after[side][10240]`.
void expectSplice(const std::vector<std::vector<float>>& head, const std::vector<std::vector<float>>& rest,
                  const std::vector<std::vector<float>>& before,
                  const std::vector<std::vector<float>>& after) {
    for (std::size_t side = 0; side < 2; ++side) {
        EXPECT_EQ(firstDifference(head[side], before[side], 0, editAt), -1) << "side " << side;
        const std::vector<float> wanted(after[side].begin() + editAt, after[side].end());
        EXPECT_EQ(firstDifference(rest[side], wanted), -1) << "side " << side;
    }
}

} // namespace

// Each case plays up to `editAt`, hands over the edit with no pump in between, and plays on. The
// very first block of `rest` must therefore already carry the edit; one block of delay would show
// as a difference.
TEST(LiveEdit, EditsApplyFromTheNextBlock) {
    struct Case {
        const char* what;
        std::function<void(Session&)> edit;
        std::function<void(Playing&, const Session&)> hand;
    };
    // The cases cover three ways into the renderer: `replaceArrangement` for clips, `updateMix`
    // for level, bypass and mute, and `queueInserts` for a new effect.
    const Case cases[] = {
        {"clip moved", [](Session& s) { s.tracks.at(0).clips.at(0).start += 3'000; },
         [](Playing& p, const Session& s) { p.player.audio.replaceArrangement(s, p.root.path); }},
        {"level", [](Session& s) { s.tracks.at(1).volumeDB = -12; },
         [](Playing& p, const Session& s) { p.player.audio.state()->updateMix(s); }},
        {"bypass", [](Session& s) { s.tracks.at(1).inserts[0]->bypassed = true; },
         [](Playing& p, const Session& s) { p.player.audio.state()->updateMix(s); }},
        {"subgroup mute", [](Session& s) { s.subgroups[1].mute = true; },
         [](Playing& p, const Session& s) { p.player.audio.state()->updateMix(s); }},
        {"new insert graph", [](Session& s) { s.tracks.at(0).inserts[1] = delayInsert(6, "Halb"); },
         [](Playing& p, const Session& s) {
             p.bank.prepare(s); // the store preloads new effects first
             p.player.audio.queueInserts(s, p.bank);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Playing p;
        Session edited = p.session;
        c.edit(edited);
        const auto before = exportMix(p.session, p.root.path);
        const auto after = exportMix(edited, p.root.path);
        // Without this check, an edit that changes nothing after frame 10,240 would pass even if
        // the renderer ignored it.
        ASSERT_NE(firstDifference(before[0], after[0], editAt), -1)
            << "the edit must be audible after the block";
        const auto head = p.head();
        c.hand(p, edited);
        // The length comes from the edited export, because moving a clip can change where the mix
        // ends.
        const auto rest = p.rest(static_cast<std::int64_t>(after[0].size()) - editAt);
        expectSplice(head, rest, before, after);
    }
}

TEST(LiveEdit, FailedEditsLeavePlaybackAsItWas) {
    struct Case {
        const char* what;
        std::function<void(Session&, const std::string& root)> edit;
        bool inserts; // queueInserts, else replaceArrangement
        const char* message;
    };
    // None of these cases calls `bank.prepare`. The first three are refused by `queueInserts`, the
    // last two by `replaceArrangement`, and each must give its own message.
    const Case cases[] = {
        {"clip and plug-in together",
         [](Session& s, const std::string&) {
             s.tracks.at(0).clips.at(0).start += 500;
             s.tracks.at(1).inserts[0] = delayInsert(6, "Halb");
         },
         true, "Plug-in-Wechsel benötigt eine unveränderte Audioanordnung."},
        {"track added while loading",
         [](Session& s, const std::string&) { s.tracks.push_back(track(9, 1, 0, 0, 0)); }, true,
         "Spurstruktur wurde während des Plug-in-Ladens geändert."},
        {"effect not prepared",
         [](Session& s, const std::string&) { s.tracks.at(0).inserts[1] = delayInsert(7, "Kompressor"); },
         true, "Kompressor: Effekt ist noch nicht vorbereitet."},
        {"chain changed in an arrangement edit",
         [](Session& s, const std::string&) { s.tracks.at(0).inserts[1] = delayInsert(6, "Halb"); }, false,
         "Audio-Routing oder Effektkette benötigt einen neuen Wiedergabestart."},
        {"new medium damaged",
         [](Session& s, const std::string& root) {
             auto extra = soxAsset(root, 7, 1, "sine 800", 0.5);
             // The asset now claims one frame more than was written. The clip asks for only 10,000
             // frames, so the refusal comes from the mismatch and not from a clip running past the
             // end.
             extra.frames += 1;
             s.assets.push_back(extra);
             s.tracks.at(0).clips.push_back(clip(7, extra, 20'000, 0, 10'000));
         },
         false, "Audiodaten beschädigt: Quelle 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Playing p;
        const auto before = exportMix(p.session, p.root.path);
        Session edited = p.session;
        c.edit(edited, p.root.path);
        const auto head = p.head();
        // Taken before the attempt, so that a source or a new limit left behind by a half-applied
        // edit would show afterwards.
        const std::size_t sources = p.player.audio.state()->sourceCount();
        const std::int64_t limit = p.player.audio.playbackLimit();
        EXPECT_EQ(errorText([&] {
                      if (c.inserts)
                          p.player.audio.queueInserts(edited, p.bank);
                      else
                          p.player.audio.replaceArrangement(edited, p.root.path);
                  }),
                  c.message);
        EXPECT_EQ(p.player.audio.state()->renderedSession(), p.session);
        EXPECT_EQ(p.player.audio.state()->sourceCount(), sources);
        EXPECT_EQ(p.player.audio.playbackLimit(), limit);
        const auto rest = p.rest(static_cast<std::int64_t>(before[0].size()) - editAt);
        // The unedited export serves for both halves: a refused edit must not surface in a later
        // block either.
        expectSplice(head, rest, before, before);
    }
}

TEST(LiveEdit, ReplacedEffectsAreReleasedOnlyAfterTheRenderThreadLetGo) {
    Playing p;
    const Base::UUID old = p.session.tracks[1].inserts[0]->id;
    // A weak pointer watches the effect without being an owner that would keep it alive.
    std::weak_ptr<Delay> retired = p.bank.delays.at(old);
    Session edited = p.session;
    edited.tracks.at(1).inserts[0] = delayInsert(6, "Halb");
    p.bank.prepare(edited);
    p.bank.delays.erase(old); // the bank lets go; the playing renderer still calls it
    p.player.audio.queueInserts(edited, p.bank);
    KorvelPodcast::RenderState& state = *p.player.audio.state();
    EXPECT_EQ(state.retiredPluginSets(), 1u);
    state.collectRetiredPlugins();
    EXPECT_FALSE(retired.expired()) << "the render thread has not applied the new graph yet";
    // One block is enough for the renderer to take up the new graph; only then may collecting drop
    // the old set.
    p.player.device->pump(buffer);
    state.collectRetiredPlugins();
    EXPECT_EQ(state.retiredPluginSets(), 0u);
    // The bank's share was erased above, so this shows that the retired set was the last owner.
    EXPECT_TRUE(retired.expired());
}
