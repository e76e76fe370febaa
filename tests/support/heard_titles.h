#pragma once
// The titles a stream reports as they are heard, each with the seconds of the stream
// played by then: installed as the stream's metadata sync, read from the test's thread.
// The object must outlive the stream's sync (free the stream first).

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/stream_engine.h"

namespace velora::test {

class HeardTitles {
public:
    using Title = std::pair<std::string, double>;  // text, seconds played

    HeardTitles(audio::StreamEngine& engine, audio::StreamHandle stream) {
        audio::ChannelInfo info;
        if (engine.channelInfo(stream, info)) {
            m_bytesPerSecond = static_cast<double>(info.sampleRate) * info.channels * 2;
        }
        engine.setMetaSync(stream, [this, &engine](audio::StreamHandle s, const char* text) {
            const double at = static_cast<double>(engine.position(s)) / m_bytesPerSecond;
            std::lock_guard lock(m_mutex);
            m_titles.emplace_back(text, at);
        });
    }
    HeardTitles(const HeardTitles&) = delete;
    HeardTitles& operator=(const HeardTitles&) = delete;

    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_titles.size();
    }
    std::vector<Title> titles() const {
        std::lock_guard lock(m_mutex);
        return m_titles;
    }

private:
    double m_bytesPerSecond = 44100.0 * 4;
    mutable std::mutex m_mutex;
    std::vector<Title> m_titles;
};

}  // namespace velora::test
