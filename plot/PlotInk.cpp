#include "plot/PlotInk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/emf/EmfRecords.h"
#include "plot/PlotGeometry.h"
#include "plot/PlotOutput.h"

namespace plot {
namespace {

using emf::PointD;

constexpr double kFlatness = 0.25;

PointD Unit(PointD from, PointD to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double length = std::hypot(dx, dy);
  return {dx / length, dy / length};
}

void AddDisc(PointD centre, double radius, Extent& box) {
  box.Add({centre.x - radius, centre.y - radius});
  box.Add({centre.x + radius, centre.y + radius});
}

// The cap at an end, the stroke running off in direction d.
void AddCap(PointD end, PointD d, const StrokeShape& s, Extent& box) {
  const double h = s.halfWidth;
  switch (s.cap) {
    case emf::Pen::Cap::kRound: AddDisc(end, h, box); break;
    case emf::Pen::Cap::kSquare:
      box.Add({end.x + h * (d.x - d.y), end.y + h * (d.y + d.x)});
      box.Add({end.x + h * (d.x + d.y), end.y + h * (d.y - d.x)});
      break;
    case emf::Pen::Cap::kFlat: break;
  }
}

// The join at v from direction d1 into d2. A bevel lies inside the corners
// of the two segments; a miter reaches out along the outer bisector, unless
// it would be longer than the limit (then PostScript bevels).
void AddJoin(PointD v, PointD d1, PointD d2, const StrokeShape& s, Extent& box) {
  const double h = s.halfWidth;
  switch (s.join) {
    case emf::Pen::Join::kRound: AddDisc(v, h, box); return;
    case emf::Pen::Join::kBevel: return;
    case emf::Pen::Join::kMiter: break;
  }
  const double cross = d1.x * d2.y - d1.y * d2.x;
  const double halfCos = std::sqrt(std::max(0.0, (1 + d1.x * d2.x + d1.y * d2.y) / 2));
  if (cross == 0 || halfCos * kPostScriptMiterLimit < 1) return;
  PointD m{-d1.y - d2.y, d1.x + d2.x};  // the sum of the two normals
  const double length = std::hypot(m.x, m.y);
  const double reach = h / halfCos / length * (cross > 0 ? -1 : 1);
  box.Add({v.x + m.x * reach, v.y + m.y * reach});
}

Extent Bounds(const emf::Path& path) {
  const emf::RectD b = path.HasCurves() ? path.Flattened(kFlatness).Bounds() : path.Bounds();
  return Extent::Of(b);
}

}  // namespace

Extent Extent::Within(const Extent& box) const {
  Extent e{std::max(left, box.left), std::max(top, box.top), std::min(right, box.right), std::min(bottom, box.bottom)};
  return e.Empty() ? Extent{} : e;
}

StrokeShape ShapeOf(const PenRecord& pen) {
  StrokeShape s;
  const bool geometric = (pen.elpPenStyle & PS_TYPE_MASK) == PS_GEOMETRIC;
  s.halfWidth = geometric ? std::max<double>(pen.elpWidth, 1) / 2 : 0.5;
  switch (pen.elpPenStyle & PS_ENDCAP_MASK) {
    case PS_ENDCAP_ROUND: s.cap = emf::Pen::Cap::kRound; break;
    case PS_ENDCAP_SQUARE: s.cap = emf::Pen::Cap::kSquare; break;
    default: s.cap = emf::Pen::Cap::kFlat; break;
  }
  switch (pen.elpPenStyle & PS_JOIN_MASK) {
    case PS_JOIN_ROUND: s.join = emf::Pen::Join::kRound; break;
    case PS_JOIN_BEVEL: s.join = emf::Pen::Join::kBevel; break;
    default: s.join = emf::Pen::Join::kMiter; break;
  }
  s.dashed = (pen.elpPenStyle & PS_STYLE_MASK) != PS_SOLID;
  return s;
}

namespace {

// The polyline as the driver writes it: repeated points dropped.
std::vector<PointD> Distinct(std::span<const PointD> raw) {
  std::vector<PointD> p;
  p.reserve(raw.size());
  for (const PointD& q : raw) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
  }
  return p;
}

void AddDistinct(const std::vector<PointD>& p, const StrokeShape& s, Extent& box) {
  if (p.empty()) return;
  const double h = s.halfWidth;
  if (p.size() == 1) {
    // A path of no length: a round or square cap paints a dot.
    if (s.cap != emf::Pen::Cap::kFlat) AddDisc(p[0], h * std::sqrt(2.0), box);
    return;
  }
  PointD previous{};
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const PointD d = Unit(p[i], p[i + 1]);
    for (const PointD& end : {p[i], p[i + 1]}) {
      box.Add({end.x - d.y * h, end.y + d.x * h});
      box.Add({end.x + d.y * h, end.y - d.x * h});
    }
    if (i > 0) AddJoin(p[i], previous, d, s, box);
    if (s.dashed && i > 0) {
      // A dash may end at the vertex, with caps either way.
      AddCap(p[i], previous, s, box);
      AddCap(p[i], {-d.x, -d.y}, s, box);
    }
    previous = d;
  }
  const PointD first = Unit(p[0], p[1]);
  AddCap(p[0], {-first.x, -first.y}, s, box);
  AddCap(p.back(), previous, s, box);
}

}  // namespace

