/*
 * Reads and writes the providers' API keys, checks the shape of keys and model names, and strips
 * secrets from text before it is shown. The keyring store turns each failure reported by the
 * platform calls into a German ProviderError, while the memory store works on one optional string
 * under a lock. The same key check serves fresh input and what comes back from the keyring.
 * Masking replaces the exact secret first, then runs a fixed list of patterns, and the shortened
 * variant cuts only the finished result.
 */
#include "AIProviders/ProviderSupport.hpp"

#include "Base/Unicode.hpp"
#include "Platform/Keyring/Keyring.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace AIProviders {

namespace {

// `verb` is a German infinitive that ends the clause: "lesen" gives "Der Schlüsselbund konnte den
// Schlüssel nicht lesen: " plus the reason.
ProviderError keychainError(const char* verb, const std::string& reason) {
    return ProviderError(ProviderError::Kind::keychain,
                         std::string("Der Schlüsselbund konnte den Schlüssel nicht ") + verb + ": " + reason);
}

} // namespace

const KeychainSecretStore& KeychainSecretStore::openAI() {
    // Service and account form the lookup key, so changing either leaves keys already stored
    // unfound. The label is passed only when saving.
    static const KeychainSecretStore store("com.korvelbrenhal.brisolette.openai", "api-key",
                                           "Brisolette Pro · OpenAI-API-Schlüssel");
    return store;
}

const KeychainSecretStore& KeychainSecretStore::anthropic() {
    static const KeychainSecretStore store("com.korvelbrenhal.brisolette.anthropic", "api-key",
                                           "Brisolette Pro · Anthropic-API-Schlüssel");
    return store;
}

std::optional<std::string> KeychainSecretStore::read() const {
    Platform::Keyring::Lookup found = Platform::Keyring::lookup(service, account);
    // Checked before the missing secret, so a keyring that cannot answer is not mistaken for one
    // without a key.
    if (found.failure)
        throw keychainError("lesen", *found.failure);
    if (!found.secret)
        return std::nullopt;
    if (!Base::Unicode::isValidUTF8(*found.secret))
        throw ProviderError(ProviderError::Kind::keychain, "Der gespeicherte Schlüssel ist unlesbar.");
    // checkedKey() returns a trimmed copy, so the comparison also refuses a stored key with a
    // trailing line feed instead of repairing it.
    if (ProviderRedaction::checkedKey(*found.secret) != found.secret)
        throw ProviderError(
            ProviderError::Kind::keychain,
            "Der gespeicherte Schlüssel ist ungültig. Bitte den Schlüssel in den Einstellungen "
            "neu eingeben.");
    return found.secret;
}

// Asks only whether the item exists. It can be true while read() throws because the content fails
// its checks.
bool KeychainSecretStore::contains() const {
    return Platform::Keyring::exists(service, account);
}

// Stores the key as given; pass the result of checkedKey(), because read() refuses anything else.
void KeychainSecretStore::save(const std::string& key) {
    if (auto failure = Platform::Keyring::store(service, account, label, key))
        throw keychainError("sichern", *failure);
}

void KeychainSecretStore::remove() {
    if (auto failure = Platform::Keyring::clear(service, account))
        throw keychainError("löschen", *failure);
}

std::optional<std::string> MemorySecretStore::read() const {
    std::lock_guard guard(lock_);
    // The copy is made before the guard unlocks, so the caller's string is unaffected by a later
    // save() or remove().
    return secret_;
}

bool MemorySecretStore::contains() const {
    std::lock_guard guard(lock_);
    return secret_.has_value();
}

void MemorySecretStore::save(const std::string& key) {
    std::lock_guard guard(lock_);
    secret_ = key;
}

void MemorySecretStore::remove() {
    std::lock_guard guard(lock_);
    secret_.reset();
}

