#include "plot/PlotDevice.h"

#include <limits>

#include "plot/ModuleSession.h"

namespace plot {
namespace {

int32_t Count(size_t n) {
  return n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                         : static_cast<int32_t>(n);
}

}  // namespace

PlotDevice::PlotDevice(HT_Driver* driver, std::u16string outputName)
    : m_driver(driver), m_outputName(std::move(outputName)) {
  m_device.driver = driver;
  m_device.outputName = m_outputName.c_str();
  if (driver->AttachDevice(&m_device) == 0) throw HostError("the driver refused to attach a plot device");
  m_attached = true;
  if (m_device.callbacks == nullptr) {
    m_driver->DetachDevice(&m_device);
    throw HostError("the driver attached the plot device without lending its callbacks");
  }
}

PlotDevice::~PlotDevice() {
  if (m_attached) m_driver->DetachDevice(&m_device);
}

int32_t PlotDevice::Capability(int32_t index) {
  m_stroke.known = false;
  auto fn = Slot<callback::DeviceCaps>(callback::kDeviceCaps);
  return fn ? fn(&m_device, index) : 0;
}

PageGeometry PlotDevice::Geometry() {
  PageGeometry g;
  g.dpiX = Capability(LOGPIXELSX);
  g.dpiY = Capability(LOGPIXELSY);
  g.width = Capability(HORZRES);
  g.height = Capability(VERTRES);
  g.physicalWidth = Capability(PHYSICALWIDTH);
  g.physicalHeight = Capability(PHYSICALHEIGHT);
  g.offsetX = Capability(PHYSICALOFFSETX);
  g.offsetY = Capability(PHYSICALOFFSETY);
  return g;
}

int32_t PlotDevice::StartOutput(const std::u16string& documentName, const char16_t* outputName, HostStream& stream) {
  m_stroke.known = false;
  auto fn = Slot<callback::StartOutput>(callback::kStartOutput);
  if (!fn) return 0;
  const HostDocument document{0, documentName.c_str(), outputName};
  return fn(&m_device, &document, &stream);
}

int32_t PlotDevice::EndPage() {
  m_stroke.known = false;
  auto fn = Slot<callback::Page>(callback::kEndPage);
  HostDevice* page = &m_device;
  return fn ? fn(&page) : 0;
}

int32_t PlotDevice::Polyline(std::span<const DevicePoint> points) {
  auto fn = Slot<callback::Points>(callback::kPolyline);
  const int32_t done = fn ? fn(&m_device, points.data(), Count(points.size())) : 0;
  if (done != 1) {
    m_stroke.known = false;
  } else if (m_stroke.known && points.size() >= 2) {
    auto same = [](const DevicePoint& a, const DevicePoint& b) { return a.x == b.x && a.y == b.y; };
    const bool forwards = m_stroke.open && same(points.front(), m_stroke.end);
    const bool backwards = !forwards && m_stroke.open && same(points.back(), m_stroke.end);
    m_stroke.end = backwards ? points.front() : points.back();
    m_stroke.open = true;
  }
  return done;
}

int32_t PlotDevice::Polygon(std::span<const DevicePoint> points) {
  m_stroke.known = false;
  auto fn = Slot<callback::Points>(callback::kPolygon);
  return fn ? fn(&m_device, points.data(), Count(points.size())) : 0;
}

int32_t PlotDevice::Bezier(std::span<const DevicePoint> points) {
  m_stroke.known = false;
  auto fn = Slot<callback::Points>(callback::kBezier);
  return fn ? fn(&m_device, points.data(), Count(points.size())) : 0;
}

int32_t PlotDevice::BeginPath() {
  m_stroke.known = false;
  auto fn = Slot<callback::Context>(callback::kBeginPath);
  return fn ? fn(&m_device) : 0;
}

int32_t PlotDevice::EndPath() {
  m_stroke.known = false;
  auto fn = Slot<callback::Context>(callback::kEndPath);
  return fn ? fn(&m_device) : 0;
}

int32_t PlotDevice::FillPath() {
  m_stroke.known = false;
  auto fn = Slot<callback::Context>(callback::kFillPath);
  return fn ? fn(&m_device) : 0;
}

int32_t PlotDevice::SetFillMode(int32_t mode) {
  m_stroke.known = false;
  auto fn = Slot<callback::FillMode>(callback::kSetFillMode);
  return fn ? fn(&m_device, mode) : 0;
}

int32_t PlotDevice::SelectPen(const PenRecord& pen) {
  auto fn = Slot<callback::SelectPen>(callback::kSelectPen);
  const int32_t done = fn ? fn(&m_device, &pen) : 0;
  m_stroke = {done == 1, false, {}};
  return done;
}

int32_t PlotDevice::SelectBrush(const BrushRecord& brush) {
  m_stroke.known = false;
  auto fn = Slot<callback::SelectBrush>(callback::kSelectBrush);
  return fn ? fn(&m_device, &brush) : 0;
}

int32_t PlotDevice::SetClip(const ClipPolygon* region) {
  m_stroke.known = false;
  auto fn = Slot<callback::SetClip>(callback::kSetClip);
  return fn ? fn(&m_device, region) : 0;
}

int32_t PlotDevice::StretchBits(int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw,
                                int32_t sh, const void* bits, const BITMAPINFO* info, uint32_t usage, uint32_t rop) {
  m_stroke.known = false;
  auto fn = Slot<callback::StretchBits>(callback::kStretchDIBits);
  return fn ? fn(&m_device, dx, dy, dw, dh, sx, sy, sw, sh, bits, info, usage, rop) : 0;
}

int32_t PlotDevice::RasterImage(ImageSource& image) {
  auto fn = Slot<callback::RasterImage>(callback::kRasterImage);
  return fn ? fn(&m_device, &image) : 0;
}

int32_t PlotDevice::PlayMetafile(HENHMETAFILE metafile, const double* xform6, const RECT& destination) {
  m_stroke.known = false;
  auto fn = Slot<callback::PlayMetafile>(callback::kPlayMetafile);
  return fn ? fn(&m_device, metafile, xform6, &destination) : 0;
}

}  // namespace plot
