// Decoding onto bins (blocks of source pixels, band by band) and the
// stretches that decode only what their destination needs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/Dib.h"
#include "tests/fixtures/Process.h"

using fixtures::DibInfo;

namespace {

gdi::DecodedDib Binned(const std::vector<uint8_t>& info, const std::vector<uint8_t>& bits,
                       std::vector<gdi::DibBin> columns, std::vector<gdi::DibBin> rows) {
  gdi::DibFormat format;
  EXPECT_TRUE(gdi::ReadDibFormat(info, DIB_RGB_COLORS, &format).ok);
  gdi::DecodedDib out;
  const gdi::DibResult r = gdi::DecodeDibBinned(format, bits, columns, rows, &out);
  EXPECT_TRUE(r.ok) << r.error;
  return out;
}

TEST(BinnedDecode, EachPixelIsItsBlocksAverage) {
  // 24 bits, top-down rows: (10, 20, 30) (30, 40, 50) (0, 0, 0) (255, 255, 255)
  //                         (50, 60, 70) (70, 80, 90) (1, 1, 1) (255, 255, 255)
  const auto info = DibInfo(4, -2, 24);
  const std::vector<uint8_t> bits = {30, 20, 10, 50, 40, 30, 0, 0, 0, 255, 255, 255,
                                     70, 60, 50, 90, 80, 70, 1, 1, 1, 255, 255, 255};
  gdi::DecodedDib out = Binned(info, bits, {{0, 2}, {2, 4}}, {{0, 2}});
  ASSERT_EQ(out.width, 2);
  ASSERT_EQ(out.height, 1);
  EXPECT_EQ(out.pixels[0], 0x28323Cu);  // (10+30+50+70)/4, (20+40+60+80)/4, (30+50+70+90)/4
  EXPECT_EQ(out.pixels[1], 0x808080u);  // (0+255+1+255)/4 = 127.75, rounded
  EXPECT_TRUE(out.drawn.empty() && out.coverage.empty());

  // Bins of one pixel are the plain decode of those pixels, wherever they lie.
  out = Binned(info, bits, {{1, 2}, {3, 4}}, {{1, 2}});
  EXPECT_EQ(out.pixels, (std::vector<uint32_t>{0x46505A, 0xFFFFFF}));

  // Bins reaching beyond the bitmap take only what lies inside; one wholly
  // outside is a black pixel that nothing drew.
  out = Binned(info, bits, {{-2, 1}, {5, 9}}, {{0, 1}});
  EXPECT_EQ(out.pixels, (std::vector<uint32_t>{0x0A141E, 0}));
  EXPECT_EQ(out.drawn, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(out.coverage, (std::vector<uint8_t>{85, 0}));  // one pixel of three

  // One-bit blocks keep the bit most of their pixels have.
  const auto mono = DibInfo(5, -1, 1, BI_RGB, {}, {0x000000, 0xFFFFFF});
  out = Binned(mono, {0b11010000, 0, 0, 0}, {{0, 3}, {3, 5}}, {{0, 1}});
  EXPECT_EQ(out.indices, (std::vector<uint8_t>{1, 1}));  // 1,1,0 and a tie 1,0 (its first pixel's)
  EXPECT_EQ(out.pixels[0], 0xAAAAAAu);
}

TEST(BinnedDecode, RunLengthBlocksSayHowMuchOfThemIsDrawn) {
  // 8 x 2, bottom-up: the bottom row a run of 3 of colour 1, the rest of the
  // bitmap never reached.
  const auto info = DibInfo(8, 2, 8, BI_RLE8, {}, {0x000000, 0x3060FF}, 6);
  const std::vector<uint8_t> rle = {3, 1, 0, 0, 0, 1};
  gdi::DecodedDib out = Binned(info, rle, {{0, 4}, {4, 8}}, {{0, 2}});
  EXPECT_EQ(out.pixels[0], 0x3060FFu);  // the average of what was drawn
  EXPECT_EQ(out.drawn, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(out.coverage, (std::vector<uint8_t>{96, 0}));  // 3 of 8 pixels
}

// HALFTONE shrinking averages the area each destination pixel covers; with
// the source decoded onto bins (whose averages are whole levels) it stays
// that average within one level.
TEST(BinnedStretch, AHalftoneShrinkIsTheAreaAverage) {
  constexpr int32_t kW = 61, kH = 47;
  std::mt19937 random(20261226);
  std::vector<uint8_t> bits;
  std::vector<uint32_t> rgb(static_cast<size_t>(kW) * kH);
  for (int32_t y = 0; y < kH; ++y) {  // top-down
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t c = random() & 0xFFFFFF;
      rgb[static_cast<size_t>(y) * kW + static_cast<size_t>(x)] = c;
      bits.push_back(static_cast<uint8_t>(c)), bits.push_back(static_cast<uint8_t>(c >> 8)),
          bits.push_back(static_cast<uint8_t>(c >> 16));
    }
    while (bits.size() % 4) bits.push_back(0);
  }
  const auto info = DibInfo(kW, -kH, 24);
  for (auto [dw, dh] : {std::pair{7, 5}, std::pair{13, 11}, std::pair{3, 40}}) {
    const auto canvasInfo = DibInfo(dw, -dh, 32);
    HDC dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    HBITMAP section = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(canvasInfo.data()), DIB_RGB_COLORS,
                                       &pixels, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, section);
    SetStretchBltMode(dc, HALFTONE);
    ASSERT_EQ(StretchDIBits(dc, 0, 0, dw, dh, 0, 0, kW, kH, bits.data(), reinterpret_cast<const BITMAPINFO*>(info.data()),
                            DIB_RGB_COLORS, SRCCOPY),
              kH);
    for (int32_t j = 0; j < dh; ++j) {
      for (int32_t i = 0; i < dw; ++i) {
        // The covered area: [i, i+1) of dw across kW source pixels.
        double acc[3] = {0, 0, 0}, total = 0;
        for (int32_t y = 0; y < kH; ++y) {
          const double oy = std::min((j + 1.0) * kH / dh, y + 1.0) - std::max(j * 1.0 * kH / dh, 1.0 * y);
          if (oy <= 0) continue;
          for (int32_t x = 0; x < kW; ++x) {
            const double ox = std::min((i + 1.0) * kW / dw, x + 1.0) - std::max(i * 1.0 * kW / dw, 1.0 * x);
            if (ox <= 0) continue;
            const uint32_t c = rgb[static_cast<size_t>(y) * kW + static_cast<size_t>(x)];
            for (int k = 0; k < 3; ++k) acc[k] += ox * oy * ((c >> (8 * k)) & 0xFF);
            total += ox * oy;
          }
        }
        uint32_t got;
        std::memcpy(&got, static_cast<uint8_t*>(pixels) + (static_cast<size_t>(j) * dw + static_cast<size_t>(i)) * 4, 4);
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(static_cast<double>((got >> (8 * k)) & 0xFF), acc[k] / total, 1.0)
              << dw << "x" << dh << " at " << i << "," << j << " channel " << k;
      }
    }
    SelectObject(dc, previous);
    DeleteObject(section);
    DeleteDC(dc);
  }
}

// StretchDIBits of a packed DIB into a 48 x 48 canvas, in a child whose
// address space is limited; true when it draws its rows and check holds.
bool StretchesWithinMemory(const std::vector<uint8_t>& packed, size_t infoSize, int32_t rows, int mode,
                           bool (*check)(const uint32_t* pixels)) {
  return fixtures::EndsWithin(60, [&] {
    // A decode of the pixels a run-length bitmap claims, rather than of its
    // runs, needs far more.
    fixtures::LimitAddressSpace(uint64_t{160} << 20);
    const auto canvasInfo = DibInfo(48, -48, 32);
    HDC dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    HBITMAP section = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(canvasInfo.data()), DIB_RGB_COLORS,
                                       &pixels, nullptr, 0);
    SelectObject(dc, section);
    std::memset(pixels, 0x77, 48 * 48 * 4);
    SetStretchBltMode(dc, mode);
    BITMAPINFOHEADER header;
    std::memcpy(&header, packed.data(), sizeof header);
    const int32_t got = StretchDIBits(dc, 0, 0, 48, 48, 0, 0, header.biWidth, header.biHeight, packed.data() + infoSize,
                                      reinterpret_cast<const BITMAPINFO*>(packed.data()), DIB_RGB_COLORS, SRCCOPY);
    return got == rows && check(static_cast<const uint32_t*>(pixels));
  });
}

