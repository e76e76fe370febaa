#include "audio/format/mp4_boxes.h"

#include <algorithm>
#include <array>

namespace velora::audio::mp4 {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3]));
}

// Big-endian fields read in order; reading past the end gives zeros and sets `bad`.
class Reader {
public:
    explicit Reader(Bytes bytes) : m_bytes(bytes) {}

    std::uint64_t read(std::size_t n) {
        if (n > m_bytes.size() - m_pos) {
            m_bad = true;
            m_pos = m_bytes.size();
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            v = v << 8 | m_bytes[m_pos++];
        }
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(read(4)); }
    void skip(std::size_t n) {
        if (n > m_bytes.size() - m_pos) {
            m_bad = true;
            m_pos = m_bytes.size();
        } else {
            m_pos += n;
        }
    }
    bool bad() const { return m_bad; }
    std::size_t pos() const { return m_pos; }
    Bytes rest() const { return m_bytes.subspan(m_pos); }

private:
    Bytes m_bytes;
    std::size_t m_pos = 0;
    bool m_bad = false;
};

struct Box {
    std::uint32_t type = 0;
    Bytes body;
    std::size_t start = 0;  // of the box (its header) in the bytes it was found in
    std::size_t end = 0;    // one past its last byte there
};

// Calls f(box) for each whole box in `bytes`, in order; stops at the first one that
// claims more than there is.
template <typename F>
void forEachBox(Bytes bytes, F&& f) {
    std::size_t pos = 0;
    while (bytes.size() - pos >= 8) {
        Reader r(bytes.subspan(pos));
        std::uint64_t size = r.u32();
        const std::uint32_t type = r.u32();
        std::size_t header = 8;
        if (size == 1) {
            size = r.read(8);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - pos;  // to the end
        }
        if (r.bad() || size < header || size > bytes.size() - pos) {
            return;
        }
        const auto n = static_cast<std::size_t>(size);
        if (!f(Box{type, bytes.subspan(pos + header, n - header), pos, pos + n})) {
            return;
        }
        pos += n;
    }
}

// The body of the first child of type `type`, or an empty span.
std::optional<Bytes> child(Bytes bytes, std::uint32_t type) {
    std::optional<Bytes> found;
    forEachBox(bytes, [&](const Box& b) {
        if (b.type == type) {
            found = b.body;
            return false;
        }
        return true;
    });
    return found;
}

// The body of the box at `path` below `bytes` (each step the first child of its type).
template <std::size_t N>
std::optional<Bytes> find(Bytes bytes, const std::array<std::uint32_t, N>& path) {
    std::optional<Bytes> at = bytes;
    for (const std::uint32_t type : path) {
        at = child(*at, type);
        if (!at) {
            break;
        }
    }
    return at;
}

// An MPEG-4 descriptor's tag and body; nullopt when it does not fit.
std::optional<std::pair<int, Bytes>> descriptor(Reader& r) {
    const int tag = static_cast<int>(r.read(1));
    std::size_t size = 0;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<std::size_t>(r.read(1));
        size = size << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            break;
        }
    }
    const Bytes body = r.rest().subspan(0, std::min(size, r.rest().size()));
    r.skip(size);
    if (r.bad()) {
        return std::nullopt;
    }
    return std::pair(tag, body);
}

class BitReader {
public:
    explicit BitReader(Bytes bytes) : m_bytes(bytes) {}
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const std::size_t byte = m_bit / 8;
            const int bit = byte < m_bytes.size() ? (m_bytes[byte] >> (7 - m_bit % 8)) & 1 : 0;
            m_bad = m_bad || byte >= m_bytes.size();
            v = v << 1 | static_cast<std::uint32_t>(bit);
            ++m_bit;
        }
        return v;
    }
    bool bad() const { return m_bad; }

private:
    Bytes m_bytes;
    std::size_t m_bit = 0;
    bool m_bad = false;
};

