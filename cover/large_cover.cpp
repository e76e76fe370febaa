/*
 * Fits a decoded picture into a square: fittedCoverSize computes the size, and largeCover either
 * converts a copy that already fits or resamples it into a new RGB raster.
 */
#include "cover/large_cover.h"

#include <algorithm>
#include <cstdint>

#include "cover/filters.h"
#include "cover/resampler.h"

namespace velora::cover {

CoverSize fittedCoverSize(int width, int height, int side) {
    const int longer = std::max(width, height);
    if (width <= 0 || height <= 0 || longer <= side) {
        // Non-positive sizes come back clamped to 0, which largeCover takes as an empty picture.
        return {std::max(width, 0), std::max(height, 0)};
    }
    const auto scaled = [&](int edge) {
        // Rounds to nearest in 64 bits. For example, 1000 x 600 into 512 gives (600*512+500)/1000
        // = 307, so 512 x 307.
        const auto s = (std::int64_t{edge} * side + longer / 2) / longer;
        return static_cast<int>(std::max<std::int64_t>(s, 1));
    };
    return {scaled(width), scaled(height)};
}

std::optional<Raster> largeCover(const Raster& decoded, int side) {
    const CoverSize size = fittedCoverSize(decoded.width(), decoded.height(), side);
    if (size.width == 0 || size.height == 0) {
        return std::nullopt;
    }
    Raster source = decoded;  // the resampler converts its source in place
    if (size.width == decoded.width() && size.height == decoded.height()) {
        source.convertToRgb24();
        return source;
    }
    Raster large(size.width, size.height, PixelFormat::Rgb24);
    try {
        ResampleBitmap(source, large, MitchellFilter, 2.0f);
    } catch (const ResampleError&) {
        return std::nullopt;
    }
    return large;
}

}  // namespace velora::cover
