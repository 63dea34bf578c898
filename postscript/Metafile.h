// The metafile request (callback slot 40, postscript/Callbacks.h) and the
// size of its off-screen raster.
#pragma once

#include <cstdint>

// The scale r of the off-screen raster for a w x h destination at b bits per
// pixel: 1 when w · h · b is at most 2^25, else sqrt(2^25 / (w · h · b)), so
// that the trunc(r w) x trunc(r h) bitmap holds at most 2^25 bits.
double MetafileRasterScale(int64_t w, int64_t h, int32_t b);
