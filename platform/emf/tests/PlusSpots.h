// Checks the spots of an EMF+ fixture (platform/emf/tests/PlusFixtures.h)
// on a picture of it, wherever the picture puts the drawing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/emf/tests/PlusFixtures.h"

namespace plusfixtures {

// Where the drawing's millimetres lie on the picture: pixel = origin + mm * scale.
struct Placement {
  double x = 0, y = 0, scaleX = 1, scaleY = 1;
};

// at(x, y) gives the pixel's 0xRRGGBB.
template <typename At>
::testing::AssertionResult SpotsShow(const std::vector<Spot>& spots, int width, int height, const Placement& where, At at) {
  std::string failures;
  for (const Spot& s : spots) {
    int x0 = static_cast<int>(std::floor(where.x + s.x0 * where.scaleX));
    int y0 = static_cast<int>(std::floor(where.y + s.y0 * where.scaleY));
    int x1 = std::max(x0 + 1, static_cast<int>(std::ceil(where.x + s.x1 * where.scaleX)));
    int y1 = std::max(y0 + 1, static_cast<int>(std::ceil(where.y + s.y1 * where.scaleY)));
    x0 = std::clamp(x0, 0, width - 1), x1 = std::clamp(x1, x0 + 1, width);
    y0 = std::clamp(y0, 0, height - 1), y1 = std::clamp(y1, y0 + 1, height);
    const int want[3] = {static_cast<int>(s.rgb >> 16 & 0xFF), static_cast<int>(s.rgb >> 8 & 0xFF), static_cast<int>(s.rgb & 0xFF)};
    double sum[3] = {0, 0, 0};
    bool inked = false, blank = true;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint32_t p = at(x, y);
        const int c[3] = {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
        int worst = 0;
        for (int k = 0; k < 3; ++k) {
          sum[k] += c[k];
          worst = std::max(worst, std::abs(c[k] - want[k]));
          blank = blank && c[k] >= 255 - s.tolerance;
        }
        inked = inked || worst <= s.tolerance;
      }
    }
    const double n = static_cast<double>(x1 - x0) * (y1 - y0);
    char got[64];
    std::snprintf(got, sizeof got, "%02X%02X%02X", static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n),
                  static_cast<int>(sum[2] / n));
    bool ok = true;
    switch (s.kind) {
      case Spot::Kind::kAverage:
        for (int k = 0; k < 3; ++k) ok = ok && std::fabs(sum[k] / n - want[k]) <= s.tolerance;
        break;
      case Spot::Kind::kInk: ok = inked; break;
      case Spot::Kind::kBlank: ok = blank; break;
    }
    if (!ok) {
      char line[256];
      std::snprintf(line, sizeof line, "\n  %s at %.1f,%.1f mm: wanted %06X, averaged %s", s.what, (s.x0 + s.x1) / 2,
                    (s.y0 + s.y1) / 2, s.rgb, got);
      failures += line;
    }
  }
  if (failures.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failures;
}

// The drawing's place on a page from its border: the bounding box of the
// dark pixels is the border's outer edge, 0.25 mm inside the drawing.
template <typename At>
bool FindDrawing(int width, int height, At at, Placement* where) {
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = at(x, y);
      if ((p >> 16 & 0xFF) < 96 && (p >> 8 & 0xFF) < 96 && (p & 0xFF) < 96) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  if (x1 <= x0 || y1 <= y0) return false;
  where->scaleX = (x1 + 1 - x0) / 99.5;
  where->scaleY = (y1 + 1 - y0) / 79.5;
  where->x = x0 - 0.25 * where->scaleX;
  where->y = y0 - 0.25 * where->scaleY;
  return true;
}

}  // namespace plusfixtures
