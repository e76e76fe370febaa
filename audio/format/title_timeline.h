#pragma once

// When each metadata text of a stream is heard.
//
// The reader hands over a text at the audio byte offset where it arrived; the decoder
// reports how far it has read its input and which device frame its output has reached,
// which moves every text it has passed onto that frame; the device's play position
// then says which texts have been heard. A text equal to the one before it is dropped
// on both sides (servers repeat the current title in every block), and each side holds
// at most kMaxQueued texts: beyond that the newest replaces the last one queued, so a
// title per block at a tiny interval cannot grow memory.
//
// Pure: no threads, no locks. The owner serialises every call (the stream's mutex).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::audio {

class TitleTimeline {
public:
    static constexpr std::size_t kMaxQueued = 256;

    // A text that arrived at input byte `offset`.
    void arrived(std::uint64_t offset, std::string_view text);
    // The input byte offset of the oldest text not yet passed by the decoder.
    std::optional<std::uint64_t> nextInputOffset() const;
    // The decoder has read `consumed` input bytes and its output reaches device frame
    // `frame`: every text at an offset up to `consumed` (every text, when `all`) is
    // heard at `frame`.
    void decodedUpTo(std::uint64_t consumed, std::uint64_t frame, bool all = false);
    // The device frame of the oldest text not yet heard.
    std::optional<std::uint64_t> nextHeardFrame() const;
    // The texts heard once `played` frames have gone to the device (a text at frame F
    // once F itself has), in order and without repeats.
    std::vector<std::string> heardBy(std::uint64_t played);
    // Forgets every text not yet heard (the audio they belong to will not be played);
    // the next text to arrive counts as news even when it repeats the last one.
    void clearPending();

private:
    struct Mark {
        std::uint64_t at;  // input byte offset, or device frame once decoded
        std::string text;
    };
    std::deque<Mark> m_input;
    std::deque<Mark> m_output;
    std::string m_lastArrived;
    std::string m_lastHeard;
};

}  // namespace velora::audio
