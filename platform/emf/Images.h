// Decoding the bitmaps that metafile records carry into 32-bit images:
// device-independent bitmaps of every depth (through platform/gdi/Dib.h),
// and the JPEG and PNG streams that StretchDIBits records may embed.
//
// Contracts: nothing outside the given spans is read; an image larger than
// kMaxImagePixels, or one that does not decode, gives null (and the reason,
// where asked for). A part of a bitmap can be decoded onto blocks of its
// pixels (ImagePart): row by row, the blocks summed as the rows come, so
// that memory follows the image made, not the bitmap, and run-length data
// costs its runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/emf/EmfReader.h"
#include "platform/emf/Output.h"

namespace emf {

// The part of a bitmap an image is made of: the pixels [left, right) x
// [top, bottom) (top row 0, within the bitmap) in blocks of blockX by blockY
// pixels, each block one pixel of the image (the average of the block's
// drawn pixels; blocks at the right and bottom edges may be smaller).
struct ImagePart {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t blockX = 1, blockY = 1;
  bool Whole(int32_t width, int32_t height) const {
    return left == 0 && top == 0 && right == width && bottom == height && blockX == 1 && blockY == 1;
  }
};

struct BitmapSize {
  int32_t width = 0;
  int32_t height = 0;
};

// A bitmap is made into an image of at most this many of its pixels a
// device pixel along either axis: more would only be averaged away.
inline constexpr double kSourcePixelsPerDevicePixel = 2;
// Bitmaps up to this many pixels are decoded whole, as they are, whatever
// part of them a draw needs: they cost little, and the outputs' filters
// see the pixels around the part drawn.
inline constexpr uint64_t kDecodeWholeUpTo = uint64_t{1} << 20;

// What a draw needs of a bitmap of size: the part of the draw's source
// rectangle (image pixels, toDevice from there to device space) that lands
// within bounds (device pixels), in blocks of at most
// kSourcePixelsPerDevicePixel pixels a device pixel and kMaxImagePixels in
// all, and that source rectangle. nullopt when nothing of it lands there.
struct DrawPart {
  ImagePart part;
  RectD source;
};
std::optional<DrawPart> PartForDraw(const RectD& source, const Matrix& toDevice, const RECT& bounds,
                                    const BitmapSize& size);

// The pixel size of a bitmap (rows > 0: that many rows, as DecodeBitmap
// makes them); nullopt, with the reason in why, for one that cannot decode.
std::optional<BitmapSize> SizeOfBitmap(const RecordBitmap& bitmap, int32_t rows, std::string* why = nullptr);

// rows > 0 decodes only that many rows from the bottom (SetDIBitsToDevice
// scan lines): the image then has that height. Colour tables of palette
// indices (DIB_PAL_COLORS) index palette when given, else GDI's default
// palette. part: only that part, onto its blocks; null: the whole bitmap,
// at most kMaxImagePixels.
ImagePtr DecodeBitmap(const RecordBitmap& bitmap, int32_t rows = 0, const std::vector<COLORREF>* palette = nullptr,
                      const ImagePart* part = nullptr, std::string* why = nullptr);
ImagePtr DecodePng(std::span<const uint8_t> data, const ImagePart* part = nullptr, std::string* why = nullptr);
ImagePtr DecodeJpeg(std::span<const uint8_t> data, const ImagePart* part = nullptr, std::string* why = nullptr);

}  // namespace emf
