/*
 * Hands out handles to network streams through a table of slots, each tagged with a generation,
 * with all shared state under m_mutex. create() opens a stream without the lock, attaches its
 * channel to the output, then takes a slot. free() unlinks the slot, silences the stream and
 * queues it in the graveyard. The janitor thread stops, joins and detaches graveyard streams and
 * parked connections whose time is up. The dispatch thread scans live streams for due events,
 * copies their callbacks under the lock, runs them unlocked, then sleeps on the output's due bell.
 */
#include "audio/engine/engine.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "audio/base/ascii.h"
#include "audio/base/log.h"
#include "audio/engine/stream.h"
#include "audio/net/io_loop.h"
#include "audio/output/output.h"

namespace velora::audio {

namespace {

using namespace std::chrono_literals;

// Per thread, like errno: each caller sees the outcome of its own latest call.
thread_local Error t_lastError = Error::None;

// Calls that report an outcome store Error::None here on success too, so an earlier failure on
// this thread does not linger in lastError().
void setError(Error e) {
    t_lastError = e;
}

// A slot index is stored in the low 16 bits of a handle as index + 1, so at most 0xFFFF slots fit.
constexpr std::size_t kMaxSlots = 0xFFFF;

// Sent until the first setUserAgent(): some servers refuse requests without one.
constexpr const char* kDefaultUserAgent = "diraz-velora/" VELORA_VERSION;

// Tests and trials against a server with a certificate of our own name the authority
// in this variable; the system's store is trusted in any case.
std::string extraCaFile() {
    // Called from create() under m_mutex, so each new stream sees the variable as it is then;
    // unset gives an empty path.
    const char* path = std::getenv("VELORA_EXTRA_CA_FILE");
    return path ? path : "";
}

// Example: slot 0 at generation 1 gives 0x10001. After a free, generation 2 gives 0x20001, so the
// old handle stops matching. The + 1 keeps the low half of a handle non-zero.
StreamHandle makeHandle(std::size_t index, std::uint16_t generation) {
    return (static_cast<StreamHandle>(generation) << 16) | static_cast<StreamHandle>(index + 1);
}

// The index of the live slot `handle` names; nullopt for 0 and for a stale or unknown
// handle. The caller holds the engine's mutex.
template <typename Slots>
std::optional<std::size_t> liveSlot(const Slots& slots, StreamHandle handle) {
    // Low half 0 never names a slot. A generation mismatch rejects a handle whose slot was freed
    // and reused; a null entry rejects a freed slot not yet reused.
    const std::size_t index = handle & 0xFFFF;
    const auto generation = static_cast<std::uint16_t>(handle >> 16);
    if (index == 0 || index > slots.size() || slots[index - 1].generation != generation ||
        !slots[index - 1].entry) {
        return std::nullopt;
    }
    return index - 1;
}

}  // namespace

Engine::Engine() : m_userAgent(kDefaultUserAgent) {
    // A reader may still be inside a TLS handshake when the program exits (station runs
    // are detached): OpenSSL must not free its tables under it at exit. This only works
    // before anything else has started OpenSSL, hence here: the program makes its engine
    // first.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

Engine::~Engine() {
    // Handles are collected under the lock and freed after it is released, because free() takes
    // m_mutex itself.
    VELORA_ASSERT_NOT_ROLE(m_janitorRole);  // the janitor would wait for itself
    std::vector<StreamHandle> live;
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i].entry) {
                live.push_back(makeHandle(i, m_slots[i].generation));
            }
        }
    }
    for (StreamHandle h : live) {
        free(h);
    }
    {
        std::lock_guard lock(m_mutex);
        // Set only after the frees: create() then refuses new streams, and the janitor returns
        // once graveyard and parked connection are empty.
        m_shuttingDown = true;
    }
    m_wake.notify_all();
    if (m_output) {
        // Wakes a dispatch thread asleep in bell.wait() so it sees m_shuttingDown; m_wake does the
        // same for the janitor.
        m_output->dueBell().ring();
    }
    if (m_dispatchThread.joinable()) {
        // Reached when a callback dropped the engine's last owner. Joining our own thread would
        // deadlock, so the flag is set and the thread detached. The flag stays alive through the
        // shared_ptr the thread's lambda captured.
        if (m_dispatchThread.get_id() == std::this_thread::get_id()) {
            *m_dispatchGone = true;  // inside a callback: the loop ends once it returns
            m_dispatchThread.detach();
        } else {
            m_dispatchThread.join();
        }
    }
    if (m_janitorThread.joinable()) {
        m_janitorThread.join();  // drains the graveyard before it ends
    }
    // Last: by now the janitor has detached every stream's channel from it.
    m_output.reset();
}

