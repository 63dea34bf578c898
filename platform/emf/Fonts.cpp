// The part of the fonts that needs no cairo: the faces' base and the
// outlines of runs from their glyphs. Faces themselves come from the cairo
// library (platform/emf/cairo/CairoFonts.cpp).
#include "platform/emf/Fonts.h"

#include <cmath>

#include "platform/emf/CairoLibrary.h"

namespace emf {

FontFace::~FontFace() = default;

std::shared_ptr<const FontFace> FindFace(const LogFont& font) { return TheCairoLibrary().findFace(font); }

Path GlyphOutlines(const TextRun& run) {
  Path out;
  const std::shared_ptr<const FontFace>& face = run.font.resolved;
  const Matrix& size = run.glyphSpace;
  // Each glyph's exact outline, scaled and placed in double precision: the
  // device is where anything is rounded.
  if (face && IsFinite(size) && MeanScale(size) > 1e-3) {
    for (size_t i = 0; i < run.glyphs.size() && i < run.origins.size(); ++i) {
      const PointD& o = run.origins[i];
      if (!std::isfinite(o.x) || !std::isfinite(o.y)) continue;
      Path glyph = *face->Outline(run.glyphs[i]);
      Matrix place = size;
      place.dx = o.x;
      place.dy = o.y;
      glyph.Transform(place);
      out.Append(glyph);
    }
  }
  out.Append(run.decorations);
  return out;
}

}  // namespace emf

#if defined(__SANITIZE_ADDRESS__)
#define VEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEX_ASAN 1
#endif
#endif
#if defined(VEX_ASAN)
// fontconfig's configuration parser loses an allocation or two once per
// process (inside FcInit, none of ours); the leak checker of sanitizer
// builds is told so, for every program that loads this library (which
// loads fontconfig with the cairo library). It is here, not there: the
// checker looks for it when the process starts.
extern "C" VEX_EXPORT const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
