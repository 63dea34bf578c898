// The metafile player's fixtures (platform/emf/tests/fixtures) drawn as a
// user draws them: `vexplot render` (the player's raster output) and
// `vexplot plot` read back through Ghostscript (its vector output through
// the driver), both at kDpi pixels an inch, at real size on the default
// paper.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace vexplottest {

namespace fs = std::filesystem;
using fixtures::Image;
using fixtures::Rgb;

inline constexpr int kDpi = 150;

inline fs::path FixtureFile(const char* name) {
  return fs::path(VEX_SOURCE_DIR) / "platform/emf/tests/fixtures" / (std::string(name) + ".emf");
}

struct Pictures {
  Image render, plot;
  std::string page;  // the plot's text
};

inline ::testing::AssertionResult Draw(const char* name, Pictures* out) {
  fixtures::TempDir dir;
  const std::string input = clitest::Quote(FixtureFile(name).string());
  const fs::path eps = dir.Path() / "plot.eps", png = dir.Path() / "render.png";
  const clitest::Run plot = clitest::Vexplot(dir, "plot -q " + input + " -o " + clitest::Quote(eps.string()));
  if (plot.status != 0) return ::testing::AssertionFailure() << "plot: " << plot.err;
  const clitest::Run render =
      clitest::Vexplot(dir, "render --dpi " + std::to_string(kDpi) + " " + input + " -o " + clitest::Quote(png.string()));
  if (render.status != 0) return ::testing::AssertionFailure() << "render: " << render.err;
  const std::string page = fixtures::ReadFile(eps);
  out->page = page;
  if (auto clean = fixtures::GsReadsCleanly(page); !clean) return clean;
  auto plotted = fixtures::RenderPage(page, kDpi);
  if (!plotted) return ::testing::AssertionFailure() << "gs cannot draw the plot";
  out->plot = *plotted;
  if (!fixtures::ReadPng(png, out->render)) return ::testing::AssertionFailure() << "no render";
  return ::testing::AssertionSuccess();
}

inline void Keep(const Image& image, const std::string& name) {
  std::error_code ec;
  fs::create_directories(fixtures::TestOutputDir(), ec);
  fixtures::WritePng(fixtures::TestOutputDir() / (name + ".png"), image);
}

// Runs check on both pictures of a fixture; a failing picture is kept.
inline void ForBothPictures(const char* name, const std::function<void(const Image&)>& check) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no gs";
  Pictures pictures;
  ASSERT_TRUE(Draw(name, &pictures));
  for (const auto& [image, output] : {std::pair{&pictures.render, "render"}, std::pair{&pictures.plot, "plot"}}) {
    SCOPED_TRACE(output);
    const bool failedBefore = ::testing::Test::HasFailure();
    check(*image);
    if (::testing::Test::HasFailure() && !failedBefore) Keep(*image, std::string(name) + "." + output);
  }
}

inline bool Dark(Rgb c) { return c.r < 128 && c.g < 128 && c.b < 128; }
inline bool Red(Rgb c) { return c.r > 150 && c.g < 110 && c.b < 110; }

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < left; }
  void Add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// Where a drawing with a black frame on its picture frame's edges (as the
// fixtures of BrushFixtures.h have) landed in a picture: the frame's box,
// and the drawing's millimetres in picture pixels.
struct Placed {
  Box frame;
  double X(double mm) const { return frame.left + mm * kDpi / 25.4; }
  double Y(double mm) const { return frame.top + mm * kDpi / 25.4; }
  Rgb At(const Image& image, double xMm, double yMm) const {
    return image.At(static_cast<int>(std::lround(X(xMm))), static_cast<int>(std::lround(Y(yMm))));
  }
};
inline Placed Locate(const Image& image) {
  Placed placed;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (Dark(image.At(x, y))) placed.frame.Add(x, y);
  return placed;
}

// Runs of pixels that are `ink`, along one row (or column) of a picture
// between two positions.
inline int Runs(const Image& image, int fixed, int from, int to, bool alongRow, const std::function<bool(Rgb)>& ink) {
  int runs = 0;
  bool in = false;
  for (int i = from; i <= to; ++i) {
    const bool now = ink(alongRow ? image.At(i, fixed) : image.At(fixed, i));
    if (now && !in) ++runs;
    in = now;
  }
  return runs;
}

}  // namespace vexplottest
