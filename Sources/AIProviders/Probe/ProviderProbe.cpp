// provider-probe: the provider client's key store by hand.
//   provider-probe keyring openai|anthropic OP...
// OPs run in order: read, contains, delete, save (the key is the next line of standard input, so it never
// shows in a process list). A key read back is shown only as its length and a digest prefix.

#include "AIProviders/ProviderSupport.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/SHA256.hpp"

#include <iostream>
#include <string>

using namespace AIProviders;

namespace {

int usage() {
    std::cerr << "usage: provider-probe keyring openai|anthropic (read|contains|save|delete)...\n";
    return 2;
}

void report(const std::string& op, const ProviderError& error) {
    std::cout << op << ": error " << Base::JSON::wireName(error.kind) << ": " << error.message << "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[1]) != "keyring")
        return usage();
    std::string kind = argv[2];
    if (kind != "openai" && kind != "anthropic")
        return usage();
    KeychainSecretStore store =
        kind == "openai" ? KeychainSecretStore::openAI() : KeychainSecretStore::anthropic();
    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        std::string op = argv[i];
        try {
            if (op == "read") {
                auto key = store.read();
                if (!key)
                    std::cout << "read: absent\n";
                else
                    std::cout << "read: key of " << key->size() << " characters, sha256 "
                              << Base::SHA256::hex(Base::SHA256::of(*key)).substr(0, 16) << "\n";
            } else if (op == "contains") {
                std::cout << "contains: " << (store.contains() ? "true" : "false") << "\n";
            } else if (op == "save") {
                std::string line;
                std::getline(std::cin, line);
                auto key = ProviderRedaction::checkedKey(line);
                if (!key) {
                    std::cout << "save: refused: not a valid key\n";
                    ++failures;
                    continue;
                }
                store.save(*key);
                std::cout << "save: ok\n";
            } else if (op == "delete") {
                store.remove();
                std::cout << "delete: ok\n";
            } else {
                return usage();
            }
        } catch (const ProviderError& error) {
            report(op, error);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
