// Parts of the DIB reader that only this library uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gdi/Dib.h"

namespace gdi {

// Compression with four masks (red, green, blue, alpha) after a 40-byte header.
constexpr DWORD kBiAlphaBitfields = 6;

// A decode never makes more pixels than this (1 GiB of 32-bit pixels).
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 28;

// Decodes only the top-down rectangle [left, right) x [top, bottom) of the
// bitmap, clipped to it; out gets that rectangle's size.
VEX_EXPORT DibResult DecodeDibRect(const DibFormat& format, std::span<const uint8_t> bits, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, DecodedDib* out);

}  // namespace gdi
