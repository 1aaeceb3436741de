#include "Platform/Keyring/Keyring.hpp"

#include <libsecret/secret.h>

namespace Platform::Keyring {

namespace {

// Items are generic passwords found by service and account alone, whoever made them (secret-tool, an
// older build); the ones added here carry the freedesktop generic schema name.
const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                             SECRET_SCHEMA_DONT_MATCH_NAME,
                             {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

// The service's own text for the error, or its code when it has none.
std::string reason(GError* error) {
    std::string text =
        error->message && *error->message ? error->message : "Code " + std::to_string(error->code);
    g_error_free(error);
    return text;
}

} // namespace

Lookup lookup(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        &schema, nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) {
        if (value)
            secret_value_unref(value);
        return {std::nullopt, reason(error)};
    }
    if (!value)
        return {};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Lookup found{std::string(bytes ? bytes : "", bytes ? length : 0), std::nullopt};
    secret_value_unref(value);
    return found;
}

bool exists(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    GHashTable* attributes =
        secret_attributes_build(&schema, "service", service.c_str(), "account", account.c_str(), nullptr);
    // Without unlocking or loading secrets, so asking never prompts.
    GList* items =
        secret_service_search_sync(nullptr, &schema, attributes, SECRET_SEARCH_NONE, nullptr, &error);
    g_hash_table_unref(attributes);
    bool found = !error && items != nullptr;
    if (error)
        g_error_free(error);
    g_list_free_full(items, g_object_unref);
    return found;
}

std::optional<std::string> store(const std::string& service, const std::string& account,
                                 const std::string& label, const std::string& secret) {
    GError* error = nullptr;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    struct Release {
        SecretValue* value;
        ~Release() { secret_value_unref(value); }
    } release{value};

    // Every matching item is updated in place, label included; only when there is none is one added.
    GHashTable* attributes =
        secret_attributes_build(&schema, "service", service.c_str(), "account", account.c_str(), nullptr);
    GList* items = secret_service_search_sync(
        nullptr, &schema, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        return reason(error);
    std::optional<std::string> failure;
    for (GList* at = items; at && !failure; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (!secret_item_set_secret_sync(item, value, nullptr, &error) ||
            !secret_item_set_label_sync(item, label.c_str(), nullptr, &error))
            failure = error ? reason(error) : std::string("Code 0");
    }
    bool updated = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (failure || updated)
        return failure;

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
    GError* error = nullptr;
    secret_password_clear_sync(&schema, nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error)
        return reason(error);
    return std::nullopt;
}

} // namespace Platform::Keyring
