// Host image objects for the raster-image callback (slot 51), made in memory
// with exactly the header, pixels and placement a test wants.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "driver/HostInterface.h"
#include "tests/fixtures/Dib.h"

namespace pstest {

class FakeImage final : public ConvertedImage {
 public:
  FakeImage() : header(1068, 0) {}

  // A BITMAPINFOHEADER and colour entries (0x00RRGGBB) into the header buffer.
  void SetHeader(int32_t width, int32_t height, uint16_t bits, std::initializer_list<uint32_t> colours = {}) {
    const std::vector<uint8_t> info = fixtures::DibInfo(fixtures::DibHeader(width, height, bits), {}, colours);
    std::memcpy(header.data(), info.data(), info.size());
  }
  void SetPlacement(double ox, double oy, double cx, double cy, double rx, double ry) {
    origin[0] = ox;
    origin[1] = oy;
    column[0] = cx;
    column[1] = cy;
    row[0] = rx;
    row[1] = ry;
  }

  int32_t Columns() override { return columns; }
  int32_t Rows() override { return rows; }
  const void* Pixels() override { return noPixels ? nullptr : pixels.data(); }
  void Placement(double* o, double* c, double* r) override {
    for (int i = 0; i < 2; ++i) {
      o[i] = origin[i];
      c[i] = column[i];
      r[i] = row[i];
    }
  }
  void Header(void* buffer1068) override {
    // The driver hands a zero-filled buffer.
    const auto* b = static_cast<const uint8_t*>(buffer1068);
    for (int i = 0; i < 1068; ++i) bufferWasZero = bufferWasZero && b[i] == 0;
    std::memcpy(buffer1068, header.data(), 1068);
  }

  std::vector<uint8_t> header;
  std::vector<uint8_t> pixels;
  bool noPixels = false;
  bool bufferWasZero = true;
  int32_t columns = 0, rows = 0;
  double origin[2] = {}, column[2] = {1, 0}, row[2] = {0, 1};
};

class FakeSource final : public ImageSource {
 public:
  explicit FakeSource(ConvertedImage* converted) : image(converted) {}
  ConvertedImage* Convert(int32_t m, double a, double b, double c, uint32_t colour, int32_t f) override {
    ++calls;
    mode = m;
    args[0] = a;
    args[1] = b;
    args[2] = c;
    color = colour;
    flags = f;
    return image;
  }

  ConvertedImage* image;
  int calls = 0;
  int32_t mode = 0, flags = -1;
  double args[3] = {};
  uint32_t color = 0;
};

}  // namespace pstest
