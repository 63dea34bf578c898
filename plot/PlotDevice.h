// One plot device attached to a driver: the host's device record, the
// driver's callback table as lent at attach, and typed calls of the slots.
//
// Contracts:
// - The constructor attaches (driver slot 8) and the destructor detaches
//   (slot 9); the record does not move in between (the driver keeps its
//   address). One device per driver at a time.
// - A slot the driver left empty is a call that does nothing and answers 0.
// - Pointers handed to a call are valid for that call only, as the driver
//   expects; nothing here keeps them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "driver/HostInterface.h"

namespace plot {

// What the device-capabilities callback (slot 18) says about the page.
struct PageGeometry {
  int32_t dpiX = 300;
  int32_t dpiY = 300;
  int32_t width = 0;    // printable area, dots (HORZRES)
  int32_t height = 0;   // (VERTRES)
  int32_t physicalWidth = 0;   // whole paper, dots
  int32_t physicalHeight = 0;
  int32_t offsetX = 0;  // printable area from the paper's corner, dots
  int32_t offsetY = 0;
};

class VEX_EXPORT PlotDevice {
 public:
  // outputName: the device's own output file name (member 2), which the
  // driver takes when the document names no output.
  PlotDevice(HT_Driver* driver, std::u16string outputName);
  ~PlotDevice();
  PlotDevice(const PlotDevice&) = delete;
  PlotDevice& operator=(const PlotDevice&) = delete;

  HT_Driver* Driver() const { return m_driver; }
  HostDevice* Record() { return &m_device; }

  int32_t Capability(int32_t index);
  PageGeometry Geometry();

  // Slot 19: names the drawing and the output, hands over the stream; the
  // driver opens it and starts the page. 1 on success.
  int32_t StartOutput(const std::u16string& documentName, const char16_t* outputName, HostStream& stream);
  // Slot 6: the trailer and the stream's end of page.
  int32_t EndPage();

  int32_t Polyline(std::span<const DevicePoint> points);
  int32_t Polygon(std::span<const DevicePoint> points);
  int32_t Bezier(std::span<const DevicePoint> points);
  int32_t BeginPath();
  int32_t EndPath();
  int32_t FillPath();
  int32_t SetFillMode(int32_t mode);
  int32_t SelectPen(const PenRecord& pen);
  int32_t SelectBrush(const BrushRecord& brush);
  int32_t SetClip(const ClipPolygon* region);
  int32_t StretchBits(int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw,
                      int32_t sh, const void* bits, const BITMAPINFO* info, uint32_t usage, uint32_t rop);
  // Slot 51: a picture the driver asks for its pixels and placement.
  int32_t RasterImage(ImageSource& image);
  int32_t PlayMetafile(HENHMETAFILE metafile, const double* xform6, const RECT& destination);

  // What the host can tell of the driver's open stroke path. The driver's
  // polyline callback continues it with a polyline that starts where it
  // ends, walks one that ends there backwards onto it, and strokes it before
  // a pen selection: known from a pen selection on, for as long as only
  // polylines follow; unknown after any other call.
  struct OpenStroke {
    bool known = false;
    bool open = false;
    DevicePoint end{};
  };
  const OpenStroke& Stroke() const { return m_stroke; }

 private:
  template <typename Fn>
  Fn Slot(int slot) const {
    if (m_device.callbacks == nullptr || m_device.callbacks[slot] == nullptr) return nullptr;
    return callback::Get<Fn>(&m_device, slot);
  }

  HT_Driver* m_driver;
  std::u16string m_outputName;
  HostDevice m_device{};
  bool m_attached = false;
  OpenStroke m_stroke;
};

}  // namespace plot
