/*
 * Reads, writes and deletes secrets in the user's keyring through blocking libsecret calls,
 * finding them by service and account. Each of the four operations first builds a Search, which
 * runs the query, owns the items found and holds a German failure text if the query failed. The
 * operation then checks that failure before it trusts the item list, since an empty list alone
 * just means nothing matched. Errors from libsecret pass through one translator, which also frees
 * them. No state is kept between calls, so the keyring service is asked anew each time.
 */
#include "Platform/Keyring/Keyring.hpp"
#include "Platform/Keyring/SecretShim.hpp"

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
// For calls that return FALSE but leave the error unset: reason() dereferences its argument and
// must not get null.
constexpr const char* unexplained = "Der Schlüsselbunddienst meldet einen Fehler ohne Angabe.";

// The cause in German: the library's own texts are English ("Failed to execute child process
// “dbus-launch”"), and the user reads German. Frees the error.
std::string reason(GError* error) {
    // This check comes first because the error then carries the shim's own domain, which no branch
    // below knows; it would end as a bare domain name and code 0.
    if (SecretLibrary::failedToLoad()) {
        g_error_free(error);
        return std::string(SecretLibrary::unavailableText) + ".";
    }
    // Domain and code are copied out because the error is freed before they are compared.
    const GQuark domain = error->domain;
    const int code = error->code;
    const std::string name = g_quark_to_string(domain) ? g_quark_to_string(domain) : "?";
    g_error_free(error);
    const bool bus = domain == G_DBUS_ERROR;
    // For G_IO_ERROR this branch takes any code but the three excluded here, which get their own
    // text further down. G_IO_ERROR_NOT_FOUND thus reads as an unreachable service, while
    // G_IO_ERROR_TIMED_OUT falls through to the timeout text.
    if (domain == G_SPAWN_ERROR ||
        (domain == G_IO_ERROR && code != G_IO_ERROR_CANCELLED && code != G_IO_ERROR_TIMED_OUT &&
         code != G_IO_ERROR_PERMISSION_DENIED) ||
        (bus && (code == G_DBUS_ERROR_SERVICE_UNKNOWN || code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                 code == G_DBUS_ERROR_NO_SERVER || code == G_DBUS_ERROR_FILE_NOT_FOUND ||
                 code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || code == G_DBUS_ERROR_SPAWN_FAILED ||
                 code == G_DBUS_ERROR_DISCONNECTED || code == G_DBUS_ERROR_ADDRESS_IN_USE ||
                 code == G_DBUS_ERROR_BAD_ADDRESS || code == G_DBUS_ERROR_NOT_SUPPORTED)))
        return "Kein Schlüsselbunddienst erreichbar. In der Sitzung muss ein Secret-Service-Dienst laufen "
               "(z. B. gnome-keyring).";
    if ((bus && (code == G_DBUS_ERROR_ACCESS_DENIED || code == G_DBUS_ERROR_AUTH_FAILED)) ||
        (domain == G_IO_ERROR && code == G_IO_ERROR_PERMISSION_DENIED))
        return "Der Schlüsselbunddienst hat den Zugriff verweigert.";
    if ((bus &&
         (code == G_DBUS_ERROR_TIMEOUT || code == G_DBUS_ERROR_TIMED_OUT || code == G_DBUS_ERROR_NO_REPLY)) ||
        (domain == G_IO_ERROR && code == G_IO_ERROR_TIMED_OUT))
        return "Der Schlüsselbunddienst antwortet nicht.";
    if (domain == G_IO_ERROR && code == G_IO_ERROR_CANCELLED)
        return "Die Anfrage an den Schlüsselbund wurde abgebrochen.";
    if (domain == SECRET_ERROR && code == SECRET_ERROR_IS_LOCKED)
        return lockedReason;
    if (domain == SECRET_ERROR && code == SECRET_ERROR_NO_SUCH_OBJECT)
        return "Der Eintrag im Schlüsselbund ist nicht mehr da.";
    // G_DBUS_ERROR_FAILED, for example, matches no branch above and is reported with its domain
    // name and code 0.
    return "Der Schlüsselbunddienst meldet einen Fehler (" + name + ", Code " + std::to_string(code) + ").";
}

// The schema's two attributes as libsecret's own attribute builder makes them (the shim has no variadic
// functions).
GHashTable* attributesOf(const std::string& service, const std::string& account) {
    // The table frees its keys and values with g_free, so even the literal names must be
    // duplicated. The caller owns the table and unrefs it.
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.c_str()));
    return attributes;
}

// The matching items, owned; unlocked first when `flags` ask for it.
struct Search {
    GList* items = nullptr;
    std::optional<std::string> failure;

    Search(const std::string& service, const std::string& account, int flags) {
        GError* error = nullptr;
        GHashTable* attributes = attributesOf(service, account);
        // SECRET_SEARCH_ALL is added to whatever the caller passes; without it the service search
        // returns at most one match, and duplicates would go unseen.
        items = secret_service_search_sync(nullptr, &schema, attributes,
                                           static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), nullptr,
                                           &error);
        g_hash_table_unref(attributes);
        if (error)
            failure = reason(error);
    }
    // Drops one reference per item, so a copied Search would drop them twice; hence the deleted
    // copies below.
    ~Search() { g_list_free_full(items, g_object_unref); }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // The pointers are borrowed and valid only while this Search lives.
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
    // The first unlocked item with a secret wins. With two matches, the first locked and the
    // second open, the second's secret is returned; the locked failure is given only when no item
    // yields one.
    for (SecretItem* item : search.all()) {
        if (secret_item_get_locked(item))
            continue;
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Built with the explicit length, so zero bytes inside a secret survive, and copied
            // before the value is released. An empty secret comes back as an empty string, not as
            // a miss.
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
    // One locked match refuses the whole call before anything is written.
    if (search.anyLocked())
        return std::string(lockedReason);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // Releases the value on all the returns below, including those inside the loop.
    struct Release {
        SecretValue* value;
        ~Release() { secret_value_unref(value); }
    } release{value};
    GError* error = nullptr;
    // The first failure ends the loop, so `error` is still null at each call, as GLib requires.
    // Items updated before it keep their new secret.
    for (SecretItem* item : search.all())
        if (!secret_item_set_secret_sync(item, value, nullptr, &error) ||
            !secret_item_set_label_sync(item, label.c_str(), nullptr, &error))
            return error ? reason(error) : std::string(unexplained);
    // Matches existed and are updated; going on would store the secret a second time.
    if (search.items)
        return std::nullopt;

    GHashTable* attributes = attributesOf(service, account);
    gboolean stored = secret_password_storev_binary_sync(&schema, attributes, SECRET_COLLECTION_DEFAULT,
                                                         label.c_str(), value, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        return reason(error);
    if (!stored)
        return std::string(unexplained);
    return std::nullopt;
}

std::optional<std::string> clear(const std::string& service, const std::string& account) {
    Search search(service, account, SECRET_SEARCH_UNLOCK);
    if (search.failure)
        return search.failure;
    if (search.anyLocked())
        return std::string(lockedReason);
    GError* error = nullptr;
    // Deletes all matches, duplicates included, and stops at the first failure. With no match the
    // loop does not run and the call succeeds.
    for (SecretItem* item : search.all())
        if (!secret_item_delete_sync(item, nullptr, &error))
            return error ? reason(error) : std::string(unexplained);
    return std::nullopt;
}

} // namespace Platform::Keyring
