#pragma once

// A decoder that starts in the middle of a stream (a join without overlap) has none of
// the data its first frames refer back to (an MP3 frame's bit reservoir, an AAC decoder's
// overlap window): those frames come out as silence or as a fraction of the sound, heard
// as one or more dropouts just after the cut. This wrapper drops the first kPrimeMs of
// what the wrapped decoder gives, so the listener hears the join as one clean cut.
//
// Threads: as the wrapped decoder (one thread).

#include <memory>

#include "audio/decode/decoder.h"

namespace velora::audio {

inline constexpr int kPrimeMs = 60;

// nullptr when `decoder` is.
std::unique_ptr<Decoder> primedAfterJoin(std::unique_ptr<Decoder> decoder);

}  // namespace velora::audio