void AddStrokeExtent(std::span<const PointD> raw, const StrokeShape& s, Extent& box) { AddDistinct(Distinct(raw), s, box); }


void StrokeJoins::Add(std::span<const PointD> raw, const StrokeShape& s, Extent& box) {
  std::vector<PointD> p = Distinct(raw);
  if (p.empty()) return;
  AddDistinct(p, s, box);
  if (p.size() < 2) {
    // The driver draws nothing for it and keeps the path as it was.
    return;
  }
  const size_t n = p.size();
  if (m_open && Same(m_end, p[0])) {
    AddJoin(p[0], Unit(m_from, m_end), Unit(p[0], p[1]), s, box);
    m_end = p[n - 1];
    m_from = p[n - 2];
    return;
  }
  if (m_open && Same(m_end, p[n - 1])) {
    // Continued backwards, from its end.
    AddJoin(p[n - 1], Unit(m_from, m_end), Unit(p[n - 1], p[n - 2]), s, box);
    m_end = p[0];
    m_from = p[1];
    return;
  }
  m_open = true;
  m_end = p[n - 1];
  m_from = p[n - 2];
}

void StrokeJoins::Follow(std::span<const DevicePoint> points) {
  // Dots are finite: Add's polyline without repeated points has at least
  // two points when any point differs from the first, and its first two
  // and last two are these.
  auto dot = [](const DevicePoint& d) { return PointD{static_cast<double>(d.x), static_cast<double>(d.y)}; };
  auto same = [](const DevicePoint& a, const DevicePoint& b) { return a.x == b.x && a.y == b.y; };
  if (points.empty()) return;
  if (points.size() == 2 && !same(points[0], points[1])) {
    // Most polylines of a plan are a line.
    const PointD first = dot(points[0]), last = dot(points[1]);
    const bool backwards = m_open && !Same(m_end, first) && Same(m_end, last);
    m_open = true;
    m_end = backwards ? first : last;
    m_from = backwards ? last : first;
    return;
  }
  size_t second = 1;
  while (second < points.size() && same(points[second], points[0])) ++second;
  if (second == points.size()) return;  // Add keeps the path as it was
  size_t beforeLast = points.size() - 1;
  while (same(points[beforeLast], points.back())) --beforeLast;
  const PointD first = dot(points[0]), next = dot(points[second]);
  const PointD last = dot(points.back()), previous = dot(points[beforeLast]);
  if (m_open && Same(m_end, first)) {
    m_end = last;
    m_from = previous;
  } else if (m_open && Same(m_end, last)) {
    m_end = first;
    m_from = next;
  } else {
    m_open = true;
    m_end = last;
    m_from = previous;
  }
}

namespace {

Extent Area(const RECT& r) {
  return Extent::Of({static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
                     static_cast<double>(r.bottom)});
}

}  // namespace

InkMeasure::InkMeasure(const RECT& window) : m_window(window), m_clip(Area(window)) {}

