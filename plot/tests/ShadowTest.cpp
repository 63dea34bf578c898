// What the raster shadow hands the driver: raster operations drawn in the
// colours they make over the blank paper where that is what they do,
// pieces of the shadow only where the plot still owes dots, and pixels in
// the smallest form that shows them. Each page is read back from the
// driver's text and drawn by Ghostscript.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/emf/EmfRecords.h"
#include "plot/tests/PlotTestSupport.h"
#include "tests/fixtures/Ghostscript.h"

namespace {

using fixtures::Rgb;
using plot::PlotOutput;
using plottest::Body;
using plottest::Count;
using plottest::DotAt;
using plottest::Draw;
using plottest::Drawing;
using plottest::Geometric;
using plottest::Line;
using plottest::MakeImage;
using plottest::Rectangle;
using plottest::ShadowPlotTest;
using plottest::Solid;

constexpr uint32_t kRed = 0x000000FF, kBlue = 0x00FF0000;  // COLORREFs
constexpr Rgb kCyan{0, 255, 255};

// The pixels of every image the page holds.
long ImagePixels(const std::string& page) {
  return fixtures::ImagePixels(page, "rgbimage") + fixtures::ImagePixels(page, "transmono");
}

TEST_F(ShadowPlotTest, RasterOperationsArePlottedFromTheShadow) {
  const Drawing drawing = {
      [](emf::Output& o) { o.FillPath(Rectangle(100, 100, 700, 700), emf::FillRule::kNonZero, Solid(kRed), emf::R2_COPYPEN); },
      [](emf::Output& o) { o.DrawImage(Draw(MakeImage(1, 1, {0xFFFFFFFF}), 400, 400, 600, SRCINVERT)); },
  };
  auto image = PlotReplayed(drawing, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(DotAt(*image, 200, 200), (Rgb{255, 0, 0})) << "red alone";
  EXPECT_EQ(DotAt(*image, 550, 550), kCyan) << "red inverted by white";
  EXPECT_EQ(DotAt(*image, 850, 850), fixtures::kBlack) << "white over the white paper";

  // Without a way to replay, the operation is drawn as a plain copy.
  PlotOutput::Tally counts;
  const std::string plain = Page([&](emf::Output& o) { for (auto& op : drawing) op(o); }, {}, &counts);
  EXPECT_EQ(counts.rasterPieces, 0u);
  EXPECT_TRUE(fixtures::GsReadsCleanly(plain));
}

// A pen space stretched 40 times across the line: the shadow must look for
// what the stroke changed in all of the 80-dot band, not only as far as the
// pen's average stretch (about 6) reaches. Over the red the XOR pen makes
// black, which only a piece of the shadow can show.
TEST_F(ShadowPlotTest, RasterStrokesOfAnUnevenPenArePlottedWhole) {
  emf::Pen pen = Geometric(2, kRed);
  pen.penSpace = {1, 0, 0, 40, 0, 0};
  pen.cap = emf::Pen::Cap::kFlat;
  pen.miterLimit = 1;
  const Drawing drawing = {
      [](emf::Output& o) { o.FillPath(Rectangle(100, 420, 900, 480), emf::FillRule::kNonZero, Solid(kRed), emf::R2_COPYPEN); },
      [&](emf::Output& o) { o.StrokePath(Line({{200, 400}, {800, 400}}), pen, emf::R2_XORPEN); },
  };
  auto image = PlotReplayed(drawing, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(DotAt(*image, 500, 400), kCyan) << "red over white paper";
  EXPECT_EQ(DotAt(*image, 500, 432), fixtures::kBlack) << "red over red, near the band's edge";
  EXPECT_EQ(DotAt(*image, 500, 460), (Rgb{255, 0, 0})) << "beyond the band";
}

// Over the untouched paper every binary raster operation of a red pen and
// brush makes one colour: a fill and a stroke in that colour, no bitmap.
TEST_F(ShadowPlotTest, RasterPensOverThePaperAreDrawnInTheColourTheyMake) {
  struct Case {
    uint32_t rop2;
    Rgb makes;
  };
  const Rgb red{255, 0, 0}, white = fixtures::kWhite, black = fixtures::kBlack;
  const Case cases[] = {
      {emf::R2_XORPEN, kCyan}, {10 /* R2_NOTXORPEN */, red},    {9 /* R2_MASKPEN */, red},
      {15 /* R2_MERGEPEN */, white}, {6 /* R2_NOT */, black},   {3 /* R2_MASKNOTPEN */, kCyan},
      {8 /* R2_NOTMASKPEN */, kCyan}, {5 /* R2_MASKPENNOT */, black}, {2 /* R2_NOTMERGEPEN */, black},
      {14 /* R2_MERGEPENNOT */, red},
  };
  Drawing drawing;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const double x = 100 + 200.0 * static_cast<double>(i);
    drawing.push_back([=](emf::Output& o) {
      o.FillPath(Rectangle(x, 100, x + 150, 250), emf::FillRule::kNonZero, Solid(kRed), cases[i].rop2);
    });
    drawing.push_back([=](emf::Output& o) {
      o.StrokePath(Line({{x, 400}, {x + 150, 400}}), Geometric(40, kRed), cases[i].rop2);
    });
  }
  PlotOutput::Tally counts;
  const std::string page = PlotReplayedPage(drawing, &counts);
  EXPECT_EQ(counts.rasterPieces, 0u);
  EXPECT_EQ(counts.bitmaps, 0u);
  auto image = fixtures::RenderPage(page, 72);
  ASSERT_TRUE(image);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].rop2);
    const double x = 175 + 200.0 * static_cast<double>(i);
    EXPECT_EQ(DotAt(*image, x, 175), cases[i].makes) << "the fill";
    EXPECT_EQ(DotAt(*image, x, 400), cases[i].makes) << "the stroke";
  }
}

