// Session documents read in place against the tree the library's parser builds (the former reader, kept
// here as the reference): good documents give the same session, bad ones the same message.

#include "Base/JSONText.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCoreTests/Session/SessionFixtures.hpp"
#include "PodcastCoreTests/Support/MaximalSession.hpp"
#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <random>
#include <string>
#include <vector>

using namespace PodcastCore;
using nlohmann::json;

namespace {

struct Outcome {
    std::optional<Session> session;
    std::string message;
};

Outcome throughTree(const std::string& text) {
    try {
        const Base::JSON::Document doc = Base::JSON::parse(text);
        return {Session::fromJSON(doc.root()), ""};
    } catch (const Base::JSON::DecodingError& e) {
        return {std::nullopt, e.what()};
    }
}

Outcome inPlace(const std::string& text) {
    try {
        return {SessionDocument::decode(text), ""};
    } catch (const Base::JSON::DecodingError& e) {
        return {std::nullopt, e.what()};
    }
}

::testing::AssertionResult sameOutcome(const std::string& text) {
    const Outcome reference = throughTree(text);
    const Outcome outcome = inPlace(text);
    if (outcome.message != reference.message)
        return ::testing::AssertionFailure()
               << "message \"" << outcome.message << "\", before \"" << reference.message << "\"";
    if (outcome.session != reference.session)
        return ::testing::AssertionFailure() << "another session";
    return ::testing::AssertionSuccess();
}

void collect(const json& j, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
    out.push_back(at);
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it)
            collect(*it, at / it.key(), out);
    else if (j.is_array())
        for (std::size_t i = 0; i < j.size(); ++i)
            collect(j[i], at / i, out);
}

// One placeholder text replaced by raw JSON after writing, for what a tree cannot hold.
std::string withRaw(json tree, const json::json_pointer& at, const std::string& raw) {
    tree[at] = "@@raw@@";
    std::string text = tree.dump(2);
    text.replace(text.find("\"@@raw@@\""), 9, raw);
    return text;
}

const char* const limits[] = {
    "9007199254740992",
    "9007199254740993",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "18446744073709551615",
    "18446744073709551616",
    "2147483648",
    "-2147483649",
    "4294967296",
    "1e999",
    "-1e999",
    "1e-400",
    "-0",
    "-0.0",
    "1.5",
    "1e308",
    "3.4028235e38",
    "3.5e38",
    "1.7976931348623157e308",
    "0",
    "-1",
    "1E2",
};

std::string mutated(const json& tree, const std::string& text, std::mt19937_64& random) {
    std::vector<json::json_pointer> nodes;
    collect(tree, json::json_pointer(), nodes);
    auto pick = [&] { return nodes[random() % nodes.size()]; };
    switch (random() % 6) {
    case 0: { // bytes flipped
        static const std::string alphabet = "{}[]\",:\\/ 0123456789-.eEtfnu\x80\xC3\xED\xFF";
        std::string t = text;
        for (unsigned n = 1 + random() % 3; n > 0; --n)
            t[random() % t.size()] = alphabet[random() % alphabet.size()];
        return t;
    }
    case 1: { // a key dropped
        json t = tree;
        for (int tries = 0; tries < 20; ++tries) {
            const auto at = pick();
            json& node = t[at];
            if (node.is_object() && !node.empty()) {
                auto it = node.begin();
                std::advance(it, static_cast<long>(random() % node.size()));
                node.erase(it);
                break;
            }
        }
        return t.dump(2);
    }
    case 2: { // a type changed
        static const json others[] = {
            "x", 1, 1.5, true, nullptr, json::array(), json::object(), json::array({1})};
        json t = tree;
        t[pick()] = others[random() % std::size(others)];
        return t.dump(2);
    }
    case 3: // a number at a limit
        for (int tries = 0; tries < 50; ++tries) {
            const auto at = pick();
            if (tree[at].is_number() || tries == 49)
                return withRaw(tree, at, limits[random() % std::size(limits)]);
        }
        return text;
    case 4: { // a key given twice: first or last, with a value of any type
        for (int tries = 0; tries < 20; ++tries) {
            const auto at = pick();
            const json& node = tree[at];
            if (!node.is_object() || node.empty())
                continue;
            auto it = node.begin();
            std::advance(it, static_cast<long>(random() % node.size()));
            const std::string placeholder = random() % 2 == 0 ? "!dup" : "~dup";
            json t = tree;
            t[at][placeholder] = random() % 2 == 0 ? json("y") : json(7);
            std::string out = t.dump(2);
            out.replace(out.find("\"" + placeholder + "\""), placeholder.size() + 2, "\"" + it.key() + "\"");
            return out;
        }
        return text;
    }
    default: // truncated
        return text.substr(0, random() % text.size());
    }
}

} // namespace

TEST(SessionDecoding, GoodDocumentsGiveTheSameSession) {
    // The full fixture holds every key of every record.
    for (const Session& session : {SessionFixtures::fullSession(), Session::podcast(), Session()}) {
        const std::string text = SessionDocument::encode(session);
        EXPECT_TRUE(sameOutcome(text));
        EXPECT_TRUE(sameOutcome(Base::JSONText::documentForm(text)));
        EXPECT_TRUE(sameOutcome(json::parse(text).dump()));
        EXPECT_TRUE(sameOutcome("\xEF\xBB\xBF" + text + "\n"));
    }
}

