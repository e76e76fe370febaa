#include "audio/net/http_reader.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>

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
// The longest single sleep of the reader thread: each of its waits ends on its own
// event (data, room in the ring, a stop, the stall time-out) long before.
constexpr std::chrono::milliseconds kIdleBound{60 * 60 * 1000};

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

// curl calls this on the reader thread with the OpenSSL context of a new TLS connection,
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
    net::Multi multi;
    net::Slist headers;
    net::Slist aliases;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> gathering{false};
    std::atomic<long long> stallTimeout{0};  // milliseconds
    std::mutex stopMutex;
    std::condition_variable stopped;
    ThreadRole role;  // the reader thread

    // Reader thread only from here on.
    ResponseHead head;
    std::size_t headerBytes = 0;
    bool headDelivered = false;
    bool headComplete = false;
    std::exception_ptr failure;  // why we aborted the transfer ourselves
    std::optional<IcyDemuxer> demuxer;
    std::vector<std::uint8_t> pending;  // body bytes the full ring could not take yet
    std::uint64_t audioBytes = 0;
    bool paused = false;
    std::chrono::steady_clock::time_point lastData;

    Impl(Options o, ByteRing& r, Listener& l)
        : options(std::move(o)), ring(r), listener(l), stallTimeout(options.stallTimeout.count()) {}

    void fail(Error code, const std::string& what) {
        if (!failure) {
            failure = std::make_exception_ptr(StreamError(code, what));
        }
    }

    bool deliverHead() {
        if (headDelivered) {
            return true;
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
        return true;
    }

    std::size_t onHeader(const char* data, std::size_t size) {
        VELORA_ASSERT_ROLE(role);
        lastData = std::chrono::steady_clock::now();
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
                if (head.status < 200 || head.status >= 300) {
                    deliverHead();  // the caller still shows what the server said
                    fail(Error::Refused, "status " + std::to_string(head.status));
                    return 0;  // no body wanted
                }
                if (!deliverHead()) {
                    return 0;
                }
            }
            return size;
        }
        head.lines.emplace_back(line);
        return size;
    }

    std::size_t onBody(std::size_t size) {
        VELORA_ASSERT_ROLE(role);
        if (!pending.empty()) {
            return CURL_WRITEFUNC_PAUSE;  // curl hands this chunk again after we resume
        }
        lastData = std::chrono::steady_clock::now();
        if (!deliverHead()) {
            return 0;
        }
        return size;
    }

    void storeAudio(std::span<const std::uint8_t> bytes) {
        audioBytes += bytes.size();
        if (pending.empty()) {
            const std::size_t n = ring.write(bytes);
            bytes = bytes.subspan(n);
        }
        pending.insert(pending.end(), bytes.begin(), bytes.end());
    }

    void flushPending() {
        const std::size_t n = ring.write(pending);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    }
};

std::size_t HttpReader::headerThunk(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Impl*>(user)->onHeader(data, size * count);
}

std::size_t HttpReader::bodyThunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto* reader = static_cast<HttpReader*>(user);
    Impl& s = *reader->m_impl;
    const std::size_t n = size * count;
    const std::size_t taken = s.onBody(n);
    if (taken != n) {
        return taken;  // pause, or abort after a bad head
    }
    s.demuxer->feed(std::span(reinterpret_cast<const std::uint8_t*>(data), n), *reader);
    return n;
}

HttpReader::HttpReader(Options options, ByteRing& ring, Listener& listener)
    : m_impl(std::make_unique<Impl>(std::move(options), ring, listener)) {
    m_impl->multi = net::makeMulti();
}

HttpReader::~HttpReader() {
    stop();
    join();
}

void HttpReader::start() {
    m_thread = std::thread([this] { run(); });
}

void HttpReader::setGathering(bool gather) {
    m_impl->gathering = gather;
}

void HttpReader::setStallTimeout(std::chrono::milliseconds timeout) {
    m_impl->stallTimeout = timeout.count();
}

void HttpReader::stop() {
    {
        std::lock_guard lock(m_impl->stopMutex);
        m_impl->stopRequested = true;
    }
    m_impl->stopped.notify_all();
    if (m_impl->multi) {
        curl_multi_wakeup(m_impl->multi.get());
    }
    m_impl->ring.cancel();  // a transfer waiting for room in the ring
}

void HttpReader::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void HttpReader::onAudio(std::span<const std::uint8_t> bytes) {
    m_impl->storeAudio(bytes);
}

void HttpReader::onMetadata(std::string_view text) {
    m_impl->listener.onMetadata(m_impl->audioBytes, text);
}

