#pragma once
// JPEG pictures from memory, at full size, into a raster.

#include <cstdint>
#include <optional>
#include <span>

#include "cover/raster.h"

namespace velora::cover {

// Larger pictures are refused before any pixel is decoded. A cover is shown at 70 x 70;
// the largest covers in circulation are about 4000 x 4000, so 4096 x 4096 keeps every
// real one while bounding what one file from a server can cost (about 50 MB of pixels).
inline constexpr std::uint64_t kMaxJpegPixels = 4096ull * 4096;

// Progressive pictures are refused once they start scan number kMaxJpegScans + 1. Real
// encoders write about 10 scans; every scan costs a pass over the whole picture, so a
// file of thousands of tiny scans would otherwise take minutes to decode.
inline constexpr int kMaxJpegScans = 64;

// Decodes `data` as a JPEG. Greyscale pictures come back as Gray8, everything else as
// Rgb24 (red, green, blue). nullopt for data that is not a JPEG, a JPEG the library
// refuses or only warns about (a file cut short decodes to grey with a warning), and
// a picture of more than `maxPixels` pixels, and one of more than kMaxJpegScans scans.
// Never ends the process; any thread.
std::optional<Raster> decodeJpeg(std::span<const std::uint8_t> data,
                                 std::uint64_t maxPixels = kMaxJpegPixels);

}  // namespace velora::cover
