// Fonts for metafile text: a LOGFONT's face found through fontconfig,
// opened once per process through cairo's FreeType backend. All of that is
// in the cairo library (platform/emf/CairoLibrary.h), loaded at the first
// face looked for: a drawing without text never loads it.
//
// The face is the one fontconfig finds for the family the drawing names,
// when that is the family itself or one of the families fontconfig holds
// for metric-compatible with it (Liberation Sans for Arial, Nimbus Sans for
// Helvetica, Standard Symbols PS for Symbol: text then keeps the widths it
// was laid out with). Otherwise a generic face stands in: by what is known
// of the named face, else by the LOGFONT's pitch and family bits, else the
// face fontconfig chose. The symbol fonts (platform/emf/SymbolFonts.h) that
// are not installed are drawn with the face that has most of their
// characters.
//
// Contracts:
// - FindFace gives a face whenever the cairo library loads (else it throws
//   std::runtime_error, saying why): without any matching font, a face
//   whose glyph lookups all fail, so text is laid out but draws nothing.
// - Faces are cached for the life of the process and shared; their cairo
//   font face stays valid while the FontFace lives.
// - Thread-safe: fontconfig and the cache are used under one lock, each
//   face's outlines under its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/emf/Output.h"
#include "platform/emf/SymbolFonts.h"

namespace emf {

// LOGFONTW as the metafile carries it.
struct LogFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 1;  // DEFAULT_CHARSET
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  std::u16string face;
};

// A face as the player and the outputs see it; the cairo library makes
// them, and its raster output draws them through their cairo face.
class FontFace {
 public:
  virtual ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const Font& Info() const { return m_info; }
  // Metrics in em units (the em square is 1): GDI's cell ascent and descent
  // (both positive), average character width, underline and strike-out.
  double Ascent() const { return m_ascent; }
  double Descent() const { return m_descent; }
  double AverageWidth() const { return m_averageWidth; }
  double UnderlinePosition() const { return m_underlinePosition; }  // below the baseline, positive down
  double UnderlineThickness() const { return m_underlineThickness; }
  double StrikeOutPosition() const { return m_strikeOutPosition; }  // above the baseline
  // The face has a symbol character map (its glyphs at U+F020..U+F0FF).
  bool Symbol() const { return m_symbol; }
  // The symbol font the drawing asked for, kNone for text fonts.
  SymbolSet Symbols() const { return m_symbolSet; }

  // The glyph for a text unit, 0 when the face has none. In a symbol font
  // the unit is the font's code (platform/emf/SymbolFonts.h).
  virtual uint32_t Glyph(char32_t c) const = 0;
  // The advance of a glyph in em units.
  virtual double Advance(uint32_t glyph) const = 0;
  // The outline of a glyph in em units (the em square is 1, y down, the
  // origin on the baseline), unhinted at the face's own units, where it is
  // exact: scaled from there it stays exact at any size. Empty for a glyph
  // the face has not.
  virtual std::shared_ptr<const Path> Outline(uint32_t glyph) const = 0;

 protected:
  FontFace() = default;

  Font m_info;
  double m_ascent = 0.9, m_descent = 0.2, m_averageWidth = 0.5;
  double m_underlinePosition = 0.1, m_underlineThickness = 0.05, m_strikeOutPosition = 0.3;
  bool m_symbol = false;
  SymbolSet m_symbolSet = SymbolSet::kNone;
};

std::shared_ptr<const FontFace> FindFace(const LogFont& font);

// The outlines of a run's glyphs (and its decorations) in device space.
Path GlyphOutlines(const TextRun& run);

}  // namespace emf
