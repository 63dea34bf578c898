// Geometry of the plot engine: the player's device-space paths (doubles)
// turned into what the driver's callbacks take (integer device dots), and
// the few constructions the driver has no operator for (hatch lines, clip
// outlines under the non-zero rule).
//
// Everything here is a pure function of its arguments.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "driver/HostInterface.h"
#include "platform/emf/Output.h"

namespace plot {

// Coordinates beyond this many dots from the page are cut away before they
// are rounded, so that a far-off point can neither overflow a dot nor turn
// the visible part of a line.
inline constexpr double kFarAway = 1.0e6;

// Figures as the callbacks take them: each a polyline or polygon (curves
// false), or the points of a Bézier call, 1 + 3k of them (curves true),
// where straight pieces are curves with their control points at the ends.
// One list of points holds them all and keeps its room when filled again,
// so that a stroke for every record of a drawing allocates nothing.
class Figures {
 public:
  struct Figure {
    std::span<const DevicePoint> points;
    bool curves = false;
  };
  size_t size() const { return m_figures.size(); }
  bool empty() const { return m_figures.empty(); }
  Figure operator[](size_t i) const {
    const Entry& e = m_figures[i];
    return {std::span<const DevicePoint>(m_points).subspan(e.first, e.count), e.curves};
  }
  void Clear() {
    m_points.clear();
    m_figures.clear();
  }
  // Every point of the figures (and of figures left out: a bound, not the
  // figures).
  std::span<const DevicePoint> AllPoints() const { return m_points; }
  // Whether figure i (not the first) is a polyline that starts where the
  // polyline before it ends, sharing that point with it: then the figures
  // from one to another that all continue so are one run of points.
  bool Continues(size_t i) const { return m_figures[i].continues; }
  // Figures first to last (all continuing from first + 1 on) as one
  // polyline.
  std::span<const DevicePoint> Run(size_t first, size_t last) const {
    const Entry& a = m_figures[first];
    const Entry& b = m_figures[last];
    return std::span<const DevicePoint>(m_points).subspan(a.first, b.first + b.count - a.first);
  }

 private:
  friend class FigureMaker;
  friend bool StrokeLineFigures(const emf::Path& path, const emf::RectD& page, Figures& out);
  struct Entry {
    size_t first = 0;
    size_t count = 0;
    bool curves = false;
    bool continues = false;
  };
  std::vector<DevicePoint> m_points;
  std::vector<Entry> m_figures;
};

// A coordinate to the nearest whole dot, halves away from zero as
// std::round has them; infinities and not a number are 0, finite values
// beyond int32 its nearest end. In line: every point of a plot goes through
// it, and std::round is a call.
inline int32_t ToDotCoordinate(double v) {
  constexpr double kMax = 2147483647.0;
  if (v > -kMax && v < kMax) {
    // v - whole is exact here: the fraction decides the rounding.
    const auto whole = static_cast<int64_t>(v);
    const double fraction = v - static_cast<double>(whole);
    const int64_t rounded = whole + (fraction >= 0.5 ? 1 : 0) - (fraction <= -0.5 ? 1 : 0);
    return static_cast<int32_t>(std::clamp<int64_t>(rounded, -2147483647, 2147483647));
  }
  if (!std::isfinite(v)) return 0;
  return v > 0 ? 2147483647 : -2147483647;
}
inline DevicePoint ToDot(emf::PointD p) { return {ToDotCoordinate(p.x), ToDotCoordinate(p.y)}; }

// Figures to stroke: closed figures end where they started. Figures too
// short for their callback (one point; a curve call below 4 points) are
// left out. `out` is cleared first.
void StrokeFigures(const emf::Path& path, const emf::RectD& page, Figures& out);
// Whether the figures StrokeFigures makes of the whole path are those it
// makes of each of its figures in turn: no point is far off the page, none
// is not a number.
bool StrokesAsOne(const emf::Path& path, const emf::RectD& page);
// StrokeFigures of a path that StrokesAsOne has passed.
void StrokeNearFigures(const emf::Path& path, Figures& out);
// StrokeFigures in one pass for a path of moves and lines only (what the
// player's runs of polyline records are), none of them far off or not a
// number; false, and out cleared, for any other path.
bool StrokeLineFigures(const emf::Path& path, const emf::RectD& page, Figures& out);
// Figures to fill: repeated points dropped, figures without area left out.
void FillFigures(const emf::Path& path, const emf::RectD& page, Figures& out);

using Outline = std::vector<DevicePoint>;
// The path's figures as closed outlines (curves flattened to `tolerance`
// dots), each of at least three points.
std::vector<Outline> Outlines(const emf::Path& path, double tolerance, const emf::RectD& page);
// Orients outlines that do not cross each other so that the non-zero rule
// (the only one a clip path of the driver has) covers what the even-odd rule
// covers: each outline turns one way when an even number of others contains
// it, the other way when an odd number does.
void OrientForNonZero(std::vector<Outline>& outlines);
// Twice the signed area (positive: clockwise on the page, y down).
double SignedArea2(std::span<const DevicePoint> outline);

// The pieces of hatch lines that fall inside a flattened device-space path
// under its fill rule. The lines are those of an 8 x 8 hatch tile (the
// brush's hatch style HS_*) laid out by tileSpace, as the raster output tiles
// them, and lie in `limit`. At most maxLines lines are made.
std::vector<std::pair<emf::PointD, emf::PointD>> HatchSegments(const emf::Path& flat, emf::FillRule rule,
                                                                uint32_t hatch, const emf::Matrix& tileSpace,
                                                                const emf::RectD& limit, size_t maxLines = 20000);

// The path cut to a box: polygons (fill) or segments (stroke) of its
// flattened figures; used when a path reaches far off the page.
emf::Path CutToBox(const emf::Path& path, const emf::RectD& box, bool forFill);

}  // namespace plot

namespace plot {

// The outlines of a run's glyphs and its decorations, in device space,
// unhinted (as the raster output draws them). Every glyph counts wherever
// it lies; nothing is cut to a surface.
emf::Path TextOutlines(const emf::TextRun& run);

}  // namespace plot
