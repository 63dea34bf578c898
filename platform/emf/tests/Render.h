// Test helpers: load a metafile, play it into a 32-bit buffer through the raster
// output, and write buffers as PNG files for looking at them.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emf/Player.h"
#include "platform/emf/RasterOutput.h"

namespace emftest {

using namespace emf;

struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // top row first, 0x00RRGGBB
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] & 0xFFFFFF; }
};

// What loading the bytes reports wrong; empty when they load.
inline std::string LoadError(const std::vector<uint8_t>& bytes) {
  try {
    Metafile::Load(bytes);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "";
}

// Plays into a white bitmap of width x height with the frame mapped onto it.
inline PlayResult Render(const Metafile& mf, int32_t width, int32_t height, Bitmap* out, uint32_t background = 0xFFFFFF) {
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), background);
  RasterOutput raster(reinterpret_cast<uint8_t*>(out->pixels.data()), width, height, width * 4, false);
  PlayOptions options;
  options.toDevice = FrameToRect(mf.FileHeader(), RectD{0, 0, static_cast<double>(width), static_cast<double>(height)});
  return Play(mf, raster, options);
}

// Plays with reference-device pixels mapped 1:1 to the bitmap's pixels.
inline PlayResult RenderOneToOne(const Metafile& mf, int32_t width, int32_t height, Bitmap* out) {
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFF);
  RasterOutput raster(reinterpret_cast<uint8_t*>(out->pixels.data()), width, height, width * 4, false);
  return Play(mf, raster, PlayOptions{});
}

inline bool WritePng(const Bitmap& b, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, b.width, b.height);
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x)
      reinterpret_cast<uint32_t*>(data + y * stride)[x] = b.At(x, y);
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace emftest
