#include "support/fake_engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace velora::test {

// Thread-local, so lastError() on a thread sees only the outcome of that thread's own latest
// create().
thread_local audio::Error FakeEngine::m_error = audio::Error::None;

void FakeEngine::script(const std::string& url, StreamScript s) {
    std::lock_guard lock(m_mutex);
    m_scripts[url] = std::move(s);
}

std::vector<FakeEngine::Call> FakeEngine::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> FakeEngine::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

audio::StreamHandle FakeEngine::streamFor(const std::string& url) const {
    std::lock_guard lock(m_mutex);
    audio::StreamHandle found = 0;
    // Map order is ascending handle, so the last match is the newest stream of that address. The
    // result is 0 when none is open.
    for (const auto& [h, live] : m_streams) {
        if (live.url == url) {
            found = h;
        }
    }
    return found;
}

bool FakeEngine::played(audio::StreamHandle stream) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_calls.begin(), m_calls.end(),
                       [&](const Call& c) { return c.what == "play" && c.stream == stream; });
}

std::string FakeEngine::userAgent() const {
    std::lock_guard lock(m_mutex);
    return m_agent;
}

void FakeEngine::setUserAgent(const std::string& agent) {
    std::lock_guard lock(m_mutex);
    m_agent = agent;
}

void FakeEngine::record(const std::string& what, audio::StreamHandle s, int value) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({what, s, value});
}

audio::StreamHandle FakeEngine::create(const std::string& url, bool aac,
                                       const audio::DownloadCallback& cb) {
    StreamScript script;
    bool fails = false;
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        // The hook is copied here and run after the lock is released.
        hook = m_onCreate;
        auto it = m_scripts.find(url);
        // An address with no script fails as a connection error, before any hook or callback runs.
        if (it == m_scripts.end()) {
            m_error = audio::Error::Connect;
            return 0;
        }
        script = it->second;
        // failFirst counts down only on opens in the scripted format, so an attempt in the other
        // format does not use one up. Example: with failFirst 2, the first two matching opens fail
        // with `failure` and the third opens.
        if (script.failFirst > 0 && script.opensAsAac == aac) {
            --it->second.failFirst;
            script.opens = false;
        }
        // A wrong format fails with Format even when the script opens; a script that does not open
        // reports its own `failure` error instead.
        if (!script.opens || script.opensAsAac != aac) {
            m_error = !script.opens ? script.failure : audio::Error::Format;
            fails = true;
        }
    }
    if (hook && script.opensAsAac == aac) {
        hook();  // once per open: not for the creator of the other format
    }
    if (fails) {
        // Outside the lock: the callback reports to the window.
        if (!script.opens && cb && !script.failureTexts.empty()) {
            cb(script.failureTexts.data(), 0);
        }
        return 0;
    }
    // The delay runs without the lock, so other calls on the engine proceed meanwhile.
    if (script.createDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script.createDelayMs));
    }
    if (cb) {
        // NUL-separated header lines ending with an empty one: the scripted status line, then a
        // metadata interval line.
        const std::string texts = script.statusLine + '\0' + "icy-metaint:16000" + '\0' + '\0';
        cb(texts.data(), 0);
    }
    std::lock_guard lock(m_mutex);
    const audio::StreamHandle h = m_next++;
    Live& live = m_streams[h];
    live.url = url;
    live.script = script;
    if (script.keeps) {
        // The store's two duration fields both start at the kept span.
        live.shift = audio::ShiftStatus{true, false, *script.keeps, *script.keeps};
    }
    m_opened.push_back(url);
    // A successful open clears this thread's error.
    m_error = audio::Error::None;
    return h;
}

audio::StreamHandle FakeEngine::createAacStream(const std::string& url,
                                                audio::DownloadCallback cb) {
    return create(url, true, cb);
}

audio::StreamHandle FakeEngine::createMpegStream(const std::string& url,
                                                 audio::DownloadCallback cb) {
    return create(url, false, cb);
}

