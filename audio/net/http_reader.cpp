#include "audio/net/http_reader.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <charconv>

#include "audio/base/ascii.h"
#include "audio/base/log.h"
#include "audio/base/stream_error.h"
#include "audio/base/thread_role.h"
#include "net/curl_handles.h"

namespace velora::audio {

namespace {

// Header block limits: far above any real server, low enough that a hostile one cannot
// make us hold much.
constexpr std::size_t kMaxHeaderLines = 100;
constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
using Clock = IoLoop::Clock;

std::string_view headerValue(std::string_view line, std::string_view name) {
    if (!startsWithNoCase(line, name) || line.size() <= name.size() || line[name.size()] != ':') {
        return {};
    }
    std::string_view v = line.substr(name.size() + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) {
        v.remove_prefix(1);
    }
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) {
        v.remove_suffix(1);
    }
    return v;
}

template <typename T>
std::optional<T> parseNumber(std::string_view v) {
    T value{};
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty()) {
        return std::nullopt;
    }
    return value;
}

// curl calls this on the I/O thread with the OpenSSL context of a new TLS connection,
// after the system's store has been loaded: the extra authorities join it.
CURLcode addExtraAuthorities(CURL*, void* sslContext, void* path) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (X509_STORE_load_file(store, static_cast<const char*>(path)) != 1) {
        logLine("cannot load the certificate authorities of %s", static_cast<const char*>(path));
    }
    return CURLE_OK;
}

}  // namespace

struct HttpReader::Impl {
    Options options;
    ByteRing& ring;
    Listener& listener;
    net::Easy easy;
    net::Slist headers;
    net::Slist aliases;
    std::atomic<bool> stopRequested{false};
    std::atomic<long long> gatherTime{0};    // milliseconds, 0 = none
    std::atomic<long long> stallTimeout{0};  // milliseconds

    // I/O thread only from start() on.
    ResponseHead head;
    std::size_t headerBytes = 0;
    bool headDelivered = false;
    bool headComplete = false;
    std::exception_ptr failure;  // why we aborted the transfer ourselves
    std::optional<IcyDemuxer> demuxer;
    std::vector<std::uint8_t> pending;  // body bytes the full ring could not take yet
    std::uint64_t audioBytes = 0;
    bool curlPaused = false;        // curl reads nothing of the socket
    Clock::time_point gatherUntil;  // data gathers in the socket until then
    Clock::time_point lastData;
    bool ended = false;         // curl is done; what is left is `pending`
    std::exception_ptr result;  // why the input ended, once it has

    Impl(Options o, ByteRing& r, Listener& l)
        : options(std::move(o)), ring(r), listener(l), stallTimeout(options.stallTimeout.count()) {}

    const ThreadRole& role() const { return options.loop->role(); }

    void fail(Error code, const std::string& what) {
        if (!failure) {
            failure = std::make_exception_ptr(StreamError(code, what));
        }
    }

    void deliverHead() {
        if (headDelivered) {
            return;
        }
        headDelivered = true;
        for (const std::string& line : head.lines) {
            if (auto v = headerValue(line, "icy-metaint"); !v.empty()) {
                // A value no stream could use (negative, not a number, beyond any real
                // interval) is read as "no metadata": the audio still plays.
                const auto n = parseNumber<std::uint32_t>(v);
                if (n && IcyDemuxer::validInterval(*n)) {
                    head.metaInterval = *n;
                } else {
                    logLine("%s: icy-metaint \"%.*s\" ignored: playing without metadata",
                            options.url.c_str(),
                            static_cast<int>(std::min<std::size_t>(v.size(), 40)), v.data());
                }
            } else if (auto cl = headerValue(line, "content-length"); !cl.empty()) {
                head.contentLength = parseNumber<std::uint64_t>(cl);
            } else if (auto br = headerValue(line, "icy-br"); !br.empty()) {
                // Some servers send "128,128"; the first number is enough.
                head.icyBitrate = parseNumber<int>(br.substr(0, br.find(','))).value_or(0);
            }
        }
        demuxer.emplace(head.metaInterval);
        listener.onHead(head);
    }

    std::size_t onHeader(const char* data, std::size_t size) {
        VELORA_ASSERT_ROLE(role());
        lastData = Clock::now();
        std::string_view line(data, size);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        const bool statusLine = startsWithNoCase(line, "HTTP/") || startsWithNoCase(line, "ICY ");
        if (statusLine) {
            // A new response (after a redirect): forget the previous one.
            head = ResponseHead{};
            headerBytes = 0;
            headComplete = false;
            const auto space = line.find(' ');
            head.status = parseNumber<int>(line.substr(space + 1, 3)).value_or(0);
        }
        headerBytes += size;
        if (headerBytes > kMaxHeaderBytes || head.lines.size() >= kMaxHeaderLines) {
            fail(Error::Format, "response header too large");
            return 0;
        }
        if (line.empty()) {
            headComplete = true;
            const bool redirect = head.status >= 300 && head.status < 400;
            if (!redirect) {
                deliverHead();  // a refusal too: the caller still shows what the server said
                if (head.status < 200 || head.status >= 300) {
                    fail(Error::Refused, "status " + std::to_string(head.status));
                    return 0;  // no body wanted
                }
            }
            return size;
        }
        head.lines.emplace_back(line);
        return size;
    }

