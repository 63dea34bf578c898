// The raster output of the metafile player: cairo drawing straight into a
// 32-bit pixel buffer (a DIB section's memory), GDI-like: no smoothing of
// shape edges (pixel centres decide, as GDI fills), smoothed text, and the
// binary and ternary raster operations computed bitwise on the pixels. The
// drawing is the cairo library's (platform/emf/CairoLibrary.h), which the
// first raster output loads.
//
// Contracts: the buffer outlives the output; pixels are 0x00RRGGBB words
// (the reserved byte is left to cairo); rows are in memory order, bottom-up
// when bottomUp is set. Nothing outside width x height is ever touched.
// The constructor throws std::runtime_error, saying why, when the cairo
// library does not load.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/emf/Output.h"

namespace emf {

class RasterOutput : public Output {
 public:
  RasterOutput(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool bottomUp);
  ~RasterOutput() override;
  RasterOutput(const RasterOutput&) = delete;
  RasterOutput& operator=(const RasterOutput&) = delete;

  // False when cairo could not be set up over the buffer; drawing then does nothing.
  bool Ok() const { return m_drawing != nullptr; }

  RECT DeviceBounds() const override { return {0, 0, m_width, m_height}; }
  void SetClip(const Clip& clip) override;
  void FillPath(const Path& path, FillRule rule, const Brush& brush, uint32_t rop2) override;
  void StrokePath(const Path& path, const Pen& pen, uint32_t rop2) override;
  void DrawImage(const ImageDraw& draw) override;
  void DrawText(const TextRun& run) override;

 private:
  int32_t m_width, m_height;
  std::unique_ptr<Output> m_drawing;  // the cairo library's; null when not Ok
};

}  // namespace emf
