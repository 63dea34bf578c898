#include "platform/emf/cairo/CairoRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/emf/EmfRecords.h"
#include "platform/emf/cairo/CairoFonts.h"
#include "platform/gdi/RasterOps.h"

namespace emf {
namespace {

// Beyond this, coordinates are cut down before cairo sees them (its fixed
// point covers about +-8 million).
constexpr double kSafeCoordinate = 4.0e6;
// One step of cairo's fixed point (1/256 pixel).
constexpr double kBias = 1.0 / 256;
// The widest stroke drawn, in device pixels along the pen's longest
// direction. A bitmap is at most 32767 pixels across, so a wider stroke near
// it covers it all the same, while cairo's round pens grow with the square
// root of the width (a width of 10^13 pixels took gigabytes).
constexpr double kMaxStrokeWidth = 1.0e5;
// How far a miter tip may stand out from its joint, in device pixels, so
// that outlines stay inside cairo's fixed point.
constexpr double kMaxMiterReach = 1.0e6;
// Outline vertices a dashed stroke may make beyond 64 for each of its path's
// points. A finer pattern is drawn solid: its dashes are far below a pixel
// then, or more than a bitmap could show.
constexpr double kDashBudget = 1 << 21;

uint32_t Rgb(COLORREF c) {
  return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

void SetRgb(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void SetColour(cairo_t* cr, COLORREF c, uint8_t alpha) {
  if (alpha == 255) SetRgb(cr, c);
  else cairo_set_source_rgba(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, alpha / 255.0);
}

// A premultiplied ARGB32 pixel.
uint32_t Premultiplied(COLORREF c, uint8_t alpha) {
  auto part = [alpha](uint32_t v) { return (v * alpha + 127) / 255; };
  return (uint32_t{alpha} << 24) | (part(GetRValue(c)) << 16) | (part(GetGValue(c)) << 8) | part(GetBValue(c));
}

cairo_matrix_t ToCairo(const Matrix& m) { return {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}; }

using gdi::Rop2;
using gdi::Rop3;

bool Fits(const RectD& b) {
  return b.left > -kSafeCoordinate && b.top > -kSafeCoordinate && b.right < kSafeCoordinate &&
         b.bottom < kSafeCoordinate;
}



bool AllFinite(const Path& path) {
  for (const PointD& p : path.Points())
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// Appends the path (device space) exactly, curves and all, under the
// context's current matrix.
void AppendExact(cairo_t* cr, const Path& path) {
  auto points = path.Points();
  size_t pi = 0;
  for (PathVerb v : path.Verbs()) {
    switch (v) {
      case PathVerb::kMove: cairo_move_to(cr, points[pi].x, points[pi].y); ++pi; break;
      case PathVerb::kLine: cairo_line_to(cr, points[pi].x, points[pi].y); ++pi; break;
      case PathVerb::kCubic:
        cairo_curve_to(cr, points[pi].x, points[pi].y, points[pi + 1].x, points[pi + 1].y, points[pi + 2].x,
                       points[pi + 2].y);
        pi += 3;
        break;
      case PathVerb::kClose: cairo_close_path(cr); break;
    }
  }
}

// Appends the area inside the path (device space) under the context's
// current matrix; a path too large for cairo is cut to the box first.
void AppendArea(cairo_t* cr, const Path& path, const RectD& box) {
  if (!AllFinite(path)) return;
  if (Fits(path.Bounds())) {
    AppendExact(cr, path);
    return;
  }
  Path flat = path.Flattened(0.25);
  ForEachPolygon(flat, [&](std::span<const PointD> pts, bool) {
    std::vector<PointD> clipped = ClipPolygonToBox(pts, box);
    if (clipped.size() < 3) return;
    cairo_move_to(cr, clipped[0].x, clipped[0].y);
    for (size_t i = 1; i < clipped.size(); ++i) cairo_line_to(cr, clipped[i].x, clipped[i].y);
    cairo_close_path(cr);
  });
}

bool Inside(PointD p, const RectD& box) {
  return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

double PenLength(const Matrix& toPen, PointD a, PointD b) {
  PointD d = Apply(toPen, {b.x - a.x, b.y - a.y});
  return std::hypot(d.x, d.y);
}

// At least as long as the path: its curves' control polygons are.
double ControlPolygonLength(const Path& path, const Matrix& toPen) {
  auto points = path.Points();
  double length = 0;
  PointD start, last;
  size_t pi = 0;
  for (PathVerb v : path.Verbs()) {
    switch (v) {
      case PathVerb::kMove: start = last = points[pi++]; break;
      case PathVerb::kLine:
      case PathVerb::kCubic: {
        size_t n = v == PathVerb::kLine ? 1 : 3;
        for (size_t k = 0; k < n; ++k, ++pi) {
          length += PenLength(toPen, last, points[pi]);
          last = points[pi];
        }
        break;
      }
      case PathVerb::kClose:
        length += PenLength(toPen, last, start);
        last = start;
        break;
    }
  }
  return length;
}

// The part of a stroke's path that can reach the bitmap: a run of connected
// segments (so the joins between them stay), whether it is a whole closed
// figure, and how far into its figure it starts, in pen space, so that a cut
// figure keeps its dashes where they were.
struct StrokeRun {
  std::vector<PointD> points;
  bool closed = false;
  double offset = 0;
};

// Cuts the path to the box. Nothing outside the box can reach the bitmap
// when the box is wider than the stroke's reach, and the caps that the cuts
// make stay outside it too.
std::vector<StrokeRun> CutStroke(const Path& path, const RectD& box, const Matrix& toPen) {
  std::vector<StrokeRun> runs;
  ForEachPolygon(path.Flattened(0.25), [&](std::span<const PointD> pts, bool closed) {
    const size_t n = pts.size();
    const size_t segments = closed ? n : n - 1;
    const size_t first = runs.size();
    bool whole = true, open = false;
    double along = 0;
    for (size_t i = 0; i < segments; ++i) {
      PointD a = pts[i], b = pts[(i + 1) % n];
      const double length = PenLength(toPen, a, b);
      PointD ca = a, cb = b;
      bool kept = Inside(a, box) && Inside(b, box);
      if (!kept) {
        whole = false;
        kept = ClipSegmentToBox(ca, cb, box);
        if (!Inside(a, box)) open = false;
      }
      if (kept) {
        if (!open) runs.push_back({{ca}, false, along + PenLength(toPen, a, ca)});
        runs.back().points.push_back(cb);
        open = Inside(b, box);
      } else {
        open = false;
      }
      along += length;
    }
    if (closed && whole && runs.size() == first + 1) {
      // The last point repeats the first: the close draws that segment with its join.
      runs.back().points.pop_back();
      runs.back().closed = true;
    }
  });
  return runs;
}

void AppendRun(cairo_t* cr, const StrokeRun& run) {
  cairo_move_to(cr, run.points[0].x, run.points[0].y);
  for (size_t i = 1; i < run.points.size(); ++i) cairo_line_to(cr, run.points[i].x, run.points[i].y);
  if (run.closed) cairo_close_path(cr);
}

// The hatch tile with `fine` surface pixels to each of its 8 x 8 pixels,
// so that a hatch drawn larger than its tile keeps lines one tile pixel
// wide, as the plot draws them: diagonals as lines rather than stairs of
// blocks. With one surface pixel a tile pixel, the lit pixels are row 7,
// column 7, x == y and x == 7 - y.
cairo_surface_t* HatchTile(const Brush& brush, int fine) {
  const int size = 8 * fine;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  uint32_t line = Premultiplied(brush.color, brush.alpha);
  uint32_t gap = brush.background ? Premultiplied(*brush.background, brush.backgroundAlpha) : 0;
  // A diagonal lights the pixels whose centres lie within half a tile pixel
  // of it, across the line: a difference of coordinates below 1/sqrt(2).
  auto nearDiagonal = [](double along) {
    const double d = along - 8 * std::floor(along / 8);
    return std::min(d, 8 - d) < 0.7071;
  };
  for (int y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    const double v = (y + 0.5) / fine;
    for (int x = 0; x < size; ++x) {
      const double u = (x + 0.5) / fine;
      bool on = false;
      switch (brush.hatch) {
        case HS_HORIZONTAL: on = v >= 7; break;
        case HS_VERTICAL: on = u >= 7; break;
        case HS_FDIAGONAL: on = nearDiagonal(u - v); break;
        case HS_BDIAGONAL: on = nearDiagonal(u + v); break;
        case HS_CROSS: on = v >= 7 || u >= 7; break;
        case HS_DIAGCROSS: on = nearDiagonal(u - v) || nearDiagonal(u + v); break;
        default: break;
      }
      row[x] = on ? line : gap;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// A cairo surface of the image's pixels: premultiplied ARGB when the alpha
// (or the drawn mask, or a transparent colour) matters, RGB otherwise.
cairo_surface_t* ImageSurface(const Image& image, bool useAlpha, std::optional<COLORREF> transparent) {
  bool alpha = useAlpha || !image.drawn.empty() || transparent.has_value();
  cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, image.width, image.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  uint32_t key = transparent ? Rgb(*transparent) : 0;
  for (int32_t y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int32_t x = 0; x < image.width; ++x) {
      size_t i = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
      uint32_t p = image.pixels[i];
      if (!alpha) {
        row[x] = p | 0xFF000000u;
        continue;
      }
      uint32_t a = useAlpha && image.hasAlpha ? p >> 24 : 255;
      if (!image.drawn.empty() && !image.drawn[i]) a = 0;
      if (transparent && (p & 0xFFFFFF) == key) a = 0;
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (!(useAlpha && image.hasAlpha && image.premultiplied) || a == 0) {
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
      } else {
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
      }
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// A linear gradient as a cairo pattern over device space.
cairo_pattern_t* GradientPattern(const Gradient& g) {
  cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 1, 0);
  for (const Gradient::Stop& stop : g.stops) {
    cairo_pattern_add_color_stop_rgba(pattern, stop.offset, ((stop.argb >> 16) & 0xFF) / 255.0,
                                      ((stop.argb >> 8) & 0xFF) / 255.0, (stop.argb & 0xFF) / 255.0,
                                      (stop.argb >> 24) / 255.0);
  }
  switch (g.extend) {
    case Gradient::Extend::kPad: cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD); break;
    case Gradient::Extend::kRepeat: cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT); break;
    case Gradient::Extend::kReflect: cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REFLECT); break;
  }
  Matrix inverse;
  if (g.space.Invert(&inverse) && IsFinite(inverse)) {
    cairo_matrix_t m = ToCairo(inverse);
    cairo_pattern_set_matrix(pattern, &m);
  }
  return pattern;
}

// Sets the brush as the source of cr, whose matrix maps device space.
void SetBrush(cairo_t* cr, const Brush& brush) {
  if (brush.kind == Brush::Kind::kLinearGradient && brush.gradient && !brush.gradient->stops.empty()) {
    cairo_pattern_t* pattern = GradientPattern(*brush.gradient);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    return;
  }
  cairo_surface_t* tile = nullptr;
  // Surface pixels to a tile pixel: more than one for hatches drawn large.
  double fine = 1;
  if (brush.kind == Brush::Kind::kHatch) {
    const double scale = MeanScale(brush.tileSpace);
    fine = std::isfinite(scale) ? std::clamp(std::ceil(scale - 1e-6), 1.0, 32.0) : 1;
    tile = HatchTile(brush, static_cast<int>(fine));
  } else if (brush.kind == Brush::Kind::kPattern && brush.pattern && brush.pattern->width > 0) {
    tile = ImageSurface(*brush.pattern, brush.patternAlpha, std::nullopt);
  }
  if (!tile) {
    SetColour(cr, brush.color, brush.alpha);
    return;
  }
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, brush.smoothPattern ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  Matrix inverse;
  if (brush.tileSpace.Invert(&inverse)) {
    cairo_matrix_t m = ToCairo(inverse.Then(Matrix{fine, 0, 0, fine, 0, 0}));
    cairo_pattern_set_matrix(pattern, &m);
  }
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(tile);
}

}  // namespace

CairoRaster::CairoRaster(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, bool bottomUp)
    : m_pixels(pixels), m_width(width), m_height(height), m_stride(stride), m_bottomUp(bottomUp) {
  // Pixel centres sit on integer device coordinates; cairo's on halves.
  // The bias keeps a centre that lies exactly on an edge inside on the top
  // and left and outside on the bottom and right, whichever way the rows
  // run in memory.
  if (bottomUp) cairo_matrix_init(&m_base, 1, 0, 0, -1, 0.5 - kBias, height - 0.5 + kBias);
  else cairo_matrix_init(&m_base, 1, 0, 0, 1, 0.5 - kBias, 0.5 - kBias);
  if (!pixels || width <= 0 || height <= 0 || stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)) return;
  m_surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride);
  if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    return;
  }
  m_cr = cairo_create(m_surface);
  cairo_set_matrix(m_cr, &m_base);
  cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
}

CairoRaster::~CairoRaster() {
  if (m_cr) cairo_destroy(m_cr);
  if (m_surface) {
    cairo_surface_flush(m_surface);
    cairo_surface_destroy(m_surface);
  }
}

uint32_t* CairoRaster::PixelAt(int32_t x, int32_t y) const {
  int32_t row = m_bottomUp ? m_height - 1 - y : y;
  return reinterpret_cast<uint32_t*>(m_pixels + static_cast<ptrdiff_t>(row) * m_stride) + x;
}

void CairoRaster::ApplyClip(cairo_t* cr) const {
  // Every context drawn through here works without smoothing already, so
  // the clip's edges fall on pixel centres like the fills.
  cairo_reset_clip(cr);
  if (m_clip.unlimited && m_clip.paths.empty()) return;
  RectD box{-1.0e5, -1.0e5, m_width + 1.0e5, m_height + 1.0e5};
  if (!m_clip.unlimited) {
    cairo_new_path(cr);
    for (const RECT& r : m_clip.rects) {
      double l = std::clamp<double>(r.left, box.left, box.right), t = std::clamp<double>(r.top, box.top, box.bottom);
      double rr = std::clamp<double>(r.right, box.left, box.right), b = std::clamp<double>(r.bottom, box.top, box.bottom);
      if (rr > l && b > t) cairo_rectangle(cr, l - 0.5, t - 0.5, rr - l, b - t);
    }
    if (m_clip.rects.empty()) cairo_rectangle(cr, -10, -10, 0, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }
  for (const auto& area : m_clip.paths) {
    cairo_new_path(cr);
    AppendArea(cr, area->path, box);
    cairo_set_fill_rule(cr, area->rule == FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }
}

void CairoRaster::SetClip(const Clip& clip) {
  m_clip = clip;
  if (!m_cr) return;
  // The clip persists in the context's base state; drawing saves and restores around it.
  ApplyClip(m_cr);
}

std::vector<uint8_t> CairoRaster::ClipMask(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  if (m_clip.unlimited && m_clip.paths.empty()) return {};
  int32_t w = right - left, h = bottom - top;
  std::vector<uint8_t> mask(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
  std::vector<uint8_t> buffer(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
  cairo_surface_t* s = cairo_image_surface_create_for_data(buffer.data(), CAIRO_FORMAT_A8, w, h, stride);
  cairo_t* cr = cairo_create(s);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, 0.5 - kBias - left, 0.5 - kBias - top);
  cairo_set_matrix(cr, &m);
  ApplyClip(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cairo_surface_destroy(s);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) mask[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = buffer[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)];
  return mask;
}

template <typename Draw>
void CairoRaster::WithRop2(uint32_t rop2, const RectD& bounds, Draw&& draw) {
  if (rop2 == R2_COPYPEN) {
    cairo_save(m_cr);
    draw(m_cr);
    cairo_restore(m_cr);
    return;
  }
  if (rop2 == R2_NOP || rop2 < R2_BLACK || rop2 > R2_WHITE) return;
  // Draw the shape alone into a scratch surface, then combine its pixels
  // with the destination bit by bit.
  int32_t left = std::max<int32_t>(0, static_cast<int32_t>(std::clamp(std::floor(bounds.left) - 2, -1e9, 1e9)));
  int32_t top = std::max<int32_t>(0, static_cast<int32_t>(std::clamp(std::floor(bounds.top) - 2, -1e9, 1e9)));
  int32_t right = std::min<int32_t>(m_width, static_cast<int32_t>(std::clamp(std::ceil(bounds.right) + 3, -1e9, 1e9)));
  int32_t bottom = std::min<int32_t>(m_height, static_cast<int32_t>(std::clamp(std::ceil(bounds.bottom) + 3, -1e9, 1e9)));
  if (left >= right || top >= bottom) return;
  int32_t w = right - left, h = bottom - top;
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(scratch) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(scratch);
    return;
  }
  cairo_t* cr = cairo_create(scratch);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, 0.5 - kBias - left, 0.5 - kBias - top);
  cairo_set_matrix(cr, &m);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  ApplyClip(cr);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(scratch);
  const auto* data = cairo_image_surface_get_data(scratch);
  int stride = cairo_image_surface_get_stride(scratch);
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p = row[x];
      if ((p >> 24) < 128) continue;
      uint32_t* d = PixelAt(left + x, top + y);
      *d = (*d & 0xFF000000u) | (Rop2(rop2, p & 0xFFFFFF, *d & 0xFFFFFF) & 0xFFFFFF);
    }
  }
  cairo_surface_destroy(scratch);
}

void CairoRaster::FillPath(const Path& path, FillRule rule, const Brush& brush, uint32_t rop2) {
  if (!m_cr || path.Empty() || brush.kind == Brush::Kind::kNull) return;
  RectD box{-1.0e5, -1.0e5, m_width + 1.0e5, m_height + 1.0e5};
  WithRop2(rop2, path.Bounds(), [&](cairo_t* cr) {
    if (brush.smooth) cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_new_path(cr);
    AppendArea(cr, path, box);
    cairo_set_fill_rule(cr, rule == FillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    SetBrush(cr, brush);
    cairo_fill(cr);
  });
}

void CairoRaster::StrokePath(const Path& path, const Pen& pen, uint32_t rop2) {
  if (!m_cr || path.Empty() || pen.paint.kind == Brush::Kind::kNull || !AllFinite(path)) return;
  Matrix toPen;  // device lengths into pen space, where widths and dashes count
  const bool cosmetic = pen.cosmetic || !(pen.DeviceWidth() >= 1) || !IsFinite(pen.penSpace) ||
                        !Linear(pen.penSpace).Invert(&toPen);
  if (cosmetic) toPen = Matrix{};
  // The longest way a unit of pen space runs on the device bounds the width:
  // an uneven transform may stretch one direction far more than on average.
  const double stretch = cosmetic ? 1 : MaxScale(pen.penSpace);
  const double lineWidth = cosmetic ? 1 : std::min(pen.width, kMaxStrokeWidth / stretch);
  const double half = lineWidth * stretch / 2;
  const double limit = pen.miterLimit >= 1 ? std::min(pen.miterLimit, 1000.0) : 1.0;
  const double miter = std::min(limit, std::max(1.0, kMaxMiterReach / half));
  const double reach =
      half * std::max({1.0, pen.join == Pen::Join::kMiter ? miter : 1.0, pen.cap == Pen::Cap::kSquare ? std::sqrt(2.0) : 1.0}) + 1;
  const RectD box{-reach - 2, -reach - 2, m_width + reach + 2, m_height + reach + 2};

  // Dashes in the units of the stroking matrix: pen space, or device pixels
  // for cosmetic pens (whose dashes come in device units already).
  std::vector<double> dashes = pen.dashes;
  if (cosmetic && !pen.cosmetic) {
    double s = MeanScale(pen.penSpace);
    for (double& d : dashes) d *= s;
  }
  // A path inside cairo's range goes in as it is, curves and dash phases
  // exact; a dashed one only when it stays near the bitmap, since cairo
  // walks every dash of it, seen or not.
  RectD bounds = path.Bounds();
  const bool exact = Fits(bounds) && (dashes.empty() || (Inside({bounds.left, bounds.top}, box) &&
                                                          Inside({bounds.right, bounds.bottom}, box)));
  std::vector<StrokeRun> runs;
  if (!exact) {
    runs = CutStroke(path, box, toPen);
    if (runs.empty()) return;
  }
  if (!dashes.empty()) {
    double period = 0;
    for (double d : dashes) period += d;
    double length = 0;
    if (exact) {
      length = ControlPolygonLength(path, toPen);
    } else {
      for (const StrokeRun& run : runs)
        for (size_t i = 1; i < run.points.size(); ++i) length += PenLength(toPen, run.points[i - 1], run.points[i]);
    }
    // Outline vertices: every dash has two caps, and a round cap is half
    // of cairo's pen polygon, which grows with the square root of its radius.
    const double pieces = length / period * static_cast<double>((dashes.size() + 1) / 2) + static_cast<double>(runs.size()) + 1;
    const double perPiece = 4 + (pen.cap == Pen::Cap::kRound ? M_PI * std::sqrt(half / 0.2) : 4);
    if (!(pieces * perPiece <= kDashBudget + 64.0 * static_cast<double>(path.Points().size()))) dashes.clear();
  }

  bounds = {bounds.left - reach, bounds.top - reach, bounds.right + reach, bounds.bottom + reach};
  WithRop2(rop2, bounds, [&](cairo_t* cr) {
    if (pen.paint.smooth) cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_matrix_t base;
    cairo_get_matrix(cr, &base);
    cairo_matrix_t stroke = base;
    if (!cosmetic) {
      cairo_matrix_t space = ToCairo(pen.penSpace);
      cairo_matrix_multiply(&stroke, &space, &base);
    }
    cairo_set_line_width(cr, lineWidth);
    switch (pen.cap) {
      case Pen::Cap::kRound: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
      case Pen::Cap::kSquare: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
      case Pen::Cap::kFlat: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    }
    switch (pen.join) {
      case Pen::Join::kRound: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
      case Pen::Join::kBevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
      case Pen::Join::kMiter: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
    }
    cairo_set_miter_limit(cr, miter);
    // Paths go in under the device matrix; the pen's shape and dashes come
    // from the stroking matrix.
    auto strokeAll = [&](bool dashed) {
      auto strokeOnce = [&](auto&& append, double dashOffset) {
        cairo_set_matrix(cr, &base);
        cairo_new_path(cr);
        append();
        cairo_set_matrix(cr, &stroke);
        if (dashed) cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), dashOffset);
        cairo_stroke(cr);
      };
      if (exact) {
        strokeOnce([&] { AppendExact(cr, path); }, 0);
      } else if (!dashed) {
        strokeOnce([&] { for (const StrokeRun& run : runs) AppendRun(cr, run); }, 0);
      } else {
        // Each run starts its dashes where its figure had them.
        for (const StrokeRun& run : runs) strokeOnce([&] { AppendRun(cr, run); }, run.offset);
      }
    };
    if (pen.gapColor && !dashes.empty()) {
      SetRgb(cr, *pen.gapColor);
      strokeAll(false);
    }
    cairo_set_matrix(cr, &base);
    SetBrush(cr, pen.paint);
    strokeAll(!dashes.empty());
  });
}

void CairoRaster::DrawImage(const ImageDraw& draw) {
  if (!m_cr || !draw.image || draw.image->width <= 0 || draw.image->height <= 0) return;
  const Image& image = *draw.image;
  const RectD& s = draw.source;
  Path area;
  area.MoveTo(Apply(draw.toDevice, {s.left, s.top}));
  area.LineTo(Apply(draw.toDevice, {s.right, s.top}));
  area.LineTo(Apply(draw.toDevice, {s.right, s.bottom}));
  area.LineTo(Apply(draw.toDevice, {s.left, s.bottom}));
  area.Close();
  Matrix inverse;
  if (!draw.toDevice.Invert(&inverse)) return;
  uint8_t code = static_cast<uint8_t>((draw.rop >> 16) & 0xFF);
  if ((code == 0xCC && !draw.mask) || draw.alphaBlend) {
    cairo_surface_t* surface = ImageSurface(image, draw.alphaBlend && draw.perPixelAlpha, draw.transparent);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return;
    }
    cairo_save(m_cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    // User space is device space: the pattern maps it back to image pixels.
    cairo_matrix_t m = ToCairo(inverse);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, draw.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(m_cr, pattern);
    cairo_new_path(m_cr);
    AppendArea(m_cr, area, RectD{-1.0e5, -1.0e5, m_width + 1.0e5, m_height + 1.0e5});
    cairo_clip(m_cr);
    if (draw.alphaBlend && draw.constantAlpha != 255) cairo_paint_with_alpha(m_cr, draw.constantAlpha / 255.0);
    else cairo_paint(m_cr);
    cairo_pattern_destroy(pattern);
    cairo_restore(m_cr);
    cairo_surface_destroy(surface);
    return;
  }
  // Raster operations, pixel by pixel over the destination.
  RectD b = area.Bounds();
  if (!std::isfinite(b.left) || !std::isfinite(b.right) || !std::isfinite(b.top) || !std::isfinite(b.bottom)) return;
  int32_t left = std::max<int32_t>(0, static_cast<int32_t>(std::clamp(std::floor(b.left), -1e9, 1e9)));
  int32_t top = std::max<int32_t>(0, static_cast<int32_t>(std::clamp(std::floor(b.top), -1e9, 1e9)));
  int32_t right = std::min<int32_t>(m_width, static_cast<int32_t>(std::clamp(std::ceil(b.right) + 1, -1e9, 1e9)));
  int32_t bottom = std::min<int32_t>(m_height, static_cast<int32_t>(std::clamp(std::ceil(b.bottom) + 1, -1e9, 1e9)));
  if (left >= right || top >= bottom) return;
  std::vector<uint8_t> clip = ClipMask(left, top, right, bottom);
  // The brush over the same area, when the operation uses it.
  bool usesPattern = ((code >> 4) & 0x0F) != (code & 0x0F) || (draw.mask && ((draw.backgroundRop >> 20) & 0x0F) != ((draw.backgroundRop >> 16) & 0x0F));
  std::vector<uint32_t> pattern;
  int32_t w = right - left, h = bottom - top;
  if (usesPattern) {
    cairo_surface_t* ps = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(ps);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, 0.5 - kBias - left, 0.5 - kBias - top);
    cairo_set_matrix(cr, &m);
    SetBrush(cr, draw.pattern.kind == Brush::Kind::kNull ? Brush{} : draw.pattern);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(ps);
    pattern.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    const auto* data = cairo_image_surface_get_data(ps);
    int stride = cairo_image_surface_get_stride(ps);
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(pattern.data() + static_cast<size_t>(y) * static_cast<size_t>(w), data + static_cast<ptrdiff_t>(y) * stride,
                  static_cast<size_t>(w) * 4);
    cairo_surface_destroy(ps);
  }
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      size_t at = static_cast<size_t>(y - top) * static_cast<size_t>(w) + static_cast<size_t>(x - left);
      if (!clip.empty() && clip[at] < 128) continue;
      PointD u = Apply(inverse, {static_cast<double>(x), static_cast<double>(y)});
      if (!(u.x >= s.left && u.x < s.right && u.y >= s.top && u.y < s.bottom)) continue;
      double fx = std::floor(u.x), fy = std::floor(u.y);
      uint32_t src = 0;
      bool inside = fx >= 0 && fy >= 0 && fx < image.width && fy < image.height;
      size_t si = 0;
      if (inside) {
        si = static_cast<size_t>(fy) * static_cast<size_t>(image.width) + static_cast<size_t>(fx);
        if (!image.drawn.empty() && !image.drawn[si]) continue;
        src = image.pixels[si] & 0xFFFFFF;
      }
      uint8_t op = code;
      if (draw.mask) {
        PointD mu = Apply(draw.maskFromSource, {fx, fy});
        bool bit = false;
        if (mu.x >= 0 && mu.y >= 0 && mu.x < draw.mask->width && mu.y < draw.mask->height) {
          size_t mi = static_cast<size_t>(mu.y) * static_cast<size_t>(draw.mask->width) + static_cast<size_t>(mu.x);
          bit = draw.mask->bits.empty() ? (draw.mask->pixels[mi] & 0xFFFFFF) != 0 : draw.mask->bits[mi] != 0;
        }
        if (!bit) op = static_cast<uint8_t>((draw.backgroundRop >> 16) & 0xFF);
      }
      uint32_t p = usesPattern ? pattern[at] & 0xFFFFFF : 0;
      uint32_t* d = PixelAt(x, y);
      *d = (*d & 0xFF000000u) | (Rop3(op, p, src, *d & 0xFFFFFF) & 0xFFFFFF);
    }
  }
  cairo_surface_mark_dirty(m_surface);
}