// The device is opened while m_mutex is held, the one documented order from m_mutex to SDL. A name
// given earlier through setStreamName() goes with it.
bool Engine::init(int rate) {
    std::lock_guard lock(m_mutex);
    if (m_initialised) {
        setError(Error::AlreadyInitialised);
        return false;
    }
    m_output = Output::open(rate, m_streamName);
    if (!m_output) {
        setError(Error::NoDevice);
        return false;
    }
    m_initialised = true;
    m_io = std::make_shared<IoLoop>();
    // gone is captured by value, so the loop can still read the flag after a detached engine is
    // destroyed.
    m_dispatchThread = std::thread([this, gone = m_dispatchGone] {
        m_dispatchRole.claim("velora-dispatch");
        dispatchLoop(*gone);
    });
    m_janitorThread = std::thread([this] { janitorLoop(); });
    setError(Error::None);
    return true;
}

// Before init() the name is only stored for init(). Afterwards the output pointer is read under
// the lock and the slow rename runs outside it.
void Engine::setStreamName(const std::string& name) {
    Output* output = nullptr;
    {
        std::lock_guard lock(m_mutex);
        output = m_output.get();
        if (!output) {
            m_streamName = name;
            return;
        }
    }
    // Outside m_mutex: the device takes a moment to open again.
    output->setStreamName(name);
}

Error Engine::lastError() const {
    return t_lastError;
}

void Engine::setNetworkPrebuffer(int percent) {
    std::lock_guard lock(m_mutex);
    // Example: 150 becomes 100, -5 becomes 0. Only streams created later read it.
    m_prebuffer = std::clamp(percent, 0, 100);
}

void Engine::setUserAgent(const std::string& agent) {
    std::lock_guard lock(m_mutex);
    m_userAgent = agent;
}

StreamHandle Engine::createAacStream(const std::string& url, DownloadCallback onDownload) {
    return create(url, StreamFormat::Aac, onDownload);
}

StreamHandle Engine::createMpegStream(const std::string& url, DownloadCallback onDownload) {
    return create(url, StreamFormat::Mpeg, onDownload);
}

StreamHandle Engine::create(const std::string& url, StreamFormat format,
                            const DownloadCallback& onDownload) {
    // Settings are copied into the config under the lock, so later setter calls do not alter this
    // stream.
    Stream::Config config;
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised || m_shuttingDown) {
            setError(Error::NotInitialised);
            return kNoStream;
        }
        config = Stream::Config{url,
                                m_userAgent,
                                extraCaFile(),
                                m_prebuffer,
                                m_output->rate(),
                                [this] { wakeDispatch(); },
                                &m_dispatchRole,
                                m_shiftFolder,
                                m_shiftSeconds,
                                m_io};
    }
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) {
        setError(Error::BadArgument);
        return kNoStream;
    }
    // A connection parked by the previous creation for this address is reused when it matches;
    // otherwise a new stream is made.
    std::shared_ptr<Stream> stream = takeParked(config.url, config.userAgent);
    if (!stream) {
        stream = std::make_shared<Stream>(config);
    }
    // Blocks for the connection and the format check, with no lock of ours held; the
    // download callback runs in here on this thread.
    if (const Error e = stream->open(format, onDownload); e != Error::None) {
        // Only a format mismatch on a stream that still allows hand-off is parked for the next
        // creation. Any other error drops this reference.
        if (e == Error::Format && stream->mayHandOff()) {
            park(config.url, config.userAgent, std::move(stream));
        }
        setError(e);
        return kNoStream;
    }
    // The channel is attached before a slot is taken, so a handle never names a stream missing
    // from the mixer.
    if (!m_output->attach(&stream->channel())) {
        setError(Error::NoFreeChannel);
        return kNoStream;
    }
    std::unique_lock lock(m_mutex);
    // The first empty slot is reused, keeping the generation free() already advanced; otherwise a
    // slot is appended.
    auto it = std::find_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return !s.entry; });
    if (it == m_slots.end()) {
        // The cap keeps index + 1 within the 16 bits of a handle.
        if (m_slots.size() >= kMaxSlots) {
            // The lock is released first, so detach() runs outside m_mutex, as attach() did.
            lock.unlock();
            m_output->detach(&stream->channel());
            setError(Error::NoFreeChannel);
            return kNoStream;
        }
        it = m_slots.emplace(m_slots.end());
    }
    // A fresh Entry, so callbacks set on the slot's previous stream never carry over.
    it->entry = std::make_shared<Entry>();
    it->entry->stream = std::move(stream);
    const StreamHandle handle =
        makeHandle(static_cast<std::size_t>(it - m_slots.begin()), it->generation);
    lock.unlock();
    setError(Error::None);
    return handle;
}

