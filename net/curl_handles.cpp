/*
 * Creates libcurl handles behind a process-wide initialisation run once, and ties an easy handle's
 * place in a multi handle to an object's lifetime.
 */
#include "net/curl_handles.h"

#include <mutex>

namespace velora::net {
namespace {

void ensureGlobal() {
    static std::once_flag once;
    // call_once runs the initialisation a single time even when threads race to make their first
    // handle.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Easy makeEasy() {
    ensureGlobal();
    return Easy(curl_easy_init());
}

Multi makeMulti() {
    ensureGlobal();
    return Multi(curl_multi_init());
}

Slist makeSlist(const char* line) {
    return Slist(curl_slist_append(nullptr, line));
}

MultiMembership::MultiMembership(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy) {
    const CURLMcode code = curl_multi_add_handle(multi, easy);
    if (code != CURLM_OK) {
        throw CurlError(std::string("curl could not start a transfer: ") +
                        curl_multi_strerror(code));
    }
}

MultiMembership::~MultiMembership() {
    curl_multi_remove_handle(m_multi, m_easy);
}

}  // namespace velora::net