TEST(SessionDecoding, MutatedDocumentsGiveTheSameSessionOrMessage) {
    const std::string full = SessionDocument::encode(SessionFixtures::fullSession());
    const json fullTree = json::parse(full);
    std::mt19937_64 random(56);
    int refused = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string text = mutated(fullTree, full, random);
        if (round % 3 == 0)
            text = Base::JSONText::documentForm(text);
        const auto result = sameOutcome(text);
        EXPECT_TRUE(result) << "round " << round;
        if (!result)
            break;
        refused += throughTree(text).session ? 0 : 1;
    }
    // Both kinds occur: the mutations are neither all harmless nor all fatal.
    EXPECT_GT(refused, 100);
    EXPECT_LT(refused, 900);
}

// An unknown key is skipped, however much it holds; the session around it reads as before.
TEST(SessionDecoding, UnknownKeysAreSkippedWhateverTheyHold) {
    std::string text = SessionDocument::encode(SessionFixtures::fullSession());
    std::string junk = "[";
    for (int i = 0; i < 100000; ++i)
        junk += i == 0 ? "{}" : ",{}";
    junk += "]";
    text.insert(1, "\"zzUnknown\": " + junk + ", \"aaUnknown\": {\"a\": [[[\"\\u00e4\"]]]},");
    EXPECT_TRUE(sameOutcome(text));
    EXPECT_EQ(SessionDocument::decode(text),
              SessionDocument::decode(SessionDocument::encode(SessionFixtures::fullSession())));
}

namespace {

// About 48 MB of pretty-printed session: assets with full waveforms.
std::string largeDocument() {
    Session s = Session::podcast();
    const std::size_t perAsset = [] {
        Session one = Session::podcast();
        one.assets.push_back(TestSupport::asset(0, 1, 480000));
        return SessionDocument::encode(one).size() - SessionDocument::encode(Session::podcast()).size();
    }();
    for (std::uint32_t i = 0; i < 48'000'000 / perAsset; ++i)
        s.assets.push_back(TestSupport::asset(i, 1, 480000));
    return SessionDocument::encode(s);
}

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

// Run as a child of the test below (this test program again): opens the document named in its environment
// through the app's open path and writes the message and its peak memory to the named file.
TEST(SessionDecodingChild, OpensTheDocumentOfItsEnvironment) {
    const char* document = std::getenv("BRISOLETTE_OPEN_DOCUMENT");
    const char* report = std::getenv("BRISOLETTE_OPEN_REPORT");
    if (document == nullptr || report == nullptr)
        GTEST_SKIP() << "only as the child of SessionDecoding.BrokenLargeDocumentIsRefusedWithoutBuildingATree";
    std::string message;
    try {
        (void)ProjectFiles::loadMetadata(document, std::filesystem::path(document).parent_path().string());
    } catch (const std::exception& e) {
        message = e.what();
    }
    std::ofstream(report) << peakKilobytes() << "\n" << message;
}

// A 48 MB session whose last byte is broken is refused with the parser's text, in no more time than the valid
// one takes to read, and without building the library's tree for it (that took 10 s and 1.8 GB).
TEST(SessionDecoding, BrokenLargeDocumentIsRefusedWithoutBuildingATree) {
    TestSupport::TempFolder folder("session-broken");
    const std::string valid = largeDocument();
    std::string broken = valid;
    const std::size_t last = broken.rfind('}');
    broken[last] = 'x';
    const std::string expected =
        "JSON-Dokument ungültig: kein gültiges JSON (Byte " + std::to_string(last + 1) + ").";
    const auto fastest = [](const std::string& text) {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            try {
                (void)SessionDocument::decode(text);
            } catch (const Base::JSON::DecodingError&) {
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    EXPECT_EQ(inPlace(broken).message, expected);
    const double validSeconds = fastest(valid), brokenSeconds = fastest(broken);
    RecordProperty("MB", std::to_string(valid.size() / 1e6));
    RecordProperty("seconds valid", std::to_string(validSeconds));
    RecordProperty("seconds broken", std::to_string(brokenSeconds));
    EXPECT_LE(brokenSeconds, 2 * validSeconds) << validSeconds << " s for the valid document";

    // Through the open path in a process of its own, for its peak memory.
    const std::string document = folder / "Session.korvel";
    const std::string report = folder / "report.txt";
    TestSupport::writeFile(document, broken);
    auto child = TestSupport::Process({"/proc/self/exe", "--gtest_filter=SessionDecodingChild.*"},
                                      {{"BRISOLETTE_OPEN_DOCUMENT", document}, {"BRISOLETTE_OPEN_REPORT", report}})
                     .finish(600);
    ASSERT_EQ(child.status, 0) << child.out;
    std::istringstream lines(TestSupport::readFile(report));
    long peak = 0;
    std::string message;
    lines >> peak;
    lines.ignore();
    std::getline(lines, message);
    EXPECT_EQ(message, expected);
    RecordProperty("peak MB of the refusal", std::to_string(peak * 1024.0 / 1e6));
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peak * 1024, 300'000'000) << "peak memory of the refused open";
#endif
}
