#include "plot/PlotShadow.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/emf/RasterOutput.h"

namespace plot {
namespace {

using emf::Matrix;

// Hands every operation on to a target whose device space is this one
// scaled (and moved) by `map`: the shadow at less than the device's
// resolution.
class ScaledOutput final : public emf::Output {
 public:
  ScaledOutput(emf::Output& target, const Matrix& map, double scale, const RECT& bounds)
      : m_target(target), m_map(map), m_linear(emf::Linear(map)), m_scale(scale), m_bounds(bounds) {}

  RECT DeviceBounds() const override { return m_bounds; }

  void SetClip(const emf::Clip& clip) override {
    emf::Clip scaled;
    scaled.unlimited = clip.unlimited;
    for (const RECT& r : clip.rects) {
      // Pixel areas: l - 1/2 .. r - 1/2 in device space.
      const emf::PointD a = emf::Apply(m_map, {r.left - 0.5, r.top - 0.5});
      const emf::PointD b = emf::Apply(m_map, {r.right - 0.5, r.bottom - 0.5});
      RECT s{static_cast<LONG>(std::lround(a.x + 0.5)), static_cast<LONG>(std::lround(a.y + 0.5)),
             static_cast<LONG>(std::lround(b.x + 0.5)), static_cast<LONG>(std::lround(b.y + 0.5))};
      if (s.right > s.left && s.bottom > s.top) scaled.rects.push_back(s);
    }
    if (!clip.unlimited && scaled.rects.empty() && !clip.rects.empty()) scaled.rects.push_back(RECT{0, 0, 0, 0});
    for (const auto& area : clip.paths) {
      auto copy = std::make_shared<emf::Clip::Area>(*area);
      copy->path.Transform(m_map);
      scaled.paths.push_back(std::move(copy));
    }
    m_target.SetClip(scaled);
  }
  void FillPath(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush, uint32_t rop2) override {
    emf::Path p = path;
    p.Transform(m_map);
    m_target.FillPath(p, rule, Scaled(brush), rop2);
  }
  void StrokePath(const emf::Path& path, const emf::Pen& pen, uint32_t rop2) override {
    emf::Path p = path;
    p.Transform(m_map);
    emf::Pen q = pen;
    if (q.cosmetic) {
      for (double& d : q.dashes) d *= m_scale;
    } else {
      q.penSpace = q.penSpace.Then(m_linear);
    }
    q.paint = Scaled(q.paint);
    m_target.StrokePath(p, q, rop2);
  }
  void DrawImage(const emf::ImageDraw& draw) override {
    emf::ImageDraw d = draw;
    d.toDevice = d.toDevice.Then(m_map);
    d.pattern = Scaled(d.pattern);
    m_target.DrawImage(d);
  }
  void DrawText(const emf::TextRun& run) override {
    emf::TextRun r = run;
    for (emf::PointD& o : r.origins) o = emf::Apply(m_map, o);
    r.glyphSpace = r.glyphSpace.Then(m_linear);
    r.decorations.Transform(m_map);
    m_target.DrawText(r);
  }

 private:
  emf::Brush Scaled(const emf::Brush& brush) const {
    emf::Brush b = brush;
    b.tileSpace = b.tileSpace.Then(m_map);
    return b;
  }
  emf::Output& m_target;
  Matrix m_map, m_linear;
  double m_scale;
  RECT m_bounds;
};

uint32_t Rgb(uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

}  // namespace

Piece Reduced(const Piece& piece, int32_t factor) {
  if (factor <= 1 || piece.width <= 0 || piece.height <= 0) return piece;
  Piece out;
  out.dest = piece.dest;
  out.width = (piece.width + factor - 1) / factor;
  out.height = (piece.height + factor - 1) / factor;
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      uint32_t sum[3] = {0, 0, 0}, n = 0;
      for (int32_t sy = y * factor; sy < std::min(piece.height, (y + 1) * factor); ++sy) {
        for (int32_t sx = x * factor; sx < std::min(piece.width, (x + 1) * factor); ++sx) {
          const uint32_t p = piece.pixels[static_cast<size_t>(sy) * static_cast<size_t>(piece.width) + static_cast<size_t>(sx)];
          sum[0] += (p >> 16) & 0xFF, sum[1] += (p >> 8) & 0xFF, sum[2] += p & 0xFF, ++n;
        }
      }
      out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
          ((sum[0] / n) << 16) | ((sum[1] / n) << 8) | (sum[2] / n);
    }
  }
  return out;
}

