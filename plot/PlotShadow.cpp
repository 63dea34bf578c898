#include "plot/PlotShadow.h"

#include <algorithm>
#include <cmath>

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

Shadow::Shadow(const RECT& bounds, uint32_t paper, uint64_t maxPixels) : m_bounds(bounds) {
  const double w = std::max<LONG>(1, bounds.right - bounds.left), h = std::max<LONG>(1, bounds.bottom - bounds.top);
  if (w * h > static_cast<double>(maxPixels)) m_scale = std::sqrt(static_cast<double>(maxPixels) / (w * h));
  m_width = std::max(1, static_cast<int32_t>(std::ceil(w * m_scale)));
  m_height = std::max(1, static_cast<int32_t>(std::ceil(h * m_scale)));
  m_pixels.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), Rgb(paper));
  m_raster = std::make_unique<emf::RasterOutput>(reinterpret_cast<uint8_t*>(m_pixels.data()), m_width, m_height,
                                                 m_width * 4, false);
  if (m_scale != 1 || bounds.left != 0 || bounds.top != 0) {
    // Device pixel centres onto shadow pixel centres.
    const Matrix map{m_scale, 0, 0, m_scale, (0.5 - bounds.left) * m_scale - 0.5, (0.5 - bounds.top) * m_scale - 0.5};
    m_scaled = std::make_unique<ScaledOutput>(*m_raster, map, m_scale, bounds);
  }
}

Shadow::~Shadow() = default;

bool Shadow::Ok() const { return static_cast<const emf::RasterOutput&>(*m_raster).Ok(); }

emf::Output& Shadow::Output() { return m_scaled ? *m_scaled : *m_raster; }

Piece Shadow::Take(const RECT& dots) const {
  Piece piece;
  piece.dest = dots;
  auto toShadow = [&](double v, LONG origin) { return (v - origin) * m_scale; };
  const int32_t left = std::clamp(static_cast<int32_t>(std::floor(toShadow(dots.left, m_bounds.left))), 0, m_width);
  const int32_t top = std::clamp(static_cast<int32_t>(std::floor(toShadow(dots.top, m_bounds.top))), 0, m_height);
  const int32_t right = std::clamp(static_cast<int32_t>(std::ceil(toShadow(dots.right, m_bounds.left))), 0, m_width);
  const int32_t bottom = std::clamp(static_cast<int32_t>(std::ceil(toShadow(dots.bottom, m_bounds.top))), 0, m_height);
  if (right <= left || bottom <= top) return piece;
  piece.width = right - left;
  piece.height = bottom - top;
  // The pixels taken cover a little more than asked when the shadow is
  // coarser; the destination grows to match so nothing is stretched.
  piece.dest = {static_cast<LONG>(std::lround(left / m_scale)) + m_bounds.left,
                static_cast<LONG>(std::lround(top / m_scale)) + m_bounds.top,
                static_cast<LONG>(std::lround(right / m_scale)) + m_bounds.left,
                static_cast<LONG>(std::lround(bottom / m_scale)) + m_bounds.top};
  piece.pixels.resize(static_cast<size_t>(piece.width) * static_cast<size_t>(piece.height));
  for (int32_t y = 0; y < piece.height; ++y)
    std::copy_n(m_pixels.begin() + static_cast<ptrdiff_t>(top + y) * m_width + left, piece.width,
                piece.pixels.begin() + static_cast<ptrdiff_t>(y) * piece.width);
  return piece;
}

}  // namespace plot
