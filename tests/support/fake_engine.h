#pragma once
// A scripted audio engine for station-run tests: per address, whether a stream opens,
// the buffer fills its passes report, its tags; it records what was done with each
// stream and lets a test fire metadata and end notifications.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/stream_engine.h"

namespace velora::test {

struct StreamScript {
    bool opensAsAac = false;
    bool opens = true;                         // false: both creators fail
    std::vector<std::uint32_t> fills = {100};  // fill percent per buffering pass (end = 100)
    bool live = false;                         // end position -1: no buffering at all
    bool endZeroFirst = false;                 // the first pass sees an end of 0
    std::string icy{};                         // NUL-separated header lines ("\0" between)
    std::string meta{};                        // metadata text; empty = none
    std::string statusLine = "ICY 200 OK";
    int createDelayMs = 0;
    int failFirst = 0;  // this many opens fail (with `failure`) before it opens
    // When it does not open: the error, and the connection texts reported first (empty:
    // none, as when no connection was made).
    audio::Error failure = audio::Error::Connect;
    std::string failureTexts{};
    // A time-shift store: pause, resume and seek work, starting at live with this much
    // kept. Without one they fail, as an engine without a store answers.
    std::optional<std::chrono::seconds> keeps{};
    // waitForDownload sleeps as an engine woken by events does: until
    // interruptDownloadWait(), free() or its limit. Without it the wait is the short
    // default of engines that cannot be woken.
    bool waitsForEvents = false;
};

class FakeEngine final : public audio::StreamEngine {
public:
    struct Call {
        // "play", "stop", "free", "volume", and "pause", "resume", "seek" (value: the
        // position in seconds) where the stream keeps a store
        std::string what;
        audio::StreamHandle stream;
        int value = 0;
    };

    void script(const std::string& url, StreamScript s);
    std::vector<Call> calls() const;
    std::vector<std::string> opened() const;                      // addresses created, in order
    audio::StreamHandle streamFor(const std::string& url) const;  // the latest one
    bool played(audio::StreamHandle stream) const;                // play() was called on it
    void fireMeta(audio::StreamHandle stream, const std::string& text);
    void fireEnd(audio::StreamHandle stream);
    void setFinished(audio::StreamHandle stream, bool finished);
    // Where the stream is in its store (position and live); nullopt: it keeps none now.
    void setShift(audio::StreamHandle stream, std::optional<audio::ShiftStatus> shift);
    std::string userAgent() const;
    // waitForDownload calls on the stream begun so far, and whether one is under way.
    int downloadWaits(audio::StreamHandle stream) const;
    bool inDownloadWait(audio::StreamHandle stream) const;
    // Run on the run's own thread when it opens a stream, and when it reads a stream's
    // title, before the run goes on: a test lines the window's work up behind them.
    void onCreate(std::function<void()> hook);
    void onTitleRead(std::function<void()> hook);

    audio::Error lastError() const override { return m_error; }
    void setNetworkPrebuffer(int) override {}
    void setUserAgent(const std::string& agent) override;
    audio::StreamHandle createAacStream(const std::string& url,
                                        audio::DownloadCallback cb) override;
    audio::StreamHandle createMpegStream(const std::string& url,
                                         audio::DownloadCallback cb) override;
    std::uint32_t filePosition(audio::StreamHandle s, audio::FilePosition which) const override;
    std::uint32_t waitForDownload(audio::StreamHandle s, std::uint32_t known,
                                  std::chrono::milliseconds most) override;
    void interruptDownloadWait(audio::StreamHandle s) override;
    std::optional<std::string> tags(audio::StreamHandle s, audio::TagKind kind) override;
    bool setMetaSync(audio::StreamHandle s, audio::MetaCallback cb) override;
    bool setEndSync(audio::StreamHandle s, audio::EndCallback cb) override;
    bool setFormatSync(audio::StreamHandle s, audio::FormatCallback cb) override;
    bool play(audio::StreamHandle s) override;
    bool stop(audio::StreamHandle s) override;
    bool free(audio::StreamHandle s) override;
    bool channelInfo(audio::StreamHandle s, audio::ChannelInfo& info) const override;
    std::uint64_t length(audio::StreamHandle s) const override;
    std::uint64_t position(audio::StreamHandle s) const override;
    bool setVolume(audio::StreamHandle s, int volume, int pan) override;
    bool pauseShifted(audio::StreamHandle s) override;
    bool resumeShifted(audio::StreamHandle s) override;
    bool seekShifted(audio::StreamHandle s, std::chrono::microseconds position) override;
    bool shiftStatus(audio::StreamHandle s, audio::ShiftStatus& status) const override;

private:
    struct Live {
        std::string url;
        StreamScript script;
        mutable int passes = 0;
        bool finished = false;
        audio::MetaCallback onMeta;
        audio::EndCallback onEnd;
        std::optional<audio::ShiftStatus> shift;
    };
    // Kept past free(), so a test can count the waits of a stream that is gone.
    struct Waits {
        int begun = 0;
        bool under = false;
        bool woken = false;  // interrupted or freed: the current or next wait ends at once
    };
    audio::StreamHandle create(const std::string& url, bool aac, const audio::DownloadCallback& cb);
    void record(const std::string& what, audio::StreamHandle s, int value = 0);

    mutable std::mutex m_mutex;
    std::map<std::string, StreamScript> m_scripts;
    std::map<audio::StreamHandle, Live> m_streams;
    std::map<audio::StreamHandle, Waits> m_waits;
    std::condition_variable m_waitWake;
    std::vector<Call> m_calls;
    std::vector<std::string> m_opened;
    std::string m_agent;
    std::function<void()> m_onCreate;
    std::function<void()> m_onTitleRead;
    audio::StreamHandle m_next = 1;
    static thread_local audio::Error m_error;
};

}  // namespace velora::test