// Forwards the shadow's operations and keeps the clip, which drawing onto
// other pixels "as the shadow would" needs again.
class Shadow::Front final : public emf::Output {
 public:
  explicit Front(emf::Output& target) : m_target(target) {}
  RECT DeviceBounds() const override { return m_target.DeviceBounds(); }
  void SetClip(const emf::Clip& clip) override {
    m_clip = clip;
    m_target.SetClip(clip);
  }
  void FillPath(const emf::Path& path, emf::FillRule rule, const emf::Brush& brush, uint32_t rop2) override {
    m_target.FillPath(path, rule, brush, rop2);
  }
  void StrokePath(const emf::Path& path, const emf::Pen& pen, uint32_t rop2) override {
    m_target.StrokePath(path, pen, rop2);
  }
  void DrawImage(const emf::ImageDraw& draw) override { m_target.DrawImage(draw); }
  void DrawText(const emf::TextRun& run) override { m_target.DrawText(run); }

  const emf::Clip& Clip() const { return m_clip; }

 private:
  emf::Output& m_target;
  emf::Clip m_clip;
};

Shadow::Shadow(const RECT& bounds, uint32_t paper, uint64_t maxPixels) : m_bounds(bounds) {
  const double w = std::max<LONG>(1, bounds.right - bounds.left), h = std::max<LONG>(1, bounds.bottom - bounds.top);
  if (w * h > static_cast<double>(maxPixels)) m_scale = std::sqrt(static_cast<double>(maxPixels) / (w * h));
  m_width = std::max(1, static_cast<int32_t>(std::ceil(w * m_scale)));
  m_height = std::max(1, static_cast<int32_t>(std::ceil(h * m_scale)));
  m_paper = Rgb(paper);
  m_pixels.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), m_paper);
  m_raster = std::make_unique<emf::RasterOutput>(reinterpret_cast<uint8_t*>(m_pixels.data()), m_width, m_height,
                                                 m_width * 4, false);
  // Device pixel centres onto shadow pixel centres.
  m_map = Matrix{m_scale, 0, 0, m_scale, (0.5 - bounds.left) * m_scale - 0.5, (0.5 - bounds.top) * m_scale - 0.5};
  if (m_scale != 1 || bounds.left != 0 || bounds.top != 0)
    m_scaled = std::make_unique<ScaledOutput>(*m_raster, m_map, m_scale, bounds);
  m_front = std::make_unique<Front>(m_scaled ? *m_scaled : *m_raster);
}

Shadow::~Shadow() = default;

bool Shadow::Ok() const { return static_cast<const emf::RasterOutput&>(*m_raster).Ok(); }

emf::Output& Shadow::Output() { return *m_front; }

RECT Shadow::PixelArea(const RECT& dots) const {
  auto toShadow = [&](double v, LONG origin) { return (v - origin) * m_scale; };
  const int32_t left = std::clamp(static_cast<int32_t>(std::floor(toShadow(dots.left, m_bounds.left))), 0, m_width);
  const int32_t top = std::clamp(static_cast<int32_t>(std::floor(toShadow(dots.top, m_bounds.top))), 0, m_height);
  const int32_t right = std::clamp(static_cast<int32_t>(std::ceil(toShadow(dots.right, m_bounds.left))), 0, m_width);
  const int32_t bottom = std::clamp(static_cast<int32_t>(std::ceil(toShadow(dots.bottom, m_bounds.top))), 0, m_height);
  if (right <= left || bottom <= top) return {0, 0, 0, 0};
  return {left, top, right, bottom};
}

Piece Shadow::TakeArea(const RECT& area) const {
  Piece piece;
  if (area.right <= area.left || area.bottom <= area.top) return piece;
  piece.width = area.right - area.left;
  piece.height = area.bottom - area.top;
  // The pixels taken cover a little more than asked when the shadow is
  // coarser; the destination grows to match so nothing is stretched.
  piece.dest = {static_cast<LONG>(std::lround(area.left / m_scale)) + m_bounds.left,
                static_cast<LONG>(std::lround(area.top / m_scale)) + m_bounds.top,
                static_cast<LONG>(std::lround(area.right / m_scale)) + m_bounds.left,
                static_cast<LONG>(std::lround(area.bottom / m_scale)) + m_bounds.top};
  piece.pixels = Copy(area);
  return piece;
}

std::vector<uint32_t> Shadow::Copy(const RECT& area) const {
  const int32_t w = area.right - area.left, h = area.bottom - area.top;
  std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(m_pixels.begin() + static_cast<ptrdiff_t>(area.top + y) * m_width + area.left, w,
                out.begin() + static_cast<ptrdiff_t>(y) * w);
  return out;
}

