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

}  // namespace

uint32_t PixelAt(const emf::Image& image, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}

Pixels AveragedPixels(const emf::Image& image, int64_t x0, int64_t y0, int64_t columns, int64_t rows, const RECT& dest,
                      bool mirrorX, bool mirrorY, uint32_t flip) {
  const int64_t cw = columns, ch = rows;
  const double dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  const auto block = static_cast<int64_t>(
      std::max(1.0, std::floor(std::min(static_cast<double>(cw) / (kMaxPixelsPerDot * dw),
                                        static_cast<double>(ch) / (kMaxPixelsPerDot * dh)))));
  const int64_t gw = (cw + block - 1) / block, gh = (ch + block - 1) / block;
  Pixels out;
  out.width = static_cast<int32_t>(gw);
  out.height = static_cast<int32_t>(gh);
  out.pixels.resize(static_cast<size_t>(gw * gh));
  // A one-bit picture stays one of its two colours: a block takes the
  // darker where a quarter of its pixels or more have it, so that lines a
  // pixel wide stay lines at any angle.
  const bool twoColours = !image.bits.empty();
  const auto brightness = [](uint32_t c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
  for (int64_t gy = 0; gy < gh; ++gy) {
    for (int64_t gx = 0; gx < gw; ++gx) {
      uint32_t r = 0, g = 0, bl = 0, n = 0;
      uint32_t first = 0, second = 0, firsts = 0;
      for (int64_t by = gy * block; by < std::min(ch, (gy + 1) * block); ++by) {
        for (int64_t bx = gx * block; bx < std::min(cw, (gx + 1) * block); ++bx) {
          const int64_t sx = x0 + (mirrorX ? cw - 1 - bx : bx);
          const int64_t sy = y0 + (mirrorY ? ch - 1 - by : by);
          const uint32_t p = PixelAt(image, sx, sy);
          r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, bl += p & 0xFF, ++n;
          if (n == 1 || (p & 0x00FFFFFF) == first) first = p & 0x00FFFFFF, ++firsts;
          else second = p & 0x00FFFFFF;
        }
      }
      uint32_t pixel = ((r / n) << 16) | ((g / n) << 8) | (bl / n);
      if (twoColours) {
        const uint32_t seconds = n - firsts;
        const bool firstDarker = brightness(first) <= brightness(second);
        const uint32_t dark = firstDarker ? first : second, light = firstDarker ? second : first;
        const uint32_t darks = firstDarker ? firsts : seconds;
        pixel = seconds == 0 ? first : 4 * darks >= n ? dark : light;
      }
      out.pixels[static_cast<size_t>(gy * gw + gx)] = pixel ^ flip;
    }
  }
  return out;
}

Pixels ResampledPixels(const emf::Image& image, const emf::Matrix& toDevice, const emf::Matrix& toImage,
                       const emf::RectD& source, const RECT& dest, uint32_t flip) {
  const emf::RectD& s = source;
  double step = std::max(1.0, emf::MeanScale(toDevice) / kMaxPixelsPerDot);
  step = std::min(step, std::max(1.0, emf::MeanScale(toDevice)));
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
