#pragma once
// The cover as the desktop shows it (lock screen, media widgets): the decoded picture
// fitted into a square of kLargeCoverSide with its proportions kept, scaled by the same
// filtered resampler as the window's cover. A picture that already fits keeps its size.
//
// Thread: any; plain computation on the caller's thread.

#include <optional>

#include "cover/raster.h"

namespace velora::cover {

inline constexpr int kLargeCoverSide = 512;

// The size `width` x `height` takes inside a square of `side`: the longer edge becomes
// `side` unless it is shorter already; the other edge follows, at least 1.
struct CoverSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const CoverSize&, const CoverSize&) = default;
};
CoverSize fittedCoverSize(int width, int height, int side = kLargeCoverSide);

// `decoded` fitted as above, in RGB; nullopt for an empty picture or one the resampler
// refuses.
std::optional<Raster> largeCover(const Raster& decoded, int side = kLargeCoverSide);

}  // namespace velora::cover