std::optional<std::string> ProviderRedaction::checkedKey(std::string_view text) {
    std::string_view key = Base::Unicode::trimWhitespace(text);
    if (key.size() < 20 || key.size() > 512)
        return std::nullopt;
    // Unsigned, so the bytes of a non-ASCII character compare as above 0x7E. Blanks and line
    // breaks inside the key are refused here, since trimming removes only the outer ones.
    for (unsigned char c : key)
        if (c < 0x21 || c > 0x7E)
            return std::nullopt;
    return std::string(key);
}

std::optional<std::string> ProviderModelName::checked(std::string_view text) {
    std::string_view name = Base::Unicode::trimWhitespace(text);
    if (name.empty() || name.size() > 100)
        return std::nullopt;
    for (unsigned char c : name) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == ':' || c == '-';
        if (!allowed)
            return std::nullopt;
    }
    return std::string(name);
}

namespace {

struct Rule {
    std::unique_ptr<icu::RegexPattern> pattern;
    // ICU reads this as a replacement template, in which "$" and the backslash are special and
    // would need escaping.
    icu::UnicodeString replacement;
};

// Compiled once; a pattern hands out matchers to any number of threads.
const std::vector<Rule>& rules() {
    static const std::vector<Rule> compiled = [] {
        // OpenAI's key prefix only, so hyphenated words ("ab-sofort") stay whole.
        const std::pair<const char*, const char*> sources[] = {
            {"\\bsk-[A-Za-z0-9_\\-*.\\u2026]+", "sk-…"},
            {"(?i)\\bBearer\\s+\\S+", "Bearer …"},
            {"(?i)\\bx-api-key\\s*[:=]\\s*\\S+", "x-api-key: …"},
        };
        std::vector<Rule> out;
        for (const auto& [source, replacement] : sources) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, status));
            if (U_FAILURE(status))
                std::abort(); // the patterns are constants
            out.push_back({std::move(pattern), icu::UnicodeString::fromUTF8(replacement)});
        }
        return out;
    }();
    return compiled;
}

// Needs a non-empty secret, since an empty one would match without advancing. The search resumes
// behind each match, so inserted text is not scanned again. For "a KEY b" and "KEY" the match at 2
// moves `from` to 5, and " b" is appended after the loop.
void replaceLiteral(std::string& text, const std::string& secret, std::string_view replacement) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(secret, from)) != std::string::npos; from = at + secret.size())
        out.append(text, from, at - from).append(replacement);
    if (from == 0)
        return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

std::string maskedText(std::string_view text, const std::optional<std::string>& secret) {
    std::string out(text);
    // Must run before the patterns: for the secret "sk-abc/def" the first one would leave
    // "sk-…/def", where the literal no longer matches and its tail stays readable.
    if (secret && !secret->empty())
        replaceLiteral(out, *secret, "[Schlüssel]");
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(out);
    for (const Rule& rule : rules()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(unicode, status));
        // The matcher refers to `unicode` instead of copying it, so the result goes into a
        // separate string and is moved over once the pass is done.
        icu::UnicodeString replaced =
            matcher ? matcher->replaceAll(rule.replacement, status) : icu::UnicodeString();
        // A failing pass (out of memory) must not let the unmasked text through.
        if (U_FAILURE(status))
            return "[Text ausgeblendet]";
        unicode = std::move(replaced);
    }
    // toUTF8String() appends, so the text from before the patterns has to go first.
    out.clear();
    return unicode.toUTF8String(out);
}

} // namespace

std::string ProviderRedaction::masked(std::string_view text, const std::optional<std::string>& secret) {
    return maskedText(text, secret);
}

std::string ProviderRedaction::clean(std::string_view text, const std::optional<std::string>& secret) {
    // Masking comes before the cut, because a secret split at the limit would no longer match as a
    // whole.
    std::string out = maskedText(text, secret);
    std::string head = Base::Unicode::prefixGraphemes(out, 400);
    if (head.size() < out.size())
        return head + " …";
    return out;
}

} // namespace AIProviders