constexpr std::array<std::uint32_t, 13> kFrequencies = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The index of a sampling frequency (4 bits, or 15 and 24 bits of the rate itself).
std::optional<int> frequencyIndex(BitReader& b) {
    const auto index = b.bits(4);
    if (index != 15) {
        return index < kFrequencies.size() ? std::optional(static_cast<int>(index)) : std::nullopt;
    }
    const auto rate = b.bits(24);
    const auto it = std::find(kFrequencies.begin(), kFrequencies.end(), rate);
    return it == kFrequencies.end() ? std::nullopt
                                    : std::optional(static_cast<int>(it - kFrequencies.begin()));
}

std::uint32_t objectType(BitReader& b) {
    const auto type = b.bits(5);
    return type == 31 ? 32 + b.bits(6) : type;
}

// An AudioSpecificConfig as an ADTS header can say it: object types 1 to 4 (with SBR or
// PS signalled explicitly, the core's type and rate: the decoder finds the extension in
// the frames) and a channel configuration of 1 to 7.
bool audioSpecificConfig(Bytes asc, Track& track) {
    BitReader b(asc);
    std::uint32_t type = objectType(b);
    const auto frequency = frequencyIndex(b);
    const auto channels = static_cast<int>(b.bits(4));
    if (type == 5 || type == 29) {
        if (!frequencyIndex(b)) {
            return false;
        }
        type = objectType(b);
    }
    if (b.bad() || !frequency || type < 1 || type > 4 || channels < 1 || channels > 7) {
        return false;
    }
    track.profile = static_cast<int>(type) - 1;
    track.frequencyIndex = *frequency;
    track.channels = channels;
    return true;
}

// The codec of an esds box's decoder configuration; false when it is no audio we decode.
bool elementaryStreamDescriptor(Bytes esds, Track& track) {
    Reader r(esds);
    r.skip(4);  // version, flags
    const auto es = descriptor(r);
    if (!es || es->first != 0x03) {
        return false;
    }
    Reader e(es->second);
    e.skip(2);  // ES_ID
    const auto flags = e.read(1);
    if (flags & 0x80) {
        e.skip(2);  // the stream it depends on
    }
    if (flags & 0x40) {
        e.skip(e.read(1));  // a URL
    }
    if (flags & 0x20) {
        e.skip(2);  // OCR stream
    }
    const auto config = descriptor(e);
    if (!config || config->first != 0x04) {
        return false;
    }
    Reader c(config->second);
    const auto objectTypeIndication = c.read(1);
    c.skip(12);  // stream type, buffer size, bit rates
    if (objectTypeIndication == 0x69 || objectTypeIndication == 0x6B) {
        track.codec = Track::Codec::Mpeg;
        return !c.bad();
    }
    if (objectTypeIndication != 0x40 &&
        (objectTypeIndication < 0x66 || objectTypeIndication > 0x68)) {
        return false;
    }
    track.codec = Track::Codec::Aac;
    const auto specific = descriptor(c);
    return specific && specific->first == 0x05 && audioSpecificConfig(specific->second, track);
}

// The first sample entry of an stsd box, when it is MPEG-4 audio.
bool sampleDescription(Bytes stsd, Track& track) {
    Reader r(stsd);
    r.skip(8);  // version, flags, entry count
    bool ok = false;
    forEachBox(r.rest(), [&](const Box& entry) {
        if (entry.type == fourcc("mp4a")) {
            Reader a(entry.body);
            a.skip(8);  // reserved, data reference index
            const auto version = a.read(2);
            a.skip(18);  // the rest of the sound sample entry
            a.skip(version == 1 ? 16 : version == 2 ? 36 : 0);
            const auto esds = a.bad() ? std::nullopt : child(a.rest(), fourcc("esds"));
            ok = esds && elementaryStreamDescriptor(*esds, track);
        }
        return false;  // the first entry only
    });
    return ok;
}

