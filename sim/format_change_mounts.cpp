/*
 * Makes the two format-switching fixtures by joining two encoded tones end to end, and mounts each
 * one as an Icecast-style stream. Each joined byte string is built once, on the first call, into a
 * function-local static.
 */
#include "sim/format_change_mounts.h"

#include <string>

#include "sim/audio_fixtures.h"

namespace velora::sim {

namespace {

std::string_view view(const unsigned char* data, std::size_t size) {
    // The fixture tables are unsigned bytes, so they are viewed as chars in place, without a copy.
    return {reinterpret_cast<const char*>(data), size};
}

std::string joined(std::string_view first, std::string_view second) {
    return std::string(first) + std::string(second);
}

}  // namespace

AudioFixture switchingMp3() {
    static const std::string bytes =
        joined(toneMp3().bytes, view(fixtures::kTone660Mono48, sizeof fixtures::kTone660Mono48));
    // The appended part adds 125 frames of 1152 samples at 48000 Hz, which is 144000 / 48000 = 3.0
    // s.
    return {bytes, toneMp3().seconds + 125 * 1152 / 48000.0, "audio/mpeg", 96};
}

AudioFixture switchingAac() {
    static const std::string bytes =
        joined(view(fixtures::kTone330Aac44, sizeof fixtures::kTone330Aac44),
               view(fixtures::kTone770AacMono48, sizeof fixtures::kTone770AacMono48));
    // 130 frames × 1024 / 44100 ≈ 3.019 s, plus 141 × 1024 / 48000 ≈ 3.008 s, gives a loop of
    // about 6.03 s.
    return {bytes, 130 * 1024 / 44100.0 + 141 * 1024 / 48000.0, "audio/aac", 80};
}

void addFormatChangeMounts(Server& server) {
    AudioMount mp3;
    mp3.style = AudioMount::Style::Icecast;
    mp3.fixture = switchingMp3();
    mp3.name = "Diraz Velora Switching MP3";
    mp3.titles = {"Format Test - MP3"};
    addAudioMount(server, "/stream/switch-mp3", mp3);

    // The copy keeps the Icecast style and every other field of the MP3 mount; only the fixture,
    // name and titles change.
    AudioMount aac = mp3;
    aac.fixture = switchingAac();
    aac.name = "Diraz Velora Switching AAC";
    aac.titles = {"Format Test - AAC"};
    addAudioMount(server, "/stream/switch-aac", aac);
}

}  // namespace velora::sim
