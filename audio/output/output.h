#pragma once

// The sound card: one SDL audio device at the engine's rate, stereo float, and the mixer
// that runs in its callback.
//
// The mixer sums every attached channel that is playing, each read from its lock-free
// PcmRing through its PlaybackGate (fades instead of hard edges) and scaled by its volume
// and pan. In the callback: no lock of ours, no
// allocation, no call that may block; the one system call it may make wakes a channel's
// producer (MixerChannel::wake) when it has played that channel's ring down to its mark.
//
// Sleep: the device is open only while some attached channel wants it (one that plays,
// or a new one that is about to), and for kSleepDelay (3 s) after the last one stopped;
// then the output's thread closes it, so the sound server sees no stream and the machine
// no wake-ups while nothing plays. update() opens it again, before returning, when a
// channel wants it.
//
// Period: the device plays kLivePeriodFrames per callback (186 ms at 44.1 kHz) unless a
// channel other than a live stream (a file) wants it, when it plays kPeriodFrames (93
// ms): a live stream's latency nobody hears, and the longer period halves the wake-ups
// of the callback's thread. A station's first sound waits for the next period: up to
// 186 ms, half of it on average. A volume, a stop or a
// pause fade begins at the next period, so it is heard within one to two periods (under
// 0.4 s on live streams: the device may hold one period besides the one it plays); the
// drift control looks at the cushion every half second whatever the period. The period
// is chosen when the device opens (at first, after its sleep or a loss, under a new name)
// and changed before a stream starts while nothing has played on the device yet: never
// with a gap after something heard. So a live stream that follows a file on a device
// that stayed open keeps the short period until the device next opens, and a file that
// joins a live stream already heard plays on the long one.
//
// Recovery: SDL reports a device that went away or failed a period (a sound server that
// crashed or restarted, a headset gone) with SDL_AUDIODEVICEREMOVED, on its own thread.
// The output's thread, woken by that event alone, closes the dead device and
// opens the default one again under the same name and role, retrying with a short
// back-off until it opens. The channels stay attached meanwhile: no callback runs, so
// their rings keep their audio and their streams their cushions and titles.
//
// Threads: attach(), detach(), update() and setStreamName() from any thread; they take
// m_deviceMutex, and SDL's device lock (which excludes the callback for the few
// instructions it takes to change the channel table) under it. After detach() returns
// the callback no longer touches that channel. SDL's event watch takes only m_wakeMutex,
// never m_deviceMutex: closing a device waits for SDL's thread, which runs the watch.

#include <SDL_audio.h>
#include <SDL_events.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/doorbell.h"
#include "audio/base/thread_role.h"
#include "audio/output/pcm_ring.h"
#include "audio/output/playback_gate.h"
#include "audio/stream_engine.h"

namespace velora::audio {

// The mixer's view of one stream. Owned by the stream; the output only borrows it between
// attach() and detach().
struct MixerChannel {
    // frames: ring capacity; fadeFrames: length of the gate's fades, pauseFadeFrames that
    // of a pause's and its resume's (playback_gate.h).
    MixerChannel(std::size_t frames, std::size_t fadeFrames, std::size_t pauseFadeFrames = 0)
        : ring(frames), gate(fadeFrames, pauseFadeFrames) {}
    PcmRing ring;
    ChannelSignals signals;
    PlaybackGate gate;  // the audio callback only
    std::atomic<bool> playing{false};
    std::atomic<int> volume{100};  // 0..100
    std::atomic<int> pan{0};       // -100..100
    // Whether the device should be open for this channel: from its creation until it is
    // stopped or freed, and again once it plays.
    std::atomic<bool> wantsDevice{true};
    // A live stream (set before attach): its latency does not matter, so a device that
    // plays nothing else runs on the longer period.
    std::atomic<bool> live{false};
    // The producer's wake-up: it arms wakeAt (a fill in frames) before it sleeps on
    // `wake`, and the callback rings `wake` (once) when it has played the ring down to
    // that fill. The producer sleeps until there is room to fill, not for a time.
    static constexpr std::size_t kNotArmed = static_cast<std::size_t>(-1);
    std::atomic<std::size_t> wakeAt{kNotArmed};
    Doorbell wake;
    // The frame whose playing makes something due to the listener (a title heard, the
    // end): the callback rings the output's dueBell() once the ring's read position
    // reaches it. kNever: nothing planned.
    static constexpr std::uint64_t kNever = static_cast<std::uint64_t>(-1);
    std::atomic<std::uint64_t> dueAt{kNever};
};

class Output {
public:
    static constexpr std::size_t kMaxChannels = 64;
    // Frames per device period: the callback's clock (see Period above). Either is short
    // against the second of audio the decoder keeps ahead.
    static constexpr Uint16 kPeriodFrames = 4096;
    static constexpr Uint16 kLivePeriodFrames = 8192;

