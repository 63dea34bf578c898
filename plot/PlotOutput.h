// The plot engine's vector output: the metafile player's device-space
// operations turned into the primitives of a driver's device callbacks.
//
// In: paths, pens, brushes, clips, images and text runs in device dots (the
// driver's resolution, origin at the top-left of the printable area). Out:
// pen and brush selections, polylines (left for the driver to join where
// they connect), polygons and Bézier curves, path brackets with their fill
// rule, clip lists, and bitmaps through the bitmap callback.
//
// How each operation maps:
// - Strokes select a pen record made from the pen (line style with its user
//   dashes in dots, width in dots for geometric pens, caps, joins, colour)
//   and draw each figure as one polyline, or as one Bézier call when it has
//   curves (straight pieces then become curves with their control points at
//   their ends, so a figure never breaks into pieces).
// - Fills: the driver fills with the pen's colour, so a fill first selects
//   a pen of the brush's colour. One figure of straight lines is a polygon;
//   anything else a path bracket. Hatch brushes become hatch lines cut to
//   the shape; pattern brushes a bitmap of the tiles clipped to the shape.
// - Clips become the driver's clip lists: the region's rectangles as one
//   clip path, each clip path of the player as another. The driver clips by
//   the non-zero rule, so outlines of an even-odd path are oriented by their
//   nesting first.
// - The page: once something would mark beyond the printable area (bounds),
//   every clip from then on holds the page's outline as well (a clip that
//   lies inside the page needs none), so nothing is painted outside the
//   plot's own bounding box. A drawing that stays on its page gets no clip
//   it did not ask for.
// - Text becomes the filled outlines of its glyphs, so a page needs no fonts.
// - Bitmaps are cut to the part drawn and plotted through the bitmap
//   callback, bottom-up 32-bit; rotated ones are resampled onto the page's
//   axes and clipped to their parallelogram. Pixels of one colour become a
//   filled rectangle, pixels of white and one other colour a one-bit image
//   through the raster-image callback.
// - What has no vector form (raster operations that read the page, alpha
//   blending, translucent colours and gradients of EMF+ drawings,
//   transparent and masked bitmaps) is computed on a raster shadow of the
//   page. A raster operation whose result over the blank paper has a
//   vector form (an XOR pen over white is a line in the pen's inverse, an
//   image ANDed onto white is the image) is plotted as that form where it
//   gets at least half the dots it changes right; the dots the plot then
//   still owes, or all those the operation changed, are plotted from the
//   shadow later, as a few rectangles around them: when a vector operation
//   comes to lie over them, or at the end. The shadow is made when the
//   first such operation comes, by replaying the drawing up to it; without
//   a way to replay, those operations are drawn as plain copies.
// Never: a callback the driver would refuse for its arguments (too few
// points, a first figure in a bracket that cannot be filled), a coordinate
// that overflows a dot, or an all-zero dash pattern.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/emf/Output.h"
#include "plot/PlotDevice.h"
#include "plot/PlotGeometry.h"
#include "plot/PlotInk.h"
#include "plot/PlotShadow.h"

namespace plot {

struct PlotOutputOptions {
  // The printable area in device dots.
  RECT bounds{0, 0, 0, 0};
  // The colour the page starts in under the drawing (0x00BBGGRR).
  uint32_t paper = 0x00FFFFFF;
  // Curves are flattened this finely (dots) where the driver needs lines.
  double flatness = 0.25;
  // Plays the drawing from its start into another output, its first
  // `operations` operations and no more; the way a raster shadow catches up
  // when the first operation that needs one arrives.
  std::function<void(emf::Output& target, uint64_t operations)> replay;
  // The shadow keeps the device's resolution up to this many pixels (a
  // coarser one would turn fine hatches and patterns into moiré).
  uint64_t maxShadowPixels = uint64_t{1} << 24;
  // Raster pieces are averaged down by this factor (1: every dot).
  int32_t pieceReduction = 1;
  // Told the number of operations so far, every so often.
  std::function<void(uint64_t)> progress;
  // Clip to the page when the drawing reaches beyond it.
  bool clipToPage = true;
};

class VEX_EXPORT PlotOutput final : public emf::Output {
 public:
  PlotOutput(PlotDevice& device, PlotOutputOptions options);
  ~PlotOutput() override;
  PlotOutput(const PlotOutput&) = delete;
  PlotOutput& operator=(const PlotOutput&) = delete;

  RECT DeviceBounds() const override { return m_options.bounds; }
  void SetClip(const emf::Clip& clip) override;
  void FillPath(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush, uint32_t rop2) override;
  void StrokePath(const emf::Path& path, const emf::Pen& pen, uint32_t rop2) override;
  void StrokeEach(const emf::Path& path, const emf::Pen& pen, uint32_t rop2) override;
  void DrawImage(const emf::ImageDraw& draw) override;
  void DrawText(const emf::TextRun& run) override;

  // Plots what is still waiting (raster pieces); the engine calls it once
  // the drawing has been played, before the page ends.
  void Finish();