std::uint32_t FakeEngine::filePosition(audio::StreamHandle s, audio::FilePosition which) const {
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(s);
    if (it == m_streams.end()) {
        return audio::kNoFilePosition;
    }
    const Live& live = it->second;
    switch (which) {
        case audio::FilePosition::End:
            // Each End query counts one buffering pass; `passes` is mutable because this method is
            // const. The Download branch reads the fill for the current pass, so it depends on End
            // having been asked first.
            ++live.passes;
            if (live.script.live) {
                return audio::kNoFilePosition;
            }
            // With endZeroFirst, the first pass sees an end of 0 and later passes see 100.
            return live.script.endZeroFirst && live.passes == 1 ? 0 : 100;
        case audio::FilePosition::Download: {
            const auto& f = live.script.fills;
            // Before any End query, passes is 0 and the index wraps to the largest size_t, which
            // std::min clamps to the last fill. Example: fills {20, 60} give 20 on pass 1 and 60
            // from pass 2 on.
            const size_t i = static_cast<size_t>(live.passes - 1);
            return f.empty() ? 0 : f[std::min(i, f.size() - 1)];
        }
        case audio::FilePosition::Current:
            return 0;
    }
    return 0;
}

std::optional<std::string> FakeEngine::tags(audio::StreamHandle s, audio::TagKind kind) {
    std::function<void()> hook;
    std::optional<std::string> found;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_streams.find(s);
        if (it == m_streams.end()) {
            return std::nullopt;
        }
        const std::string& t =
            kind == audio::TagKind::Icy ? it->second.script.icy : it->second.script.meta;
        // An empty scripted text counts as no tag.
        found = t.empty() ? std::nullopt : std::optional(t);
        // The title hook fires only on a Meta read that found text, and only after the lock is
        // released.
        hook = kind == audio::TagKind::Meta && found ? m_onTitleRead : nullptr;
    }
    if (hook) {
        hook();
    }
    return found;
}

void FakeEngine::onCreate(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_onCreate = std::move(hook);
}

void FakeEngine::onTitleRead(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_onTitleRead = std::move(hook);
}

bool FakeEngine::setMetaSync(audio::StreamHandle s, audio::MetaCallback cb) {
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(s);
    if (it == m_streams.end()) {
        return false;
    }
    it->second.onMeta = std::move(cb);
    return true;
}

bool FakeEngine::setEndSync(audio::StreamHandle s, audio::EndCallback cb) {
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(s);
    if (it == m_streams.end()) {
        return false;
    }
    it->second.onEnd = std::move(cb);
    return true;
}

bool FakeEngine::setFormatSync(audio::StreamHandle s, audio::FormatCallback) {
    std::lock_guard lock(m_mutex);
    return m_streams.count(s) != 0;  // the scripted format never changes
}

void FakeEngine::fireMeta(audio::StreamHandle s, const std::string& text) {
    audio::MetaCallback cb;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_streams.find(s);
        if (it == m_streams.end()) {
            return;
        }
        // The sync is copied under the lock and called without it. An unknown handle or an unset
        // sync does nothing.
        cb = it->second.onMeta;
    }
    if (cb) {
        cb(s, text.c_str());
    }
}

void FakeEngine::fireEnd(audio::StreamHandle s) {
    audio::EndCallback cb;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_streams.find(s);
        if (it == m_streams.end()) {
            return;
        }
        cb = it->second.onEnd;
    }
    if (cb) {
        cb(s);
    }
}

void FakeEngine::setFinished(audio::StreamHandle s, bool finished) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_streams.find(s); it != m_streams.end()) {
        it->second.finished = finished;
    }
}

bool FakeEngine::play(audio::StreamHandle s) {
    // play and stop only record, and they succeed even for unknown handles.
    record("play", s);
    return true;
}

bool FakeEngine::stop(audio::StreamHandle s) {
    record("stop", s);
    return true;
}

bool FakeEngine::free(audio::StreamHandle s) {
    // This is recorded before the erase, so freeing an unknown handle still shows in calls() yet
    // returns false.
    record("free", s);
    std::lock_guard lock(m_mutex);
    if (m_streams.erase(s) == 0) {
        return false;
    }
    // Wakes a waitForDownload sleeping on this handle, so it returns instead of running to its
    // limit.
    m_waits[s].woken = true;
    m_waitWake.notify_all();
    return true;
}

