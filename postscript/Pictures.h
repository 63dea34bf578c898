// What the three picture callbacks share (bitmaps, slots 45 and 46; raster
// images, slot 51; metafiles, slot 40): the GDI objects of an off-screen
// rendering, the checks of the device rectangle, the darker of a one-bit
// image's two colours, and the placement of a one-bit image on the page.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/EPSDriver.h"
#include "platform/gdi/Gdi.h"
#include "postscript/ImageText.h"
#include "postscript/OutputContext.h"

namespace ps {

// GDI objects of one off-screen rendering, released in every path: the
// section selected out of the context first (if it still is), then the
// context, the section and the brush.
struct OffScreen {
  HDC dc = nullptr;
  HBITMAP section = nullptr;
  HBRUSH brush = nullptr;
  HGDIOBJ previous = nullptr;  // what the section replaced in dc, while selected

  OffScreen() = default;
  ~OffScreen() {
    Deselect();
    if (dc) DeleteDC(dc);
    if (section) DeleteObject(section);
    if (brush) DeleteObject(brush);
  }
  OffScreen(const OffScreen&) = delete;
  OffScreen& operator=(const OffScreen&) = delete;

  void Deselect() {
    if (dc && previous) SelectObject(dc, previous);
    previous = nullptr;
  }
};

// True when a device length or coordinate formed in 64 bits fits 32.
inline bool Fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The sum of a colour's components: of a one-bit image's two colours, the
// darker becomes the 1 bits of the mask, painted in its ink.
inline int32_t Brightness(const RGBQUAD& colour) { return colour.rgbBlue + colour.rgbGreen + colour.rgbRed; }

// A one-bit image over the device rectangle from corner to opposite (the
// image's first pixel row at corner's edge): the rectangle's corners in
// points painted white, the mask in ink ("r g b"), the pixel text.
void WriteMonoImageOver(OutputContext& context, const CEPSDriver& driver, DevicePoint corner, DevicePoint opposite,
                        std::string_view ink, ImagePlacement placement, std::string_view pixelText);

}  // namespace ps
