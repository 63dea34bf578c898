// Lines, curves, shapes, path brackets and regions of the metafile player.
// Shapes are built in logical space and mapped to device space whole, so
// that ellipses under a rotating world transform stay ellipses. Closed
// shapes run counterclockwise as seen on the page (clockwise with
// AD_CLOCKWISE), as GDI adds them to paths.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/emf/PlayerState.h"
#include "platform/emf/Widen.h"

namespace emf {
namespace {

constexpr double kPi = std::numbers::pi;

PointD ToD(POINTL p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

RectD Normalised(RECTL r) {
  return {static_cast<double>(std::min(r.left, r.right)), static_cast<double>(std::min(r.top, r.bottom)),
          static_cast<double>(std::max(r.left, r.right)), static_cast<double>(std::max(r.top, r.bottom))};
}

struct Ellipse {
  PointD c;
  double rx, ry;
  PointD At(double t) const { return {c.x + rx * std::cos(t), c.y + ry * std::sin(t)}; }
  PointD Tangent(double t) const { return {-rx * std::sin(t), ry * std::cos(t)}; }
};

// Appends the arc from parameter t0 through sweep (radians; negative runs
// counterclockwise on a y-down page) as cubic Béziers; the path's current
// point must be the arc's start.
void AppendArc(Path& path, const Ellipse& e, double t0, double sweep) {
  int n = static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9));
  n = std::clamp(n, 1, 64);
  double d = sweep / n;
  double k = 4.0 / 3.0 * std::tan(d / 4);
  for (int i = 0; i < n; ++i) {
    double a = t0 + d * i, b = a + d;
    PointD p0 = e.At(a), p3 = e.At(b), ta = e.Tangent(a), tb = e.Tangent(b);
    path.CubicTo({p0.x + k * ta.x, p0.y + k * ta.y}, {p3.x - k * tb.x, p3.y - k * tb.y}, p3);
  }
}

Ellipse EllipseOf(const RectD& box) {
  return {{(box.left + box.right) / 2, (box.top + box.bottom) / 2}, (box.right - box.left) / 2,
          (box.bottom - box.top) / 2};
}

double ParameterOf(const Ellipse& e, PointD p) {
  double x = e.rx != 0 ? (p.x - e.c.x) / e.rx : 0;
  double y = e.ry != 0 ? (p.y - e.c.y) / e.ry : 0;
  if (x == 0 && y == 0) return 0;
  return std::atan2(y, x);
}

// Appends src to target as a continuation of target's open figure: src's
// first move is dropped.
void AppendContinuing(Path& target, const Path& src) {
  auto verbs = src.Verbs();
  auto points = src.Points();
  size_t pi = 0;
  for (size_t i = 0; i < verbs.size(); ++i) {
    switch (verbs[i]) {
      case PathVerb::kMove:
        if (i != 0) target.MoveTo(points[pi]);
        ++pi;
        break;
      case PathVerb::kLine: target.LineTo(points[pi++]); break;
      case PathVerb::kCubic:
        target.CubicTo(points[pi], points[pi + 1], points[pi + 2]);
        pi += 3;
        break;
      case PathVerb::kClose: target.Close(); break;
    }
  }
}

}  // namespace

void Player::AddToPathOrDraw(const Path& device, bool closed) {
  if (m_inPath) {
    m_path.Append(device);
    m_pathNeedsMove = true;
    return;
  }
  if (closed) Fill(device, CurrentFillRule());
  Stroke(device);
}

