#include "plot/PlotGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/emf/EmfRecords.h"

namespace plot {
namespace {

using emf::Path;
using emf::PathVerb;
using emf::PointD;
using emf::RectD;

bool Finite(const Path& path) {
  for (const PointD& p : path.Points())
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

RectD Grown(const RectD& page, double by) { return {page.left - by, page.top - by, page.right + by, page.bottom + by}; }

bool Inside(const RectD& inner, const RectD& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// The path as it may be rounded: far-off parts cut away first (into cut),
// the path itself when nothing is far off.
const Path& Near(const Path& path, const RectD& page, bool forFill, Path& cut) {
  const RectD box = Grown(page, kFarAway);
  if (Inside(path.Bounds(), box)) return path;
  cut = CutToBox(path, box, forFill);
  return cut;
}

bool operator==(const DevicePoint& a, const DevicePoint& b) { return a.x == b.x && a.y == b.y; }



double Cross(PointD a, PointD b) { return a.x * b.y - a.y * b.x; }

// Even-odd containment of a point in a closed outline.
bool Contains(std::span<const DevicePoint> outline, DevicePoint p) {
  bool in = false;
  const size_t n = outline.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const DevicePoint a = outline[i], b = outline[j];
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x = a.x + (static_cast<double>(p.y) - a.y) * (static_cast<double>(b.x) - a.x) /
                                 (static_cast<double>(b.y) - a.y);
      if (p.x < x) in = !in;
    }
  }
  return in;
}

}  // namespace


Path CutToBox(const Path& path, const RectD& box, bool forFill) {
  Path out;
  const Path flat = path.Flattened(0.25);
  emf::ForEachPolygon(flat, [&](std::span<const PointD> points, bool closed) {
    if (forFill) {
      const std::vector<PointD> cut = ClipPolygonToBox(points, box);
      if (cut.size() < 3) return;
      out.MoveTo(cut[0]);
      for (size_t i = 1; i < cut.size(); ++i) out.LineTo(cut[i]);
      out.Close();
      return;
    }
    const size_t n = points.size();
    const size_t segments = closed ? n : n - 1;
    bool open = false;
    PointD last;
    for (size_t i = 0; n > 1 && i < segments; ++i) {
      PointD a = points[i], b = points[(i + 1) % n];
      if (!ClipSegmentToBox(a, b, box)) {
        open = false;
        continue;
      }
      if (!open || !(a == last)) out.MoveTo(a);
      out.LineTo(b);
      last = b;
      open = true;
    }
  });
  return out;
}

// Turns a path's figures into Figures. A figure runs from a move to the
// next move (a close marks it closed; segments after a close still belong
// to it); a path that starts without a move has a figure from (0, 0).
class FigureMaker {
 public:
  explicit FigureMaker(Figures& out) : m_out(out) { out.Clear(); }

  // Calls done(first point, curves, closed) after the points of each figure
  // are in, which may keep the figure or drop it.
  template <typename Done>
  void Make(const Path& path, bool dropRepeats, Done&& done) {
    const auto verbs = path.Verbs();
    const auto points = path.Points();
    size_t v = 0, p = 0;
    while (v < verbs.size()) {
      PointD start{};
      if (verbs[v] == PathVerb::kMove) start = points[p++], ++v;
      // The figure's extent, and whether it has curves, before any point goes out.
      bool curves = false, closed = false;
      size_t end = v;
      for (; end < verbs.size() && verbs[end] != PathVerb::kMove; ++end) {
        if (verbs[end] == PathVerb::kCubic) curves = true;
        if (verbs[end] == PathVerb::kClose) closed = true;
      }
      const size_t first = m_out.m_points.size();
      std::vector<DevicePoint>& dots = m_out.m_points;
      dots.push_back(ToDot(start));
      PointD last = start;
      for (; v < end; ++v) {
        switch (verbs[v]) {
          case PathVerb::kLine: {
            const PointD to = points[p++];
            const DevicePoint dot = ToDot(to);
            if (curves) {
              dots.push_back(ToDot(last));
              dots.push_back(dot);
              dots.push_back(dot);
            } else if (!dropRepeats || !(dot == dots.back())) {
              dots.push_back(dot);
            }
            last = to;
            break;
          }
          case PathVerb::kCubic:
            dots.push_back(ToDot(points[p]));
            dots.push_back(ToDot(points[p + 1]));
            dots.push_back(ToDot(points[p + 2]));
            last = points[p + 2];
            p += 3;
            break;
          case PathVerb::kClose:
          case PathVerb::kMove:
            break;
        }
      }
      if (done(first, curves, closed)) {
        m_out.m_figures.push_back({first, m_out.m_points.size() - first, curves});
      } else {
        m_out.m_points.resize(first);
      }
    }
  }