// swap() empties m_parked under the lock, so at most one creation can take it. A parked stream
// matching neither address, agent, deadline nor hand-off state is retired here, so any other
// creation closes it.
std::shared_ptr<Stream> Engine::takeParked(const std::string& url, const std::string& agent) {
    std::optional<Parked> parked;
    {
        std::lock_guard lock(m_mutex);
        parked.swap(m_parked);
    }
    if (!parked) {
        return nullptr;
    }
    if (parked->url == url && parked->userAgent == agent &&
        std::chrono::steady_clock::now() < parked->until && parked->stream->mayHandOff()) {
        logLine("handing the connection to %s over", url.c_str());
        return std::move(parked->stream);
    }
    retire(std::move(parked->stream));
    return nullptr;
}

void Engine::park(const std::string& url, const std::string& agent,
                  std::shared_ptr<Stream> stream) {
    std::optional<Parked> previous;
    {
        std::lock_guard lock(m_mutex);
        previous.swap(m_parked);
        // Only one connection stays parked; the one it replaces is retired below.
        m_parked =
            Parked{url, agent, std::move(stream), std::chrono::steady_clock::now() + kHandOffTime};
    }
    // The janitor waits until the parked deadline and must recompute it.
    m_wake.notify_all();  // the janitor's next deadline
    if (previous) {
        retire(std::move(previous->stream));
    }
}

// Rings the same bell the dispatch loop waits on, so a stream's news cuts its sleep short.
void Engine::wakeDispatch() {
    m_output->dueBell().ring();
}

void Engine::retire(std::shared_ptr<Stream> stream) {
    {
        std::lock_guard lock(m_mutex);
        m_graveyard.push_back(std::move(stream));
    }
    m_wake.notify_all();
}

// Returns a shared_ptr copy, so the entry and its stream outlive a concurrent free() until the
// caller is done. The assertion forbids calls from the janitor thread.
std::shared_ptr<Engine::Entry> Engine::find(StreamHandle handle) const {
    VELORA_ASSERT_NOT_ROLE(m_janitorRole);  // it calls nobody who could call us
    std::lock_guard lock(m_mutex);
    const std::optional<std::size_t> index = liveSlot(m_slots, handle);
    if (!index) {
        setError(Error::BadHandle);
        return nullptr;
    }
    return m_slots[*index].entry;
}

std::uint32_t Engine::filePosition(StreamHandle stream, FilePosition which) const {
    const auto entry = find(stream);
    if (!entry) {
        return kNoFilePosition;
    }
    setError(Error::None);
    return entry->stream->filePosition(which);
}

std::uint32_t Engine::waitForDownload(StreamHandle stream, std::uint32_t known,
                                      std::chrono::milliseconds most) {
    const auto entry = find(stream);
    if (!entry) {
        return kNoFilePosition;
    }
    setError(Error::None);
    // May block inside the stream. The entry copy keeps the stream alive if it is freed meanwhile.
    return entry->stream->waitForDownload(known, most);
}

void Engine::interruptDownloadWait(StreamHandle stream) {
    if (const auto entry = find(stream)) {
        entry->stream->interruptDownloadWait();
    }
}

std::optional<std::string> Engine::tags(StreamHandle stream, TagKind kind) {
    const auto entry = find(stream);
    if (!entry) {
        return std::nullopt;
    }
    // TagKind::Icy reads the ICY tags; every other kind reads the meta tag. No text gives
    // Error::NotAvailable.
    auto text = kind == TagKind::Icy ? entry->stream->icyTags() : entry->stream->metaTag();
    setError(text ? Error::None : Error::NotAvailable);
    return text;
}

bool Engine::setMetaSync(StreamHandle stream, MetaCallback callback) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    // The lock is taken again because the dispatch thread copies callbacks under m_mutex. If the
    // handle was freed after find(), the callback lands on an entry that dispatch no longer
    // reaches.
    std::lock_guard lock(m_mutex);
    entry->onMeta = std::move(callback);
    setError(Error::None);
    return true;
}

