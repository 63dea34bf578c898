// Bitmaps far larger than the output: decoded only where they land on it,
// in blocks of about the output's resolution, and never silently dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/emf/Images.h"
#include "platform/emf/tests/Render.h"
#include "tests/fixtures/EmfBuilder.h"
#include "tests/fixtures/Process.h"

namespace emftest {
namespace {

using fixtures::Body;
using fixtures::Dib;
using fixtures::EmfBuilder;
using fixtures::MakeDib;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kBlue = 0x0000FF;

struct Played {
  Bitmap bitmap;
  PlayResult result;
  std::vector<std::string> warnings;
};

Played PlayOneToOne(const EmfBuilder& b, int32_t w, int32_t h) {
  Played p;
  p.bitmap.width = w;
  p.bitmap.height = h;
  p.bitmap.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), kWhite);
  RasterOutput raster(reinterpret_cast<uint8_t*>(p.bitmap.pixels.data()), w, h, w * 4, false);
  PlayOptions options;
  options.warning = [&](const std::string& text) { p.warnings.push_back(text); };
  p.result = Play(*b.Load(), raster, options);
  return p;
}

// A one-bit bitmap of side x side pixels, black (index 0) left of column
// split, white right of it.
Dib SplitMono(int32_t side, int32_t split) {
  const size_t stride = (static_cast<size_t>(side) + 31) / 32 * 4;
  std::vector<uint8_t> row(stride, 0);
  for (int32_t x = split; x < side; ++x) row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  std::vector<uint8_t> bits;
  bits.reserve(stride * static_cast<size_t>(side));
  for (int32_t y = 0; y < side; ++y) bits.insert(bits.end(), row.begin(), row.end());
  return MakeDib(side, side, 1, {0x000000, 0xFFFFFF}, std::move(bits));
}

TEST(LargeBitmaps, ABitmapAboveTheImageLimitIsDrawn) {
  // 6,000 x 6,000 pixels (36 million, above 2^25) onto 100 x 100 pixels.
  const Played p = PlayOneToOne(EmfBuilder().StretchDib(0, 0, 100, 100, 0, 0, 6000, 6000, SplitMono(6000, 3000)), 100, 100);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_EQ(p.result.imagesLeftOut, 0u);
  EXPECT_TRUE(p.warnings.empty());
  EXPECT_EQ(p.bitmap.At(10, 50), kBlack) << "the bitmap vanished";
  EXPECT_EQ(p.bitmap.At(90, 50), kWhite);
  EXPECT_EQ(p.bitmap.At(48, 10), kBlack);
  EXPECT_EQ(p.bitmap.At(52, 90), kWhite);
}

TEST(LargeBitmaps, OnlyThePartOnTheOutputIsMadeInBlocksOfItsResolution) {
  const BitmapSize size{1000, 800};
  const RECT bounds{0, 0, 100, 100};
  // Ten image pixels a device pixel: blocks of five, the whole image seen.
  std::optional<DrawPart> d = PartForDraw({0, 0, 1000, 800}, Matrix{0.1, 0, 0, 0.1, -0.5, -0.5}, bounds, size);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->part.blockX, 5);
  EXPECT_EQ(d->part.blockY, 5);
  EXPECT_TRUE(d->part.left == 0 && d->part.top == 0 && d->part.right == 1000 && d->part.bottom == 800);
  // One to one, but only its top-left corner on the output.
  d = PartForDraw({0, 0, 1000, 800}, Matrix{1, 0, 0, 1, -0.5, -0.5}, bounds, size);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->part.blockX, 1);
  EXPECT_EQ(d->part.right, 101);
  EXPECT_EQ(d->part.bottom, 101);
  EXPECT_DOUBLE_EQ(d->source.right, 101);
  // Wholly off the output: nothing to decode.
  EXPECT_FALSE(PartForDraw({0, 0, 1000, 800}, Matrix{1, 0, 0, 1, 500, 0}, bounds, size).has_value());
  // An output so large that even its resolution would be too much: coarser
  // blocks, within the limit of an image.
  d = PartForDraw({0, 0, 60000, 60000}, Matrix{1, 0, 0, 1, 0, 0}, RECT{0, 0, 60000, 60000}, BitmapSize{60000, 60000});
  ASSERT_TRUE(d.has_value());
  EXPECT_GT(d->part.blockX, 1);
  EXPECT_LE(static_cast<double>(60000 / d->part.blockX + 1) * (60000 / d->part.blockY + 1),
            static_cast<double>(kMaxImagePixels));
}

