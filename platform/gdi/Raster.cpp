// Pixels of a selected bitmap: rectangle fills, pattern blits and
// StretchDIBits with stretching and ternary raster operations.
//
// A raster operation works on the destination's own pixel values (colour
// indices at 8 bits and fewer, the packed bits otherwise): the pattern (the
// brush) and the source are first turned into such values, then each result
// bit is the code's truth-table entry for the three input bits
// (pattern · 4 + source · 2 + destination).
//
// Axis-aligned stretches resample each axis on its own: HALFTONE averages
// the covered source area when a destination pixel covers one source pixel
// or more (exactly one pixel at 1:1), and interpolates linearly between the
// two nearest source pixels when it covers less; the other modes take the
// source pixel under the destination pixel's centre. Rotated or sheared
// stretches go through pixman's filters.
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/gdi/DibInternal.h"
#include "platform/gdi/GdiObjects.h"

namespace gdi {

namespace {

Dc* FindDc(HDC dc) { return Find<Dc>(dc, Kind::Dc); }

struct Channels {
  int shift[4] = {};
  uint32_t max[4] = {};
};

Channels MaskChannels(const uint32_t masks[4]) {
  Channels c;
  for (int i = 0; i < 4; ++i) {
    if (masks[i] == 0) continue;
    int s = 0;
    while (!((masks[i] >> s) & 1)) ++s;
    c.shift[i] = s;
    c.max[i] = masks[i] >> s;
  }
  return c;
}

bool StandardMasks(const DibFormat& f) {
  return f.masks[0] == 0x00FF0000 && f.masks[1] == 0x0000FF00 && f.masks[2] == 0x000000FF && f.masks[3] == 0;
}

}  // namespace

uint32_t PixelMask(const Bitmap& bitmap) {
  int bits = bitmap.format.bitCount;
  return bits >= 32 ? ~0u : ((1u << bits) - 1);
}

uint32_t NativeValue(const Bitmap& bitmap, uint32_t argb) {
  const DibFormat& f = bitmap.format;
  uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF, a = argb >> 24;
  if (f.bitCount <= 8) {
    uint32_t best = 0;
    uint64_t bestDistance = std::numeric_limits<uint64_t>::max();
    for (size_t i = 0; i < f.colors.size(); ++i) {
      const RGBQUAD& q = f.colors[i];
      int64_t dr = int64_t{q.rgbRed} - r, dg = int64_t{q.rgbGreen} - g, db = int64_t{q.rgbBlue} - b;
      auto d = static_cast<uint64_t>(dr * dr + dg * dg + db * db);
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<uint32_t>(i);
        if (d == 0) break;
      }
    }
    return best;
  }
  if (f.bitCount == 24) return argb & 0x00FFFFFF;
  if (f.bitCount == 32 && StandardMasks(f)) return argb;
  Channels c = MaskChannels(f.masks);
  uint32_t parts[4] = {r, g, b, a};
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (c.max[i] == 0) continue;
    v |= ((parts[i] * c.max[i] + 127) / 255) << c.shift[i];
  }
  return v;
}

uint32_t ReadNative(const Bitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* row = bitmap.Row(y);
  auto ux = static_cast<size_t>(x);
  switch (bitmap.format.bitCount) {
    case 1: return (row[ux / 8] >> (7 - ux % 8)) & 1;
    case 4: return (row[ux / 2] >> ((ux & 1) ? 0 : 4)) & 0x0F;
    case 8: return row[ux];
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * ux, 2);
      return v;
    }
    case 24: {
      const uint8_t* p = row + 3 * ux;
      return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * ux, 4);
      return v;
    }
  }
}

