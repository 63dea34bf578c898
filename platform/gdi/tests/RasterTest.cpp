// Memory contexts, mapping, world transforms, fills, clips and StretchDIBits
// against pixels computed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/Dib.h"

using fixtures::Bgrx;
using fixtures::DibInfo;
using fixtures::DibRows;
using fixtures::PutU32;

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// A memory context with a DIB section selected, released at the end.
class Canvas {
 public:
  Canvas(int32_t width, int32_t height, uint16_t bits = 32, std::initializer_list<uint32_t> colours = {})
      : m_width(width), m_height(height) {
    m_info = DibInfo(width, height, bits, BI_RGB, {}, colours);
    m_dc = CreateCompatibleDC(nullptr);
    m_section = CreateDIBSection(m_dc, reinterpret_cast<const BITMAPINFO*>(m_info.data()), DIB_RGB_COLORS,
                                 &m_bits, nullptr, 0);
    m_previous = SelectObject(m_dc, m_section);
  }
  ~Canvas() {
    SelectObject(m_dc, m_previous);
    DeleteObject(m_section);
    DeleteDC(m_dc);
  }
  HDC Dc() const { return m_dc; }
  HBITMAP Section() const { return m_section; }
  uint8_t* Bits() const { return static_cast<uint8_t*>(m_bits); }
  bool Ok() const { return m_dc && m_section && m_bits && m_previous; }
  int32_t Rows() const { return m_height < 0 ? -m_height : m_height; }
  // Device (x, y), y down, whatever the row order.
  uint32_t At(int32_t x, int32_t y) const {
    int32_t row = m_height < 0 ? y : Rows() - 1 - y;
    uint32_t v;
    std::memcpy(&v, Bits() + (static_cast<size_t>(row) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) * 4, 4);
    return v & 0x00FFFFFF;
  }
  void Fill(uint32_t rgb) {
    HBRUSH brush = CreateSolidBrush(Colorref(rgb));
    RECT all{0, 0, m_width, Rows()};
    ResetMapping();
    FillRect(m_dc, &all, brush);
    DeleteObject(brush);
  }
  void ResetMapping() {
    SetMapMode(m_dc, MM_TEXT);
    SetWindowOrgEx(m_dc, 0, 0, nullptr);
    SetViewportOrgEx(m_dc, 0, 0, nullptr);
  }
  static COLORREF Colorref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

 private:
  int32_t m_width, m_height;
  std::vector<uint8_t> m_info;
  HDC m_dc = nullptr;
  HBITMAP m_section = nullptr;
  void* m_bits = nullptr;
  HGDIOBJ m_previous = nullptr;
};

uint32_t Grey(uint32_t v) { return v << 16 | v << 8 | v; }

TEST(Section, MemoryFollowsTheHeadersRowOrder) {
  for (int32_t height : {3, -3}) {
    Canvas c(2, height);
    ASSERT_TRUE(c.Ok());
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT top{0, 0, 2, 1};
    ASSERT_EQ(FillRect(c.Dc(), &top, red), 1);
    DeleteObject(red);
    // Bottom-up: the top row is the last in memory.
    size_t row = height > 0 ? 2 : 0;
    uint32_t first;
    std::memcpy(&first, c.Bits() + row * 8, 4);
    EXPECT_EQ(first, 0x00FF0000u) << height;
    // GetBitmapBits always gives the top row first.
    uint32_t copy[6] = {};
    EXPECT_EQ(GetBitmapBits(c.Section(), sizeof copy, copy), 24);
    EXPECT_EQ(copy[0], 0x00FF0000u);
    EXPECT_EQ(copy[2], 0u);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(c.Section(), sizeof bm, &bm), int32_t{sizeof bm});
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(bm.bmWidthBytes, 8);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, c.Bits());
    gdi::PixelBuffer buffer;
    ASSERT_TRUE(gdi::SelectedPixels(c.Dc(), &buffer));
    EXPECT_EQ(buffer.bottomUp, height > 0);
    EXPECT_EQ(buffer.stride, 8);
  }
}

