/*
 * Finds where a fresh byte span resumes an old one by searching it for the old span's tail, giving
 * the offset just past the earliest match at or after a resume point.
 */
#include "audio/net/splice_finder.h"

#include <algorithm>
#include <functional>

namespace velora::audio {

std::optional<std::size_t> findContinuation(std::span<const std::uint8_t> old,
                                            std::span<const std::uint8_t> fresh, std::size_t from) {
    // An old span of 300 bytes gives a needle of 300, below kMinNeedleBytes, so nothing is
    // searched.
    const std::size_t length = std::min(old.size(), kNeedleBytes);
    if (length < kMinNeedleBytes || fresh.size() < length) {
        return std::nullopt;
    }
    const auto needle = old.last(length);
    // A match ending at or after `from` starts at or after from - length.
    const std::size_t start = from > length ? from - length : 0;
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    const auto [first, last] =
        searcher(fresh.begin() + static_cast<std::ptrdiff_t>(start), fresh.end());
    // The searcher reports no match as an empty range at fresh's end.
    if (first == fresh.end()) {
        return std::nullopt;
    }
    // The match's end, not its start, is the first byte the old span never held.
    return static_cast<std::size_t>(last - fresh.begin());
}

}  // namespace velora::audio
