#include <gtest/gtest.h>

#include <cstdint>

#include "driver/HostInterface.h"
#include "tests/fixtures/Dib.h"

namespace {

TEST(Dib, ColourTableEntries) {
  struct Case {
    uint16_t bits;
    uint32_t used;
    int32_t expected;
  };
  const Case cases[] = {
      {1, 0, 2},    {4, 0, 16},  {8, 0, 256}, {8, 17, 17}, {1, 1, 1},
      {4, 300, 16},                         // more than the bits can index
      {16, 0, 0},   {24, 0, 0},  {32, 0, 0},  {24, 12, 12},
      {32, 0xFFFFFFFFu, 0},                 // does not fit the result
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    const BITMAPINFOHEADER h = fixtures::DibHeader(4, 4, c.bits, BI_RGB, c.used);
    EXPECT_EQ(HT_GetDIBColorCount(&h), c.expected) << c.bits << " " << c.used;
  }
  EXPECT_EQ(HT_GetDIBColorCount(nullptr), 0);
}

TEST(Dib, PixelBytes) {
  struct Case {
    int32_t width, height;
    uint16_t bits;
    int32_t expected;
  };
  const Case cases[] = {
      {1, 1, 1, 4},          {32, 1, 1, 4},        {33, 1, 1, 8},
      {3, 2, 24, 24},        {4, 2, 24, 24},       {5, 3, 8, 24},
      {10, -7, 32, 280},     // top-down: the height's absolute value
      {7, 5, 4, 20},         {0, 5, 32, 0},        {5, 0, 32, 0},
      {-4, 4, 32, 0},        {4, 4, 0, 0},
      {INT32_MIN + 1, 1, 32, 0},
      {1, INT32_MIN, 32, 0},                       // |height| does not fit 32 bits
      {65536, 65536, 32, 0},                       // 16 GiB
      {0x7FFFFFFF, 1, 32, 0},                      // one row too big
      {16384, 32768, 32, 0},                       // exactly 2^31 bytes
      {16384, 32767, 32, 2147418112},              // the largest that fits
      {0x1FFFFFFF, 1, 32, 2147483644},             // the longest row that fits
  };
  for (const Case& c : cases) {
    const BITMAPINFOHEADER h = fixtures::DibHeader(c.width, c.height, c.bits);
    EXPECT_EQ(HT_GetDIBPixelSize(&h), c.expected) << c.width << " x " << c.height << " x " << c.bits;
  }
  EXPECT_EQ(HT_GetDIBPixelSize(nullptr), 0);
}

TEST(Dib, CompressedPixelsTakeTheStatedSize) {
  const BITMAPINFOHEADER rle = fixtures::DibHeader(100, 100, 8, BI_RLE8, 0, 1234);
  EXPECT_EQ(HT_GetDIBPixelSize(&rle), 1234);
  const BITMAPINFOHEADER png = fixtures::DibHeader(100, 100, 0, BI_PNG, 0, 0x80000000u);
  EXPECT_EQ(HT_GetDIBPixelSize(&png), 0);
  const BITMAPINFOHEADER fields = fixtures::DibHeader(3, 2, 16, BI_BITFIELDS, 0);
  EXPECT_EQ(HT_GetDIBPixelSize(&fields), 16);
}

}  // namespace
