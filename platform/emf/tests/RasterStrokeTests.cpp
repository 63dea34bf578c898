// Strokes whose paths or pens are far beyond the bitmap: what is cut away
// must not show, and what cannot show must not cost.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emf/EmfRecords.h"
#include "platform/emf/RasterOutput.h"

namespace emf {
namespace {

constexpr int32_t kSize = 100;

struct Canvas {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kSize * kSize, 0xFFFFFF);
  RasterOutput output{reinterpret_cast<uint8_t*>(pixels.data()), kSize, kSize, kSize * 4, false};
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * kSize + x)] & 0xFFFFFF; }
  int Painted() const {
    int n = 0;
    for (uint32_t p : pixels) n += (p & 0xFFFFFF) != 0xFFFFFF;
    return n;
  }
};

Path Polyline(std::initializer_list<PointD> points) {
  Path path;
  bool first = true;
  for (PointD p : points) {
    if (first) path.MoveTo(p);
    else path.LineTo(p);
    first = false;
  }
  return path;
}

Pen Geometric(double width, Matrix space, Pen::Cap cap, Pen::Join join, std::vector<double> dashes = {}) {
  Pen pen;
  pen.cosmetic = false;
  pen.width = width;
  pen.penSpace = space;
  pen.cap = cap;
  pen.join = join;
  pen.dashes = std::move(dashes);
  pen.paint.color = 0x000000;
  return pen;
}

// A path starting 8 million pixels away (beyond what cairo takes, so it is
// cut) draws the bitmap as the same path starting at x = 3, a whole number
// of dash periods later: dashes keep their phase and corners their joins.
TEST(RasterStroke, CutPathsDrawWhatTheWholePathDraws) {
  Pen cosmeticDots;
  cosmeticDots.dashes = {2, 8};
  cosmeticDots.cap = Pen::Cap::kFlat;
  cosmeticDots.join = Pen::Join::kMiter;
  Pen gapped = Geometric(3, {}, Pen::Cap::kFlat, Pen::Join::kMiter, {7, 3});
  gapped.gapColor = 0x00FF00;
  const struct {
    const char* name;
    Pen pen;
  } cases[] = {
      // Pen space twice the device: dashes of 6 and 4 pixels, 3 wide.
      {"scaled dashes", Geometric(1.5, {2, 0, 0, 2, 0, 0}, Pen::Cap::kFlat, Pen::Join::kRound, {3, 2})},
      {"sharp miter", Geometric(9, {}, Pen::Cap::kFlat, Pen::Join::kMiter)},
      {"square caps and bevels", Geometric(5, {}, Pen::Cap::kSquare, Pen::Join::kBevel, {4, 6})},
      {"cosmetic dots", cosmeticDots},
      {"dashes over a gap colour", gapped},
  };
  const double far = 3 - 10.0 * 800000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas whole, cut;
    whole.output.StrokePath(Polyline({{3, 20}, {60, 20}, {25, 85}, {90, 60}}), c.pen, R2_COPYPEN);
    cut.output.StrokePath(Polyline({{far, 20}, {60, 20}, {25, 85}, {90, 60}}), c.pen, R2_COPYPEN);
    ASSERT_GT(whole.Painted(), 30);
    int differ = 0;
    for (int32_t y = 0; y < kSize; ++y)
      for (int32_t x = 5; x < kSize; ++x) differ += whole.At(x, y) != cut.At(x, y);
    EXPECT_EQ(differ, 0);
  }
}

// A closed figure that a cut leaves whole keeps the miter where it closes;
// the far figure beside it, which makes the path be cut, shows nowhere.
TEST(RasterStroke, ClosedFiguresKeepTheirClosingJoin) {
  Pen pen = Geometric(12, {}, Pen::Cap::kFlat, Pen::Join::kMiter);
  Path triangle = Polyline({{20, 20}, {80, 20}, {50, 80}});
  triangle.Close();
  Path withFar = triangle;
  withFar.Append(Polyline({{-8e6, -8e6}, {-8e6 + 10, -8e6}}));
  Canvas whole, cut;
  whole.output.StrokePath(triangle, pen, R2_COPYPEN);
  cut.output.StrokePath(withFar, pen, R2_COPYPEN);
  EXPECT_NE(whole.At(14, 16), 0xFFFFFFu) << "the miter at the closing corner";
  EXPECT_EQ(cut.pixels, whole.pixels);
}

// Runs draw() in a child process whose address space is far smaller than
// what the unbounded strokes took; true when it returned true there.
// Sanitizers reserve more address space than any limit would leave, so
// their builds run draw() as it is.
bool InSmallAddressSpace(bool (*draw)()) {
#if defined(__SANITIZE_ADDRESS__)
  return draw();
#else
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    rlimit limit{rlim_t{768} << 20, rlim_t{768} << 20};
    setrlimit(RLIMIT_AS, &limit);
    _exit(draw() ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

// A pen space that stretches one direction by 10^15 (a world transform gone
// wild) and barely the other: the stroke is at most 10^5 pixels across its
// long direction, so a line along the short one paints the whole bitmap,
// and costs no more than a moderate stroke.
TEST(RasterStroke, WildlyUnevenPenSpaceIsBounded) {
  EXPECT_TRUE(InSmallAddressSpace([] {
    Canvas canvas;
    Pen pen = Geometric(5, {0.00885543, 0, 0, 2.26379e15, 0, 0}, Pen::Cap::kRound, Pen::Join::kRound);
    canvas.output.StrokePath(Polyline({{-50, 50}, {150, 50}}), pen, R2_COPYPEN);
    return canvas.Painted() == kSize * kSize;
  }));
}

// A stroke as wide as it may be, with round caps and dashes of a pixel:
// each of its 60,000 dashes would be a disc of 1,500 vertices. It is drawn
// solid, which paints what the discs would have painted.
TEST(RasterStroke, DashesBeyondTheBudgetAreDrawnSolid) {
  EXPECT_TRUE(InSmallAddressSpace([] {
    Canvas canvas;
    Pen pen = Geometric(2e5, {}, Pen::Cap::kRound, Pen::Join::kRound, {1, 1});
    canvas.output.StrokePath(Polyline({{-6e4, 50}, {6e4, 50}}), pen, R2_COPYPEN);
    return canvas.Painted() == kSize * kSize;
  }));
}

}  // namespace
}  // namespace emf
