// Bitmaps as vexplot plots them: one far larger than any image the player
// makes whole is plotted from blocks of it, and one that cannot be drawn is
// named in a warning and counted in the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "tests/fixtures/EmfBuilder.h"
#include "tests/fixtures/Ghostscript.h"
#include "tools/vexplot/tests/VexplotRun.h"

namespace {

using clitest::Quote;
using clitest::Vexplot;
using fixtures::EmfBuilder;
using fixtures::MakeDib;

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::string Write(const fixtures::TempDir& dir, const char* name, const EmfBuilder& emf) {
  const std::vector<uint8_t> bytes = emf.Bytes();
  return dir.Write(name, std::string(bytes.begin(), bytes.end())).string();
}

std::string SampleCopy(const fixtures::TempDir& dir) {
  return dir.Write("sample.emf", fixtures::ReadFile(clitest::kSample)).string();
}

TEST(LargeBitmapPlot, ABitmapOfThirtySixMillionPixelsIsPlotted) {
  fixtures::TempDir dir;
  // 6,000 x 6,000 one-bit pixels over a drawing of 100 x 100 mm, black on
  // the left half, white on the right.
  const std::string input =
      Write(dir, "scan.emf", EmfBuilder().StretchDib(0, 0, 100, 100, 0, 0, 6000, 6000, fixtures::HalvesScan(6000)));
  const std::string output = (dir.Path() / "scan.eps").string();
  const clitest::Run run = Vexplot(dir, "plot " + Quote(input) + " -o " + Quote(output));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const std::string page = fixtures::ReadFile(output);
  EXPECT_TRUE(fixtures::GsReadsCleanly(page));
  const auto image = fixtures::RenderPage(page, 36);
  ASSERT_TRUE(image);
  // The black half: 50 x 100 mm, at 36 dpi about 70 x 142 pixels.
  EXPECT_GT(image->Count(fixtures::kBlack, 40), 9000) << "the bitmap vanished from the plot";
  EXPECT_LT(image->Count(fixtures::kBlack, 40), 11000);
}

// An A4 page scanned at 600 dpi in one bit: 4,960 x 7,016 pixels (above
// 2^25), cells of 7 x 7 pixels black or white at random, so that no few
// rectangles can stand for it and the blocks of two by two pixels a dot
// of the page takes straddle the cells' edges. Decoded in blocks, it must
// stay a one-bit image of black and white, each cell in its place.
TEST(LargeBitmapPlot, AnA4PageScannedInOneBitStaysOneBit) {
  fixtures::TempDir dir;
  constexpr int32_t kWidth = 4960, kHeight = 7016, kCell = 7;
  constexpr int32_t kColumns = (kWidth + kCell - 1) / kCell, kRows = (kHeight + kCell - 1) / kCell;
  std::vector<bool> black(static_cast<size_t>(kColumns) * kRows);
  uint32_t random = 12345;
  for (size_t i = 0; i < black.size(); ++i) {
    random = random * 1103515245u + 12345u;
    black[i] = (random >> 16) & 1;
  }
  const size_t stride = (kWidth + 31) / 32 * 4;
  std::vector<uint8_t> bits(stride * kHeight, 0xFF);  // index 1, white
  for (int32_t row = 0; row < kHeight; ++row) {
    const int32_t y = kHeight - 1 - row;  // bottom-up
    for (int32_t x = 0; x < kWidth; ++x)
      if (black[static_cast<size_t>(y / kCell) * kColumns + x / kCell])
        bits[row * stride + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  const std::string input = Write(dir, "a4-scan.emf",
                                  EmfBuilder(210, 297).StretchDib(0, 0, 210, 297, 0, 0, kWidth, kHeight,
                                                                  MakeDib(kWidth, kHeight, 1, {0, 0xFFFFFF}, bits)));
  const std::string output = (dir.Path() / "a4-scan.eps").string();
  const clitest::Run run = Vexplot(dir, "plot " + Quote(input) + " -o " + Quote(output));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const std::string page = fixtures::ReadFile(output);
  EXPECT_EQ(fixtures::ImagePixels(page, "rgbimage"), 0) << "a colour image for black and white";
  EXPECT_GT(fixtures::ImagePixels(page, "transmono"), int64_t{kColumns} * kRows) << "no one-bit image of every cell";
  EXPECT_TRUE(fixtures::GsReadsCleanly(page));
  // At the page's 300 dpi a cell is three and a half pixels: its middle is
  // the cell's colour, where the picture lies within a point of the
  // bounding box's corner.
  constexpr double kDpi = 300;
  const auto image = fixtures::RenderPage(page, kDpi);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Count(fixtures::kBlack) + image->Count(fixtures::kWhite), int64_t{image->width} * image->height)
      << "colours other than black and white";
  const double pixelsPerCell = kCell / 600.0 * kDpi;
  int fewestWrong = INT32_MAX, checked = 0;
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) {
      int wrong = 0;
      checked = 0;
      for (int32_t cy = 1; cy + 1 < kRows; cy += 9)
        for (int32_t cx = 1; cx + 1 < kColumns; cx += 7) {
          const int x = static_cast<int>((cx + 0.5) * pixelsPerCell) + dx;
          const int y = static_cast<int>((cy + 0.5) * pixelsPerCell) + dy;
          if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
          ++checked;
          wrong += (image->At(x, y) == fixtures::kBlack) != black[static_cast<size_t>(cy) * kColumns + cx];
        }
      fewestWrong = std::min(fewestWrong, wrong);
    }
  EXPECT_GT(checked, 2000);
  EXPECT_LT(fewestWrong, checked / 100) << "cells out of their place";
}

TEST(LargeBitmapPlot, ABitmapThatCannotBeDrawnIsNamedAndCounted) {
  fixtures::TempDir dir;
  const std::string input =
      Write(dir, "broken.emf",
            EmfBuilder().Rectangle(10, 10, 20, 20).StretchDib(0, 0, 40, 40, 0, 0, 40, 40,
                                                              MakeDib(40, 40, 0, {}, std::vector<uint8_t>(64, 0x42), BI_PNG)));
  const std::string output = (dir.Path() / "broken.eps").string();
  const clitest::Run run = Vexplot(dir, "plot -v " + Quote(input) + " -o " + Quote(output));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "vexplot: warning: " + input +
                               ": record 3 at offset 132 (0x84, EMR_STRETCHDIBITS): the bitmap is left out: its PNG "
                               "data has no PNG header"))
      << run.err;
  EXPECT_TRUE(Has(run.out, "; 1 bitmap left out\n")) << run.out;
}

