// The helper as a process: its first event, how it answers lines it cannot use, and how it ends.

#include "Narrelle/Command.hpp"
#include "NarrelleTestSupport.hpp"

#include <thread>

using namespace NarrelleTests;

namespace {

// A fresh store, so that nothing a developer downloaded is found.
std::map<std::string, std::string> emptyStore(const TestSupport::TempFolder& home) {
    return {{"HOME", home.path}, {"HF_HUB_CACHE", home / "hub"}};
}

// There is no "line" key, because a line that could not be read has no number to report.
const std::string unreadable = R"({"event":"error","message":"Unlesbarer Befehl."})";

// The text is built through the JSON library, so keys and escapes come out just as they do when a
// received event is dumped, and the two strings can be compared.
std::string unknown(const std::string& name) {
    return nlohmann::json{{"event", "error"}, {"message", "Unbekannter Befehl \u201E" + name + "\u201C."}}
        .dump();
}

} // namespace

// The whole event is compared, so an extra key fails as well. The end of input then has to give
// status 0 with no further frames.
TEST(HelperProcess, SaysHelloWithItsProcessIdFirst) {
    TestSupport::TempFolder home;
    Helper helper(emptyStore(home));
    auto hello = helper.nextEvent();
    ASSERT_TRUE(hello);
    EXPECT_EQ(*hello, (nlohmann::json{{"event", "hello"}, {"pid", helper.process().pid()}}));
    auto result = helper.process().finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(decodeFrames(result.out).empty());
}

TEST(HelperProcess, AnswersEachLineAndGoesOn) {
    // Each line is followed by a probe command, whose answer shows that everything before it was handled.
    struct Case {
        std::string line;
        // The events expected before the probe's answer, in order. Empty means that the line is
        // passed over in silence.
        std::vector<std::string> answers;
    };
    // This is well-formed JSON of 2097152 + 10 bytes. It is answered as unreadable because of its
    // length alone.
    const std::string twoMiB = R"({"cmd":")" + std::string(2 << 20, 'a') + R"("})";
    const std::string notFound = R"({"event":"failed","line":0,"message":"Unbekanntes Modell."})";
    // A lone carriage return counts as an empty line, but spaces do not. Strings with a zero byte
    // carry their length, 13 and 12, as the constructor would otherwise stop at that byte. An
    // unknown model makes "speak" fail, whereas "prepare" and "download" say nothing.
    const std::vector<Case> cases = {
        {"[1,2]", {unreadable}},
        {"\r", {}},
        {"", {}},
        {"   ", {unreadable}},
        {"5", {unreadable}},
        {"{}", {unknown("")}},
        {R"({"cmd":5})", {unknown("")}},
        {R"({"cmd":["speak"]})", {unknown("")}},
        {"{\"cmd\":\"spe\xff"
         "ak\"}",
         {unknown("spe\uFFFDak")}},
        {std::string("{\"cmd\":\"a\0b\"}", 13), {unreadable}},
        {std::string("{\"cmd\":\"x\"}\0", 12), {unreadable}},
        {twoMiB, {unreadable}},
        {"{\"cmd\":\"Speak\"}\r", {unknown("Speak")}},
        {R"({"cmd":"speak","model":"CustomVoice-1.7b","line":3})",
         {R"({"event":"failed","line":3,"message":"Unbekanntes Modell."})"}},
        {R"({"cmd":"speak","line":1.5})", {notFound}},
        {R"({"cmd":"speak","line":1e300})", {notFound}},
        {R"({"cmd":"speak","line":"7"})", {notFound}},
        {R"({"cmd":"speak","line":-9223372036854775808})",
         {R"({"event":"failed","line":-9223372036854775808,"message":"Unbekanntes Modell."})"}},
        {R"({"cmd":"speak","line":9223372036854775808})", {notFound}},
        {R"({"cmd":"speak","line":2e3})",
         {R"({"event":"failed","line":2000,"message":"Unbekanntes Modell."})"}},
        {R"({"cmd":"stop"})", {}},
        {R"({"cmd":"stop","line":4})", {}},
        {R"({"cmd":"prepare"})", {}},
        {R"({"cmd":"download","model":"BASE-0.6b"})", {}},
        {R"({"cmd":"unload"})", {}},
    };
    TestSupport::TempFolder home;
    // One helper takes all the cases in turn, so a line that upset it would also spoil the answers
    // after it.
    Helper helper(emptyStore(home));
    ASSERT_EQ((*helper.nextEvent())["event"], "hello");
    int probe = 0;
    for (const auto& c : cases) {
        // Cut to 80 characters, or the long case would put two megabytes into a failure message.
        SCOPED_TRACE(c.line.substr(0, 80));
        // Each probe has its own number, so a late answer to an earlier probe is not taken for the
        // current one.
        const std::string name = "probe-" + std::to_string(++probe);
        ASSERT_TRUE(helper.send(c.line));
        ASSERT_TRUE(helper.send(R"({"cmd":")" + name + R"("})"));
        std::vector<std::string> seen;
        for (;;) {
            auto e = helper.nextEvent();
            ASSERT_TRUE(e);
            if (e->dump() == unknown(name))
                break;
            seen.push_back(e->dump());
        }
        std::vector<std::string> expected;
        // Parsing and dumping brings the expected text into the same key order and escaping as the
        // received events.
        for (const auto& a : c.answers)
            expected.push_back(nlohmann::json::parse(a).dump());
        EXPECT_EQ(seen, expected);
    }
    auto result = helper.process().finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(decodeFrames(result.out).empty());
}

