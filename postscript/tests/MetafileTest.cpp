// The metafile request (slot 40): the raster's size and its 2^25-bit cap,
// the background, the host's transform, the image text and its pieces, and
// message 4011 when no bitmap can be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/emf/Emf.h"
#include "platform/ui/Scripted.h"
#include "postscript/Callbacks.h"
#include "postscript/Metafile.h"
#include "postscript/tests/DrawingTestSupport.h"
#include "tests/fixtures/EmfBuilder.h"
#include "tests/fixtures/Ghostscript.h"

namespace {

using fixtures::DeviceFixture;

// A metafile of width x height reference pixels (one per millimetre):
// white, with a red rectangle over its left half when asked.
HENHMETAFILE MakeMetafile(int32_t width, int32_t height, bool redLeftHalf) {
  fixtures::EmfBuilder builder(width, height);
  if (redLeftHalf) builder.SolidBrush(1, 0x0000FF).Select(1).SelectStock(emf::kNullPen).Rectangle(0, 0, width / 2, height);
  const std::vector<uint8_t> bytes = builder.Bytes();
  return SetEnhMetaFileBits(static_cast<uint32_t>(bytes.size()), bytes.data());
}

int32_t Play(DeviceFixture& f, HENHMETAFILE mf, const double* xform, RECT rect) {
  return f.Call<callback::PlayMetafile>(callback::kPlayMetafile, mf, xform, &rect);
}

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// The "rows columns" of the image line, as the raster came out.
std::string SizeOf(const std::string& line) {
  size_t end = line.find(" rgbimage");
  size_t cols = line.rfind(' ', end - 1);
  size_t rows = line.rfind(' ', cols - 1);
  return line.substr(rows + 1, end - rows - 1);
}

TEST(MetafileRequest, RasterScaleKeepsTheBitmapWithin2To25Bits) {
  struct Case {
    int64_t w, h;
    int64_t columns, rows;
  };
  const Case cases[] = {{1000, 1000, 1000, 1000}, {1025, 1024, 1024, 1023}, {2000, 1000, 1448, 724}, {10, 10, 10, 10}};
  for (const Case& c : cases) {
    double r = MetafileRasterScale(c.w, c.h, 32);
    EXPECT_EQ(static_cast<int64_t>(r * static_cast<double>(c.w)), c.columns) << c.w << " x " << c.h;
    EXPECT_EQ(static_cast<int64_t>(r * static_cast<double>(c.h)), c.rows) << c.w << " x " << c.h;
  }
  // A product beyond 64 bits is no trap.
  EXPECT_GT(MetafileRasterScale(2000000000, 2000000000, 32), 0);
}

TEST(MetafileRequest, WritesThePictureAsOneColourImageInThreePieces) {
  DeviceFixture f;  // 300 dpi
  pstest::StartBody(f);
  HENHMETAFILE mf = MakeMetafile(40, 20, true);
  ASSERT_NE(mf, nullptr);
  ASSERT_EQ(Play(f, mf, kIdentity, {0, 0, 40, 20}), 1);
  const auto& pieces = f.stream.Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].substr(0, 6), "save\r\n");
  EXPECT_NE(pieces[0].find(" A 0.240000 -0.240000 scale 20 40 rgbimage\r\n"), std::string::npos) << pieces[0];
  EXPECT_EQ(pieces[2], "\r\nrestore\r\n");
  // 20 rows of 40 pixels: red over the left half, white over the right.
  ASSERT_EQ(pieces[1].size(), 20u * 40u * 6u);
  std::string row = pieces[1].substr(0, 240);
  EXPECT_EQ(row.substr(0, 6), "FF0000");
  EXPECT_EQ(row.substr(19 * 6, 6), "FF0000");
  EXPECT_EQ(row.substr(21 * 6, 6), "FFFFFF");
  EXPECT_EQ(pieces[1].substr(pieces[1].size() - 6), "FFFFFF");
  DeleteEnhMetaFile(mf);
}

TEST(MetafileRequest, GhostscriptShowsThePictureInBothStyles) {
  if (!fixtures::GhostscriptAvailable()) GTEST_SKIP() << "no Ghostscript";
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "compact");
    DeviceFixture f(pstest::Style(plain));
    ASSERT_EQ(f.BeginPage(), 1);
    HENHMETAFILE mf = MakeMetafile(40, 20, true);
    // 300 x 150 dots at 300 dpi: one inch by half an inch, its left half red.
    ASSERT_EQ(Play(f, mf, kIdentity, {0, 0, 300, 150}), 1);
    ASSERT_EQ(f.FinishPage(), 1);
    EXPECT_TRUE(fixtures::GsReadsCleanly(f.stream.Text()));
    auto image = fixtures::RenderPage(f.stream.Text(), 300);
    ASSERT_TRUE(image);
    EXPECT_NEAR(static_cast<double>(image->Count({255, 0, 0}, 8)), 150.0 * 150.0, 150.0 * 150.0 * 0.05);
    DeleteEnhMetaFile(mf);
  }
}

