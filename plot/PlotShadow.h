// The raster shadow of a vector plot: what has no vector form in the
// driver's callbacks (raster operations that read what is already on the
// page, alpha blending, transparent and masked bitmaps) is computed on a
// raster copy of the page that has seen every operation so far, and the
// dots where the plot does not yet show what the shadow holds are then
// plotted from it as bitmaps.
//
// The shadow covers the printable area at the device's resolution, or at a
// lower one when that would exceed maxPixels. It starts in the paper's
// colour. It keeps, pixel by pixel, which of its pixels the plot still owes
// ("pending"); PendingAreas gathers them into rectangles that cost little
// to plot, and forgets them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// What a rectangle of width x height pixels costs in the page, in bytes of
// text, whatever it holds: the colour image's line and six digits a pixel.
inline constexpr int64_t kPieceOverhead = 100;
inline int64_t PieceCost(int64_t width, int64_t height) { return kPieceOverhead + 6 * width * height; }

// Rectangles (left, top, right excluded, bottom excluded) that cover every
// marked pixel of a width x height mask (rows from the top, nonzero marks)
// within `within`, chosen so that their pieces cost little: each
// rectangle's cost at most what its parts would cost alone.
std::vector<RECT> CoveringRectangles(const std::vector<uint8_t>& marks, int32_t width, const RECT& within);

using Operation = std::function<void(emf::Output&)>;

// A vector form of an operation, as the shadow weighs it against the
// operation itself: where it paints and in what colours.
struct FormProbe {
  Operation paint;      // paints, by plain copies, white onto black every pixel the form paints
  Operation overPaper;  // the operation over the paper: what the form paints; none: all in `colour`
  uint32_t colour = 0;  // 0x00RRGGBB
};

// What an operation did to the shadow: the pixels it changed, and those
// where its form would not paint what it made.
struct Outcome {
  uint64_t changed = 0;
  uint64_t missed = 0;
};

class Shadow {
 public:
  Shadow(const RECT& bounds, uint32_t paper, uint64_t maxPixels);
  ~Shadow();
  Shadow(const Shadow&) = delete;
  Shadow& operator=(const Shadow&) = delete;

  bool Ok() const;
  // Takes operations in the plot's device space.
  emf::Output& Output();

  // The shadow's pixels (left, top, right and bottom excluded, in shadow
  // pixels) that hold a rectangle of device dots, cut to the shadow.
  RECT PixelArea(const RECT& dots) const;
  // The areas (shadow pixels, in bands of rows) that an operation on a path
  // can paint: within `reach` of its outline (device units), inside the
  // path, and within dots.
  std::vector<RECT> Reach(const emf::Path& path, double reach, const RECT& dots) const;
  // Draws an operation that paints only within areas (as Reach gives them)
  // and keeps, until one of the two calls below, what it did; with a form,
  // also what the form would paint there.
  Outcome Apply(const std::vector<RECT>& areas, const Operation& draw, const FormProbe* form);
  // After Apply: the plot owes the pixels the operation changed.
  void OweChanges();
  // After Apply with a form, which the plot draws: it owes the pixels that
  // the form paints wrong, except at crossings of thin strokes (a few
  // pixels, all at the edge of what the form paints): there the vector
  // stroke and the shadow's do not fall on the same pixels, so a piece
  // would not sit on the stroke, and its dots show nothing one can see.
  void OweMisses();

  // Pending pixels: those the plot does not show as the shadow holds them.
  void SetPending(int32_t x, int32_t y, bool pending);
  // Whether any pixel of an area (shadow pixels) may be pending.
  bool MayBePending(const RECT& area) const;
  // Rectangles covering every pending pixel, cheap to plot as pieces; the
  // pixels are no longer pending.
  std::vector<RECT> PendingAreas();
  // An area's pixels as a piece over the dots they stand for.
  Piece TakeArea(const RECT& area) const;

 private:
  class Front;
  // One area of the last Apply and, pixel by pixel, what happened there.
  struct Band {
    RECT area;
    std::vector<uint8_t> what;  // kChanged, kPainted, kMissed
  };
  // One pixel, 0x00RRGGBB; (x, y) in shadow pixels, within the shadow.
  uint32_t At(int32_t x, int32_t y) const {
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] & 0x00FFFFFF;
  }
  // The pixels of an area (rows from the top).
  std::vector<uint32_t> Copy(const RECT& area) const;
  // Draws what draw() draws onto the shadow onto pixels standing for an
  // area of it instead (rows from the top, the area's size), under the
  // shadow's clip and mapping. False when that cannot be set up.
  bool DrawOnto(std::vector<uint32_t>& pixels, const RECT& area, const Operation& draw) const;
  uint8_t WhatAt(int32_t x, int32_t y) const;
  // Calls body(x, y, what) for every pixel of the last Apply.
  template <typename Body>
  void ForEachOfLast(Body&& body) const;

  RECT m_bounds;
  double m_scale = 1;
  emf::Matrix m_map;  // device space to shadow pixels (centres on integers)
  int32_t m_width = 0, m_height = 0;
  std::vector<uint32_t> m_pixels;
  std::unique_ptr<emf::Output> m_raster;
  std::unique_ptr<emf::Output> m_scaled;
  std::unique_ptr<Front> m_front;
  uint32_t m_paper = 0;  // 0x00RRGGBB
  std::vector<Band> m_last;
  std::vector<uint8_t> m_pending;
  RECT m_pendingBox{0, 0, 0, 0};  // around every pending pixel
};

}  // namespace plot
