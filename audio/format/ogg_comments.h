#pragma once

// The comment header of an Ogg Vorbis ("\x03vorbis") or Opus ("OpusTags") stream, read
// for the title a chained stream gives each song: "ARTIST - TITLE", the title alone when
// there is no artist, nothing when there is no title. Every length is checked against the
// packet; at most kMaxComments comments are looked at, and the text is cut to kMaxText.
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

// The title as an ICY metadata text, as the station runs read every title.
std::string icyTitleText(const std::string& title);

}  // namespace velora::audio