TEST(MetafileRequest, LargeRectanglesAreRasterisedAtTheCap) {
  DeviceFixture f;
  pstest::StartBody(f);
  HENHMETAFILE mf = MakeMetafile(40, 20, false);
  ASSERT_EQ(Play(f, mf, kIdentity, {0, 0, 2000, 1000}), 1);
  ASSERT_EQ(f.stream.Pieces().size(), 3u);
  EXPECT_EQ(SizeOf(f.stream.Pieces()[0]), "724 1448");
  DeleteEnhMetaFile(mf);
}

TEST(MetafileRequest, BackgroundFillsTheBitmapFirst) {
  struct Case {
    uint32_t background;
    const char* pixel;
  };
  const Case cases[] = {{0, "FFFFFF"}, {0x00FF0000, "0000FF"}, {0x0000FF00, "00FF00"}};
  for (const Case& c : cases) {
    DeviceFixture f;
    f.Settings().backgroundColor = c.background;
    pstest::StartBody(f);
    HENHMETAFILE mf = MakeMetafile(10, 10, false);
    ASSERT_EQ(Play(f, mf, kIdentity, {0, 0, 10, 10}), 1);
    ASSERT_EQ(f.stream.Pieces().size(), 3u);
    EXPECT_EQ(f.stream.Pieces()[1].substr(0, 6), c.pixel);
    DeleteEnhMetaFile(mf);
  }
}

TEST(MetafileRequest, HostTransformActsBeforeTheScale) {
  DeviceFixture f;
  pstest::StartBody(f);
  HENHMETAFILE mf = MakeMetafile(40, 20, true);
  // Mirror left to right within the 40-dot rectangle: red lands on the right.
  const double mirror[6] = {-1, 0, 0, 1, 40, 0};
  ASSERT_EQ(Play(f, mf, mirror, {0, 0, 40, 20}), 1);
  const std::string& text = f.stream.Pieces()[1];
  EXPECT_EQ(text.substr(0, 6), "FFFFFF");
  EXPECT_EQ(text.substr(39 * 6, 6), "FF0000");
  DeleteEnhMetaFile(mf);
}

TEST(MetafileRequest, EndsAnOpenStrokeFirst) {
  DeviceFixture f;
  pstest::StartBody(f);
  const DevicePoint line[2] = {{0, 0}, {100, 100}};
  ASSERT_EQ(f.Call<callback::Points>(callback::kPolyline, line, 2), 1);
  HENHMETAFILE mf = MakeMetafile(10, 10, false);
  size_t before = f.stream.Pieces().size();
  ASSERT_EQ(Play(f, mf, kIdentity, {0, 0, 10, 10}), 1);
  const auto& pieces = f.stream.Pieces();
  ASSERT_EQ(pieces.size(), before + 4);
  EXPECT_NE(pieces[before].find('X'), std::string::npos) << pieces[before];
  EXPECT_EQ(pieces[before + 1].substr(0, 6), "save\r\n");
  DeleteEnhMetaFile(mf);
}

TEST(MetafileRequest, NoBitmapShowsMessage4011AndWritesNothing) {
  DeviceFixture f;
  pstest::StartBody(f);
  HENHMETAFILE mf = MakeMetafile(10, 10, false);
  ui::ScriptedBackend user(ui::Script().AnswerMessage());
  ui::BackendScope scope(user);
  EXPECT_EQ(Play(f, mf, kIdentity, {0, 0, 0, 10}), 0);
  ASSERT_EQ(user.GetReport().Messages().size(), 1u);
  EXPECT_EQ(user.GetReport().Messages()[0], u"Fail to create bitmap!");
  EXPECT_TRUE(f.stream.Pieces().empty());
  DeleteEnhMetaFile(mf);
}

TEST(MetafileRequest, WithoutAContextNothingHappens) {
  HostDevice device{};
  RECT rect{0, 0, 10, 10};
  EXPECT_EQ(EpsPlayMetafile(&device, nullptr, kIdentity, &rect), 0);
}

}  // namespace
