// Reading DIBs: every depth and compression, both row orders, and the
// bounds checks on header, colour table and pixel data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gdi/Dib.h"
#include "tests/fixtures/Dib.h"

using fixtures::Bgrx;
using fixtures::DibInfo;
using fixtures::DibRows;

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

struct DepthCase {
  const char* name;
  std::vector<uint8_t> info;
  std::vector<std::vector<uint8_t>> rows;  // top row first, unpadded
  std::vector<uint32_t> expected;          // 3 x 2 pixels, top row first, 0x00RRGGBB
};

std::vector<uint8_t> Bits(const DepthCase& c, bool bottomUp) {
  std::vector<uint8_t> out;
  auto rows = c.rows;
  if (bottomUp) std::swap(rows[0], rows[1]);
  for (auto& r : rows) {
    out.insert(out.end(), r.begin(), r.end());
    while (out.size() % 4) out.push_back(0);
  }
  return out;
}

TEST(Dib, DecodesEveryDepthInBothRowOrders) {
  const std::vector<uint32_t> picture = {kRed, kGreen, kBlue, kWhite, kBlack, kRed};
  std::vector<DepthCase> cases = {
      {"1 bit", DibInfo(3, 2, 1, BI_RGB, {}, {kRed, kWhite}), {{0b01000000}, {0b10100000}}, {}},
      {"4 bits", DibInfo(3, 2, 4, BI_RGB, {}, {kBlack, kRed, kGreen, kBlue, kWhite}), {{0x12, 0x30}, {0x40, 0x10}}, {}},
      {"8 bits", DibInfo(3, 2, 8, BI_RGB, {}, {kBlack, kRed, kGreen, kBlue, kWhite}), {{1, 2, 3}, {4, 0, 1}}, {}},
      {"16 bits 5-5-5", DibInfo(3, 2, 16), {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {0xFF, 0x7F, 0, 0, 0x00, 0x7C}}, {}},
      {"16 bits 5-6-5 masks", DibInfo(3, 2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}),
       {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {0xFF, 0xFF, 0, 0, 0x00, 0xF8}}, {}},
      {"24 bits", DibInfo(3, 2, 24), {{0, 0, 255, 0, 255, 0, 255, 0, 0}, {255, 255, 255, 0, 0, 0, 0, 0, 255}}, {}},
      {"32 bits", DibInfo(3, 2, 32), {Bgrx({kRed, kGreen, kBlue}), Bgrx({kWhite, kBlack, kRed})}, {}},
      {"32 bits, masks in other places", DibInfo(3, 2, 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}),
       {Bgrx({kBlue, kGreen, kRed}), Bgrx({kWhite, kBlack, kBlue})}, {}},
  };
  // The one-bit table has only red (0) and white (1).
  cases[0].expected = {kRed, kWhite, kRed, kWhite, kRed, kWhite};
  for (size_t i = 1; i < cases.size(); ++i) cases[i].expected = picture;

  for (const auto& c : cases) {
    for (bool bottomUp : {true, false}) {
      std::vector<uint8_t> info = c.info;
      if (!bottomUp) {
        int32_t h = -2;
        std::memcpy(info.data() + 8, &h, 4);
      }
      gdi::DecodedDib out;
      auto result = gdi::DecodeDib(info, Bits(c, bottomUp), DIB_RGB_COLORS, &out);
      ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
      ASSERT_EQ(out.width, 3);
      ASSERT_EQ(out.height, 2);
      for (size_t p = 0; p < 6; ++p) {
        EXPECT_EQ(out.pixels[p] & 0x00FFFFFF, c.expected[p])
            << c.name << (bottomUp ? " bottom-up" : " top-down") << " pixel " << p;
      }
    }
  }
}

TEST(Dib, KeepsTheReservedByteOfPlainThirtyTwoBitPixels) {
  gdi::DecodedDib out;
  ASSERT_TRUE(gdi::DecodeDib(DibInfo(1, 1, 32), std::vector<uint8_t>{1, 2, 3, 0x80}, DIB_RGB_COLORS, &out).ok);
  EXPECT_TRUE(out.hasAlpha);
  EXPECT_EQ(out.pixels[0], 0x80030201u);
  ASSERT_TRUE(gdi::DecodeDib(DibInfo(1, 1, 24), std::vector<uint8_t>{1, 2, 3, 0}, DIB_RGB_COLORS, &out).ok);
  EXPECT_FALSE(out.hasAlpha);
  EXPECT_EQ(out.pixels[0], 0x00030201u);
}