void HttpReader::run() {
    Impl& s = *m_impl;
    s.role.claim("velora-reader");
    s.easy = net::makeEasy();
    s.aliases = net::makeSlist("ICY");
    s.headers = net::makeSlist("Icy-MetaData: 1");
    if (!s.easy || !s.multi || !s.aliases || !s.headers) {
        s.ring.close(std::make_exception_ptr(StreamError(Error::Internal, "curl init failed")));
        return;
    }
    CURL* e = s.easy.get();
    std::optional<net::MultiMembership> transfer;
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
        transfer.emplace(s.multi.get(), e);
    } catch (const net::CurlError& error) {
        logLine("reader for %s not started: %s", s.options.url.c_str(), error.what());
        s.ring.close(std::make_exception_ptr(StreamError(Error::Internal, error.what())));
        return;
    }

    s.lastData = std::chrono::steady_clock::now();
    std::exception_ptr result;
    for (;;) {
        if (s.stopRequested) {
            break;
        }
        if (s.paused && !s.ring.aboveLowMark()) {
            s.flushPending();
            if (s.pending.empty()) {
                s.paused = false;
                s.lastData = std::chrono::steady_clock::now();
                curl_easy_pause(e, CURLPAUSE_CONT);
            }
        }
        int running = 0;
        curl_multi_perform(s.multi.get(), &running);
        int left = 0;
        bool done = false;
        while (CURLMsg* msg = curl_multi_info_read(s.multi.get(), &left)) {
            if (msg->msg != CURLMSG_DONE) {
                continue;
            }
            done = true;
            const CURLcode code = msg->data.result;
            if (s.failure) {
                result = s.failure;
            } else if (code == CURLE_OK) {
                s.deliverHead();  // a body-less answer still has a head
                result = s.failure;
            } else if (code == CURLE_OPERATION_TIMEDOUT) {
                result =
                    std::make_exception_ptr(StreamError(Error::Timeout, curl_easy_strerror(code)));
            } else {
                result =
                    std::make_exception_ptr(StreamError(Error::Connect, curl_easy_strerror(code)));
            }
        }
        if (done || running == 0) {
            break;
        }
        if (!s.pending.empty() && !s.paused) {
            s.paused = true;  // the write callback paused the transfer
        }
        if (!s.paused && std::chrono::steady_clock::now() - s.lastData >
                             std::chrono::milliseconds(s.stallTimeout.load())) {
            result = std::make_exception_ptr(StreamError(Error::Timeout, "no data"));
            break;
        }
        if (!s.paused && s.gathering.load()) {
            // The owner holds a cushion: let the network data gather in the socket and take
            // it in one read, so a server that trickles tiny packets does not wake us for each.
            std::unique_lock lock(s.stopMutex);
            s.stopped.wait_for(lock, HttpReader::kGatherTime,
                               [&] { return s.stopRequested.load(); });
        }
        if (s.paused) {
            // The transfer waits for room, and the network cannot wake us: the ring does,
            // once a quarter of it is free (its low mark), or stop() by cancelling it.
            s.ring.waitForSpace(s.ring.capacity() / 4 + 1,
                                std::chrono::steady_clock::now() + kIdleBound);
            continue;
        }
        // Woken by the network, by curl's own timers (connecting, redirects), by stop()
        // (curl_multi_wakeup), or when the stall time-out runs out.
        const auto stallLeft = std::chrono::ceil<std::chrono::milliseconds>(
            s.lastData + std::chrono::milliseconds(s.stallTimeout.load()) -
            std::chrono::steady_clock::now());
        curl_multi_poll(
            s.multi.get(), nullptr, 0,
            static_cast<int>(std::clamp<long long>(stallLeft.count() + 1, 1, kIdleBound.count())),
            nullptr);
    }
    logLine("reader for %s ends: %s", s.options.url.c_str(),
            result ? "error" : (s.stopRequested ? "stopped" : "end of input"));
    transfer.reset();
    // A body that ended cleanly is delivered whole: its last bytes may have arrived while
    // the ring was full (a whole segment or playlist larger than the ring), and losing them
    // would cut the last frame. After a failure, what the full ring could not take is lost
    // with the connection; the decoder still plays everything the ring holds.
    while (!result && !s.pending.empty() && !s.stopRequested && !s.ring.cancelled()) {
        s.flushPending();
        if (!s.pending.empty()) {
            s.ring.waitForSpace(std::min(s.pending.size(), s.ring.capacity()),
                                std::chrono::steady_clock::now() + kIdleBound);
        }
    }
    s.ring.close(result);
}

}  // namespace velora::audio