// A picture of width x height pixels of greys that differ from pixel to
// pixel, so that no run of them has one colour.
std::shared_ptr<emf::Image> Noise(int32_t width, int32_t height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t seed = 1;
  for (uint32_t& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t grey = 64 + (seed >> 24) % 128;
    p = 0xFF000000u | grey << 16 | grey << 8 | grey;
  }
  return MakeImage(width, height, std::move(pixels));
}

// A red MASKPEN fill over a picture: red where the paper was, and the
// picture ANDed with red only where the picture is, from the shadow.
TEST_F(ShadowPlotTest, PiecesCoverOnlyTheDotsTheFormGetsWrong) {
  emf::ImageDraw draw = Draw(Noise(400, 100), 300, 300, 400, SRCCOPY);
  draw.toDevice.m22 = 1;
  const Drawing drawing = {
      [&](emf::Output& o) { o.DrawImage(draw); },
      [](emf::Output& o) { o.FillPath(Rectangle(100, 100, 900, 900), emf::FillRule::kNonZero, Solid(kRed), 9); },
  };
  PlotOutput::Tally counts;
  const std::string page = PlotReplayedPage(drawing, &counts);
  EXPECT_GE(counts.rasterPieces, 1u);
  // Beside the picture's own 40,000 pixels, its 40,000 dots again, not the
  // fill's 640,000.
  const long pixels = ImagePixels(Body(page)) - 40000;
  EXPECT_GE(pixels, 40000);
  EXPECT_LE(pixels, 44000);
  auto image = fixtures::RenderPage(page, 72);
  ASSERT_TRUE(image);
  EXPECT_EQ(DotAt(*image, 200, 200), (Rgb{255, 0, 0})) << "red over the paper";
  const Rgb anded = DotAt(*image, 500, 350);
  EXPECT_TRUE(anded.r >= 64 && anded.r < 192 && anded.g == 0 && anded.b == 0) << "grey and red";
}

// Pictures ANDed or XORed onto the paper are the pictures they make there,
// at their own pixels: four of a two by two picture, not the 600 x 600
// dots it covers.
TEST_F(ShadowPlotTest, ImagesRasterOperatedOntoThePaperAreTheImagesTheyMake) {
  const auto quadrants = MakeImage(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000});
  const Drawing drawing = {
      [&](emf::Output& o) { o.DrawImage(Draw(quadrants, 300, 300, 600, SRCAND)); },
      [&](emf::Output& o) { o.DrawImage(Draw(quadrants, 1200, 300, 600, SRCINVERT)); },
  };
  PlotOutput::Tally counts;
  const std::string page = PlotReplayedPage(drawing, &counts);
  EXPECT_EQ(counts.rasterPieces, 0u);
  EXPECT_EQ(Count(page, " 2 2 rgbimage\r\n"), 2u) << Body(page);
  auto image = fixtures::RenderPage(page, 72);
  ASSERT_TRUE(image);
  EXPECT_EQ(DotAt(*image, 450, 450), (Rgb{255, 0, 0})) << "red ANDed onto white";
  EXPECT_EQ(DotAt(*image, 750, 750), fixtures::kBlack) << "black ANDed onto white";
  EXPECT_EQ(DotAt(*image, 1350, 450), kCyan) << "red XORed onto white";
  EXPECT_EQ(DotAt(*image, 1650, 750), fixtures::kWhite) << "black XORed onto white";
}

