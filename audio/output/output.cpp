#include "audio/output/output.h"

#include <SDL.h>
#include <SDL_hints.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/base/log.h"

namespace velora::audio {

namespace {

// The mixer plans each channel's gate for this many frames at a time.
constexpr std::size_t kChunkFrames = 4096;
// How long the recovery waits before it tries to open a device again, doubling up to the
// longest, so a sound server that comes back is heard again within half a second.
constexpr auto kFirstBackOff = std::chrono::milliseconds(100);
constexpr auto kLongestBackOff = std::chrono::milliseconds(400);
// How long the device stays open after the last stream stopped: a station that follows
// its advert, or another station chosen, keeps the device (and its place in the mixer).
constexpr auto kSleepDelay = std::chrono::seconds(3);

}  // namespace

std::unique_ptr<Output> Output::open(int rate, const std::string& streamName) {
    // The program owns its signals (SIGINT, SIGTERM); SDL must not turn them into events
    // that nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logLine("audio init failed: %s", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<Output> out(new Output());
    out->m_rate = rate;
    if (!streamName.empty()) {
        out->m_streamName = streamName;
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, streamName.c_str());
    }
    // Opened to show there is a device. It sleeps unless a stream wants it soon (closing
    // takes up to a device period or two: not on the way to the first sound).
    if (!out->openDevice()) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    out->m_sleepAt = std::chrono::steady_clock::now() + kSleepDelay;
    SDL_AddEventWatch(&Output::onEvent, out.get());
    out->m_recovery = std::thread([self = out.get()] { self->recoveryLoop(); });
    return out;
}

bool Output::openDevice() {
    SDL_AudioSpec want{};
    want.freq = m_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    m_periodFrames = periodWanted();
    m_heard = false;
    want.samples = m_periodFrames;
    want.callback = &Output::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No "allow change" flags: SDL converts to whatever the hardware wants, so the mixer
    // always sees stereo float at `rate`.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        logLine("no audio device: %s", SDL_GetError());
        return false;
    }
    m_watched = m_device;
    logLine("audio device open: driver %s, %d Hz, %d frames", SDL_GetCurrentAudioDriver(),
            have.freq, have.samples);
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void Output::closeDevice() {
    if (m_device != 0) {
        m_watched = 0;
        // Waits for a callback in progress (and for SDL's thread, which runs the event
        // watch: hence the watch never takes m_deviceMutex).
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        logLine("audio device closed");
    }
}

bool Output::wanted() const {
    return std::any_of(m_channels.begin(), m_channels.end(),
                       [](const MixerChannel* c) { return c != nullptr && c->wantsDevice.load(); });
}

Uint16 Output::periodWanted() const {
    // Long unless something else than a live stream wants the device: a station, what a
    // radio player mostly plays, then starts without reopening the device on its way to
    // its first sound.
    const bool other = std::any_of(m_channels.begin(), m_channels.end(), [](const MixerChannel* c) {
        return c != nullptr && c->wantsDevice.load() && !c->live.load();
    });
    return other ? kPeriodFrames : kLivePeriodFrames;
}

void Output::updateLocked() {
    const bool want = wanted();
    const auto now = std::chrono::steady_clock::now();
    bool failed = false;
    if (want && m_device != 0 && periodWanted() != m_periodFrames && !m_heard.load()) {
        // Nothing has played on the device yet (the first stream about to start): the
        // period changes without a gap anyone could hear, after nothing.
        closeDevice();
    }
    if (want && m_device == 0) {
        failed = !openDevice();
    }
    {
        std::lock_guard lock(m_wakeMutex);
        if (want) {
            m_sleepAt.reset();
        } else if (m_device != 0 && !m_sleepAt) {
            m_sleepAt = now + kSleepDelay;
        }
        if (failed) {
            m_retryAt = now + kFirstBackOff;
        }
    }
    m_wake.notify_all();
}

Uint16 Output::periodFrames() {
    std::lock_guard lock(m_deviceMutex);
    return m_periodFrames;
}

void Output::update() {
    std::lock_guard lock(m_deviceMutex);
    updateLocked();
}

int Output::onEvent(void* user, SDL_Event* event) {
    auto* self = static_cast<Output*>(user);
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
        event->adevice.which == self->m_watched.load() && event->adevice.which != 0) {
        {
            std::lock_guard lock(self->m_wakeMutex);
            self->m_lost = true;
            self->m_sleepAt.reset();
        }
        self->m_wake.notify_all();
    }
    return 1;
}