TEST(BinnedStretch, RunLengthBitmapsCostTheirRunsNotTheirClaimedPixels) {
  // 5,792 x 5,792 pixels claimed (2^25) by 30 bottom rows of two runs of
  // 255 pixels each, then the end of the bitmap.
  std::vector<uint8_t> rle;
  for (int row = 0; row < 30; ++row) rle.insert(rle.end(), {255, 1, 255, 2, 0, 0});
  rle.insert(rle.end(), {0, 1});
  std::vector<uint8_t> packed =
      DibInfo(5792, 5792, 8, BI_RLE8, {}, {0x000000, 0xFF0000, 0x0000FF}, static_cast<uint32_t>(rle.size()));
  const size_t infoSize = packed.size();
  packed.insert(packed.end(), rle.begin(), rle.end());
  // The runs land in the bottom left corner; the rest stays as it was.
  const auto corner = [](const uint32_t* p) {
    return (p[47 * 48 + 0] & 0xFFFFFF) != 0x777777 && (p[47 * 48 + 10] & 0xFFFFFF) == 0x777777 &&
           (p[0] & 0xFFFFFF) == 0x777777;
  };
  EXPECT_TRUE(StretchesWithinMemory(packed, infoSize, 5792, HALFTONE, corner));
  EXPECT_TRUE(StretchesWithinMemory(packed, infoSize, 5792, COLORONCOLOR, [](const uint32_t* p) {
    return (p[0] & 0xFFFFFF) == 0x777777 && (p[47 * 48 + 10] & 0xFFFFFF) == 0x777777;
  }));

  // A DIB fuzz finding: 177 bytes of RLE4 claiming 524,288 x 512 pixels.
  const std::string base64 =
      "KAAAAAAACAAAAgAAAQAEAAIAAAAoAAAACAAAAAkCAADk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk"
      "5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTk5OTkAQAAAQAEAAIAAP///z0AEwsAABcLACYAAAAEAAIA"
      "AAAAfv////8C";
  std::vector<uint8_t> dib;
  uint32_t buffer = 0;
  int bitsHeld = 0;
  for (char c : base64) {
    const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    buffer = (buffer << 6) | static_cast<uint32_t>(std::strchr(table, c) - table);
    bitsHeld += 6;
    if (bitsHeld >= 8) {
      bitsHeld -= 8;
      dib.push_back(static_cast<uint8_t>(buffer >> bitsHeld));
    }
  }
  gdi::DibFormat format;
  ASSERT_TRUE(gdi::ReadDibFormat(dib, DIB_RGB_COLORS, &format).ok);
  ASSERT_EQ(format.width, 524288);
  for (int mode : {HALFTONE, COLORONCOLOR})
    EXPECT_TRUE(StretchesWithinMemory(dib, format.infoSize, 512, mode, [](const uint32_t*) { return true; })) << mode;
}

}  // namespace
