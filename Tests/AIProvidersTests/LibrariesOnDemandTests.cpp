// libcurl and libsecret in a child process of their own (gtest's threadsafe death tests start the program
// anew, so neither has been called yet): neither is mapped before its first call, by /proc/self/maps, and
// when neither can be opened every network and keyring call fails with the German cause, never a crash.
// Without libcrypto a hub download fails with its cause before it connects.
#include "AIProviders/ProviderSupport.hpp"
#include "Base/CryptoShim.hpp"
#include "Base/CurlShim.hpp"
#include "Base/HubClient.hpp"
#include "Platform/Keyring/Keyring.hpp"
#include "Platform/Keyring/SecretShim.hpp"
#include "Support/ChildEnd.hpp"
#include "Support/MappedFiles.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using TestSupport::endChild;
using TestSupport::refusalOf;

using TestSupport::mapped;

// Each runs in the child and ends it: 0 when it held, else 1 with the reason on standard error.
void firstCalls() {
    // No session bus: the keyring fails at once instead of starting one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brisolette-bus", 1);
    for (const char* library : {"libcurl.so", "libsecret-1.so", "libgio-2.0.so", "libgobject-2.0.so"})
        if (mapped(library))
            endChild(std::string(library) + " is mapped before any call");
    if (Platform::Keyring::exists("com.korvelbrenhal.brisolette.test", "api-key"))
        endChild("a keyring without a bus holds the item");
    if (!mapped("libsecret-1.so") || !mapped("libgio-2.0.so") || mapped("libcurl.so"))
        endChild("the keyring call did not map libsecret (and GIO) alone");
    if (Base::Hub::urlPath("Modelle/a b.bin") != "Modelle/a%20b.bin")
        endChild("urlPath: " + Base::Hub::urlPath("Modelle/a b.bin"));
    if (!mapped("libcurl.so") || Base::Curl::failure() != nullptr)
        endChild("the first libcurl call did not map libcurl");
    std::_Exit(0);
}

void callsWithoutTheLibraries(const std::string& folder, const std::string& missingFolder) {
    Base::Curl::useFolderForTests(missingFolder);
    Platform::Keyring::SecretLibrary::useFolderForTests(missingFolder);
    const std::string curl = std::string(Base::Curl::unavailableText) + ".";
    const std::string secret = std::string(Platform::Keyring::SecretLibrary::unavailableText) + ".";
    AIProviders::KeychainSecretStore keychain("com.korvelbrenhal.brisolette.test", "api-key", "Test");
    AIProviders::CurlProviderTransport transport(5);
    Base::Hub::Settings hub;
    Base::Hub::FileRequest file;
    file.url = "https://huggingface.co/x/resolve/main/model.bin";
    file.target = folder + "/model.bin";
    struct Case {
        const char* call;
        std::function<void()> body;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"provider request",
         [&] {
             transport.send({"POST", "https://api.anthropic.com/v1/messages", {}, "{}", std::nullopt}, {});
         },
         curl},
        {"hub text", [&] { Base::Hub::fetchText(hub, "https://huggingface.co/api/models/x", 1024); }, curl},
        {"hub file", [&] { Base::Hub::fetchFile(hub, file); }, curl},
        {"hub file name", [&] { Base::Hub::urlPath("a b.bin"); }, curl},
        {"key read", [&] { keychain.read(); },
         "Der Schlüsselbund konnte den Schlüssel nicht lesen: " + secret},
        {"key save", [&] { keychain.save("sk-ant-abc"); },
         "Der Schlüsselbund konnte den Schlüssel nicht sichern: " + secret},
        {"key removal", [&] { keychain.remove(); },
         "Der Schlüsselbund konnte den Schlüssel nicht löschen: " + secret},
        {"key presence", [&] { (void)keychain.contains(); }, "(no failure)"},
    };
    for (const Case& c : cases)
        if (const std::string got = refusalOf(c.body); got != c.expected)
            endChild(std::string(c.call) + ": " + got);
    if (keychain.contains())
        endChild("a keyring without libsecret holds the item");
    if (!Base::Curl::failedToLoad() || !Platform::Keyring::SecretLibrary::failedToLoad())
        endChild("the failed loads are not recorded");
    if (mapped("libcurl.so") || mapped("libsecret-1.so") || mapped("libgio-2.0.so"))
        endChild("a failed load left a library mapped");
    if (::access(file.target.c_str(), F_OK) == 0)
        endChild("the refused download left its target");
    std::_Exit(0);
}

// Every downloaded file is hashed: without libcrypto the request fails before it connects (nothing listens on
// the discard port), and leaves no file behind.
void hubFileWithoutLibcrypto(const std::string& folder, const std::string& missingFolder) {
    Base::Crypto::useFolderForTests(missingFolder);
    Base::Hub::FileRequest file;
    file.url = "https://127.0.0.1:9/x/resolve/main/model.bin";
    file.target = folder + "/model.bin";
    file.resumable = true;
    const std::string got = refusalOf([&] { Base::Hub::fetchFile(Base::Hub::Settings{}, file); });
    if (got != std::string(Base::Crypto::unavailableText) + ".")
        endChild("hub file: " + got);
    if (!Base::Crypto::failedToLoad())
        endChild("the failed load is not recorded");
    if (::access(file.target.c_str(), F_OK) == 0 ||
        ::access(Base::Hub::partialPath(file.target).c_str(), F_OK) == 0)
        endChild("the refused download left a file");
    std::_Exit(0);
}

} // namespace

TEST(LibrariesOnDemand, LibsecretAndLibcurlAreMappedAtTheirFirstCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(firstCalls(), ::testing::ExitedWithCode(0), "");
}

TEST(LibrariesOnDemand, WithoutThemEveryCallFailsWithTheGermanCause) {
    TestSupport::TempFolder folder{"libraries-on-demand"};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(callsWithoutTheLibraries(folder.path, folder / "keine-bibliotheken"),
                ::testing::ExitedWithCode(0), "");
}

TEST(LibrariesOnDemand, WithoutLibcryptoNoHubFileIsFetched) {
    TestSupport::TempFolder folder{"libraries-on-demand"};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(hubFileWithoutLibcrypto(folder.path, folder / "keine-bibliotheken"),
                ::testing::ExitedWithCode(0), "");
}
