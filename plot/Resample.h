// Image resampling for the plot: the pixels a bitmap or a pattern brush's
// tiles become for a rectangle of dots, at about the resolution the page
// needs and no more.
//
// Pixels are read as GDI reads a source: whole pixels at integer image
// coordinates (floor of a position), black beyond the image. Every result
// is a grid over the destination rectangle whose pixels are sampled at
// their centres in device space (pixel centres on integers), so that the
// bitmap callback places it exactly there.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/emf/Output.h"

namespace plot {

// Pixels to plot: top row first, 0x00RRGGBB.
struct Pixels {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};

// The image's pixel at integer image coordinates; black outside.
uint32_t PixelAt(const emf::Image& image, int64_t x, int64_t y);

// An image drawn along the page's axes: the columns x rows source pixels
// from (x0, y0), mirrored as the drawing mirrors them; along an axis where
// they are more than the dots of dest, averaged down to one pixel a dot
// (a one-bit image keeps its two colours); every pixel xor flip.
Pixels AveragedPixels(const emf::Image& image, int64_t x0, int64_t y0, int64_t columns, int64_t rows, const RECT& dest,
                      bool mirrorX, bool mirrorY, uint32_t flip);

// An image drawn rotated or sheared (toDevice, whose inverse is toImage):
// resampled onto the page's axes over dest at no more than a pixel a dot,
// white where the grid pixel lies outside the source rectangle; every
// pixel xor flip.
Pixels ResampledPixels(const emf::Image& image, const emf::Matrix& toDevice, const emf::Matrix& toImage,
                       const emf::RectD& source, const RECT& dest, uint32_t flip);

// A pattern brush's tiles over dest: one pixel per tile pixel, or per dot
// where tiles are drawn smaller (tileSpace maps the tile to device space,
// toTile is its inverse).
Pixels TiledPixels(const emf::Image& tile, const emf::Matrix& tileSpace, const emf::Matrix& toTile, const RECT& dest);

}  // namespace plot
