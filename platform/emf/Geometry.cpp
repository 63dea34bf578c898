#include "platform/emf/Geometry.h"

#include <algorithm>
#include <limits>

namespace emf {
namespace {

void FlattenCubic(Path& out, PointD p0, PointD p1, PointD p2, PointD p3, double tolerance) {
  // Segments from the control polygon's size: the deviation of a cubic from
  // its chord is at most 3/4 of the largest second difference.
  double ddx = std::max(std::fabs(p0.x - 2 * p1.x + p2.x), std::fabs(p1.x - 2 * p2.x + p3.x));
  double ddy = std::max(std::fabs(p0.y - 2 * p1.y + p2.y), std::fabs(p1.y - 2 * p2.y + p3.y));
  double dd = std::sqrt(ddx * ddx + ddy * ddy);
  int n = 1;
  if (dd > 0 && std::isfinite(dd)) {
    double segments = std::ceil(std::sqrt(0.75 * dd / tolerance));
    n = static_cast<int>(std::clamp(segments, 1.0, 1000.0));
  }
  for (int i = 1; i <= n; ++i) {
    double t = static_cast<double>(i) / n, u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.LineTo({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

}  // namespace

bool Path::HasCurves() const {
  return std::find(m_verbs.begin(), m_verbs.end(), PathVerb::kCubic) != m_verbs.end();
}

bool Path::CurrentPoint(PointD* p) const {
  if (m_verbs.empty()) return false;
  if (m_verbs.back() != PathVerb::kClose) {
    *p = m_points.back();
    return true;
  }
  // After a close the current point is the figure's start.
  size_t pi = m_points.size();
  for (size_t i = m_verbs.size(); i-- > 0;) {
    switch (m_verbs[i]) {
      case PathVerb::kMove:
        *p = m_points[pi - 1];
        return true;
      case PathVerb::kLine: --pi; break;
      case PathVerb::kCubic: pi -= 3; break;
      case PathVerb::kClose: break;
    }
  }
  return false;
}

RectD Path::Bounds() const {
  if (m_points.empty()) return {};
  RectD r{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
          std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  for (const PointD& p : m_points) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

Path Path::Flattened(double tolerance) const {
  if (!HasCurves()) return *this;
  Path out;
  size_t pi = 0;
  PointD last;
  for (PathVerb v : m_verbs) {
    switch (v) {
      case PathVerb::kMove:
        last = m_points[pi++];
        out.MoveTo(last);
        break;
      case PathVerb::kLine:
        last = m_points[pi++];
        out.LineTo(last);
        break;
      case PathVerb::kCubic:
        FlattenCubic(out, last, m_points[pi], m_points[pi + 1], m_points[pi + 2], tolerance);
        last = m_points[pi + 2];
        pi += 3;
        break;
      case PathVerb::kClose:
        out.Close();
        out.CurrentPoint(&last);
        break;
    }
  }
  return out;
}

std::vector<PointD> ClipPolygonToBox(std::span<const PointD> in, const RectD& box) {
  std::vector<PointD> poly(in.begin(), in.end()), next;
  for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
    auto inside = [&](PointD p) {
      switch (edge) {
        case 0: return p.x >= box.left;
        case 1: return p.x <= box.right;
        case 2: return p.y >= box.top;
        default: return p.y <= box.bottom;
      }
    };
    auto cross = [&](PointD a, PointD b) {
      double t;
      switch (edge) {
        case 0: t = (box.left - a.x) / (b.x - a.x); break;
        case 1: t = (box.right - a.x) / (b.x - a.x); break;
        case 2: t = (box.top - a.y) / (b.y - a.y); break;
        default: t = (box.bottom - a.y) / (b.y - a.y); break;
      }
      return PointD{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    };
    next.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
      const PointD a = poly[i], b = poly[(i + 1) % poly.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) next.push_back(a);
      if (ia != ib) next.push_back(cross(a, b));
    }
    poly.swap(next);
  }
  return poly;
}

bool ClipSegmentToBox(PointD& a, PointD& b, const RectD& box) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.left, box.right - a.x, a.y - box.top, box.bottom - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const PointD na{a.x + t0 * dx, a.y + t0 * dy}, nb{a.x + t1 * dx, a.y + t1 * dy};
  a = na;
  b = nb;
  return true;
}

}  // namespace emf
