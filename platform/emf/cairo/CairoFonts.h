// The font faces of platform/emf/Fonts.h, found through fontconfig and
// opened through cairo's FreeType backend.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/emf/Fonts.h"

namespace emf {

class CairoFontFace final : public FontFace {
 public:
  ~CairoFontFace() override;

  // Valid while the face lives.
  cairo_font_face_t* CairoFace() const { return m_face; }

  uint32_t Glyph(char32_t c) const override;
  double Advance(uint32_t glyph) const override;
  std::shared_ptr<const Path> Outline(uint32_t glyph) const override;

 private:
  friend std::shared_ptr<const FontFace> FindCairoFace(const LogFont& font);
  CairoFontFace() = default;
  uint32_t CharGlyph(char32_t c) const;

  cairo_font_face_t* m_face = nullptr;
  cairo_scaled_font_t* m_measure = nullptr;  // at kMeasureSize, unhinted
  cairo_scaled_font_t* m_units = nullptr;    // one unit of the font's design a unit, unhinted
  double m_unitsPerEm = 0;
  mutable std::mutex m_outlineLock;
  mutable std::unordered_map<uint32_t, std::shared_ptr<const Path>> m_outlines;
  // The face keeps a symbol font's glyphs at its codes (as Standard Symbols
  // PS does), not at their characters.
  bool m_byCode = false;
};

// FindFace (platform/emf/Fonts.h); every face it gives is a CairoFontFace.
std::shared_ptr<const FontFace> FindCairoFace(const LogFont& font);

// The font options every scaled font of these faces is made with (unhinted
// outlines, grey smoothing): one set, so that cairo resolves each face once.
// Owned by the library; never destroy it.
const cairo_font_options_t* TextFontOptions();

}  // namespace emf
