// Bitmaps as vexplot plots them: one far larger than any image the player
// makes whole is plotted from blocks of it, and one that cannot be drawn is
// named in a warning and counted in the summary.
#include <gtest/gtest.h>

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

TEST(LargeBitmapPlot, ABitmapOfThirtySixMillionPixelsIsPlotted) {
  fixtures::TempDir dir;
  // 6,000 x 6,000 one-bit pixels over a drawing of 100 x 100 mm, black on
  // the left half, white on the right.
  constexpr int32_t kSide = 6000;
  const size_t stride = (kSide + 31) / 32 * 4;
  std::vector<uint8_t> row(stride, 0);
  for (int32_t x = kSide / 2; x < kSide; ++x) row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  std::vector<uint8_t> bits;
  for (int32_t y = 0; y < kSide; ++y) bits.insert(bits.end(), row.begin(), row.end());
  const std::string input =
      Write(dir, "scan.emf", EmfBuilder().StretchDib(0, 0, 100, 100, 0, 0, kSide, kSide, MakeDib(kSide, kSide, 1, {0, 0xFFFFFF}, bits)));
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

}  // namespace