void CairoRaster::DrawText(const TextRun& run) {
  if (!m_cr) return;
  cairo_save(m_cr);
  SetRgb(m_cr, run.color);
  const auto* face = dynamic_cast<const CairoFontFace*>(run.font.resolved.get());
  if (face && face->CairoFace() && !run.glyphs.empty()) {
    const Matrix& g = run.glyphSpace;
    double size = std::sqrt(std::fabs(Determinant(g)));
    // Glyphs larger than twice the bitmap show nothing a user could read;
    // FreeType is not asked for them.
    double limit = 2.0 * std::max(m_width, m_height);
    bool sane = IsFinite(g) && size > 0.05 && size < limit && std::fabs(g.m11) < limit && std::fabs(g.m12) < limit &&
                std::fabs(g.m21) < limit && std::fabs(g.m22) < limit;
    // The scaled font is made here, so that one cairo cannot make (a
    // degenerate size or shear) is seen and skipped rather than drawn.
    cairo_scaled_font_t* font = nullptr;
    if (sane) {
      cairo_matrix_t fm{g.m11, g.m12, g.m21, g.m22, 0, 0};
      cairo_matrix_t ctm;
      cairo_get_matrix(m_cr, &ctm);
      font = cairo_scaled_font_create(face->CairoFace(), &fm, &ctm, TextFontOptions());
      if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font);
        font = nullptr;
      }
    }
    std::vector<cairo_glyph_t> glyphs;
    if (font) {
      glyphs.reserve(run.glyphs.size());
      for (size_t i = 0; i < run.glyphs.size() && i < run.origins.size(); ++i) {
        const PointD& o = run.origins[i];
        if (std::isfinite(o.x) && std::isfinite(o.y) && std::fabs(o.x) < kSafeCoordinate && std::fabs(o.y) < kSafeCoordinate)
          glyphs.push_back({run.glyphs[i], o.x, o.y});
      }
    }
    if (font && !glyphs.empty()) {
      cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_GRAY);
      cairo_set_scaled_font(m_cr, font);
      cairo_show_glyphs(m_cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    if (font) cairo_scaled_font_destroy(font);
  }
  if (!run.decorations.Empty()) {
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    cairo_new_path(m_cr);
    AppendArea(m_cr, run.decorations, RectD{-1.0e5, -1.0e5, m_width + 1.0e5, m_height + 1.0e5});
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(m_cr);
  }
  cairo_restore(m_cr);
}

}  // namespace emf
