#include "Base/CurlShim.hpp"
#include "Base/LibraryOnDemand.hpp"

// The shim defines curl_easy_setopt and curl_easy_getinfo itself; the header's checking macros would
// rewrite those definitions.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <array>
#include <cstdarg>
#include <type_traits>

// libcurl has kept the soname libcurl.so.4 since 7.16; the options below need 7.88 (cmake asks for it).
static_assert(LIBCURL_VERSION_NUM >= 0x075800, "the options used here need libcurl 7.88");

// Every libcurl function the code calls, but the two variadic ones below: its return type, name, parameters
// and the arguments that forward them. The compiler holds each line against libcurl's own declaration.
// clang-format off
#define BRISOLETTE_CURL_FUNCTIONS \
    LIBCURL(void, curl_easy_cleanup, (CURL* curl), (curl)) \
    LIBCURL(char*, curl_easy_escape, (CURL* handle, const char* string, int length), (handle, string, length)) \
    LIBCURL(CURL*, curl_easy_init, (void), ()) \
    LIBCURL(CURLcode, curl_easy_perform, (CURL* curl), (curl)) \
    LIBCURL(void, curl_free, (void* p), (p)) \
    LIBCURL(CURLMcode, curl_multi_add_handle, (CURLM* multi_handle, CURL* curl_handle), \
            (multi_handle, curl_handle)) \
    LIBCURL(CURLMcode, curl_multi_cleanup, (CURLM* multi_handle), (multi_handle)) \
    LIBCURL(CURLMsg*, curl_multi_info_read, (CURLM* multi_handle, int* msgs_in_queue), \
            (multi_handle, msgs_in_queue)) \
    LIBCURL(CURLM*, curl_multi_init, (void), ()) \
    LIBCURL(CURLMcode, curl_multi_perform, (CURLM* multi_handle, int* running_handles), \
            (multi_handle, running_handles)) \
    LIBCURL(CURLMcode, curl_multi_poll, (CURLM* multi_handle, struct curl_waitfd extra_fds[], \
            unsigned int extra_nfds, int timeout_ms, int* ret), (multi_handle, extra_fds, extra_nfds, \
            timeout_ms, ret)) \
    LIBCURL(CURLMcode, curl_multi_remove_handle, (CURLM* multi_handle, CURL* curl_handle), \
            (multi_handle, curl_handle)) \
    LIBCURL(CURLMcode, curl_multi_wakeup, (CURLM* multi_handle), (multi_handle)) \
    LIBCURL(struct curl_slist*, curl_slist_append, (struct curl_slist* list, const char* data), (list, data)) \
    LIBCURL(void, curl_slist_free_all, (struct curl_slist* list), (list)) \
    LIBCURL(CURLU*, curl_url, (void), ()) \
    LIBCURL(void, curl_url_cleanup, (CURLU* handle), (handle)) \
    LIBCURL(CURLUcode, curl_url_get, (CURLU* handle, CURLUPart what, char** part, unsigned int flags), \
            (handle, what, part, flags)) \
    LIBCURL(CURLUcode, curl_url_set, (CURLU* handle, CURLUPart what, const char* part, unsigned int flags), \
            (handle, what, part, flags))
// clang-format on

namespace Base::Curl {

namespace {

enum Function {
#define LIBCURL(result, name, parameters, arguments) name##_index,
    BRISOLETTE_CURL_FUNCTIONS
#undef LIBCURL
        curl_easy_getinfo_index,
    curl_easy_setopt_index,
    curl_easy_strerror_index,
    curl_global_init_index,
    functionCount
};

// Once for the process, before any other call and under the once flag, so no two threads race in it.
const char* startCurl(const std::array<void*, functionCount>& found) {
    auto globalInit = reinterpret_cast<decltype(&curl_global_init)>(found[curl_global_init_index]);
    return globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK ? nullptr : notStartedText;
}

Base::LibraryOnDemand<1, functionCount> libcurl{{"libcurl.so.4"},
                                                {{
#define LIBCURL(result, name, parameters, arguments) {#name},
                                                    BRISOLETTE_CURL_FUNCTIONS
#undef LIBCURL
                                                    {"curl_easy_getinfo"},
                                                    {"curl_easy_setopt"},
                                                    {"curl_easy_strerror"},
                                                    {"curl_global_init"},
                                                }},
                                                unavailableText,
                                                startCurl};

// What a call gives when libcurl is not usable: the result of a refused call of that kind.
template <typename R> R unavailable() {
    if constexpr (std::is_same_v<R, CURLcode>)
        return CURLE_FAILED_INIT;
    else if constexpr (std::is_same_v<R, CURLMcode>)
        return CURLM_INTERNAL_ERROR;
    else if constexpr (std::is_same_v<R, CURLUcode>)
        return CURLUE_OUT_OF_MEMORY;
    else
        return Base::emptyResult<R>();
}

} // namespace

const char* failure() {
    return libcurl.failure();
}

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libcurl)

} // namespace Base::Curl