std::optional<Track> soundTrack(Bytes trak) {
    const auto handler = find(trak, std::array{fourcc("mdia"), fourcc("hdlr")});
    if (!handler) {
        return std::nullopt;
    }
    Reader h(*handler);
    h.skip(8);  // version, flags, pre-defined
    if (h.u32() != fourcc("soun") || h.bad()) {
        return std::nullopt;
    }
    Track track;
    const auto header = child(trak, fourcc("tkhd"));
    if (!header) {
        return std::nullopt;
    }
    Reader t(*header);
    const auto version = t.read(1);
    t.skip(3 + (version == 1 ? 16 : 8));
    track.id = t.u32();
    if (const auto mdhd = find(trak, std::array{fourcc("mdia"), fourcc("mdhd")})) {
        Reader m(*mdhd);
        const auto v = m.read(1);
        m.skip(3 + (v == 1 ? 16 : 8));
        track.timescale = m.u32();
    }
    const auto stsd =
        find(trak, std::array{fourcc("mdia"), fourcc("minf"), fourcc("stbl"), fourcc("stsd")});
    if (t.bad() || !stsd || !sampleDescription(*stsd, track)) {
        return std::nullopt;
    }
    return track;
}

void appendAdtsHeader(const Track& track, std::size_t frameBytes, std::vector<std::uint8_t>& out) {
    const std::size_t length = frameBytes + 7;
    out.push_back(0xFF);
    out.push_back(0xF1);  // MPEG-4, no CRC
    out.push_back(static_cast<std::uint8_t>(track.profile << 6 | track.frequencyIndex << 2 |
                                            track.channels >> 2));
    out.push_back(static_cast<std::uint8_t>((track.channels & 3) << 6 | length >> 11));
    out.push_back(static_cast<std::uint8_t>(length >> 3));
    out.push_back(static_cast<std::uint8_t>((length & 7) << 5 | 0x1F));
    out.push_back(0xFC);
}

struct Fragment {
    std::uint64_t base = 0;  // where data offsets count from, in the segment
    std::uint32_t defaultDuration = 0;
    std::uint32_t defaultSize = 0;
};

// The samples of one trun box, appended to out. `next` is where the run's data starts
// when the box does not say, and is left after the run's last sample.
void trackRun(Bytes trun, const Fragment& fragment, const Track& track, Bytes segment,
              std::uint64_t& next, Audio& out, std::uint64_t& ticks, std::uint64_t& taken) {
    Reader r(trun);
    r.skip(1);
    const auto flags = static_cast<std::uint32_t>(r.read(3));
    const std::uint32_t count = r.u32();
    if (flags & 0x001) {
        const auto offset = static_cast<std::int32_t>(r.u32());
        const auto at = static_cast<std::int64_t>(fragment.base) + offset;
        if (at < 0) {
            return;
        }
        next = static_cast<std::uint64_t>(at);
    }
    if (flags & 0x004) {
        r.skip(4);  // first sample's flags
    }
    // Each sample is at least a byte of the segment or a field of this box: a count beyond
    // both is a lie, not a loop to run.
    const std::size_t most = std::min<std::size_t>(count, segment.size() + trun.size());
    for (std::size_t i = 0; i < most && !r.bad(); ++i) {
        const std::uint32_t duration = (flags & 0x100) ? r.u32() : fragment.defaultDuration;
        const std::uint32_t size = (flags & 0x200) ? r.u32() : fragment.defaultSize;
        r.skip(((flags & 0x400) ? 4 : 0) + ((flags & 0x800) ? 4 : 0));
        if (r.bad() || next > segment.size() || size > segment.size() - next) {
            return;
        }
        const Bytes sample = segment.subspan(static_cast<std::size_t>(next), size);
        const bool again = next < taken;  // bytes a sample before took: no file does that
        next += size;
        ticks += duration;
        const bool aac = track.codec == Track::Codec::Aac;
        if (size == 0 || again || (aac && size + 7 > 0x1FFF) ||
            out.bytes.size() + size + 7 > kMaxOutputBytes) {
            continue;  // nothing, or more than one ADTS frame can say
        }
        taken = next;
        if (aac) {
            appendAdtsHeader(track, size, out.bytes);
        }
        out.bytes.insert(out.bytes.end(), sample.begin(), sample.end());
        ++out.samples;
    }
}