// The summary of a run counts what became of each plot: a bitmap left out
// is a plot with warnings, a drawing plotted up to its damage (--partial)
// a partial one; in this process and in worker processes alike.
TEST(LargeBitmapPlot, TheSummaryCountsPlotsWithWarningsAndPartialOnes) {
  fixtures::TempDir dir;
  const std::string clean = Write(dir, "clean.emf", EmfBuilder().Rectangle(10, 10, 20, 20));
  const std::string warned = Write(
      dir, "warned.emf",
      EmfBuilder().Rectangle(10, 10, 20, 20).StretchDib(0, 0, 40, 40, 0, 0, 40, 40,
                                                        MakeDib(40, 40, 0, {}, std::vector<uint8_t>(64, 0x42), BI_PNG)));
  // A record claiming far more bytes than the file holds.
  const std::string damaged =
      Write(dir, "damaged.emf", EmfBuilder().Rectangle(10, 10, 20, 20).RawRecord({0x2B, 0, 0, 0, 0, 0, 0, 0x10, 1, 2, 3, 4}));
  const std::string inputs = Quote(clean) + " " + Quote(warned) + " " + Quote(damaged) + " " +
                             Quote((dir.Path() / "missing.emf").string());
  for (const char* jobs : {"-j 1", "-j 3"}) {
    SCOPED_TRACE(jobs);
    const clitest::Run run =
        Vexplot(dir, std::string("plot --force --partial ") + jobs + " -d " + Quote((dir.Path() / "out").string()) + " " + inputs);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "vexplot: 4 drawings: 3 plotted (1 partial, 1 with warnings), 0 skipped, 1 failed\n"))
        << run.err;
  }
  // Without any: as before.
  const clitest::Run run = Vexplot(dir, "plot --force -d " + Quote((dir.Path() / "out").string()) + " " + Quote(clean) +
                                            " " + Quote(SampleCopy(dir)));
  EXPECT_TRUE(Has(run.err, "vexplot: 2 drawings: 2 plotted, 0 skipped, 0 failed\n")) << run.err;
}

}  // namespace
