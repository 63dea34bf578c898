// Comparing a plotted page with its preview: Ghostscript reads or renders
// the plot file, and the two pictures are compared pixel by pixel, each
// pixel against the other picture's pixels within one pixel of it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace clitest {

struct Difference {
  double pageShare = 0;
  double inkShare = 0;
};

// The share of pixels of each picture that no pixel of the other within
// one pixel matches, both ways, over the part the two pictures share.
inline Difference Compare(const fixtures::Image& a, const fixtures::Image& b) {
  const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  long differing = 0, inked = 0;
  auto channel = [](const fixtures::Image& im, int x, int y, int c) { return int{im.rgb[(static_cast<size_t>(y) * im.width + x) * 3 + c]}; };
  for (int pass = 0; pass < 2; ++pass) {
    const fixtures::Image& p = pass ? b : a;
    const fixtures::Image& q = pass ? a : b;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        bool matched = false;
        for (int dy = -1; dy <= 1 && !matched; ++dy) {
          for (int dx = -1; dx <= 1 && !matched; ++dx) {
            const int X = x + dx, Y = y + dy;
            if (X < 0 || Y < 0 || X >= w || Y >= h) continue;
            int worst = 0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(channel(p, x, y, c) - channel(q, X, Y, c)));
            matched = worst <= 80;
          }
        }
        if (!matched) ++differing;
        bool ink = false;
        for (int c = 0; c < 3; ++c) ink = ink || channel(p, x, y, c) < 200;
        if (ink) ++inked;
      }
    }
  }
  Difference d;
  d.pageShare = static_cast<double>(differing) / (2.0 * w * h);
  d.inkShare = inked ? static_cast<double>(differing) / static_cast<double>(inked) : 0;
  return d;
}

// Runs Ghostscript on a file: rendered to a PNG when given one, else read
// to its end on the null device. Success when it exits 0 without an error.
inline ::testing::AssertionResult GsReads(const std::filesystem::path& eps, const std::filesystem::path& png,
                                          const std::filesystem::path& scratch, double resolution = 150) {
  const std::string device = png.empty() ? "-sDEVICE=nullpage"
                                         : "-sDEVICE=png16m -r" + std::to_string(static_cast<int>(resolution)) +
                                               " -dEPSCrop -sOutputFile=" + Quote(png.string());
  const Run run =
      Shell("gs -q -dSAFER -dBATCH -dNOPAUSE " + device + " " + Quote(eps.string()), scratch);
  if (run.status == 0 && run.out.find("Error") == std::string::npos && run.err.find("Error") == std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "gs exit " << run.status << "\n" << run.out << run.err;
}

}  // namespace clitest