using namespace Base::Curl;

extern "C" {

#define LIBCURL(result, name, parameters, arguments)                                                         \
    BRISOLETTE_FORWARD_ON_DEMAND(libcurl, result, name, parameters, arguments, unavailable<result>())
BRISOLETTE_CURL_FUNCTIONS
#undef LIBCURL

// The header puts an enum before the "...", as C does; clang warns that C++ promotes it, but it is
// int-sized and passed as an int either way.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The option's number tells the type of its one argument (curl.h's CURLOPTTYPE_ families, 10000 apart);
// it is read as that type and passed on as that type.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    static_assert(sizeof(CURLoption) == sizeof(int) && sizeof(CURLINFO) == sizeof(int));
    static_assert(CURLOPTTYPE_OBJECTPOINT == 10000 && CURLOPTTYPE_FUNCTIONPOINT == 20000 &&
                  CURLOPTTYPE_OFF_T == 30000 && CURLOPTTYPE_BLOB == 40000);
    auto forward = libcurl.function<decltype(&curl_easy_setopt)>(curl_easy_setopt_index);
    if (forward == nullptr)
        return CURLE_FAILED_INIT;
    std::va_list list;
    va_start(list, option);
    CURLcode code = CURLE_UNKNOWN_OPTION;
    switch (static_cast<int>(option) / 10000 * 10000) {
    case CURLOPTTYPE_LONG: // and CURLOPTTYPE_VALUES
        code = forward(curl, option, va_arg(list, long));
        break;
    case CURLOPTTYPE_OBJECTPOINT: // and the string, list and callback-data pointers
        code = forward(curl, option, va_arg(list, void*));
        break;
    case CURLOPTTYPE_FUNCTIONPOINT:
        code = forward(curl, option, va_arg(list, void (*)()));
        break;
    case CURLOPTTYPE_OFF_T:
        code = forward(curl, option, va_arg(list, curl_off_t));
        break;
    case CURLOPTTYPE_BLOB:
        code = forward(curl, option, va_arg(list, struct curl_blob*));
        break;
    default:
        break;
    }
    va_end(list);
    return code;
}

// Every kind of information (CURLINFO_STRING … CURLINFO_OFF_T) is written through the one pointer given.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    auto forward = libcurl.function<decltype(&curl_easy_getinfo)>(curl_easy_getinfo_index);
    if (forward == nullptr)
        return CURLE_FAILED_INIT;
    std::va_list list;
    va_start(list, info);
    CURLcode code = CURLE_UNKNOWN_OPTION;
    switch (static_cast<int>(info) & CURLINFO_TYPEMASK) {
    case CURLINFO_STRING:
    case CURLINFO_LONG:
    case CURLINFO_DOUBLE:
    case CURLINFO_SLIST: // and CURLINFO_PTR
    case CURLINFO_SOCKET:
    case CURLINFO_OFF_T:
        code = forward(curl, info, va_arg(list, void*));
        break;
    default:
        break;
    }
    va_end(list);
    return code;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// libcurl's English text, or the German cause when libcurl is not usable.
const char* curl_easy_strerror(CURLcode code) {
    if (auto forward = libcurl.function<decltype(&curl_easy_strerror)>(curl_easy_strerror_index))
        return forward(code);
    return failure();
}

} // extern "C"