bool Shadow::DrawOnto(std::vector<uint32_t>& pixels, const RECT& area, const Operation& draw) const {
  const int32_t w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0 || pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return false;
  emf::RasterOutput raster(reinterpret_cast<uint8_t*>(pixels.data()), w, h, w * 4, false);
  if (!raster.Ok()) return false;
  Matrix map = m_map;
  map.dx -= area.left;
  map.dy -= area.top;
  ScaledOutput moved(raster, map, m_scale, m_bounds);
  moved.SetClip(m_front->Clip());
  draw(moved);
  return true;
}

namespace {

constexpr uint8_t kChanged = 1, kPainted = 2, kMissed = 4;
constexpr int32_t kBandRows = 32;
// Crossings of thin strokes are at most this many pixels; more missed
// pixels than kCrossingBudget in one operation are no crossings.
constexpr size_t kCrossingPixels = 16, kCrossingBudget = size_t{1} << 16;

}  // namespace

std::vector<RECT> Shadow::Reach(const emf::Path& path, double reach, const RECT& dots) const {
  const RECT within = PixelArea(dots);
  if (within.right <= within.left || within.bottom <= within.top) return {};
  const int32_t bands = (within.bottom - within.top + kBandRows - 1) / kBandRows;
  std::vector<double> low(static_cast<size_t>(bands), INFINITY), high(static_cast<size_t>(bands), -INFINITY);
  // In shadow pixels, a pixel's centre at integers; a margin of two pixels
  // for the rasteriser's rounding.
  const double r = std::max(0.0, reach) * m_scale + 2;
  emf::Path p = path;
  p.Transform(m_map);
  const auto segment = [&](emf::PointD a, emf::PointD b) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    const double top = std::min(a.y, b.y) - r, bottom = std::max(a.y, b.y) + r;
    const int32_t first = std::max(0, static_cast<int32_t>(std::floor((top - within.top) / kBandRows)));
    const int32_t last = std::min(bands - 1, static_cast<int32_t>(std::floor((bottom - within.top) / kBandRows)));
    for (int32_t i = first; i <= last; ++i) {
      // The part of the segment within the band's rows, widened by the reach.
      const double y0 = within.top + static_cast<double>(i) * kBandRows - r, y1 = y0 + kBandRows + 2 * r;
      emf::PointD c = a, d = b;
      if (!emf::ClipSegmentToBox(c, d, {-1e300, y0, 1e300, y1})) continue;
      const size_t k = static_cast<size_t>(i);
      low[k] = std::min(low[k], std::min(c.x, d.x) - r);
      high[k] = std::max(high[k], std::max(c.x, d.x) + r);
    }
  };
  // Every figure closed: a fill closes them, and a stroke's areas only grow.
  emf::ForEachPolygon(p.Flattened(0.25), [&](std::span<const emf::PointD> pts, bool) {
    for (size_t i = 0; i < pts.size(); ++i) segment(pts[i], pts[(i + 1) % pts.size()]);
  });
  std::vector<RECT> areas;
  for (int32_t i = 0; i < bands; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (!(high[k] >= low[k])) continue;
    const LONG top = within.top + i * kBandRows;
    const RECT area{std::max<LONG>(within.left, static_cast<LONG>(std::clamp(std::floor(low[k]), -1e9, 1e9))), top,
                    std::min<LONG>(within.right, static_cast<LONG>(std::clamp(std::ceil(high[k]) + 1, -1e9, 1e9))),
                    std::min<LONG>(within.bottom, top + kBandRows)};
    if (area.right > area.left) areas.push_back(area);
  }
  return areas;
}