void Output::recoveryLoop() {
    m_recoveryRole.claim("velora-output");
    using Clock = std::chrono::steady_clock;
    auto backOff = kFirstBackOff;
    std::unique_lock lock(m_wakeMutex);
    while (!m_ending) {
        // Asleep until the device is lost, a failed open is due again, or the grace
        // before the device sleeps is over.
        std::optional<Clock::time_point> until = m_retryAt;
        if (m_sleepAt && (!until || *m_sleepAt < *until)) {
            until = m_sleepAt;
        }
        const auto now = Clock::now();
        if (!m_lost && (!until || now < *until)) {
            if (until) {
                m_wake.wait_until(lock, *until);
            } else {
                m_wake.wait(lock);
            }
            continue;
        }
        const bool lost = std::exchange(m_lost, false);
        const bool retry = m_retryAt && now >= *m_retryAt;
        const bool sleep = m_sleepAt && now >= *m_sleepAt;
        if (retry) {
            m_retryAt.reset();
        }
        if (sleep) {
            m_sleepAt.reset();
        }
        lock.unlock();
        bool failed = false;
        {
            std::lock_guard device(m_deviceMutex);
            if (lost && m_device != 0) {
                logLine("audio device lost: opening it again");
                closeDevice();
            }
            if (sleep && m_device != 0 && !wanted()) {
                closeDevice();  // nothing has played for a while: the device sleeps
            }
            if ((lost || retry) && m_device == 0 && wanted()) {
                failed = !openDevice();
            }
        }
        lock.lock();
        if (failed) {
            // The sound server may still be on its way back.
            backOff = std::min(backOff * 2, kLongestBackOff);
            m_retryAt = Clock::now() + backOff;
        } else if (lost || retry) {
            backOff = kFirstBackOff;
        }
    }
}

bool Output::setStreamName(const std::string& name) {
    std::lock_guard lock(m_deviceMutex);
    if (name == m_streamName) {
        return true;
    }
    logLine("output named \"%s\" (was \"%s\")", name.c_str(), m_streamName.c_str());
    m_streamName = name;
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, name.c_str());
    if (m_device == 0) {
        return true;  // asleep: the name is used when it next opens
    }
    // Closed first: two devices would run the callback, and the rings' single reader, at
    // once.
    closeDevice();
    updateLocked();
    return m_device != 0;
}

Output::~Output() {
    {
        std::lock_guard lock(m_wakeMutex);
        m_ending = true;
    }
    m_wake.notify_all();
    if (m_recovery.joinable()) {
        m_recovery.join();
    }
    SDL_DelEventWatch(&Output::onEvent, this);
    closeDevice();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool Output::attach(MixerChannel* channel) {
    std::lock_guard lock(m_deviceMutex);
    lockCallback();
    const auto slot = std::find(m_channels.begin(), m_channels.end(), nullptr);
    const bool ok = slot != m_channels.end();
    if (ok) {
        *slot = channel;
    }
    unlockCallback();
    updateLocked();
    return ok;
}

void Output::detach(MixerChannel* channel) {
    std::lock_guard lock(m_deviceMutex);
    lockCallback();
    std::replace(m_channels.begin(), m_channels.end(), channel,
                 static_cast<MixerChannel*>(nullptr));
    unlockCallback();
    updateLocked();
}

void Output::lockCallback() {
    // A closed (sleeping) device runs no callback, and SDL would only record an error
    // for the missing device: in thread-local memory nobody frees.
    if (m_device != 0) {
        SDL_LockAudioDevice(m_device);
    }
}

void Output::unlockCallback() {
    if (m_device != 0) {
        SDL_UnlockAudioDevice(m_device);
    }
}

void Output::callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Output*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    std::size_t frames = static_cast<std::size_t>(len) / (2 * sizeof(float));
    while (frames > 0) {
        const std::size_t n = std::min(frames, kChunkFrames);
        self->mix(out, n);
        out += n * 2;
        frames -= n;
    }
}

void Output::wakeProducer(MixerChannel& channel) {
    // The producer arms its mark, then looks at the fill. Should it look just before this
    // read's room shows while this looks just before its mark shows, it is rung one
    // device period later: the ring stays at or below the mark until it is.
    std::size_t mark = channel.wakeAt.load(std::memory_order_acquire);
    if (mark != MixerChannel::kNotArmed && channel.ring.fill() <= mark &&
        channel.wakeAt.compare_exchange_strong(mark, MixerChannel::kNotArmed)) {
        channel.wake.ring();
    }
}

void Output::tellDue(MixerChannel& channel) {
    // As with wakeProducer(): a mark armed in the race with this read is seen one device
    // period later, when the ring's position is still past it.
    std::uint64_t due = channel.dueAt.load(std::memory_order_acquire);
    if (due != MixerChannel::kNever && channel.ring.read() >= due &&
        channel.dueAt.compare_exchange_strong(due, MixerChannel::kNever)) {
        m_dueBell.ring();
    }
}

