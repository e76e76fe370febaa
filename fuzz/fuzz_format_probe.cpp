// The format probe over any bytes: both formats, complete or not, and the header parsers
// it is built on. Results must stay inside the bytes they describe.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "audio/format/format_probe.h"

using namespace velora::audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    parseAdtsHeader(bytes);
    parseMpegHeader(bytes);
    id3v2Size(bytes);
    if (startsWithOggPage(bytes, true) == std::nullopt) {
        std::abort();  // complete: it must decide
    }
    for (const StreamFormat format : {StreamFormat::Aac, StreamFormat::Mpeg, StreamFormat::Ogg}) {
        for (const bool complete : {false, true}) {
            const ProbeResult r = probeFormat(format, bytes, complete);
            if (r.verdict == ProbeResult::Verdict::Match &&
                (r.offset >= size || r.first.length == 0)) {
                std::abort();
            }
            if (complete && r.verdict == ProbeResult::Verdict::NeedMore) {
                std::abort();  // no more data will come: the probe must decide
            }
        }
    }
    return 0;
}