void movieFragment(const Box& moof, std::size_t mdatData, const Track& track, Bytes segment,
                   Audio& out, std::uint64_t& ticks, std::uint64_t& taken) {
    forEachBox(moof.body, [&](const Box& traf) {
        if (traf.type != fourcc("traf")) {
            return true;
        }
        const auto tfhd = child(traf.body, fourcc("tfhd"));
        if (!tfhd) {
            return true;
        }
        Reader h(*tfhd);
        h.skip(1);
        const auto flags = static_cast<std::uint32_t>(h.read(3));
        const std::uint32_t id = h.u32();
        Fragment fragment{moof.start, track.defaultDuration, track.defaultSize};
        if (flags & 0x01) {
            fragment.base = h.read(8);
        }
        if (flags & 0x02) {
            h.skip(4);  // sample description index
        }
        if (flags & 0x08) {
            fragment.defaultDuration = h.u32();
        }
        if (flags & 0x10) {
            fragment.defaultSize = h.u32();
        }
        if (h.bad() || (id != track.id && track.id != 0)) {
            return true;
        }
        std::uint64_t next = mdatData;
        forEachBox(traf.body, [&](const Box& trun) {
            if (trun.type == fourcc("trun")) {
                trackRun(trun.body, fragment, track, segment, next, out, ticks, taken);
            }
            return true;
        });
        return true;
    });
}

}  // namespace

std::optional<Track> readInit(std::span<const std::uint8_t> init) {
    const auto moov = child(init, fourcc("moov"));
    if (!moov) {
        return std::nullopt;
    }
    std::optional<Track> track;
    forEachBox(*moov, [&](const Box& b) {
        if (b.type == fourcc("trak")) {
            track = soundTrack(b.body);
        }
        return !track;
    });
    if (!track) {
        return std::nullopt;
    }
    if (const auto mvex = child(*moov, fourcc("mvex"))) {
        forEachBox(*mvex, [&](const Box& b) {
            if (b.type != fourcc("trex")) {
                return true;
            }
            Reader r(b.body);
            r.skip(4);
            if (r.u32() != track->id) {
                return true;
            }
            r.skip(4);  // sample description index
            const std::uint32_t duration = r.u32();
            const std::uint32_t size = r.u32();
            if (!r.bad()) {
                track->defaultDuration = duration;
                track->defaultSize = size;
            }
            return false;
        });
    }
    return track;
}

Audio readSegment(const Track& track, std::span<const std::uint8_t> segment) {
    Audio out;
    std::uint64_t ticks = 0;
    std::uint64_t taken = 0;  // the end of the last sample passed on
    std::optional<Box> moof;
    forEachBox(segment, [&](const Box& b) {
        if (b.type == fourcc("moof")) {
            moof = b;
        } else if (b.type == fourcc("mdat") && moof) {
            // A run without a data offset starts at the data of the mdat after its moof.
            movieFragment(*moof, b.end - b.body.size(), track, segment, out, ticks, taken);
            moof.reset();
        }
        return true;
    });
    if (track.timescale > 0) {
        out.seconds = static_cast<double>(ticks) / track.timescale;
    }
    return out;
}

bool looksLikeBoxes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) {
        return false;
    }
    const std::uint32_t type = static_cast<std::uint32_t>(bytes[4]) << 24 |
                               static_cast<std::uint32_t>(bytes[5]) << 16 |
                               static_cast<std::uint32_t>(bytes[6]) << 8 | bytes[7];
    for (const std::uint32_t known :
         {fourcc("ftyp"), fourcc("styp"), fourcc("moof"), fourcc("sidx"), fourcc("emsg"),
          fourcc("moov"), fourcc("prft")}) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

}  // namespace velora::audio::mp4
