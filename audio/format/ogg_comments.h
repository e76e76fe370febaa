#pragma once

// The comment header of an Ogg Vorbis ("\x03vorbis"), Opus ("OpusTags") or FLAC (a
// VORBIS_COMMENT metadata block, type 4) stream, read for the title a chained stream gives
// each song: "ARTIST - TITLE", the title alone when there is no artist, nothing when there
// is no title. Every length is checked against the packet; at most kMaxOggComments
// comments are looked at, and each text is cut to kMaxOggTitle bytes, never inside a UTF-8
// sequence. The title is data (titleText makes its metadata text), never ICY text.
//
// Pure functions; no state, no threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velora::audio {

inline constexpr std::size_t kMaxOggComments = 1000;
inline constexpr std::size_t kMaxOggTitle = 1024;

std::optional<std::string> oggCommentTitle(std::span<const std::uint8_t> packet);

}  // namespace velora::audio
