/*
 * Keeps a table of streams addressed by handles that pack a slot index and a generation. init
 * opens the output device and starts two threads that share the mutex, the slots and one condition
 * variable. The dispatch thread polls live streams for due metadata and end events and runs their
 * callbacks outside the mutex. The janitor takes freed streams from the graveyard, joins them and
 * detaches their channels. init must succeed before create. Errors are reported per calling thread
 * through lastError.
 */
#include "audio/engine.h"

#include <algorithm>
#include <optional>

#include "audio/log.h"
#include "audio/output.h"
#include "audio/stream.h"

namespace velora::audio {

namespace {

using namespace std::chrono_literals;

// Per thread, like errno: each caller sees the outcome of its own latest call.
thread_local Error t_lastError = Error::None;

void setError(Error e) {
    t_lastError = e;
}

// The low 16 bits of a handle hold index + 1, so the largest slot index stored is 0xFFFE and a low
// half of 0 never names a slot.
constexpr std::size_t kMaxSlots = 0xFFFF;
// The dispatch thread sleeps until the next metadata mark is due to be heard, but never
// longer than this: the delay of an end notification, and of noticing a new mark (which
// the decoder queues at least 0.4 s before it is heard).
constexpr auto kLongestDispatchSleep = 100ms;
// Shortest sleep: the audio clock moves in device buffers of about 23 ms anyway.
constexpr auto kShortestDispatchSleep = 5ms;

StreamHandle makeHandle(std::size_t index, std::uint16_t generation) {
    // For example, slot 2 in generation 3 gives (3 << 16) | 3 = 196611.
    return (static_cast<StreamHandle>(generation) << 16) | static_cast<StreamHandle>(index + 1);
}

// The index of the live slot `handle` names; nullopt for 0 and for a stale or unknown
// handle. The caller holds the engine's mutex.
template <typename Slots>
std::optional<std::size_t> liveSlot(const Slots& slots, StreamHandle handle) {
    const std::size_t index = handle & 0xFFFF;
    const auto generation = static_cast<std::uint16_t>(handle >> 16);
    // A generation that differs means the slot was freed, and perhaps reused, since the handle was
    // made, so the handle is stale.
    if (index == 0 || index > slots.size() || slots[index - 1].generation != generation ||
        !slots[index - 1].entry) {
        return std::nullopt;
    }
    return index - 1;
}

}  // namespace

Engine::Engine() = default;

Engine::~Engine() {
    // Handles are gathered under the lock and freed after it is released, because free takes
    // m_mutex itself.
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
        // Shutdown is flagged only after the frees. The janitor returns only once the graveyard is
        // empty, so it still releases every stream queued above.
        m_shuttingDown = true;
    }
    m_wake.notify_all();
    if (m_dispatchThread.joinable()) {
        m_dispatchThread.join();
    }
    if (m_janitorThread.joinable()) {
        m_janitorThread.join();  // drains the graveyard before it ends
    }
    // The device is released last, after the janitor has detached every channel from it.
    m_output.reset();
}

bool Engine::init(int rate) {
    std::lock_guard lock(m_mutex);
    if (m_initialised) {
        setError(Error::AlreadyInitialised);
        return false;
    }
    // If opening fails, m_initialised stays false, so init may be called again.
    m_output = Output::open(rate);
    if (!m_output) {
        setError(Error::NoDevice);
        return false;
    }
    m_initialised = true;
    m_dispatchThread = std::thread([this] { dispatchLoop(); });
    m_janitorThread = std::thread([this] { janitorLoop(); });
    setError(Error::None);
    return true;
}

void Engine::setStreamName(const std::string& name) {
    Output* output = nullptr;
    {
        std::lock_guard lock(m_mutex);
        output = m_output.get();
    }
    // Outside m_mutex: the device takes a moment to open again.
    if (output != nullptr) {
        output->setStreamName(name);
    }
}

Error Engine::lastError() const {
    return t_lastError;
}

void Engine::setNetworkPrebuffer(int percent) {
    std::lock_guard lock(m_mutex);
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
    Stream::Config config;
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised || m_shuttingDown) {
            setError(Error::NotInitialised);
            return kNoStream;
        }
        // The settings are copied under the lock. A later setUserAgent or setNetworkPrebuffer
        // affects only streams created after it.
        config = Stream::Config{url, m_userAgent, format, m_prebuffer, m_output->rate()};
    }
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        setError(Error::BadArgument);
        return kNoStream;
    }
    auto stream = std::make_shared<Stream>(std::move(config));
    // Blocks for the connection and the format check, with no lock of ours held; the
    // download callback runs in here on this thread.
    if (const Error e = stream->open(onDownload); e != Error::None) {
        setError(e);
        return kNoStream;
    }
    // The channel is attached before a slot is taken. If attaching fails, the stream is released
    // when `stream` goes out of scope.
    if (!m_output->attach(&stream->channel())) {
        setError(Error::NoFreeChannel);
        return kNoStream;
    }
    std::unique_lock lock(m_mutex);
    // A freed slot is reused first. Its generation was bumped when it was freed, so handles made
    // for its earlier stream stay stale.
    auto it = std::find_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return !s.entry; });
    if (it == m_slots.end()) {
        if (m_slots.size() >= kMaxSlots) {
            // The lock is dropped before detaching, so the device call is made without m_mutex
            // held.
            lock.unlock();
            m_output->detach(&stream->channel());
            setError(Error::NoFreeChannel);
            return kNoStream;
        }
        it = m_slots.emplace(m_slots.end());
    }
    it->entry = std::make_shared<Entry>();
    it->entry->stream = std::move(stream);
    const StreamHandle handle =
        makeHandle(static_cast<std::size_t>(it - m_slots.begin()), it->generation);
    lock.unlock();
    setError(Error::None);
    return handle;
}