TEST(Handles, FailInsteadOfCrashing) {
  Canvas c(2, 2);
  ASSERT_TRUE(c.Ok());
  // A selected bitmap cannot be deleted, nor selected into a second context.
  EXPECT_EQ(DeleteObject(c.Section()), 0);
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, c.Section()), nullptr);
  DeleteDC(other);
  // Stale and foreign handles.
  EXPECT_EQ(DeleteDC(other), 0);
  EXPECT_EQ(SetMapMode(other, MM_TEXT), 0);
  int local = 0;
  EXPECT_EQ(SelectObject(c.Dc(), &local), nullptr);
  EXPECT_EQ(FillRect(reinterpret_cast<HDC>(&local), nullptr, nullptr), 0);
  EXPECT_EQ(GetObjectType(&local), 0u);
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
  EXPECT_EQ(DeleteObject(GetStockObject(BLACK_BRUSH)), 1);  // stock: nothing happens
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);
  // Sections need a header they can use.
  auto rle = DibInfo(2, 2, 8, BI_RLE8, {}, {}, 8);
  rle.resize(rle.size() + 256 * 4);  // the full table its header announces
  void* bits = &local;
  EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(rle.data()), DIB_RGB_COLORS, &bits,
                             nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
}

TEST(Mapping, AnisotropicMapsTheWindowOntoTheViewport) {
  // Destination (100, 50) - (140, 70) in dots onto a 4 x 2 section, as the
  // bitmap request maps it.
  Canvas c(4, 2);
  ASSERT_TRUE(c.Ok());
  c.Fill(kBlack);
  EXPECT_EQ(SetMapMode(c.Dc(), MM_ANISOTROPIC), MM_TEXT);
  ASSERT_EQ(SetWindowExtEx(c.Dc(), 40, 20, nullptr), 1);
  ASSERT_EQ(SetViewportExtEx(c.Dc(), 4, 2, nullptr), 1);
  ASSERT_EQ(SetWindowOrgEx(c.Dc(), 100, 50, nullptr), 1);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT right{120, 50, 140, 70};  // the right half
  FillRect(c.Dc(), &right, white);
  DeleteObject(white);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c.At(x, y), x >= 2 ? kWhite : kBlack) << x << "," << y;
  }
  gdi::Affine t;
  ASSERT_TRUE(gdi::DeviceTransform(c.Dc(), &t));
  EXPECT_DOUBLE_EQ(t.m11, 0.1);
  EXPECT_DOUBLE_EQ(t.dx, -10);
  // Extents are kept in MM_TEXT but have no effect there; 0 is refused.
  EXPECT_EQ(SetWindowExtEx(c.Dc(), 0, 5, nullptr), 0);
  SetMapMode(c.Dc(), MM_TEXT);
  SIZE ext;
  GetWindowExtEx(c.Dc(), &ext);
  EXPECT_EQ(ext.cx, 1);
}

TEST(Mapping, IsotropicKeepsUnitsSquare) {
  Canvas c(10, 10);
  SetMapMode(c.Dc(), MM_ISOTROPIC);
  SetWindowExtEx(c.Dc(), 100, 100, nullptr);
  SetViewportExtEx(c.Dc(), 10, -50, nullptr);
  SIZE v;
  GetViewportExtEx(c.Dc(), &v);
  EXPECT_EQ(v.cx, 10);
  EXPECT_EQ(v.cy, -10);  // shrunk to the x scale, sign kept
}

TEST(WorldTransform, FollowsTheGraphicsModeRules) {
  Canvas c(8, 8);
  ASSERT_TRUE(c.Ok());
  c.Fill(kBlack);
  XFORM scale{2, 0, 0, 2, 0, 0};
  EXPECT_EQ(SetWorldTransform(c.Dc(), &scale), 0) << "compatible mode has no world transform";
  EXPECT_EQ(SetGraphicsMode(c.Dc(), GM_ADVANCED), GM_COMPATIBLE);
  ASSERT_EQ(SetWorldTransform(c.Dc(), &scale), 1);
  XFORM shift{1, 0, 0, 1, 1, 0};
  ASSERT_EQ(ModifyWorldTransform(c.Dc(), &shift, MWT_LEFTMULTIPLY), 1);  // shift first, then scale
  XFORM now{};
  GetWorldTransform(c.Dc(), &now);
  EXPECT_FLOAT_EQ(now.eDx, 2);
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT r{0, 0, 1, 1};  // logical (0,0)-(1,1) -> shifted (1,0)-(2,1) -> device (2,0)-(4,2)
  FillRect(c.Dc(), &r, white);
  DeleteObject(white);
  EXPECT_EQ(c.At(1, 0), kBlack);
  EXPECT_EQ(c.At(2, 0), kWhite);
  EXPECT_EQ(c.At(3, 1), kWhite);
  EXPECT_EQ(c.At(4, 0), kBlack);
  EXPECT_EQ(c.At(2, 2), kBlack);
  XFORM singular{1, 1, 1, 1, 0, 0};
  EXPECT_EQ(SetWorldTransform(c.Dc(), &singular), 0);
  EXPECT_EQ(SetGraphicsMode(c.Dc(), GM_COMPATIBLE), 0) << "not while the transform is not the identity";
  ModifyWorldTransform(c.Dc(), nullptr, MWT_IDENTITY);
  EXPECT_EQ(SetGraphicsMode(c.Dc(), GM_COMPATIBLE), GM_ADVANCED);
}