  struct Tally {
    uint64_t operations = 0;
    uint64_t bitmaps = 0;       // bitmap and raster-image callbacks made
    uint64_t rasterPieces = 0;  // pieces of the shadow plotted
    uint64_t imagesLeftOut = 0; // images with more source pixels than a plot resamples
  };
  const Tally& Counts() const { return m_counts; }
  // Whether the plot reached beyond the page and was clipped to it.
  bool ClippedToPage() const { return m_clipToPage; }

  // The pen record a pen becomes, in a colour (0x00BBGGRR).
  static PenRecord MakePen(const emf::Pen& pen, uint32_t colour);

 private:
  using ClipPaths = std::vector<std::vector<Outline>>;
  enum class Paint { Skip, Vector, Raster };
  // A raster operation as vector: what it draws over the blank paper, in
  // the colours it makes there.
  struct VectorForm {
    std::function<void()> plot;
    FormProbe probe;
  };

  // Counts an operation call (the index a replay stops at) standing for
  // `operations` operations of the drawing.
  uint64_t Begin(uint64_t operations = 1);
  void StrokeOne(const emf::Path& path, const emf::Pen& pen, uint32_t rop2, uint64_t call);
  bool EnsureShadow(uint64_t call);
  emf::Output* ShadowOutput();
  void SyncClip();
  // Notes where what is drawn next marks (dots); from the first mark beyond
  // the page on, the page clips.
  void WillMark(const emf::RectD& marks);
  bool Watching() const { return m_options.clipToPage && !m_clipToPage; }
  void SelectPen(const PenRecord& pen);
  const PenRecord& PenFor(const emf::Pen& pen, uint32_t colour);
  void SelectColour(uint32_t colour);
  void SelectBrush(const emf::Brush& brush, uint32_t colour);
  void SetRule(emf::FillRule rule);
  void FillSolid(const emf::Path& path, emf::FillRule rule, uint32_t colour);
  void FillHatch(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush);
  void FillPattern(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush);
  void FillWith(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush);
  void FillDots(const RECT& dots, uint32_t colour);
  void StrokeIn(const emf::Path& path, const emf::Pen& pen, uint32_t colour, std::optional<uint32_t> gap);
  // near: the path has passed StrokesAsOne.
  void Stroke(const emf::Path& path, const PenRecord& pen, bool near = false);
  void PlotFigures(const Figures& figures, const PenRecord& pen);
  // Whether all the figures paint, with a pen of that shape, is on the page
  // for sure.
  bool Inside(const Figures& figures, const StrokeShape& shape) const;
  // One past the last of the polylines from `first` on that go to the
  // driver as one.
  size_t JoinedRun(const Figures& figures, size_t first) const;
  void PlotImage(const emf::ImageDraw& draw, bool invert);
  // Plots pixels (top row first, 0x??RRGGBB) over a rectangle of dots: one
  // colour as a filled rectangle, white and one other as a one-bit image.
  void PlotPixels(const std::vector<uint32_t>& pixels, int32_t width, int32_t height, const RECT& dest);
  // Draws an operation that has no plain vector form onto the shadow and
  // leaves the dots it changed pending; or, where its form over the blank
  // paper gets at least half of them right, plots that and leaves pending
  // what it gets wrong. It paints within `reach` (device units) of `where`.
  void RasterOperation(const emf::Path& where, double reach, const Operation& draw, const VectorForm* form);
  // Before a vector operation over reach (device space): pending dots it
  // may cover are plotted first, so that it lies over them.
  void Uncover(const emf::RectD& reach);
  void FlushPieces();
  // Runs draw under the current clip narrowed by one more clip path.
  template <typename Draw>
  void WithExtraClip(std::vector<Outline> outlines, Draw&& draw);
  emf::RectD Page() const;

  PlotDevice& m_device;
  PlotOutputOptions m_options;
  Tally m_counts;
  uint64_t m_calls = 0;

  ClipPaths m_wantClip;
  ClipPaths m_activeClip;
  bool m_clipToPage = false;
  bool m_activeClipToPage = false;
  bool m_activePageClip = false;
  StrokeJoins m_joins{0};  // the driver's open stroke path, while watching
  bool m_clipEmpty = false;
  RECT m_clipBox{};  // where the current clip can let anything through

  bool m_havePen = false;
  PenRecord m_pen{};
  bool m_haveBrush = false;
  BrushRecord m_brush{};
  int32_t m_rule = ALTERNATE;  // a new output context starts with it

  std::unique_ptr<Shadow> m_shadow;
  bool m_shadowFailed = false;

  // The record PenFor made last, and what it was made from.
  bool m_havePenRecord = false;
  emf::Pen m_lastPen;
  uint32_t m_lastPenColour = 0;
  PenRecord m_penRecord{};

  // Kept from operation to operation for their room.
  Figures m_strokeFigures;
  Figures m_fillFigures;
  emf::Path m_figure;
};

}  // namespace plot