TEST(LargeBitmaps, AMaskKeepsToItsSourceInBlocks) {
  // A 400 x 1 blue source, its mask set on the left half, onto 4 x 1 pixels:
  // blocks of 50 source pixels, the mask on the same blocks.
  std::vector<uint8_t> blue;
  for (int i = 0; i < 400; ++i) blue.insert(blue.end(), {0xFF, 0, 0});
  Dib source = MakeDib(400, 1, 24, {}, blue);
  std::vector<uint8_t> maskBits(52, 0);
  for (int x = 0; x < 200; ++x) maskBits[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  Dib mask = MakeDib(400, 1, 1, {0x000000, 0xFFFFFF}, maskBits);
  const uint32_t off = 128, cbS = static_cast<uint32_t>(source.info.size()), cbM = static_cast<uint32_t>(mask.info.size());
  const uint32_t maskAt = off + cbS + static_cast<uint32_t>(source.bits.size());
  // MaskBlt's source is as large as its destination: 400 logical units,
  // four pixels through the world transform.
  Body scaled;
  scaled.Rect(0, 0, 0, 0).I32(0).I32(0).I32(400).I32(1).U32(0xAACC0020).I32(0).I32(0);
  scaled.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0).U32(0);
  scaled.U32(off).U32(cbS).U32(off + cbS).U32(static_cast<uint32_t>(source.bits.size()));
  scaled.I32(0).I32(0).U32(0).U32(maskAt).U32(cbM).U32(maskAt + cbM).U32(static_cast<uint32_t>(mask.bits.size()));
  scaled.Bytes(source.info).Bytes(source.bits).Bytes(mask.info).Bytes(mask.bits);
  EmfBuilder shrunk;
  shrunk.Xform(EMR_SETWORLDTRANSFORM, 0.01f, 0, 0, 1, 0, 0).Record(EMR_MASKBLT, scaled);
  const Played p = PlayOneToOne(shrunk, 10, 2);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_EQ(p.bitmap.At(0, 0), kBlue);
  EXPECT_EQ(p.bitmap.At(1, 0), kBlue);
  EXPECT_EQ(p.bitmap.At(2, 0), kWhite);
  EXPECT_EQ(p.bitmap.At(3, 0), kWhite);
}

TEST(LargeBitmaps, WhatCannotBeDrawnIsNamedAndCounted) {
  // A StretchDIBits record whose PNG data is no PNG.
  Dib png = MakeDib(40, 40, 0, {}, std::vector<uint8_t>(64, 0x42), BI_PNG);
  const Played p = PlayOneToOne(EmfBuilder().Rectangle(1, 1, 5, 5).StretchDib(0, 0, 40, 40, 0, 0, 40, 40, png), 50, 50);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_EQ(p.result.imagesLeftOut, 1u);
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_EQ(p.warnings[0],
            "record 3 at offset 132 (0x84, EMR_STRETCHDIBITS): the bitmap is left out: its PNG data has no PNG header");
}

TEST(LargeBitmaps, ARunLengthRecordCostsItsRunsNotItsClaimedPixels) {
  // 5,792 x 5,792 pixels claimed by 30 rows of two runs each.
  std::vector<uint8_t> rle;
  for (int row = 0; row < 30; ++row) rle.insert(rle.end(), {255, 1, 255, 2, 0, 0});
  rle.insert(rle.end(), {0, 1});
  const Dib dib = MakeDib(5792, 5792, 8, {0x000000, 0x0000FF, 0xFF0000}, rle, BI_RLE8);
  EXPECT_TRUE(fixtures::EndsWithin(60, [&] {
    // A decode of the claimed pixels needs 200 MB.
    fixtures::LimitAddressSpace(uint64_t{120} << 20);
    const Played p = PlayOneToOne(EmfBuilder().StretchDib(0, 0, 100, 100, 0, 0, 5792, 5792, dib), 100, 100);
    // The runs lie along the bottom edge, the rest of the bitmap undrawn.
    return p.result.ok && p.result.imagesLeftOut == 0 && p.bitmap.At(50, 10) == kWhite && p.bitmap.At(2, 99) != kWhite;
  }));
}

}  // namespace
}  // namespace emftest