std::uint32_t FakeEngine::waitForDownload(audio::StreamHandle s, std::uint32_t known,
                                          std::chrono::milliseconds most) {
    std::unique_lock lock(m_mutex);
    Waits& waits = m_waits[s];
    // Every call counts, including those that fall through to the default wait.
    ++waits.begun;
    const auto it = m_streams.find(s);
    if (it == m_streams.end() || !it->second.script.waitsForEvents) {
        lock.unlock();
        // Unknown streams, and scripts without waitsForEvents, use the base engine's wait after
        // the lock is released.
        return StreamEngine::waitForDownload(s, known, most);
    }
    waits.under = true;
    // A woken flag set before the wait began ends it at once, since the predicate is checked
    // first. The flag is then cleared, so each interrupt ends one wait.
    m_waitWake.wait_for(lock, most, [&] { return waits.woken; });
    waits.under = false;
    waits.woken = false;
    lock.unlock();
    // The fill is read after unlocking because filePosition takes the mutex itself.
    return filePosition(s, audio::FilePosition::Download);
}

void FakeEngine::interruptDownloadWait(audio::StreamHandle s) {
    std::lock_guard lock(m_mutex);
    // Interrupts for unknown handles are dropped and leave no flag for a later wait.
    if (m_streams.count(s) != 0) {
        m_waits[s].woken = true;
        m_waitWake.notify_all();
    }
}

int FakeEngine::downloadWaits(audio::StreamHandle stream) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_waits.find(stream);
    return it == m_waits.end() ? 0 : it->second.begun;
}

bool FakeEngine::inDownloadWait(audio::StreamHandle stream) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_waits.find(stream);
    return it != m_waits.end() && it->second.under;
}

bool FakeEngine::channelInfo(audio::StreamHandle s, audio::ChannelInfo& info) const {
    std::lock_guard lock(m_mutex);
    if (!m_streams.count(s)) {
        return false;
    }
    // Every open stream reports 44100 Hz stereo.
    info = {44100, 2};
    return true;
}

std::uint64_t FakeEngine::length(audio::StreamHandle s) const {
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(s);
    return it == m_streams.end() ? audio::kNoLength : 1000;
}

std::uint64_t FakeEngine::position(audio::StreamHandle s) const {
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(s);
    if (it == m_streams.end()) {
        return audio::kNoLength;
    }
    // Position is half the fixed length of 1000 until setFinished marks the stream done.
    return it->second.finished ? 1000 : 500;
}

bool FakeEngine::setVolume(audio::StreamHandle s, int volume, int pan) {
    // Only the volume is recorded; pan is ignored.
    record("volume", s, volume);
    (void)pan;
    return true;
}

void FakeEngine::setShift(audio::StreamHandle s, std::optional<audio::ShiftStatus> shift) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_streams.find(s); it != m_streams.end()) {
        it->second.shift = shift;
    }
}

bool FakeEngine::pauseShifted(audio::StreamHandle s) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_streams.find(s);
        // Pausing fails without a store. Pausing an already paused stream succeeds again and
        // records again.
        if (it == m_streams.end() || !it->second.shift) {
            return false;
        }
        it->second.shift->paused = true;
    }
    record("pause", s);
    return true;
}

bool FakeEngine::resumeShifted(audio::StreamHandle s) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_streams.find(s);
        // Resuming fails unless the store is currently paused.
        if (it == m_streams.end() || !it->second.shift || !it->second.shift->paused) {
            return false;
        }
        it->second.shift->paused = false;
    }
    record("resume", s);
    return true;
}

bool FakeEngine::seekShifted(audio::StreamHandle s, std::chrono::microseconds position) {
    std::chrono::microseconds heard;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_streams.find(s);
        if (it == m_streams.end() || !it->second.shift) {
            return false;
        }
        audio::ShiftStatus& shift = *it->second.shift;
        // Example: with 30 s live, a seek to 45 s lands at 30 s, and a negative seek lands at 0.
        shift.position = std::clamp(position, std::chrono::microseconds(0), shift.live);
        heard = shift.position;
    }
    // The recorded value is the clamped position in whole seconds, truncated.
    record("seek", s,
           static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(heard).count()));
    return true;
}

bool FakeEngine::shiftStatus(audio::StreamHandle s, audio::ShiftStatus& status) const {
    std::lock_guard lock(m_mutex);
    auto it = m_streams.find(s);
    if (it == m_streams.end() || !it->second.shift) {
        return false;
    }
    status = *it->second.shift;
    return true;
}

}  // namespace velora::test
