#include "playback/station_player.h"

#include <pthread.h>

#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "playback/connection_problem.h"
#include "playback/log.h"
#include "playback/stream_texts.h"
#include "service/thread_contract.h"

namespace velora::playback {

using audio::StreamHandle;

// How long a buffer wait may last when nothing at all happens: the engine wakes it for
// every event that matters, so this is only a bound, far beyond any stall time.
constexpr std::chrono::minutes kBufferWaitBackstop{1};

// Lives as long as the player or any of its runs, whichever is longer.
struct StationPlayer::Shared : std::enable_shared_from_this<Shared> {
    std::shared_ptr<audio::StreamEngine> engine;
    std::shared_ptr<MainThreadChannel> channel;
    PlayerView* view;  // touched only inside channel calls, which end when the channel closes
    std::atomic<StreamHandle> current{audio::kNoStream};
    std::atomic<bool> cancel{false};
    std::atomic<unsigned> generation{0};
    // Set when a playing station stream broke off: the reconnects that replace it keep the
    // listener's volume until one of them plays or another run starts. Main thread only.
    bool brokeOffWhilePlaying = false;
    // The station stream a run has started, and whether it is paused. Main thread only;
    // every new run and every stop clears both.
    StreamHandle stationPlaying = audio::kNoStream;
    bool paused = false;
    void forgetStationPlaying() {
        stationPlaying = audio::kNoStream;
        paused = false;
    }

    // Guards the hand-over of the current stream between runs: a run frees the stream
    // it finds and stores its own only while it is still the newest run.
    std::mutex handOver;

    bool superseded(unsigned run) const { return generation.load() != run; }

    // Call after setting the cancel flag or starting a newer run: the run buffering the
    // current stream wakes and looks at both at once. A run stores its stream before it
    // looks at them, and its wait ends early even when it only begins after this call,
    // so no change goes unseen until the next byte.
    void interruptBufferWait() {
        const StreamHandle stream = current.load();
        if (stream != audio::kNoStream) {
            engine->interruptDownloadWait(stream);
        }
    }

    // A newer run's number: every run before it is superseded from now on, and the one
    // buffering wakes to see it.
    unsigned supersede() {
        const unsigned run = generation.fetch_add(1) + 1;
        interruptBufferWait();
        return run;
    }

    // Step one of every run: free the stream of the run before. False when superseded.
    bool freePrevious(unsigned run) {
        std::lock_guard lock(handOver);
        if (superseded(run)) {
            return false;
        }
        engine->free(current.exchange(audio::kNoStream));
        return true;
    }

    // Makes `stream` the current one; a superseded run frees it instead.
    bool adopt(unsigned run, StreamHandle stream) {
        std::lock_guard lock(handOver);
        if (superseded(run)) {
            engine->free(stream);
            return false;
        }
        current.store(stream);
        return true;
    }

    // Hands a report to the window, unless the run has been superseded or cancelled by
    // the time the main thread takes it up (a newer selection made while it waited): a
    // stale "no connection" must not switch the reconnect on for the newer run. True
    // when handled.
    bool report(unsigned run, const PlayerStatus& status) {
        if (superseded(run)) {
            return false;
        }
        bool handled = false;
        onWindow(run, [&] {
            if (!cancel.load()) {
                view->playerStatus(status);
                handled = true;
            }
        });
        return handled;
    }

    // Queues `effect` for the main thread without waiting for it; it runs there unless
    // the run has been superseded by then. The engine's threads report this way, so
    // none of them ever waits for the window.
    void postToWindow(unsigned run, std::function<void()> effect) {
        if (superseded(run)) {
            return;
        }
        channel->post([self = shared_from_this(), run, effect = std::move(effect)] {
            if (!self->superseded(run)) {
                effect();
            }
        });
    }

    void postReport(unsigned run, PlayerStatus status) {
        postToWindow(run, [self = shared_from_this(), status = std::move(status)] {
            self->view->playerStatus(status);
        });
    }

    // Carries `effect` out on the main thread unless the run has been superseded by then;
    // true when it ran.
    bool onWindow(unsigned run, const std::function<void()>& effect) {
        bool ran = false;
        channel->call([&] {
            if (!superseded(run)) {
                effect();
                ran = true;
            }
        });
        return ran;
    }

