/*
 * Serves generated cover pictures and an image-search result page on the simulator's Server, and
 * encodes JPEGs with libjpeg. Every cover comes from coverFor, which hashes a name with FNV-1a
 * into a seed and draws a record sleeve from it, so a given name always yields the same picture.
 * The constructor registers the routes. The search route can first hold each request for the delay
 * set by setSearchDelay. While it does, it counts held, most-held and abandoned requests in
 * atomics that other threads read. The baseline and progressive encoders share encode().
 */
#include "sim/cover_service.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

// clang-format off
#include <cstdio>  // jpeglib.h uses FILE without declaring it
#include <jpeglib.h>
// clang-format on

#include "sim/guide_feeds.h"

namespace velora::sim {

namespace {

constexpr int kCoverSize = 300;

uint32_t hashOf(const std::string& text) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : text) {
        h = (h ^ c) * 16777619u;
    }
    return h;
}

// The shift picks the byte: 16 gives red, 8 green and 0 blue.
uint8_t channel(uint32_t colour, int shift) {
    return static_cast<uint8_t>((colour >> shift) & 0xFF);
}

uint32_t mix(uint32_t a, uint32_t b, double t) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        // Each channel is interpolated on its own and rounded. For example, channels 0x40 and 0xC0
        // at t = 0.5 give 0x80.
        const double v = channel(a, shift) * (1 - t) + channel(b, shift) * t;
        out |= static_cast<uint32_t>(std::lround(v)) << shift;
    }
    return out;
}

// A record sleeve: a diagonal wash between two colours of the seed, a dark disc with
// grooves and a label in a third colour.
uint32_t sleevePixel(int x, int y, uint32_t seed) {
    // OR-ing a bit that the mask clears sets that bit in every channel. That gives ranges of
    // 0x40..0xFF for the wash start, 0x20..0xBF for its end and 0x60..0xFF for the label.
    const uint32_t from = 0x404040u | (seed & 0xBFBFBFu);
    const uint32_t to = 0x202020u | ((seed >> 7) & 0x9F9F9Fu);
    const uint32_t label = 0x606060u | ((seed * 2654435761u) & 0x9F9F9Fu);
    const double cx = x - kCoverSize * 0.5;
    const double cy = y - kCoverSize * 0.5;
    const double r = std::sqrt(cx * cx + cy * cy);
    // Rings from the centre at 150, 150: a dark hole under radius 4, the label under 24, and the
    // disc under 120, with a groove line every 6 pixels of radius. The diagonal wash lies outside
    // them.
    if (r < 24) {
        return r < 4 ? 0x101010u : label;
    }
    if (r < 120) {
        const bool groove = static_cast<int>(r) % 6 == 0;
        return groove ? 0x2A2A2Au : 0x141414u;
    }
    // t runs from 0 at the top-left corner to 598 / 600 at the bottom-right one.
    return mix(from, to, (x + y) / (2.0 * kCoverSize));
}

Response jpegResponse(std::string body) {
    return Response::text(std::move(body), "image/jpeg");
}

// The rest of the request path after `prefix`, percent-decoded.
std::string nameAfter(const HttpRequest& request, const std::string& prefix) {
    // Decoding means "A%20B.JPG" arrives as "A B.JPG".
    return percentDecode(std::string_view(request.path).substr(prefix.size()));
}

unsigned pngPixel(int x, int, int) {
    // Only x matters: the first 35 columns are red and the rest blue.
    return x < 35 ? 0xC03030u : 0x3030C0u;
}

}  // namespace

