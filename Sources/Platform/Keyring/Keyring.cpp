#include "Platform/Keyring/Keyring.hpp"

#include <libsecret/secret.h>

#include <vector>

namespace Platform::Keyring {

namespace {

// Items are generic passwords found by service and account alone, whoever made them (secret-tool, an
// older build); the ones added here carry the freedesktop generic schema name.
const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                             SECRET_SCHEMA_DONT_MATCH_NAME,
                             {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

// A keyring that stays locked (its unlock prompt dismissed or impossible) is a failure, not a miss.
constexpr const char* lockedReason = "Der Schlüsselbund ist gesperrt.";

// The service's own text for the error, or its code when it has none.
std::string reason(GError* error) {
    std::string text =
        error->message && *error->message ? error->message : "Code " + std::to_string(error->code);
    g_error_free(error);
    return text;
}

// The matching items, owned; unlocked first when `flags` ask for it.
struct Search {
    GList* items = nullptr;
    std::optional<std::string> failure;

    Search(const std::string& service, const std::string& account, int flags) {
        GError* error = nullptr;
        GHashTable* attributes =
            secret_attributes_build(&schema, "service", service.c_str(), "account", account.c_str(), nullptr);
        items = secret_service_search_sync(nullptr, &schema, attributes,
                                           static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), nullptr,
                                           &error);
        g_hash_table_unref(attributes);
        if (error)
            failure = reason(error);
    }
    ~Search() { g_list_free_full(items, g_object_unref); }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    std::vector<SecretItem*> all() const {
        std::vector<SecretItem*> out;
        for (GList* at = items; at; at = at->next)
            out.push_back(static_cast<SecretItem*>(at->data));
        return out;
    }
    bool anyLocked() const {
        for (SecretItem* item : all())
            if (secret_item_get_locked(item))
                return true;
        return false;
    }
};

} // namespace

Lookup lookup(const std::string& service, const std::string& account) {
    Search search(service, account, SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    if (search.failure)
        return {std::nullopt, search.failure};
    for (SecretItem* item : search.all()) {
        if (secret_item_get_locked(item))
            continue;
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            Lookup found{std::string(bytes ? bytes : "", bytes ? length : 0), std::nullopt};
            secret_value_unref(value);
            return found;
        }
    }
    if (search.anyLocked())
        return {std::nullopt, std::string(lockedReason)};
    return {};
}

bool exists(const std::string& service, const std::string& account) {
    // Without unlocking or loading secrets, so asking never prompts; a locked item counts as stored.
    Search search(service, account, SECRET_SEARCH_NONE);
    return !search.failure && search.items != nullptr;
}

std::optional<std::string> store(const std::string& service, const std::string& account,
                                 const std::string& label, const std::string& secret) {
    // Every matching item is updated in place, label included; only when there is none is one added.
    Search search(service, account, SECRET_SEARCH_UNLOCK);
    if (search.failure)
        return search.failure;
    if (search.anyLocked())
        return std::string(lockedReason);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    struct Release {
        SecretValue* value;
        ~Release() { secret_value_unref(value); }
    } release{value};
    GError* error = nullptr;
    for (SecretItem* item : search.all())
        if (!secret_item_set_secret_sync(item, value, nullptr, &error) ||
            !secret_item_set_label_sync(item, label.c_str(), nullptr, &error))
            return error ? reason(error) : std::string("Code 0");
    if (search.items)
        return std::nullopt;

    gboolean stored = secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                        value, nullptr, &error, "service", service.c_str(),
                                                        "account", account.c_str(), nullptr);
    if (error)
        return reason(error);
    if (!stored)
        return std::string("Code 0");
    return std::nullopt;
}

std::optional<std::string> clear(const std::string& service, const std::string& account) {
    Search search(service, account, SECRET_SEARCH_UNLOCK);
    if (search.failure)
        return search.failure;
    if (search.anyLocked())
        return std::string(lockedReason);
    GError* error = nullptr;
    for (SecretItem* item : search.all())
        if (!secret_item_delete_sync(item, nullptr, &error))
            return error ? reason(error) : std::string("Code 0");
    return std::nullopt;
}

} // namespace Platform::Keyring