    // texts, when given, receives the connection texts of the last answer.
    StreamHandle create(unsigned run, const QByteArray& url, std::string* texts = nullptr);
    // Opens the run's stream and waits for its buffer to fill; kNoStream when the run
    // ends there (no connection, cancelled or superseded).
    StreamHandle openBuffered(unsigned run, const QByteArray& url, int threshold);
    bool waitForBuffer(unsigned run, StreamHandle stream, int threshold);
    void advertRun(unsigned run, QByteArray url);
    void stationRun(unsigned run, QByteArray url, bool fadeIn);
    void watchStation(unsigned run, StreamHandle stream);
};

StreamHandle StationPlayer::Shared::create(unsigned run, const QByteArray& url,
                                           std::string* texts) {
    // The first connection text (the status line) is the server text of the run.
    auto onDownload = [this, run, texts](const char* data, std::uint32_t length) {
        if (data != nullptr && length == 0) {
            if (texts != nullptr) {
                // The whole block, NUL-separated lines ending in an empty one.
                std::size_t size = 0;
                while (data[size] != '\0') {
                    size += std::strlen(data + size) + 1;
                }
                texts->assign(data, size + 1);
            }
            report(run, {STATUS_SERVER_TEXT, 0, QByteArray(data)});
        }
    };
    const std::string address = url.toStdString();
    StreamHandle stream = engine->createAacStream(address, onDownload);
    if (stream == audio::kNoStream) {
        stream = engine->createMpegStream(address, onDownload);
    }
    qCInfo(lcPlayback) << "run" << run << "opened" << url << "as" << stream << "error"
                       << static_cast<int>(engine->lastError());
    return stream;
}

StreamHandle StationPlayer::Shared::openBuffered(unsigned run, const QByteArray& url,
                                                 int threshold) {
    std::string texts;
    const StreamHandle stream = create(run, url, &texts);
    if (!adopt(run, stream)) {
        return audio::kNoStream;
    }
    if (stream == audio::kNoStream) {
        // The value says why, for the media controls once this keeps happening.
        const ConnectionProblem problem =
            connectionProblem(engine->lastError(), texts.empty() ? nullptr : texts.c_str());
        report(run, {STATUS_NO_CONNECTION, static_cast<int>(problem), {}});
        return audio::kNoStream;
    }
    return waitForBuffer(run, stream, threshold) ? stream : audio::kNoStream;
}

bool StationPlayer::Shared::waitForBuffer(unsigned run, StreamHandle stream, int threshold) {
    std::uint32_t lastDownload = 0;
    for (bool first = true;; first = false) {
        const std::uint32_t end = engine->filePosition(stream, audio::FilePosition::End);
        if (end == audio::kNoFilePosition) {
            return !superseded(run);
        }
        const std::uint32_t download = engine->filePosition(stream, audio::FilePosition::Download);
        const std::uint32_t consumed = engine->filePosition(stream, audio::FilePosition::Current);
        // The fill in unsigned 32-bit arithmetic (a product beyond 32 bits wraps); an end
        // of 0 means nothing is known yet.
        const std::uint32_t pct = end == 0 ? 0u : (download - consumed) * 100u / end;
        // The engine keeps filling beyond its end position (a server's burst can give
        // several times the start threshold): the listener sees at most 100 %.
        if (!report(run, {STATUS_BUFFERING, static_cast<int>(std::min(pct, 100u)), {}})) {
            return false;
        }
        if (cancel.load() || superseded(run)) {
            return false;  // the stream stays, unplayed, for the next run to free
        }
        if (pct >= static_cast<std::uint32_t>(threshold)) {
            return true;
        }
        // Nothing new arrived since the last pass: wait for the network instead of
        // flooding the window with the same report. The engine wakes us for every reason
        // to look again (bytes, the input's end, the stream's stop, the decoded audio a
        // start may count, and interruptBufferWait() for the cancel flag and newer runs),
        // so the wait's own limit is only a backstop, never a tick.
        if (!first && download == lastDownload) {
            engine->waitForDownload(stream, download, kBufferWaitBackstop);
        }
        lastDownload = download;
    }
}

void StationPlayer::Shared::advertRun(unsigned run, QByteArray url) {
    if (!freePrevious(run)) {
        return;
    }
    const StreamHandle stream = openBuffered(run, url, kAdvertThreshold);
    if (stream == audio::kNoStream) {
        return;
    }
    // The advert plays at the listener's volume, without a fade.
    const bool ready = onWindow(run, [&] {
        view->SetStreamVolume(view->volumeValue());
        view->advertStarting();
    });
    if (!ready) {
        return;
    }
    engine->play(stream);
    onWindow(run, [&] { view->advertPlaying(); });
}

void StationPlayer::Shared::stationRun(unsigned run, QByteArray url, bool fadeIn) {
    if (!freePrevious(run)) {
        return;
    }
    engine->setUserAgent(kUserAgent);
    if (!report(run, {STATUS_CONNECTING, 0, {}})) {
        return;
    }
    const StreamHandle stream = openBuffered(run, url, kStationThreshold);
    if (stream == audio::kNoStream) {
        return;
    }
    const auto icy = engine->tags(stream, audio::TagKind::Icy);
    for (const PlayerStatus& header : scanIcyHeaders(icy ? icy->c_str() : nullptr)) {
        report(run, header);
    }
    const auto meta = engine->tags(stream, audio::TagKind::Meta);
    if (auto title = metadataTitle(meta ? meta->c_str() : nullptr)) {
        // Posted like every title: later window steps of this run still come after it.
        postReport(run, {STATUS_TITLE, 0, *title});
    }
    watchStation(run, stream);
    // A run starts from silence (volume 0 before the stream starts), unless it replaces a
    // stream that broke off while playing: that one goes on at the listener's volume.
    const bool ready = onWindow(run, [&] {
        brokeOffWhilePlaying = false;
        if (fadeIn) {
            view->setVolumeValue(0);
        }
        view->SetStreamVolume(view->volumeValue());
    });
    if (!ready) {
        return;
    }
    engine->play(stream);
    audio::ChannelInfo info;
    engine->channelInfo(stream, info);
    onWindow(run, [&] {
        stationPlaying = stream;
        if (fadeIn) {
            view->fadeInStarting();
        }
        view->showStreamFormat(info.sampleRate, info.channels);
    });
}

void StationPlayer::Shared::watchStation(unsigned run, StreamHandle stream) {
    // The engine keeps these callbacks as long as the stream lives, which may be longer
    // than the player: they hold the shared state weakly.
    std::weak_ptr<Shared> weak = weak_from_this();
    // Titles as they are heard; the engine calls on its dispatch thread.
    engine->setMetaSync(stream, [weak, run, stream](StreamHandle, const char* text) {
        const auto self = weak.lock();
        if (!self || self->current.load() != stream) {
            return;
        }
        if (auto title = metadataTitle(text)) {
            self->postReport(run, {STATUS_TITLE, 0, *title});
        }
    });
    // A new rate or channel count mid-stream shows like the first one did.
    engine->setFormatSync(stream, [weak, run, stream](StreamHandle, audio::ChannelInfo info) {
        const auto self = weak.lock();
        if (!self || self->current.load() != stream) {
            return;
        }
        self->postToWindow(
            run, [self, info] { self->view->showStreamFormat(info.sampleRate, info.channels); });
    });
    // A station stream that breaks off while the listener wants it shows "no connection",
    // and the reconnect timer brings it back.
    engine->setEndSync(stream, [weak, run, stream](StreamHandle) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->postToWindow(run, [self, stream] {
            if (self->current.load() == stream && !self->cancel.load() &&
                self->view->stationWanted()) {
                qCInfo(lcPlayback) << "station stream" << stream << "ended: reconnecting";
                self->brokeOffWhilePlaying = true;
                self->view->playerStatus({STATUS_NO_CONNECTION, 0, {}});
            }
        });
    });
}

