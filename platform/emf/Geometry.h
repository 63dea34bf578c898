// Points, affine maps and paths in double precision: what the metafile
// player hands its outputs.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gdi/DeviceContext.h"

namespace emf {

struct PointD {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointD&, const PointD&) = default;
};

// x' = m11·x + m21·y + dx, y' = m12·x + m22·y + dy (the order of XFORM and
// of cairo_matrix_t).
using Matrix = gdi::Affine;

inline PointD Apply(const Matrix& m, PointD p) {
  return {m.m11 * p.x + m.m21 * p.y + m.dx, m.m12 * p.x + m.m22 * p.y + m.dy};
}
// The map without its translation: what it does to lengths and directions.
inline Matrix Linear(const Matrix& m) { return {m.m11, m.m12, m.m21, m.m22, 0, 0}; }
inline double Determinant(const Matrix& m) { return m.m11 * m.m22 - m.m12 * m.m21; }
// The factor by which the map scales lengths on average (square root of the
// area factor).
inline double MeanScale(const Matrix& m) { return std::sqrt(std::fabs(Determinant(m))); }
// The most the map stretches a length in any direction (its larger singular
// value); written with hypot so huge entries do not overflow.
inline double MaxScale(const Matrix& m) {
  return (std::hypot(m.m11 + m.m22, m.m12 - m.m21) + std::hypot(m.m11 - m.m22, m.m12 + m.m21)) / 2;
}
inline bool IsFinite(const Matrix& m) {
  return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) && std::isfinite(m.m22) &&
         std::isfinite(m.dx) && std::isfinite(m.dy);
}

struct RectD {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return !(right > left && bottom > top); }
};

enum class PathVerb : uint8_t {
  kMove,   // one point
  kLine,   // one point
  kCubic,  // three points: two control points and the end
  kClose,  // no point
};

// A path of figures. Every figure starts with kMove.
class Path {
 public:
  void MoveTo(PointD p) {
    m_verbs.push_back(PathVerb::kMove);
    m_points.push_back(p);
  }
  void LineTo(PointD p) {
    EnsureFigure();
    m_verbs.push_back(PathVerb::kLine);
    m_points.push_back(p);
  }
  void CubicTo(PointD c1, PointD c2, PointD p) {
    EnsureFigure();
    m_verbs.push_back(PathVerb::kCubic);
    m_points.push_back(c1);
    m_points.push_back(c2);
    m_points.push_back(p);
  }
  void Close() {
    if (!m_verbs.empty() && m_verbs.back() != PathVerb::kClose) m_verbs.push_back(PathVerb::kClose);
  }
  void Append(const Path& other) { AppendRaw(other.m_verbs, other.m_points); }
  // Verbs and their points as they stand: no figure is started for them.
  void AppendRaw(std::span<const PathVerb> verbs, std::span<const PointD> points) {
    m_verbs.insert(m_verbs.end(), verbs.begin(), verbs.end());
    m_points.insert(m_points.end(), points.begin(), points.end());
  }
  void Clear() {
    m_verbs.clear();
    m_points.clear();
  }
  bool Empty() const { return m_verbs.empty(); }
  bool HasCurves() const;
  // The last point, the start of a closed figure after kClose.
  bool CurrentPoint(PointD* p) const;

  std::span<const PathVerb> Verbs() const { return m_verbs; }
  std::span<const PointD> Points() const { return m_points; }

  void Transform(const Matrix& m) {
    for (PointD& p : m_points) p = Apply(m, p);
  }
  // Bounds of the points (control points included).
  RectD Bounds() const;
  // The same figures with every curve replaced by lines within tolerance.
  Path Flattened(double tolerance) const;

 private:
  void EnsureFigure() {
    if (m_verbs.empty()) {
      m_verbs.push_back(PathVerb::kMove);
      m_points.push_back(PointD{});
    } else if (m_verbs.back() == PathVerb::kClose) {
      PointD start;
      CurrentPoint(&start);
      m_verbs.push_back(PathVerb::kMove);
      m_points.push_back(start);
    }
  }

  std::vector<PathVerb> m_verbs;
  std::vector<PointD> m_points;
};

// Calls body(figure) for each figure of a flattened path, as its points and
// whether it was closed.
template <typename Body>
void ForEachPolygon(const Path& flat, Body&& body) {
  std::vector<PointD> figure;
  bool closed = false;
  auto verbs = flat.Verbs();
  auto points = flat.Points();
  size_t pi = 0;
  auto flush = [&] {
    if (!figure.empty()) body(std::span<const PointD>(figure), closed);
    figure.clear();
    closed = false;
  };
  for (PathVerb v : verbs) {
    switch (v) {
      case PathVerb::kMove:
        flush();
        figure.push_back(points[pi++]);
        break;
      case PathVerb::kLine: figure.push_back(points[pi++]); break;
      case PathVerb::kCubic:
        pi += 2;
        figure.push_back(points[pi++]);
        break;
      case PathVerb::kClose: closed = true; break;
    }
  }
  flush();
}

// Calls body(figure) for each figure of path (a move and what follows it up
// to the next move) as a path of its own, made in `figure`.
template <typename Body>
void ForEachFigure(const Path& path, Path& figure, Body&& body) {
  const auto verbs = path.Verbs();
  const auto points = path.Points();
  auto pointsOf = [](PathVerb v) -> size_t { return v == PathVerb::kCubic ? 3 : v == PathVerb::kClose ? 0 : 1; };
  size_t v = 0, p = 0;
  while (v < verbs.size()) {
    size_t end = v + 1, n = pointsOf(verbs[v]);
    for (; end < verbs.size() && verbs[end] != PathVerb::kMove; ++end) n += pointsOf(verbs[end]);
    figure.Clear();
    figure.AppendRaw(verbs.subspan(v, end - v), points.subspan(p, n));
    body(static_cast<const Path&>(figure));
    v = end;
    p += n;
  }
}

// Sutherland-Hodgman against an axis-aligned box: the part of a closed
// polygon inside it (outside parts cannot show on a page or in a bitmap, and
// coordinates far outside overflow the rasteriser's fixed point).
std::vector<PointD> ClipPolygonToBox(std::span<const PointD> polygon, const RectD& box);
// Liang-Barsky: cuts the segment a-b to the box; false when none of it is inside.
bool ClipSegmentToBox(PointD& a, PointD& b, const RectD& box);

}  // namespace emf