namespace {

// A baseline JPEG, or a progressive one written by `scans` when it is not empty.
std::string encode(int width, int height, int channels,
                   const std::function<void(int y, uint8_t* row)>& fillRow, int quality,
                   const std::vector<jpeg_scan_info>& scans) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = channels;
    // One channel encodes as grey and four as CMYK; any other count is treated as RGB.
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults resets quality and scans, so it must come before both are set.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (!scans.empty()) {
        // libjpeg keeps this pointer until jpeg_finish_compress, and `scans` outlives the whole
        // call.
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    // One row buffer of width × channels samples is refilled and written for each scanline.
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * channels);
    for (int y = 0; y < height; ++y) {
        fillRow(y, row.data());
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    // jpeg_mem_dest allocated the buffer with malloc, so it is copied out first and then released
    // with std::free.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace

std::string encodeJpeg(int width, int height, int channels,
                       const std::function<void(int y, uint8_t* row)>& fillRow, int quality) {
    return encode(width, height, channels, fillRow, quality, {});
}

std::string encodeProgressiveGreyJpeg(int width, int height, int refinementBits) {
    // DC in one scan, then every AC coefficient on its own: a first scan of its top bits
    // and one refinement scan for each of the `refinementBits` bits below.
    std::vector<jpeg_scan_info> scans{{1, {0}, 0, 0, 0, 0}};
    for (int k = 1; k < 64; ++k) {
        // With refinementBits 2, coefficient k gets (k,k,0,2), then (k,k,2,1) and (k,k,1,0). With
        // the DC scan that makes 1 + 63 × 3 = 190 scans.
        scans.push_back({1, {0}, k, k, 0, refinementBits});
        for (int bit = refinementBits; bit > 0; --bit) {
            scans.push_back({1, {0}, k, k, bit, bit - 1});
        }
    }
    return encode(
        width, height, 1,
        [width](int y, uint8_t* row) {
            for (int x = 0; x < width; ++x) {
                row[x] = static_cast<uint8_t>((x * 7) ^ (y * 13));  // every coefficient busy
            }
        },
        95, scans);
}

std::string CoverService::coverFor(const std::string& name) {
    const uint32_t seed = hashOf(name);
    // Each pixel's red, green and blue bytes go into row[x*3] to row[x*3+2].
    return encodeJpeg(kCoverSize, kCoverSize, 3, [seed](int y, uint8_t* row) {
        for (int x = 0; x < kCoverSize; ++x) {
            const uint32_t p = sleevePixel(x, y, seed);
            for (int c = 0; c < 3; ++c) {
                row[x * 3 + c] = channel(p, 16 - 8 * c);
            }
        }
    });
}
void CoverService::setSearchDelay(std::chrono::milliseconds delay) {
    m_searchDelayMs = delay.count();
}

int CoverService::searchesHeld() const {
    return m_held.load();
}

int CoverService::mostSearchesHeld() const {
    return m_mostHeld.load();
}

int CoverService::searchesAbandoned() const {
    return m_abandoned.load();
}

CoverService::CoverService(Server& server) : m_server(server) {
    server.route("/images", [this](const HttpRequest& request, Connection& c) {
        // A delay of 0 answers at once. A negative delay, kSilent, waits up to a day for the
        // client to close and then never answers. A positive delay answers after it runs out,
        // unless the client closed first or the server is stopping.
        if (const long long delay = m_searchDelayMs.load(); delay != 0) {
            const int held = ++m_held;
            // On failure compare_exchange_weak reloads `most`, so the loop ends once this count is
            // recorded or a larger one already is.
            for (int most = m_mostHeld.load(); held > most;) {
                if (m_mostHeld.compare_exchange_weak(most, held)) {
                    break;
                }
            }
            const auto wait = delay < 0 ? std::chrono::milliseconds(std::chrono::hours(24))
                                        : std::chrono::milliseconds(delay);
            const bool gone = c.waitForPeerClose(wait);
            m_abandoned += gone ? 1 : 0;
            --m_held;
            if (gone || delay < 0 || c.stopping()) {
                c.closeAfterHandler();
                return;
            }
        }
        const std::string query = request.queryValue("q").value_or("");
        const std::string title = percentDecode(query);
        const std::string thumbnail =
            m_server.url("/covers/search/" + std::to_string(hashOf(title)) + ".jpg");
        c.respond(Response::text("<!doctype html><html><head><title>" + title +
                                     " - Görsel Arama</title></head><body>\n"
                                     "<div class=\"result\"><a href=\"/imgres?q=" +
                                     query + "\"><img width=\"70\" height=\"70\" src=" + thumbnail +
                                     ":http://origin.example/" + query +
                                     "></a></div>\n"
                                     "</body></html>\n",
                                 "text/html; charset=utf-8"));
    });
    // `prefix` is a fresh string on each pass and is captured by value, so each handler keeps its
    // own copy after the loop ends.
    for (const std::string prefix : {"/covers/search/", "/covers/title/"}) {
        server.routePrefix(prefix, [prefix](const HttpRequest& request, Connection& c) {
            c.respond(jpegResponse(coverFor(nameAfter(request, prefix))));
        });
    }
    server.routePrefix("/covers/artist/", [](const HttpRequest& request, Connection& c) {
        const std::string file = nameAfter(request, "/covers/artist/");
        // The check is case-sensitive, so "Band.jpg" is not found. "Band.JPG" draws the cover for
        // "Band".
        if (file == ".JPG" || !file.ends_with(".JPG")) {
            c.respond(Response::error(404, "Not Found"));
            return;
        }
        c.respond(jpegResponse(coverFor(file.substr(0, file.size() - 4))));
    });
    server.route("/covers/fault/picture.png", [](const HttpRequest&, Connection& c) {
        c.respond(Response::text(encodePng(70, 70, pngPixel, 0), "image/png"));
    });
    server.route("/covers/fault/truncated.jpg", [](const HttpRequest&, Connection& c) {
        const std::string whole = coverFor("truncated");
        // Integer arithmetic keeps the first 60 % of the bytes. For example, a 20 000-byte cover
        // is cut to 12 000.
        c.respond(jpegResponse(whole.substr(0, whole.size() * 6 / 10)));
    });
}

std::string CoverService::titleMode(const Server& server) {
    // The mode is its letter prefix followed directly by the full address of the route.
    return "w-" + server.url("/covers/title/");
}

std::string CoverService::artistMode(const Server& server) {
    return "f-" + server.url("/covers/artist/");
}

}  // namespace velora::sim