StationPlayer::StationPlayer(std::shared_ptr<audio::StreamEngine> engine,
                             std::shared_ptr<MainThreadChannel> channel, PlayerView& view)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->engine = std::move(engine);
    m_shared->channel = std::move(channel);
    m_shared->view = &view;
}

StationPlayer::~StationPlayer() {
    // Runs still going end at their next step; none of them reaches the view again.
    m_shared->supersede();
    m_shared->channel->close();
}

void StationPlayer::PlayAdvertThread(const QByteArray& advertUrl) {
    VELORA_ASSERT_MAIN_THREAD();
    m_shared->brokeOffWhilePlaying = false;
    m_shared->forgetStationPlaying();
    const unsigned run = m_shared->supersede();
    // Detached: nobody waits for a run; it holds what it uses.
    std::thread([shared = m_shared, run, advertUrl] {
        pthread_setname_np(pthread_self(), "velora-advert");
        shared->advertRun(run, advertUrl);
    }).detach();
}

void StationPlayer::PlayStationThread(const QByteArray& playUrl) {
    VELORA_ASSERT_MAIN_THREAD();
    m_shared->brokeOffWhilePlaying = false;
    startStationRun(playUrl, true);
}

void StationPlayer::MendStationThread(const QByteArray& playUrl) {
    VELORA_ASSERT_MAIN_THREAD();
    startStationRun(playUrl, !m_shared->brokeOffWhilePlaying);
}

