// The raster shadow of a vector plot: what has no vector form in the
// driver's callbacks (raster operations that read what is already on the
// page, alpha blending, transparent and masked bitmaps) is computed on a
// raster copy of the page that has seen every operation so far, and the
// affected rectangle of that copy is then plotted as a bitmap.
//
// The shadow covers the printable area at the device's resolution, or at a
// lower one when that would exceed maxPixels. It starts in the paper's
// colour.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/emf/Output.h"

namespace plot {

// A rectangle of pixels to plot: top row first, 0x00RRGGBB, covering dest
// (device dots, right and bottom excluded).
struct Piece {
  std::vector<uint32_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  RECT dest{};
};

// The piece averaged down by a factor (blocks of factor x factor pixels,
// the last ones smaller), covering the same destination.
Piece Reduced(const Piece& piece, int32_t factor);

class Shadow {
 public:
  Shadow(const RECT& bounds, uint32_t paper, uint64_t maxPixels);
  ~Shadow();
  Shadow(const Shadow&) = delete;
  Shadow& operator=(const Shadow&) = delete;

  bool Ok() const;
  // Takes operations in the plot's device space.
  emf::Output& Output();
  // The shadow's pixels over a rectangle of device dots (within bounds).
  Piece Take(const RECT& dots) const;

 private:
  RECT m_bounds;
  double m_scale = 1;
  int32_t m_width = 0, m_height = 0;
  std::vector<uint32_t> m_pixels;
  std::unique_ptr<emf::Output> m_raster;
  std::unique_ptr<emf::Output> m_scaled;
};

}  // namespace plot
