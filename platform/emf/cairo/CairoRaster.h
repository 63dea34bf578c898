// The cairo drawing behind platform/emf/RasterOutput.h: straight into a
// 32-bit pixel buffer (a DIB section's memory), GDI-like: no smoothing of
// shape edges (pixel centres decide, as GDI fills), smoothed text, and the
// binary and ternary raster operations computed bitwise on the pixels.
//
// Contracts: the buffer outlives the output; pixels are 0x00RRGGBB words
// (the reserved byte is left to cairo); rows are in memory order, bottom-up
// when bottomUp is set. Nothing outside width x height is ever touched.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "platform/emf/Output.h"

namespace emf {

class CairoRaster final : public Output {
 public:
  CairoRaster(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool bottomUp);
  ~CairoRaster() override;
  CairoRaster(const CairoRaster&) = delete;
  CairoRaster& operator=(const CairoRaster&) = delete;

  // False when cairo could not be set up over the buffer; drawing then does nothing.
  bool Ok() const { return m_cr != nullptr; }

  RECT DeviceBounds() const override { return {0, 0, m_width, m_height}; }
  void SetClip(const Clip& clip) override;
  void FillPath(const Path& path, FillRule rule, const Brush& brush, uint32_t rop2) override;
  void StrokePath(const Path& path, const Pen& pen, uint32_t rop2) override;
  void DrawImage(const ImageDraw& draw) override;
  void DrawText(const TextRun& run) override;

 private:
  void ApplyClip(cairo_t* cr) const;
  // Paints the shape that draw() makes onto cr through the raster operation.
  template <typename Draw>
  void WithRop2(uint32_t rop2, const RectD& deviceBounds, Draw&& draw);
  uint32_t* PixelAt(int32_t x, int32_t y) const;
  // A8 mask of the clip over [left, right) x [top, bottom); empty when unclipped.
  std::vector<uint8_t> ClipMask(int32_t left, int32_t top, int32_t right, int32_t bottom) const;

  uint8_t* m_pixels;
  int32_t m_width, m_height, m_stride;
  bool m_bottomUp;
  cairo_matrix_t m_base;  // device space (pixel centres on integers) to surface space
  cairo_surface_t* m_surface = nullptr;
  cairo_t* m_cr = nullptr;
  Clip m_clip;
};

}  // namespace emf