void WriteNative(const Bitmap& bitmap, int32_t x, int32_t y, uint32_t value) {
  uint8_t* row = bitmap.Row(y);
  auto ux = static_cast<size_t>(x);
  switch (bitmap.format.bitCount) {
    case 1: {
      auto bit = static_cast<uint8_t>(0x80u >> (ux % 8));
      row[ux / 8] = static_cast<uint8_t>((value & 1) ? (row[ux / 8] | bit) : (row[ux / 8] & ~bit));
      break;
    }
    case 4: {
      uint8_t& b = row[ux / 2];
      b = (ux & 1) ? static_cast<uint8_t>((b & 0xF0) | (value & 0x0F))
                   : static_cast<uint8_t>((b & 0x0F) | ((value & 0x0F) << 4));
      break;
    }
    case 8: row[ux] = static_cast<uint8_t>(value); break;
    case 16: {
      auto v = static_cast<uint16_t>(value);
      std::memcpy(row + 2 * ux, &v, 2);
      break;
    }
    case 24: {
      uint8_t* p = row + 3 * ux;
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      p[2] = static_cast<uint8_t>(value >> 16);
      break;
    }
    default: std::memcpy(row + 4 * ux, &value, 4); break;
  }
}

namespace {

uint8_t RopCode(DWORD rop) { return static_cast<uint8_t>((rop >> 16) & 0xFF); }
// The truth table differs between source 0 and 1 somewhere.
bool UsesSource(uint8_t code) { return ((code >> 2) ^ code) & 0x33; }
bool UsesPattern(uint8_t code) { return ((code >> 4) ^ code) & 0x0F; }

// The device pixels whose centres lie in [a, b) (a and b in any order).
void CentreRange(double a, double b, int32_t limit, int32_t* first, int32_t* end) {
  double lo = std::min(a, b), hi = std::max(a, b);
  double f = std::ceil(lo - 0.5), e = std::ceil(hi - 0.5);
  f = std::clamp(f, 0.0, static_cast<double>(limit));
  e = std::clamp(e, 0.0, static_cast<double>(limit));
  *first = static_cast<int32_t>(f);
  *end = static_cast<int32_t>(e);
}

// A logical rectangle in device space: the covered pixels, and for each the
// place (u, v) in [0, 1) x [0, 1) of its centre inside the rectangle
// measured from the rectangle's first corner.
template <typename Body>
void ForEachCovered(const Dc& dc, double x, double y, double w, double h, Body&& body) {
  Affine t = dc.Device();
  const Bitmap& bm = *dc.bitmap;
  if (w == 0 || h == 0) return;
  if (t.IsAxisAligned()) {
    double x0, y0, x1, y1;
    t.Apply(x, y, &x0, &y0);
    t.Apply(x + w, y + h, &x1, &y1);
    if (x0 == x1 || y0 == y1) return;
    int32_t left, right, top, bottom;
    CentreRange(x0, x1, bm.format.width, &left, &right);
    CentreRange(y0, y1, bm.format.height, &top, &bottom);
    ForEachSpan(dc, left, top, right, bottom, [&](int32_t l, int32_t r, int32_t row) {
      double v = (row + 0.5 - y0) / (y1 - y0);
      for (int32_t col = l; col < r; ++col) body(col, row, (col + 0.5 - x0) / (x1 - x0), v);
    });
    return;
  }
  Affine inverse;
  if (!t.Invert(&inverse)) return;
  double xs[4], ys[4];
  t.Apply(x, y, &xs[0], &ys[0]);
  t.Apply(x + w, y, &xs[1], &ys[1]);
  t.Apply(x + w, y + h, &xs[2], &ys[2]);
  t.Apply(x, y + h, &xs[3], &ys[3]);
  int32_t left, right, top, bottom;
  CentreRange(*std::min_element(xs, xs + 4), *std::max_element(xs, xs + 4), bm.format.width, &left, &right);
  CentreRange(*std::min_element(ys, ys + 4), *std::max_element(ys, ys + 4), bm.format.height, &top, &bottom);
  ForEachSpan(dc, left, top, right, bottom, [&](int32_t l, int32_t r, int32_t row) {
    for (int32_t col = l; col < r; ++col) {
      double lx, ly;
      inverse.Apply(col + 0.5, row + 0.5, &lx, &ly);
      double u = (lx - x) / w, v = (ly - y) / h;
      if (u >= 0 && u < 1 && v >= 0 && v < 1) body(col, row, u, v);
    }
  });
}

void PaintPattern(const Dc& dc, double x, double y, double w, double h, uint8_t code, uint32_t pattern) {
  const Bitmap& bm = *dc.bitmap;
  uint32_t mask = PixelMask(bm);
  ForEachCovered(dc, x, y, w, h, [&](int32_t col, int32_t row, double, double) {
    uint32_t d = ReadNative(bm, col, row);
    WriteNative(bm, col, row, Rop3(code, pattern, 0, d) & mask);
  });
}

uint32_t PatternValue(const Dc& dc) {
  return dc.brush->null ? 0 : NativeValue(*dc.bitmap, ColorRefToArgb(dc.brush->color));
}

// One source pixel's share of a destination pixel along one axis.
struct Tap {
  int32_t index;
  double weight;
};

// The taps of every destination pixel along one axis: destination pixel i
// (device coordinates) covers source coordinates from s(i) to s(i + 1).
struct AxisPlan {
  int32_t first = 0, end = 0;       // destination pixels [first, end)
  std::vector<uint32_t> start;      // into taps, end - first + 1 entries
  std::vector<Tap> taps;
};

AxisPlan PlanAxis(double devA, double devB, double srcA, double srcB, int32_t lo, int32_t hi, int32_t limit,
                  bool halftone) {
  AxisPlan plan;
  CentreRange(devA, devB, limit, &plan.first, &plan.end);
  auto at = [&](double e) { return srcA + (e - devA) * (srcB - srcA) / (devB - devA); };
  for (int32_t i = plan.first; i < plan.end; ++i) {
    plan.start.push_back(static_cast<uint32_t>(plan.taps.size()));
    double s0 = at(i), s1 = at(i + 1.0);
    double a = std::min(s0, s1), b = std::max(s0, s1), centre = (s0 + s1) / 2;
    if (!halftone) {
      double k = std::floor(centre);
      if (k >= lo && k < hi) plan.taps.push_back({static_cast<int32_t>(k), 1.0});
      continue;
    }
    if (b - a >= 1 - 1e-9) {  // covers one source pixel or more: area average
      double k0 = std::max(std::floor(a), static_cast<double>(lo));
      double k1 = std::min(std::ceil(b), static_cast<double>(hi));
      size_t from = plan.taps.size();
      double total = 0;
      for (double k = k0; k < k1; ++k) {
        double overlap = std::min(b, k + 1) - std::max(a, k);
        if (overlap <= 1e-9) continue;
        plan.taps.push_back({static_cast<int32_t>(k), overlap});
        total += overlap;
      }
      for (size_t t = from; t < plan.taps.size(); ++t) plan.taps[t].weight /= total;
      continue;
    }
    if (centre < lo || centre >= hi) continue;  // covers less: interpolate
    double p = centre - 0.5;
    double k0 = std::floor(p), f = p - k0;
    auto c0 = static_cast<int32_t>(std::clamp(k0, static_cast<double>(lo), static_cast<double>(hi - 1)));
    auto c1 = static_cast<int32_t>(std::clamp(k0 + 1, static_cast<double>(lo), static_cast<double>(hi - 1)));
    if (c0 == c1 || f == 0) {
      plan.taps.push_back({f == 0 ? c0 : c1, 1.0});
    } else {
      plan.taps.push_back({c0, 1 - f});
      plan.taps.push_back({c1, f});
    }
  }
  plan.start.push_back(static_cast<uint32_t>(plan.taps.size()));
  return plan;
}

// The plan on bins instead of source pixels: consecutive source pixels that
// feed the same destination pixels with the same weights (the inside of a
// shrinking destination pixel) become one bin, which their average stands
// for with their weights summed. A shrink then needs about two bins a
// destination pixel, however many source pixels that pixel covers; every
// other plan keeps one bin a source pixel it uses. Bin indices count from
// 0; bins gets their source pixels.
AxisPlan BinPlan(const AxisPlan& plan, std::vector<DibBin>* bins) {
  struct Use {
    int32_t source;
    uint32_t pixel;  // destination pixel, from plan.first
    double weight;
  };
  std::vector<Use> uses;
  uses.reserve(plan.taps.size());
  const auto pixels = static_cast<uint32_t>(plan.start.empty() ? 0 : plan.start.size() - 1);
  // Taken in the order in which the source ascends (a mirrored axis runs
  // backwards), a shrink's uses come sorted: sorting is left to the few
  // uses of an enlargement.
  const bool backwards = pixels > 1 && plan.start[0] < plan.start[1] && plan.start[pixels - 1] < plan.start[pixels] &&
                         plan.taps[plan.start[0]].index > plan.taps[plan.start[pixels - 1]].index;
  for (uint32_t i = 0; i < pixels; ++i) {
    const uint32_t p = backwards ? pixels - 1 - i : i;
    for (uint32_t t = plan.start[p]; t < plan.start[p + 1]; ++t) uses.push_back({plan.taps[t].index, p, plan.taps[t].weight});
  }
  const auto before = [](const Use& a, const Use& b) {
    return a.source != b.source ? a.source < b.source : a.pixel < b.pixel;
  };
  if (!std::is_sorted(uses.begin(), uses.end(), before)) std::sort(uses.begin(), uses.end(), before);
  // Runs of uses of one source pixel, and whether two such runs are alike.
  auto runEnd = [&](size_t from) {
    size_t to = from;
    while (to < uses.size() && uses[to].source == uses[from].source) ++to;
    return to;
  };
  auto alike = [&](size_t a, size_t aEnd, size_t b, size_t bEnd) {
    if (aEnd - a != bEnd - b) return false;
    for (size_t k = 0; k < aEnd - a; ++k)
      if (uses[a + k].pixel != uses[b + k].pixel || uses[a + k].weight != uses[b + k].weight) return false;
    return true;
  };
  std::vector<std::vector<Tap>> perPixel(plan.start.empty() ? 0 : plan.start.size() - 1);
  bins->clear();
  size_t at = 0;
  while (at < uses.size()) {
    const size_t end = runEnd(at);
    int32_t last = uses[at].source;
    size_t next = end;
    while (next < uses.size() && uses[next].source == last + 1) {
      const size_t nextEnd = runEnd(next);
      if (!alike(at, end, next, nextEnd)) break;
      last = uses[next].source;
      next = nextEnd;
    }
    const auto bin = static_cast<int32_t>(bins->size());
    bins->push_back({uses[at].source, last + 1});
    const double size = static_cast<double>(last + 1 - uses[at].source);
    for (size_t k = at; k < end; ++k) perPixel[uses[k].pixel].push_back({bin, uses[k].weight * size});
    at = next;
  }
  AxisPlan binned;
  binned.first = plan.first;
  binned.end = plan.end;
  for (const std::vector<Tap>& taps : perPixel) {
    binned.start.push_back(static_cast<uint32_t>(binned.taps.size()));
    binned.taps.insert(binned.taps.end(), taps.begin(), taps.end());
  }
  binned.start.push_back(static_cast<uint32_t>(binned.taps.size()));
  return binned;
}

uint32_t PackRounded(const double acc[4], double total) {
  uint32_t v = 0;
  for (int c = 0; c < 4; ++c) {
    double x = std::floor(acc[c] / total + 0.5);
    v |= static_cast<uint32_t>(std::clamp(x, 0.0, 255.0)) << (8 * c);
  }
  return v;
}

// Source and destination rectangles of one stretch, the source in top-down
// pixel coordinates of the whole bitmap.
struct Stretch {
  double x, y, w, h;           // logical destination
  double sx0, sy0, sx1, sy1;   // source edges that meet the destination's first and second edges
  int32_t lo[2], hi[2];        // usable source pixels: source rectangle within the bitmap
};

// The source is decoded onto the bins of both plans, so it never holds more
// than about four pixels a destination pixel.
bool StretchAxisAligned(const Dc& dc, const Stretch& st, const DibFormat& format, std::span<const uint8_t> bits,
                        uint8_t code, uint32_t pattern) {
  const Bitmap& bm = *dc.bitmap;
  Affine t = dc.Device();
  double x0, y0, x1, y1;
  t.Apply(st.x, st.y, &x0, &y0);
  t.Apply(st.x + st.w, st.y + st.h, &x1, &y1);
  if (x0 == x1 || y0 == y1) return true;
  bool halftone = dc.stretchMode == HALFTONE;
  std::vector<DibBin> columnBins, rowBins;
  const AxisPlan cols =
      BinPlan(PlanAxis(x0, x1, st.sx0, st.sx1, st.lo[0], st.hi[0], bm.format.width, halftone), &columnBins);
  const AxisPlan rows =
      BinPlan(PlanAxis(y0, y1, st.sy0, st.sy1, st.lo[1], st.hi[1], bm.format.height, halftone), &rowBins);
  if (columnBins.empty() || rowBins.empty()) return true;  // no destination pixel takes a source pixel
  DecodedDib src;
  if (!DecodeDibBinned(format, bits, columnBins, rowBins, &src).ok) return false;
  uint32_t mask = PixelMask(bm);
  bool direct = bm.format.bitCount == 32 && StandardMasks(bm.format);
  const bool partial = !src.drawn.empty();
  const bool shares = !src.coverage.empty();
  auto width = static_cast<size_t>(src.width);
  ForEachSpan(dc, cols.first, rows.first, cols.end, rows.end, [&](int32_t l, int32_t r, int32_t row) {
    size_t ri = static_cast<size_t>(row - rows.first);
    uint32_t rf = rows.start[ri], re = rows.start[ri + 1];
    if (rf == re) return;
    for (int32_t col = l; col < r; ++col) {
      size_t ci = static_cast<size_t>(col - cols.first);
      uint32_t cf = cols.start[ci], ce = cols.start[ci + 1];
      if (cf == ce) continue;
      uint32_t s;
      if (re - rf == 1 && ce - cf == 1) {  // one source pixel, or the average of one block
        size_t at = static_cast<size_t>(rows.taps[rf].index) * width + static_cast<size_t>(cols.taps[cf].index);
        if (partial && !src.drawn[at]) continue;
        s = src.pixels[at];
      } else {
        double acc[4] = {0, 0, 0, 0}, total = 0;
        for (uint32_t a = rf; a < re; ++a) {
          const size_t line = static_cast<size_t>(rows.taps[a].index) * width;
          for (uint32_t b = cf; b < ce; ++b) {
            const size_t at = line + static_cast<size_t>(cols.taps[b].index);
            if (partial && !src.drawn[at]) continue;
            // A block of which the data drew only a share weighs that share.
            double weight = rows.taps[a].weight * cols.taps[b].weight;
            if (shares) weight *= src.coverage[at] / 255.0;
            uint32_t p = src.pixels[at];
            for (int c = 0; c < 4; ++c) acc[c] += weight * ((p >> (8 * c)) & 0xFF);
            total += weight;
          }
        }
        if (total <= 0) continue;
        s = PackRounded(acc, total);
      }
      uint32_t sv = direct ? s : NativeValue(bm, s);
      uint32_t d = code == 0xCC ? 0 : ReadNative(bm, col, row);
      WriteNative(bm, col, row, Rop3(code, pattern, sv, d) & mask);
    }
  });
  return true;
}

// Rotated or sheared destinations: nearest pixel, or pixman's filters for
// HALFTONE. A source far finer than the destination is first averaged in
// blocks of about two source pixels a destination pixel, so that it never
// holds more pixels than the destination needs.
bool StretchGeneral(const Dc& dc, const Stretch& st, const DibFormat& format, std::span<const uint8_t> bits,
                    uint8_t code, uint32_t pattern) {
  const Bitmap& bm = *dc.bitmap;
  Affine t = dc.Device(), inverse;
  if (!t.Invert(&inverse)) return true;
  // Device coordinates to source pixel coordinates.
  const Affine toPixels = inverse.Then(Affine{(st.sx1 - st.sx0) / st.w, 0, 0, (st.sy1 - st.sy0) / st.h,
                                              st.sx0 - st.x * (st.sx1 - st.sx0) / st.w,
                                              st.sy0 - st.y * (st.sy1 - st.sy0) / st.h});
  // Source columns and rows one destination pixel spans.
  const double spanX = std::fabs(toPixels.m11) + std::fabs(toPixels.m21);
  const double spanY = std::fabs(toPixels.m12) + std::fabs(toPixels.m22);
  const auto block = [](double span, int32_t extent) {
    const double b = std::floor(span / 2);
    return static_cast<int32_t>(std::clamp(std::isfinite(b) ? b : 1.0, 1.0, static_cast<double>(std::max(extent, 1))));
  };
  const int32_t bx = block(spanX, st.hi[0] - st.lo[0]), by = block(spanY, st.hi[1] - st.lo[1]);
  const int32_t ox = st.lo[0], oy = st.lo[1];
  DecodedDib src;
  const std::vector<DibBin> columnBins = UniformBins(st.lo[0], st.hi[0], bx), rowBins = UniformBins(st.lo[1], st.hi[1], by);
  if (!DecodeDibBinned(format, bits, columnBins, rowBins, &src).ok) return false;
  // Device coordinates to coordinates of the decoded blocks.
  const Affine toSource = toPixels.Then(Affine{1.0 / bx, 0, 0, 1.0 / by, -static_cast<double>(ox) / bx,
                                               -static_cast<double>(oy) / by});
  uint32_t mask = PixelMask(bm);
  const bool partial = !src.drawn.empty();

  // Bounding box of the destination in device pixels.
  double xs[4], ys[4];
  t.Apply(st.x, st.y, &xs[0], &ys[0]);
  t.Apply(st.x + st.w, st.y, &xs[1], &ys[1]);
  t.Apply(st.x + st.w, st.y + st.h, &xs[2], &ys[2]);
  t.Apply(st.x, st.y + st.h, &xs[3], &ys[3]);
  int32_t left, right, top, bottom;
  CentreRange(*std::min_element(xs, xs + 4), *std::max_element(xs, xs + 4), bm.format.width, &left, &right);
  CentreRange(*std::min_element(ys, ys + 4), *std::max_element(ys, ys + 4), bm.format.height, &top, &bottom);
  if (left >= right || top >= bottom) return true;

  std::vector<uint32_t> filtered;
  bool halftone = dc.stretchMode == HALFTONE;
  if (halftone) {
    int bw = right - left, bh = bottom - top;
    filtered.assign(static_cast<size_t>(bw) * static_cast<size_t>(bh), 0);
    pixman_image_t* source = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, src.width, src.height, const_cast<uint32_t*>(src.pixels.data()), src.width * 4);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, bw, bh, filtered.data(), bw * 4);
    if (source && target) {
      pixman_f_transform ft;
      pixman_f_transform_init_identity(&ft);
      ft.m[0][0] = toSource.m11;
      ft.m[0][1] = toSource.m21;
      ft.m[0][2] = toSource.dx;
      ft.m[1][0] = toSource.m12;
      ft.m[1][1] = toSource.m22;
      ft.m[1][2] = toSource.dy;
      pixman_transform transform;
      if (pixman_transform_from_pixman_f_transform(&transform, &ft)) {
        pixman_image_set_transform(source, &transform);
        pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
        // Source pixels per destination pixel along each source axis.
        double scaleX = std::hypot(toSource.m11, toSource.m12), scaleY = std::hypot(toSource.m21, toSource.m22);
        bool shrinkX = scaleX >= 1, shrinkY = scaleY >= 1;
        int n = 0;
        pixman_fixed_t* params = pixman_filter_create_separable_convolution(
            &n, pixman_double_to_fixed(std::max(scaleX, 1.0)), pixman_double_to_fixed(std::max(scaleY, 1.0)),
            shrinkX ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_LINEAR,
            shrinkY ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_LINEAR,
            shrinkX ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE, shrinkY ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE,
            4, 4);
        if (params) {
          pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
          free(params);
        } else {
          pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, left, top, 0, 0, 0, 0, bw, bh);
      }
    }
    if (source) pixman_image_unref(source);
    if (target) pixman_image_unref(target);
  }

  ForEachSpan(dc, left, top, right, bottom, [&](int32_t l, int32_t r, int32_t row) {
    for (int32_t col = l; col < r; ++col) {
      double px, py;
      toPixels.Apply(col + 0.5, row + 0.5, &px, &py);
      // Only centres inside the usable source rectangle are drawn.
      if (px < st.lo[0] || px >= st.hi[0] || py < st.lo[1] || py >= st.hi[1]) continue;
      const auto kx = std::min<size_t>(static_cast<size_t>((px - ox) / bx), static_cast<size_t>(src.width - 1));
      const auto ky = std::min<size_t>(static_cast<size_t>((py - oy) / by), static_cast<size_t>(src.height - 1));
      size_t at = ky * static_cast<size_t>(src.width) + kx;
      if (partial && !src.drawn[at]) continue;
      uint32_t s = halftone ? filtered[static_cast<size_t>(row - top) * static_cast<size_t>(right - left) +
                                       static_cast<size_t>(col - left)]
                            : src.pixels[at];
      uint32_t d = ReadNative(bm, col, row);
      WriteNative(bm, col, row, Rop3(code, pattern, NativeValue(bm, s), d) & mask);
    }
  });
  return true;
}