    // Opens the default device (SDL's environment picks the driver), its stream named
    // `streamName` unless that is empty. nullptr on failure, with the reason logged; SDL
    // never falls back to a silent driver by itself.
    static std::unique_ptr<Output> open(int rate, const std::string& streamName = {});
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    int rate() const { return m_rate; }
    bool attach(MixerChannel* channel);  // false when all channels are taken; wakes the device
    void detach(MixerChannel* channel);  // lets the device sleep when no channel wants it
    // Opens or closes the device after a channel's wantsDevice changed.
    void update();
    // The open device's period in frames (what it was last opened with while asleep).
    Uint16 periodFrames();
    // Names the stream sound mixers show (the station that plays). The device is opened
    // anew under the name, keeping every attached channel; a short gap in the sound. False
    // when the device could not be opened again (the output is silent until a later
    // rename opens it).
    bool setStreamName(const std::string& name);
    // Rung by the callback when a channel has played its dueAt frame (any thread may ring
    // it too): the engine's dispatch thread sleeps on it.
    Doorbell& dueBell() { return m_dueBell; }

private:
    Output() = default;
    // Opens the device at m_rate with this object's callback; false on failure (logged).
    bool openDevice();
    void closeDevice();
    // With m_deviceMutex held: opens or closes the device as the channels want it.
    void updateLocked();
    bool wanted() const;
    // With m_deviceMutex held: the period for the channels that want the device.
    Uint16 periodWanted() const;
    // With m_deviceMutex held: keeps the callback out while the channel table changes.
    void lockCallback();
    void unlockCallback();
    static void callback(void* user, Uint8* stream, int len);
    static int onEvent(void* user, SDL_Event* event);  // SDL's event watch
    void recoveryLoop();
    void mix(float* out, std::size_t frames);
    // Callback: rings the channel's producer when the ring is down to its armed mark.
    static void wakeProducer(MixerChannel& channel);
    // Callback: rings dueBell() when the channel has played its dueAt frame.
    void tellDue(MixerChannel& channel);

    // Guards m_device, m_streamName and the channel table's writers; never taken by the
    // callback or the event watch.
    std::mutex m_deviceMutex;
    SDL_AudioDeviceID m_device = 0;
    Uint16 m_periodFrames = kPeriodFrames;  // the open device's
    // Whether a channel has played on the device since it opened (set by the callback).
    std::atomic<bool> m_heard{false};
    std::atomic<SDL_AudioDeviceID> m_watched{0};  // m_device, for the event watch

    std::mutex m_wakeMutex;  // a leaf: the event watch takes it
    std::condition_variable m_wake;
    bool m_lost = false;  // the device went away: close it and open it again
    // When a failed open is tried again (after the back-off).
    std::optional<std::chrono::steady_clock::time_point> m_retryAt;
    // When the device sleeps, unless a stream wants it before.
    std::optional<std::chrono::steady_clock::time_point> m_sleepAt;
    bool m_ending = false;
    std::thread m_recovery;
    ThreadRole m_recoveryRole;  // claimed by m_recovery, "velora-output"
    std::string m_streamName;
    int m_rate = 0;
    std::array<MixerChannel*, kMaxChannels> m_channels{};  // guarded by SDL's device lock
    Doorbell m_dueBell;
};

}  // namespace velora::audio
