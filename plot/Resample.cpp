#include "plot/Resample.h"

#include <algorithm>
#include <cmath>

namespace plot {
namespace {

using emf::PointD;

// Images made here stay below this many pixels.
constexpr double kMaxMadePixels = 1 << 22;

// A grid of about one pixel per `step` dots over dest, within kMaxMadePixels,
// each pixel what `sample` gives for its centre in device space.
template <typename Sample>
Pixels SampleGrid(const RECT& dest, double step, Sample&& sample) {
  const double w = dest.right - dest.left, h = dest.bottom - dest.top;
  if (w * h / (step * step) > kMaxMadePixels) step = std::sqrt(w * h / kMaxMadePixels);
  Pixels out;
  out.width = static_cast<int32_t>(std::max(1.0, std::ceil(w / step)));
  out.height = static_cast<int32_t>(std::max(1.0, std::ceil(h / step)));
  const int32_t gw = out.width, gh = out.height;
  out.pixels.resize(static_cast<size_t>(gw) * static_cast<size_t>(gh));
  for (int32_t y = 0; y < gh; ++y) {
    for (int32_t x = 0; x < gw; ++x) {
      const PointD device{dest.left + (x + 0.5) * w / gw - 0.5, dest.top + (y + 0.5) * h / gh - 0.5};
      out.pixels[static_cast<size_t>(y) * static_cast<size_t>(gw) + static_cast<size_t>(x)] = sample(device);
    }
  }
  return out;
}

// The source pixels [first, last] that one of `cells` equal cells over
// `count` pixels covers, each with the share of it inside the cell.
struct Span {
  int64_t first = 0, last = 0;
  double from = 0, to = 0;  // the cell's edges in source pixels
  double Weight(int64_t i) const {
    return std::min(to, static_cast<double>(i + 1)) - std::max(from, static_cast<double>(i));
  }
};

std::vector<Span> Spans(int64_t count, int64_t cells) {
  std::vector<Span> spans(static_cast<size_t>(cells));
  // Whole pixels when nothing is shrunk, so that the weights are exact.
  const double ratio = cells == count ? 1 : static_cast<double>(count) / static_cast<double>(cells);
  for (int64_t c = 0; c < cells; ++c) {
    Span& s = spans[static_cast<size_t>(c)];
    s.from = static_cast<double>(c) * ratio;
    s.to = static_cast<double>(c + 1) * ratio;
    s.first = static_cast<int64_t>(std::floor(s.from));
    s.last = std::min(count - 1, static_cast<int64_t>(std::ceil(s.to)) - 1);
  }
  return spans;
}

}  // namespace

uint32_t PixelAt(const emf::Image& image, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}

Pixels AveragedPixels(const emf::Image& image, int64_t x0, int64_t y0, int64_t columns, int64_t rows, const RECT& dest,
                      bool mirrorX, bool mirrorY, uint32_t flip) {
  const int64_t cw = columns, ch = rows;
  const auto dw = static_cast<int64_t>(std::max<LONG>(1, dest.right - dest.left));
  const auto dh = static_cast<int64_t>(std::max<LONG>(1, dest.bottom - dest.top));
  // Each axis on its own: one pixel a dot where the source has more, the
  // source's own pixels where it has fewer.
  const std::vector<Span> across = Spans(cw, std::min(cw, dw)), down = Spans(ch, std::min(ch, dh));
  const auto gw = static_cast<int64_t>(across.size()), gh = static_cast<int64_t>(down.size());
  Pixels out;
  out.width = static_cast<int32_t>(gw);
  out.height = static_cast<int32_t>(gh);
  out.pixels.resize(static_cast<size_t>(gw * gh));
  // A one-bit picture stays one of its two colours. A line a pixel wide
  // covers about 1/k of the dots it crosses where k pixels go into a dot,
  // so a dot takes the darker colour where it covers half of that (a
  // quarter at most): lines stay lines at any angle, as they would on a
  // device of the picture's own resolution, only wider.
  const bool twoColours = !image.bits.empty();
  const double shrink = std::max(static_cast<double>(cw) / static_cast<double>(gw),
                                 static_cast<double>(ch) / static_cast<double>(gh));
  const double darkShare = std::min(0.25, 0.5 / shrink);
  const auto brightness = [](uint32_t c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
  for (int64_t gy = 0; gy < gh; ++gy) {
    const Span& v = down[static_cast<size_t>(gy)];
    for (int64_t gx = 0; gx < gw; ++gx) {
      const Span& u = across[static_cast<size_t>(gx)];
      double r = 0, g = 0, bl = 0, total = 0, firsts = 0;
      uint32_t first = 0, second = 0;
      bool any = false;
      for (int64_t by = v.first; by <= v.last; ++by) {
        const double wy = v.Weight(by);
        const int64_t sy = y0 + (mirrorY ? ch - 1 - by : by);
        for (int64_t bx = u.first; bx <= u.last; ++bx) {
          const double weight = wy * u.Weight(bx);
          const int64_t sx = x0 + (mirrorX ? cw - 1 - bx : bx);
          const uint32_t p = PixelAt(image, sx, sy) & 0x00FFFFFF;
          r += weight * static_cast<double>((p >> 16) & 0xFF);
          g += weight * static_cast<double>((p >> 8) & 0xFF);
          bl += weight * static_cast<double>(p & 0xFF);
          total += weight;
          if (!any || p == first) first = p, firsts += weight;
          else second = p;
          any = true;
        }
      }
      const auto channel = [&](double sum) { return static_cast<uint32_t>(std::min(255.0, sum / total + 0.5)); };
      uint32_t pixel = (channel(r) << 16) | (channel(g) << 8) | channel(bl);
      if (twoColours) {
        const double seconds = total - firsts;
        const bool firstDarker = brightness(first) <= brightness(second);
        const uint32_t dark = firstDarker ? first : second, light = firstDarker ? second : first;
        const double darks = firstDarker ? firsts : seconds;
        pixel = seconds <= 1e-9 * total ? first : darks >= darkShare * total * (1 - 1e-9) ? dark : light;
      }
      out.pixels[static_cast<size_t>(gy * gw + gx)] = pixel ^ flip;
    }
  }
  return out;
}

Pixels ResampledPixels(const emf::Image& image, const emf::Matrix& toDevice, const emf::Matrix& toImage,
                       const emf::RectD& source, const RECT& dest, uint32_t flip) {
  const emf::RectD& s = source;
  // Two grid pixels a source pixel where it is magnified, so that its
  // edges are off by no more than a quarter of a source pixel.
  const double step = std::max(1.0, emf::MeanScale(toDevice) / 2);
  return SampleGrid(dest, step, [&](const PointD& device) {
    const PointD u = emf::Apply(toImage, device);
    const uint32_t p = (u.x >= s.left && u.x < s.right && u.y >= s.top && u.y < s.bottom)
                           ? PixelAt(image, static_cast<int64_t>(std::floor(u.x)), static_cast<int64_t>(std::floor(u.y)))
                           : 0x00FFFFFF;
    return p ^ flip;
  });
}

Pixels TiledPixels(const emf::Image& tile, const emf::Matrix& tileSpace, const emf::Matrix& toTile, const RECT& dest) {
  return SampleGrid(dest, std::max(1.0, emf::MeanScale(tileSpace)), [&](const PointD& device) {
    const PointD t = emf::Apply(toTile, device);
    const auto tx = static_cast<int64_t>(std::floor(t.x)), ty = static_cast<int64_t>(std::floor(t.y));
    const int64_t mx = ((tx % tile.width) + tile.width) % tile.width;
    const int64_t my = ((ty % tile.height) + tile.height) % tile.height;
    return PixelAt(tile, mx, my);
  });
}

}  // namespace plot