int32_t StretchDib(HDC dc, int32_t xDest, int32_t yDest, int32_t destWidth, int32_t destHeight, int32_t xSrc,
                   int32_t ySrc, int32_t srcWidth, int32_t srcHeight, const DibFormat& format,
                   std::span<const uint8_t> bits, DWORD rop) {
  Dc* context = FindDc(dc);
  if (!context) return 0;
  uint8_t code = RopCode(rop);
  if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return 0;
  // No row count answers a height of INT32_MIN, whose magnitude 32 bits cannot hold.
  if (srcHeight == INT32_MIN) return 0;
  int32_t rowsCopied = srcHeight < 0 ? -srcHeight : srcHeight;
  if (context->bitmap->isDefault) return rowsCopied;  // nothing to draw on
  uint32_t pattern = PatternValue(*context);
  if (!UsesSource(code)) {
    PaintPattern(*context, xDest, yDest, destWidth, destHeight, code, pattern);
    return rowsCopied;
  }

  Stretch st{};
  st.x = xDest;
  st.y = yDest;
  st.w = destWidth;
  st.h = destHeight;
  st.sx0 = xSrc;
  st.sx1 = static_cast<double>(xSrc) + srcWidth;
  // A bottom-up DIB counts source rows from its bottom edge.
  st.sy0 = format.topDown ? ySrc : static_cast<double>(format.height) - ySrc - srcHeight;
  st.sy1 = st.sy0 + srcHeight;
  st.lo[0] = static_cast<int32_t>(std::clamp(std::min(st.sx0, st.sx1), 0.0, static_cast<double>(format.width)));
  st.hi[0] = static_cast<int32_t>(std::clamp(std::max(st.sx0, st.sx1), 0.0, static_cast<double>(format.width)));
  st.lo[1] = static_cast<int32_t>(std::clamp(std::min(st.sy0, st.sy1), 0.0, static_cast<double>(format.height)));
  st.hi[1] = static_cast<int32_t>(std::clamp(std::max(st.sy0, st.sy1), 0.0, static_cast<double>(format.height)));
  if (st.lo[0] >= st.hi[0] || st.lo[1] >= st.hi[1]) return rowsCopied;  // source entirely outside the bitmap

  // Only the source pixels the destination needs are decoded, straight onto
  // bins of them; a source that does not decode draws nothing.
  const bool drawn = context->Device().IsAxisAligned() ? StretchAxisAligned(*context, st, format, bits, code, pattern)
                                                       : StretchGeneral(*context, st, format, bits, code, pattern);
  return drawn ? rowsCopied : 0;
}

