// Decoding the bitmaps that metafile records carry into 32-bit images:
// device-independent bitmaps of every depth (through platform/gdi/Dib.h),
// and the JPEG and PNG streams that StretchDIBits records may embed.
//
// Contracts: nothing outside the given spans is read; an image larger than
// kMaxImagePixels, or one that does not decode, gives null.
#pragma once

#include <span>
#include <vector>

#include "platform/emf/EmfReader.h"
#include "platform/emf/Output.h"

namespace emf {

// rows > 0 decodes only that many rows from the bottom (SetDIBitsToDevice
// scan lines): the image then has that height. Colour tables of palette
// indices (DIB_PAL_COLORS) index palette when given, else GDI's default
// palette.
ImagePtr DecodeBitmap(const RecordBitmap& bitmap, int32_t rows = 0, const std::vector<COLORREF>* palette = nullptr);
ImagePtr DecodePng(std::span<const uint8_t> data);
ImagePtr DecodeJpeg(std::span<const uint8_t> data);

}  // namespace emf