void InkMeasure::SetClip(const emf::Clip& clip) {
  m_clipEmpty = clip.Empty();
  m_clip = Area(m_window);
  if (m_clipEmpty) return;
  if (!clip.unlimited) {
    // The plot clips to a region's rectangles as outlines through their
    // corners' dots.
    Extent rects;
    for (const RECT& r : clip.rects) {
      rects.Add({static_cast<double>(r.left), static_cast<double>(r.top)});
      rects.Add({static_cast<double>(r.right), static_cast<double>(r.bottom)});
    }
    m_clip = m_clip.Within(rects);
  }
  for (const auto& area : clip.paths) {
    // Outlines of clip paths are rounded to dots.
    Extent box = Bounds(area->path);
    box.left -= 0.5, box.top -= 0.5, box.right += 0.5, box.bottom += 0.5;
    m_clip = m_clip.Within(box);
  }
  m_clipEmpty = m_clip.Empty();
}

void InkMeasure::Mark(const Extent& extent) {
  if (!m_clipEmpty) m_marks.Include(extent.Within(m_clip));
}

void InkMeasure::FillPath(const emf::Path& path, emf::FillRule, const emf::Brush& brush, uint32_t rop2) {
  if (brush.kind == emf::Brush::Kind::kNull || path.Empty() || rop2 == emf::R2_NOP) return;
  m_joins.Reset();
  Mark(Bounds(path));
}

void InkMeasure::StrokePath(const emf::Path& path, const emf::Pen& pen, uint32_t rop2) {
  if (pen.paint.kind == emf::Brush::Kind::kNull || path.Empty() || rop2 == emf::R2_NOP) return;
  const PenRecord record = PlotOutput::MakePen(pen, 0);
  if (!m_havePen || std::memcmp(&record, &m_pen, sizeof record) != 0) m_joins.Reset();
  m_pen = record;
  m_havePen = true;
  const StrokeShape shape = ShapeOf(record);
  m_widestHalfPen = std::max(m_widestHalfPen, shape.halfWidth);
  // Which figures have curves: those go to the driver as curves, which it
  // strokes at once, never joined to a neighbour.
  std::vector<bool> curved;
  for (emf::PathVerb verb : path.Verbs()) {
    if (verb == emf::PathVerb::kMove || curved.empty()) curved.push_back(false);
    if (verb == emf::PathVerb::kCubic) curved.back() = true;
  }
  Extent extent;
  size_t index = 0;
  // Closed figures are plotted as polylines that end where they started.
  emf::ForEachPolygon(path.HasCurves() ? path.Flattened(kFlatness) : path, [&](std::span<const PointD> figure, bool closed) {
    const bool curves = index < curved.size() && curved[index];
    ++index;
    std::vector<PointD> points(figure.begin(), figure.end());
    if (closed && !points.empty()) points.push_back(points.front());
    if (curves) {
      m_joins.Reset();
      AddStrokeExtent(points, shape, extent);
    } else {
      m_joins.Add(points, shape, extent);
    }
  });
  Mark(extent);
}

void InkMeasure::DrawImage(const emf::ImageDraw& draw) {
  if (!draw.image || draw.image->width <= 0 || draw.image->height <= 0 || draw.source.Empty() ||
      !emf::IsFinite(draw.toDevice) || emf::Determinant(draw.toDevice) == 0)
    return;
  if (((draw.rop >> 16) & 0xFF) == 0xAA) return;  // the destination as it is
  m_joins.Reset();
  const emf::RectD& s = draw.source;
  Extent extent;
  for (PointD corner : {PointD{s.left, s.top}, PointD{s.right, s.top}, PointD{s.right, s.bottom}, PointD{s.left, s.bottom}}) {
    const PointD p = emf::Apply(draw.toDevice, corner);
    extent.Add({p.x + 0.5, p.y + 0.5});
  }
  Mark(extent);
}

void InkMeasure::DrawText(const emf::TextRun& run) {
  const emf::Path outlines = TextOutlines(run);
  if (outlines.Empty()) return;
  m_joins.Reset();
  Mark(Bounds(outlines));
}

}  // namespace plot