bool IsJpegOrPng(const void* info) {
  uint32_t size;
  std::memcpy(&size, info, 4);
  if (size < 40) return false;
  uint32_t compression;
  std::memcpy(&compression, static_cast<const uint8_t*>(info) + 16, 4);
  return compression == BI_JPEG || compression == BI_PNG;
}

}  // namespace

int32_t StretchDibChecked(HDC dc, int32_t xDest, int32_t yDest, int32_t destWidth, int32_t destHeight,
                          int32_t xSrc, int32_t ySrc, int32_t srcWidth, int32_t srcHeight,
                          std::span<const uint8_t> info, std::span<const uint8_t> bits, UINT usage, DWORD rop) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    if (info.size() >= 40 && IsJpegOrPng(info.data())) return GDI_ERROR;
    DibFormat format;
    if (!ReadDibFormat(info, usage, &format).ok) return 0;
    return StretchDib(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, format, bits, rop);
  });
}

}  // namespace gdi

using namespace gdi;

extern "C" {

int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    Dc* context = FindDc(dc);
    auto* b = Find<Brush>(brush, Kind::Brush);
    if (!context || !rect || !b) return 0;
    if (b->null || context->bitmap->isDefault) return 1;
    double w = static_cast<double>(rect->right) - rect->left, h = static_cast<double>(rect->bottom) - rect->top;
    if (w <= 0 || h <= 0) return 1;
    PaintPattern(*context, rect->left, rect->top, w, h, 0xF0, NativeValue(*context->bitmap, ColorRefToArgb(b->color)));
    return 1;
  });
}

