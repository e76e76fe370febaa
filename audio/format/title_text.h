#pragma once

// Titles a stream carries in its own data (Vorbis comments, ID3 frames) are data, not
// ICY text: a ";" or a quote in them is part of the title. They reach the listener whole,
// as a metadata text that begins with kTitleTextMark (audio/stream_engine.h), never
// through the ICY title rule. Control characters (C0, DEL and C1) are dropped, so no CR,
// LF or ESC reaches a label, and a title is cut to kMaxTitleBytes on a character boundary.
//
// Pure functions; no state, no threads.

#include <cstddef>
#include <string>
#include <string_view>

namespace velora::audio {

inline constexpr std::size_t kMaxTitleBytes = 1024;

// The longest start of `text` of at most `most` bytes that does not end inside a UTF-8
// sequence (text in another encoding is cut at `most`, or up to three bytes before).
std::string_view utf8Prefix(std::string_view text, std::size_t most);

// `text` without control characters: bytes below 0x20, 0x7F, and the C1 controls as UTF-8
// encodes them (C2 80 to C2 9F).
std::string withoutControls(std::string_view text);

// The metadata text of a title from the stream's own data: the mark, then the title
// without control characters, cut to kMaxTitleBytes.
std::string titleText(std::string_view title);

// Whether a metadata text names no title: an ICY text whose title, as the station runs
// read it, is empty (or that has none), or a title text of the stream's own data with
// nothing after its mark.
bool blankTitle(std::string_view metadataText);

}  // namespace velora::audio
