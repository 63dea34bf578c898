#include "platform/emf/Region.h"

#include "platform/emf/EmfRecords.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace emf {
namespace {

pixman_box32_t Box(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

struct Edge {
  double x0, y0, x1, y1;
  int dir;
};

int32_t ClampToInt(double v) {
  if (!(v > INT32_MIN / 2)) return INT32_MIN / 2;
  if (!(v < INT32_MAX / 2)) return INT32_MAX / 2;
  return static_cast<int32_t>(v);
}

}  // namespace

Region::Region(const RECT& r) {
  if (r.right > r.left && r.bottom > r.top) {
    pixman_region32_init_rect(&m_region, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                              static_cast<unsigned>(r.bottom - r.top));
  } else {
    pixman_region32_init(&m_region);
  }
}

Region Region::FromRects(std::span<const RECT> rects) {
  std::vector<pixman_box32_t> boxes;
  boxes.reserve(rects.size());
  for (const RECT& r : rects) {
    if (r.right > r.left && r.bottom > r.top) boxes.push_back(Box(r));
  }
  Region out;
  if (!boxes.empty()) {
    pixman_region32_fini(&out.m_region);
    pixman_region32_init_rects(&out.m_region, boxes.data(), static_cast<int>(boxes.size()));
  }
  return out;
}

Region Region::FromPath(const Path& path, FillRule rule, const RECT& bounds) {
  Path flat = path.Flattened(0.25);
  std::vector<Edge> edges;
  double minY = INFINITY, maxY = -INFINITY;
  ForEachPolygon(flat, [&](std::span<const PointD> pts, bool) {
    for (size_t i = 0; i < pts.size(); ++i) {
      PointD a = pts[i], b = pts[(i + 1) % pts.size()];
      if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
      if (a.y == b.y) continue;
      if (a.y < b.y) edges.push_back({a.x, a.y, b.x, b.y, 1});
      else edges.push_back({b.x, b.y, a.x, a.y, -1});
      minY = std::min({minY, a.y, b.y});
      maxY = std::max({maxY, a.y, b.y});
    }
  });
  Region out;
  if (edges.empty()) return out;
  // Rows whose centre y = j lies in [minY, maxY).
  int32_t top = std::max(bounds.top, ClampToInt(std::ceil(minY)));
  int32_t bottom = std::min(bounds.bottom, ClampToInt(std::ceil(maxY)));
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  std::vector<pixman_box32_t> boxes;
  std::vector<std::pair<double, int>> crossings;
  std::vector<size_t> active;
  size_t next = 0;
  for (int32_t y = top; y < bottom; ++y) {
    double cy = y;
    while (next < edges.size() && edges[next].y0 <= cy) active.push_back(next++);
    crossings.clear();
    size_t keep = 0;
    for (size_t idx : active) {
      const Edge& e = edges[idx];
      if (e.y1 <= cy) continue;
      active[keep++] = idx;
      double t = (cy - e.y0) / (e.y1 - e.y0);
      crossings.emplace_back(e.x0 + t * (e.x1 - e.x0), e.dir);
    }
    active.resize(keep);
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += rule == FillRule::kEvenOdd ? 1 : crossings[i].second;
      bool inside = rule == FillRule::kEvenOdd ? (winding & 1) != 0 : winding != 0;
      if (!inside) continue;
      // Pixels whose centres x = i lie in [xa, xb).
      int32_t l = std::max(bounds.left, ClampToInt(std::ceil(crossings[i].first)));
      int32_t r = std::min(bounds.right, ClampToInt(std::ceil(crossings[i + 1].first)));
      if (l < r) boxes.push_back({l, y, r, y + 1});
    }
  }
  if (!boxes.empty()) {
    pixman_region32_fini(&out.m_region);
    pixman_region32_init_rects(&out.m_region, boxes.data(), static_cast<int>(boxes.size()));
  }
  return out;
}

void Region::Xor(const Region& o) {
  Region both(*this);
  both.Intersect(o);
  Unite(o);
  Subtract(both);
}

std::vector<RECT> Region::Rects() const {
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&m_region), &n);
  std::vector<RECT> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
  return out;
}

namespace {
// More exact path clips than this are merged into the region, so that a clip
// built by many path intersections stays cheap to hand out.
constexpr size_t kMaxClipPaths = 16;
}  // namespace

Region ClipState::Materialise(const RECT& bounds) const {
  Region out = m_unlimited ? Region(bounds) : *m_rects;
  for (const auto& a : m_paths) out.Intersect(Region::FromPath(a->path, a->rule, bounds));
  return out;
}

void ClipState::CombineRegion(const Region& region, uint32_t mode, const RECT& bounds) {
  switch (mode) {
    case RGN_COPY:
      m_unlimited = false;
      m_rects = std::make_shared<const Region>(region);
      m_paths.clear();
      return;
    case RGN_AND:
      if (m_unlimited) {
        m_unlimited = false;
        m_rects = std::make_shared<const Region>(region);
      } else {
        auto r = std::make_shared<Region>(*m_rects);
        r->Intersect(region);
        m_rects = std::move(r);
      }
      return;
    case RGN_OR:
      if (Unlimited()) return;
      break;
    case RGN_XOR:
    case RGN_DIFF:
      break;
    default:
      return;  // not a combine mode: the call fails and changes nothing
  }
  Region current = Materialise(bounds);
  if (mode == RGN_OR) current.Unite(region);
  else if (mode == RGN_XOR) current.Xor(region);
  else current.Subtract(region);
  m_unlimited = false;
  m_rects = std::make_shared<const Region>(current);
  m_paths.clear();
}

void ClipState::CombinePath(const Path& path, FillRule rule, uint32_t mode, const RECT& bounds) {
  if (mode == RGN_COPY) {
    Reset();
    m_paths.push_back(std::make_shared<const Clip::Area>(Clip::Area{path, rule}));
    return;
  }
  if (mode == RGN_AND) {
    if (m_paths.size() >= kMaxClipPaths) {
      Region all = Materialise(bounds);
      all.Intersect(Region::FromPath(path, rule, bounds));
      m_unlimited = false;
      m_rects = std::make_shared<const Region>(all);
      m_paths.clear();
      return;
    }
    m_paths.push_back(std::make_shared<const Clip::Area>(Clip::Area{path, rule}));
    return;
  }
  if (mode < RGN_AND || mode > RGN_COPY) return;
  CombineRegion(Region::FromPath(path, rule, bounds), mode, bounds);
}

void ClipState::IntersectWith(const ClipState& other) {
  if (!other.m_unlimited) {
    if (m_unlimited) {
      m_unlimited = false;
      m_rects = other.m_rects;
    } else {
      auto r = std::make_shared<Region>(*m_rects);
      r->Intersect(*other.m_rects);
      m_rects = std::move(r);
    }
  }
  m_paths.insert(m_paths.end(), other.m_paths.begin(), other.m_paths.end());
}

void ClipState::Offset(int32_t dx, int32_t dy) {
  if (!m_unlimited) {
    auto r = std::make_shared<Region>(*m_rects);
    r->Translate(dx, dy);
    m_rects = std::move(r);
  }
  for (auto& a : m_paths) {
    auto moved = std::make_shared<Clip::Area>(*a);
    moved->path.Transform(Matrix{1, 0, 0, 1, static_cast<double>(dx), static_cast<double>(dy)});
    a = std::move(moved);
  }
}

Clip ClipState::ToClip() const {
  Clip c;
  c.unlimited = m_unlimited;
  if (!m_unlimited) c.rects = m_rects->Rects();
  c.paths = m_paths;
  return c;
}

}  // namespace emf
