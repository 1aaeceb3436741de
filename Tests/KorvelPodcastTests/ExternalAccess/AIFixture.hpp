#pragma once

// The in-app AI of a real store and host on the host fixture's session: a key store in memory and a
// scripted transport per provider, handed to the service the store creates. Turns run on the service's
// own worker while the test turns the GUI thread's loop.

#include "AIProvidersTests/Support/ScriptedTransport.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"

#include <cctype>

namespace AppTest {

inline std::string anthropicText(const std::string& text, int input = 10, int output = 3) {
    return R"({"type":"message","content":[{"type":"text","text":)" +
           CommandAPI::JSONCoding::data(CommandAPI::JSONValue(text)) +
           R"(}],"stop_reason":"end_turn","usage":{"input_tokens":)" + std::to_string(input) +
           R"(,"output_tokens":)" + std::to_string(output) + "}}";
}

inline std::string anthropicTool(const std::string& id, const std::string& name, const std::string& input,
                                 int inputTokens = 20, int outputTokens = 5) {
    return R"({"type":"message","content":[{"type":"tool_use","id":")" + id + R"(","name":")" + name +
           R"(","input":)" + input + R"(}],"stop_reason":"tool_use","usage":{"input_tokens":)" +
           std::to_string(inputTokens) + R"(,"output_tokens":)" + std::to_string(outputTokens) + "}}";
}

class AITest : public HostTest {
  protected:
    using Kind = AIProviders::ProviderKind;
    using Entry = KorvelPodcast::InAppAIService::Entry;
    static constexpr const char* key = "sk-ant-test-0123456789abcdef";

    std::shared_ptr<AIProviders::MemorySecretStore> openAIKey =
        std::make_shared<AIProviders::MemorySecretStore>();
    std::shared_ptr<AIProviders::MemorySecretStore> anthropicKey =
        std::make_shared<AIProviders::MemorySecretStore>();
    std::shared_ptr<AIProvidersTests::ScriptedTransport> openAI =
        std::make_shared<AIProvidersTests::ScriptedTransport>();
    std::shared_ptr<AIProvidersTests::ScriptedTransport> anthropic =
        std::make_shared<AIProvidersTests::ScriptedTransport>();

    // What the settings file holds before the store is made.
    virtual void prepareSettings(Platform::SettingsStore&) {}

    void SetUp() override {
        KorvelPodcast::StoreEnvironment env = environment();
        prepareSettings(*env.settings);
        env.inAppAI = [this](KorvelPodcast::StudioStore& s) {
            return std::make_shared<KorvelPodcast::InAppAIService>(
                s, s.settingsStore(),
                KorvelPodcast::InAppAIService::Secrets{{Kind::openAI, openAIKey},
                                                       {Kind::anthropic, anthropicKey}},
                KorvelPodcast::InAppAIService::Transports{{Kind::openAI, openAI},
                                                          {Kind::anthropic, anthropic}});
        };
        KorvelPodcast::StudioStore& s = makeStore(std::move(env));
        s.setSession(hostSession());
        startup(s).setSessionReady(true);
        host = &s.commandAPI();
        host->now = [this] { return time; };
        host->presentApproval = [this] { ++approvals; };
        host->setPolicy(everything());
    }

    void TearDown() override {
        // Let the worker's last posted results arrive while the store still exists.
        drainMainQueue(std::chrono::milliseconds(100));
        HostTest::TearDown();
    }

    KorvelPodcast::InAppAIService& ai() { return store->inAppAI(); }
    Platform::SettingsStore& settings() { return store->settingsStore(); }

    // Provider, key and level for a turn that may change the session.
    KorvelPodcast::InAppAIService& readyAnthropic() {
        anthropicKey->save(key);
        KorvelPodcast::InAppAIService& s = ai();
        EXPECT_TRUE(runUntil([&] { return s.hasKey(Kind::anthropic); }));
        s.setProvider(Kind::anthropic);
        store->externalAccess().setPermission(KorvelPodcast::ExternalAccessService::Permission::edit);
        return s;
    }

    bool turnEnds(KorvelPodcast::InAppAIService& s) {
        return runUntil([&] { return !s.running() && !s.sending(); }, std::chrono::milliseconds(20000));
    }

    std::vector<std::pair<Entry::Kind, std::string>> entries(const KorvelPodcast::InAppAIService& s) const {
        std::vector<std::pair<Entry::Kind, std::string>> out;
        for (const auto& e : s.entries())
            out.emplace_back(e.kind, e.text);
        return out;
    }

  public:
    // The text after `marker` in a request body, up to the first character that is no part of a value.
    static std::string after(const std::string& body, const std::string& marker) {
        std::size_t at = body.find(marker);
        EXPECT_NE(at, std::string::npos) << marker << " in " << body;
        if (at == std::string::npos)
            return {};
        std::size_t start = at + marker.size(), end = start;
        while (end < body.size() && (std::isalnum(static_cast<unsigned char>(body[end])) || body[end] == '-'))
            ++end;
        return body.substr(start, end - start);
    }

    // The rename of the first track built from the session context the tool results carried back.
    static std::string renameFrom(const AIProviders::HTTPRequest& request, const std::string& name) {
        const std::string project = after(request.body, R"(\"projectID\":\")");
        const std::string revision = after(request.body, R"(\"revision\":)");
        return anthropicTool("c3", "tracks_rename",
                             R"({"trackID":")" + monoTrack.text() + R"(","name":")" + name +
                                 R"(","projectID":")" + project + R"(","expectedRevision":)" + revision +
                                 "}");
    }
};

} // namespace AppTest
