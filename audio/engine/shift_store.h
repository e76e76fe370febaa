#pragma once

// What a live stream has received, kept so that it can be heard later: the compressed
// bytes exactly as they went to the stream's ring, in a file of bounded size in a folder
// of the owner's choice, with the moment each frame begins and the titles and joins at
// their byte offsets.
//
// Offsets are the stream's own (bytes received since the stream began); the store keeps
// [begin(), end()) and drops its oldest bytes first once `capacity` is reached. Moments
// are seconds of playing time since the store's first frame, counted from the frame
// headers (frame_clock.h); the oldest kept moment is that of the first whole frame kept.
// The file has no name from the moment it exists (an unnamed file in the folder, or one
// removed right after it was made), so it vanishes with its descriptor on every way out,
// a crash included.
//
// Not thread-safe: the owner serialises every call (the stream's time-shift lock).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/format/frame_clock.h"
#include "audio/stream_format.h"

namespace velora::audio {

class ShiftStore {
public:
    // One index entry per this much playing time; a seek finds its frame from there.
    static constexpr double kIndexStep = 0.25;
    // Marks beyond this many drop the oldest (a title per metadata block cannot grow
    // memory).
    static constexpr std::size_t kMaxMarks = 4096;

    struct Moment {
        std::uint64_t offset = 0;  // a frame's first byte
        double seconds = 0;        // when it begins
    };
    struct Mark {
        std::uint64_t offset = 0;
        bool join = false;                  // else a title
        std::string text;                   // the title's metadata text
        std::optional<StreamFormat> codec;  // a join's new codec, when it switches
    };

    // A store for a stream in `format` whose next byte is at `start`, in a file of
    // `capacity` bytes in `folder` (made when missing). Null, with the reason in `error`,
    // when the folder cannot hold it (not writable, not enough room).
    static std::unique_ptr<ShiftStore> open(const std::string& folder, std::uint64_t capacity,
                                            StreamFormat format, std::uint64_t start,
                                            std::string& error);
    ~ShiftStore();
    ShiftStore(const ShiftStore&) = delete;
    ShiftStore& operator=(const ShiftStore&) = delete;

    // Keeps the next bytes of the stream. False when the file failed (the error is in
    // `error`); the store is of no use from then on.
    bool append(std::span<const std::uint8_t> bytes, std::string& error);
    // The stream from `offset` on does not continue what came before it (in `codec` when
    // it switches); marks come before the bytes they concern.
    void addJoin(std::uint64_t offset, std::optional<StreamFormat> codec);
    void addTitle(std::uint64_t offset, std::string text);

    std::uint64_t begin() const { return m_end - m_size; }
    std::uint64_t end() const { return m_end; }
    std::uint64_t capacity() const { return m_capacity; }
    // Copies kept bytes from `offset` on; 0 when `offset` is not kept.
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) const;

    // The oldest kept frame; nullopt before the first.
    std::optional<Moment> oldest() const;
    // The newest moment received (the end of the last frame).
    double newest() const { return m_clock.seconds(); }
    // The kept frame playing at `seconds`: the last one beginning at or before it (the
    // oldest kept before the oldest moment).
    std::optional<Moment> frameAt(double seconds) const;

    // Marks at offsets in (from, to], oldest first.
    std::vector<Mark> marksIn(std::uint64_t from, std::uint64_t to) const;
    // The title in effect at `offset` (the last one at or before it), if any is known.
    std::optional<std::string> titleAt(std::uint64_t offset) const;
    // The codec of the stream at `offset`.
    StreamFormat codecAt(std::uint64_t offset) const;

private:
    ShiftStore(int fd, std::uint64_t capacity, StreamFormat format, std::uint64_t start);
    void forget();  // drops index entries and marks before begin()

    int m_fd;
    const std::uint64_t m_capacity;
    std::uint64_t m_end;
    std::uint64_t m_size = 0;
    StreamFormat m_startFormat;
    FrameClock m_clock;
    std::deque<Moment> m_index;
    std::deque<Mark> m_marks;
};

}  // namespace velora::audio