TEST(Clip, RestrictsDrawingUntilRemoved) {
  Canvas c(4, 1);
  ASSERT_TRUE(c.Ok());
  HRGN region = CreateRectRgn(1, 0, 3, 1);
  EXPECT_EQ(SelectClipRgn(c.Dc(), region), SIMPLEREGION);
  DeleteObject(region);  // the context keeps its own copy
  std::vector<RECT> rects;
  ASSERT_TRUE(gdi::ClipRects(c.Dc(), &rects));
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].left, 1);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 4, 1};
  FillRect(c.Dc(), &all, red);
  EXPECT_EQ(c.At(0, 0), kBlack);
  EXPECT_EQ(c.At(1, 0), kRed);
  EXPECT_EQ(c.At(3, 0), kBlack);
  SelectClipRgn(c.Dc(), nullptr);
  EXPECT_FALSE(gdi::ClipRects(c.Dc(), &rects));
  FillRect(c.Dc(), &all, red);
  EXPECT_EQ(c.At(0, 0), kRed);
  DeleteObject(red);
}

// With pattern bits 0xF0, source bits 0xCC and destination bits 0xAA in
// every channel, bit i of the result is the truth-table entry i: the result
// channel equals the operation's code. So every one of the 256 codes is
// checked against its own definition, through brush, source and destination.
TEST(StretchDIBits, EveryRasterOperationFollowsItsTruthTable) {
  Canvas c(1, 1);
  ASSERT_TRUE(c.Ok());
  HBRUSH pattern = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  SelectObject(c.Dc(), pattern);
  auto source = DibInfo(1, 1, 32);
  auto bits = Bgrx({Grey(0xCC)});
  for (uint32_t code = 0; code < 256; ++code) {
    c.Fill(Grey(0xAA));
    ASSERT_EQ(StretchDIBits(c.Dc(), 0, 0, 1, 1, 0, 0, 1, 1, bits.data(),
                            reinterpret_cast<const BITMAPINFO*>(source.data()), DIB_RGB_COLORS, code << 16), 1);
    EXPECT_EQ(c.At(0, 0), Grey(code)) << "code " << code;
  }
  SelectObject(c.Dc(), GetStockObject(WHITE_BRUSH));
  DeleteObject(pattern);
}

TEST(StretchDIBits, CommonOperationsOnColours) {
  struct Case {
    const char* name;
    DWORD rop;
    uint32_t brush, source, destination, expected;
  };
  const Case cases[] = {
      {"SRCCOPY", SRCCOPY, kWhite, kRed, kBlue, kRed},
      {"SRCAND keeps the common bits", SRCAND, kWhite, 0xFF00FF, 0x00FFFF, kBlue},
      {"SRCPAINT", SRCPAINT, kWhite, kRed, kBlue, 0xFF00FF},
      {"SRCINVERT", SRCINVERT, kWhite, 0xFF00FF, kWhite, kGreen},
      {"NOTSRCCOPY", NOTSRCCOPY, kWhite, kRed, kBlue, 0x00FFFF},
      {"MERGECOPY is brush and source", MERGECOPY, kGreen, 0x00FFFF, kBlack, kGreen},
      {"PATCOPY ignores the source", PATCOPY, kGreen, kRed, kBlue, kGreen},
      {"DSTINVERT", DSTINVERT, kGreen, kRed, kBlue, 0xFFFF00},
      {"BLACKNESS", BLACKNESS, kGreen, kRed, kBlue, kBlack},
  };
  Canvas c(1, 1);
  ASSERT_TRUE(c.Ok());
  auto info = DibInfo(1, 1, 24);
  for (const auto& t : cases) {
    c.Fill(t.destination);
    HBRUSH brush = CreateSolidBrush(Canvas::Colorref(t.brush));
    SelectObject(c.Dc(), brush);
    std::vector<uint8_t> bits = {static_cast<uint8_t>(t.source), static_cast<uint8_t>(t.source >> 8),
                                 static_cast<uint8_t>(t.source >> 16), 0};
    StretchDIBits(c.Dc(), 0, 0, 1, 1, 0, 0, 1, 1, bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data()),
                  DIB_RGB_COLORS, t.rop);
    EXPECT_EQ(c.At(0, 0), t.expected) << t.name;
    SelectObject(c.Dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
  }
}

