// Fuzz target: the EMF reader and player, drawing into a raster bitmap,
// with the EMF+ reader and player for the EMF+ records in its comments.
//
// The input is the metafile. It is loaded through SetEnhMetaFileBits (a
// refusal must say why), and a loaded one is played with PlayEnhMetaFile
// into a small 32-bit DIB section, under a page mapping, a world transform
// and a clip chosen from a hash of the input (so every byte of it stays part
// of the file). The same bytes are then loaded once more through the
// reader's own API and played into a raster output laid over a second
// bitmap, directly through emf::Play, its EMF+ records played or (a hash
// says) left out: bitmaps far larger than that bitmap are decoded only in
// part, in blocks; every one left out is counted and named in a warning
// that gives its record.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/emf/Emf.h"
#include "platform/emf/EmfReader.h"
#include "platform/emf/Player.h"
#include "platform/emf/RasterOutput.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"

namespace {

struct Objects {
  HENHMETAFILE metafile = nullptr;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HRGN region = nullptr;
  ~Objects() {
    if (metafile) FUZZ_CHECK(DeleteEnhMetaFile(metafile), "a live metafile could not be deleted");
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    if (region) DeleteObject(region);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 20)) return 0;
  const std::span<const uint8_t> input(data, size);
  uint64_t h = fuzz::Hash(input);
  auto choose = [&h](uint64_t n) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    return n == 0 ? 0 : (h >> 33) % n;
  };

  Objects objects;
  objects.metafile = SetEnhMetaFileBits(static_cast<uint32_t>(size), data);
  if (objects.metafile == nullptr) {
    FUZZ_CHECK(!emf::LastMetafileError().empty(), "a refused metafile without a reason");
    return 0;
  }
  ENHMETAHEADER header{};
  FUZZ_CHECK(GetEnhMetaFileHeader(objects.metafile, sizeof header, &header) == sizeof header,
             "a loaded metafile has no header");

  const int32_t width = 1 + static_cast<int32_t>(choose(96));
  const int32_t height = 1 + static_cast<int32_t>(choose(96));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = choose(2) ? -height : height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  objects.dc = CreateCompatibleDC(nullptr);
  void* pixels = nullptr;
  objects.bitmap = CreateDIBSection(objects.dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  FUZZ_CHECK(objects.dc && objects.bitmap && pixels, "a small bitmap could not be made");
  HGDIOBJ previous = SelectObject(objects.dc, objects.bitmap);

  RECT rect{0, 0, width, height};
  switch (choose(4)) {
    case 0: rect = {width, 0, 0, height}; break;  // mirrored
    case 1: rect = {-width, -height, 2 * width, 2 * height}; break;
    default: break;
  }
  if (choose(3) == 0) {
    SetMapMode(objects.dc, MM_ANISOTROPIC);
    SetWindowExtEx(objects.dc, 100, choose(2) ? 100 : -100, nullptr);
    SetViewportExtEx(objects.dc, width, height, nullptr);
    rect = {0, 0, 100, 100};
  }
  if (choose(3) == 0) {
    SetGraphicsMode(objects.dc, GM_ADVANCED);
    const XFORM rotate{0.8f, 0.6f, -0.6f, 0.8f, static_cast<float>(width) / 2, 0};
    SetWorldTransform(objects.dc, &rotate);
  }
  if (choose(3) == 0) {
    objects.region = CreateRectRgn(static_cast<int32_t>(choose(16)), static_cast<int32_t>(choose(16)),
                                   width - static_cast<int32_t>(choose(16)), height);
    SelectClipRgn(objects.dc, objects.region);
  }
  PlayEnhMetaFile(objects.dc, objects.metafile, &rect);
  SelectObject(objects.dc, previous);

  // The reader and the player on their own, into a bottom-up raster.
  try {
    std::unique_ptr<emf::Metafile> metafile = emf::Metafile::Load(std::vector<uint8_t>(input.begin(), input.end()));
    std::vector<uint8_t> raster(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    emf::RasterOutput output(raster.data(), width, height, width * 4, true);
    emf::PlayOptions options;
    options.toDevice = emf::FrameToRect(metafile->FileHeader(), emf::RectD{0, 0, double(width), double(height)});
    if (choose(2) == 0) options.clip = std::vector<RECT>{{1, 1, width - 1, height - 1}};
    options.emfPlus = choose(4) != 0;
    uint64_t warnings = 0;
    options.warning = [&](const std::string& text) {
      FUZZ_CHECK(text.rfind("record ", 0) == 0 && text.find(": the bitmap is left out: ") != std::string::npos,
                 "a left-out bitmap named as: %s", text.c_str());
      ++warnings;
    };
    const emf::PlayResult played = emf::Play(*metafile, output, options);
    FUZZ_CHECK(played.ok || !played.error.empty(), "a failed play without a reason");
    FUZZ_CHECK(played.imagesLeftOut == warnings, "%llu bitmaps left out, %llu warned of",
               static_cast<unsigned long long>(played.imagesLeftOut), static_cast<unsigned long long>(warnings));
  } catch (const emf::FormatError& error) {
    FUZZ_CHECK(false, "SetEnhMetaFileBits took a file that the reader refuses: %s", error.what());
  }
  return 0;
}
