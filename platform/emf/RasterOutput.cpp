#include "platform/emf/RasterOutput.h"

#include "platform/emf/CairoLibrary.h"

namespace emf {

RasterOutput::RasterOutput(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool bottomUp)
    : m_width(width), m_height(height),
      m_drawing(TheCairoLibrary().makeRaster(pixels, width, height, stride, bottomUp)) {}

// The drawing's end flushes cairo's work into the pixels.
RasterOutput::~RasterOutput() = default;

void RasterOutput::SetClip(const Clip& clip) {
  if (m_drawing) m_drawing->SetClip(clip);
}

void RasterOutput::FillPath(const Path& path, FillRule rule, const Brush& brush, uint32_t rop2) {
  if (m_drawing) m_drawing->FillPath(path, rule, brush, rop2);
}

void RasterOutput::StrokePath(const Path& path, const Pen& pen, uint32_t rop2) {
  if (m_drawing) m_drawing->StrokePath(path, pen, rop2);
}

void RasterOutput::DrawImage(const ImageDraw& draw) {
  if (m_drawing) m_drawing->DrawImage(draw);
}

void RasterOutput::DrawText(const TextRun& run) {
  if (m_drawing) m_drawing->DrawText(run);
}

}  // namespace emf