TEST(StretchDIBits, CopiesEverySourceDepthExactlyAtOneToOne) {
  // The same 2 x 2 picture (red green / blue white) in each form.
  const uint32_t picture[4] = {kRed, kGreen, kBlue, kWhite};
  const std::initializer_list<uint32_t> table = {kRed, kGreen, kBlue, kWhite};
  struct Case {
    const char* name;
    std::vector<uint8_t> info, bits;
  };
  const uint32_t kRle = BI_RLE8;
  std::vector<uint8_t> rle = {1, 2, 1, 3, 0, 0, 1, 0, 1, 1, 0, 1};  // bottom row 2 3, top row 0 1
  std::vector<Case> cases = {
      {"1 bit", DibInfo(2, 2, 1, BI_RGB, {}, {kRed, kWhite}), DibRows({{0b01000000}, {0b01000000}}, true)},
      {"4 bits", DibInfo(2, 2, 4, BI_RGB, {}, table), DibRows({{0x01}, {0x23}}, true)},
      {"8 bits", DibInfo(2, 2, 8, BI_RGB, {}, table), DibRows({{0, 1}, {2, 3}}, true)},
      {"8 bits RLE", DibInfo(2, 2, 8, kRle, {}, table, static_cast<uint32_t>(rle.size())), rle},
      {"16 bits", DibInfo(2, 2, 16), DibRows({{0x00, 0x7C, 0xE0, 0x03}, {0x1F, 0x00, 0xFF, 0x7F}}, true)},
      {"24 bits", DibInfo(2, 2, 24), DibRows({{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}}, true)},
      {"32 bits top-down", DibInfo(2, -2, 32), DibRows({Bgrx({kRed, kGreen}), Bgrx({kBlue, kWhite})}, false)},
  };
  for (const auto& t : cases) {
    for (int32_t mode : {HALFTONE, COLORONCOLOR}) {
      Canvas c(2, 2);
      ASSERT_TRUE(c.Ok());
      c.Fill(kBlack);
      SetStretchBltMode(c.Dc(), mode);
      EXPECT_EQ(StretchDIBits(c.Dc(), 0, 0, 2, 2, 0, 0, 2, 2, t.bits.data(),
                              reinterpret_cast<const BITMAPINFO*>(t.info.data()), DIB_RGB_COLORS, SRCCOPY), 2)
          << t.name;
      bool oneBit = t.info[14] == 1;
      for (int i = 0; i < 4; ++i) {
        uint32_t expected = oneBit ? (i % 2 ? kWhite : kRed) : picture[i];
        EXPECT_EQ(c.At(i % 2, i / 2), expected) << t.name << " mode " << mode << " pixel " << i;
      }
    }
  }
}

