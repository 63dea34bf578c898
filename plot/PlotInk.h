// Where a plot leaves marks, found without making them: the bounds, in the
// dots of the plot's device, of what the driver will paint. A figure page is
// made from them (just large enough for what a drawing draws), and a plot
// that reaches beyond its page is clipped to it.
//
// Dot space: the coordinates the driver's callbacks take, where dot x lies at
// x × 72 / dpi points. A vector operation's point lands on the nearest dot;
// an image's edges lie on pixel edges, half a dot on (see PlotOutput), so
// image areas are shifted by half a dot. The bounds are those of what
// PostScript paints: fills their outlines, strokes the outline of the pen the
// driver is given (its width in whole dots, its caps and joins, PostScript's
// miter limit of 10, which the driver never changes).
#pragma once

#include <cmath>
#include <limits>
#include <span>

#include "driver/HostInterface.h"
#include "platform/emf/Output.h"

namespace plot {

// A box that grows to hold what is added; empty until something is.
struct Extent {
  double left = std::numeric_limits<double>::infinity();
  double top = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  double bottom = -std::numeric_limits<double>::infinity();

  bool Empty() const { return !(right >= left && bottom >= top); }
  void Add(emf::PointD p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  void Include(const Extent& e) {
    if (e.Empty()) return;
    Add({e.left, e.top});
    Add({e.right, e.bottom});
  }
  // The part inside a box (empty when none is).
  Extent Within(const Extent& box) const;
  emf::RectD Rect() const { return {left, top, right, bottom}; }
  static Extent Of(const emf::RectD& r) { return {r.left, r.top, r.right, r.bottom}; }
};

// What a stroke's pen paints around its path.
struct StrokeShape {
  double halfWidth = 0.5;  // dots
  emf::Pen::Cap cap = emf::Pen::Cap::kRound;
  emf::Pen::Join join = emf::Pen::Join::kRound;
  bool dashed = false;  // every dash has caps of its own
};
// The shape of the pen record the driver is handed.
StrokeShape ShapeOf(const PenRecord& pen);

inline constexpr double kPostScriptMiterLimit = 10;

// Adds what stroking one polyline paints on its own: caps at both ends.
void AddStrokeExtent(std::span<const emf::PointD> points, const StrokeShape& shape, Extent& box);

// The driver's open stroke path: it strokes a polyline only when the next
// one does not continue it, and one that starts or ends where the path ends
// continues it, with a join there (a miter may reach far out) instead of two
// caps. Any other callback strokes the open path.
class StrokeJoins {
 public:
  // tolerance: how far apart two ends may be and still be one point for the
  // driver (0: the same dot; more when the dots are not known yet).
  explicit StrokeJoins(double tolerance) : m_tolerance(tolerance) {}
  // A callback other than a polyline with the same pen came.
  void Reset() { m_open = false; }
  // Adds what one polyline paints, its join with the open path included.
  void Add(std::span<const emf::PointD> points, const StrokeShape& shape, Extent& box);
  // Takes one polyline of dots as Add does, without measuring it: for a
  // plot that follows the driver's path while it knows its marks are on
  // the page. Allocates nothing.
  void Follow(std::span<const DevicePoint> points);

 private:
  bool Same(emf::PointD a, emf::PointD b) const {
    return std::fabs(a.x - b.x) <= m_tolerance && std::fabs(a.y - b.y) <= m_tolerance;
  }

  double m_tolerance;
  bool m_open = false;
  emf::PointD m_end{};
  // Where the open path's last segment starts: its direction is measured
  // only for a join, as following a path needs none.
  emf::PointD m_from{};
};

// The measuring output: the player draws into it as into the plot, and it
// keeps the bounds of every mark (under the clip it has) and the widest pen.
class InkMeasure final : public emf::Output {
 public:
  // window: the device area the player may draw in; nothing beyond counts.
  explicit InkMeasure(const RECT& window);

  RECT DeviceBounds() const override { return m_window; }
  void SetClip(const emf::Clip& clip) override;
  void FillPath(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush, uint32_t rop2) override;
  void StrokePath(const emf::Path& path, const emf::Pen& pen, uint32_t rop2) override;
  void DrawImage(const emf::ImageDraw& draw) override;
  void DrawText(const emf::TextRun& run) override;

  // Everything marked, in dots; empty when nothing is.
  const Extent& Marks() const { return m_marks; }
  // Half the width of the widest pen that stroked anything, in dots.
  double WidestHalfPen() const { return m_widestHalfPen; }

 private:
  void Mark(const Extent& extent);

  RECT m_window;
  Extent m_clip;
  bool m_clipEmpty = false;
  Extent m_marks;
  double m_widestHalfPen = 0;
  StrokeJoins m_joins{1.0};
  bool m_havePen = false;
  PenRecord m_pen{};
};

}  // namespace plot