    // Whether the body chunk curl offers is taken now; false pauses the transfer (curl
    // offers the chunk again once resumed).
    bool takeBody() {
        VELORA_ASSERT_ROLE(role());
        if (!pending.empty()) {
            curlPaused = true;
            return false;
        }
        lastData = Clock::now();
        if (const long long gather = gatherTime.load(); gather > 0 && gatherUntil <= lastData) {
            gatherUntil = lastData + std::chrono::milliseconds(gather);
        }
        deliverHead();
        return true;
    }

    void storeAudio(std::span<const std::uint8_t> bytes) {
        audioBytes += bytes.size();
        if (pending.empty()) {
            const std::size_t n = ring.write(bytes);
            bytes = bytes.subspan(n);
        }
        pending.insert(pending.end(), bytes.begin(), bytes.end());
    }

    // Moves what it can of `pending` into the ring; true once nothing is left. Otherwise
    // the ring wakes the loop once it has room for the rest (or a quarter of itself).
    bool flushPending() {
        while (!pending.empty()) {
            const std::size_t n = ring.write(pending);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            if (pending.empty() || ring.closed() || ring.cancelled()) {
                break;
            }
            const std::size_t capacity = ring.capacity();
            const std::size_t room = std::min(capacity, std::max(pending.size(), capacity / 4));
            if (!ring.whenRoom(room, [loop = options.loop.get()] { loop->wake(); })) {
                return false;
            }
        }
        return true;
    }

    void setPaused(bool pause) {
        if (pause != curlPaused) {
            curlPaused = pause;
            // Resuming may hand over what curl held back at once (through the callbacks).
            curl_easy_pause(easy.get(), pause ? CURLPAUSE_RECV : CURLPAUSE_CONT);
        }
    }

    // Leaves the loop: the ring closes with why the input ended.
    std::nullopt_t leave() {
        ring.whenRoom(0, nullptr);
        logLine("reader for %s ends: %s", options.url.c_str(),
                result ? "error" : (stopRequested ? "stopped" : "end of input"));
        ring.close(result);
        return std::nullopt;
    }

    std::optional<Clock::time_point> tend(Clock::time_point now) {
        VELORA_ASSERT_ROLE(role());
        if (stopRequested || ring.cancelled()) {
            result = nullptr;
            return leave();
        }
        if (ended) {
            // A body that ended cleanly is delivered whole: its last bytes may have come
            // while the ring was full (a whole segment or playlist larger than the ring),
            // and losing them would cut the last frame. After a failure, what the full
            // ring could not take is lost with the connection; the decoder still plays
            // everything the ring holds.
            if (result || flushPending()) {
                return leave();
            }
            return Clock::time_point::max();
        }
        if (!pending.empty()) {
            if (!flushPending()) {
                // Paused for room (no stall counted): the socket is left alone, so its data
                // does not wake the loop for nothing.
                setPaused(true);
                return Clock::time_point::max();
            }
            lastData = now;  // the time-out counts from the resumption
        }
        const auto stall = std::chrono::milliseconds(stallTimeout.load());
        if (now - lastData > stall) {
            result = std::make_exception_ptr(StreamError(Error::Timeout, "no data"));
            return leave();
        }
        // The owner holds a cushion: let the network data gather in the socket and take
        // it in one read, so a server that trickles tiny packets does not wake us for each.
        const bool gather = gatherTime.load() > 0 && now < gatherUntil;
        setPaused(gather);
        if (!pending.empty()) {
            return Clock::time_point::max();  // resuming filled the ring again
        }
        const auto due = lastData + stall + std::chrono::milliseconds(1);
        return gather ? std::min(due, gatherUntil) : due;
    }

    void finished(CURLcode code) {
        VELORA_ASSERT_ROLE(role());
        ended = true;
        if (failure) {
            result = failure;
        } else if (code == CURLE_OK) {
            deliverHead();  // a body-less answer still has a head
            result = failure;
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            result = std::make_exception_ptr(StreamError(Error::Timeout, curl_easy_strerror(code)));
        } else {
            result = std::make_exception_ptr(StreamError(Error::Connect, curl_easy_strerror(code)));
        }
    }
};

std::size_t HttpReader::headerThunk(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Impl*>(user)->onHeader(data, size * count);
}

