// The player, checked by the pixels of small metafiles built record by
// record and played one to one into a white bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/emf/Emf.h"
#include "platform/emf/Fonts.h"
#include "platform/emf/tests/Render.h"
#include "tests/fixtures/EmfBuilder.h"

namespace emftest {

using namespace emf;
namespace {

using fixtures::Body;
using fixtures::Dib;
using fixtures::EmfBuilder;
using fixtures::MakeDib;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;
// COLORREF forms (0x00BBGGRR).
constexpr uint32_t kRedRef = 0x0000FF, kBlueRef = 0xFF0000, kGreenRef = 0x00FF00;

Bitmap Play(const EmfBuilder& b, int32_t w = 100, int32_t h = 100) {
  Bitmap bitmap;
  PlayResult result = RenderOneToOne(*b.Load(), w, h, &bitmap);
  EXPECT_TRUE(result.ok) << result.error;
  return bitmap;
}

// A red brush and a black one-pixel pen selected.
EmfBuilder RedOnBlack() {
  EmfBuilder b;
  b.SolidBrush(1, kRedRef).Select(1).SelectStock(kBlackPen);
  return b;
}

TEST(EmfPlayer, RectangleFillsAndFramesItsBox) {
  Bitmap p = Play(RedOnBlack().Rectangle(10, 10, 20, 20));
  EXPECT_EQ(p.At(15, 15), kRed);
  EXPECT_EQ(p.At(10, 15), kBlack);
  EXPECT_EQ(p.At(20, 15), kBlack);
  EXPECT_EQ(p.At(15, 10), kBlack);
  EXPECT_EQ(p.At(9, 15), kWhite);
  EXPECT_EQ(p.At(21, 15), kWhite);
  EXPECT_EQ(p.At(15, 21), kWhite);
}

// An output that keeps the kind of every operation, in order.
class OperationLog final : public Output {
 public:
  std::vector<char> kinds;
  RECT DeviceBounds() const override { return {0, 0, 100, 100}; }
  void SetClip(const Clip&) override { kinds.push_back('C'); }
  void FillPath(const Path&, FillRule, const Brush&, uint32_t) override { kinds.push_back('F'); }
  void StrokePath(const Path&, const Pen&, uint32_t) override { kinds.push_back('S'); }
  void DrawImage(const ImageDraw&) override { kinds.push_back('I'); }
  void DrawText(const TextRun&) override { kinds.push_back('T'); }
};

TEST(EmfPlayer, PlaybackEndsAtTheOperationLimit) {
  const auto metafile = RedOnBlack().Rectangle(10, 10, 20, 20).Rectangle(30, 30, 40, 40).Rectangle(50, 50, 60, 60).Load();
  OperationLog whole;
  ASSERT_TRUE(emf::Play(*metafile, whole, PlayOptions{}).ok);
  ASSERT_GE(whole.kinds.size(), 6u);
  for (size_t limit : {size_t{0}, size_t{1}, size_t{4}, whole.kinds.size(), whole.kinds.size() + 5}) {
    PlayOptions options;
    options.maxOperations = limit;
    OperationLog log;
    const PlayResult result = emf::Play(*metafile, log, options);
    EXPECT_TRUE(result.ok) << result.error;
    const size_t expected = std::min(limit, whole.kinds.size());
    EXPECT_EQ(log.kinds, std::vector<char>(whole.kinds.begin(), whole.kinds.begin() + static_cast<ptrdiff_t>(expected)))
        << "limit " << limit;
  }
}

TEST(EmfPlayer, NullPenAndNullBrush) {
  Bitmap p = Play(EmfBuilder().SolidBrush(1, kRedRef).Select(1).SelectStock(kNullPen).Rectangle(10, 10, 20, 20)
                      .SelectStock(kNullBrush).SelectStock(kBlackPen).Rectangle(40, 40, 50, 50));
  // Without a pen the fill covers the pixels whose centres lie inside.
  EXPECT_EQ(p.At(10, 10), kRed);
  EXPECT_EQ(p.At(19, 19), kRed);
  EXPECT_EQ(p.At(20, 20), kWhite);
  EXPECT_EQ(p.At(45, 45), kWhite);
  EXPECT_EQ(p.At(40, 45), kBlack);
}

TEST(EmfPlayer, MappingModesPlaceLogicalUnits) {
  struct Case {
    const char* name;
    EmfBuilder setup;
    POINT inside, outside;
  };
  std::vector<Case> cases;
  {
    // Window 200 x 200 onto viewport 100 x 100: half size.
    EmfBuilder b = RedOnBlack();
    b.Words(EMR_SETMAPMODE, {MM_ANISOTROPIC}).Words(EMR_SETWINDOWEXTEX, {200, 200}).Words(EMR_SETVIEWPORTEXTEX, {100, 100});
    b.SelectStock(kNullPen).Rectangle(40, 40, 80, 80);
    cases.push_back({"anisotropic half", b, {30, 30}, {50, 30}});
  }
  {
    // y up from the bottom edge.
    EmfBuilder b = RedOnBlack();
    b.Words(EMR_SETMAPMODE, {MM_ANISOTROPIC}).Words(EMR_SETWINDOWEXTEX, {100, 100}).Words(EMR_SETVIEWPORTEXTEX, {100, -100});
    b.Words(EMR_SETVIEWPORTORGEX, {0, 100}).SelectStock(kNullPen).Rectangle(10, 10, 30, 30);
    cases.push_back({"y up", b, {20, 80}, {20, 20}});
  }
  {
    // Origins: window origin (10, 0), viewport origin (50, 50).
    EmfBuilder b = RedOnBlack();
    b.Words(EMR_SETWINDOWORGEX, {10, 0}).Words(EMR_SETVIEWPORTORGEX, {50, 50}).SelectStock(kNullPen).Rectangle(10, 0, 20, 10);
    cases.push_back({"origins", b, {55, 55}, {15, 5}});
  }
  {
    // 0.1 mm units on a 1 px/mm device: 100 units = 10 px, y up.
    EmfBuilder b = RedOnBlack();
    b.Words(EMR_SETMAPMODE, {MM_LOMETRIC}).Words(EMR_SETVIEWPORTORGEX, {0, 100}).SelectStock(kNullPen).Rectangle(0, 0, 200, 200);
    cases.push_back({"lometric", b, {5, 95}, {5, 70}});
  }
  {
    // Isotropic: the smaller scale wins on both axes.
    EmfBuilder b = RedOnBlack();
    b.Words(EMR_SETMAPMODE, {MM_ISOTROPIC}).Words(EMR_SETWINDOWEXTEX, {100, 100}).Words(EMR_SETVIEWPORTEXTEX, {50, 100});
    b.SelectStock(kNullPen).Rectangle(0, 0, 100, 100);
    cases.push_back({"isotropic", b, {25, 40}, {25, 60}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap p = Play(c.setup);
    EXPECT_EQ(p.At(c.inside.x, c.inside.y), kRed);
    EXPECT_EQ(p.At(c.outside.x, c.outside.y), kWhite);
  }
}

TEST(EmfPlayer, WorldTransformsComposeInTheirOrder) {
  // Scale by 2 then translate by (10, 0) (left multiply puts the new one first).
  EmfBuilder b = RedOnBlack();
  b.SelectStock(kNullPen)
      .Xform(EMR_SETWORLDTRANSFORM, 1, 0, 0, 1, 10, 0)
      .Xform(EMR_MODIFYWORLDTRANSFORM, 2, 0, 0, 2, 0, 0, MWT_LEFTMULTIPLY)
      .Rectangle(0, 0, 10, 10);
  Bitmap p = Play(b);
  EXPECT_EQ(p.At(12, 5), kRed);   // x in [10, 30)
  EXPECT_EQ(p.At(28, 18), kRed);
  EXPECT_EQ(p.At(8, 5), kWhite);
  EXPECT_EQ(p.At(31, 5), kWhite);
  // A singular transform is refused and changes nothing.
  EmfBuilder s = RedOnBlack();
  s.SelectStock(kNullPen).Xform(EMR_SETWORLDTRANSFORM, 0, 0, 0, 0, 0, 0).Rectangle(0, 0, 10, 10);
  EXPECT_EQ(Play(s).At(5, 5), kRed);
}

TEST(EmfPlayer, SaveAndRestoreBringBackTheState) {
  EmfBuilder b;
  b.SolidBrush(1, kRedRef).SolidBrush(2, kBlueRef).Select(1).SelectStock(kNullPen);
  b.Record(EMR_SAVEDC).Select(2).Words(EMR_SETVIEWPORTORGEX, {50, 0}).Words(EMR_INTERSECTCLIPRECT, {0, 0, 5, 5});
  b.Rectangle(0, 0, 10, 10);               // blue at (50..60), clipped to (50..55)
  b.Words(EMR_RESTOREDC, {-1}).Rectangle(0, 20, 10, 30);  // red, unclipped, at x 0..10
  b.Words(EMR_RESTOREDC, {-1});            // nothing saved: ignored
  Bitmap p = Play(b);
  EXPECT_EQ(p.At(52, 2), kBlue);
  EXPECT_EQ(p.At(57, 2), kWhite);
  EXPECT_EQ(p.At(5, 25), kRed);
}

TEST(EmfPlayer, ClipRegionsCombineInEveryMode) {
  // Region A: left half (x < 50), set by copy; region B: top half (y < 50).
  struct Case {
    uint32_t mode;
    bool topLeft, topRight, bottomLeft, bottomRight;
  };
  const Case cases[] = {
      {RGN_AND, true, false, false, false},
      {RGN_OR, true, true, true, false},
      {RGN_XOR, false, true, true, false},
      {RGN_DIFF, false, false, true, false},
      {RGN_COPY, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EmfBuilder b = RedOnBlack();
    b.SelectStock(kNullPen).Region(RGN_COPY, {{0, 0, 50, 100}}).Region(c.mode, {{0, 0, 100, 50}}).Rectangle(0, 0, 100, 100);
    Bitmap p = Play(b);
    EXPECT_EQ(p.At(25, 25) == kRed, c.topLeft);
    EXPECT_EQ(p.At(75, 25) == kRed, c.topRight);
    EXPECT_EQ(p.At(25, 75) == kRed, c.bottomLeft);
    EXPECT_EQ(p.At(75, 75) == kRed, c.bottomRight);
  }
}

TEST(EmfPlayer, ExcludeOffsetAndResetClip) {
  EmfBuilder b = RedOnBlack();
  b.SelectStock(kNullPen).Words(EMR_EXCLUDECLIPRECT, {10, 10, 20, 20}).Words(EMR_OFFSETCLIPRGN, {30, 0});
  b.Rectangle(0, 0, 60, 30);
  b.Words(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY}).SolidBrush(2, kBlueRef).Select(2).Rectangle(0, 40, 60, 60);
  Bitmap p = Play(b);
  // The whole region moved: its hole, and its left edge.
  EXPECT_EQ(p.At(35, 15), kRed);
  EXPECT_EQ(p.At(45, 15), kWhite);
  EXPECT_EQ(p.At(15, 15), kWhite);
  EXPECT_EQ(p.At(5, 50), kBlue);    // no clip after the reset
}

TEST(EmfPlayer, PathsFillStrokeAndClip) {
  EmfBuilder b = RedOnBlack();
  b.SelectStock(kNullPen).Record(EMR_BEGINPATH).Ellipse(0, 0, 60, 60).Record(EMR_ENDPATH).Words(EMR_SELECTCLIPPATH, {RGN_AND});
  b.Rectangle(0, 0, 100, 100);
  b.Words(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
  b.Record(EMR_BEGINPATH).MoveTo(70, 70).LineTo(90, 70).LineTo(90, 90).Record(EMR_CLOSEFIGURE).Record(EMR_ENDPATH);
  b.SolidBrush(2, kBlueRef).Select(2).Words(EMR_FILLPATH, {0, 0, 0, 0});
  Bitmap p = Play(b);
  EXPECT_EQ(p.At(30, 30), kRed);
  EXPECT_EQ(p.At(3, 3), kWhite);   // corner outside the circle
  EXPECT_EQ(p.At(85, 75), kBlue);  // inside the triangle
  EXPECT_EQ(p.At(75, 85), kWhite);
}

TEST(EmfPlayer, FillModeDecidesTheStarsCentre) {
  for (int mode : {ALTERNATE, WINDING}) {
    SCOPED_TRACE(mode);
    EmfBuilder b = RedOnBlack();
    b.SelectStock(kNullPen).Words(EMR_SETPOLYFILLMODE, {mode});
    // A pentagram around (50, 50).
    b.Poly16(EMR_POLYGON16, {{50, 5}, {77, 90}, {5, 35}, {95, 35}, {23, 90}});
    Bitmap p = Play(b);
    EXPECT_EQ(p.At(50, 50) == kRed, mode == WINDING);
    EXPECT_EQ(p.At(50, 20), kRed);
  }
}

TEST(EmfPlayer, BinaryRasterOperations) {
  // Pen (brush) red over a blue background: each code's bitwise result.
  struct Case {
    uint32_t rop2;
    uint32_t expected;
  };
  const Case cases[] = {
      {1, 0x000000},             // R2_BLACK
      {6, 0xFFFF00},             // R2_NOT: ~blue
      {7, kRed ^ kBlue},         // R2_XORPEN
      {9, kRed & kBlue},         // R2_MASKPEN
      {11, kBlue},               // R2_NOP
      {13, kRed},                // R2_COPYPEN
      {15, kRed | kBlue},        // R2_MERGEPEN
      {16, 0xFFFFFF},            // R2_WHITE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop2);
    EmfBuilder b;
    b.SolidBrush(1, kBlueRef).SolidBrush(2, kRedRef).SelectStock(kNullPen).Select(1).Rectangle(0, 0, 50, 50);
    b.Words(EMR_SETROP2, {static_cast<int32_t>(c.rop2)}).Select(2).Rectangle(20, 20, 80, 80);
    Bitmap p = Play(b);
    EXPECT_EQ(p.At(30, 30), c.expected);
    EXPECT_EQ(p.At(10, 10), kBlue);
  }
}

TEST(EmfPlayer, PensWidthDashesAndCosmeticLines) {
  EmfBuilder b;
  b.Pen(1, PS_SOLID, 7, kRedRef).Select(1).MoveTo(10, 20).LineTo(90, 20);
  b.Pen(2, PS_DASH, 0, kBlueRef).Select(2).MoveTo(0, 60).LineTo(100, 60);
  b.ExtPen(3, PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 3, kGreenRef, {10, 10}).Select(3).MoveTo(0, 80).LineTo(100, 80);
  Bitmap p = Play(b);
  EXPECT_EQ(p.At(50, 17), kRed);  // 3 px off the middle of a 7 px line
  EXPECT_EQ(p.At(50, 23), kRed);
  EXPECT_EQ(p.At(50, 25), kWhite);
  // Cosmetic dashes: 18 on, 6 off.
  EXPECT_EQ(p.At(5, 60), kBlue);
  EXPECT_EQ(p.At(20, 60), kWhite);
  EXPECT_EQ(p.At(25, 60), kBlue);
  // User dashes in logical units: 10 on, 10 off.
  EXPECT_EQ(p.At(5, 80), kGreen);
  EXPECT_EQ(p.At(15, 80), kWhite);
  EXPECT_EQ(p.At(25, 80), kGreen);
}

TEST(EmfPlayer, HatchBrushesAndTheBackgroundMode) {
  for (uint32_t mode : {TRANSPARENT, OPAQUE}) {
    SCOPED_TRACE(mode);
    EmfBuilder b;
    b.Words(EMR_SETBKMODE, {static_cast<int32_t>(mode)}).Words(EMR_SETBKCOLOR, {static_cast<int32_t>(kGreenRef)});
    b.HatchBrush(1, kRedRef, HS_HORIZONTAL).Select(1).SelectStock(kNullPen).Rectangle(0, 0, 64, 64);
    Bitmap p = Play(b);
    int lines = 0, gaps = 0;
    for (int y = 0; y < 64; ++y) {
      if (p.At(30, y) == kRed) ++lines;
      else if (p.At(30, y) == (mode == OPAQUE ? kGreen : kWhite)) ++gaps;
    }
    EXPECT_EQ(lines, 8);  // one row in eight
    EXPECT_EQ(gaps, 56);
  }
}

TEST(EmfPlayer, StretchDibitsInEveryRowOrderAndDepth) {
  // A 2 x 2 picture: top row red, blue; bottom row green, white.
  std::vector<uint8_t> bottomUp24 = {0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
  std::vector<uint8_t> topDown24 = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0};
  Dib dibUp = MakeDib(2, 2, 24, {}, bottomUp24);
  Dib dibDown = MakeDib(2, -2, 24, {}, topDown24);
  // 8 bits with a palette, bottom-up: indices 2 3 / 0 1.
  Dib dib8 = MakeDib(2, 2, 8, {0x00FF00, 0xFFFFFF, 0xFF0000, 0x0000FF}, {2, 3, 0, 0, 0, 1, 0, 0});
  std::swap(dib8.bits[0], dib8.bits[4]);
  std::swap(dib8.bits[1], dib8.bits[5]);
  // 1 bit: rows 10 / 01 (bottom-up: first stored row is the bottom).
  Dib dib1 = MakeDib(2, 2, 1, {0x000000, 0xFFFFFF}, {0x40, 0, 0, 0, 0x80, 0, 0, 0});
  // RLE8, bottom-up: row 0 (bottom): two pixels of index 0 ... same picture as dib8.
  Dib rle = MakeDib(2, 2, 8, {0x00FF00, 0xFFFFFF, 0xFF0000, 0x0000FF},
                    {1, 0, 1, 1, 0, 0, 1, 2, 1, 3, 0, 1}, BI_RLE8);
  for (const Dib* dib : {&dibUp, &dibDown, &dib8, &rle}) {
    SCOPED_TRACE(dib == &dibUp ? "24 bottom-up" : dib == &dibDown ? "24 top-down" : dib == &dib8 ? "8" : "RLE8");
    EmfBuilder b;
    b.StretchDib(10, 10, 40, 40, 0, 0, 2, 2, *dib);
    Bitmap p = Play(b);
    EXPECT_EQ(p.At(15, 15), kRed);
    EXPECT_EQ(p.At(45, 15), kBlue);
    EXPECT_EQ(p.At(15, 45), kGreen);
    EXPECT_EQ(p.At(45, 45), kWhite);
    EXPECT_EQ(p.At(9, 15), kWhite);
    EXPECT_EQ(p.At(15, 9), kWhite);
  }
  Bitmap mono = Play(EmfBuilder().StretchDib(0, 0, 20, 20, 0, 0, 2, 2, dib1));
  EXPECT_EQ(mono.At(5, 5), kWhite);
  EXPECT_EQ(mono.At(15, 5), kBlack);
  EXPECT_EQ(mono.At(5, 15), kBlack);
  EXPECT_EQ(mono.At(15, 15), kWhite);
  // Half the source (its left column) stretched over the whole destination;
  // source y counts from the bottom of a bottom-up bitmap.
  Bitmap half = Play(EmfBuilder().StretchDib(0, 0, 20, 20, 0, 1, 1, 1, dibUp));
  EXPECT_EQ(half.At(10, 10), kRed);
}

TEST(EmfPlayer, RasterOperationsOfBitmapRecords) {
  Dib dib = MakeDib(1, 1, 24, {}, {0xFF, 0, 0, 0});  // one blue pixel
  EmfBuilder b;
  b.SolidBrush(1, kRedRef).Select(1).SelectStock(kNullPen).Rectangle(0, 0, 100, 50);
  b.StretchDib(0, 0, 20, 20, 0, 0, 1, 1, dib, SRCINVERT);  // red ^ blue
  b.StretchDib(30, 0, 20, 20, 0, 0, 1, 1, dib, SRCAND);    // red & blue = black
  b.StretchDib(60, 0, 20, 20, 0, 0, 1, 1, dib, DSTINVERT); // ~red, no source needed
  Body patBlt;
  patBlt.Rect(0, 0, 0, 0).I32(0).I32(60).I32(20).I32(20).U32(PATCOPY).I32(0).I32(0);
  patBlt.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  b.Record(EMR_BITBLT, patBlt);
  Bitmap p = Play(b);
  EXPECT_EQ(p.At(10, 10), kRed ^ kBlue);
  EXPECT_EQ(p.At(40, 10), 0u);
  EXPECT_EQ(p.At(70, 10), 0x00FFFFu);
  EXPECT_EQ(p.At(10, 70), kRed);  // the red brush, from a bitmap record without a bitmap
}

TEST(EmfPlayer, AlphaBlendAndSetDIBitsToDevice) {
  // One red pixel, 32 bits, blended at half strength over white.
  Dib red = MakeDib(1, 1, 32, {}, {0, 0, 0xFF, 0xFF});
  Body blend;
  uint32_t off = 108;
  blend.Rect(0, 0, 0, 0).I32(0).I32(0).I32(20).I32(20).U32(0x00800000).I32(0).I32(0);
  blend.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(0);
  blend.U32(off).U32(static_cast<uint32_t>(red.info.size())).U32(off + static_cast<uint32_t>(red.info.size()))
      .U32(static_cast<uint32_t>(red.bits.size())).I32(1).I32(1);
  blend.Bytes(red.info).Bytes(red.bits);
  // Scan lines 1..2 of a 2 x 3 bottom-up bitmap (rows from the bottom:
  // blue, green), placed with their source rows' own coordinates.
  Dib scans = MakeDib(2, 3, 24, {}, {0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0});
  Body dibits;
  off = 76;
  dibits.Rect(0, 0, 0, 0).I32(50).I32(50).I32(0).I32(1).I32(2).I32(2);
  dibits.U32(off).U32(static_cast<uint32_t>(scans.info.size())).U32(off + static_cast<uint32_t>(scans.info.size()))
      .U32(static_cast<uint32_t>(scans.bits.size())).U32(0).U32(1).U32(2);
  dibits.Bytes(scans.info).Bytes(scans.bits);
  Bitmap p = Play(EmfBuilder().Record(EMR_ALPHABLEND, blend).Record(EMR_SETDIBITSTODEVICE, dibits));
  uint32_t pink = p.At(10, 10);
  EXPECT_EQ(pink >> 16, 0xFFu);
  EXPECT_NEAR(static_cast<double>((pink >> 8) & 0xFF), 127, 3);
  EXPECT_EQ(p.At(50, 50), kGreen);  // the top row of the two scan lines
  EXPECT_EQ(p.At(51, 51), kBlue);
  EXPECT_EQ(p.At(52, 50), kWhite);
}

TEST(EmfPlayer, MaskBltCopiesWhereTheMaskIsSet) {
  // A 2 x 1 blue source over a 2 x 1 destination; the mask's left pixel is
  // 1 (the foreground operation: copy), its right 0 (the background one:
  // keep the destination).
  Dib source = MakeDib(2, 1, 24, {}, {0xFF, 0, 0, 0xFF, 0, 0, 0, 0});
  Dib mask = MakeDib(2, 1, 1, {0x000000, 0xFFFFFF}, {0x80, 0, 0, 0});
  Body b;
  uint32_t off = 128, cbS = static_cast<uint32_t>(source.info.size()), cbM = static_cast<uint32_t>(mask.info.size());
  b.Rect(0, 0, 0, 0).I32(0).I32(0).I32(2).I32(1).U32(0xAACC0020).I32(0).I32(0);
  b.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(0);
  b.U32(off).U32(cbS).U32(off + cbS).U32(static_cast<uint32_t>(source.bits.size()));
  uint32_t maskAt = off + cbS + static_cast<uint32_t>(source.bits.size());
  b.I32(0).I32(0).U32(0).U32(maskAt).U32(cbM).U32(maskAt + cbM).U32(static_cast<uint32_t>(mask.bits.size()));
  b.Bytes(source.info).Bytes(source.bits).Bytes(mask.info).Bytes(mask.bits);
  Bitmap p = Play(EmfBuilder().Record(EMR_MASKBLT, b));
  EXPECT_EQ(p.At(0, 0), kBlue);
  EXPECT_EQ(p.At(1, 0), kWhite);
}

TEST(EmfPlayer, SetPixelAndGradients) {
  EmfBuilder b;
  b.Words(EMR_SETPIXELV, {5, 5, static_cast<int32_t>(kRedRef)});
  Body g;
  g.Rect(0, 0, 0, 0).U32(2).U32(1).U32(GRADIENT_FILL_RECT_H);
  g.I32(0).I32(20).U16(0xFF00).U16(0).U16(0).U16(0);
  g.I32(100).I32(40).U16(0).U16(0).U16(0xFF00).U16(0);
  g.U32(0).U32(1);
  b.Record(EMR_GRADIENTFILL, g);
  Bitmap p = Play(b);
  EXPECT_EQ(p.At(5, 5), kRed);
  EXPECT_EQ(p.At(6, 5), kWhite);
  uint32_t left = p.At(1, 30), right = p.At(98, 30), middle = p.At(50, 30);
  EXPECT_GT(left >> 16, 0xF0u);
  EXPECT_GT(right & 0xFF, 0xF0u);
  EXPECT_NEAR(static_cast<double>(middle >> 16), 128, 12);
  EXPECT_NEAR(static_cast<double>(middle & 0xFF), 128, 12);
  EXPECT_EQ(p.At(50, 45), kWhite);
  EXPECT_EQ(p.At(0, 20), kRed) << "the first column has the first colour whole";
  EXPECT_EQ(p.At(0, 40), kWhite) << "the bottom edge is outside";
}

// Triangles with one corner millions of pixels away: only the bitmap's
// pixels are worked out (a mesh pattern divided such a sliver for seconds
// or minutes), and they have the colours that run between the corners.
TEST(EmfPlayer, GradientTrianglesReachingFarAway) {
  EmfBuilder b;
  Body g;
  g.Rect(0, 0, 0, 0).U32(6).U32(2).U32(GRADIENT_FILL_TRIANGLE);
  g.I32(10).I32(10).U16(0xFF00).U16(0).U16(0).U16(0);
  g.I32(90).I32(10).U16(0).U16(0).U16(0xFF00).U16(0);
  g.I32(50).I32(4000000).U16(0).U16(0xFF00).U16(0).U16(0);
  g.I32(0).I32(80).U16(0).U16(0).U16(0).U16(0);
  g.I32(20).I32(80).U16(0).U16(0).U16(0).U16(0);
  g.I32(3618810).I32(3450650).U16(0xFF00).U16(0xFF00).U16(0xFF00).U16(0);
  g.U32(0).U32(1).U32(2).U32(5).U32(3).U32(4);
  b.Record(EMR_GRADIENTFILL, g);
  Bitmap p = Play(b);
  const uint32_t middle = p.At(50, 50);
  EXPECT_NEAR(static_cast<double>(middle >> 16), 127, 2);
  EXPECT_LE((middle >> 8) & 0xFF, 1u);
  EXPECT_NEAR(static_cast<double>(middle & 0xFF), 127, 2);
  EXPECT_EQ(p.At(5, 50), kWhite);
  EXPECT_EQ(p.At(50, 9), kWhite);
  EXPECT_EQ(p.At(5, 81), kBlack) << "the sliver, black near its end";
  EXPECT_EQ(p.At(5, 79), kWhite);
}

TEST(EmfPlayer, PaletteIndicesThroughTheSelectedPalette) {
  EmfBuilder b;
  Body palette;
  palette.U32(1).U16(0x300).U16(2).U32(0x0000FF).U32(0x00FF00);  // red, green
  b.Record(EMR_CREATEPALETTE, palette).Words(EMR_SELECTPALETTE, {1});
  b.SolidBrush(2, 0x01000001).Select(2).SelectStock(kNullPen).Rectangle(0, 0, 10, 10);
  // Without a palette of its own, index 13 of the default one is red.
  b.Words(EMR_SELECTPALETTE, {static_cast<int32_t>(0x80000000u | kDefaultPalette)});
  b.SolidBrush(3, 0x0100000D).Select(3).Rectangle(20, 0, 30, 10);
  Bitmap p = Play(b);
  EXPECT_EQ(p.At(5, 5), kGreen);
  EXPECT_EQ(p.At(25, 5), kRed);
}

TEST(EmfPlayer, ArcsRunInTheArcDirection) {
  // A pie from the right (3 o'clock) to the top (12 o'clock): counterclockwise
  // that is the top-right quarter; clockwise the other three.
  for (uint32_t direction : {AD_COUNTERCLOCKWISE, AD_CLOCKWISE}) {
    SCOPED_TRACE(direction);
    EmfBuilder b = RedOnBlack();
    b.SelectStock(kNullPen).Words(EMR_SETARCDIRECTION, {static_cast<int32_t>(direction)});
    b.Words(EMR_PIE, {10, 10, 90, 90, 90, 50, 50, 10});
    Bitmap p = Play(b);
    bool ccw = direction == AD_COUNTERCLOCKWISE;
    EXPECT_EQ(p.At(65, 35) == kRed, ccw);
    EXPECT_EQ(p.At(35, 35) == kRed, !ccw);
    EXPECT_EQ(p.At(35, 65) == kRed, !ccw);
  }
}

// The box of the pixels that are not white, and how many there are.
struct Ink {
  int left = 1000, top = 1000, right = -1, bottom = -1, count = 0;
};
Ink InkOf(const Bitmap& p, uint32_t color) {
  Ink ink;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.At(x, y) == color || (color == 1 && p.At(x, y) != kWhite)) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        ++ink.count;
      }
  return ink;
}

TEST(EmfPlayer, TextIsPlacedByItsAlignment) {
  auto face = FindFace(LogFont{});
  if (face->Info().file.empty()) GTEST_SKIP() << "no fonts installed";
  // "HH" 40 units high; left-top, centre-baseline and right-bottom alignment.
  struct Case {
    uint32_t align;
    int refX, refY;
  };
  const Case cases[] = {{0, 10, 10}, {TA_CENTER | TA_BASELINE, 100, 60}, {TA_RIGHT | TA_BOTTOM, 190, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    EmfBuilder b(200, 100);
    b.Font(1, -40, u"DejaVu Sans").Select(1).Words(EMR_SETBKMODE, {TRANSPARENT});
    b.Words(EMR_SETTEXTALIGN, {static_cast<int32_t>(c.align)}).TextW(c.refX, c.refY, u"HH");
    Bitmap p = Play(b, 200, 100);
    Ink ink = InkOf(p, 1);
    ASSERT_GT(ink.count, 50);
    int height = ink.bottom - ink.top;
    EXPECT_NEAR(height, 29, 4);  // the cap height of a 40-unit em
    if (c.align == 0) {
      EXPECT_NEAR(ink.left, c.refX + 4, 4);
      EXPECT_GT(ink.top, c.refY);
    } else if (c.align == (TA_CENTER | TA_BASELINE)) {
      EXPECT_NEAR((ink.left + ink.right) / 2.0, c.refX, 3);
      EXPECT_NEAR(ink.bottom, c.refY - 1, 2);
    } else {
      EXPECT_NEAR(ink.right, c.refX - 4, 4);
      EXPECT_LT(ink.bottom, c.refY - 4);  // the descent lies below the letters
    }
  }
}

TEST(EmfPlayer, TextAdvancesOpaqueRectangleAndClipping) {
  auto face = FindFace(LogFont{});
  if (face->Info().file.empty()) GTEST_SKIP() << "no fonts installed";
  EmfBuilder b(200, 100);
  b.Font(1, -20, u"Arial").Select(1).Words(EMR_SETBKMODE, {TRANSPARENT}).Words(EMR_SETTEXTCOLOR, {static_cast<int32_t>(kBlueRef)});
  // Spaced by the dx array: 60 units between the two letters.
  b.TextW(10, 10, u"II", 0, {0, 0, 0, 0}, {60, 60});
  // Opaque green box, text clipped to it.
  b.Words(EMR_SETBKCOLOR, {static_cast<int32_t>(kGreenRef)});
  b.TextW(10, 50, u"WWWWWWWWWW", ETO_OPAQUE | ETO_CLIPPED, {10, 50, 60, 80});
  Bitmap p = Play(b, 200, 100);
  // Two separate columns of ink near x 10 and 70.
  int columns = 0;
  bool inInk = false;
  for (int x = 0; x < 200; ++x) {
    bool ink = false;
    for (int y = 10; y < 40; ++y) ink = ink || p.At(x, y) == kBlue;
    if (ink && !inInk) ++columns;
    inInk = ink;
  }
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(p.At(12, 78), kGreen);
  EXPECT_EQ(p.At(62, 60), kWhite);  // clipped: nothing beyond the rectangle
  Ink blue = InkOf(p, kBlue);
  EXPECT_GE(blue.count, 10);
}

// What a vector output receives.
class RecordingOutput : public Output {
 public:
  RECT DeviceBounds() const override { return {0, 0, 1000, 1000}; }
  void SetClip(const Clip& clip) override { calls.push_back(clip.unlimited && clip.paths.empty() ? "clip none" : "clip"); }
  void FillPath(const Path&, FillRule rule, const Brush& brush, uint32_t) override {
    calls.push_back(std::string("fill ") + (rule == FillRule::kNonZero ? "winding " : "alternate ") +
                    std::to_string(static_cast<int>(brush.kind)));
  }
  void StrokePath(const Path& path, const Pen& pen, uint32_t) override {
    size_t figures = 0;
    for (PathVerb v : path.Verbs()) figures += v == PathVerb::kMove;
    calls.push_back("stroke " + std::to_string(figures) + " figures, " + std::to_string(path.Points().size()) +
                    " points, width " + std::to_string(static_cast<int>(pen.DeviceWidth())) +
                    (pen.cosmetic ? " cosmetic" : ""));
  }
  void DrawImage(const ImageDraw& draw) override {
    calls.push_back("image " + std::to_string(draw.image->width) + "x" + std::to_string(draw.image->height));
  }
  void DrawText(const TextRun& run) override {
    calls.push_back("text " + std::to_string(run.glyphs.size()) + " glyphs");
    outlines = GlyphOutlines(run).Bounds();
  }
  std::vector<std::string> calls;
  RectD outlines;
};

TEST(EmfPlayer, VectorOutputsGetJoinedLinesPensAndTextRuns) {
  EmfBuilder b(1000, 1000);
  b.ExtPen(1, PS_GEOMETRIC | PS_ENDCAP_FLAT, 4, 0).Select(1);
  b.MoveTo(10, 10).LineTo(100, 10).LineTo(100, 100).MoveTo(200, 200).LineTo(300, 200);  // two polylines
  b.SelectStock(kBlackPen).Words(EMR_SETPOLYFILLMODE, {WINDING}).Poly16(EMR_POLYGON16, {{0, 0}, {10, 0}, {0, 10}});
  b.Words(EMR_INTERSECTCLIPRECT, {0, 0, 500, 500}).Font(1, -40, u"DejaVu Sans").Select(1).Words(EMR_SETBKMODE, {TRANSPARENT});
  b.TextW(100, 300, u"Hi");
  RecordingOutput out;
  PlayResult result = emf::Play(*b.Load(), out, PlayOptions{});
  ASSERT_TRUE(result.ok) << result.error;
  std::vector<std::string> expected = {"clip none", "stroke 2 figures, 5 points, width 4", "fill winding 1",
                                       "stroke 1 figures, 3 points, width 1 cosmetic", "clip"};
  ASSERT_GE(out.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out.calls[i], expected[i]);
  if (!FindFace(LogFont{})->Info().file.empty()) {
    EXPECT_EQ(out.calls.back(), "text 2 glyphs");
    // The outlines lie where the text goes: from the reference point, down.
    EXPECT_GT(out.outlines.left, 100);
    EXPECT_LT(out.outlines.right, 200);
    EXPECT_GT(out.outlines.top, 300);
    EXPECT_LT(out.outlines.bottom, 345);
  }
}

// Records StrokeEach as it comes, where RecordingOutput takes the default.
class EachRecordingOutput : public RecordingOutput {
 public:
  void StrokeEach(const Path& path, const Pen& pen, uint32_t rop2) override {
    calls.push_back("each:");
    RecordingOutput::StrokeEach(path, pen, rop2);
  }
};

TEST(EmfPlayer, PolylinesInARowReachTheOutputTogetherAsFiguresOfTheirOwn) {
  EmfBuilder b(1000, 1000);
  b.ExtPen(1, PS_GEOMETRIC | PS_ENDCAP_FLAT, 4, 0).Select(1);
  b.Poly16(EMR_POLYLINE16, {{10, 10}, {100, 10}}).Poly16(EMR_POLYLINE16, {{100, 10}, {100, 100}, {50, 100}});
  b.Poly16(EMR_POLYLINE16, {{7, 7}});  // one point: nothing to draw
  b.Poly16(EMR_POLYLINE16, {{300, 300}, {400, 300}});
  b.SelectStock(kBlackPen).Poly16(EMR_POLYLINE16, {{0, 0}, {10, 10}});
  b.MoveTo(0, 0).LineTo(20, 0).Poly16(EMR_POLYLINE16, {{5, 5}, {6, 6}});
  b.SelectStock(kNullPen).Poly16(EMR_POLYLINE16, {{0, 0}, {10, 10}});
  const std::unique_ptr<Metafile> mf = b.Load();
  // Each figure is the stroke of its record, in the record's order, with
  // the pen that was selected for it.
  const std::vector<std::string> strokes = {
      "stroke 1 figures, 2 points, width 4", "stroke 1 figures, 3 points, width 4", "stroke 1 figures, 2 points, width 4",
      "stroke 1 figures, 2 points, width 1 cosmetic", "stroke 1 figures, 2 points, width 1 cosmetic",
      "stroke 1 figures, 2 points, width 1 cosmetic"};
  RecordingOutput plain;
  ASSERT_TRUE(emf::Play(*mf, plain, PlayOptions{}).ok);
  std::vector<std::string> seen(plain.calls.begin() + 1, plain.calls.end());  // after the first clip
  EXPECT_EQ(seen, strokes);
  EachRecordingOutput each;
  ASSERT_TRUE(emf::Play(*mf, each, PlayOptions{}).ok);
  const std::vector<std::string> together = {"clip none", "each:", strokes[0], strokes[1], strokes[2], "each:",
                                             strokes[3], strokes[4], "each:", strokes[5]};
  EXPECT_EQ(each.calls, together);
}

TEST(EmfPlayer, PlayEnhMetaFileDrawsIntoADeviceContext) {
  std::vector<uint8_t> bytes = RedOnBlack().SelectStock(kNullPen).Rectangle(0, 0, 50, 100).Bytes();
  HENHMETAFILE mf = SetEnhMetaFileBits(static_cast<uint32_t>(bytes.size()), bytes.data());
  ASSERT_NE(mf, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {40, 40, 20, 1, 32, BI_RGB, 0, 0, 0, 0, 0};  // bottom-up
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  SelectObject(dc, section);
  // The frame (100 x 100) onto the right half of the bitmap: the left half of
  // the picture (red) covers x 20..29.
  RECT rect{20, 0, 40, 20};
  EXPECT_EQ(PlayEnhMetaFile(dc, mf, &rect), 1);
  auto pixel = [&](int x, int y) { return static_cast<uint32_t*>(bits)[(19 - y) * 40 + x] & 0xFFFFFF; };
  EXPECT_EQ(pixel(22, 3), kRed);
  EXPECT_EQ(pixel(22, 17), kRed);
  EXPECT_EQ(pixel(32, 10), 0u);  // untouched, the section's memory starts zero
  EXPECT_EQ(pixel(10, 10), 0u);
  EXPECT_EQ(PlayEnhMetaFile(dc, nullptr, &rect), 0);
  DeleteDC(dc);
  DeleteObject(section);
  DeleteEnhMetaFile(mf);
}

}  // namespace
}  // namespace emftest