void StationPlayer::startStationRun(const QByteArray& playUrl, bool fadeIn) {
    VELORA_ASSERT_MAIN_THREAD();
    m_shared->forgetStationPlaying();
    const unsigned run = m_shared->supersede();
    std::thread([shared = m_shared, run, playUrl, fadeIn] {
        pthread_setname_np(pthread_self(), "velora-station");
        shared->stationRun(run, playUrl, fadeIn);
    }).detach();
}

void StationPlayer::setCancelled(bool cancelled) {
    m_shared->cancel.store(cancelled);
    if (cancelled) {
        m_shared->interruptBufferWait();
    }
}

bool StationPlayer::cancelled() const {
    return m_shared->cancel.load();
}

StreamHandle StationPlayer::currentStream() const {
    return m_shared->current.load();
}

void StationPlayer::stopCurrent() {
    VELORA_ASSERT_MAIN_THREAD();
    m_shared->forgetStationPlaying();
    m_shared->engine->stop(currentStream());
}

void StationPlayer::setCurrentVolume(int volume) {
    m_shared->engine->setVolume(currentStream(), volume, 2);
}

bool StationPlayer::currentStreamFinished() const {
    const StreamHandle stream = currentStream();
    const std::uint64_t length = m_shared->engine->length(stream);
    const std::uint64_t position = m_shared->engine->position(stream);
    return length != audio::kNoLength && position != audio::kNoLength && length - position == 0;
}

StreamHandle StationPlayer::playingStation() const {
    VELORA_ASSERT_MAIN_THREAD();
    const StreamHandle stream = m_shared->stationPlaying;
    return stream == currentStream() ? stream : audio::kNoStream;
}

bool StationPlayer::pauseCurrent() {
    if (m_shared->paused) {
        return true;
    }
    const StreamHandle stream = playingStation();
    if (stream == audio::kNoStream) {
        qCInfo(lcPlayback) << "pause: no station stream plays yet, nothing to hold";
        return false;
    }
    if (!m_shared->engine->pauseShifted(stream)) {
        qCInfo(lcPlayback) << "pause: stream" << stream
                           << "is not kept (no time-shift store): it stops, and Play starts live";
        return false;
    }
    qCInfo(lcPlayback) << "paused stream" << stream << "(recording goes on)";
    m_shared->paused = true;
    return true;
}

bool StationPlayer::resumeCurrent() {
    const StreamHandle stream = playingStation();
    if (!m_shared->paused || stream == audio::kNoStream) {
        return false;
    }
    if (!m_shared->engine->resumeShifted(stream)) {
        qCInfo(lcPlayback) << "resume: stream" << stream << "cannot go on from where it paused";
        return false;
    }
    qCInfo(lcPlayback) << "resumed stream" << stream;
    m_shared->paused = false;
    return true;
}

bool StationPlayer::seekCurrent(std::chrono::microseconds position) {
    const StreamHandle stream = playingStation();
    if (stream == audio::kNoStream || !m_shared->engine->seekShifted(stream, position)) {
        return false;
    }
    // The engine says whether a seek leaves the stream paused.
    audio::ShiftStatus status;
    if (m_shared->engine->shiftStatus(stream, status)) {
        m_shared->paused = status.paused;
    }
    qCInfo(lcPlayback) << "stream" << stream << "heard from" << position.count() << "us";
    return true;
}

bool StationPlayer::paused() const {
    return m_shared->paused && playingStation() != audio::kNoStream;
}

audio::ShiftStatus StationPlayer::shiftStatus() const {
    audio::ShiftStatus status;
    const StreamHandle stream = playingStation();
    if (stream == audio::kNoStream || !m_shared->engine->shiftStatus(stream, status)) {
        return {};
    }
    return status;
}

}  // namespace velora::playback