bool Engine::setEndSync(StreamHandle stream, EndCallback callback) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    entry->onEnd = std::move(callback);
    setError(Error::None);
    return true;
}

bool Engine::setFormatSync(StreamHandle stream, FormatCallback callback) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    entry->onFormat = std::move(callback);
    setError(Error::None);
    return true;
}

bool Engine::play(StreamHandle stream) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    // The device wakes before the stream plays: its first sound waits for nothing.
    entry->stream->channel().wantsDevice = true;
    m_output->update();
    entry->stream->setPlaying(true);
    setError(Error::None);
    return true;
}

bool Engine::stop(StreamHandle stream) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    // The reverse of play(): silence first, then give up the device.
    entry->stream->setPlaying(false);
    entry->stream->channel().wantsDevice = false;
    m_output->update();  // sleeps when nothing else plays
    setError(Error::None);
    return true;
}

void Engine::setTimeShift(const std::string& folder, std::chrono::seconds most) {
    std::lock_guard lock(m_mutex);
    m_shiftFolder = folder;
    // A negative count becomes 0, which keeps nothing. Only streams created afterwards read these.
    m_shiftSeconds = static_cast<double>(std::max<std::int64_t>(most.count(), 0));
}

bool Engine::pauseShifted(StreamHandle stream) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    if (!entry->stream->pauseShifted()) {
        setError(Error::NotAvailable);
        return false;
    }
    // The stream holds its place in the store first; stop() then silences it and sets the error.
    return stop(stream);
}

bool Engine::resumeShifted(StreamHandle stream) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    if (!entry->stream->resumeShifted()) {
        setError(Error::NotAvailable);
        return false;
    }
    // The stream resumes from its store; play() then wakes the device and sets the error.
    return play(stream);
}

bool Engine::seekShifted(StreamHandle stream, std::chrono::microseconds position) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    if (!entry->stream->seekShifted(position)) {
        setError(Error::NotAvailable);
        return false;
    }
    setError(Error::None);
    return true;
}

bool Engine::shiftStatus(StreamHandle stream, ShiftStatus& status) const {
    const auto entry = find(stream);
    if (!entry) {
        // Reset even on failure, so callers never read stale values.
        status = ShiftStatus{};
        return false;
    }
    if (!entry->stream->shiftStatus(status)) {
        setError(Error::NotAvailable);
        return false;
    }
    setError(Error::None);
    return true;
}

bool Engine::free(StreamHandle stream) {
    std::shared_ptr<Stream> doomed;
    {
        // Unlinking, advancing the generation and queuing for the janitor happen under one lock,
        // so no other call sees the slot half freed.
        std::lock_guard lock(m_mutex);
        const std::optional<std::size_t> index = liveSlot(m_slots, stream);
        if (!index) {
            setError(Error::BadHandle);
            return false;
        }
        Slot& slot = m_slots[*index];
        doomed = slot.entry->stream;
        slot.entry.reset();
        // Example: 0xFFFF wraps to 1, not 0.
        slot.generation =
            static_cast<std::uint16_t>(slot.generation == 0xFFFF ? 1 : slot.generation + 1);
        m_graveyard.push_back(doomed);
    }
    // Silence at once; the janitor does the slow part.
    doomed->setPlaying(false);
    doomed->channel().wantsDevice = false;
    m_output->update();
    doomed->requestStop();
    m_wake.notify_all();
    setError(Error::None);
    return true;
}

bool Engine::channelInfo(StreamHandle stream, ChannelInfo& info) const {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    info = entry->stream->info();
    setError(Error::None);
    return true;
}

std::uint64_t Engine::length(StreamHandle stream) const {
    const auto entry = find(stream);
    if (!entry) {
        return kNoLength;
    }
    const std::uint64_t n = entry->stream->length();
    // The stream's kNoLength maps to Error::NotAvailable; any other value is a success.
    setError(n == kNoLength ? Error::NotAvailable : Error::None);
    return n;
}

std::uint64_t Engine::position(StreamHandle stream) const {
    const auto entry = find(stream);
    if (!entry) {
        return kNoLength;
    }
    setError(Error::None);
    return entry->stream->position();
}

bool Engine::setVolume(StreamHandle stream, int volume, int pan) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    // Example: volume 120 becomes 100; pan -150 becomes -100.
    entry->stream->channel().volume = std::clamp(volume, 0, 100);
    entry->stream->channel().pan = std::clamp(pan, -100, 100);
    setError(Error::None);
    return true;
}