void Player::PlayPoly(const RecordReader& r) {
  uint32_t type = r.Source().type;
  bool small = type >= EMR_POLYBEZIER16;
  uint32_t kind = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
  uint32_t count = r.U32(24, "point count");
  PointArray pts = r.Points(28, count, small);
  Path& path = ScratchPath();
  switch (kind) {
    case EMR_POLYLINE:
      if (count < 2) return;
      if (!m_inPath) {
        if (!PenVisible()) return;
        const Matrix& t = LogicalToDevice();
        m_strokes.MoveTo(Apply(t, ToD(pts[0])));
        for (size_t i = 1; i < count; ++i) m_strokes.LineTo(Apply(t, ToD(pts[i])));
        if (m_strokes.Points().size() >= kMaxWaitingPoints) FlushStrokes();
        return;
      }
      [[fallthrough]];
    case EMR_POLYGON: {
      if (count < 2) return;
      path.MoveTo(ToDevice(pts[0]));
      for (size_t i = 1; i < count; ++i) path.LineTo(ToDevice(pts[i]));
      if (kind == EMR_POLYGON) path.Close();
      AddToPathOrDraw(path, kind == EMR_POLYGON);
      return;
    }
    case EMR_POLYBEZIER: {
      if (count < 4 || (count - 1) % 3 != 0) return;
      path.MoveTo(ToDevice(pts[0]));
      for (size_t i = 1; i + 2 < count; i += 3) path.CubicTo(ToDevice(pts[i]), ToDevice(pts[i + 1]), ToDevice(pts[i + 2]));
      AddToPathOrDraw(path, false);
      return;
    }
    case EMR_POLYLINETO:
    case EMR_POLYBEZIERTO: {
      if (count == 0) return;
      if (kind == EMR_POLYBEZIERTO && count % 3 != 0) return;
      Path& target = m_inPath ? m_path : path;
      if (!m_inPath || m_pathNeedsMove) target.MoveTo(ToDevice(m_dc.position));
      if (kind == EMR_POLYLINETO) {
        for (size_t i = 0; i < count; ++i) target.LineTo(ToDevice(pts[i]));
      } else {
        for (size_t i = 0; i + 2 < count; i += 3) target.CubicTo(ToDevice(pts[i]), ToDevice(pts[i + 1]), ToDevice(pts[i + 2]));
      }
      m_dc.position = ToD(pts[count - 1]);
      if (m_inPath) m_pathNeedsMove = false;
      else Stroke(path);
      return;
    }
    default: return;
  }
}

void Player::PlayPolyPoly(const RecordReader& r) {
  uint32_t type = r.Source().type;
  bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
  bool polygon = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
  uint32_t polys = r.U32(24, "polygon count");
  uint32_t total = r.U32(28, "point count");
  Array<uint32_t> counts = r.Elements<uint32_t>(32, polys, "polygon point counts");
  PointArray pts = r.Points(32 + uint64_t{polys} * 4, total, small);
  Path& path = ScratchPath();
  size_t at = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    uint32_t n = counts[i];
    if (n > total - at) break;
    if (n >= 2) {
      path.MoveTo(ToDevice(pts[at]));
      for (size_t k = 1; k < n; ++k) path.LineTo(ToDevice(pts[at + k]));
      if (polygon) path.Close();
    }
    at += n;
  }
  if (path.Empty()) return;
  AddToPathOrDraw(path, polygon);
}

void Player::PlayPolyDraw(const RecordReader& r) {
  bool small = r.Source().type == EMR_POLYDRAW16;
  uint32_t count = r.U32(24, "point count");
  PointArray pts = r.Points(28, count, small);
  auto types = r.Bytes(28 + uint64_t{count} * (small ? 4 : 8), count, 1, "point types");
  Path built;
  built.MoveTo(ToDevice(m_dc.position));
  for (size_t i = 0; i < count; ++i) {
    uint8_t t = types[i];
    uint8_t base = t & ~PT_CLOSEFIGURE;
    if (base == PT_MOVETO) {
      built.MoveTo(ToDevice(pts[i]));
    } else if (base == PT_LINETO) {
      built.LineTo(ToDevice(pts[i]));
    } else if (base == PT_BEZIERTO) {
      if (i + 2 >= count || (types[i + 1] & ~PT_CLOSEFIGURE) != PT_BEZIERTO ||
          (types[i + 2] & ~PT_CLOSEFIGURE) != PT_BEZIERTO)
        return;  // GDI refuses the whole call
      built.CubicTo(ToDevice(pts[i]), ToDevice(pts[i + 1]), ToDevice(pts[i + 2]));
      i += 2;
      t = types[i];
    } else {
      return;
    }
    if (t & PT_CLOSEFIGURE) built.Close();
  }
  if (count > 0) m_dc.position = ToD(pts[count - 1]);
  if (!m_inPath) {
    Stroke(built);
    return;
  }
  if (m_pathNeedsMove) m_path.Append(built);
  else AppendContinuing(m_path, built);
  m_pathNeedsMove = false;
}

