// The picture image source and its converted images.
#include "host/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

class ConvertedPicture final : public ConvertedImage {
 public:
  int32_t Columns() override { return m_header.biWidth; }
  int32_t Rows() override { return -m_header.biHeight; }
  const void* Pixels() override { return m_pixels.empty() ? nullptr : m_pixels.data(); }
  void Placement(double* origin, double* columnStep, double* rowStep) override {
    for (int i = 0; i < 2; ++i) {
      if (origin) origin[i] = m_origin[i];
      if (columnStep) columnStep[i] = m_columnStep[i];
      if (rowStep) rowStep[i] = m_rowStep[i];
    }
  }
  void Header(void* buffer1068) override {
    if (!buffer1068) return;
    auto* out = static_cast<uint8_t*>(buffer1068);
    std::memcpy(out, &m_header, sizeof m_header);
    if (m_header.biBitCount == 1) std::memcpy(out + sizeof m_header, m_colours, sizeof m_colours);
  }

  BITMAPINFOHEADER m_header{};
  RGBQUAD m_colours[2] = {};
  std::vector<uint8_t> m_pixels;
  double m_origin[2] = {};
  double m_columnStep[2] = {};
  double m_rowStep[2] = {};
};

namespace {

double Percent(double v, double neutral) {
  if (std::isnan(v)) return neutral;
  return std::clamp(v, 0.0, 100.0);
}

// Brightness, contrast and fade for one channel, on 0..255.
struct Adjustment {
  double brightness, contrast, fade;
  uint32_t background;

  uint8_t Channel(double v, int shift) const {
    double bg = static_cast<double>((background >> shift) & 0xFF);
    v = (v - 127.5) * (contrast / 50.0) + 127.5 + (brightness - 50.0) / 50.0 * 255.0;
    v += (bg - v) * (fade / 100.0);
    return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
  }
  // A picture pixel 0xAARRGGBB over the background, adjusted; as an RGBQUAD.
  RGBQUAD Colour(uint32_t argb) const {
    double a = static_cast<double>(argb >> 24) / 255.0;
    auto over = [&](int pictureShift, int backgroundShift) {
      double c = static_cast<double>((argb >> pictureShift) & 0xFF);
      double bg = static_cast<double>((background >> backgroundShift) & 0xFF);
      return Channel(c * a + bg * (1 - a), backgroundShift);
    };
    // COLORREF is 0x00BBGGRR; the picture is 0xAARRGGBB.
    return RGBQUAD{over(0, 16), over(8, 8), over(16, 0), 0};
  }
};

}  // namespace

PictureImage::PictureImage(Picture picture, const double origin[2], const double columnStep[2],
                           const double rowStep[2])
    : m_picture(std::move(picture)),
      m_origin{origin[0], origin[1]},
      m_columnStep{columnStep[0], columnStep[1]},
      m_rowStep{rowStep[0], rowStep[1]} {}

PictureImage::~PictureImage() = default;

std::unique_ptr<PictureImage> PictureImage::Placed(Picture picture, double x, double y, double width,
                                                   double height) {
  const double origin[2] = {x, y};
  const double column[2] = {picture.width > 0 ? width / picture.width : 0, 0};
  const double row[2] = {0, picture.height > 0 ? height / picture.height : 0};
  return std::make_unique<PictureImage>(std::move(picture), origin, column, row);
}

ConvertedImage* PictureImage::Convert(int32_t mode, double brightness, double contrast, double fade,
                                      uint32_t background, int32_t) {
  try {
    auto converted = std::make_unique<ConvertedPicture>();
    const Picture& p = m_picture;
    const Adjustment adjust{Percent(brightness, 50), Percent(contrast, 50), Percent(fade, 0), background};
    const bool oneBit = mode == 1 || (mode != 32 && p.oneBit);
    BITMAPINFOHEADER& h = converted->m_header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = p.width;
    h.biHeight = -p.height;
    h.biPlanes = 1;
    h.biBitCount = oneBit ? 1 : 32;
    h.biCompression = BI_RGB;
    const auto width = static_cast<size_t>(p.width), height = static_cast<size_t>(p.height);
    if (oneBit) {
      const size_t stride = (width + 31) / 32 * 4;
      h.biClrUsed = 2;
      converted->m_pixels.assign(stride * height, 0);
      bool keepBits = p.oneBit && mode != 32;
      if (keepBits) {
        converted->m_colours[0] = adjust.Colour(0xFF000000u | p.colours[0]);
        converted->m_colours[1] = adjust.Colour(0xFF000000u | p.colours[1]);
      } else {
        converted->m_colours[0] = RGBQUAD{0, 0, 0, 0};
        converted->m_colours[1] = RGBQUAD{255, 255, 255, 0};
      }
      for (size_t y = 0; y < height; ++y) {
        uint8_t* row = converted->m_pixels.data() + y * stride;
        for (size_t x = 0; x < width; ++x) {
          size_t at = y * width + x;
          bool set;
          if (keepBits) {
            set = p.bits[at] != 0;
          } else {
            RGBQUAD c = adjust.Colour(p.pixels[at]);
            set = 299 * c.rgbRed + 587 * c.rgbGreen + 114 * c.rgbBlue >= 128 * 1000;
          }
          if (set) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
        }
      }
    } else {
      converted->m_pixels.resize(width * height * 4);
      for (size_t i = 0; i < width * height; ++i) {
        RGBQUAD c = adjust.Colour(p.pixels[i]);
        std::memcpy(converted->m_pixels.data() + i * 4, &c, 4);
      }
    }
    h.biSizeImage = static_cast<DWORD>(converted->m_pixels.size());
    for (int i = 0; i < 2; ++i) {
      converted->m_origin[i] = m_origin[i];
      converted->m_columnStep[i] = m_columnStep[i];
      converted->m_rowStep[i] = m_rowStep[i];
    }
    m_converted = std::move(converted);
    return m_converted.get();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace host