namespace {

// Floats per block of the loops below, a whole number of stereo frames: inner loops of a
// fixed count over pointers that do not alias, which the compiler vectorises under its
// cheapest cost model too (the one of -O2), where a loop of unknown length over pointers
// that may alias stays scalar.
constexpr std::size_t kBlock = 16;

float clampSample(float v) {
    // As std::clamp(v, -1, 1) for every value (NaN passes through), but as min/max, which
    // need no branch.
    return std::min(std::max(v, -1.0f), 1.0f);
}

// One sample of a channel at its gain: stored, or added to what the channels before it
// left, then clamped or not.
template <bool Add, bool Clamp>
float mixSample(float out, float in, float gain) {
    const float v = Add ? out + in * gain : in * gain;
    return Clamp ? clampSample(v) : v;
}

// out = in × (left, right) when Add is false, out += that when it is true, each sample
// clamped to [-1, 1] after when Clamp is true: one pass over the ring's frames. out (the
// device's buffer) and in (a ring) never overlap.
template <bool Add, bool Clamp>
void mixUnity(float* __restrict out, const float* __restrict in, std::size_t frames, float left,
              float right) {
    float gains[kBlock];
    for (std::size_t k = 0; k < kBlock; k += 2) {
        gains[k] = left;
        gains[k + 1] = right;
    }
    const std::size_t samples = frames * 2;
    const std::size_t blocked = samples - samples % kBlock;
    for (std::size_t i = 0; i < blocked; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            out[i + k] = mixSample<Add, Clamp>(out[i + k], in[i + k], gains[k]);
        }
    }
    for (std::size_t i = blocked; i < samples; ++i) {
        out[i] = mixSample<Add, Clamp>(out[i], in[i], gains[i % 2]);
    }
}

// The ring's two pieces (where it wraps) through mixUnity().
template <bool Add, bool Clamp>
void mixView(float* out, const PcmRing::View& view, float left, float right) {
    mixUnity<Add, Clamp>(out, view.head, view.first, left, right);
    mixUnity<Add, Clamp>(out + view.first * 2, view.tail, view.frames - view.first, left, right);
}

void clampAll(float* out, std::size_t samples) {
    const std::size_t blocked = samples - samples % kBlock;
    for (std::size_t i = 0; i < blocked; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) {
            out[i + k] = clampSample(out[i + k]);
        }
    }
    for (std::size_t i = blocked; i < samples; ++i) {
        out[i] = clampSample(out[i]);
    }
}

}  // namespace

void Output::mix(float* out, std::size_t frames) {
    // The buffer holds whatever SDL left in it until the first channel mixed writes it:
    // that one stores, the others add, and nothing is copied out of the rings. The
    // channels that play are taken first, so that a lone one (nearly always) is clamped
    // as it is mixed rather than in a second pass over the buffer.
    std::array<MixerChannel*, kMaxChannels> playing;
    std::size_t count = 0;
    for (MixerChannel* channel : m_channels) {
        if (channel != nullptr && channel->playing.load(std::memory_order_acquire)) {
            playing[count++] = channel;
        }
    }
    if (count == 0) {
        std::fill(out, out + frames * 2, 0.0f);
        return;  // silence needs no clamping
    }
    bool clamped = false;
    for (std::size_t c = 0; c < count; ++c) {
        MixerChannel* channel = playing[c];
        const bool written = c > 0;
        const PlaybackGate::Plan plan =
            channel->gate.plan(channel->ring.fill(), frames, channel->signals);
        const std::uint64_t first = channel->ring.read() + plan.skip;
        const PcmRing::View view = channel->ring.view(first, plan.take);
        const std::size_t got = view.frames;
        const float gain =
            static_cast<float>(channel->volume.load(std::memory_order_relaxed)) / 100.0f;
        const float pan = static_cast<float>(channel->pan.load(std::memory_order_relaxed)) / 100.0f;
        const float left = gain * (pan > 0 ? 1.0f - pan : 1.0f);
        const float right = gain * (pan < 0 ? 1.0f + pan : 1.0f);
        if (!written) {
            std::fill(out + got * 2, out + frames * 2, 0.0f);
        }
        if (channel->gate.unity(first, plan, channel->signals)) {
            // Nearly every buffer.
            if (count == 1) {
                mixView<false, true>(out, view, left, right);
                clamped = true;
            } else if (written) {
                mixView<true, false>(out, view, left, right);
            } else {
                mixView<false, false>(out, view, left, right);
            }
        } else {
            for (std::size_t i = 0; i < got; ++i) {
                const float* in =
                    i < view.first ? view.head + 2 * i : view.tail + 2 * (i - view.first);
                const float g = channel->gate.gain(first + i, i, plan, channel->signals);
                const float l = in[0] * left * g;
                const float r = in[1] * right * g;
                out[2 * i] = written ? out[2 * i] + l : l;
                out[2 * i + 1] = written ? out[2 * i + 1] + r : r;
            }
        }
        if (!plan.peek) {
            channel->ring.consumeTo(first + got);
        }
        if (got > 0 && !m_heard.load(std::memory_order_relaxed)) {
            m_heard.store(true, std::memory_order_relaxed);
        }
        if (got > 0 && !plan.peek) {
            wakeProducer(*channel);
            tellDue(*channel);
        }
    }
    if (!clamped) {
        clampAll(out, frames * 2);
    }
}

}  // namespace velora::audio
