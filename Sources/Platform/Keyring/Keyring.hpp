#pragma once

// The user's keyring over the Secret Service (libsecret): one secret per {service, account}, as generic
// passwords are kept elsewhere. libsecret is opened by the first call (SecretShim.hpp). Every call is a
// blocking D-Bus round trip that may bring up an unlock prompt, so none may run on the GUI thread. Failures
// carry the service's own reason, never the secret.

#include <optional>
#include <string>

namespace Platform::Keyring {

struct Lookup {
    std::optional<std::string> secret; // the stored bytes, as stored
    std::optional<std::string> failure;
};

// A miss is neither a secret nor a failure.
Lookup lookup(const std::string& service, const std::string& account);
// False on any failure.
bool exists(const std::string& service, const std::string& account);
// Replaces the item's secret and label, or adds the item; the reason when that fails.
std::optional<std::string> store(const std::string& service, const std::string& account,
                                 const std::string& label, const std::string& secret);
// Removing what is not there succeeds.
std::optional<std::string> clear(const std::string& service, const std::string& account);

} // namespace Platform::Keyring