void Player::PlayShape(const RecordReader& r) {
  uint32_t type = r.Source().type;
  RectD box = InsideFrame(Normalised(r.Rect(8)));
  bool ccw = m_dc.arcDirection == AD_COUNTERCLOCKWISE;
  if (Determinant(LogicalToDevice()) < 0) ccw = !ccw;
  double dir = ccw ? -1 : 1;
  Path path;
  if (type == EMR_RECTANGLE) {
    if (ccw) {
      path.MoveTo({box.right, box.top});
      path.LineTo({box.left, box.top});
      path.LineTo({box.left, box.bottom});
      path.LineTo({box.right, box.bottom});
    } else {
      path.MoveTo({box.left, box.top});
      path.LineTo({box.right, box.top});
      path.LineTo({box.right, box.bottom});
      path.LineTo({box.left, box.bottom});
    }
    path.Close();
  } else if (type == EMR_ELLIPSE) {
    Ellipse e = EllipseOf(box);
    path.MoveTo(e.At(0));
    AppendArc(path, e, 0, dir * 2 * kPi);
    path.Close();
  } else {
    SIZEL corner = r.Size(24);
    double rx = std::min(std::fabs(corner.cx) / 2.0, (box.right - box.left) / 2);
    double ry = std::min(std::fabs(corner.cy) / 2.0, (box.bottom - box.top) / 2);
    // Corners in the order the direction meets them, each from its own start.
    struct Corner {
      PointD c;
      double t0;
    };
    Corner tr{{box.right - rx, box.top + ry}, 0};
    Corner tl{{box.left + rx, box.top + ry}, -kPi / 2};
    Corner bl{{box.left + rx, box.bottom - ry}, -kPi};
    Corner br{{box.right - rx, box.bottom - ry}, kPi / 2};
    if (ccw) {
      path.MoveTo({box.right, box.top + ry});
      for (const Corner& k : {tr, tl, bl, br}) {
        Ellipse e{k.c, rx, ry};
        path.LineTo(e.At(k.t0));
        AppendArc(path, e, k.t0, -kPi / 2);
      }
    } else {
      path.MoveTo({box.right - rx, box.top});
      for (const Corner& k : {tr, br, bl, tl}) {
        Ellipse e{k.c, rx, ry};
        double t0 = k.t0 - kPi / 2;
        path.LineTo(e.At(t0));
        AppendArc(path, e, t0, kPi / 2);
      }
    }
    path.Close();
  }
  path.Transform(LogicalToDevice());
  FillAndStroke(path, true, true);
}

void Player::PlayArcs(const RecordReader& r) {
  uint32_t type = r.Source().type;
  RectD box = Normalised(r.Rect(8));
  if (type != EMR_ARC && type != EMR_ARCTO) box = InsideFrame(box);
  PointD start = ToD(r.Point(24)), end = ToD(r.Point(32));
  Ellipse e = EllipseOf(box);
  bool ccw = m_dc.arcDirection == AD_COUNTERCLOCKWISE;
  if (Determinant(LogicalToDevice()) < 0) ccw = !ccw;
  double t0 = ParameterOf(e, start), t1 = ParameterOf(e, end);
  double sweep;
  if (ccw) {
    sweep = -std::fmod(t0 - t1 + 4 * kPi, 2 * kPi);
    if (sweep == 0) sweep = -2 * kPi;
  } else {
    sweep = std::fmod(t1 - t0 + 4 * kPi, 2 * kPi);
    if (sweep == 0) sweep = 2 * kPi;
  }
  Path path;
  if (type == EMR_ARCTO) {
    path.MoveTo(m_dc.position);
    path.LineTo(e.At(t0));
  } else if (type == EMR_PIE) {
    path.MoveTo(e.c);
    path.LineTo(e.At(t0));
  } else {
    path.MoveTo(e.At(t0));
  }
  AppendArc(path, e, t0, sweep);
  if (type == EMR_CHORD || type == EMR_PIE) path.Close();
  path.Transform(LogicalToDevice());
  if (type == EMR_ARCTO) {
    m_dc.position = e.At(t0 + sweep);
    if (m_inPath) {
      if (m_pathNeedsMove) m_path.Append(path);
      else AppendContinuing(m_path, path);
      m_pathNeedsMove = false;
      return;
    }
    Stroke(path);
    return;
  }
  FillAndStroke(path, type != EMR_ARC, true);
}

void Player::PlayAngleArc(const RecordReader& r) {
  PointD c = ToD(r.Point(8));
  double radius = r.U32(16);
  double startDeg = r.F32(20), sweepDeg = r.F32(24);
  if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
  sweepDeg = std::clamp(sweepDeg, -360.0, 360.0);
  Ellipse e{c, radius, radius};
  // Angles run counterclockwise on a y-down page: parameter t = -angle.
  double t0 = -startDeg * kPi / 180, sweep = -sweepDeg * kPi / 180;
  Path path;
  path.MoveTo(m_dc.position);
  path.LineTo(e.At(t0));
  if (sweep != 0) AppendArc(path, e, t0, sweep);
  path.Transform(LogicalToDevice());
  m_dc.position = e.At(t0 + sweep);
  if (m_inPath) {
    if (m_pathNeedsMove) m_path.Append(path);
    else AppendContinuing(m_path, path);
    m_pathNeedsMove = false;
    return;
  }
  Stroke(path);
}