// Grey ramps along one axis, resampled by hand:
//  shrinking 0 255 0 to two pixels averages the areas: each destination
//   pixel covers 1.5 source pixels, (0 · 1 + 255 · 0.5) / 1.5 = 85;
//  shrinking 0 255 0 255 to two: 127.5, rounded 128;
//  enlarging 0 255 to four: centres at source 0.25, 0.75, 1.25, 1.75, so
//   0 (edge), 0.25 · 255 = 63.75 -> 64, 0.75 · 255 = 191.25 -> 191, 255 (edge);
//  nearest pixel (COLORONCOLOR) takes the source under each centre.
TEST(StretchDIBits, ResamplesByModeWhenShrinkingAndEnlarging) {
  struct Case {
    const char* name;
    int32_t mode;
    std::vector<uint32_t> source;
    int32_t destWidth;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"halftone 3 to 2", HALFTONE, {0, 255, 0}, 2, {85, 85}},
      {"halftone 4 to 2", HALFTONE, {0, 255, 0, 255}, 2, {128, 128}},
      {"halftone 4 to 1", HALFTONE, {0, 255, 255, 255}, 1, {191}},
      {"halftone 2 to 4", HALFTONE, {0, 255}, 4, {0, 64, 191, 255}},
      {"halftone 2 to 3", HALFTONE, {0, 240}, 3, {0, 120, 240}},
      {"nearest 4 to 2", COLORONCOLOR, {10, 20, 30, 40}, 2, {20, 40}},
      {"nearest 2 to 4", COLORONCOLOR, {10, 20}, 4, {10, 10, 20, 20}},
      {"nearest 3 to 2", BLACKONWHITE, {10, 20, 30}, 2, {10, 30}},
  };
  for (const auto& t : cases) {
    for (bool vertical : {false, true}) {
      auto n = static_cast<int32_t>(t.source.size());
      int32_t sw = vertical ? 1 : n, sh = vertical ? n : 1;
      auto info = DibInfo(sw, -sh, 32);
      std::vector<uint8_t> bits;
      for (uint32_t v : t.source) PutU32(bits, Grey(v));
      int32_t dw = vertical ? 1 : t.destWidth, dh = vertical ? t.destWidth : 1;
      Canvas c(dw, dh);
      ASSERT_TRUE(c.Ok());
      SetStretchBltMode(c.Dc(), t.mode);
      StretchDIBits(c.Dc(), 0, 0, dw, dh, 0, 0, sw, sh, bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data()),
                    DIB_RGB_COLORS, SRCCOPY);
      for (int32_t i = 0; i < t.destWidth; ++i) {
        EXPECT_EQ(c.At(vertical ? 0 : i, vertical ? i : 0), Grey(t.expected[static_cast<size_t>(i)]))
            << t.name << (vertical ? " vertically" : " horizontally") << " pixel " << i;
      }
    }
  }
}

TEST(StretchDIBits, MirrorsAndTakesSubRectangles) {
  auto info = DibInfo(3, 2, 32);  // bottom-up
  auto bits = DibRows({Bgrx({kRed, kGreen, kBlue}), Bgrx({kWhite, kBlack, kRed})}, true);
  auto draw = [&](Canvas& c, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw,
                  int32_t sh) {
    c.Fill(0x123456);
    SetStretchBltMode(c.Dc(), COLORONCOLOR);
    StretchDIBits(c.Dc(), dx, dy, dw, dh, sx, sy, sw, sh, bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data()),
                  DIB_RGB_COLORS, SRCCOPY);
  };
  Canvas c(3, 2);
  ASSERT_TRUE(c.Ok());
  // Negative destination width: the rectangle [x + width, x), mirrored.
  draw(c, 3, 0, -3, 2, 0, 0, 3, 2);
  EXPECT_EQ(c.At(0, 0), kBlue);
  EXPECT_EQ(c.At(2, 0), kRed);
  EXPECT_EQ(c.At(0, 1), kRed);
  draw(c, 0, 2, 3, -2, 0, 0, 3, 2);  // negative height: upside down
  EXPECT_EQ(c.At(0, 0), kWhite);
  EXPECT_EQ(c.At(0, 1), kRed);
  // A bottom-up source counts its rows from the bottom: (1, 1) 2 x 1 is the
  // top row's right part.
  draw(c, 0, 0, 2, 1, 1, 1, 2, 1);
  EXPECT_EQ(c.At(0, 0), kGreen);
  EXPECT_EQ(c.At(1, 0), kBlue);
  EXPECT_EQ(c.At(2, 0), 0x123456u);
  // A source rectangle partly outside the bitmap draws only what exists.
  draw(c, 0, 0, 3, 1, 1, 1, 3, 1);
  EXPECT_EQ(c.At(0, 0), kGreen);
  EXPECT_EQ(c.At(1, 0), kBlue);
  EXPECT_EQ(c.At(2, 0), 0x123456u);
}