std::size_t HttpReader::bodyThunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reader = static_cast<HttpReader*>(user);
    Impl& s = *reader->m_impl;
    const std::size_t n = size * count;
    if (!s.takeBody()) {
        return CURL_WRITEFUNC_PAUSE;
    }
    s.demuxer->feed(std::span(reinterpret_cast<const std::uint8_t*>(data), n), *reader);
    return n;
}

HttpReader::HttpReader(Options options, ByteRing& ring, Listener& listener)
    : m_impl(std::make_unique<Impl>(std::move(options), ring, listener)) {}

HttpReader::~HttpReader() {
    stop();
    if (m_impl->options.loop) {
        m_impl->options.loop->remove(*this);
    }
    m_impl->ring.whenRoom(0, nullptr);
}

CURL* HttpReader::easy() {
    return m_impl->easy.get();
}

std::optional<IoLoop::Clock::time_point> HttpReader::tend(IoLoop::Clock::time_point now) {
    return m_impl->tend(now);
}

void HttpReader::finished(CURLcode code) {
    m_impl->finished(code);
}

void HttpReader::setGathering(std::chrono::milliseconds time) {
    const long long gather = std::max<long long>(time.count(), 0);
    if (m_impl->gatherTime.exchange(gather) > 0 && gather == 0 && m_impl->options.loop) {
        m_impl->options.loop->wake();  // a transfer held back to gather reads now
    }
}

void HttpReader::setStallTimeout(std::chrono::milliseconds timeout) {
    m_impl->stallTimeout = timeout.count();
    if (m_impl->options.loop) {
        m_impl->options.loop->wake();  // its deadline moved
    }
}

void HttpReader::stop() {
    m_impl->stopRequested = true;
    m_impl->ring.cancel();  // ends every wait on the ring
    if (m_impl->options.loop) {
        m_impl->options.loop->wake();
    }
}

void HttpReader::onAudio(std::span<const std::uint8_t> bytes) {
    m_impl->storeAudio(bytes);
}

void HttpReader::onMetadata(std::string_view text) {
    m_impl->listener.onMetadata(m_impl->audioBytes, text);
}

void HttpReader::start() {
    Impl& s = *m_impl;
    const auto fail = [&](const char* what) {
        logLine("reader for %s not started: %s", s.options.url.c_str(), what);
        s.ring.close(std::make_exception_ptr(StreamError(Error::Internal, what)));
    };
    if (!s.options.loop) {
        fail("no I/O thread");
        return;
    }
    s.easy = net::makeEasy();
    s.aliases = net::makeSlist("ICY");
    s.headers = net::makeSlist("Icy-MetaData: 1");
    if (!s.easy || !s.aliases || !s.headers) {
        fail("curl init failed");
        return;
    }
    CURL* e = s.easy.get();
    try {
        VELORA_CURL_SET(e, CURLOPT_URL, s.options.url.c_str());
        VELORA_CURL_SET(e, CURLOPT_PROTOCOLS_STR, "http,https");
        VELORA_CURL_SET(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        VELORA_CURL_SET(e, CURLOPT_FOLLOWLOCATION, 1L);
        VELORA_CURL_SET(e, CURLOPT_MAXREDIRS, 5L);
        VELORA_CURL_SET(e, CURLOPT_HTTP200ALIASES, s.aliases.get());
        VELORA_CURL_SET(e, CURLOPT_HTTPHEADER, s.headers.get());
        VELORA_CURL_SET(e, CURLOPT_USERAGENT, s.options.userAgent.c_str());
        VELORA_CURL_SET(e, CURLOPT_CONNECTTIMEOUT_MS,
                        static_cast<long>(s.options.connectTimeout.count()));
        VELORA_CURL_SET(e, CURLOPT_NOSIGNAL, 1L);
        VELORA_CURL_SET(e, CURLOPT_SSL_VERIFYPEER, 1L);
        VELORA_CURL_SET(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!s.options.extraCaFile.empty()) {
            VELORA_CURL_SET(e, CURLOPT_SSL_CTX_FUNCTION, addExtraAuthorities);
            VELORA_CURL_SET(e, CURLOPT_SSL_CTX_DATA, s.options.extraCaFile.data());
        }
        VELORA_CURL_SET(e, CURLOPT_HEADERFUNCTION, headerThunk);
        VELORA_CURL_SET(e, CURLOPT_HEADERDATA, &s);
        VELORA_CURL_SET(e, CURLOPT_WRITEFUNCTION, bodyThunk);
        VELORA_CURL_SET(e, CURLOPT_WRITEDATA, this);
    } catch (const net::CurlError& error) {
        fail(error.what());
        return;
    }
    s.lastData = Clock::now();
    if (!s.options.loop->add(*this)) {
        fail("curl multi init failed");
    }
}

}  // namespace velora::audio