void Player::PlayPathRecord(uint32_t type) {
  switch (type) {
    case EMR_BEGINPATH:
      m_inPath = true;
      m_path.Clear();
      m_pathNeedsMove = true;
      return;
    case EMR_ENDPATH: m_inPath = false; return;
    case EMR_ABORTPATH:
      m_inPath = false;
      m_path.Clear();
      return;
    case EMR_CLOSEFIGURE:
      if (m_inPath) {
        m_path.Close();
        m_pathNeedsMove = true;
      }
      return;
    case EMR_FLATTENPATH:
      if (!m_inPath) m_path = m_path.Flattened(0.25);
      return;
    case EMR_WIDENPATH: {
      // The path becomes the area the pen would paint: fills fill it,
      // strokes draw its outline, clips clip to it. GDI widens only with
      // geometric pens; with others the path stays.
      if (m_inPath || m_path.Empty() || !PenVisible()) return;
      Path widened = WidenedPath(m_path, CurrentPen(), 0.25);
      if (!widened.Empty()) m_path = std::move(widened);
      return;
    }
    default: break;
  }
  // Fill and stroke need a closed bracket, and use the path up.
  if (m_inPath || m_path.Empty()) return;
  Path path = std::move(m_path);
  m_path.Clear();
  bool fill = type == EMR_FILLPATH || type == EMR_STROKEANDFILLPATH;
  bool stroke = type == EMR_STROKEPATH || type == EMR_STROKEANDFILLPATH;
  if (fill) Fill(path, CurrentFillRule());
  if (stroke) Stroke(path);
}

void Player::PlayRegionPaint(const RecordReader& r) {
  uint32_t type = r.Source().type;
  uint32_t cb = r.U32(24, "region size");
  size_t at = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
  Array<RECTL> rects = ReadRegion(r, at, cb);
  Brush brush;
  if (type == EMR_FILLRGN || type == EMR_FRAMERGN) {
    uint32_t index = r.U32(28);
    std::shared_ptr<const BrushObject> b;
    if (index & kStockObject) {
      GdiObject stock = Stock(index & ~kStockObject);
      if (auto* p = std::get_if<std::shared_ptr<const BrushObject>>(&stock)) b = *p;
    } else {
      b = ObjectAs<BrushObject>(index);
    }
    if (!b) return;
    brush = ResolveBrush(*b);
  } else {
    brush = CurrentBrush();
  }
  uint32_t rop2 = m_dc.rop2;
  if (type == EMR_INVERTRGN) {
    brush = Brush{};
    rop2 = 6;  // R2_NOT
  }
  if (brush.kind == Brush::Kind::kNull) return;
  Region region = DeviceRegion(rects);
  if (type == EMR_FRAMERGN) {
    // The frame: the region less the region shrunk by the frame's width and
    // height (both in reference-device pixels, scaled to the output).
    SIZEL size = r.Size(32);
    auto w = static_cast<int32_t>(std::clamp(std::round(std::abs(size.cx) * m_refScale), 1.0, 1e6));
    auto h = static_cast<int32_t>(std::clamp(std::round(std::abs(size.cy) * m_refScale), 1.0, 1e6));
    Region inner = region;
    for (auto [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}}) {
      Region moved = region;
      moved.Translate(dx, dy);
      inner.Intersect(moved);
    }
    region.Subtract(inner);
  }
  Path path;
  for (const RECT& rc : region.Rects()) {
    path.MoveTo({rc.left - 0.5, rc.top - 0.5});
    path.LineTo({rc.right - 0.5, rc.top - 0.5});
    path.LineTo({rc.right - 0.5, rc.bottom - 0.5});
    path.LineTo({rc.left - 0.5, rc.bottom - 0.5});
    path.Close();
  }
  if (path.Empty()) return;
  SyncClip();
  m_output.FillPath(path, FillRule::kNonZero, brush, rop2);
}

void Player::PlaySetPixel(const RecordReader& r) {
  PointD p = ToD(r.Point(8));
  COLORREF color = Color(r.U32(16));
  const Matrix& t = LogicalToDevice();
  PointD c = Apply(t, p);
  // One device pixel at least; as large as one logical unit where that is
  // larger, so that pictures drawn pixel by pixel stay whole when enlarged.
  double hx = std::max(0.5, 0.5 * std::hypot(t.m11, t.m12));
  double hy = std::max(0.5, 0.5 * std::hypot(t.m21, t.m22));
  Path path;
  path.MoveTo({c.x - hx, c.y - hy});
  path.LineTo({c.x + hx, c.y - hy});
  path.LineTo({c.x + hx, c.y + hy});
  path.LineTo({c.x - hx, c.y + hy});
  path.Close();
  Brush brush;
  brush.color = color;
  SyncClip();
  m_output.FillPath(path, FillRule::kNonZero, brush, R2_COPYPEN);
}

}  // namespace emf