TEST(Dib, ReadsCoreHeadersV5MasksAndPaletteIndices) {
  // Core header: 16-bit sizes, RGB triples.
  std::vector<uint8_t> core = {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0, /*0*/ 0, 0, 255, /*1*/ 255, 0, 0};
  gdi::DecodedDib out;
  auto r = gdi::DecodeDib(core, std::vector<uint8_t>{0b01000000, 0, 0, 0}, DIB_RGB_COLORS, &out);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(out.pixels[0], kRed);
  EXPECT_EQ(out.pixels[1], kBlue);

  // V5 header (124 bytes) with the masks inside it, alpha included.
  std::vector<uint8_t> v5 = DibInfo(1, 1, 32, BI_BITFIELDS);
  v5.resize(124, 0);
  v5[0] = 124;
  const uint32_t masks[4] = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};
  std::memcpy(v5.data() + 40, masks, sizeof masks);
  r = gdi::DecodeDib(v5, std::vector<uint8_t>{0x40, 0x30, 0x20, 0x10}, DIB_RGB_COLORS, &out);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(out.hasAlpha);
  EXPECT_EQ(out.pixels[0], 0x40302010u);  // alpha 0x40, red 0x30, green 0x20, blue 0x10

  // DIB_PAL_COLORS: 16-bit indices into the default palette (13 is red, 19 white).
  std::vector<uint8_t> pal = DibInfo(2, 1, 1);
  pal.insert(pal.end(), {13, 0, 19, 0});
  r = gdi::DecodeDib(pal, std::vector<uint8_t>{0b01000000, 0, 0, 0}, DIB_PAL_COLORS, &out);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(out.pixels[0], kRed);
  EXPECT_EQ(out.pixels[1], kWhite);
}

TEST(Dib, DecodesRunLengthData) {
  // RLE8, 4 x 3. Bottom row: a run of three index-1 pixels, then an absolute
  // run of three index-2 pixels of which two fall past the row's end. The
  // middle row is jumped over by a delta; the top row is an absolute run.
  std::vector<uint8_t> rle8 = {3, 1, /*absolute*/ 0, 3, 2, 2, 2, 0, /*end of line*/ 0, 0,
                               /*delta*/ 0, 2, 0, 1, /*absolute*/ 0, 3, 3, 4, 1, 0, /*end*/ 0, 1};
  auto info = DibInfo(4, 3, 8, BI_RLE8, {}, {kBlack, kRed, kGreen, kBlue, kWhite}, static_cast<uint32_t>(rle8.size()));
  gdi::DecodedDib out;
  auto r = gdi::DecodeDib(info, rle8, DIB_RGB_COLORS, &out);
  ASSERT_TRUE(r.ok) << r.error;
  // Top-down rows: 0 top, 2 bottom.
  const uint32_t bottom[4] = {kRed, kRed, kRed, kGreen};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(out.pixels[8 + x], bottom[x]) << x;
  for (int x = 0; x < 4; ++x) EXPECT_EQ(out.drawn[4 + x], 0) << "middle row is skipped " << x;
  // Delta moved to (0, 1 up from the middle) = top row, x 0; then absolute 3 4 1.
  EXPECT_EQ(out.pixels[0], kBlue);
  EXPECT_EQ(out.pixels[1], kWhite);
  EXPECT_EQ(out.pixels[2], kRed);
  EXPECT_EQ(out.drawn[3], 0);

  // RLE4: a run alternates its two nibbles; absolute mode packs two a byte.
  std::vector<uint8_t> rle4 = {5, 0x12, 0, 0, 0, 3, 0x34, 0x10, 0, 1};
  auto info4 = DibInfo(5, 2, 4, BI_RLE4, {}, {kBlack, kRed, kGreen, kBlue, kWhite}, static_cast<uint32_t>(rle4.size()));
  r = gdi::DecodeDib(info4, rle4, DIB_RGB_COLORS, &out);
  ASSERT_TRUE(r.ok) << r.error;
  const uint32_t bottom4[5] = {kRed, kGreen, kRed, kGreen, kRed};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(out.pixels[5 + x], bottom4[x]) << x;
  EXPECT_EQ(out.pixels[0], kBlue);
  EXPECT_EQ(out.pixels[1], kWhite);
  EXPECT_EQ(out.pixels[2], kRed);
  EXPECT_EQ(out.drawn[3], 0);
}

