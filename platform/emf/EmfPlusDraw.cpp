// Shapes, brushes, pens and images of the EMF+ player. Shapes are built in
// world units and mapped to device space whole; brushes become the output's
// brushes (path gradients as an image of their colours over the shape);
// pens become the output's pens, with the caps it has no form for (anchors,
// triangles, custom caps) filled as shapes of their own.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/emf/EmfPlusPlayer.h"
#include "platform/emf/Images.h"

namespace emf {
namespace {

constexpr double kPi = std::numbers::pi;
// Path gradients are coloured at up to this many points.
constexpr double kMaxGradientPixels = 1 << 20;
constexpr size_t kMaxGradientStops = 256;

COLORREF Ref(Argb c) { return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16); }
uint8_t AlphaOf(Argb c) { return static_cast<uint8_t>(c >> 24); }

Brush Solid(Argb c) {
  Brush b;
  b.kind = Brush::Kind::kSolid;
  b.color = Ref(c);
  b.alpha = AlphaOf(c);
  return b;
}

Argb Mix(Argb a, Argb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  Argb out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= static_cast<Argb>(std::lround(x + (y - x) * t)) << shift;
  }
  return out;
}

// The value at t of a piecewise linear function through (positions, values).
template <typename V, typename Lerp>
V Interpolate(const std::vector<double>& positions, const std::vector<V>& values, double t, Lerp lerp) {
  const size_t n = std::min(positions.size(), values.size());
  if (n == 0) return V{};
  if (!(t > positions[0])) return values[0];
  for (size_t i = 1; i < n; ++i) {
    if (t <= positions[i]) {
      const double span = positions[i] - positions[i - 1];
      return lerp(values[i - 1], values[i], span > 0 ? (t - positions[i - 1]) / span : 1.0);
    }
  }
  return values[n - 1];
}

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// GDI+ angles are measured on the ellipse itself (clockwise, degrees); the
// parameter of the point they name.
double Parameter(double rx, double ry, double degrees) {
  const double a = degrees * kPi / 180;
  double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
  while (t < a - kPi) t += 2 * kPi;
  while (t > a + kPi) t -= 2 * kPi;
  return t;
}

// Appends the arc of the ellipse in box from start through sweep (degrees);
// with move, it starts a figure, else it continues one with a line.
void AppendArc(Path& path, const RectD& box, double start, double sweep, bool move) {
  const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  const double rx = (box.right - box.left) / 2, ry = (box.bottom - box.top) / 2;
  // Angles that are no number name no point (GDI+ refuses them); whole
  // turns change nothing.
  if (!std::isfinite(start) || !std::isfinite(sweep) || !std::isfinite(cx) || !std::isfinite(cy) ||
      !std::isfinite(rx) || !std::isfinite(ry))
    return;
  start = std::fmod(start, 360.0);
  sweep = std::clamp(sweep, -360.0, 360.0);
  const double t0 = Parameter(rx, ry, start);
  const double t1 = std::fabs(sweep) >= 360 ? t0 + (sweep > 0 ? 2 * kPi : -2 * kPi) : Parameter(rx, ry, start + sweep);
  double total = t1 - t0;
  // The parameters keep the sweep's direction and size below a full turn.
  if (sweep > 0 && total < 0) total += 2 * kPi;
  if (sweep < 0 && total > 0) total -= 2 * kPi;
  auto at = [&](double t) { return PointD{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
  auto tangent = [&](double t) { return PointD{-rx * std::sin(t), ry * std::cos(t)}; };
  const PointD first = at(t0);
  if (move) path.MoveTo(first);
  else path.LineTo(first);
  const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(total) / (kPi / 2) - 1e-9)), 1, 4);
  const double d = total / n, k = 4.0 / 3.0 * std::tan(d / 4);
  for (int i = 0; i < n; ++i) {
    const double a = t0 + d * i, b = a + d;
    const PointD p0 = at(a), p3 = at(b), ta = tangent(a), tb = tangent(b);
    path.CubicTo({p0.x + k * ta.x, p0.y + k * ta.y}, {p3.x - k * tb.x, p3.y - k * tb.y}, p3);
  }
}

// A cardinal spline through points (GDI+'s curves): each piece a Bézier
// whose control points lie tension / 3 of the neighbours' chord away.
void AppendCurve(Path& path, const std::vector<PointD>& p, double tension, bool closed, size_t first, size_t count) {
  const size_t n = p.size();
  if (n < 2) return;
  const double k = tension / 3;
  auto at = [&](int64_t i) {
    if (closed) return p[static_cast<size_t>(((i % static_cast<int64_t>(n)) + static_cast<int64_t>(n)) % static_cast<int64_t>(n))];
    return p[static_cast<size_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(n) - 1))];
  };
  path.MoveTo(at(static_cast<int64_t>(first)));
  for (size_t s = 0; s < count; ++s) {
    const auto i = static_cast<int64_t>(first + s);
    const PointD a = at(i - 1), b = at(i), c = at(i + 1), d = at(i + 2);
    path.CubicTo({b.x + k * (c.x - a.x), b.y + k * (c.y - a.y)}, {c.x - k * (d.x - b.x), c.y - k * (d.y - b.y)}, c);
  }
  if (closed) path.Close();
}

