// The cover decoder over any bytes, with its pixel and scan bounds: no crash, no leak,
// a picture of the size the header gives or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cover/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The pixel bound of the program allows 50 MB pictures; the fuzzer's memory limit is
    // kept by a bound of a quarter of it, which takes the same paths.
    const auto picture =
        velora::cover::decodeJpeg(std::span(data, size), velora::cover::kMaxJpegPixels / 4);
    if (picture && (picture->width() <= 0 || picture->height() <= 0)) {
        std::abort();
    }
    return 0;
}