TEST(Dib, RefusesWhatItCannotReadSafely) {
  auto fullInfo = DibInfo(2, 2, 8, BI_RGB, {}, {kRed, kGreen});
  std::vector<uint8_t> bits(8, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
  };
  auto with = [](std::vector<uint8_t> v, size_t at, int32_t value) {
    std::memcpy(v.data() + at, &value, 4);
    return v;
  };
  std::vector<uint8_t> shortHeader(fullInfo.begin(), fullInfo.begin() + 30);
  std::vector<uint8_t> shortBits(bits.begin(), bits.end() - 3);  // last row needs 2 of its 4 bytes
  std::vector<uint8_t> wideRow = DibInfo(3, 1, 24);
  const Case cases[] = {
      {"no size field", {1, 2}, bits},
      {"header shorter than it says", shortHeader, bits},
      {"unknown header size", with(fullInfo, 0, 20), bits},
      {"pixel data cut inside the last row", fullInfo, shortBits},
      {"24-bit row cut", wideRow, std::vector<uint8_t>(8, 0)},
      {"zero width", with(fullInfo, 4, 0), bits},
      {"negative width", with(fullInfo, 4, -2), bits},
      {"zero height", with(fullInfo, 8, 0), bits},
      {"height INT32_MIN", with(fullInfo, 8, INT32_MIN), bits},
      {"huge width", with(fullInfo, 4, 1 << 30), bits},
      {"bit count 7", DibInfo(2, 2, 7), bits},
      {"RLE8 at 4 bits", DibInfo(2, 2, 4, BI_RLE8, {}, {}, 8), bits},
      {"RLE without its size", DibInfo(2, 2, 8, BI_RLE8), bits},
      {"RLE top-down", DibInfo(2, -2, 8, BI_RLE8, {}, {}, 8), bits},
      {"masks cut", DibInfo(2, 2, 16, BI_BITFIELDS, {0xF800}), bits},
      {"masks at 24 bits", DibInfo(2, 2, 24, BI_BITFIELDS, {1, 2, 3}), bits},
      {"JPEG", DibInfo(2, 2, 0, BI_JPEG), bits},
      {"RLE absolute run past the data", DibInfo(4, 1, 8, BI_RLE8, {}, {}, 4), std::vector<uint8_t>{0, 4, 1, 2}},
  };
  for (const auto& c : cases) {
    gdi::DecodedDib out;
    auto r = gdi::DecodeDib(c.info, c.bits, DIB_RGB_COLORS, &out);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
  }
}

TEST(Dib, ColourEntriesTheHeaderDoesNotHoldAreBlack) {
  // biClrUsed 0 announces 256 entries; only two are stored, and the second
  // is cut. Pixels of index 0 keep their colour, the others are black.
  auto info = DibInfo(3, 1, 8, BI_RGB, {}, {kRed, kGreen});
  uint32_t zero = 0;
  std::memcpy(info.data() + 32, &zero, 4);
  info.pop_back();
  gdi::DecodedDib out;
  auto r = gdi::DecodeDib(info, std::vector<uint8_t>{0, 1, 200, 0}, DIB_RGB_COLORS, &out);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(out.pixels[0], kRed);
  EXPECT_EQ(out.pixels[1], kBlack);
  EXPECT_EQ(out.pixels[2], kBlack);
  EXPECT_EQ(out.indices[2], 200);
}

TEST(Dib, RunLengthDataStopsAtItsEnd) {
  // Runs that never end the bitmap, deltas past the rows: the decoder stops
  // at the data's end or the last row and leaves the rest undrawn.
  std::vector<uint8_t> data = {2, 1, 0, 2, 200, 200, 2, 1};
  auto info = DibInfo(4, 2, 8, BI_RLE8, {}, {kBlack, kRed}, static_cast<uint32_t>(data.size()));
  gdi::DecodedDib out;
  ASSERT_TRUE(gdi::DecodeDib(info, data, DIB_RGB_COLORS, &out).ok);
  EXPECT_EQ(out.drawn[4], 1);
  EXPECT_EQ(out.drawn[6], 0);
  EXPECT_EQ(out.drawn[0], 0);
  // biSizeImage larger than the data given: only the data is read.
  auto big = DibInfo(4, 2, 8, BI_RLE8, {}, {kBlack, kRed}, 1000);
  ASSERT_TRUE(gdi::DecodeDib(big, data, DIB_RGB_COLORS, &out).ok);
}

}  // namespace