TEST(StretchDIBits, OneBitDestinationsWorkOnColourIndices) {
  // A one-bit section with a black/white table receives a one-bit source of
  // red/white: red is nearer black (index 0), white stays index 1.
  Canvas c(10, 2, 1, {kBlack, kWhite});
  ASSERT_TRUE(c.Ok());
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT all{0, 0, 10, 2};
  FillRect(c.Dc(), &all, white);
  DeleteObject(white);
  EXPECT_EQ(c.Bits()[0], 0xFF);
  EXPECT_EQ(c.Bits()[1], 0xC0);  // ten pixels: two bits of the second byte
  EXPECT_EQ(c.Bits()[2], 0x00);  // padding untouched
  auto info = DibInfo(10, 2, 1, BI_RGB, {}, {kRed, kWhite});
  auto bits = DibRows({{0b10101010, 0b01000000}, {0xFF, 0xC0}}, true);
  SetStretchBltMode(c.Dc(), HALFTONE);
  StretchDIBits(c.Dc(), 0, 0, 10, 2, 0, 0, 10, 2, bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data()),
                DIB_RGB_COLORS, SRCCOPY);
  // Bottom-up section: memory row 1 is the top row.
  EXPECT_EQ(c.Bits()[4], 0b10101010);
  EXPECT_EQ(c.Bits()[5], 0b01000000);
  EXPECT_EQ(c.Bits()[0], 0xFF);
  // SRCINVERT on indices.
  StretchDIBits(c.Dc(), 0, 0, 10, 2, 0, 0, 10, 2, bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data()),
                DIB_RGB_COLORS, SRCINVERT);
  EXPECT_EQ(c.Bits()[4], 0);
}

TEST(StretchDIBits, FollowsRotationsOfTheWorldTransform) {
  // A quarter turn: logical (x, y) -> device (4 - y, x) on a 4 x 4 section.
  auto info = DibInfo(2, -1, 32);
  auto bits = Bgrx({kRed, kGreen});
  for (int32_t mode : {COLORONCOLOR, HALFTONE}) {
    Canvas c(4, 4);
    ASSERT_TRUE(c.Ok());
    c.Fill(kBlack);
    SetGraphicsMode(c.Dc(), GM_ADVANCED);
    XFORM turn{0, 1, -1, 0, 4, 0};
    ASSERT_EQ(SetWorldTransform(c.Dc(), &turn), 1);
    SetStretchBltMode(c.Dc(), mode);
    // Logical (0,0)-(4,2): red on x 0..1, green on x 2..3.
    StretchDIBits(c.Dc(), 0, 0, 4, 2, 0, 0, 2, 1, bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data()),
                  DIB_RGB_COLORS, SRCCOPY);
    // Logical y in [0, 2) lands on device columns 2 and 3; device rows are logical x.
    EXPECT_EQ(c.At(3, 0), kRed) << mode;
    EXPECT_EQ(c.At(2, 0), kRed) << mode;
    EXPECT_EQ(c.At(3, 3), kGreen) << mode;
    EXPECT_EQ(c.At(1, 0), kBlack) << mode;
  }
}

TEST(StretchDIBits, BoundsCheckedVariantReadsOnlyWhatItIsGiven) {
  Canvas c(2, 2);
  ASSERT_TRUE(c.Ok());
  auto info = DibInfo(2, 2, 32);
  std::vector<uint8_t> bits(15, 0xFF);  // one byte short
  EXPECT_EQ(gdi::StretchDibChecked(c.Dc(), 0, 0, 2, 2, 0, 0, 2, 2, info, bits, DIB_RGB_COLORS, SRCCOPY), 0);
  bits.push_back(0xFF);
  EXPECT_EQ(gdi::StretchDibChecked(c.Dc(), 0, 0, 2, 2, 0, 0, 2, 2, info, bits, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.At(1, 1), kWhite);
  auto png = DibInfo(2, 2, 0, BI_PNG);
  EXPECT_EQ(gdi::StretchDibChecked(c.Dc(), 0, 0, 2, 2, 0, 0, 2, 2, png, bits, DIB_RGB_COLORS, SRCCOPY), GDI_ERROR);
  EXPECT_EQ(StretchDIBits(c.Dc(), 0, 0, 2, 2, 0, 0, 2, 2, nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()),
                          DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(c.Dc(), 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), nullptr, DIB_RGB_COLORS, SRCCOPY), 0);
  // A source height of INT32_MIN has no row count to answer: nothing is drawn.
  EXPECT_EQ(gdi::StretchDibChecked(c.Dc(), 0, 0, 2, 2, 0, 0, 2, INT32_MIN, info, bits, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(c.Dc(), 0, 0, 2, 2, 0, 0, 2, INT32_MIN, bits.data(),
                          reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY), 0);
}

}  // namespace
