/*
 * Registers the /odd mounts: three are copies of one Icecast base with an unusable icy-metaint,
 * one puts a large ID3v2 tag before the stream, and one plays a tiny MPEG-2.5 fixture with its own
 * burst, metadata interval and titles.
 */
#include "sim/odd_header_mounts.h"

#include <string>

#include "sim/audio_fixtures.h"

namespace velora::sim {

AudioFixture toneTinyMp3() {
    return {std::string_view(reinterpret_cast<const char*>(fixtures::kTone400Tiny),
                             sizeof fixtures::kTone400Tiny),
            42 * 576 / 8000.0, "audio/mpeg", 8};
}

std::string id3v2Tag(std::size_t size, std::string_view title) {
    // The size field excludes the 10-byte header. For 200 KB that is 204 800 − 10 = 204 790,
    // written 7 bits per byte.
    const std::size_t body = size - 10;
    std::string tag = "ID3";
    tag += std::string("\x03\x00\x00", 3);
    for (const int shift : {21, 14, 7, 0}) {  // syncsafe: 7 bits per byte
        tag.push_back(static_cast<char>((body >> shift) & 0x7f));
    }
    // The frame size counts the encoding byte written before the title.
    const std::size_t frame = title.size() + 1;
    tag += "TIT2";
    for (const int shift : {24, 16, 8, 0}) {
        tag.push_back(static_cast<char>((frame >> shift) & 0xff));
    }
    tag += std::string(3, '\0');  // flags, then ISO-8859-1
    tag += title;
    // Zero padding brings the tag to exactly `size`; anything longer would be cut there.
    tag.resize(size, '\0');
    return tag;
}

void addOddHeaderMounts(Server& server) {
    AudioMount base;
    base.style = AudioMount::Style::Icecast;
    base.fixture = toneMp3();
    base.name = "Diraz Velora Odd";
    for (const auto& [path, text] :
         {std::pair{"/odd/metaint-negative", "-1"}, std::pair{"/odd/metaint-text", "yes"},
          std::pair{"/odd/metaint-huge", "2000000000"}}) {
        AudioMount m = base;
        m.metaIntervalText = text;
        addAudioMount(server, path, m);
    }

    AudioMount tagged = base;
    tagged.preamble = id3v2Tag(200 * 1024, "Diraz Velora");
    tagged.metaInterval = 0;  // the tag is body bytes too: blocks would be counted from it
    addAudioMount(server, "/odd/id3-200k", tagged);

    AudioMount tiny;
    tiny.fixture = toneTinyMp3();
    tiny.name = "Diraz Velora Tiny";
    tiny.burstBytes = 2048;  // 2 s, as a server bursts a fixed time
    tiny.metaInterval = 1000;
    tiny.titles = {"Kucuk Yayin - Bir", "Kucuk Yayin - Iki"};
    tiny.titleSeconds = 6;
    addAudioMount(server, "/odd/mpeg25-8k", tiny);
}

}  // namespace velora::sim