TEST(HelperProcess, SpeakingBeforeAnyDownloadFailsWithTheModel) {
    TestSupport::TempFolder home;
    Helper helper(emptyStore(home));
    helper.nextEvent();
    helper.send(R"({"cmd":"speak","model":"customvoice-1.7b","line":2,"text":"Hallo."})");
    EXPECT_EQ(*helper.nextEvent(), (nlohmann::json{{"event", "failed"},
                                                   {"line", 2},
                                                   {"model", "customvoice-1.7b"},
                                                   {"message", "Das Stimmmodell ist noch nicht geladen."}}));
    helper.send(R"({"cmd":"prepare","model":"base-0.6b"})");
    EXPECT_EQ(*helper.nextEvent(), (nlohmann::json{{"event", "failed"},
                                                   {"line", 0},
                                                   {"model", "base-0.6b"},
                                                   {"message", "Das Stimmmodell ist noch nicht geladen."}}));
}

TEST(HelperProcess, EndsWithStatusZeroWhenInputEndsMidLine) {
    TestSupport::TempFolder home;
    Helper helper(emptyStore(home));
    helper.nextEvent();
    // One complete command is followed by one that breaks off without a newline, and then the
    // input ends.
    helper.process().write(R"({"cmd":"nothing"})"
                           "\n"
                           R"({"cmd":"spe)");
    auto result = helper.process().finish(10);
    EXPECT_EQ(result.status, 0);
    // The test leaves open whether the broken line gets an answer. It only rules out that a line
    // was reported as spoken.
    for (const auto& f : decodeFrames(result.out))
        EXPECT_NE(f.event.value("event", ""), "done");
}

TEST(HelperProcess, EndsWithStatusZeroWhenItsOutputIsClosed) {
    TestSupport::TempFolder home;
    Helper helper(emptyStore(home));
    // The greeting is read before the output is closed, so the write that fails is the answer to
    // the command below.
    helper.nextEvent();
    helper.process().closeOutput();
    // The next frame cannot be written; the helper must end instead of writing into the void.
    helper.send(R"({"cmd":"nothing"})");
    // The input has not been ended by the test, so the failed write is what has to end the helper,
    // and it counts as a normal end with status 0.
    EXPECT_EQ(helper.process().wait(10), 0);
}
