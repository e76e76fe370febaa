#pragma once
// Live mounts whose encoder seems to restart with another format every few seconds, the
// way real stations do when a server switches between sources:
// /stream/switch-mp3 alternates 3 s of 440 Hz MP3 at 44100 Hz stereo with 3 s of 660 Hz
// MP3 at 48000 Hz mono; /stream/switch-aac alternates 3 s of 330 Hz AAC at 44100 Hz
// stereo with 3 s of 770 Hz AAC at 48000 Hz mono. Every switch falls on a frame
// boundary, as after a real restart.

#include "sim/audio_mounts.h"

namespace velora::sim {

AudioFixture switchingMp3();  // 44100 Hz stereo, then 48000 Hz mono; 6 s loop
AudioFixture switchingAac();  // 44100 Hz stereo, then 48000 Hz mono; 6 s loop

void addFormatChangeMounts(Server& server);

}  // namespace velora::sim
