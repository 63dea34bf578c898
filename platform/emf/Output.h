// What the metafile player draws into: a small set of operations in device
// space, for raster outputs (cairo, platform/emf/RasterOutput.h) and vector
// outputs (the host's plot engine) alike.
//
// Contracts:
// - Device space: the output's own units (pixels, or a plotter's dots), y
//   down. Points are in GDI's convention: integer coordinates are pixel
//   centres. Region rectangles cover pixels: (l, t, r, b) is the pixels
//   l..r-1 by t..b-1, that is the area from l - 1/2 to r - 1/2.
// - Every call is self-contained: the player hands the full pen, brush or
//   font with each shape, and calls SetClip before the first drawing and
//   whenever the clip changed. Objects handed by reference are valid for the
//   call only; images are shared and may be kept.
// - Raster operations other than a plain copy (rop2 != R2_COPYPEN, image
//   rop != SRCCOPY) have no vector form: a vector output may rasterise them
//   or draw them as plain copies.
// - Colours may be translucent (Brush::alpha, the gaps' alpha, patterns with
//   patternAlpha) and brushes may be gradients (EMF+ drawings): these have
//   no vector form either; a vector output draws an opaque solid colour as
//   vector and rasterises the rest. Brush::smooth asks for anti-aliased
//   edges where an output can draw them (a raster output); GDI's own
//   drawing never sets it.
// - The player never calls an output from two threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/emf/Geometry.h"
#include "platform/win/WinTypes.h"

namespace emf {

class FontFace;

// 32-bit pixels, top row first, each 0xAARRGGBB. Without hasAlpha the alpha
// byte means nothing (opaque); with it, colours are premultiplied by it (as
// AlphaBlend sources are) or straight, as premultiplied says.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
  bool premultiplied = true;
  std::vector<uint32_t> pixels;
  // For one-bit images: 1 where the pixel was a 1 bit (raster operations on
  // monochrome sources work on bits), empty otherwise.
  std::vector<uint8_t> bits;
  // For partly drawn (run-length) bitmaps: 0 where nothing is to be drawn.
  std::vector<uint8_t> drawn;
};
using ImagePtr = std::shared_ptr<const Image>;

enum class FillRule { kEvenOdd, kNonZero };  // ALTERNATE, WINDING

// A linear gradient: colour stops along the x axis of its own space, from 0
// (the start) to 1 (the end), the same along y.
struct Gradient {
  struct Stop {
    double offset = 0;
    uint32_t argb = 0xFF000000;  // 0xAARRGGBB, straight alpha
  };
  std::vector<Stop> stops;       // at least one, offsets rising from 0 to 1
  enum class Extend { kPad, kRepeat, kReflect };
  Extend extend = Extend::kRepeat;
  Matrix space;                  // gradient space to device space
};

struct Brush {
  enum class Kind { kNull, kSolid, kHatch, kPattern, kLinearGradient };
  Kind kind = Kind::kSolid;
  COLORREF color = 0;                 // solid and hatch lines
  uint32_t hatch = 0;                 // HS_* for kHatch
  std::optional<COLORREF> background; // kHatch: the gaps, when the background mode is opaque
  ImagePtr pattern;                   // kPattern: tiled in device pixels, colours resolved
  // Maps the tile's pixel grid (8 x 8 for hatches, the pattern's own size)
  // to device space; its translation is the brush origin. Pattern tiles
  // keep the size they had on the metafile's reference device (averaged
  // down to about a device pixel a tile pixel where they are finer than
  // that); hatch tiles are never finer than on a 96 dpi screen.
  Matrix tileSpace;
  uint8_t alpha = 255;                // opacity of color
  uint8_t backgroundAlpha = 255;      // opacity of background
  bool patternAlpha = false;          // kPattern: the image's own alpha applies
  bool smoothPattern = false;         // kPattern: interpolated, not nearest pixel
  std::shared_ptr<const Gradient> gradient;  // kLinearGradient
  bool smooth = false;                // anti-aliased edges

  // Whether what the brush paints lets what lies under it show through, or
  // is a gradient: what a vector output has to rasterise.
  bool RasterOnly() const {
    switch (kind) {
      case Kind::kNull: return false;
      case Kind::kSolid: return alpha != 255;
      case Kind::kHatch: return alpha != 255 || (background && backgroundAlpha != 255);
      case Kind::kPattern: return patternAlpha;
      case Kind::kLinearGradient: return true;
    }
    return false;
  }
};