bool Finite(const Path& path) {
  for (const PointD& p : path.Points())
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// The figures of a flattened path moved sideways by distance (to the left
// of their direction on the page): each point along the mean of its two
// segments' normals, as far as keeps the segments that distance away
// (within four times it at sharp corners).
Path Offset(const Path& flat, double distance) {
  Path out;
  ForEachPolygon(flat, [&](std::span<const PointD> pts, bool closed) {
    const size_t n = pts.size();
    auto normal = [&](size_t a, size_t b) {
      const double dx = pts[b].x - pts[a].x, dy = pts[b].y - pts[a].y, len = std::hypot(dx, dy);
      return len > 0 ? PointD{dy / len, -dx / len} : PointD{0, 0};
    };
    for (size_t i = 0; i < n; ++i) {
      const bool first = i == 0, last = i + 1 == n;
      PointD a = first ? (closed ? normal(n - 1, 0) : normal(0, 1 % n)) : normal(i - 1, i);
      PointD b = last ? (closed ? normal(n - 1, 0) : a) : normal(i, i + 1);
      if (first && !closed) a = b;
      // A segment of no length (a closed figure's last point on its first) has no normal.
      if (a.x == 0 && a.y == 0) a = b;
      if (b.x == 0 && b.y == 0) b = a;
      PointD m{a.x + b.x, a.y + b.y};
      const double dot = m.x * a.x + m.y * a.y;
      const double scale = dot > 0.25 ? distance / dot : distance * 4;
      const PointD p{pts[i].x + m.x * scale, pts[i].y + m.y * scale};
      if (first) out.MoveTo(p);
      else out.LineTo(p);
    }
    if (closed) out.Close();
  });
  return out;
}

// The lit pixels of GDI+'s hatch styles beyond the six GDI has, from their
// descriptions: dither densities, thin and thick lines, grids, checkers.
bool HatchBit(uint32_t style, int x, int y) {
  static constexpr int kBayer[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
      {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  static constexpr int kPercent[] = {5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
  if (style >= 6 && style <= 17) return kBayer[y][x] * 100 < kPercent[style - 6] * 64;
  const int down = (x - y + 8) % 8, up = (x + y) % 8;
  switch (style) {
    case 18: return down % 4 == 0;               // light downward diagonal
    case 19: return up % 4 == 3;                 // light upward diagonal
    case 20: return down % 4 < 2;                // dark downward diagonal
    case 21: return up % 4 >= 2;                 // dark upward diagonal
    case 22: return down < 3;                    // wide downward diagonal
    case 23: return up >= 5;                     // wide upward diagonal
    case 24: return x % 4 == 0;                  // light vertical
    case 25: return y % 4 == 0;                  // light horizontal
    case 26: return x % 2 == 0;                  // narrow vertical
    case 27: return y % 2 == 0;                  // narrow horizontal
    case 28: return x % 4 < 2;                   // dark vertical
    case 29: return y % 4 < 2;                   // dark horizontal
    case 30: return down == 0 && y < 4;          // dashed downward diagonal
    case 31: return up == 7 && y < 4;            // dashed upward diagonal
    case 32: return (y == 0 && x < 4) || (y == 4 && x >= 4);  // dashed horizontal
    case 33: return (x == 0 && y < 4) || (x == 4 && y >= 4);  // dashed vertical
    case 34: return (x * 5 + y * 3) % 11 == 0;   // small confetti
    case 35: return (x * 5 + y * 3) % 7 < 2;     // large confetti
    case 36: return y % 4 == (x < 4 ? x : 7 - x) % 4;         // zigzag
    case 37: return y == (x < 4 ? x / 2 : (7 - x) / 2) + 2;  // wave
    case 38: return up == 7 || (x == 0 && y >= 4);            // diagonal brick
    case 39: return y == 0 || y == 4 || (y < 4 ? x == 0 : x == 4);  // horizontal brick
    case 40: return (down == 0 && y < 4) || (up == 7 && y >= 4) || (x + y) % 4 == 2;  // weave
    case 41: return (y < 4 && (x + y) % 2 == 0) || x < 2;     // plaid
    case 42: return (x == 2 && y == 1) || (x == 3 && y == 2) || (x == 6 && y == 5) || (x == 5 && y == 6);  // divot
    case 43: return (x == 0 && y % 2 == 0) || (y == 0 && x % 2 == 0);  // dotted grid
    case 44: return (down == 0 || up == 7) && x % 2 == 0;     // dotted diamond
    case 45: return y == 0 || down == 1;                      // shingle
    case 46: return y % 2 == 0 && (x + y / 2) % 4 < 2;        // trellis
    case 47: return std::abs(x - 3) + std::abs(y - 3) <= 2 && !(x == 2 && y == 2);  // sphere
    case 48: return x % 4 == 0 || y % 4 == 0;    // small grid
    case 49: return (x / 2 + y / 2) % 2 == 0;    // small checker board
    case 50: return (x / 4 + y / 4) % 2 == 0;    // large checker board
    case 51: return std::abs(x - 3) + std::abs(y - 3) == 3;  // outlined diamond
    case 52: return std::abs(x - 3) + std::abs(y - 3) <= 3 && x < 7 && y < 7;  // solid diamond
    default: return kBayer[y][x] < 32;
  }
}

ImagePtr HatchImage(uint32_t style, Argb fore, Argb back) {
  auto image = std::make_shared<Image>();
  image->width = image->height = 8;
  image->hasAlpha = true;
  image->premultiplied = false;
  image->pixels.resize(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) image->pixels[static_cast<size_t>(y * 8 + x)] = HatchBit(style, x, y) ? fore : back;
  return image;
}

// The texture tiles of the flipping wrap modes: the image beside (and
// under) its mirror.
ImagePtr Flipped(const ImagePtr& image, int32_t wrap) {
  const bool fx = wrap == 1 || wrap == 3, fy = wrap == 2 || wrap == 3;
  if (!(fx || fy)) return image;
  const int64_t w = image->width * (fx ? 2 : 1), h = image->height * (fy ? 2 : 1);
  if (static_cast<uint64_t>(w * h) > kMaxImagePixels) return image;
  auto out = std::make_shared<Image>();
  out->width = static_cast<int32_t>(w);
  out->height = static_cast<int32_t>(h);
  out->hasAlpha = image->hasAlpha;
  out->premultiplied = image->premultiplied;
  out->pixels.resize(static_cast<size_t>(w * h));
  for (int64_t y = 0; y < h; ++y) {
    const int64_t sy = y < image->height ? y : 2 * image->height - 1 - y;
    for (int64_t x = 0; x < w; ++x) {
      const int64_t sx = x < image->width ? x : 2 * image->width - 1 - x;
      out->pixels[static_cast<size_t>(y * w + x)] = image->pixels[static_cast<size_t>(sy * image->width + sx)];
    }
  }
  return out;
}

// Uncompressed GDI+ bitmaps: rows top first, in the pixel format's layout.
ImagePtr DecodePixels(const PlusImage& im) {
  if (uint64_t(im.width) * uint64_t(im.height) > kMaxImagePixels) return nullptr;
  auto image = std::make_shared<Image>();
  image->width = im.width;
  image->height = im.height;
  image->pixels.resize(size_t(im.width) * size_t(im.height));
  const uint32_t format = im.pixelFormat;
  image->hasAlpha = (format & 0x00040000) != 0;  // A
  image->premultiplied = (format & 0x00080000) != 0;  // P
  bool paletteAlpha = false;
  for (Argb c : im.palette) paletteAlpha = paletteAlpha || AlphaOf(c) != 255;
  if (format & 0x00010000) {
    image->hasAlpha = paletteAlpha;
    image->premultiplied = false;
  }
  auto u16 = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); };
  auto wide = [](uint32_t v) {
    // 48- and 64-bit pixels are linear, 1.0 at 8192.
    const double x = std::clamp(v / 8192.0, 0.0, 1.0);
    return static_cast<uint32_t>(std::lround(255 * std::pow(x, 1 / 2.2)));
  };
  auto five = [](uint32_t v) { return (v << 3) | (v >> 2); };
  for (int32_t y = 0; y < im.height; ++y) {
    const uint8_t* row = im.data.data() + size_t(y) * size_t(im.stride);
    uint32_t* out = image->pixels.data() + size_t(y) * size_t(im.width);
    for (int32_t x = 0; x < im.width; ++x) {
      uint32_t p = 0xFF000000;
      auto indexed = [&](uint32_t index) { return index < im.palette.size() ? im.palette[index] : 0xFF000000u; };
      switch (format) {
        case 0x00030101: p = indexed((row[x / 8] >> (7 - x % 8)) & 1); break;
        case 0x00030402: p = indexed((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F); break;
        case 0x00030803: p = indexed(row[x]); break;
        case 0x00101004: {
          const uint32_t g = u16(row + 2 * x) >> 8;
          p = 0xFF000000 | (g << 16) | (g << 8) | g;
          break;
        }
        case 0x00021005: case 0x00061007: {
          const uint32_t v = u16(row + 2 * x);
          p = (five((v >> 10) & 31) << 16) | (five((v >> 5) & 31) << 8) | five(v & 31);
          p |= (format == 0x00061007 && !(v & 0x8000)) ? 0 : 0xFF000000u;
          break;
        }
        case 0x00021006: {
          const uint32_t v = u16(row + 2 * x);
          const uint32_t g = (v >> 5) & 63;
          p = 0xFF000000 | (five((v >> 11) & 31) << 16) | (((g << 2) | (g >> 4)) << 8) | five(v & 31);
          break;
        }
        case 0x00021808: p = 0xFF000000 | (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x]; break;
        case 0x00022009: case 0x0026200A: case 0x000E200B:
          std::memcpy(&p, row + 4 * x, 4);
          if (format == 0x00022009) p |= 0xFF000000;
          break;
        case 0x0010300C:
          p = 0xFF000000 | (wide(u16(row + 6 * x + 4)) << 16) | (wide(u16(row + 6 * x + 2)) << 8) | wide(u16(row + 6 * x));
          break;
        case 0x0034400D: case 0x001A400E:
          p = (std::min<uint32_t>(255, u16(row + 8 * x + 6) * 255 / 8192) << 24) | (wide(u16(row + 8 * x + 4)) << 16) |
              (wide(u16(row + 8 * x + 2)) << 8) | wide(u16(row + 8 * x));
          break;
        default: break;
      }
      out[x] = p;
    }
  }
  return image;
}

// A compressed bitmap: the image file it holds.
ImagePtr DecodeCompressed(std::span<const uint8_t> data) {
  if (data.size() >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') return DecodePng(data);
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data);
  if (data.size() >= 54 && data[0] == 'B' && data[1] == 'M') {
    uint32_t offBits;
    std::memcpy(&offBits, data.data() + 10, 4);
    if (offBits < 54 || offBits > data.size()) return nullptr;
    RecordBitmap bitmap;
    bitmap.info = data.subspan(14, offBits - 14);
    bitmap.bits = data.subspan(offBits);
    return DecodeBitmap(bitmap);
  }
  return nullptr;  // GIF, TIFF and others
}

}  // namespace

// ---- Images ----

ImagePtr PlusPlayer::Decode(const PlusImage& image) {
  if (image.kind != PlusImage::Kind::kBitmap || m_budget.pixels == 0) return nullptr;
  ImagePtr decoded = image.compressed ? DecodeCompressed(image.data) : DecodePixels(image);
  if (!decoded) return nullptr;
  const uint64_t pixels = uint64_t(decoded->width) * uint64_t(decoded->height);
  if (pixels > m_budget.pixels) {
    m_budget.pixels = 0;
    return nullptr;
  }
  m_budget.pixels -= pixels;
  return decoded;
}

ImagePtr PlusPlayer::DecodedImage(uint32_t index) {
  if (index >= kPlusObjectSlots) return nullptr;
  if (!m_imageTried[index]) {
    m_imageTried[index] = true;
    if (const PlusImage* image = ObjectAs<PlusImage>(index)) m_images[index] = Decode(*image);
  }
  return m_images[index];
}

ImagePtr PlusPlayer::Texture(const PlusImage& image, int32_t wrap) {
  for (const Tile& t : m_textures)
    if (t.image == &image && t.wrap == wrap) return t.tile;
  ImagePtr decoded = Decode(image);
  ImagePtr tile = decoded ? Flipped(decoded, wrap) : nullptr;
  // Brushes live as long as the stream; a few hundred textures are many.
  if (m_textures.size() < 256) m_textures.push_back({&image, wrap, tile});
  return tile;
}

// ---- Brushes ----

std::optional<Brush> PlusPlayer::BrushFor(bool color, uint32_t value, const RectD& deviceArea) {
  if (color) return Solid(value);
  const PlusBrush* brush = ObjectAs<PlusBrush>(value);
  if (!brush) return std::nullopt;
  return ResolveBrush(*brush, deviceArea);
}

Brush PlusPlayer::ResolveBrush(const PlusBrush& pb, const RectD& deviceArea) {
  Brush b;
  const Matrix brushToWorld = pb.transform && IsFinite(*pb.transform) ? *pb.transform : Matrix{};
  switch (pb.type) {
    case PlusBrush::Type::kSolid: return Solid(pb.color);
    case PlusBrush::Type::kHatch: {
      // Hatches are laid in pixels of the reference device from the
      // rendering origin, as GDI's are.
      Matrix tile = Linear(ReferenceToDevice());
      const PointD origin = Apply(ReferenceToDevice(), m_state.origin);
      tile.dx = origin.x;
      tile.dy = origin.y;
      b.tileSpace = tile;
      if (pb.hatch <= HS_DIAGCROSS) {
        b.kind = Brush::Kind::kHatch;
        b.hatch = pb.hatch;
        b.color = Ref(pb.color);
        b.alpha = AlphaOf(pb.color);
        if (AlphaOf(pb.back) != 0) {
          b.background = Ref(pb.back);
          b.backgroundAlpha = AlphaOf(pb.back);
        }
      } else {
        b.kind = Brush::Kind::kPattern;
        b.pattern = HatchImage(pb.hatch, pb.color, pb.back);
        b.patternAlpha = AlphaOf(pb.color) != 255 || AlphaOf(pb.back) != 255;
      }
      return b;
    }
    case PlusBrush::Type::kTexture: {
      ImagePtr image = pb.image ? Texture(*pb.image, pb.wrap) : nullptr;
      if (!image) {
        WantFallback();
        b.kind = Brush::Kind::kNull;
        return b;
      }
      b.kind = Brush::Kind::kPattern;
      b.pattern = image;
      b.patternAlpha = image->hasAlpha;
      // Tiles keep their pixels sharp, as they do on a plot.
      b.tileSpace = brushToWorld.Then(WorldToDevice());
      return b;
    }
    case PlusBrush::Type::kLinearGradient: {
      auto g = std::make_shared<Gradient>();
      const RectD& r = pb.rect;
      const double w = r.right - r.left, h = r.bottom - r.top;
      // Along the rectangle's width, the same across its height.
      g->space = Matrix{w != 0 ? w : 1, 0, 0, h != 0 ? h : 1, r.left, r.top}.Then(brushToWorld).Then(WorldToDevice());
      g->extend = pb.wrap == 4 ? Gradient::Extend::kPad : pb.wrap == 0 ? Gradient::Extend::kRepeat : Gradient::Extend::kReflect;
      const size_t n = std::min(pb.positions.size(), kMaxGradientStops);
      double last = 0;
      for (size_t i = 0; i < n; ++i) {
        const double at = std::isfinite(pb.positions[i]) ? std::clamp(pb.positions[i], last, 1.0) : last;
        last = at;
        Argb c;
        if (!pb.presetColors.empty()) c = pb.presetColors[i];
        else c = Mix(pb.color, pb.back, std::isfinite(pb.factors[i]) ? pb.factors[i] : 0);
        g->stops.push_back({at, c});
      }
      if (g->stops.empty()) g->stops = {{0, pb.color}, {1, pb.back}};
      if (!IsFinite(g->space) || Determinant(g->space) == 0) return Solid(pb.color);
      b.kind = Brush::Kind::kLinearGradient;
      b.gradient = std::move(g);
      return b;
    }
    case PlusBrush::Type::kPathGradient: return PathGradient(pb, deviceArea);
  }
  return b;
}

Brush PlusPlayer::PathGradient(const PlusBrush& pb, const RectD& deviceArea) {
  Brush b;
  b.kind = Brush::Kind::kNull;
  const Matrix t = (pb.transform && IsFinite(*pb.transform) ? *pb.transform : Matrix{}).Then(WorldToDevice());
  Path boundary = pb.boundary.path;
  boundary.Transform(t);
  std::vector<PointD> poly;
  ForEachPolygon(boundary.Flattened(0.5), [&](std::span<const PointD> pts, bool) {
    if (poly.empty()) poly.assign(pts.begin(), pts.end());
  });
  const PointD c = Apply(t, pb.center);
  if (poly.size() < 3 || !Finite(boundary) || !std::isfinite(c.x) || !std::isfinite(c.y)) return Solid(pb.color);
  // The colours are needed where the shape meets the output only.
  const RECT& bounds = m_bounds;
  const double left = std::floor(std::max(deviceArea.left, static_cast<double>(bounds.left) - 1)) - 0.5;
  const double top = std::floor(std::max(deviceArea.top, static_cast<double>(bounds.top) - 1)) - 0.5;
  const double right = std::ceil(std::min(deviceArea.right, static_cast<double>(bounds.right) + 1)) + 0.5;
  const double bottom = std::ceil(std::min(deviceArea.bottom, static_cast<double>(bounds.bottom) + 1)) + 0.5;
  if (!(right > left && bottom > top)) return b;
  const double w = right - left, h = bottom - top;
  const double step = std::max(1.0, std::sqrt(w * h / kMaxGradientPixels));
  const auto gw = static_cast<int32_t>(std::max(1.0, std::ceil(w / step)));
  const auto gh = static_cast<int32_t>(std::max(1.0, std::ceil(h / step)));

  // Vertices in the order of their angle around the centre: a point's
  // triangle (centre, two neighbouring vertices) is found by its angle.
  const size_t n = poly.size();
  std::vector<std::pair<double, size_t>> angles(n);
  for (size_t i = 0; i < n; ++i) angles[i] = {std::atan2(poly[i].y - c.y, poly[i].x - c.x), i};
  std::sort(angles.begin(), angles.end());
  const size_t colours = pb.surrounding.size();
  auto edgeColour = [&](size_t vertex) {
    if (colours == 0) return pb.color;
    return pb.surrounding[std::min(colours - 1, vertex * colours / n)];
  };
  double focus = 0;
  if (pb.focusScales && std::isfinite(pb.focusScales->x) && std::isfinite(pb.focusScales->y))
    focus = std::clamp((pb.focusScales->x + pb.focusScales->y) / 2, 0.0, 0.999);

  auto image = std::make_shared<Image>();
  image->width = gw;
  image->height = gh;
  image->hasAlpha = true;
  image->premultiplied = false;
  image->pixels.assign(size_t(gw) * size_t(gh), 0);
  for (int32_t y = 0; y < gh; ++y) {
    for (int32_t x = 0; x < gw; ++x) {
      const PointD p{left + (x + 0.5) * step, top + (y + 0.5) * step};
      const double a = std::atan2(p.y - c.y, p.x - c.x);
      auto it = std::upper_bound(angles.begin(), angles.end(), std::make_pair(a, n));
      const size_t hi = it == angles.end() ? 0 : static_cast<size_t>(it - angles.begin());
      const size_t lo = (hi + n - 1) % n;
      const PointD A = poly[angles[lo].second], B = poly[angles[hi].second];
      // p = c + s (A - c) + r (B - c); the centre's weight is 1 - s - r.
      const double ax = A.x - c.x, ay = A.y - c.y, bx = B.x - c.x, by = B.y - c.y;
      const double det = ax * by - ay * bx;
      if (det == 0) continue;
      const double px = p.x - c.x, py = p.y - c.y;
      const double s = (px * by - py * bx) / det, r = (ax * py - ay * px) / det;
      const double u = 1 - s - r;
      if (u < -1e-9 || s < -1e-9 || r < -1e-9) continue;  // outside the boundary
      const Argb edge = Mix(edgeColour(angles[lo].second), edgeColour(angles[hi].second), s + r > 0 ? r / (s + r) : 0);
      // 0 on the boundary, 1 at the centre (and inside the focus).
      const double q = std::clamp(u / (1 - focus), 0.0, 1.0);
      Argb colour;
      if (!pb.presetColors.empty()) {
        colour = Interpolate(pb.positions, pb.presetColors, q, Mix);
      } else {
        const double f = pb.factors.empty() ? q : Interpolate(pb.positions, pb.factors, q, Lerp);
        colour = Mix(edge, pb.color, f);
      }
      image->pixels[size_t(y) * size_t(gw) + size_t(x)] = colour;
    }
  }
  b.kind = Brush::Kind::kPattern;
  b.pattern = image;
  b.patternAlpha = true;
  b.smoothPattern = true;
  b.tileSpace = {step, 0, 0, step, left, top};
  return b;
}

// ---- Pens ----

bool PlusPlayer::MakePen(const PlusPen& pp, const RectD& deviceArea, Pen* out) {
  Pen& pen = *out;
  pen.paint = ResolveBrush(pp.brush, deviceArea);
  if (pen.paint.kind == Brush::Kind::kNull) return false;
  pen.paint.smooth = m_state.smooth;
  const Matrix penToWorld = pp.transform && IsFinite(*pp.transform) ? Linear(*pp.transform) : Matrix{};
  // World widths follow the world transform; widths in other units are
  // only scaled to the device.
  double width = pp.width;
  Matrix space;
  if (pp.unit == kUnitWorld) {
    space = penToWorld.Then(Linear(WorldToDevice()));
  } else {
    width *= UnitFactor(pp.unit, false);
    space = penToWorld.Then(Linear(ReferenceToDevice()));
  }
  pen.cosmetic = !(width > 0) || !std::isfinite(width) || !IsFinite(space);
  pen.width = pen.cosmetic ? 1 : width;
  pen.penSpace = pen.cosmetic ? Matrix{} : space;
  switch (pp.join) {
    case 1: pen.join = Pen::Join::kBevel; break;
    case 2: pen.join = Pen::Join::kRound; break;
    default: pen.join = Pen::Join::kMiter; break;
  }
  pen.miterLimit = std::isfinite(pp.miterLimit) && pp.miterLimit >= 1 ? pp.miterLimit : 1;
  auto round = [](int32_t cap) { return cap == 2; };
  auto square = [](int32_t cap) { return cap == 1; };
  pen.cap = round(pp.startCap) || round(pp.endCap)     ? Pen::Cap::kRound
            : square(pp.startCap) || square(pp.endCap) ? Pen::Cap::kSquare
                                                       : Pen::Cap::kFlat;
  std::vector<double> pattern;
  switch (pp.lineStyle) {
    case 1: pattern = {3, 1}; break;
    case 2: pattern = {1, 1}; break;
    case 3: pattern = {3, 1, 1, 1}; break;
    case 4: pattern = {3, 1, 1, 1, 1, 1}; break;
    case 5: pattern = pp.dashes; break;
    default: break;
  }
  // Dashes are counted in pen widths.
  double total = 0;
  for (double& d : pattern) {
    d = std::isfinite(d) ? std::max(0.0, d) * pen.width : 0;
    total += d;
  }
  if (pattern.size() >= 2 && total > 0 && std::isfinite(total)) {
    pen.dashes = std::move(pattern);
    if (pp.dashCap == 2 || pp.dashCap == 3) pen.cap = Pen::Cap::kRound;
  }
  return true;
}

void PlusPlayer::Stroke(const Path& device, uint8_t penIndex) {
  const PlusPen* pp = ObjectAs<PlusPen>(penIndex);
  if (!pp || device.Empty() || !Finite(device)) return;
  Pen pen;
  if (!MakePen(*pp, device.Bounds(), &pen)) return;
  SyncClip();
  const std::vector<double>& bands = pp->compound;
  const bool whole = bands.size() < 2 || (bands.size() == 2 && bands[0] <= 0 && bands[1] >= 1);
  if (whole || pen.cosmetic) {
    m_port.StrokePath(device, pen, R2_COPYPEN);
  } else {
    // A compound line: each band (a pair of offsets across the width, 0 to
    // 1) stroked on its own, along the line moved across by where the
    // band's middle lies.
    const double width = pen.DeviceWidth();
    const Path flat = device.Flattened(0.25);
    for (size_t i = 0; i + 1 < bands.size() && i < 64; i += 2) {
      const double from = std::clamp(bands[i], 0.0, 1.0), to = std::clamp(bands[i + 1], from, 1.0);
      if (!(to > from)) continue;
      Pen band = pen;
      band.width = pen.width * (to - from);
      m_port.StrokePath(Offset(flat, ((from + to) / 2 - 0.5) * width), band, R2_COPYPEN);
    }
  }
  DrawCaps(device, *pp, pen);
}

void PlusPlayer::DrawCaps(const Path& device, const PlusPen& pp, const Pen& pen) {
  auto decorated = [](int32_t cap) { return cap == 3 || (cap >= 0x11 && cap <= 0x14) || cap == 0xFF; };
  if (!decorated(pp.startCap) && !decorated(pp.endCap)) return;
  const double w = pen.DeviceWidth();
  if (!(w > 0) || !std::isfinite(w)) return;
  Path fills, outlines;
  auto cap = [&](int32_t type, const std::shared_ptr<const PlusCap>& custom, PointD at, PointD out) {
    // Cap space: x across the line, y outwards along it, in device units.
    const PointD across{-out.y, out.x};
    auto map = [&](double x, double y) { return PointD{at.x + x * across.x + y * out.x, at.y + x * across.y + y * out.y}; };
    auto polygon = [&](Path& into, std::initializer_list<PointD> pts, bool close) {
      bool first = true;
      for (const PointD& p : pts) {
        const PointD q = map(p.x, p.y);
        if (first) into.MoveTo(q);
        else into.LineTo(q);
        first = false;
      }
      if (close) into.Close();
    };
    // A shape of cap space, scaled by s, into a path.
    auto place = [&](const Path& shape, double s, Path& into) {
      auto pts = shape.Points();
      size_t pi = 0;
      for (PathVerb v : shape.Verbs()) {
        switch (v) {
          case PathVerb::kMove: into.MoveTo(map(pts[pi].x * s, pts[pi].y * s)), ++pi; break;
          case PathVerb::kLine: into.LineTo(map(pts[pi].x * s, pts[pi].y * s)), ++pi; break;
          case PathVerb::kCubic:
            into.CubicTo(map(pts[pi].x * s, pts[pi].y * s), map(pts[pi + 1].x * s, pts[pi + 1].y * s),
                         map(pts[pi + 2].x * s, pts[pi + 2].y * s));
            pi += 3;
            break;
          case PathVerb::kClose: into.Close(); break;
        }
      }
    };
    const double h = w / 2;
    switch (type) {
      case 3: polygon(fills, {{h, 0}, {0, h}, {-h, 0}}, true); break;
      case 0x11: polygon(fills, {{-w, -w}, {w, -w}, {w, w}, {-w, w}}, true); break;
      case 0x12: {
        Path circle;
        AppendArc(circle, {-w, -w, w, w}, 0, 360, true);
        circle.Close();
        place(circle, 1, fills);
        break;
      }
      case 0x13: polygon(fills, {{0, w * 1.5}, {w * 1.5, 0}, {0, -w * 1.5}, {-w * 1.5, 0}}, true); break;
      case 0x14: polygon(fills, {{0, w}, {w, -w}, {-w, -w}}, true); break;
      case 0xFF: {
        if (!custom) break;
        const double s = w * (std::isfinite(custom->widthScale) && custom->widthScale > 0 ? custom->widthScale : 1);
        if (custom->arrow) {
          const double aw = std::isfinite(custom->width) ? custom->width * s / 2 : 0;
          const double ah = std::isfinite(custom->height) ? custom->height * s : 0;
          if (!(aw > 0 && ah > 0)) break;
          if (custom->filled) polygon(fills, {{0, 0}, {aw, -ah}, {-aw, -ah}}, true);
          else polygon(outlines, {{aw, -ah}, {0, 0}, {-aw, -ah}}, false);
          break;
        }
        if (custom->fill) place(*custom->fill, s, fills);
        if (custom->line) place(*custom->line, s, outlines);
        break;
      }
      default: break;
    }
  };
  ForEachPolygon(device.Flattened(0.25), [&](std::span<const PointD> pts, bool closed) {
    if (closed || pts.size() < 2) return;
    auto direction = [](PointD from, PointD to, PointD* d) {
      const double len = std::hypot(to.x - from.x, to.y - from.y);
      if (!(len > 0)) return false;
      *d = {(to.x - from.x) / len, (to.y - from.y) / len};
      return true;
    };
    PointD d;
    for (size_t i = 1; i < pts.size(); ++i)
      if (direction(pts[i], pts[0], &d)) {
        cap(pp.startCap, pp.customStart, pts[0], d);
        break;
      }
    for (size_t i = pts.size() - 1; i-- > 0;)
      if (direction(pts[i], pts.back(), &d)) {
        cap(pp.endCap, pp.customEnd, pts.back(), d);
        break;
      }
  });
  Brush paint = pen.paint;
  paint.smooth = m_state.smooth;
  if (!fills.Empty() && Finite(fills)) m_port.FillPath(fills, FillRule::kNonZero, paint, R2_COPYPEN);
  if (!outlines.Empty() && Finite(outlines)) {
    Pen plain = pen;
    plain.dashes.clear();
    m_port.StrokePath(outlines, plain, R2_COPYPEN);
  }
}

// ---- Shapes ----

void PlusPlayer::PlayShape(const PlusRecord& rec, const PlusArgs& a) {
  Path path;
  bool fill = false;
  FillRule rule = FillRule::kNonZero;
  uint8_t pen = a.object;
  auto rects = [&] {
    for (const RectD& r : a.rects)
      if (r.right > r.left && r.bottom > r.top) path.Append(RectPath(r));
  };
  auto lines = [&](bool close) {
    if (a.points.size() < 2) return;
    path.MoveTo(a.points[0]);
    for (size_t i = 1; i < a.points.size(); ++i) path.LineTo(a.points[i]);
    if (close) path.Close();
  };
  auto ellipse = [&] {
    AppendArc(path, a.rects[0], 0, 360, true);
    path.Close();
  };
  switch (rec.type) {
    case EmfPlusClear: {
      // The whole picture, in the colour (a transparent one paints nothing).
      Brush brush = Solid(a.brush);
      if (brush.alpha != 0) Fill(RectPath(FrameOnDevice()), FillRule::kNonZero, brush);
      return;
    }
    case EmfPlusFillRects: rects(), fill = true; break;
    case EmfPlusDrawRects: rects(); break;
    case EmfPlusFillPolygon: lines(true), fill = true, rule = FillRule::kEvenOdd; break;
    case EmfPlusDrawLines: lines((rec.flags & kPlusClosed) != 0); break;
    case EmfPlusFillEllipse: ellipse(), fill = true; break;
    case EmfPlusDrawEllipse: ellipse(); break;
    case EmfPlusFillPie: case EmfPlusDrawPie: {
      const RectD& r = a.rects[0];
      path.MoveTo({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      AppendArc(path, r, a.a, a.b, false);
      path.Close();
      fill = rec.type == EmfPlusFillPie;
      break;
    }
    case EmfPlusDrawArc: AppendArc(path, a.rects[0], a.a, a.b, true); break;
    case EmfPlusFillPath: case EmfPlusDrawPath: {
      const PlusPath* p = ObjectAs<PlusPath>(a.object);
      if (!p) return;
      path = p->path;
      rule = p->rule;
      fill = rec.type == EmfPlusFillPath;
      if (!fill) pen = a.pen;
      break;
    }
    case EmfPlusFillRegion: {
      const PlusRegion* region = ObjectAs<PlusRegion>(a.object);
      if (!region) return;
      PlusArea area = Evaluate(*region);
      RectD box{static_cast<double>(m_bounds.left), static_cast<double>(m_bounds.top),
                static_cast<double>(m_bounds.right), static_cast<double>(m_bounds.bottom)};
      if (area.kind == PlusArea::Kind::kPaths && !area.paths.empty()) box = area.paths[0]->path.Bounds();
      std::optional<Brush> brush = BrushFor(a.color, a.brush, box);
      if (!brush) return;
      brush->smooth = m_state.smooth;
      FillArea(area, *brush);
      return;
    }
    case EmfPlusFillClosedCurve: case EmfPlusDrawClosedCurve:
      AppendCurve(path, a.points, std::isfinite(a.a) ? a.a : 0.5, true, 0, a.points.size());
      fill = rec.type == EmfPlusFillClosedCurve;
      rule = (rec.flags & kPlusClosed) ? FillRule::kNonZero : FillRule::kEvenOdd;
      break;
    case EmfPlusDrawCurve: {
      const size_t n = a.points.size();
      if (n < 2 || a.offset >= n - 1) return;
      const size_t segments = std::min<size_t>(a.segments, n - 1 - a.offset);
      if (segments == 0) return;
      AppendCurve(path, a.points, std::isfinite(a.a) ? a.a : 0.5, false, a.offset, segments);
      break;
    }
    case EmfPlusDrawBeziers:
      if (a.points.size() < 4) return;
      path.MoveTo(a.points[0]);
      for (size_t i = 1; i + 2 < a.points.size(); i += 3) path.CubicTo(a.points[i], a.points[i + 1], a.points[i + 2]);
      break;
    default: return;
  }
  if (path.Empty()) return;
  path.Transform(WorldToDevice());
  if (!Finite(path)) return;
  if (!fill) {
    Stroke(path, pen);
    return;
  }
  std::optional<Brush> brush = BrushFor(a.color, a.brush, path.Bounds());
  if (!brush) return;
  brush->smooth = m_state.smooth;
  Fill(path, rule, *brush);
}

// ---- Images ----

void PlusPlayer::PlayImage(const PlusRecord& rec, const PlusArgs& a) {
  const PlusImage* image = ObjectAs<PlusImage>(a.object);
  if (!image) return;
  // The parallelogram the source's corners land on: top left, top right,
  // bottom left.
  PointD p0, p1, p2;
  if (rec.type == EmfPlusDrawImage) {
    const RectD& d = a.rects[1];
    p0 = {d.left, d.top}, p1 = {d.right, d.top}, p2 = {d.left, d.bottom};
  } else {
    p0 = a.points[0], p1 = a.points[1], p2 = a.points[2];
  }
  RectD src = a.rects[0];
  Path area;
  area.MoveTo(p0);
  area.LineTo(p1);
  area.LineTo({p1.x + p2.x - p0.x, p1.y + p2.y - p0.y});
  area.LineTo(p2);
  area.Close();
  area.Transform(WorldToDevice());
  if (!Finite(area)) return;
  // Source units to pixels (GDI+ takes 96 per inch for bitmaps).
  auto toPixels = [&](double dpi) {
    double f = 1;
    switch (a.index) {
      case kUnitPoint: f = dpi / 72; break;
      case kUnitInch: f = dpi; break;
      case kUnitDocument: f = dpi / 300; break;
      case kUnitMillimeter: f = dpi / 25.4; break;
      case kUnitDisplay: f = dpi / 100; break;
      default: break;
    }
    src = {src.left * f, src.top * f, src.right * f, src.bottom * f};
  };
  auto imageToWorld = [&]() -> std::optional<Matrix> {
    const double sw = src.right - src.left, sh = src.bottom - src.top;
    if (!(std::fabs(sw) > 0) || !(std::fabs(sh) > 0)) return std::nullopt;
    Matrix m{(p1.x - p0.x) / sw, (p1.y - p0.y) / sw, (p2.x - p0.x) / sh, (p2.y - p0.y) / sh, 0, 0};
    m.dx = p0.x - m.m11 * src.left - m.m21 * src.top;
    m.dy = p0.y - m.m12 * src.left - m.m22 * src.top;
    if (!IsFinite(m)) return std::nullopt;
    return m;
  };
  if (image->kind == PlusImage::Kind::kMetafile) {
    if (!image->metafile) {
      WantFallback();
      return;
    }
    double ppmX, ppmY;
    PixelsPerMillimetre(image->metafile->FileHeader(), &ppmX, &ppmY);
    toPixels(ppmX * 25.4);
    if (auto m = imageToWorld()) DrawNested(*image, *m, src, a.index, area);
    return;
  }
  ImagePtr decoded = DecodedImage(a.object);
  if (!decoded) {
    WantFallback();
    return;
  }
  toPixels(96);
  auto m = imageToWorld();
  if (!m) return;
  ImageDraw draw;
  draw.image = decoded;
  // Only the image's own pixels are drawn.
  draw.source = {std::max(0.0, std::min(src.left, src.right)), std::max(0.0, std::min(src.top, src.bottom)),
                 std::min<double>(decoded->width, std::max(src.left, src.right)),
                 std::min<double>(decoded->height, std::max(src.top, src.bottom))};
  if (draw.source.Empty()) return;
  draw.toDevice = m->Then(WorldToDevice());
  if (!IsFinite(draw.toDevice) || Determinant(draw.toDevice) == 0) return;
  draw.alphaBlend = true;
  draw.perPixelAlpha = decoded->hasAlpha;
  draw.smooth = m_state.smoothImages;
  SyncClip();
  m_port.DrawImage(draw);
}

void PlusPlayer::DrawNested(const PlusImage& image, const Matrix& imageToWorld, const RectD&, uint32_t,
                            const Path& area) {
  const Metafile& nested = *image.metafile;
  const uint64_t cost = nested.Records().size() + (nested.Plus() ? nested.Plus()->records.size() : 0);
  if (cost > m_budget.records) return;
  m_budget.records -= cost;
  // A metafile's pixels as an image start at its frame's corner.
  const RectD frame = FrameInDevicePixels(nested.FileHeader());
  PlayOptions options;
  options.toDevice = Matrix{1, 0, 0, 1, -frame.left, -frame.top}.Then(imageToWorld).Then(WorldToDevice());
  options.emfPlus = m_options.emfPlus;
  options.stretchMode = m_options.stretchMode;
  if (!Usable(options.toDevice)) return;
  ClipState outer = m_state.clip;
  outer.IntersectWith(m_state.containerClip);
  outer.IntersectWith(m_initialClip);
  Clip clip = outer.ToClip();
  clip.paths.push_back(std::make_shared<const Clip::Area>(Clip::Area{area, FillRule::kNonZero}));
  ClippedOutput out(m_port, clip);
  if (options.emfPlus && nested.Plus() && nested.Plus()->error.empty()) {
    PlayPlus(nested, out, options, m_budget);
  } else {
    Player player(nested, out, options);
    player.Run();
  }
  // The port holds the embedded drawing's clip now.
  ClipChanged();
}

}  // namespace emf