// The shared_ptr copy keeps the entry alive after the lock is released, even if another thread
// frees the handle meanwhile.
std::shared_ptr<Engine::Entry> Engine::find(StreamHandle handle) const {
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

const char* Engine::tags(StreamHandle stream, TagKind kind) {
    const auto entry = find(stream);
    if (!entry) {
        return nullptr;
    }
    const char* text = kind == TagKind::Icy ? entry->stream->icyTags() : entry->stream->metaTag();
    // A null text means the stream has no tags of that kind yet, reported as NotAvailable.
    setError(text ? Error::None : Error::NotAvailable);
    return text;
}

bool Engine::setMetaSync(StreamHandle stream, MetaCallback callback) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    // The callback is written under m_mutex because the dispatch thread copies it under the same
    // mutex.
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

bool Engine::play(StreamHandle stream) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    entry->stream->setPlaying(true);
    setError(Error::None);
    return true;
}

bool Engine::stop(StreamHandle stream) {
    const auto entry = find(stream);
    if (!entry) {
        return false;
    }
    entry->stream->setPlaying(false);
    setError(Error::None);
    return true;
}

bool Engine::free(StreamHandle stream) {
    std::shared_ptr<Stream> doomed;
    {
        std::lock_guard lock(m_mutex);
        const std::optional<std::size_t> index = liveSlot(m_slots, stream);
        if (!index) {
            setError(Error::BadHandle);
            return false;
        }
        Slot& slot = m_slots[*index];
        doomed = slot.entry->stream;
        slot.entry.reset();
        // The generation wraps from 0xFFFF to 1, skipping 0. For example, generation 0xFFFF
        // becomes 1 and generation 4 becomes 5.
        slot.generation =
            static_cast<std::uint16_t>(slot.generation == 0xFFFF ? 1 : slot.generation + 1);
        // The graveyard keeps the stream alive until the janitor has joined it and detached its
        // channel.
        m_graveyard.push_back(doomed);
    }
    // Silence at once; the janitor does the slow part.
    doomed->setPlaying(false);
    doomed->requestStop();
    // Wakes the janitor, which waits on the same condition variable as the dispatch thread.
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
    // Volume is limited to 0..100 and pan to -100..100.
    entry->stream->channel().volume = std::clamp(volume, 0, 100);
    entry->stream->channel().pan = std::clamp(pan, -100, 100);
    setError(Error::None);
    return true;
}

// Each round copies the live handles and entries under the lock, then queries the streams without
// it, so create and free are never blocked behind stream calls.
void Engine::dispatchLoop() {
    struct Live {
        StreamHandle handle;
        std::shared_ptr<Entry> entry;
    };
    std::vector<Live> live;
    std::chrono::milliseconds sleep = kShortestDispatchSleep;
    for (;;) {
        live.clear();
        {
            std::unique_lock lock(m_mutex);
            // The first round waits the shortest sleep. Any notify, including one from free, may
            // end the wait early.
            m_wake.wait_for(lock, sleep, [&] { return m_shuttingDown; });
            if (m_shuttingDown) {
                return;
            }
            for (std::size_t i = 0; i < m_slots.size(); ++i) {
                if (m_slots[i].entry) {
                    live.push_back(Live{makeHandle(i, m_slots[i].generation), m_slots[i].entry});
                }
            }
        }
        sleep = kLongestDispatchSleep;
        for (const Live& s : live) {
            sleep = std::min(sleep, s.entry->stream->timeUntilDue(kLongestDispatchSleep));
        }
        // The sleep is the soonest due time over all streams, between 5 ms and 100 ms. For
        // example, marks due in 30 ms and 200 ms give 30 ms, and one due in 2 ms gives 5 ms.
        sleep = std::max(sleep, kShortestDispatchSleep);
        for (const Live& s : live) {
            Stream::Due due = s.entry->stream->collectDue();
            if (due.metadata.empty() && !due.ended) {
                continue;
            }
            MetaCallback onMeta;
            EndCallback onEnd;
            {
                std::lock_guard lock(m_mutex);
                const std::optional<std::size_t> index = liveSlot(m_slots, s.handle);
                // The handle is checked again, and the entry must be the same object, because the
                // slot may have been freed or reused while due events were collected.
                if (!index || m_slots[*index].entry != s.entry) {
                    continue;  // freed meanwhile: no callback for a stale handle
                }
                // The callbacks are copied so they run without m_mutex. A callback may then call
                // back into the engine, such as free, without deadlocking.
                onMeta = s.entry->onMeta;
                onEnd = s.entry->onEnd;
            }
            if (onMeta) {
                for (const std::string& text : due.metadata) {
                    onMeta(s.handle, text.c_str());
                }
            }
            if (due.ended && onEnd) {
                onEnd(s.handle);
            }
        }
    }
}

// Releases freed streams one at a time, in the order free queued them. It exits only when shutdown
// is flagged and the graveyard is empty.
void Engine::janitorLoop() {
    for (;;) {
        std::shared_ptr<Stream> stream;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_shuttingDown || !m_graveyard.empty(); });
            if (m_graveyard.empty()) {
                return;  // shutting down with nothing left to release
            }
            stream = std::move(m_graveyard.front());
            m_graveyard.pop_front();
        }
        // The join runs without the mutex so that create, free and the dispatch thread are not
        // held up. The channel is detached only after the stream has been joined.
        stream->join();
        m_output->detach(&stream->channel());
    }
}

}  // namespace velora::audio