// Runs until shutdown, or until the engine ends inside one of its own callbacks.
void Engine::dispatchLoop(const std::atomic<bool>& gone) {
    VELORA_ASSERT_ROLE(m_dispatchRole);
    struct Live {
        StreamHandle handle;
        std::shared_ptr<Entry> entry;
    };
    std::vector<Live> live;
    // Asleep until the device has played a frame a stream armed (the next metadata mark
    // or end to be heard), a stream says something new is on its way (wakeDispatch), or
    // the engine ends: the output's due bell. A ring after the ticket is never missed.
    Doorbell& bell = m_output->dueBell();
    for (;;) {
        // The ticket is taken before the scan, so a ring during the scan makes the wait below
        // return at once.
        const std::uint32_t ticket = bell.ticket();
        live.clear();
        {
            std::lock_guard lock(m_mutex);
            if (m_shuttingDown) {
                return;
            }
            // A snapshot of the live entries; the callbacks below run without m_mutex.
            for (std::size_t i = 0; i < m_slots.size(); ++i) {
                if (m_slots[i].entry) {
                    live.push_back(Live{makeHandle(i, m_slots[i].generation), m_slots[i].entry});
                }
            }
        }
        for (const Live& s : live) {
            Stream::Due due = s.entry->stream->collectDue();
            if (due.metadata.empty() && !due.ended && !due.format) {
                continue;
            }
            MetaCallback onMeta;
            EndCallback onEnd;
            FormatCallback onFormat;
            {
                std::lock_guard lock(m_mutex);
                const std::optional<std::size_t> index = liveSlot(m_slots, s.handle);
                // The slot was freed, or freed and reused, after the snapshot.
                if (!index || m_slots[*index].entry != s.entry) {
                    continue;  // freed meanwhile: no callback for a stale handle
                }
                onMeta = s.entry->onMeta;
                onEnd = s.entry->onEnd;
                onFormat = s.entry->onFormat;
            }
            // After each callback: the engine may have ended inside it.
            if (due.format && onFormat) {
                onFormat(s.handle, *due.format);
                if (gone) {
                    return;
                }
            }
            if (onMeta) {
                for (const std::string& text : due.metadata) {
                    onMeta(s.handle, text.c_str());
                    if (gone) {
                        return;
                    }
                }
            }
            if (due.ended && onEnd) {
                onEnd(s.handle);
                if (gone) {
                    return;
                }
            }
        }
        bool dueNow = false;
        for (const Live& s : live) {
            // armDue() comes first so no short-circuit skips it: every stream arms its next due
            // frame. If any says something is already due, the loop runs again without waiting.
            dueNow = s.entry->stream->armDue() || dueNow;
        }
        if (!dueNow) {
            bell.wait(ticket);
        }
    }
}

void Engine::janitorLoop() {
    m_janitorRole.claim("velora-janitor");
    VELORA_ASSERT_NOT_ROLE(m_dispatchRole);
    for (;;) {
        std::shared_ptr<Stream> stream;
        {
            std::unique_lock lock(m_mutex);
            // At shutdown a parked connection counts as expired, so it is closed before the
            // janitor returns.
            const auto parkedExpired = [&] {
                return m_parked &&
                       (m_shuttingDown || std::chrono::steady_clock::now() >= m_parked->until);
            };
            const auto due = [&] {
                return m_shuttingDown || !m_graveyard.empty() || parkedExpired();
            };
            // With a parked connection, the wait also ends at its deadline.
            if (m_parked) {
                m_wake.wait_until(lock, m_parked->until, due);
            } else {
                m_wake.wait(lock, due);
            }
            // Expired parked connections come first, then one graveyard stream per pass. The
            // janitor returns only when shutting down with nothing left.
            if (parkedExpired()) {
                stream = std::move(m_parked->stream);
                m_parked.reset();
            } else if (!m_graveyard.empty()) {
                stream = std::move(m_graveyard.front());
                m_graveyard.pop_front();
            } else if (m_shuttingDown) {
                return;  // nothing left to release
            } else {
                // A deadline passed with nothing due, or a spurious wake: the deadline is
                // recomputed.
                continue;
            }
        }
        // The stream is stopped, joined and taken out of the mixer outside m_mutex. This reference
        // is dropped as the pass ends.
        stream->requestStop();  // parked and retired streams are still running
        stream->join();
        m_output->detach(&stream->channel());
    }
}

}  // namespace velora::audio
