#include "Platform/Keyring/SecretShim.hpp"

#include "Base/LibraryOnDemand.hpp"

#include <libsecret/secret.h>

// The soname below is the one of the header's major version.
static_assert(SECRET_MAJOR_VERSION == 0, "libsecret's soname changed with its major version");

// Every libsecret function the keyring calls, and the GObject and GIO functions nothing but libsecret's
// objects and errors need (libsecret brings their libraries): its return type, name, parameters and the
// arguments that forward them. SECRET_E marks a function that reports through its last parameter, `error`.
// The compiler holds each line against the library's own declaration.
// clang-format off
#define BRISOLETTE_SECRET_FUNCTIONS \
    SECRET(GQuark, secret_error_get_quark, (void), ()) \
    SECRET(gboolean, secret_item_get_locked, (SecretItem* self), (self)) \
    SECRET(SecretValue*, secret_item_get_secret, (SecretItem* self), (self)) \
    SECRET_E(gboolean, secret_item_delete_sync, (SecretItem* self, GCancellable* cancellable, GError** error), \
             (self, cancellable, error)) \
    SECRET_E(gboolean, secret_item_set_label_sync, (SecretItem* self, const gchar* label, \
             GCancellable* cancellable, GError** error), (self, label, cancellable, error)) \
    SECRET_E(gboolean, secret_item_set_secret_sync, (SecretItem* self, SecretValue* value, \
             GCancellable* cancellable, GError** error), (self, value, cancellable, error)) \
    SECRET_E(gboolean, secret_password_storev_binary_sync, (const SecretSchema* schema, GHashTable* attributes, \
             const gchar* collection, const gchar* label, SecretValue* value, GCancellable* cancellable, \
             GError** error), (schema, attributes, collection, label, value, cancellable, error)) \
    SECRET_E(GList*, secret_service_search_sync, (SecretService* service, const SecretSchema* schema, \
             GHashTable* attributes, SecretSearchFlags flags, GCancellable* cancellable, GError** error), \
             (service, schema, attributes, flags, cancellable, error)) \
    SECRET(const gchar*, secret_value_get, (SecretValue* value, gsize* length), (value, length)) \
    SECRET(SecretValue*, secret_value_new, (const gchar* secret, gssize length, const gchar* content_type), \
           (secret, length, content_type)) \
    SECRET(void, secret_value_unref, (gpointer value), (value)) \
    SECRET(GQuark, g_dbus_error_quark, (void), ()) \
    SECRET(GQuark, g_io_error_quark, (void), ()) \
    SECRET(void, g_object_unref, (gpointer object), (object))
// clang-format on

namespace Platform::Keyring::SecretLibrary {

namespace {

enum Function {
#define SECRET(result, name, parameters, arguments) name##_index,
#define SECRET_E SECRET
    BRISOLETTE_SECRET_FUNCTIONS
#undef SECRET_E
#undef SECRET
        functionCount
};

// GIO's and GObject's functions are found through libsecret's handle, whose search reaches the libraries it
// needs.
Base::LibraryOnDemand<1, functionCount> libsecret{{"libsecret-1.so.0"},
                                                  {{
#define SECRET(result, name, parameters, arguments) {#name},
#define SECRET_E SECRET
                                                      BRISOLETTE_SECRET_FUNCTIONS
#undef SECRET_E
#undef SECRET
                                                  }},
                                                  unavailableText};

// What a call that reports through `error` gives when libsecret could not be opened: FALSE or a null pointer,
// with the cause in `error` for the caller that reads it. Any other call gives FALSE, a null pointer or no
// quark.
template <typename R> R refused(GError** error) {
    g_set_error_literal(error, g_quark_from_static_string("brisolette-libsecret-unavailable"), 0,
                        unavailableText);
    return Base::emptyResult<R>();
}

} // namespace

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libsecret)

} // namespace Platform::Keyring::SecretLibrary

using namespace Platform::Keyring::SecretLibrary;

extern "C" {

#define SECRET(result, name, parameters, arguments)                                                          \
    BRISOLETTE_FORWARD_ON_DEMAND(libsecret, result, name, parameters, arguments, Base::emptyResult<result>())
#define SECRET_E(result, name, parameters, arguments)                                                        \
    BRISOLETTE_FORWARD_ON_DEMAND(libsecret, result, name, parameters, arguments, refused<result>(error))
BRISOLETTE_SECRET_FUNCTIONS
#undef SECRET_E
#undef SECRET

} // extern "C"
