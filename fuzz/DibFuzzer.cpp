// Fuzz target: device-independent bitmaps, decoded and drawn.
//
// Input: a packed DIB, a BITMAPINFO and its pixel data right after it (the
// clipboard's and the metafile records' form). The drawing parameters
// (destination format, rectangles, raster operation, stretch mode, mapping,
// world transform, clip) follow a hash of the input, so every byte of it
// stays part of the bitmap. The bitmap is decoded from spans of exactly
// the input's bytes, drawn with gdi::StretchDibChecked (sizes known), and,
// when its header says how much it holds and the input has that much, drawn
// once more with StretchDIBits from blocks of exactly the size the header
// announces: a read past what the header promises is a finding.
//
// The bitmap is also decoded onto bins (blocks whose sizes, and a part of
// the bitmap, follow the hash): every binned pixel must be the rounded
// average of its block's drawn pixels in the full decode, its coverage the
// drawn share, its bit the block's majority. Bitmaps too large to decode
// whole are decoded onto bins only, into at most 2^16 pixels: that decode
// must cost what the data and the bins cost, never the claimed size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"

namespace {

constexpr uint16_t kDestinationBits[] = {1, 4, 8, 16, 24, 32};
constexpr uint32_t kRops[] = {SRCCOPY, SRCPAINT, SRCAND, SRCINVERT, SRCERASE, NOTSRCCOPY, NOTSRCERASE,
                              MERGECOPY, MERGEPAINT, PATCOPY, PATPAINT, PATINVERT, DSTINVERT, BLACKNESS,
                              WHITENESS};

// Releases what one run made, in every path.
struct Objects {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
  HRGN region = nullptr;
  ~Objects() {
    if (dc) DeleteDC(dc);
    if (bitmap) FUZZ_CHECK(DeleteObject(bitmap), "the destination bitmap could not be deleted");
    if (brush) DeleteObject(brush);
    if (region) DeleteObject(region);
  }
};

// Bitmaps up to this many pixels are decoded whole as well.
constexpr uint64_t kWholeDecode = uint64_t{1} << 22;

// Checks a binned decode against the whole one, block by block.
void CheckBinned(const gdi::DibFormat& format, const gdi::DecodedDib& whole, const std::vector<gdi::DibBin>& columns,
                 const std::vector<gdi::DibBin>& rows, const gdi::DecodedDib& binned) {
  FUZZ_CHECK(binned.width == static_cast<int32_t>(columns.size()) && binned.height == static_cast<int32_t>(rows.size()),
             "binned size %dx%d for %zux%zu bins", binned.width, binned.height, columns.size(), rows.size());
  for (size_t j = 0; j < rows.size(); ++j) {
    for (size_t i = 0; i < columns.size(); ++i) {
      uint64_t sum[4] = {0, 0, 0, 0}, count = 0, ones = 0;
      uint8_t first = 0;
      for (int32_t y = rows[j].first; y < rows[j].end; ++y) {
        for (int32_t x = columns[i].first; x < columns[i].end; ++x) {
          const size_t at = static_cast<size_t>(y) * static_cast<size_t>(whole.width) + static_cast<size_t>(x);
          if (!whole.drawn.empty() && !whole.drawn[at]) continue;
          if (count == 0 && !whole.indices.empty()) first = whole.indices[at];
          for (int c = 0; c < 4; ++c) sum[c] += (whole.pixels[at] >> (8 * c)) & 0xFF;
          if (!whole.indices.empty() && whole.indices[at] != 0) ++ones;
          ++count;
        }
      }
      const size_t at = j * columns.size() + i;
      const bool drawn = binned.drawn.empty() || binned.drawn[at] != 0;
      FUZZ_CHECK(drawn == (count > 0), "bin %zu,%zu drawn %d with %llu drawn pixels", i, j, drawn,
                 static_cast<unsigned long long>(count));
      if (count == 0) continue;
      uint32_t average = 0;
      for (int c = 0; c < 4; ++c) average |= static_cast<uint32_t>((sum[c] + count / 2) / count) << (8 * c);
      FUZZ_CHECK(binned.pixels[at] == average, "bin %zu,%zu is %08X, its block averages %08X", i, j, binned.pixels[at],
                 average);
      const uint64_t area = uint64_t(columns[i].end - columns[i].first) * uint64_t(rows[j].end - rows[j].first);
      if (!binned.coverage.empty())
        FUZZ_CHECK(binned.coverage[at] == std::clamp<uint64_t>((255 * count + area / 2) / area, 1, 255),
                   "bin %zu,%zu covers %d of 255 with %llu of %llu pixels drawn", i, j, binned.coverage[at],
                   static_cast<unsigned long long>(count), static_cast<unsigned long long>(area));
      else
        FUZZ_CHECK(area == 1 || count == area, "a partly drawn bin without its coverage");
      if (format.bitCount == 1) {
        const uint8_t majority = 2 * ones == count ? first : (2 * ones > count ? 1 : 0);
        FUZZ_CHECK(binned.indices[at] == majority, "bin %zu,%zu bit %d, majority %d", i, j, binned.indices[at], majority);
      }
    }
  }
}

void CheckDecoded(const gdi::DibFormat& format, const gdi::DecodedDib& dib) {
  const size_t count = static_cast<size_t>(dib.width) * static_cast<size_t>(dib.height);
  FUZZ_CHECK(dib.width == format.width && dib.height == format.height, "decoded size differs from the header's");
  FUZZ_CHECK(dib.pixels.size() == count, "pixels: %zu for %zu", dib.pixels.size(), count);
  FUZZ_CHECK(dib.indices.empty() || dib.indices.size() == count, "indices: %zu for %zu", dib.indices.size(), count);
  FUZZ_CHECK(dib.drawn.empty() || dib.drawn.size() == count, "drawn marks: %zu for %zu", dib.drawn.size(), count);
}

// A destination bitmap of up to 48 x 48 pixels, any supported depth.
std::vector<uint8_t> DestinationInfo(fuzz::ByteReader& in) {
  const uint16_t bits = kDestinationBits[in.Below(std::size(kDestinationBits))];
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 1 + static_cast<int32_t>(in.Below(48));
  const int32_t rows = 1 + static_cast<int32_t>(in.Below(48));
  header.biHeight = in.Bool() ? -rows : rows;
  header.biPlanes = 1;
  header.biBitCount = bits;
  header.biCompression = BI_RGB;
  std::memcpy(info.data(), &header, sizeof header);
  const uint8_t seed = in.U8();
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t shade = static_cast<uint8_t>(i * 37 + seed);
    RGBQUAD q{shade, static_cast<uint8_t>(255 - shade), static_cast<uint8_t>(i), 0};
    std::memcpy(info.data() + sizeof header + i * sizeof q, &q, sizeof q);
  }
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  uint8_t parameters[96 + 16];
  uint64_t h = fuzz::Hash(input);
  for (uint8_t& p : parameters) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    p = static_cast<uint8_t>(h >> 56);
  }
  fuzz::ByteReader in(parameters, 96);
  fuzz::ByteReader binning(parameters + 96, 16);
  const UINT usage = in.Below(8) == 0 ? DIB_PAL_COLORS : DIB_RGB_COLORS;
  const std::vector<uint8_t> destination = DestinationInfo(in);
  int32_t dest[4], src[4];
  for (int32_t& v : dest) v = in.Interesting() % 97;
  for (int32_t& v : src) v = in.Interesting();
  if (in.Below(4) != 0) {  // mostly the whole source, as the metafile player and the driver ask
    src[0] = 0;
    src[1] = 0;
    src[2] = 0;
    src[3] = 0;
  }
  const DWORD rop = in.Below(4) == 0 ? in.U32() : kRops[in.Below(std::size(kRops))];
  const int32_t stretchMode = static_cast<int32_t>(1 + in.Below(4));
  const uint8_t mapping = in.U8();
  float xform[6];
  for (float& v : xform) v = static_cast<float>(static_cast<int8_t>(in.U8())) / 16.0f;
  const RECT clip{in.Interesting() % 64, in.Interesting() % 64, in.Interesting() % 64, in.Interesting() % 64};

  gdi::DibFormat format;
  const gdi::DibResult read = gdi::ReadDibFormat(input, usage, &format);
  std::span<const uint8_t> info = input;
  std::span<const uint8_t> bits;
  if (read.ok) {
    FUZZ_CHECK(format.width > 0 && format.height > 0, "a read header has no pixels");
    FUZZ_CHECK(format.infoSize <= input.size(), "header claims %zu bytes of %zu", format.infoSize, input.size());
    info = input.first(format.infoSize);
    bits = input.subspan(format.infoSize);
    // Bins of the hash's block sizes over a part of the bitmap (or, for one
    // too large to decode whole, blocks that make at most 2^16 pixels).
    const uint64_t pixelCount = uint64_t(format.width) * uint64_t(format.height);
    int32_t bx = 1 + static_cast<int32_t>(binning.Below(9)), by = 1 + static_cast<int32_t>(binning.Below(9));
    const int32_t x0 = static_cast<int32_t>(binning.Below(static_cast<uint32_t>(format.width)));
    const int32_t y0 = static_cast<int32_t>(binning.Below(static_cast<uint32_t>(format.height)));
    if (pixelCount > kWholeDecode) {
      bx = std::max(bx, static_cast<int32_t>(format.width / 256 + 1));
      by = std::max(by, static_cast<int32_t>(format.height / 256 + 1));
    }
    const std::vector<gdi::DibBin> columns = gdi::UniformBins(x0, format.width, bx);
    const std::vector<gdi::DibBin> rows = gdi::UniformBins(y0, format.height, by);
    gdi::DecodedDib binned;
    const bool binnedOk = gdi::DecodeDibBinned(format, bits, columns, rows, &binned).ok;
    if (pixelCount <= kWholeDecode) {
      gdi::DecodedDib decoded;
      const bool wholeOk = gdi::DecodeDib(format, bits, &decoded).ok;
      // A part can be decoded where the whole cannot (its rows are there).
      FUZZ_CHECK(binnedOk || !wholeOk, "the whole decode works, the binned one of a part fails");
      if (wholeOk) {
        CheckDecoded(format, decoded);
        CheckBinned(format, decoded, columns, rows, binned);
      }
    } else if (binnedOk) {
      FUZZ_CHECK(binned.pixels.size() == columns.size() * rows.size() && binned.pixels.size() <= (1u << 16),
                 "a large bitmap binned into %zu pixels", binned.pixels.size());
    }
  } else {
    FUZZ_CHECK(!read.error.empty(), "a refusal without a reason");
  }

  Objects objects;
  objects.dc = CreateCompatibleDC(nullptr);
  FUZZ_CHECK(objects.dc != nullptr, "no memory device context");
  void* pixels = nullptr;
  objects.bitmap = CreateDIBSection(objects.dc, reinterpret_cast<const BITMAPINFO*>(destination.data()),
                                    DIB_RGB_COLORS, &pixels, nullptr, 0);
  FUZZ_CHECK(objects.bitmap != nullptr && pixels != nullptr, "a small destination bitmap could not be made");
  HGDIOBJ previous = SelectObject(objects.dc, objects.bitmap);
  objects.brush = CreateSolidBrush(RGB(in.U8(), in.U8(), in.U8()));
  SelectObject(objects.dc, objects.brush);
  SetStretchBltMode(objects.dc, stretchMode);
  if (mapping & 1) {
    SetMapMode(objects.dc, MM_ANISOTROPIC);
    SetWindowExtEx(objects.dc, 1 + (mapping >> 4), (mapping & 2) ? -3 : 5, nullptr);
    SetViewportExtEx(objects.dc, 7, 1 + (mapping >> 5), nullptr);
    SetWindowOrgEx(objects.dc, (mapping >> 2) & 3, 0, nullptr);
  }
  if (mapping & 8) {
    SetGraphicsMode(objects.dc, GM_ADVANCED);
    const XFORM x{xform[0], xform[1], xform[2], xform[3], xform[4] * 8, xform[5] * 8};
    SetWorldTransform(objects.dc, &x);
  }
  if (mapping & 4) {
    objects.region = CreateRectRgnIndirect(&clip);
    SelectClipRgn(objects.dc, objects.region);
  }

  const int32_t checked = gdi::StretchDibChecked(objects.dc, dest[0], dest[1], dest[2], dest[3], src[0], src[1],
                                                 src[2] ? src[2] : format.width, src[3] ? src[3] : format.height,
                                                 info, bits, usage, rop);
  FUZZ_CHECK(checked == 0 || checked == GDI_ERROR || checked > 0, "unexpected result %d", checked);

  // The unchecked form, from blocks exactly as large as the header
  // announces (a full colour table where biClrUsed is 0, which the checked
  // form does not insist on): the pixel data then starts after that.
  std::vector<uint8_t> padded(input.begin(), input.begin() + static_cast<ptrdiff_t>(std::min<size_t>(input.size(), 256)));
  padded.resize(256 + 16, 0);
  const size_t announced = input.size() >= 4 ? gdi::DibInfoSize(padded.data(), usage) : 0;
  gdi::DibFormat full;
  if (announced > 0 && announced <= input.size() && gdi::ReadDibFormat(input.first(announced), usage, &full).ok &&
      input.size() - announced >= full.imageSize) {
    FUZZ_CHECK(full.infoSize == announced, "the header announces %zu bytes and reads as %zu", announced, full.infoSize);
    const std::vector<uint8_t> exactInfo(input.begin(), input.begin() + static_cast<ptrdiff_t>(announced));
    const std::vector<uint8_t> exactBits(input.begin() + static_cast<ptrdiff_t>(announced),
                                         input.begin() + static_cast<ptrdiff_t>(announced + full.imageSize));
    const int32_t sh = src[3] ? src[3] : full.height;
    const int32_t rows = StretchDIBits(objects.dc, dest[0], dest[1], dest[2], dest[3], src[0], src[1],
                                       src[2] ? src[2] : full.width, sh, exactBits.data(),
                                       reinterpret_cast<const BITMAPINFO*>(exactInfo.data()), usage, rop);
    FUZZ_CHECK(rows == 0 || rows == (sh < 0 ? -static_cast<int64_t>(sh) : sh), "StretchDIBits answered %d for %d rows",
               rows, sh);
  }

  gdi::PixelBuffer buffer;
  FUZZ_CHECK(gdi::SelectedPixels(objects.dc, &buffer), "the selected bitmap has no pixels");
  DIBSECTION section{};
  FUZZ_CHECK(GetObjectW(objects.bitmap, sizeof section, &section) == sizeof section, "no DIBSECTION");
  const size_t rowBytes = (static_cast<size_t>(buffer.width) * static_cast<size_t>(buffer.bitsPerPixel) + 15) / 16 * 2;
  std::vector<uint8_t> copy(static_cast<size_t>(buffer.height) * rowBytes);
  GetBitmapBits(objects.bitmap, static_cast<LONG>(copy.size()), copy.data());
  SelectObject(objects.dc, previous);
  return 0;
}