// Where two XOR lines a dot wide cross, the few dots of the crossing are
// left as the vector lines paint them; where a wide XOR line crosses a
// black bar, the shadow shows the part over the bar in the pen's own colour.
TEST_F(ShadowPlotTest, OnlyCrossingsOfThinStrokesAreLeftToTheVectorForm) {
  emf::Pen thin;
  thin.paint = Solid(kRed);
  PlotOutput::Tally counts;
  PlotReplayedPage({[&](emf::Output& o) { o.StrokePath(Line({{100, 100}, {900, 900}}), thin, emf::R2_XORPEN); },
                    [&](emf::Output& o) { o.StrokePath(Line({{100, 900}, {900, 100}}), thin, emf::R2_XORPEN); }},
                   &counts);
  EXPECT_EQ(counts.rasterPieces, 0u);

  const Drawing bar = {
      [](emf::Output& o) { o.FillPath(Rectangle(400, 100, 500, 900), emf::FillRule::kNonZero, Solid(0), emf::R2_COPYPEN); },
      [](emf::Output& o) { o.StrokePath(Line({{100, 500}, {900, 500}}), Geometric(40, kRed), emf::R2_XORPEN); },
  };
  auto image = PlotReplayed(bar, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(DotAt(*image, 200, 500), kCyan) << "over the paper";
  EXPECT_EQ(DotAt(*image, 450, 500), (Rgb{255, 0, 0})) << "over the bar";
  EXPECT_EQ(DotAt(*image, 450, 300), fixtures::kBlack) << "the bar";
}

// Dots owed by a raster operation are plotted before a vector operation
// that comes over them, so that it lies on top.
TEST_F(ShadowPlotTest, VectorOperationsLieOverPiecesOwedBeforeThem) {
  // Grey, yellow, magenta and light grey quarters of 400 x 100 dots, ANDed
  // with blue where a blue fill goes over them; a red band across.
  emf::ImageDraw draw = Draw(MakeImage(4, 1, {0xFF808080, 0xFFFFFF00, 0xFFFF00FF, 0xFFC0C0C0}), 300, 300, 400, SRCCOPY);
  draw.toDevice.m22 = 100;
  const Drawing drawing = {
      [&](emf::Output& o) { o.DrawImage(draw); },
      [](emf::Output& o) { o.FillPath(Rectangle(100, 100, 900, 900), emf::FillRule::kNonZero, Solid(kBlue), 9); },
      [](emf::Output& o) { o.FillPath(Rectangle(150, 320, 850, 370), emf::FillRule::kNonZero, Solid(kRed), emf::R2_COPYPEN); },
  };
  // The grey and yellow quarters, and the light grey one.
  auto image = PlotReplayed(drawing, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(DotAt(*image, 350, 345), (Rgb{255, 0, 0})) << "the last fill, on top";
  EXPECT_EQ(DotAt(*image, 450, 390), fixtures::kBlack) << "yellow ANDed with blue";
  EXPECT_EQ(DotAt(*image, 550, 390), (Rgb{0, 0, 255})) << "magenta ANDed with blue";
  EXPECT_EQ(DotAt(*image, 200, 200), (Rgb{0, 0, 255})) << "blue over the paper";
}

// Pixels in the smallest form that shows them: flat colours as filled
// rectangles, white and one ink mixed finely as a one-bit image in that
// ink, more colours so mixed as a colour image.
TEST_F(ShadowPlotTest, PixelsAreThePictureInItsSmallestForm) {
  // 64 x 64 pixels: a checkerboard of two colours, or halves of them.
  auto picture = [](uint32_t a, uint32_t b, bool checkered) {
    std::vector<uint32_t> pixels(64 * 64);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = (checkered ? (i % 64 + i / 64) % 2 : i % 64 / 32) ? b : a;
    return MakeImage(64, 64, std::move(pixels));
  };
  struct Case {
    const char* what;
    std::shared_ptr<emf::Image> image;
    const char* text;  // what the page must hold
    const char* not_;  // and must not
    Rgb at;            // the top left pixel
  };
  const Case cases[] = {
      {"one colour", picture(0xFF336699, 0xFF336699, false), "0.20 0.40 0.60 E", "image", {51, 102, 153}},
      {"black and red halves", picture(0xFF000000, 0xFFFF0000, false), "1.00 0.00 0.00 E", "image", fixtures::kBlack},
      {"white and blue, checkered", picture(0xFFFFFFFF, 0xFF0000FF, true), "0.00 0.00 1.00 setrgbcolor ", "rgbimage",
       fixtures::kWhite},
      {"black and red, checkered", picture(0xFF000000, 0xFFFF0000, true), " 64 64 rgbimage", "transmono",
       fixtures::kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = PlotReplayedPage({[&](emf::Output& o) { o.DrawImage(Draw(c.image, 300, 300, 640, SRCCOPY)); }});
    const std::string body = Body(page);
    EXPECT_NE(body.find(c.text), std::string::npos) << body.substr(0, 500);
    EXPECT_EQ(body.find(c.not_), std::string::npos) << body.substr(0, 500);
    auto image = fixtures::RenderPage(page, 300);
    ASSERT_TRUE(image);
    // At 300 dpi dots are pixels; each picture pixel ten dots.
    const int left = 16 * 300 / 72 + 300, top = (841 - 791) * 300 / 72 + 300;
    EXPECT_EQ(image->At(left + 5, top + 5), c.at);
    const Rgb right = image->At(left + 635, top + 5);
    const Rgb expected = fixtures::Rgb{static_cast<uint8_t>((c.image->pixels[63] >> 16) & 0xFF),
                                       static_cast<uint8_t>((c.image->pixels[63] >> 8) & 0xFF),
                                       static_cast<uint8_t>(c.image->pixels[63] & 0xFF)};
    EXPECT_EQ(right, expected);
  }
}

// A one-bit picture shrunk to fewer pixels than it has keeps its two
// colours at one pixel a dot: lines a pixel wide stay lines, even diagonal
// ones that cross a block of sixteen pixels at one or three of them, in a
// one-bit image.
TEST_F(ShadowPlotTest, OneBitPicturesStayOneBitWhenShrunk) {
  // 400 x 400 pixels, white with black diagonal lines a pixel wide 8 apart,
  // onto 100 x 100 dots.
  std::vector<uint32_t> pixels(400 * 400, 0xFFFFFFFF);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x)
      if ((x + y) % 8 == 0) pixels[static_cast<size_t>(y) * 400 + static_cast<size_t>(x)] = 0xFF000000;
  auto picture = MakeImage(400, 400, pixels);
  picture->bits.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) picture->bits[i] = pixels[i] == 0xFF000000 ? 0 : 1;
  const std::string page = PlotReplayedPage({[&](emf::Output& o) { o.DrawImage(Draw(picture, 300, 300, 100, SRCCOPY)); }});
  const std::string body = Body(page);
  EXPECT_EQ(Count(body, "rgbimage"), 0u);
  EXPECT_EQ(Count(body, " 100 100 transmono\r\n"), 1u) << body.substr(0, 500);
  auto image = fixtures::RenderPage(page, 300);
  ASSERT_TRUE(image);
  // At 300 dpi dots are pixels: a line every two dots along a row.
  const int left = 16 * 300 / 72 + 300, top = (841 - 791) * 300 / 72 + 300;
  long dark = 0;
  for (int x = 0; x < 100; ++x) dark += image->At(left + x, top + 50).r < 128 ? 1 : 0;
  EXPECT_GE(dark, 20);
  EXPECT_LE(dark, 80);
}

// A picture with more pixels than its destination has dots goes as one
// pixel a dot along each axis where it has more, whatever the ratio, and
// its colours are the average of what each dot covers.
TEST_F(ShadowPlotTest, PicturesLargerThanTheirDotsGoAtOnePixelADot) {
  struct Case {
    int32_t width, height;  // picture pixels, onto 100 x 100 dots
    const char* size;       // the image the page holds: rows, columns
  };
  const Case cases[] = {{400, 400, " 100 100 rgbimage"}, {250, 130, " 100 100 rgbimage"},
                        {100, 100, " 100 100 rgbimage"}, {300, 60, " 60 100 rgbimage"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Red rising to the right, green downwards, blue every other pixel:
    // finer than the dots, and no two dots alike.
    std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        pixels[static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(x)] =
            0xFF000000 | static_cast<uint32_t>(x * 255 / c.width) << 16 |
            static_cast<uint32_t>(y * 255 / c.height) << 8 | ((x + y) % 2 ? 0xFFu : 0u);
    const emf::ImageDraw draw = Draw(MakeImage(c.width, c.height, pixels), 300, 300, 100, SRCCOPY);
    const std::string body = Body(PlotReplayedPage({[&](emf::Output& o) { o.DrawImage(draw); }}));
    EXPECT_EQ(Count(body, c.size), 1u) << body.substr(0, 500);
  }
  // 400 x 400 columns of red and green onto 100 x 100: every dot half of each.
  std::vector<uint32_t> pixels(400 * 400);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 2 ? 0xFF00FF00 : 0xFFFF0000;
  const emf::ImageDraw draw = Draw(MakeImage(400, 400, pixels), 300, 300, 100, SRCCOPY);
  auto image = fixtures::RenderPage(PlotReplayedPage({[&](emf::Output& o) { o.DrawImage(draw); }}), 300);
  ASSERT_TRUE(image);
  const int left = 16 * 300 / 72 + 300, top = (841 - 791) * 300 / 72 + 300;
  const Rgb mid = image->At(left + 50, top + 50);
  EXPECT_NEAR(mid.r, 128, 8);
  EXPECT_NEAR(mid.g, 128, 8);
  EXPECT_LE(mid.b, 8);
}

// The rectangles that pieces are cut to cover every owed pixel, and cost
// no more than the pieces they were joined from.
TEST(CoveringRectangles, CoverEveryMarkAtLittleCost) {
  const int32_t w = 100, h = 80;
  auto covers = [&](const std::vector<uint8_t>& marks, const std::vector<RECT>& rects) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        if (!marks[static_cast<size_t>(y * w + x)]) continue;
        bool in = false;
        for (const RECT& r : rects) in = in || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
        if (!in) return false;
      }
    return true;
  };
  auto cost = [](const std::vector<RECT>& rects) {
    int64_t c = 0;
    for (const RECT& r : rects) c += plot::PieceCost(r.right - r.left, r.bottom - r.top);
    return c;
  };
  const RECT all{0, 0, w, h};
  {
    SCOPED_TRACE("one pixel: itself");
    std::vector<uint8_t> marks(w * h, 0);
    marks[static_cast<size_t>(37 * w + 51)] = 1;
    const auto rects = plot::CoveringRectangles(marks, w, all);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 51);
    EXPECT_EQ(rects[0].top, 37);
    EXPECT_EQ(rects[0].right, 52);
    EXPECT_EQ(rects[0].bottom, 38);
  }
  {
    SCOPED_TRACE("a filled block across tiles: one rectangle");
    std::vector<uint8_t> marks(w * h, 0);
    for (int32_t y = 10; y < 70; ++y)
      for (int32_t x = 5; x < 90; ++x) marks[static_cast<size_t>(y * w + x)] = 1;
    const auto rects = plot::CoveringRectangles(marks, w, all);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(cost(rects), plot::PieceCost(85, 60));
  }
  {
    SCOPED_TRACE("two pixels far apart: two rectangles");
    std::vector<uint8_t> marks(w * h, 0);
    marks[static_cast<size_t>(2 * w + 2)] = marks[static_cast<size_t>(75 * w + 95)] = 1;
    EXPECT_EQ(plot::CoveringRectangles(marks, w, all).size(), 2u);
  }
  // Scattered marks of several densities: always covered, never dearer
  // than a piece for each mark, nor than one for a tile of marks.
  uint32_t seed = 12345;
  for (int density : {1, 5, 30, 90}) {
    SCOPED_TRACE(density);
    std::vector<uint8_t> marks(w * h, 0);
    int64_t count = 0;
    for (uint8_t& m : marks) {
      seed = seed * 1664525u + 1013904223u;
      m = (seed >> 8) % 100 < static_cast<uint32_t>(density) ? 1 : 0;
      count += m;
    }
    const auto rects = plot::CoveringRectangles(marks, w, all);
    EXPECT_TRUE(covers(marks, rects));
    EXPECT_LE(cost(rects), count * plot::PieceCost(1, 1));
    EXPECT_LE(cost(rects), 7 * 5 * plot::PieceCost(16, 16));
  }
}

}  // namespace