Outcome Shadow::Apply(const std::vector<RECT>& areas, const Operation& draw, const FormProbe* form) {
  m_last.clear();
  struct Before {
    std::vector<uint32_t> pixels, painted, made;
  };
  std::vector<Before> before(areas.size());
  bool probed = form != nullptr;
  for (size_t i = 0; i < areas.size(); ++i) {
    before[i].pixels = Copy(areas[i]);
    if (!probed) continue;
    before[i].painted.assign(before[i].pixels.size(), 0);
    probed = DrawOnto(before[i].painted, areas[i], form->paint);
    if (probed && form->overPaper) {
      before[i].made.assign(before[i].pixels.size(), m_paper);
      probed = DrawOnto(before[i].made, areas[i], form->overPaper);
    }
  }
  draw(Output());
  Outcome outcome;
  m_last.resize(areas.size());
  for (size_t i = 0; i < areas.size(); ++i) {
    const RECT& a = areas[i];
    Band& band = m_last[i];
    band.area = a;
    band.what.assign(before[i].pixels.size(), 0);
    const int32_t w = a.right - a.left;
    for (int32_t y = a.top; y < a.bottom; ++y) {
      for (int32_t x = a.left; x < a.right; ++x) {
        const size_t j = static_cast<size_t>(y - a.top) * static_cast<size_t>(w) + static_cast<size_t>(x - a.left);
        const uint32_t now = At(x, y);
        uint8_t what = (before[i].pixels[j] & 0x00FFFFFF) != now ? kChanged : 0;
        if (probed && (before[i].painted[j] & 0x00FFFFFF) != 0) {
          what |= kPainted;
          const uint32_t made = before[i].made.empty() ? form->colour : before[i].made[j] & 0x00FFFFFF;
          if (made != now) what |= kMissed;
        }
        outcome.changed += what & kChanged ? 1 : 0;
        outcome.missed += what & kMissed ? 1 : 0;
        band.what[j] = what;
      }
    }
  }
  if (!probed) outcome.missed = UINT64_MAX;
  return outcome;
}

uint8_t Shadow::WhatAt(int32_t x, int32_t y) const {
  for (const Band& band : m_last) {
    const RECT& a = band.area;
    if (y < a.top || y >= a.bottom || x < a.left || x >= a.right) continue;
    return band.what[static_cast<size_t>(y - a.top) * static_cast<size_t>(a.right - a.left) +
                     static_cast<size_t>(x - a.left)];
  }
  return 0;
}

template <typename Body>
void Shadow::ForEachOfLast(Body&& body) const {
  for (const Band& band : m_last) {
    const RECT& a = band.area;
    const uint8_t* what = band.what.data();
    for (int32_t y = a.top; y < a.bottom; ++y)
      for (int32_t x = a.left; x < a.right; ++x) body(x, y, *what++);
  }
}

void Shadow::OweChanges() {
  ForEachOfLast([&](int32_t x, int32_t y, uint8_t what) {
    if (what & kChanged) SetPending(x, y, true);
  });
  m_last.clear();
}

void Shadow::OweMisses() {
  // The missed pixels, to find the crossings among them.
  const auto key = [](int32_t x, int32_t y) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x);
  };
  std::unordered_set<uint64_t> missed, crossing;
  size_t count = 0;
  ForEachOfLast([&](int32_t, int32_t, uint8_t what) { count += what & kMissed ? 1 : 0; });
  if (count <= kCrossingBudget) {
    ForEachOfLast([&](int32_t x, int32_t y, uint8_t what) {
      if (what & kMissed) missed.insert(key(x, y));
    });
    std::unordered_set<uint64_t> seen;
    std::vector<std::pair<int32_t, int32_t>> part, stack;
    for (const uint64_t start : missed) {
      if (seen.count(start)) continue;
      part.clear();
      stack = {{static_cast<int32_t>(start & 0xFFFFFFFF), static_cast<int32_t>(start >> 32)}};
      seen.insert(start);
      bool edge = true;
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        part.emplace_back(x, y);
        edge = edge && (!(WhatAt(x - 1, y) & kPainted) || !(WhatAt(x + 1, y) & kPainted) ||
                        !(WhatAt(x, y - 1) & kPainted) || !(WhatAt(x, y + 1) & kPainted));
        for (int32_t dy = -1; dy <= 1; ++dy) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const uint64_t k = key(x + dx, y + dy);
            if (missed.count(k) && seen.insert(k).second) stack.emplace_back(x + dx, y + dy);
          }
        }
      }
      if (edge && part.size() <= kCrossingPixels)
        for (const auto& [x, y] : part) crossing.insert(key(x, y));
    }
  }
  // Where the form paints, the plot owes what it does not paint right.
  ForEachOfLast([&](int32_t x, int32_t y, uint8_t what) {
    if (what & kPainted) SetPending(x, y, (what & kMissed) && !crossing.count(key(x, y)));
  });
  m_last.clear();
}

void Shadow::SetPending(int32_t x, int32_t y, bool pending) {
  if (m_pending.empty()) {
    if (!pending) return;
    m_pending.assign(m_pixels.size(), 0);
  }
  m_pending[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] = pending ? 1 : 0;
  if (!pending) return;
  RECT& b = m_pendingBox;
  if (b.right <= b.left) {
    b = {x, y, x + 1, y + 1};
    return;
  }
  b = {std::min<LONG>(b.left, x), std::min<LONG>(b.top, y), std::max<LONG>(b.right, x + 1),
       std::max<LONG>(b.bottom, y + 1)};
}

