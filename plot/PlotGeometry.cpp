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

struct Segment {
  bool cubic = false;
  PointD c1, c2, end;
};

struct RawFigure {
  PointD start;
  std::vector<Segment> segments;
  bool closed = false;
  bool curves = false;
};

std::vector<RawFigure> SplitFigures(const Path& path) {
  std::vector<RawFigure> figures;
  auto points = path.Points();
  size_t pi = 0;
  for (PathVerb verb : path.Verbs()) {
    switch (verb) {
      case PathVerb::kMove:
        figures.push_back({points[pi++], {}, false, false});
        break;
      case PathVerb::kLine:
        if (figures.empty()) figures.push_back({});
        figures.back().segments.push_back({false, {}, {}, points[pi++]});
        break;
      case PathVerb::kCubic:
        if (figures.empty()) figures.push_back({});
        figures.back().segments.push_back({true, points[pi], points[pi + 1], points[pi + 2]});
        figures.back().curves = true;
        pi += 3;
        break;
      case PathVerb::kClose:
        if (!figures.empty()) figures.back().closed = true;
        break;
    }
  }
  return figures;
}

bool Finite(const Path& path) {
  for (const PointD& p : path.Points())
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

RectD Grown(const RectD& page, double by) { return {page.left - by, page.top - by, page.right + by, page.bottom + by}; }

bool Inside(const RectD& inner, const RectD& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// The path as it may be rounded: far-off parts cut away first.
Path Near(const Path& path, const RectD& page, bool forFill) {
  const RectD box = Grown(page, kFarAway);
  if (Inside(path.Bounds(), box)) return path;
  return CutToBox(path, box, forFill);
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

DevicePoint ToDot(PointD p) {
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  const double x = std::isfinite(p.x) ? std::clamp(std::round(p.x), -kMax, kMax) : 0;
  const double y = std::isfinite(p.y) ? std::clamp(std::round(p.y), -kMax, kMax) : 0;
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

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

namespace {

// A figure's points in whole dots: Bézier figures as start and control
// points (a line segment among curves becomes a straight curve); straight
// figures as their vertices, a vertex that lands on the dot before it left
// out when dropRepeats is set.
Figure InDots(const RawFigure& raw, bool dropRepeats) {
  Figure figure;
  figure.curves = raw.curves;
  figure.points.push_back(ToDot(raw.start));
  PointD last = raw.start;
  for (const Segment& s : raw.segments) {
    const DevicePoint end = ToDot(s.end);
    if (raw.curves) {
      figure.points.push_back(ToDot(s.cubic ? s.c1 : last));
      figure.points.push_back(ToDot(s.cubic ? s.c2 : s.end));
      figure.points.push_back(end);
    } else if (!dropRepeats || !(end == figure.points.back())) {
      figure.points.push_back(end);
    }
    last = s.end;
  }
  return figure;
}

}  // namespace

std::vector<Figure> StrokeFigures(const Path& input, const RectD& page) {
  std::vector<Figure> figures;
  if (input.Empty() || !Finite(input)) return figures;
  const Path path = Near(input, page, false);
  for (const RawFigure& raw : SplitFigures(path)) {
    Figure figure = InDots(raw, false);
    if (raw.closed && !(figure.points.back() == figure.points.front())) {
      if (raw.curves) {
        figure.points.push_back(figure.points.back());
        figure.points.push_back(figure.points.front());
      }
      figure.points.push_back(figure.points.front());
    }
    if (figure.points.size() >= (raw.curves ? 4u : 2u)) figures.push_back(std::move(figure));
  }
  return figures;
}

std::vector<Figure> FillFigures(const Path& input, const RectD& page) {
  std::vector<Figure> figures;
  if (input.Empty() || !Finite(input)) return figures;
  const Path path = Near(input, page, true);
  for (const RawFigure& raw : SplitFigures(path)) {
    Figure figure = InDots(raw, true);
    int32_t minX = figure.points[0].x, maxX = minX, minY = figure.points[0].y, maxY = minY;
    for (const DevicePoint& p : figure.points) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    if (raw.curves) {
      if (figure.points.size() < 4 || minX == maxX || minY == maxY) continue;
    } else {
      if (figure.points.size() > 1 && figure.points.back() == figure.points.front()) figure.points.pop_back();
      if (figure.points.size() < 3 || SignedArea2(figure.points) == 0) continue;
    }
    figures.push_back(std::move(figure));
  }
  return figures;
}

std::vector<Outline> Outlines(const Path& input, double tolerance, const RectD& page) {
  std::vector<Outline> outlines;
  if (input.Empty() || !Finite(input)) return outlines;
  const Path flat = Near(input, page, true).Flattened(tolerance);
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
