#pragma once
// The one layer over libcurl's C handles: owning pointers for easy, multi and slist
// handles, the process-wide initialisation, an easy handle's membership in a multi
// handle, and option setting that reports a refused option. Plain C++, no Qt, so the
// audio engine and the service client share it.
//
// Thread: a handle belongs to one thread at a time (curl's own rule); makeEasy and
// makeMulti may be called from any thread.

#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace velora::net {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// New handles, after curl's global initialisation (done once per process). Null when
// curl cannot make one.
Easy makeEasy();
Multi makeMulti();
// A list of one line; null when curl cannot make it.
Slist makeSlist(const char* line);

// curl refused an option: what() names it and says why.
class CurlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets one option of `easy`; throws CurlError when curl refuses it. `name` is only for
// the message.
template <typename T>
void setOption(CURL* easy, CURLoption option, const char* name, T value) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) {
        throw CurlError(std::string("curl refused ") + name + ": " + curl_easy_strerror(code));
    }
}
#define VELORA_CURL_SET(easy, option, value) \
    ::velora::net::setOption((easy), option, #option, (value))

// An easy handle added to a multi handle for the lifetime of this object.
class MultiMembership {
public:
    MultiMembership(CURLM* multi, CURL* easy);
    ~MultiMembership();
    MultiMembership(const MultiMembership&) = delete;
    MultiMembership& operator=(const MultiMembership&) = delete;

private:
    CURLM* m_multi;
    CURL* m_easy;
};

}  // namespace velora::net