bool Shadow::MayBePending(const RECT& area) const {
  const RECT& b = m_pendingBox;
  return b.right > b.left && area.left < b.right && b.left < area.right && area.top < b.bottom &&
         b.top < area.bottom;
}

std::vector<RECT> Shadow::PendingAreas() {
  const RECT box = m_pendingBox;
  if (box.right <= box.left) return {};
  std::vector<RECT> areas = CoveringRectangles(m_pending, m_width, box);
  for (LONG y = box.top; y < box.bottom; ++y)
    std::fill_n(m_pending.begin() + static_cast<ptrdiff_t>(y) * m_width + box.left, box.right - box.left, uint8_t{0});
  m_pendingBox = {0, 0, 0, 0};
  return areas;
}

namespace {

constexpr int32_t kTile = 16;

int64_t Cost(const RECT& r) { return PieceCost(r.right - r.left, r.bottom - r.top); }

RECT Union(const RECT& a, const RECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The marks within box, covered by their tight rectangle or, where that
// costs more, by the covers of its quarters; appends them, returns their cost.
int64_t Cover(const std::vector<uint8_t>& marks, int32_t width, const RECT& box, std::vector<RECT>* out) {
  RECT tight{box.right, box.bottom, box.left, box.top};
  for (LONG y = box.top; y < box.bottom; ++y) {
    const uint8_t* row = marks.data() + static_cast<ptrdiff_t>(y) * width;
    for (LONG x = box.left; x < box.right; ++x) {
      if (!row[x]) continue;
      tight = {std::min(tight.left, x), std::min(tight.top, y), std::max(tight.right, x + 1),
               std::max(tight.bottom, y + 1)};
    }
  }
  if (tight.right <= tight.left) return 0;
  const LONG w = tight.right - tight.left, h = tight.bottom - tight.top;
  if (w > 1 || h > 1) {
    const LONG mx = tight.left + (w + 1) / 2, my = tight.top + (h + 1) / 2;
    std::vector<RECT> parts;
    int64_t cost = 0;
    for (const RECT& q : {RECT{tight.left, tight.top, mx, my}, RECT{mx, tight.top, tight.right, my},
                          RECT{tight.left, my, mx, tight.bottom}, RECT{mx, my, tight.right, tight.bottom}})
      if (q.right > q.left && q.bottom > q.top) cost += Cover(marks, width, q, &parts);
    if (cost < Cost(tight)) {
      out->insert(out->end(), parts.begin(), parts.end());
      return cost;
    }
  }
  out->push_back(tight);
  return Cost(tight);
}

}  // namespace

std::vector<RECT> CoveringRectangles(const std::vector<uint8_t>& marks, int32_t width, const RECT& within) {
  std::vector<RECT> done, open;
  for (LONG top = within.top; top < within.bottom; top += kTile) {
    const LONG bottom = std::min<LONG>(within.bottom, top + kTile);
    // The tight box of the marks of each tile of this band, those next to
    // each other joined where one piece costs less than two.
    std::vector<RECT> band;
    for (LONG left = within.left; left < within.right; left += kTile) {
      std::vector<RECT> tile;
      Cover(marks, width, {left, top, std::min<LONG>(within.right, left + kTile), bottom}, &tile);
      std::sort(tile.begin(), tile.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
      for (const RECT& r : tile) {
        if (!band.empty() && Cost(Union(band.back(), r)) <= Cost(band.back()) + Cost(r)) {
          band.back() = Union(band.back(), r);
        } else {
          band.push_back(r);
        }
      }
    }
    // Each joins the rectangle above it that it gains most by, if any.
    std::vector<RECT> next;
    std::vector<bool> used(open.size(), false);
    for (const RECT& r : band) {
      size_t best = open.size();
      int64_t gain = -1;
      for (size_t i = 0; i < open.size(); ++i) {
        if (used[i]) continue;
        const int64_t g = Cost(open[i]) + Cost(r) - Cost(Union(open[i], r));
        if (g > gain) best = i, gain = g;
      }
      if (best < open.size() && gain >= 0) {
        next.push_back(Union(open[best], r));
        used[best] = true;
      } else {
        next.push_back(r);
      }
    }
    for (size_t i = 0; i < open.size(); ++i)
      if (!used[i]) done.push_back(open[i]);
    open = std::move(next);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

}  // namespace plot
