/*
 * Checks the parts of the protocol that need no socket: the choice of folder, the error codes, and
 * the encoding and decoding of frames. Frames are built with the IPCFrame builders, encoded to a
 * 4-byte length plus JSON, and then compared by key list, by raw bytes or after decoding them
 * again. The folder test changes XDG_DATA_HOME for the whole process and puts it back at the end.
 */
#include "CommandIPC/CommandIPC.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace CommandIPC;
using CommandAPI::JSONValue;

namespace {

// Drops the 4-byte length prefix, because decode takes the bare JSON.
std::string payloadOf(const IPCFrame& frame) {
    auto bytes = frame.encoded();
    return std::string(bytes.begin() + 4, bytes.end());
}

// Lists the keys as they stand in the encoded JSON, so an absent field that was written as null
// would show up here. The expected lists are alphabetical because the order counts in the
// comparison.
std::vector<std::string> keysOf(const IPCFrame& frame) {
    std::vector<std::string> keys;
    JSONValue value = CommandAPI::JSONCoding::value(payloadOf(frame));
    for (const auto& [k, v] : *value.objectValue())
        keys.push_back(k);
    return keys;
}

TEST(IPCConstants, FolderFromTheEnvironment) {
    // With a null buffer getcwd allocates the result itself, so it has to be freed once copied.
    char* working = ::getcwd(nullptr, 0);
    std::string cwd = working;
    std::free(working);
    // Taken before the environment is changed, so the cases below hold wherever the machine keeps
    // its data; for the same reason just the end of the path is checked.
    std::string fallback = defaultDirectory();
    EXPECT_TRUE(fallback.ends_with("/Korvel Brenhal Studio/MCP"));
    struct Case {
        std::map<std::string, std::string> environment;
        std::string folder;
    };
    // An empty value counts as unset and the name is case-sensitive. A relative value is put
    // behind the working directory without trimming the space or expanding the tilde, so "~/mcp"
    // gives cwd + "/~/mcp". An absolute one passes through unchanged, dots and trailing slash
    // included.
    const Case cases[] = {
        {{}, fallback},
        {{{"WENDMOOR_DIRECTORY", ""}}, fallback},
        {{{"wendmoor_directory", "/x"}}, fallback},
        {{{"WENDMOOR_DIRECTORY", " "}}, cwd + "/ "},
        {{{"WENDMOOR_DIRECTORY", "~/mcp"}}, cwd + "/~/mcp"},
        {{{"WENDMOOR_DIRECTORY", "/a/../b/./c/"}}, "/a/../b/./c/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(directory(c.environment), c.folder);

    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied at once, since setenv may invalidate the pointer from getenv. The pointer itself is
    // used later just to tell "set" from "not set".
    std::string savedValue = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(defaultDirectory(), "/data/home/Korvel Brenhal Studio/MCP");
    ::setenv("XDG_DATA_HOME", "relative", 1); // only an absolute value counts
    EXPECT_EQ(defaultDirectory(),
              std::string(std::getenv("HOME")) + "/.local/share/Korvel Brenhal Studio/MCP");
    // An unset variable is removed again rather than set to an empty string, so later tests in the
    // process find what was there before.
    if (saved)
        ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(IPCErrors, CodesAndEquality) {
    // Pins the number of codes and both ends of the list; their wire names are what the other side
    // reads.
    ASSERT_EQ(allCommandIPCErrorCodes.size(), 9u);
    EXPECT_EQ(Base::JSON::wireName(allCommandIPCErrorCodes.front()), "app_unavailable");
    EXPECT_EQ(Base::JSON::wireName(allCommandIPCErrorCodes.back()), "transport_failed");
    EXPECT_EQ(Base::JSON::fromWireName<CommandIPCErrorCode>("timeout"), CommandIPCErrorCode::timeout);
    // The lookup is case-sensitive and gives an empty result for an unknown name instead of
    // throwing.
    EXPECT_FALSE(Base::JSON::fromWireName<CommandIPCErrorCode>("Timeout"));
    EXPECT_FALSE(Base::JSON::fromWireName<CommandIPCErrorCode>(""));
    // Equality covers the text as well as the code, so comparing whole errors also checks the
    // message.
    EXPECT_NE(CommandIPCError(CommandIPCErrorCode::timeout, "a"),
              CommandIPCError(CommandIPCErrorCode::timeout, "b"));
    EXPECT_STREQ(CommandIPCError(CommandIPCErrorCode::timeout, "Zeit „x“").what(), "Zeit „x“");
}

TEST(IPCFrames, BuildersCarryTheirKeysOnly) {
    // An absent token leaves its key out altogether.
    EXPECT_EQ(keysOf(IPCFrame::hello(std::nullopt, "wendmoor")),
              (std::vector<std::string>{"client", "kind", "protocolVersion"}));
    IPCFrame welcome = IPCFrame::welcome({"Brisolette Pro", "1.0"});
    EXPECT_EQ(keysOf(welcome), (std::vector<std::string>{"kind", "protocolVersion", "server"}));
    EXPECT_EQ(welcome.protocolVersion, 1);
    EXPECT_EQ(keysOf(IPCFrame::makeRequest(3, {"session.get_info"})),
              (std::vector<std::string>{"id", "kind", "request"}));
    EXPECT_EQ(keysOf(IPCFrame::makeResponse(3, CommandAPI::CommandResponse::success({"a"}, 1, JSONValue()))),
              (std::vector<std::string>{"id", "kind", "response"}));
    IPCFrame error = IPCFrame::makeError(CommandIPCErrorCode::timeout, "zu spät");
    EXPECT_EQ(keysOf(error), (std::vector<std::string>{"code", "kind", "message"}));
    EXPECT_EQ(error.code, "timeout");

    for (const IPCFrame& f : {IPCFrame::hello("t", "c"), welcome, error, IPCFrame::makeRequest(1, {"x", 2})})
        EXPECT_EQ(IPCFrame::decode(payloadOf(f)), f);
}

TEST(IPCFrames, LengthPrefixIsBigEndian) {
    IPCFrame frame = IPCFrame::makeError(CommandIPCErrorCode::timeout, "");
    std::size_t base = payloadOf(frame).size();
    // The empty message still has its key in the payload, so each x adds exactly one byte and the
    // payload comes to 300. That is 0x012C, whose two different low bytes tell the byte orders
    // apart: little-endian would begin 2C 01.
    frame.message = std::string(300 - base, 'x');
    auto bytes = frame.encoded();
    ASSERT_EQ(bytes.size(), 304u);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0x2C}));
}

TEST(IPCFrames, DecodingRules) {
    IPCFrame bare = IPCFrame::decode(R"({"kind":"hello"})");
    EXPECT_EQ(bare, IPCFrame::make(IPCFrame::Kind::hello));
    // A null id counts as absent, and the unknown key "extra" is ignored.
    EXPECT_EQ(
        IPCFrame::decode(R"({"kind":"request","id":null,"extra":[1],"request":{"action":"a"},"token":"t"})"),
        ([] {
            IPCFrame f = IPCFrame::make(IPCFrame::Kind::request);
            f.request = CommandAPI::CommandRequest{"a"};
            f.token = "t";
            return f;
        }()));
    // An unknown code is kept as text; it is failure() that maps it to an error code.
    EXPECT_EQ(IPCFrame::decode(R"({"kind":"error","code":"nope"})").code, "nope");
    std::string deep = R"({"kind":"request","request":{"action":"a","input":)" + std::string(600, '[') +
                       std::string(600, ']') + "}}";
    // Refused here are a kind in the wrong case, a missing kind, a value that is no object, an id
    // of the wrong type, missing fields inside server and request, text after the JSON, and
    // nesting 600 deep. decode throws JSONCodingError for them, while IPCConnection::receive
    // reports such payloads as protocolMismatch.
    for (const std::string& bad : {std::string(R"({"kind":"Hello"})"), std::string(R"({"id":1})"),
                                   std::string(R"([])"), std::string(R"({"kind":"hello","id":"1"})"),
                                   std::string(R"({"kind":"welcome","server":{"app":"x"}})"),
                                   std::string(R"({"kind":"request","request":{"input":{}}})"),
                                   std::string(R"({"kind":"hello"} x)"), deep})
        EXPECT_THROW(IPCFrame::decode(bad), CommandAPI::JSONCodingError) << bad.substr(0, 80);
}

TEST(IPCFrames, FailureOfAnErrorFrame) {
    IPCFrame f = IPCFrame::make(IPCFrame::Kind::error);
    // Neither code nor message is set, so both fall back to defaults.
    EXPECT_EQ(f.failure(),
              CommandIPCError(CommandIPCErrorCode::transportFailed, "Unbekannter Fehler der App."));
    f.code = "peer_rejected";
    f.message = "Nein.";
    EXPECT_EQ(f.failure(), CommandIPCError(CommandIPCErrorCode::peerRejected, "Nein."));
    // Codes are case-sensitive here as well, so this one becomes transportFailed. The message is
    // present though empty, and therefore is not replaced by the default text.
    f.code = "PEER_REJECTED";
    f.message = "";
    EXPECT_EQ(f.failure(), CommandIPCError(CommandIPCErrorCode::transportFailed, ""));
}

} // namespace