BOOL PatBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, DWORD rop) {
  return Guard<BOOL>(0, [&]() -> BOOL {
    Dc* context = FindDc(dc);
    uint8_t code = RopCode(rop);
    if (!context || UsesSource(code)) return 0;
    if (context->bitmap->isDefault || (context->brush->null && UsesPattern(code))) return 1;
    PaintPattern(*context, x, y, width, height, code, PatternValue(*context));
    return 1;
  });
}

int32_t StretchDIBits(HDC dc, int32_t xDest, int32_t yDest, int32_t destWidth, int32_t destHeight, int32_t xSrc,
                      int32_t ySrc, int32_t srcWidth, int32_t srcHeight, const void* bits, const BITMAPINFO* info,
                      UINT usage, DWORD rop) {
  return Guard<int32_t>(0, [&]() -> int32_t {
    if (!info) return 0;
    if (IsJpegOrPng(info)) return GDI_ERROR;
    size_t infoSize = DibInfoSize(info, usage);
    if (infoSize == 0) return 0;
    DibFormat format;
    if (!ReadDibFormat({reinterpret_cast<const uint8_t*>(info), infoSize}, usage, &format).ok) return 0;
    std::span<const uint8_t> data;
    if (bits) data = {static_cast<const uint8_t*>(bits), format.imageSize};
    else if (UsesSource(RopCode(rop))) return 0;
    return StretchDib(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, format, data, rop);
  });
}

}  // extern "C"
