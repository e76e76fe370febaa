#pragma once

// The formats a stream is opened as: shared by the engine's interface and its stages.

namespace velora::audio {

// Ogg (Vorbis or Opus) is never asked for: a stream starting with an Ogg page plays as
// Ogg whichever of the other two was asked for.
enum class StreamFormat { Aac, Mpeg, Ogg };

}  // namespace velora::audio
