#pragma once

// Where a new connection's audio continues what the previous connection delivered.
//
// A live server that bursts on connect resends the last seconds of the same audio bytes
// (ICY metadata, which it inserts per connection, is already removed). The last bytes the
// old connection delivered therefore appear verbatim in the new connection's first bytes,
// and the byte after them is the first one the listener has not heard. Splicing at the
// byte level keeps the decoder's frame boundaries exactly where they were, so the join
// is inaudible: nothing missing, nothing twice.
//
// The needle is the old connection's last kNeedleBytes (at least kMinNeedleBytes). When
// it occurs more than once (audio that repeats itself byte for byte, such as digital
// silence or a loop), the first occurrence is taken: the same sound either way, and the
// listener keeps the most cushion.
//
// Pure function over byte spans; no threads, no allocation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velora::audio {

inline constexpr std::size_t kNeedleBytes = 4096;
inline constexpr std::size_t kMinNeedleBytes = 512;

// Offset in `fresh` of the first byte after the end of `old`; nullopt when `fresh` does
// not (yet) hold the end of `old`. Only matches that end at or after `from` are looked
// for, so a caller that searches again as `fresh` grows passes the size it searched last
// time.
std::optional<std::size_t> findContinuation(std::span<const std::uint8_t> old,
                                            std::span<const std::uint8_t> fresh,
                                            std::size_t from = 0);

}  // namespace velora::audio