struct Pen {
  enum class Cap { kRound, kSquare, kFlat };
  enum class Join { kRound, kBevel, kMiter };
  // Pen space: the units of width and dashes. penSpace maps it to device
  // space without translation; for cosmetic pens it is the identity.
  bool cosmetic = true;     // one device pixel wide whatever the transform
  double width = 1;         // in pen space; geometric pens of width 0 are cosmetic
  Matrix penSpace;
  std::vector<double> dashes;  // on, off, on, ... in pen space; empty: solid
  std::optional<COLORREF> gapColor;  // cosmetic dashes with an opaque background
  Cap cap = Cap::kRound;
  Join join = Join::kRound;
  double miterLimit = 10;
  Brush paint;              // what the stroke is painted with (solid colour mostly)

  double DeviceWidth() const { return cosmetic ? 1.0 : width * MeanScale(penSpace); }
};

// A font as the metafile asked for it and as it was found.
struct Font {
  std::u16string face;       // the face name the metafile asked for
  std::string file;          // the font file fontconfig found ("" when none)
  int32_t faceIndex = 0;     // face inside the file
  std::string family;        // the family found
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  uint8_t charSet = 0;
  std::shared_ptr<const FontFace> resolved;  // the face the glyph indices belong to (platform/emf/Fonts.h)
};

// One run of text: glyphs placed in device space.
struct TextRun {
  Font font;
  std::u16string text;            // the characters, for outputs that write text
  std::vector<uint32_t> glyphs;   // glyph indices in the font file's face
  std::vector<PointD> origins;    // device baseline origin of each glyph
  // Maps glyph space (the font's em square is 1 unit, y down) to device
  // space, without translation: size, escapement, and the logical-to-device
  // transform where it applies to text.
  Matrix glyphSpace;
  COLORREF color = 0;
  // Underline and strike-out bars, device space, filled with color.
  Path decorations;
};

struct ImageDraw {
  ImagePtr image;
  // The part drawn, in image pixels (top-left origin, right and bottom
  // excluded), within the image.
  RectD source;
  // Maps image pixel coordinates (edges: pixel (0, 0) covers [0, 1]²) to
  // device space; the source rectangle lands where the record's destination
  // lies.
  Matrix toDevice;
  uint32_t rop = SRCCOPY;      // ternary raster operation, 0x00CC0020 and the like
  Brush pattern;               // for operations that use the brush
  bool smooth = false;         // HALFTONE: average or interpolate, else nearest pixel
  // AlphaBlend: constant alpha (255 = none) and whether the image's own
  // alpha (premultiplied in the record's sense) applies.
  uint8_t constantAlpha = 255;
  bool perPixelAlpha = false;
  bool alphaBlend = false;
  std::optional<COLORREF> transparent;  // TransparentBlt: source pixels of this colour are skipped
  // MaskBlt: where the mask (same pixel grid as the source) has a 0 bit the
  // background operation applies instead of rop.
  ImagePtr mask;
  Matrix maskFromSource;       // source pixel coordinates to mask pixel coordinates
  uint32_t backgroundRop = 0;
  COLORREF textColor = 0;      // colours that one-bit sources take on colour destinations
  COLORREF bkColor = 0x00FFFFFF;
};

// The clip: the intersection of a region of rectangles (absent: no limit)
// and of each path (filled by its rule).
struct Clip {
  bool unlimited = true;           // no rectangles: only the paths limit
  std::vector<RECT> rects;         // disjoint, device pixels (see above), when !unlimited
  struct Area {
    Path path;
    FillRule rule = FillRule::kNonZero;
  };
  std::vector<std::shared_ptr<const Area>> paths;  // device space; shared, never changed
  bool Empty() const { return !unlimited && rects.empty(); }
};

class Output {
 public:
  virtual ~Output() = default;

  // The device area the output covers; the player never needs to rasterise
  // beyond it.
  virtual RECT DeviceBounds() const = 0;

  virtual void SetClip(const Clip& clip) = 0;
  // rop2 is one of R2_BLACK .. R2_WHITE (R2_COPYPEN: plain painting).
  virtual void FillPath(const Path& path, FillRule rule, const Brush& brush, uint32_t rop2) = 0;
  virtual void StrokePath(const Path& path, const Pen& pen, uint32_t rop2) = 0;
  // Strokes each figure of path as a stroke of its own, one after the
  // other, exactly as StrokePath would one figure at a time (each figure
  // has its caps, its dashes start anew): how the player hands over line
  // records that follow each other with the same pen. An output that can
  // take them together overrides this.
  virtual void StrokeEach(const Path& path, const Pen& pen, uint32_t rop2) {
    Path figure;
    ForEachFigure(path, figure, [&](const Path& one) { StrokePath(one, pen, rop2); });
  }
  virtual void DrawImage(const ImageDraw& draw) = 0;
  virtual void DrawText(const TextRun& run) = 0;
};

}  // namespace emf