  std::vector<DevicePoint>& Points() { return m_out.m_points; }

 private:
  Figures& m_out;
};

bool StrokesAsOne(const Path& path, const RectD& page) {
  return Finite(path) && Inside(path.Bounds(), Grown(page, kFarAway));
}

void StrokeFigures(const Path& input, const RectD& page, Figures& out) {
  if (input.Empty() || !Finite(input)) {
    out.Clear();
    return;
  }
  Path cut;
  StrokeNearFigures(Near(input, page, false, cut), out);
}

bool StrokeLineFigures(const Path& path, const RectD& page, Figures& out) {
  out.Clear();
  const auto verbs = path.Verbs();
  const auto points = path.Points();
  if (verbs.empty()) return true;
  if (verbs[0] != PathVerb::kMove || verbs.size() != points.size()) return false;
  const RectD box = Grown(page, kFarAway);
  // Near a page of a usual size every point lies well inside int32: ToDot's
  // rounding without its ends.
  const bool inside = box.left > -2.0e9 && box.top > -2.0e9 && box.right < 2.0e9 && box.bottom < 2.0e9;
  auto Rounded = [](double v) {
    const auto whole = static_cast<int64_t>(v);
    const double fraction = v - static_cast<double>(whole);
    return static_cast<int32_t>(whole + (fraction >= 0.5 ? 1 : 0) - (fraction <= -0.5 ? 1 : 0));
  };
  // Room for every point and figure, the counts made good at the end: no
  // growth check per point.
  std::vector<DevicePoint>& dots = out.m_points;
  dots.resize(points.size());
  std::vector<Figures::Entry>& figures = out.m_figures;
  figures.resize(points.size() / 2 + 1);
  size_t kept = 0, used = 0, first = 0;
  bool continues = false;
  auto figureEnds = [&] {
    if (used - first >= 2) figures[kept++] = {first, used - first, false, continues};
  };
  for (size_t i = 0; i < verbs.size(); ++i) {
    const PointD p = points[i];
    // Comparisons that fail for not a number.
    if (!(p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom)) {
      out.Clear();
      return false;
    }
    const DevicePoint dot = inside ? DevicePoint{Rounded(p.x), Rounded(p.y)} : ToDot(p);
    if (verbs[i] == PathVerb::kMove) {
      figureEnds();
      // A figure that starts where the last kept one ends shares its point.
      const bool previous = kept > 0 && figures[kept - 1].first + figures[kept - 1].count == used;
      continues = previous && dots[used - 1] == dot;
      first = continues ? used - 1 : used;
      if (continues) continue;
    } else if (verbs[i] != PathVerb::kLine) {
      out.Clear();
      return false;
    }
    dots[used++] = dot;
  }
  figureEnds();
  dots.resize(used);
  figures.resize(kept);
  return true;
}

void StrokeNearFigures(const Path& path, Figures& out) {
  FigureMaker maker(out);
  std::vector<DevicePoint>& dots = maker.Points();
  maker.Make(path, false, [&](size_t first, bool curves, bool closed) {
    const DevicePoint front = dots[first];
    if (closed && !(dots.back() == front)) {
      if (curves) {
        const DevicePoint back = dots.back();
        dots.push_back(back);
        dots.push_back(front);
      }
      dots.push_back(front);
    }
    return dots.size() - first >= (curves ? 4u : 2u);
  });
}

void FillFigures(const Path& input, const RectD& page, Figures& out) {
  FigureMaker maker(out);
  if (input.Empty() || !Finite(input)) return;
  Path cut;
  const Path& path = Near(input, page, true, cut);
  std::vector<DevicePoint>& dots = maker.Points();
  maker.Make(path, true, [&](size_t first, bool curves, bool) {
    const std::span<const DevicePoint> figure(dots.data() + first, dots.size() - first);
    int32_t minX = figure[0].x, maxX = minX, minY = figure[0].y, maxY = minY;
    for (const DevicePoint& p : figure) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    if (curves) return figure.size() >= 4 && minX != maxX && minY != maxY;
    if (figure.size() > 1 && figure.back() == figure.front()) dots.pop_back();
    const size_t n = dots.size() - first;
    return n >= 3 && SignedArea2({dots.data() + first, n}) != 0;
  });
}

std::vector<Outline> Outlines(const Path& input, double tolerance, const RectD& page) {
  std::vector<Outline> outlines;
  if (input.Empty() || !Finite(input)) return outlines;
  Path cut;
  const Path flat = Near(input, page, true, cut).Flattened(tolerance);
  emf::ForEachPolygon(flat, [&](std::span<const PointD> points, bool) {
    Outline outline;
    for (const PointD& p : points) {
      const DevicePoint d = ToDot(p);
      if (outline.empty() || !(outline.back() == d)) outline.push_back(d);
    }
    while (outline.size() > 1 && outline.back() == outline.front()) outline.pop_back();
    if (outline.size() >= 3) outlines.push_back(std::move(outline));
  });
  return outlines;
}

double SignedArea2(std::span<const DevicePoint> outline) {
  double area = 0;
  const size_t n = outline.size();
  for (size_t i = 0; i < n; ++i) {
    const DevicePoint a = outline[i], b = outline[(i + 1) % n];
    area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return area;
}

void OrientForNonZero(std::vector<Outline>& outlines) {
  // Nesting costs a containment test per pair; past a few hundred outlines
  // (text used as a clip) they are taken as they come.
  constexpr size_t kMaxOutlines = 400;
  if (outlines.size() < 2 || outlines.size() > kMaxOutlines) return;
  std::vector<int> depth(outlines.size(), 0);
  for (size_t i = 0; i < outlines.size(); ++i)
    for (size_t j = 0; j < outlines.size(); ++j)
      if (i != j && Contains(outlines[j], outlines[i].front())) ++depth[i];
  for (size_t i = 0; i < outlines.size(); ++i) {
    const double area = SignedArea2(outlines[i]);
    const bool wantPositive = depth[i] % 2 == 0;
    if (area != 0 && (area > 0) != wantPositive) std::reverse(outlines[i].begin(), outlines[i].end());
  }
}

std::vector<std::pair<PointD, PointD>> HatchSegments(const Path& flat, emf::FillRule rule, uint32_t hatch,
                                                     const emf::Matrix& tileSpace, const RectD& limit,
                                                     size_t maxLines) {
  std::vector<std::pair<PointD, PointD>> out;
  struct Family {
    double a, b, offset;  // lines a·x + b·y = offset + 8k in tile space
  };
  std::vector<Family> families;
  // The lit pixels of the 8 x 8 tile as the raster output draws them: row 7,
  // column 7, the diagonal x == y and the diagonal x == 7 - y; lines through
  // their pixel centres.
  const Family horizontal{0, 1, 7.5}, vertical{1, 0, 7.5}, forward{1, -1, 0}, backward{1, 1, 0};
  switch (hatch) {
    case emf::HS_HORIZONTAL: families = {horizontal}; break;
    case emf::HS_VERTICAL: families = {vertical}; break;
    case emf::HS_FDIAGONAL: families = {forward}; break;
    case emf::HS_BDIAGONAL: families = {backward}; break;
    case emf::HS_CROSS: families = {horizontal, vertical}; break;
    case emf::HS_DIAGCROSS: families = {forward, backward}; break;
    default: return out;
  }
  emf::Matrix toTile;
  if (!emf::IsFinite(tileSpace) || !tileSpace.Invert(&toTile)) return out;

  // Edges of the path's polygons, in device space.
  std::vector<std::pair<PointD, PointD>> edges;
  emf::ForEachPolygon(flat, [&](std::span<const PointD> points, bool) {
    for (size_t i = 0; i < points.size(); ++i) edges.emplace_back(points[i], points[(i + 1) % points.size()]);
  });
  if (edges.empty()) return out;
  RectD box = flat.Bounds();
  box = {std::max(box.left, limit.left), std::max(box.top, limit.top), std::min(box.right, limit.right),
         std::min(box.bottom, limit.bottom)};
  if (box.Empty()) return out;
  const PointD corners[4] = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};

  size_t lines = 0;
  std::vector<std::pair<double, int>> crossings;
  for (const Family& family : families) {
    double low = INFINITY, high = -INFINITY;
    for (const PointD& c : corners) {
      const PointD t = emf::Apply(toTile, c);
      const double f = family.a * t.x + family.b * t.y;
      low = std::min(low, f);
      high = std::max(high, f);
    }
    const double kLow = std::floor((low - family.offset) / 8), kHigh = std::ceil((high - family.offset) / 8);
    if (!std::isfinite(kLow) || !std::isfinite(kHigh) || kHigh - kLow > static_cast<double>(maxLines - lines))
      return {};
    const double norm = family.a * family.a + family.b * family.b;
    const PointD direction = emf::Apply(emf::Linear(tileSpace), PointD{-family.b, family.a});
    for (double k = kLow; k <= kHigh; ++k, ++lines) {
      const double c = family.offset + 8 * k;
      const PointD origin = emf::Apply(tileSpace, PointD{c * family.a / norm, c * family.b / norm});
      crossings.clear();
      for (const auto& [q1, q2] : edges) {
        const double d1 = Cross(direction, {q1.x - origin.x, q1.y - origin.y});
        const double d2 = Cross(direction, {q2.x - origin.x, q2.y - origin.y});
        if ((d1 > 0) == (d2 > 0)) continue;
        // Where the edge meets the line, as a parameter along the line.
        const double s = d1 / (d1 - d2);
        const PointD at{q1.x + s * (q2.x - q1.x), q1.y + s * (q2.y - q1.y)};
        const double dd = direction.x * direction.x + direction.y * direction.y;
        const double t = ((at.x - origin.x) * direction.x + (at.y - origin.y) * direction.y) / dd;
        crossings.emplace_back(t, d2 > d1 ? 1 : -1);
      }
      std::sort(crossings.begin(), crossings.end());
      // Runs inside the shape, neighbouring runs joined.
      int winding = 0;
      bool inside = false;
      double start = 0;
      for (size_t i = 0; i < crossings.size(); ++i) {
        winding += crossings[i].second;
        const bool now = rule == emf::FillRule::kEvenOdd ? (i + 1) % 2 == 1 : winding != 0;
        if (now == inside) continue;
        inside = now;
        if (inside) {
          start = crossings[i].first;
          continue;
        }
        if (crossings[i].first <= start) continue;
        PointD a{origin.x + start * direction.x, origin.y + start * direction.y};
        PointD b{origin.x + crossings[i].first * direction.x, origin.y + crossings[i].first * direction.y};
        if (ClipSegmentToBox(a, b, limit)) out.emplace_back(a, b);
      }
    }
  }
  return out;
}

}  // namespace plot
