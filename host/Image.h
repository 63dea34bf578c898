// Image objects for the raster-image callback (slot 51): a picture read from
// a BMP or PNG file, placed on the page in device dots, and the converted
// image the driver asks it for.
//
// Contracts (the slots of driver/HostInterface.h, as the driver calls them):
// - ImageSource slot 18, Convert(mode, brightness, contrast, fade, background,
//   flags), returns a ConvertedImage owned by the image source, valid until
//   the next Convert or the source's end; null only when memory runs out.
//   The request means, in this host:
//     mode        -2: keep a one-bit picture one-bit, make everything else
//                 32-bit; 1: one bit per pixel (dark pixels, below half
//                 brightness, are colour 0 = black, the others 1 = white);
//                 32: 32 bits per pixel; any other value counts as -2.
//     brightness  percent, 50 leaves the picture as it is, 0 black, 100 white.
//     contrast    percent, 50 leaves the picture as it is, 0 flat grey.
//     fade        percent towards the background, 0 none, 100 all background.
//     background  0x00BBGGRR under transparent pixels (PNG alpha).
//     flags       none defined; ignored.
//   Values out of range are clamped; a value that is not a number counts as
//   the neutral one.
// - ConvertedImage: Columns/Rows are the picture's pixel counts; Pixels are
//   DIB rows, top row first (the header's height is negative), rows padded to
//   4 bytes; Header writes a 40-byte BITMAPINFOHEADER and, for one bit, the
//   two colour entries, into the caller's 1068 bytes; Placement gives the
//   origin and the column and row steps the source was placed with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/HostInterface.h"

namespace host {

// A decoded picture: 32-bit pixels 0xAARRGGBB, top row first. A one-bit
// picture also keeps its two colours and its bits (one byte a pixel).
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // alpha 0xFF where opaque
  bool oneBit = false;
  uint32_t colours[2] = {0, 0};  // 0x00RRGGBB of bit 0 and bit 1
  std::vector<uint8_t> bits;     // oneBit only: 0 or 1 for each pixel
};

// Reads a BMP ("BM" file header and a DIB) or PNG file by its signature.
// Bounds-checked; false with a reason for anything it cannot read.
VEX_EXPORT bool DecodePicture(std::span<const uint8_t> file, Picture* out, std::string* error);
VEX_EXPORT bool LoadPicture(const std::filesystem::path& path, Picture* out, std::string* error);

class ConvertedPicture;

class VEX_EXPORT PictureImage final : public ImageSource {
 public:
  // origin: the picture's top-left corner in device dots; columnStep and
  // rowStep: the device displacement of one pixel column and one pixel row.
  PictureImage(Picture picture, const double origin[2], const double columnStep[2], const double rowStep[2]);
  // Places the picture into the device rectangle (x, y, width, height) in dots.
  static std::unique_ptr<PictureImage> Placed(Picture picture, double x, double y, double width, double height);
  ~PictureImage();
  PictureImage(const PictureImage&) = delete;
  PictureImage& operator=(const PictureImage&) = delete;

  ConvertedImage* Convert(int32_t mode, double brightness, double contrast, double fade, uint32_t background,
                          int32_t flags) override;  // 18

  const Picture& Source() const { return m_picture; }

 private:
  Picture m_picture;
  double m_origin[2];
  double m_columnStep[2];
  double m_rowStep[2];
  std::unique_ptr<ConvertedPicture> m_converted;
};

}  // namespace host
