// Reading device-independent bitmaps: a BITMAPINFO (core, info, V4 or V5
// header, bit-field masks, colour table) and its pixel data, decoded into
// 32-bit pixels in top-down order.
//
// Contracts:
// - Both inputs are spans: nothing outside them is ever read. A header or
//   pixel data that does not fit its span, or sizes whose byte counts
//   overflow, give an error with a reason, never a partial read.
// - Supported: 1, 4, 8 bits with a colour table (DIB_RGB_COLORS: RGBQUAD or,
//   for core headers, RGBTRIPLE entries; DIB_PAL_COLORS: 16-bit indices into
//   the default palette); 16 and 32 bits BI_RGB or BI_BITFIELDS; 24 bits
//   BI_RGB; BI_RLE8 (8 bits) and BI_RLE4 (4 bits), bottom-up only. Top-down
//   (negative height) for every uncompressed form.
// - Colour-table entries that the header announces but the span does not
//   hold are black (writers often store fewer than biClrUsed 0 announces);
//   indices past the table give black as well. RLE pixels that the data
//   never reaches (delta skips, early line or bitmap ends) are marked as not
//   drawn: StretchDIBits leaves the destination under them unchanged.
// - A decode can be made onto bins (DecodeDibBinned): each output pixel the
//   average of a block of source pixels, decoded band by band in the data's
//   own row order, so that memory follows the output and not the source,
//   and run-length data costs its runs, not the pixels they claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

namespace gdi {

// Everything about a DIB that its header says, checked and normalised.
struct DibFormat {
  int32_t width = 0;           // > 0
  int32_t height = 0;          // |biHeight| > 0
  bool topDown = false;        // biHeight < 0
  uint16_t bitCount = 0;       // 1, 4, 8, 16, 24, 32
  DWORD compression = BI_RGB;  // BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS
  size_t headerSize = 0;       // bytes of the header proper (12, 40, 52, 56, 108, 124)
  size_t infoSize = 0;         // header + masks + the colour entries present, bytes
  size_t stride = 0;           // bytes per uncompressed row, padded to 4
  size_t imageSize = 0;        // bytes of pixel data: stride * height, or biSizeImage for RLE
  uint32_t masks[4] = {};      // red, green, blue, alpha (bit-field and 16/32-bit defaults)
  bool hasAlphaMask = false;   // a nonzero alpha mask came with the header
  std::vector<RGBQUAD> colors; // the colour table as colours (palette indices resolved)
};

struct DibResult {
  bool ok = false;
  std::string error;  // why not, when !ok
};

// Reads and checks the header and colour table. usage is DIB_RGB_COLORS or
// DIB_PAL_COLORS.
VEX_EXPORT DibResult ReadDibFormat(std::span<const uint8_t> info, UINT usage, DibFormat* format);

// 32-bit pixels, top row first; each pixel is a little-endian 0xAARRGGBB
// (bytes blue, green, red, alpha, as in a 32-bit DIB and cairo's ARGB32).
// alpha holds the stored reserved byte of 32-bit BI_RGB data, the scaled
// alpha-mask bits where there is an alpha mask, and 0 otherwise; hasAlpha
// says which of the first two applies.
struct DecodedDib {
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
  std::vector<uint32_t> pixels;  // width * height
  // Colour-table index of every pixel for 1-, 4- and 8-bit DIBs (top row
  // first), empty for the others; raster operations on indexed
  // destinations work on indices.
  std::vector<uint8_t> indices;
  // RLE only: 1 for every pixel the data drew, 0 for the skipped ones; empty
  // when every pixel is drawn.
  std::vector<uint8_t> drawn;
  // Binned decodes that have drawn marks and bins of more than one pixel:
  // the share of each bin's source pixels that the data drew, 1 to 255
  // (255: all) where drawn, 0 elsewhere; empty otherwise.
  std::vector<uint8_t> coverage;
};

// Source pixels [first, end) along one axis (columns, or rows counted from
// the top) that become one output pixel of a binned decode.
struct DibBin {
  int32_t first = 0;
  int32_t end = 0;
};

// Decodes the pixel data. bits must hold format.imageSize bytes (uncompressed)
// or the RLE stream; RLE that runs past its data or its bitmap ends there.
VEX_EXPORT DibResult DecodeDib(const DibFormat& format, std::span<const uint8_t> bits, DecodedDib* out);

// Both steps in one.
VEX_EXPORT DibResult DecodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits, UINT usage,
                    DecodedDib* out);

// Decodes onto bins: output pixel (i, j) is the average of the drawn source
// pixels of columns[i] x rows[j] (bins in ascending order, disjoint; a bin
// may reach beyond the bitmap, which adds nothing to it; one wholly outside
// is a black pixel that nothing drew). Its index is the pixel's own where
// the bin is one pixel, for one-bit bitmaps the bit most of the block has,
// else the first drawn pixel's. With bins of one pixel each it is DecodeDib
// of those pixels. Memory: the output and one row of sums; time: the source
// pixels of uncompressed bins, and the data of run-length ones.
VEX_EXPORT DibResult DecodeDibBinned(const DibFormat& format, std::span<const uint8_t> bits,
                                     std::span<const DibBin> columns, std::span<const DibBin> rows, DecodedDib* out);

// Blocks of `block` source pixels from first up to end (the last one
// shorter where it must be).
VEX_EXPORT std::vector<DibBin> UniformBins(int32_t first, int32_t end, int32_t block);

// The bytes a BITMAPINFO occupies as its own header announces them, for
// memory whose size nobody told us (StretchDIBits, CreateDIBSection): reads
// the size field, then the header, and nothing past what they announce.
// 0 for an unknown header size.
VEX_EXPORT size_t DibInfoSize(const void* info, UINT usage);

// Bytes of one padded row, 0 when it overflows.
VEX_EXPORT size_t DibStride(int64_t width, int bitCount);

}  // namespace gdi
