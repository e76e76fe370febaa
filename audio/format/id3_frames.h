#pragma once

// The title an ID3v2 tag carries, as HLS streams send it in their timed metadata (an ID3
// tag in its own MPEG-TS stream, or at the start of a packed audio segment): TIT2 and
// TPE1 give "ARTIST - TITLE", a title of the stream's own data (titleText: whole, ";"
// and quotes kept); some servers put a whole ICY text ("StreamTitle='...';") in a TXXX or
// PRIV frame instead, which is taken as ICY text. Text is turned into UTF-8 from any of
// ID3's encodings, without control characters. Every size is checked against the tag; at
// most kMaxId3Frames frames are looked at and each text is cut to kMaxId3Title bytes,
// never inside a UTF-8 sequence.
//
// Pure functions; no state, no threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velora::audio {

inline constexpr std::size_t kMaxId3Frames = 256;
inline constexpr std::size_t kMaxId3Title = 1024;

// The tag's title as a metadata text; nullopt when it has none (or is no tag).
std::optional<std::string> id3TitleText(std::span<const std::uint8_t> tag);

}  // namespace velora::audio
